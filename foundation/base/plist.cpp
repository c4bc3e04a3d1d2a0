// Property lists: the XML reader over rapidxml, the dict table and the binary cache form.
//
// rapidxml recurses once per element level, so before it runs a linear scan of the text
// rejects nesting beyond plist_max_depth; the converter and the cache reader have the same bound.
#include "plist.h"

#include <rapidxml/rapidxml.hpp>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "byte_buffer.h"
#include "byte_reader.h"
#include "char_buffer.h"
#include "log.h"
#include "parse_exception.h"
#include "unicode.h"
#include "value.h"

// m_atoms is built on m_arena, so the arena has to be declared before it in the class: members are
// initialised in declaration order, not in the order of this list.
plist_document::plist_document() : m_arena(16 * 1024, 64 * 1024), m_atoms(m_arena) {
    m_atoms.copy_from(global_atom_table(), m_arena);
}

// ---- plist_value ----

void plist_value::release() noexcept {
    // Arrays and dicts are owned and deleted here. A string is just a range into bytes held
    // elsewhere, so it needs no cleanup.
    if (m_kind == plist_kind::array)
        delete m_array;
    else if (m_kind == plist_kind::dict)
        delete m_dict;
    // Leaving the value empty makes a second release do nothing.
    m_kind = plist_kind::empty;
    m_integer = 0;
}

// The assignment ends in release() on this value, so m_kind must already read as empty when it
// starts.
plist_value::plist_value(const plist_value& other) : m_integer(0) {
    *this = other;
}

plist_value::plist_value(plist_value&& other) noexcept : m_integer(0) {
    *this = std::move(other);
}

plist_value& plist_value::operator=(const plist_value& other) {
    if (this == &other)
        return *this;
    // Build the copy before letting go of ours, in case `other` lives inside this value.
    plist_value copy;
    copy.m_kind = other.m_kind;
    switch (other.m_kind) {
    case plist_kind::array:
        // Arrays and dicts are copied in depth, element by element, through this same operator.
        copy.m_array = new std::vector<plist_value>(*other.m_array);
        break;
    case plist_kind::dict:
        copy.m_dict = new plist_dict(*other.m_dict);
        break;
    case plist_kind::string:
        // The range is copied, not the bytes, so the copy depends on the same string storage as
        // the original.
        copy.m_string = other.m_string;
        break;
    case plist_kind::integer:
        copy.m_integer = other.m_integer;
        break;
    case plist_kind::boolean:
        copy.m_bool = other.m_bool;
        break;
    case plist_kind::empty:
        break;
    }
    return *this = std::move(copy);
}

plist_value& plist_value::operator=(plist_value&& other) noexcept {
    if (this == &other)
        return *this;
    plist_value taken;
    // Moves the raw bytes through a local in a fixed order. `other` may be an element of this
    // value's own array, as in v = std::move(v.as_array()[0]), and release() then destroys it, so
    // its contents have to be taken out and `other` emptied first.
    std::memcpy(static_cast<void*>(&taken), static_cast<const void*>(&other), sizeof taken);
    other.m_kind = plist_kind::empty;
    other.m_integer = 0;
    release();
    std::memcpy(static_cast<void*>(this), static_cast<const void*>(&taken), sizeof taken);
    // The contents now belong to this value; without this, the destructor of taken would delete
    // them as well.
    taken.m_kind = plist_kind::empty;
    return *this;
}

std::vector<plist_value>& plist_value::set_array() {
    // Allocated before release(), so a failed allocation leaves the old value as it was. Whatever
    // the value held is dropped, so the returned array starts empty even if this was an array
    // already.
    auto* elements = new std::vector<plist_value>();
    release();
    m_kind = plist_kind::array;
    m_array = elements;
    return *m_array;
}

plist_dict& plist_value::set_dict() {
    // Allocated first for the same reason as in set_array.
    auto* members = new plist_dict();
    release();
    m_kind = plist_kind::dict;
    m_dict = members;
    return *m_dict;
}

// Keeps the range without copying, so the bytes must outlive this value. Both readers pass text
// that they have put in the document's string arena.
void plist_value::set_string(substring text) {
    release();
    m_kind = plist_kind::string;
    m_string = {text.begin, text.end};
}

