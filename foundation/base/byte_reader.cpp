#include "byte_reader.h"

#include <cstring>
#include <utility>

#include "value.h"

size_t byte_reader::read(void* out, size_t n) {
    size_t take = n <= remaining() ? n : remaining();
    if (take < n)
        m_overran = true;
    if (take)
        std::memcpy(out, m_cursor, take);
    m_cursor += take;
    return take;
}

void byte_reader::skip(size_t n) {
    if (n > remaining()) {
        run_out();
        return;
    }
    m_cursor += n;
}

uint8_t byte_reader::read_u8() {
    if (m_cursor == m_end) {
        m_overran = true;
        return 0;
    }
    return *m_cursor++;
}

uint32_t byte_reader::read_u32() {
    if (remaining() < 4) {
        run_out();
        return 0;
    }
    uint32_t v = uint32_t(m_cursor[0]) | uint32_t(m_cursor[1]) << 8 | uint32_t(m_cursor[2]) << 16 |
                 uint32_t(m_cursor[3]) << 24;
    m_cursor += 4;
    return v;
}

uint64_t byte_reader::read_u64() {
    if (remaining() < 8) {
        run_out();
        return 0;
    }
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | m_cursor[i];
    m_cursor += 8;
    return v;
}

double byte_reader::read_double() {
    uint64_t bits = read_u64();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

uint32_t byte_reader::read_count(size_t item_bytes) {
    uint32_t count = read_u32();
    if (count > remaining() / item_bytes) {
        run_out();
        return 0;
    }
    return count;
}

void byte_reader::read_string(std::string& out) {
    uint32_t length = read_count(1);
    out.assign(reinterpret_cast<const char*>(m_cursor), length);
    m_cursor += length;
}

void byte_reader::read_string_list(std::vector<std::string>& out) {
    out.resize(read_count(4));
    for (std::string& s : out)
        read_string(s);
}

void byte_reader::read_u64_list(std::vector<uint64_t>& out) {
    out.resize(read_count(8));
    for (uint64_t& v : out)
        v = read_u64();
}

void byte_reader::read_value(value& out) {
    size_t promised = 0;
    read_nested_value(out, 1, promised);
}

// `promised` is the number of remaining bytes that the unread elements and members of the
// enclosing containers need at the least (one kind byte per element, a key length and a kind byte
// per member). A nested count is measured against the bytes beyond those, so that the total number
// of elements allocated while reading one value never exceeds the size of the input.
void byte_reader::read_nested_value(value& out, int depth, size_t& promised) {
    // Containers at the deepest level must be empty, so no value below it is ever built.
    bool deepest = depth >= max_value_depth;
    size_t free_bytes = 0;
    switch (read_u8()) {
    case 0:
        out = value();
        break;
    case 1:
        out = value::construct_int(read_i64());
        break;
    case 2:
        out = value::construct_from_bool(read_bool());
        break;
    case 3:
        out = value::construct_double(read_double());
        break;
    case 4: {
        std::string s;
        read_string(s);
        out = value::construct_from_string_move(std::move(s));
        break;
    }
    case 5: {
        uint32_t count = read_u32();
        free_bytes = remaining() > promised ? remaining() - promised : 0;
        out = value::construct_empty(value_kind::array);
        if (count > free_bytes || (count > 0 && deepest)) {
            run_out();
            break;
        }
        std::vector<value>& elements = out.as_array();
        elements.resize(count);
        promised += count;
        for (value& element : elements) {
            promised -= 1;
            read_nested_value(element, depth + 1, promised);
        }
        break;
    }
    case 6: {
        constexpr size_t member_bytes = 5;
        uint32_t count = read_u32();
        free_bytes = remaining() > promised ? remaining() - promised : 0;
        out = value::construct_empty(value_kind::object);
        if (count > free_bytes / member_bytes || (count > 0 && deepest)) {
            run_out();
            break;
        }
        value_object& members = out.as_object();
        promised += count * member_bytes;
        std::string key;
        for (uint32_t i = 0; i < count; ++i) {
            promised -= member_bytes;
            read_string(key);
            value member;
            read_nested_value(member, depth + 1, promised);
            members.try_emplace(key, std::move(member));
        }
        break;
    }
    default:
        // A kind this reader does not know leaves the target as it was.
        break;
    }
}
