// The mini-HTML parser: one forward pass over the bytes, building the tree as tags and text
// arrive. There is no implied closing and no error recovery: the first error sets a flag after
// which nothing more is added, but the scan still runs to the end so that every error is counted.
// Each byte is looked at a bounded number of times, so time is linear in the input.
#include <cstring>
#include <string>

#include "html/html_document.h"
#include "log.h"

using minihtml::element_node;
namespace names = minihtml::names;

namespace {

// Form feed, vertical tab and NUL are not space here, so inside a tag they do not separate names
// from attributes.
bool is_space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
// Setting bit 0x20 folds upper case onto lower case: 'A' (0x41) becomes 0x61. Neighbours such as
// '@' and '[' land just outside the range, and so do bytes from 0x80 up.
bool is_letter(unsigned char c) {
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}
bool is_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// Empty text counts as blank. A no-break space does not, because its bytes 0xC2 0xA0 fail
// is_space.
bool is_blank_text(substring text) {
    for (const char* p = text.begin; p < text.end; ++p)
        if (!is_space(static_cast<unsigned char>(*p)))
            return false;
    return true;
}

// Compares pointers, not characters, so the tag must be an interned name. Void elements never
// become m_current and take no end tag.
bool is_void(const unsigned char* tag) {
    return tag == names::br || tag == names::hr || tag == names::img || tag == names::input ||
           tag == names::link || tag == names::meta || tag == names::wbr;
}

bool equal_nocase(substring a, substring b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a.begin[i]) != ascii_lower(b.begin[i]))
            return false;
    return true;
}

// A start tag's name or an attribute name ends here, before a '/' written right before the '>'.
bool at_self_closing(const char* p, const char* end) {
    // Reads *p before any bounds check, so the caller must have established p < end.
    return *p == '/' && p + 1 < end && p[1] == '>';
}

// Writes 1 to 4 bytes with no terminating NUL and returns the count. U+20AC gives E2 82 AC:
// 0xE0|2, 0x80|2, 0x80|0x2C. The code point must be at most 0x10FFFF, which numeric_reference
// ensures by substituting U+FFFD.
int encode_utf8(uint32_t cp, char (&out)[4]) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

// The code point of a numeric reference body ("#39" or "#x27", without '&' and ';'), or -1 when
// the body is not one. Zero, surrogates and values past U+10FFFF give U+FFFD.
int64_t numeric_reference(substring body) {
    const char* p = body.begin + 1; // after '#'
    bool hex = p < body.end && (*p == 'x' || *p == 'X');
    if (hex)
        ++p;
    // "#" and "#x" carry no digits and are not references.
    if (p == body.end)
        return -1;
    uint64_t value = 0;
    for (; p < body.end; ++p) {
        int digit =
            hex ? hex_digit_value(*p) : (is_digit(static_cast<unsigned char>(*p)) ? *p - '0' : -1);
        if (digit < 0)
            return -1;
        // Accumulation stops once the value is past the Unicode range, so a long run of digits
        // cannot overflow. The remaining characters are still checked as digits. "#x27" gives 2 *
        // 16 + 7 = 39.
        if (value <= 0x10FFFF)
            value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    }
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0xFFFD;
    return static_cast<int64_t>(value);
}

// The name includes the closing ';', so a reference that ends in a space finds no match.
struct entity {
    const char* name;
    const char* text;
};

const entity entities[] = {
    {"lt;", "<"},          {"gt;", ">"},    {"amp;", "&"},
    {"nbsp;", "\xC2\xA0"}, {"quot;", "\""}, {"apos;", "'"},
};

// Static storage, because a text node is built from a substring pointing at these bytes rather
// than at the input.
const char ampersand_text[] = "&";

} // namespace