void plist_value::set_integer(int32_t i) {
    release();
    m_kind = plist_kind::integer;
    m_integer = i;
}

void plist_value::set_bool(bool b) {
    release();
    m_kind = plist_kind::boolean;
    m_bool = b;
}

const std::vector<plist_value>& plist_value::as_array() const {
    if (m_kind != plist_kind::array)
        throw ParseException("Expected array");
    return *m_array;
}

std::vector<plist_value>& plist_value::as_array() {
    if (m_kind != plist_kind::array)
        throw ParseException("Expected array");
    return *m_array;
}

// Converts recursively into a general value. Keys become strings, so the result no longer needs
// the atom table for them.
value plist_value::to_value() const {
    switch (m_kind) {
    case plist_kind::empty:
        return value();
    case plist_kind::array: {
        std::vector<value> elements;
        elements.reserve(m_array->size());
        for (const plist_value& v : *m_array)
            elements.push_back(v.to_value());
        return value::construct_array_move(std::move(elements));
    }
    case plist_kind::dict: {
        value_object members;
        m_dict->for_each([&](const plist_dict::entry& e) {
            members.emplace(e.key->text().to_string(), e.value.to_value());
        });
        return value::construct_object_move(std::move(members));
    }
    case plist_kind::string:
        return value::construct_from_substring(string());
    case plist_kind::integer:
        return value::construct_int(m_integer);
    case plist_kind::boolean:
        return value::construct_from_bool(m_bool);
    }
    // Reached when m_kind holds none of the listed kinds; the result is then an empty value.
    log_line() << "unknown plist value!";
    return value();
}

// Writes the kind as a 32-bit number, then the payload: a count and the nested values for an array
// or dict, a text, an integer or a bool. The numbers of plist_kind are thereby part of the cache
// format, since read_cache_at matches them as the literals 0 to 5.
void plist_value::write_cache(byte_buffer& out) const {
    out.write_u32(static_cast<uint32_t>(m_kind));
    switch (m_kind) {
    case plist_kind::empty:
        break;
    case plist_kind::array:
        out.write_u32(static_cast<uint32_t>(m_array->size()));
        for (const plist_value& v : *m_array)
            v.write_cache(out);
        break;
    case plist_kind::dict:
        out.write_u32(m_dict->size());
        m_dict->for_each([&](const plist_dict::entry& e) {
            out.write_substring(e.key->text());
            e.value.write_cache(out);
        });
        break;
    case plist_kind::string:
        out.write_substring(string());
        break;
    case plist_kind::integer:
        out.write_i32(m_integer);
        break;
    case plist_kind::boolean:
        out.write_bool(m_bool);
        break;
    }
}

bool plist_value::read_cache(byte_reader& in, plist_document& document) {
    // The top value counts as level 1. In XML the root element takes up a level of its own, so a
    // value is one level less deep here, and whatever the XML reader accepts fits this bound after
    // being written to the cache.
    return read_cache_at(in, document, 1);
}

