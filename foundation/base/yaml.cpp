// The builder receives yaml-cpp's events and keeps a fixed stack of the values being built; a
// value is attached to its parent once complete. yaml-cpp reports the plain scalars "~", "Null"
// and "NULL" as null events just like an empty node; the builder keeps them strings by looking at
// the source text at the event's mark. An empty node's mark points at whatever token follows it
// (often the next key), so such a look is only provisional: when the next event starts at that
// same place, the earlier event was an empty node after all and its value becomes null.
#include "yaml.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>

#include <array>
#include <sstream>
#include <string_view>

#include "json.h"
#include "value.h"

namespace {

constexpr int max_depth = 64;

bool is_plain_delimiter(const std::string& text, size_t at) {
    if (at >= text.size())
        return true;
    switch (text[at]) {
    case ' ':
    case '\t':
    case '\r':
    case '\n':
    case ',':
    case ']':
    case '}':
    case ':':
    case '#':
        return true;
    default:
        return false;
    }
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

class yaml_value_builder final : public YAML::EventHandler {
public:
    explicit yaml_value_builder(const std::string& text) : m_text(text) {}

    bool done() const { return m_done; }
    value take_root() { return std::move(m_entries[0].v); }

    void OnDocumentStart(const YAML::Mark&) override {}
    void OnDocumentEnd() override {}

    void OnNull(const YAML::Mark& mark, YAML::anchor_t) override {
        settle_provisional(mark);
        size_t word_length = 0;
        const size_t at = spelled_null_at(mark, word_length);
        if (word_length == 0) {
            push(mark, value());
            pop(mark);
            return;
        }
        push(mark, value::construct_from_string(m_text.substr(at, word_length)));
        value* placed = pop(mark);
        m_provisional = placed;
        m_provisional_at = at;
        m_provisional_is_key = placed == nullptr;
    }

    void OnAlias(const YAML::Mark& mark, YAML::anchor_t) override {
        settle_provisional(mark);
        if (m_count == 0)
            return;
        const value& top = m_entries[m_count - 1].v;
        if (!top.is_object())
            return; // in a sequence an alias is left out
        if (!m_entries[m_count - 1].pending)
            throw YAML::Exception(mark, "Non-string key used in mapping");
        push(mark, value());
        pop(mark);
    }

    void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t,
                  const std::string& text) override {
        settle_provisional(mark);
        push(mark, type_scalar(tag, text));
        pop(mark);
    }

    void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t,
                         YAML::EmitterStyle::value) override {
        settle_provisional(mark);
        push(mark, value::construct_empty(value_kind::array));
    }
    void OnSequenceEnd() override { end_container(); }

    void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t,
                    YAML::EmitterStyle::value) override {
        settle_provisional(mark);
        push(mark, value::construct_empty(value_kind::object));
    }
    void OnMapEnd() override { end_container(); }