const char* html_parse_error_message(html_parse_error kind) {
    switch (kind) {
    case html_parse_error::unexpected_character:
        return "Unexpected character";
    case html_parse_error::unexpected_eof:
        return "Unexpected EOF";
    case html_parse_error::unexpected_null:
        return "Unexpected NULL";
    case html_parse_error::unknown_entity:
        return "Unknown entity";
    case html_parse_error::too_deep:
        return "Nesting too deep";
    }
    return "";
}

// The match is exact and case-sensitive: "lt;" is found, "LT;" and "lt" are not. The result is a
// string literal, or null for an unknown name.
const char* html_entity_text(substring name) {
    for (const entity& e : entities)
        if (name.view() == e.name)
            return e.text;
    return nullptr;
}

// One pass over the input, so inserted entities are not escaped again: "a<b" becomes "a&lt;b",
// while an input of "&lt;" becomes "&amp;lt;". Quotes pass through unchanged, which suits text
// between tags.
std::string html_escape(substring text) {
    std::string out;
    out.reserve(text.size());
    for (const char* p = text.begin; p < text.end; ++p) {
        switch (*p) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        default:
            out += *p;
        }
    }
    return out;
}

// Sets m_error, which freezes the tree, and counts the error even when it is past the logging
// limit. Callers usually pass the rest of the input as show_end; the excerpt is cut to
// html_error_excerpt bytes.
void html_tree_builder::report_error(const char* pos, const char* show_end, html_parse_error kind) {
    m_error = true;
    ++m_error_count;
    if (m_error_count > html_max_logged_errors)
        return;
    // The end-of-input error passes two null pointers and gets an empty excerpt.
    size_t shown = show_end > pos ? static_cast<size_t>(show_end - pos) : 0;
    if (shown > html_error_excerpt)
        shown = html_error_excerpt;
    log_line line;
    line << "Parse Error: ";
    // A NUL would end the logged line early; it is shown as "\0".
    for (size_t i = 0; i < shown; ++i) {
        if (pos[i] == 0)
            line << "\\0";
        else
            line.stream().put(pos[i]);
    }
    line << " code: " << html_parse_error_message(kind);
    if (m_error_count == html_max_logged_errors)
        line << " (further errors are not logged)";
}

// Moves from state 0 (no root) to state 1 (root, no body yet). State 2 means the body has been
// started. m_depth counts the open elements, the root included.
void html_tree_builder::make_root() {
    m_doc.root = std::make_unique<element_node>(names::html);
    m_current = m_last_opened = m_doc.root.get();
    m_depth = 1;
    m_state = 1;
}

// Blank text before the body is dropped. Other text creates the missing root and body first.
void html_tree_builder::append_text(substring text) {
    if (m_error || text.empty())
        return;
    if (m_state < 2 && is_blank_text(text))
        return;
    if (m_state == 0)
        make_root();
    // Also reached straight after make_root, so a document that is just "x" gets html, then body,
    // then the text.
    if (m_state == 1) {
        if (m_depth >= html_max_depth) {
            report_error(text.begin, text.end, html_parse_error::too_deep);
            return;
        }
        auto body = std::make_unique<element_node>(names::body);
        element_node* b = body.get();
        m_current->append_child(std::move(body));
        m_current = m_last_opened = b;
        ++m_depth;
        m_pending.clear();
        m_state = 2;
    }
    // Each call adds its own node, so "a&lt;b" yields three text nodes: "a", "<" and "b".
    m_current->append_child(std::make_unique<minihtml::text_node>(m_current, text));
}