// Reads one value and recurses for nested ones. On false this value may be partly filled, so the
// caller has to discard it.
bool plist_value::read_cache_at(byte_reader& in, plist_document& document, int depth) {
    if (depth > plist_max_depth)
        return false;
    const uint32_t kind = in.read_u32();
    switch (kind) {
    case 0:
        release();
        break;
    case 1: {
        // With 16 bytes left, a count of 5 is refused at once, because 16 / 4 allows at most 4
        // elements.
        const uint32_t count = in.read_u32();
        // Every element takes at least its 4-byte kind.
        if (count > in.remaining() / 4)
            return false;
        // Room grows with what is actually read, so a lying count costs no memory.
        std::vector<plist_value>& elements = set_array();
        elements.reserve(std::min<uint32_t>(count, 1024));
        for (uint32_t i = 0; i < count; ++i) {
            // The element is added empty and filled in place. The recursive call changes the new
            // element and not this vector, so the reference from back() stays valid.
            elements.emplace_back();
            if (!elements.back().read_cache_at(in, document, depth + 1))
                return false;
        }
        break;
    }
    case 2: {
        const uint32_t count = in.read_u32();
        // Every member takes at least a 4-byte key length and a 4-byte kind.
        if (count > in.remaining() / 8)
            return false;
        plist_dict& members = set_dict();
        members.reserve(std::min<uint32_t>(count, 1024));
        std::string key;
        for (uint32_t i = 0; i < count; ++i) {
            in.read_string(key);
            // Interning gives equal texts the same record, which is what lets the dict compare
            // keys by pointer.
            const atom* record = document.atoms().intern(key);
            if (members.find(record))
                return false; // the writer never repeats a key
            // The reference stays valid during the recursion, since that fills the member's own
            // contents and adds nothing to this table.
            if (!members.get_or_insert(record).read_cache_at(in, document, depth + 1))
                return false;
        }
        break;
    }
    case 3: {
        const uint32_t length = in.read_u32();
        // Checked before the allocation, so a false length cannot ask the arena for more than the
        // input holds.
        if (length > in.remaining())
            return false;
        char* bytes = static_cast<char*>(document.strings().alloc(length));
        in.read(bytes, length);
        // An empty string is stored as a default range, as from_xml does, and not as a pointer
        // into the arena.
        set_string(length ? substring(bytes, bytes + length) : substring());
        break;
    }
    case 4:
        set_integer(in.read_i32());
        break;
    case 5:
        set_bool(in.read_u8() != 0);
        break;
    default:
        log_line() << "Unknown plist type!";
        return false;
    }
    // Catches fixed-size reads that ran past the end, such as an integer cut short, which have no
    // length check of their own.
    return !in.overran();
}

// Reads into a local value and moves it out at the end, so out is unchanged on failure. Bytes left
// after the value also count as failure. Keys and strings read before a failure may still have
// been added to the document.
bool read_plist_cache_body(substring body, plist_value& out, plist_document& document) {
    byte_reader in(body);
    plist_value read;
    if (!read.read_cache(in, document) || !in.at_end())
        return false;
    out = std::move(read);
    return true;
}

// ---- plist_dict ----

namespace {

// Chooses the first slot to probe. The multiplication spreads the id into the high bits and the
// shift folds those back into the low bits, which are the ones the mask keeps. The mask needs a
// capacity that is a power of two.
uint32_t start_slot(const atom* key, uint32_t capacity) {
    uint32_t h = static_cast<uint32_t>(key->id) * 2654435761u;
    h ^= h >> 16;
    return h & (capacity - 1);
}

} // namespace

plist_dict::plist_dict(const plist_dict& other) {
    if (other.m_used == 0)
        return;
    // Room for all members up front means that no insertion below rehashes. Keys are shared as
    // pointers, while values are copied in depth.
    reserve(other.m_used);
    other.for_each([&](const entry& e) { get_or_insert(e.key) = e.value; });
}

// Returns the slot that holds key, or the empty slot where it belongs. The table must have been
// allocated: find returns early when nothing is stored, and get_or_insert grows the table first.
uint32_t plist_dict::find_slot(const atom* key) const {
    // The table is never more than three quarters full, so every probe meets an empty slot.
    const uint32_t mask = m_capacity - 1;
    uint32_t slot = start_slot(key, m_capacity);
    // The step grows by one each time, so the offsets from the start are 0, 1, 3, 6, 10 and so on.
    // With a power-of-two capacity this reaches every slot: for 8 slots the order is 0, 1, 3, 6,
    // 2, 7, 5, 4.
    for (uint32_t step = 1; m_slots[slot].key && m_slots[slot].key != key; ++step)
        slot = (slot + step) & mask;
    return slot;
}

const plist_value* plist_dict::find(const atom* key) const {
    if (m_used == 0)
        return nullptr;
    const entry& e = m_slots[find_slot(key)];
    return e.key ? &e.value : nullptr;
}

plist_value* plist_dict::find(const atom* key) {
    return const_cast<plist_value*>(static_cast<const plist_dict*>(this)->find(key));
}

