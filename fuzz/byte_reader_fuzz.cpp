// Fuzzes the binary reader over hostile bytes: a value, the lists and the length prefix. Whatever
// the input, the reader must stay inside it, build no more values than it has bytes, nest at most
// 512 levels, and what it read must write and read back to the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "byte_buffer.h"
#include "byte_reader.h"
#include "value.h"
#include "varint.h"

namespace {

// Aborts in every build, unlike assert under NDEBUG, so that the fuzzer keeps the failing input as
// a crash.
void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "byte_reader_fuzz: %s\n", what);
        std::abort();
    }
}

// Containers count as well as their leaves: [1, [2]] gives 4. Object keys are not counted.
size_t count_values(const value& v) {
    size_t n = 1;
    if (v.is_array())
        for (const value& e : v.as_array())
            n += count_values(e);
    if (v.is_object())
        for (const auto& member : v.as_object())
            n += count_values(member.second);
    return n;
}

// A scalar is 0 and an empty container 1, so [[5]] gives 2.
int container_depth(const value& v) {
    if (!v.is_array() && !v.is_object())
        return 0;
    int d = 0;
    if (v.is_array())
        for (const value& e : v.as_array())
            d = std::max(d, container_depth(e));
    if (v.is_object())
        for (const auto& member : v.as_object())
            d = std::max(d, container_depth(member.second));
    return d + 1;
}

std::string serialised(const value& v) {
    byte_buffer out;
    out.write_value(v);
    return out.str().to_string();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    byte_reader in(data, size);
    value v;
    in.read_value(v);
    check(in.offset() <= size, "cursor beyond the input");
    // The extra one is for v itself, which counts as a value even when the input is empty.
    check(count_values(v) <= size + 1, "more values than input bytes");
    check(container_depth(v) <= byte_reader::max_value_depth, "nested too deep");

    // The round trip starts from the writer's bytes, not from the input, which may be cut short or
    // have bytes left over. Whatever value the first read left in v must survive it.
    std::string first = serialised(v);
    byte_reader again(first.data(), first.size());
    value back;
    again.read_value(back);
    check(again.at_end() && !again.overran(), "written value does not read completely");
    check(serialised(back) == first, "written value reads as another value");

    // Each reader below starts again at the first byte, so its result does not depend on where the
    // value ended.
    byte_reader strings_in(data, size);
    std::vector<std::string> strings;
    strings_in.read_string_list(strings);
    size_t string_bytes = 0;
    for (const std::string& s : strings)
        string_bytes += s.size();
    // Allows one string per four input bytes, even if the strings are empty: 10 bytes allow at
    // most 2.
    check(strings.size() <= size / 4 && string_bytes <= size, "string list larger than the input");

    byte_reader numbers_in(data, size);
    std::vector<uint64_t> numbers;
    numbers_in.read_u64_list(numbers);
    check(numbers.size() <= size / 8, "u64 list larger than the input");

    const unsigned char* p = data;
    const unsigned char* end = data + size;
    while (p < end) {
        uint32_t length = 0;
        const unsigned char* next = varint_read(p, end, length);
        // Progress by at least one byte is what ends this loop, and staying within end keeps the
        // next read inside the input. The decoded length is not checked.
        check(next > p && next <= end, "length prefix outside the input");
        p = next;
    }
    return 0;
}