private:
    struct entry {
        value v;
        value* pending = nullptr;
    };

    void end_container() {
        m_provisional = nullptr;
        m_provisional_is_key = false;
        pop(YAML::Mark());
    }

    // Where a null event's own text would begin (after an anchor), and the length of a plain
    // "~", "Null" or "NULL" there (0 when the event is a real null).
    size_t spelled_null_at(const YAML::Mark& mark, size_t& word_length) const {
        word_length = 0;
        if (mark.pos < 0 || static_cast<size_t>(mark.pos) >= m_text.size())
            return 0;
        size_t at = static_cast<size_t>(mark.pos);
        if (m_text[at] == '&') {
            while (at < m_text.size() && !is_blank(m_text[at]))
                ++at;
            while (at < m_text.size() && is_blank(m_text[at]))
                ++at;
        }
        static constexpr std::string_view spellings[] = {"NULL", "Null", "~"};
        const std::string_view rest(m_text.data() + at, m_text.size() - at);
        for (std::string_view s : spellings) {
            if (rest.substr(0, s.size()) == s && is_plain_delimiter(m_text, at + s.size())) {
                word_length = s.size();
                return at;
            }
        }
        return at;
    }

    // A provisional string whose place the next event also claims was an empty node.
    void settle_provisional(const YAML::Mark& mark) {
        if (!m_provisional_is_key && m_provisional == nullptr)
            return;
        size_t ignored = 0;
        const size_t at = spelled_null_at(mark, ignored);
        const bool same_place =
            mark.pos >= 0 &&
            (static_cast<size_t>(mark.pos) == m_provisional_at || at == m_provisional_at);
        if (same_place) {
            if (m_provisional_is_key)
                throw YAML::Exception(mark, "Non-string key used in mapping");
            const uint16_t line = m_provisional->line();
            const uint16_t column = m_provisional->column();
            *m_provisional = value();
            m_provisional->set_position(line, column);
        }
        m_provisional = nullptr;
        m_provisional_is_key = false;
    }

    value type_scalar(const std::string& tag, const std::string& text) const {
        const entry& top = m_entries[m_count > 0 ? m_count - 1 : 0];
        const bool is_key = m_count > 0 && top.v.is_object() && top.pending == nullptr;
        if (is_key || tag == "!")
            return value::construct_from_string(text);
        if (text == "true")
            return value::construct_from_bool(true);
        if (text == "false")
            return value::construct_from_bool(false);
        if (!text.empty() && (text[0] == '-' || (text[0] >= '0' && text[0] <= '9'))) {
            const char* cursor = text.data();
            const char* end = text.data() + text.size();
            value number;
            json_parse_number(cursor, end, number);
            if (cursor == end)
                return number;
        }
        return value::construct_from_string(text);
    }

    void push(const YAML::Mark& mark, value v) {
        if (m_count == max_depth)
            throw YAML::Exception(mark, "nesting too deep");
        entry& e = m_entries[m_count];
        e.v = std::move(v);
        e.v.set_position(static_cast<uint32_t>(mark.line), static_cast<uint32_t>(mark.column));
        e.pending = nullptr;
        ++m_count;
    }

    // Attaches the completed top value to its parent. Returns where the value now lives as a
    // member or element, or null when it became a key (or the root).
    value* pop(const YAML::Mark& mark) {
        if (m_count == 1) {
            m_done = true;
            return nullptr;
        }
        entry& child = m_entries[m_count - 1];
        entry& parent = m_entries[m_count - 2];
        value* placed = nullptr;
        if (parent.v.is_array()) {
            std::vector<value>& elements = parent.v.as_array();
            elements.push_back(std::move(child.v));
            placed = &elements.back();
        } else if (parent.pending) {
            *parent.pending = std::move(child.v);
            placed = parent.pending;
            parent.pending = nullptr;
        } else {
            if (!child.v.is_string())
                throw YAML::Exception(mark, "Non-string key used in mapping");
            value_object& members = parent.v.as_object();
            auto [it, inserted] = members.try_emplace(child.v.as_string());
            if (!inserted)
                throw YAML::Exception(mark, "Duplicate key in mapping");
            parent.pending = &it->second;
        }
        child.v = value();
        --m_count;
        return placed;
    }

    const std::string& m_text;
    std::array<entry, max_depth> m_entries;
    int m_count = 0;
    bool m_done = false;
    // The last string made from a spelled null, until the next event confirms it.
    value* m_provisional = nullptr;
    size_t m_provisional_at = 0;
    bool m_provisional_is_key = false;
};

} // namespace

bool parse_yaml(const std::string& text, value& out, int32_t* line, int32_t* column,
                std::string* message) {
    if (text.compare(0, 5, "%YAML") != 0) {
        if (line)
            *line = 0;
        if (column)
            *column = 0;
        if (message)
            message->append("%YAML indicator is required");
        return false;
    }
    std::istringstream in(text);
    YAML::Parser parser(in);
    yaml_value_builder builder(text);
    parser.HandleNextDocument(builder);
    out = builder.done() ? builder.take_root() : value();
    return true;
}