// Moves the entries into a new table, whose capacity must be a power of two with room for them
// all. Pointers and references to values in the old table become invalid.
void plist_dict::rehash(uint32_t capacity) {
    entry* old_slots = m_slots;
    const uint32_t old_capacity = m_capacity;
    m_slots = new entry[capacity];
    // The new table and capacity have to be in place before find_slot is called, as it probes the
    // current members. m_used stays, because the same entries are put back.
    m_capacity = capacity;
    for (uint32_t i = 0; i < old_capacity; ++i) {
        if (old_slots[i].key) {
            entry& to = m_slots[find_slot(old_slots[i].key)];
            to.key = old_slots[i].key;
            to.value = std::move(old_slots[i].value);
        }
    }
    delete[] old_slots;
}

void plist_dict::reserve(uint32_t count) {
    uint32_t capacity = 8;
    // A count has to stay below three quarters: 5 members fit in 8 slots (20 < 24), while 6 need
    // 16 (24 >= 24). The 64-bit constants keep the products from overflowing.
    while (4ull * count >= 3ull * capacity)
        capacity <<= 1;
    if (capacity > m_capacity)
        rehash(capacity);
}

// Returns the value for key, adding an empty one when there is none. The reference holds until an
// insertion rehashes the table, so don't keep it across one.
plist_value& plist_dict::get_or_insert(const atom* key) {
    if (plist_value* present = find(key))
        return *present;
    // Uses the same limit as reserve, counting the entry about to be added, so the sixth member of
    // an 8-slot table doubles it to 16 first.
    if (4ull * (m_used + 1) >= 3ull * m_capacity)
        rehash(m_capacity < 8 ? 8 : m_capacity * 2);
    entry& e = m_slots[find_slot(key)];
    if (!e.key) {
        e.key = key;
        ++m_used;
    }
    return e.value;
}

substring plist_dict::get_string(const atom* key) const {
    const plist_value* v = find(key);
    if (!v)
        throw ParseException("Expected key " + key->text().to_string());
    if (!v->is_string())
        throw ParseException("Wrong type for key " + key->text().to_string() + " expected string");
    return v->string();
}

// A missing key gives an empty range, but a present key of another type still throws, so a mistake
// in a file is not taken for an absent setting.
substring plist_dict::get_optional_string(const atom* key) const {
    const plist_value* v = find(key);
    if (!v)
        return substring();
    if (!v->is_string())
        throw ParseException("Wrong type for key " + key->text().to_string() + " expected string");
    return v->string();
}

ustring plist_dict::get_optional_ustring(const atom* key) const {
    return utf8_to_u32string(get_optional_string(key));
}

void throw_expected_dictionary() {
    throw ParseException("Expected dictionary");
}
void throw_expected_string() {
    throw ParseException("Expected string");
}

// ---- the XML reader ----