// Adds the element under m_current, first creating a root and body if the tag needs them.
// m_opened_current stays null unless this tag really became the current element;
// close_self_closing relies on that.
void html_tree_builder::open_element(substring name) {
    m_opened_current = nullptr;
    if (m_error)
        return;
    // Lowercased before interning, so that "<BR>" gets the same pointer as names::br and the
    // comparisons below hold.
    std::string lower(name.begin, name.size());
    for (char& c : lower)
        c = ascii_lower(c);
    const unsigned char* tag = m_doc.names.intern(substring(lower));
    // A doctype creates no node. With no element opened yet, apply_attributes then discards
    // whatever words follow it.
    if (m_state == 0) {
        if (tag == names::doctype)
            return;
        make_root();
        if (tag == names::html) {
            m_opened_current = m_current;
            m_pending.clear();
            return;
        }
    }
    // Anything but head starts the body. An explicit body tag only changes the state here and is
    // created below like other elements; any other tag gets an implied body around it, so a
    // leading "<div>" sits at depth 3.
    if (m_state == 1 && tag != names::head) {
        if (tag != names::body) {
            if (m_depth >= html_max_depth) {
                report_error(name.begin, name.end, html_parse_error::too_deep);
                return;
            }
            auto body = std::make_unique<element_node>(names::body);
            element_node* b = body.get();
            m_current->append_child(std::move(body));
            m_current = b;
            ++m_depth;
        }
        m_state = 2;
    }
    // Tested again because the implied body may just have used the last permitted level.
    if (m_depth >= html_max_depth) {
        report_error(name.begin, name.end, html_parse_error::too_deep);
        return;
    }
    auto element = std::make_unique<element_node>(tag);
    element_node* e = element.get();
    m_current->append_child(std::move(element));
    m_last_opened = e;
    m_pending.clear();
    // A void element is attached but not entered: what follows becomes its sibling, and the depth
    // is unchanged.
    if (!is_void(tag)) {
        m_current = e;
        ++m_depth;
        m_opened_current = e;
    }
}

// Acts only on the element the present tag opened. For "<br/>" m_opened_current is null, so the
// enclosing element stays open.
void html_tree_builder::close_self_closing() {
    if (m_error || !m_opened_current || m_opened_current != m_current)
        return;
    // The root stays current: "<html/>" must not end the document.
    if (!m_current->parent)
        return;
    m_current = m_current->parent;
    --m_depth;
    m_opened_current = nullptr;
}

// Only the current element can be closed, so end tags must come in exact reverse order of the
// start tags.
void html_tree_builder::close_element(substring name) {
    m_opened_current = nullptr;
    // Before any element exists there is nothing to close; the tag is ignored.
    if (m_error || !m_current)
        return;
    // Sets the flag directly: a mismatched end tag stops tree building without being counted or
    // logged.
    if (!equal_nocase(name, minihtml::name_text(m_current->tag))) {
        m_error = true;
        return;
    }
    m_current = m_current->parent;
    --m_depth;
    // The root has been closed and m_current is null. Setting m_error keeps the other methods from
    // using it, since they test the flag first; content after "</html>" is ignored.
    if (!m_current)
        m_error = true;
}

// The value starts empty and stays so for an attribute without '=', as in "<input disabled>".
void html_tree_builder::add_attribute_name(substring name) {
    if (m_error)
        return;
    m_pending.emplace_back(m_doc.names.intern(name), substring());
}

// Belongs to the name added last, so it must follow its add_attribute_name call before another
// name is added.
void html_tree_builder::set_attribute_value(substring value) {
    if (m_error || m_pending.empty())
        return;
    m_pending.back().second = value;
}

// Writes to m_last_opened rather than m_current, because a void or self-closed element is no
// longer, or never was, the current one when its tag ends.
void html_tree_builder::apply_attributes() {
    // Writing the same pending values twice changes nothing, so the list is cleared once applied;
    // the end tags that follow then cost nothing.
    if (!m_error && m_last_opened)
        for (const auto& [name, value] : m_pending)
            m_last_opened->set_attribute(name, value);
    m_pending.clear();
}

// Call after the last parse. Input that stopped inside a tag or reference is only flagged while
// scanning and becomes an error here, once.
void html_tree_builder::end_of_input() {
    if (m_eof_pending) {
        m_eof_pending = false;
        report_error(nullptr, nullptr, html_parse_error::unexpected_eof);
    }
}

