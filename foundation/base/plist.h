#pragma once
// XML property lists (".tmLanguage", ".tmTheme", ".tmPreferences", ".tmSnippet") as a compact
// tree, and the binary cache form that spares a re-parse of the XML on every start.
//
// A plist_value is empty, an array, a dict, a string, an i32 integer or a bool. Its strings live
// in the arena of the plist_document it was read with, and dict keys are atoms of the document's
// table, which starts as a copy of the process-wide table: a reader compares a key with the
// pre-interned start-up keys (startup_keys()) by pointer. The document must outlive every value
// read with it.
//
// Every failure is a ParseException without a position, and nothing of a partly built tree is
// handed out. Elements nest at most 512 levels, in the XML and in the cache.
//
// Thread-safety: a document and its values belong to one thread at a time.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "arena.h"
#include "atom_table.h"
#include "substring.h"
#include "usubstring.h"

class byte_buffer;
class byte_reader;
class plist_dict;
class value;

// The deepest element nesting that is read, in the XML and in the cache.
constexpr int plist_max_depth = 512;
// The magic of a property list's cache file.
constexpr uint32_t plist_cache_magic = 0xa7fc43c0;
// The version of the reader and cache form behind a cache file: raise it whenever the XML reader
// or the cache form would give another tree or body for the same file, so that caches made by
// the older code are read as misses (plist_test checks it against a digest of known output).
constexpr uint32_t plist_cache_version = 1;

class plist_document {
public:
    plist_document();
    plist_document(const plist_document&) = delete;
    plist_document& operator=(const plist_document&) = delete;

    arena& strings() { return m_arena; }
    atom_table& atoms() { return m_atoms; }

private:
    arena m_arena;
    atom_table m_atoms;
};

enum class plist_kind : int32_t {
    empty = 0,
    array = 1,
    dict = 2,
    string = 3,
    integer = 4,
    boolean = 5
};

class plist_value {
public:
    plist_value() noexcept : m_integer(0) {}
    plist_value(const plist_value& other);
    plist_value(plist_value&& other) noexcept;
    plist_value& operator=(const plist_value& other);
    plist_value& operator=(plist_value&& other) noexcept;
    ~plist_value() { release(); }

    plist_kind kind() const { return m_kind; }
    bool is_array() const { return m_kind == plist_kind::array; }
    bool is_dict() const { return m_kind == plist_kind::dict; }
    bool is_string() const { return m_kind == plist_kind::string; }

    // Replace the value; the set_ functions return the new payload.
    std::vector<plist_value>& set_array();
    plist_dict& set_dict();
    // `text` must live in the document's arena (or be static).
    void set_string(substring text);
    void set_integer(int32_t i);
    void set_bool(bool b);

    // Payload access; the caller checks the kind first, except as_array, which throws
    // ParseException "Expected array".
    const std::vector<plist_value>& as_array() const;
    std::vector<plist_value>& as_array();
    const plist_dict& dict() const { return *m_dict; }
    plist_dict& dict() { return *m_dict; }
    substring string() const { return substring(m_string.begin, m_string.end); }
    int32_t integer() const { return m_integer; }
    bool boolean() const { return m_bool; }

    // The value tree: keys become strings ordered by bytes, empty becomes null.
    value to_value() const;

    // Appends the binary cache form (kind u32, then the payload).
    void write_cache(byte_buffer& out) const;
    // Reads one value of the cache form into this value, interning keys in `document` and copying
    // strings into its arena. False when the bytes are damaged: a read past the end, a count the
    // remaining bytes cannot hold, an unknown kind or nesting beyond plist_max_depth. The value is
    // then unspecified (but valid).
    bool read_cache(byte_reader& in, plist_document& document);

private:
    void release() noexcept;
    bool read_cache_at(byte_reader& in, plist_document& document, int depth);

    struct text_range {
        const char* begin;
        const char* end;
    };

    plist_kind m_kind = plist_kind::empty;
    union {
        std::vector<plist_value>* m_array;
        plist_dict* m_dict;
        text_range m_string;
        int32_t m_integer;
        bool m_bool;
    };
};

// An open-addressing table from atom to value. Keys compare by record identity, which the
// document's atom table makes the same as comparing their texts. Entries live in the slot array
// itself (a null key is an empty slot), so a dict costs one allocation; a pointer to a member
// stays valid until the next insertion.
class plist_dict {
public:
    struct entry {
        const atom* key = nullptr;
        plist_value value;
    };

    plist_dict() = default;
    plist_dict(const plist_dict& other);
    plist_dict& operator=(const plist_dict&) = delete;
    ~plist_dict() { delete[] m_slots; }

    uint32_t size() const { return m_used; }
    uint32_t capacity() const { return m_capacity; }

    // The member under `key`, or null.
    const plist_value* find(const atom* key) const;
    plist_value* find(const atom* key);
    const plist_value* find_settings() const { return find(startup_keys().settings); }
    // The member under `key`, inserted empty when absent.
    plist_value& get_or_insert(const atom* key);
    // Sizes an empty table so that `count` insertions need no rehash.
    void reserve(uint32_t count);

    // Throws ParseException "Expected key K" when missing, "Wrong type for key K expected string"
    // when not a string.
    substring get_string(const atom* key) const;
    // Empty when missing; the same error when not a string.
    substring get_optional_string(const atom* key) const;
    ustring get_optional_ustring(const atom* key) const;

    // Calls f(const entry&) for every entry in slot order.
    template <class F> void for_each(F&& f) const {
        for (uint32_t i = 0; i < m_capacity; ++i)
            if (m_slots[i].key)
                f(m_slots[i]);
    }

private:
    // The slot holding `key`, else the empty slot where its probe ends (capacity > 0).
    uint32_t find_slot(const atom* key) const;
    void rehash(uint32_t capacity);

    entry* m_slots = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_used = 0;
};

// The start of the first element in the NUL-terminated XML `text` that is nested deeper than
// `max_depth`, or null. The XML parser recurses once per element level, so its readers refuse
// deeper text before parsing it. Markup that cannot hold elements (comments, CDATA, processing
// instructions, declarations, quoted attribute values) is skipped as the parser skips it. Linear in
// the length of the text.
const char* xml_nested_too_deep(const char* text, int max_depth);

// Parses the NUL-terminated XML in `text` in place (the bytes are changed) into `out`. `path`
// only names the file in messages. Throws ParseException; `out` is untouched then.
void parse_plist_xml(substring path, char* text, plist_value& out, plist_document& document);

// Reads the body of a plist cache file whole: false when it is damaged (see read_cache) or bytes
// are left over. `out` is untouched then.
bool read_plist_cache_body(substring body, plist_value& out, plist_document& document);

// Throw ParseException "Expected dictionary" / "Expected string", for readers that find the
// wrong kind.
[[noreturn]] void throw_expected_dictionary();
[[noreturn]] void throw_expected_string();