namespace {

using xml_node = rapidxml::xml_node<char>;

// strncmp stops at the text's terminator, so testing a long prefix close to the end does not read
// beyond it.
bool starts_with(const char* p, const char* prefix) {
    return std::strncmp(p, prefix, std::strlen(prefix)) == 0;
}

// Skips to just past `terminator`, or to the end of the text. Reads no further than the match:
// this runs once per end tag, and a search that first measures the rest of the document (as
// strstr may) makes a long plist quadratic.
const char* skip_past(const char* p, const char* terminator) {
    const size_t length = std::strlen(terminator);
    for (; *p; ++p)
        if (*p == *terminator && std::strncmp(p, terminator, length) == 0)
            return p + length;
    return p;
}

// Counts from 1. The loop compares positions instead of looking for a terminator, because rapidxml
// writes zero bytes into the text as it parses.
int line_of(const char* text, const char* where) {
    int line = 1;
    for (const char* p = text; p < where; ++p)
        line += *p == '\n';
    return line;
}

[[noreturn]] void throw_xml_error(substring path, const char* message, int line) {
    std::string text = "Error parsing plist xml: ";
    text += message;
    text += " in file ";
    text.append(path.begin, path.size());
    // A line of 0 means that the place is not known, and the text then leaves it out.
    if (line > 0)
        text += " on line: " + std::to_string(line);
    throw ParseException(text);
}

bool is_xml_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The text of an element: the value of its first child node. An element whose content is only
// white space has no child node in the parser's tree, yet that white space is its text (a snippet
// of one blank is not empty); it still sits between the start tag and the end tag, since the
// parser changes nothing there.
substring plist_xml_element_text(const xml_node* element) {
    // Just the first child counts: text that follows a CDATA section or a nested element is not
    // added.
    if (const xml_node* child = element->first_node())
        return substring(child->value(), child->value() + child->value_size());
    // With attributes, what follows the name is not the end of the tag, so the scan below would
    // not apply.
    if (element->first_attribute())
        return substring();
    // The parser wrote its terminator over the byte after the name: '>' ("<string>  </"), a blank
    // ("<string >  </") or '/' ("<string/>"). After a '>' the white space counts only when this
    // element's end tag follows it.
    const char* after_name = element->name() + element->name_size() + 1;
    const char* p = after_name;
    while (is_xml_space(*p))
        ++p;
    // Case "<string>  </string>": the overwritten byte was the '>', so the blanks up to the '<'
    // are the content, possibly none.
    if (*p == '<')
        return substring(after_name, p);
    if (*p != '>')
        return substring();
    // Here the tag was "<string >" or "<string/>", and the content, if there is one, starts after
    // this '>'.
    const char* begin = p + 1;
    const char* end = begin;
    while (is_xml_space(*end))
        ++end;
    const substring name(element->name(), element->name() + element->name_size());
    const char* tag = end + 2;
    // Tells the two apart. In "<string/> </array>" the end tag that follows belongs to the parent,
    // so the blank is not this element's text. The byte after the name is checked too, so that a
    // longer name beginning the same way does not match.
    const bool closes = end[0] == '<' && end[1] == '/' &&
                        std::strncmp(tag, name.begin, name.size()) == 0 &&
                        (tag[name.size()] == '>' || is_xml_space(tag[name.size()]));
    return closes ? substring(begin, end) : substring();
}

bool is_name(const xml_node* node, const char* name) {
    return node->name_size() == std::strlen(name) &&
           std::memcmp(node->name(), name, node->name_size()) == 0;
}

// Returns node itself if it is an element, else the next sibling that is one, or null. Stray text
// between the elements of a dict or array is skipped this way.
const xml_node* next_element(const xml_node* node) {
    while (node && node->type() != rapidxml::node_element)
        node = node->next_sibling();
    return node;
}

const xml_node* first_element(const xml_node* parent) {
    return next_element(parent->first_node());
}

const xml_node* following_element(const xml_node* node) {
    return next_element(node->next_sibling());
}

// Clamps to the 32-bit range, so 3000000000 becomes 2147483647. Text that does not start with a
// number gives 0, and anything after the digits is ignored.
int32_t parse_i32(substring text) {
    // strtoll needs a terminated string, which a range does not promise.
    const std::string digits = text.to_string();
    errno = 0;
    const long long n = std::strtoll(digits.c_str(), nullptr, 10);
    if (n > INT32_MAX)
        return INT32_MAX;
    if (n < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(n);
}

// Converts one element and recurses for its contents. The recursion is as deep as the XML, so
// parse_plist_xml must have checked the nesting first. On an exception, out may be partly filled.
void from_xml(const xml_node* element, plist_value& out, plist_document& document) {
    if (is_name(element, "dict")) {
        plist_dict& members = out.set_dict();
        // Walks the children in pairs, a key element and the element after it; a key left without
        // a partner throws.
        for (const xml_node* key = first_element(element); key;) {
            if (!is_name(key, "key"))
                throw ParseException("Expected element key");
            const xml_node* member = following_element(key);
            if (!member)
                throw ParseException("Expected value");
            const substring key_text = plist_xml_element_text(key);
            if (key_text.empty())
                throw ParseException("Empty key");
            const atom* record = document.atoms().intern(key_text);
            if (members.find(record))
                throw ParseException("Duplicate key: [" + key_text.to_string() + "]");
            // The recursion fills the new member and does not insert into this dict, so the
            // reference stays valid throughout.
            from_xml(member, members.get_or_insert(record), document);
            key = following_element(member);
        }
    } else if (is_name(element, "array")) {
        // Counting first lets one reserve cover the whole array, so elements already filled are
        // not moved while later ones are added.
        size_t count = 0;
        for (const xml_node* child = first_element(element); child;
             child = following_element(child))
            ++count;
        std::vector<plist_value>& elements = out.set_array();
        elements.reserve(count);
        for (const xml_node* child = first_element(element); child;
             child = following_element(child)) {
            elements.emplace_back();
            from_xml(child, elements.back(), document);
        }
    } else if (is_name(element, "string")) {
        const substring text = plist_xml_element_text(element);
        // The parsed text still lies in the caller's XML buffer, so it is copied into the
        // document's arena, where the value can go on pointing to it.
        out.set_string(text.empty() ? substring() : arena_copy_substring(text, document.strings()));
    } else if (is_name(element, "integer")) {
        out.set_integer(parse_i32(plist_xml_element_text(element)));
    } else if (is_name(element, "true")) {
        out.set_bool(true);
    } else if (is_name(element, "false")) {
        out.set_bool(false);
    } else {
        throw ParseException("Unrecognised plist element " +
                             std::string(element->name(), element->name_size()));
    }
}

} // namespace

// Returns the '<' of the first start tag that goes deeper than max_depth, or null. With a limit of
// 2, "<a><b><c>" returns the position of "<c>", while "<a><b><c/>" passes. It uses a loop and a
// counter, so its own stack use does not depend on the input.
const char* xml_nested_too_deep(const char* text, int max_depth) {
    int depth = 0;
    const char* p = text;
    while (*p) {
        if (*p != '<') {
            ++p;
            continue;
        }
        // Comments and CDATA sections are tested before the general "<!" case, because they may
        // contain '<', '>' and brackets that mean nothing.
        if (starts_with(p, "<!--")) {
            p = skip_past(p + 4, "-->");
        } else if (starts_with(p, "<![CDATA[")) {
            p = skip_past(p + 9, "]]>");
        } else if (starts_with(p, "<?")) {
            p = skip_past(p + 2, "?>");
        } else if (p[1] == '!') {
            // A DOCTYPE may hold declarations in square brackets, each with a '>' of its own; the
            // one that ends it is the first outside the brackets.
            int brackets = 0;
            for (p += 2; *p && !(*p == '>' && brackets == 0); ++p)
                brackets += (*p == '[') - (*p == ']');
            if (*p)
                ++p;
        } else if (p[1] == '/') {
            --depth;
            p = skip_past(p + 2, ">");
        } else {
            const char* start = p;
            // Holds the open quote character, or 0 outside quotes. A '>' inside an attribute value
            // does not end the tag, and the other kind of quote inside a value is plain text.
            char quote = 0;
            for (++p; *p; ++p) {
                if (quote) {
                    if (*p == quote)
                        quote = 0;
                } else if (*p == '"' || *p == '\'') {
                    quote = *p;
                } else if (*p == '>') {
                    break;
                }
            }
            const bool self_closing = *p == '>' && p[-1] == '/';
            if (*p)
                ++p;
            // A self-closing tag has no content, so it leaves the depth alone; the counter goes up
            // just for tags that stay open.
            if (!self_closing && ++depth > max_depth)
                return start;
        }
    }
    return nullptr;
}

// text must be terminated and writable, since rapidxml parses in place and changes it. Errors
// found while converting are thrown as they are, without the path or a line.
void parse_plist_xml(substring path, char* text, plist_value& out, plist_document& document) {
    // Must come before the parse, which recurses once per level and could otherwise run out of
    // stack.
    if (const char* start = xml_nested_too_deep(text, plist_max_depth))
        throw_xml_error(path, "elements nested too deeply", line_of(text, start));
    rapidxml::xml_document<char> xml;
    try {
        xml.parse<0>(text);
    } catch (const rapidxml::parse_error& e) {
        const char* where = e.where<char>();
        throw_xml_error(path, e.what(), where ? line_of(text, where) : 0);
    }
    // The root's name is not checked. Its first element becomes the value, and later ones are
    // ignored.
    const xml_node* root = first_element(&xml);
    const xml_node* top = root ? first_element(root) : nullptr;
    if (!top)
        throw ParseException("Bad XML");
    // Built in a local value, so out keeps its old contents if the conversion throws.
    plist_value read;
    from_xml(top, read, document);
    out = std::move(read);
}