// Guarantees a root even for input that was empty, blank or just a doctype.
void html_tree_builder::finish() {
    if (m_state == 0 && !m_doc.root)
        m_doc.root = std::make_unique<element_node>(names::html);
    m_pending.clear();
}

// Text runs from text_start to the next '<' or '&' and is handed over before the tag or reference
// is read, which keeps the nodes in document order.
void html_tree_builder::parse(substring text) {
    const char* p = text.begin;
    const char* end = text.end;
    const char* text_start = p;
    while (p < end) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == 0) {
            // text_start stays put, but the run holding the NUL is never added, since append_text
            // does nothing after an error.
            report_error(p, end, html_parse_error::unexpected_null);
            ++p;
        } else if (c == '<') {
            append_text(substring(text_start, p));
            p = read_tag(p + 1, end);
            text_start = p;
        } else if (c == '&') {
            append_text(substring(text_start, p));
            p = read_reference(p + 1, end);
            text_start = p;
        } else {
            ++p;
        }
    }
    append_text(substring(text_start, end));
}

// Takes p just after '&' and returns where text resumes. The reference ends at ';' or a space, and
// that terminator is consumed.
const char* html_tree_builder::read_reference(const char* p, const char* end) {
    if (p == end) {
        m_eof_pending = true;
        return end;
    }
    unsigned char c = static_cast<unsigned char>(*p);
    // A lone '&' is literal, and so is the character after it: in "&<b>" the '<' does not open a
    // tag.
    if (is_space(c) || c == '&' || c == '<') {
        append_text(substring(ampersand_text, ampersand_text + 1));
        append_text(substring(p, p + 1));
        return p + 1;
    }
    const char* name = p;
    bool numeric = c == '#';
    if (numeric)
        ++p;
    while (p < end) {
        c = static_cast<unsigned char>(*p);
        if (c == ';' || is_space(c)) {
            ++p;
            substring with_terminator(name, p);
            if (numeric) {
                // A numeric reference must end in ';'. A space leaves -1, which falls through to
                // the unknown-entity error.
                int64_t cp = c == ';' ? numeric_reference(substring(name, p - 1)) : -1;
                if (cp >= 0) {
                    char bytes[4];
                    int n = encode_utf8(static_cast<uint32_t>(cp), bytes);
                    // The bytes array dies with this block, so the text node gets the substring
                    // returned by m_doc.store instead.
                    if (!m_error)
                        append_text(m_doc.store(substring(bytes, bytes + n)));
                    return p;
                }
            } else if (const char* replacement = html_entity_text(with_terminator)) {
                append_text(substring(replacement, replacement + std::strlen(replacement)));
                return p;
            }
            report_error(name, p - 1, html_parse_error::unknown_entity);
            return p;
        }
        // The scan goes on after a bad character, so "&a1;" counts two errors: the digit, then the
        // unknown name.
        if (!is_letter(c) && !(numeric && is_digit(c)))
            report_error(p, end, html_parse_error::unexpected_character);
        ++p;
    }
    m_eof_pending = true;
    return end;
}

// Takes p just after '<'. When the next character cannot start a tag, it is reported but not
// consumed, so parse looks at it again; in "<<b>" the second '<' is read as a new tag.
const char* html_tree_builder::read_tag(const char* p, const char* end) {
    if (p == end) {
        m_eof_pending = true;
        return end;
    }
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '/') {
        ++p;
        if (p == end) {
            m_eof_pending = true;
            return end;
        }
        if (!is_letter(static_cast<unsigned char>(*p))) {
            report_error(p, end, html_parse_error::unexpected_character);
            return p;
        }
        const char* name = p;
        while (p < end && !is_space(static_cast<unsigned char>(*p)) && *p != '>') {
            if (*p == 0)
                report_error(p, end, html_parse_error::unexpected_null);
            ++p;
        }
        if (p == end) {
            m_eof_pending = true;
            return end;
        }
        close_element(substring(name, p));
        return read_attributes(p, end, false);
    }
    // '!' needs a letter after it, which admits "<!doctype" but makes "<!--" an error.
    if (!(is_letter(c) ||
          (c == '!' && p + 1 < end && is_letter(static_cast<unsigned char>(p[1]))))) {
        report_error(p, end, html_parse_error::unexpected_character);
        return p;
    }
    const char* name = p;
    while (p < end && !is_space(static_cast<unsigned char>(*p)) && *p != '>' &&
           !at_self_closing(p, end)) {
        if (*p == 0)
            report_error(p, end, html_parse_error::unexpected_null);
        ++p;
    }
    if (p == end) {
        m_eof_pending = true;
        return end;
    }
    // The element is opened before its attributes are read; they collect in m_pending until the
    // tag ends. If input stops within the name, nothing is opened.
    open_element(substring(name, p));
    return read_attributes(p, end, true);
}

// Reads up to and including the closing '>'. start_tag is false for end tags, where "/>" has no
// special meaning.
const char* html_tree_builder::read_attributes(const char* p, const char* end, bool start_tag) {
    auto is_quote_or_lt = [](char ch) { return ch == '"' || ch == '\'' || ch == '<'; };
    while (p < end) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (is_space(c)) {
            ++p;
            continue;
        }
        if (c == '>') {
            apply_attributes();
            return p + 1;
        }
        if (start_tag && at_self_closing(p, end)) {
            close_self_closing();
            apply_attributes();
            return p + 2;
        }
        if (is_quote_or_lt(*p) || c == '=' || c == 0) {
            report_error(p, end,
                         c == 0 ? html_parse_error::unexpected_null
                                : html_parse_error::unexpected_character);
            ++p;
            continue;
        }
        // The checks above ensure at least one character is consumed here, so the outer loop
        // always advances.
        const char* name = p;
        while (p < end && !is_space(static_cast<unsigned char>(*p)) && *p != '=' && *p != '>' &&
               !(start_tag && at_self_closing(p, end))) {
            if (is_quote_or_lt(*p))
                report_error(p, end, html_parse_error::unexpected_character);
            else if (*p == 0)
                report_error(p, end, html_parse_error::unexpected_null);
            ++p;
        }
        add_attribute_name(substring(name, p));
        while (p < end && is_space(static_cast<unsigned char>(*p)))
            ++p;
        if (p == end)
            break;
        if (*p != '=') {
            if (is_quote_or_lt(*p)) {
                report_error(p, end, html_parse_error::unexpected_character);
                ++p;
            }
            continue; // '>', "/>" or the next attribute
        }
        ++p; // '='
        while (p < end && is_space(static_cast<unsigned char>(*p)))
            ++p;
        if (p == end)
            break;
        c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\'') {
            const char* value = ++p;
            while (p < end && *p != static_cast<char>(c)) {
                if (*p == 0)
                    report_error(p, end, html_parse_error::unexpected_null);
                ++p;
            }
            if (p == end)
                break;
            set_attribute_value(substring(value, p));
            ++p;
            continue;
        }
        // "<a href=>" is an error, but the '>' still ends the tag, so scanning resumes in text.
        if (c == '>') {
            report_error(p, end, html_parse_error::unexpected_character);
            apply_attributes();
            return p + 1;
        }
        // An unquoted value ends only at a space or '>', so a '/' belongs to it: "<a href=x/>" has
        // the value "x/" and is not self-closing.
        const char* value = p;
        while (p < end && !is_space(static_cast<unsigned char>(*p)) && *p != '>') {
            if (is_quote_or_lt(*p) || *p == '=' || *p == '`')
                report_error(p, end, html_parse_error::unexpected_character);
            else if (*p == 0)
                report_error(p, end, html_parse_error::unexpected_null);
            ++p;
        }
        set_attribute_value(substring(value, p));
    }
    m_eof_pending = true;
    return end;
}
