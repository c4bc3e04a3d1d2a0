#pragma once
// The mini-HTML document model: a tree of element and text nodes under one document, and the
// strict parser that builds it (html_tree_builder).
//
// Names of tags and attributes are records of the document's interned_string_set, so two names are
// equal exactly when they are the same record; the static records below are registered in every
// document before anything is parsed, so the engine compares against them by identity.
//
// Text and attribute values are not copied: they point into the parsed source text, into the
// static entity texts, or into the document's own arena (decoded numeric references). The owner of
// a document keeps the source text unchanged for as long as the document lives.
//
// Nothing here recurses over the tree: a tree as deep as the input allows is built, searched and
// freed with explicit stacks.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "arena.h"
#include "html/css_style.h"
#include "interned_string_set.h"
#include "substring.h"

struct css_specified_style;

namespace minihtml {

class font_face;
class font_factory;
class image_loader;

// The static name records (a 4-byte big-endian length followed by the bytes).
namespace names {
extern const unsigned char* const a;
extern const unsigned char* const body;
extern const unsigned char* const br;
extern const unsigned char* const doctype; // "!doctype"
extern const unsigned char* const head;
extern const unsigned char* const hr;
extern const unsigned char* const html;
extern const unsigned char* const img;
extern const unsigned char* const input;
extern const unsigned char* const link;
extern const unsigned char* const meta;
extern const unsigned char* const style; // the tag and the inline style attribute
extern const unsigned char* const wbr;
extern const unsigned char* const class_;
extern const unsigned char* const height;
extern const unsigned char* const href;
extern const unsigned char* const id;
extern const unsigned char* const src;
extern const unsigned char* const width;
} // namespace names

// The text of a list bullet: U+2022 and U+00A0.
extern const char list_bullet_text[];

// A name record's text.
inline substring name_text(const unsigned char* record) {
    return interned_string_set::record_text(record);
}

class element_node;

class dom_node {
public:
    explicit dom_node(element_node* parent) : parent(parent) {}
    virtual ~dom_node() = default;
    dom_node(const dom_node&) = delete;
    dom_node& operator=(const dom_node&) = delete;

    element_node* parent; // null for the root
};

class text_node : public dom_node {
public:
    text_node(element_node* parent, substring text) : dom_node(parent), text(text) {}
    substring text;
};

class element_node : public dom_node {
public:
    // tag: an interned name record, lower case.
    explicit element_node(const unsigned char* tag, element_node* parent = nullptr)
        : dom_node(parent), tag(tag) {}
    // Frees the subtree without recursion.
    ~element_node() override;

    // Takes ownership; sets the child's parent to this element.
    dom_node* append_child(std::unique_ptr<dom_node> node);
    // Inserts or overwrites.
    void set_attribute(const unsigned char* name, substring value);
    // The value, or null when the attribute is not set.
    const substring* attribute(const unsigned char* name) const;

    // Depth-first in document order, this element first when its tag matches.
    void find_elements_by_tag(const unsigned char* tag, std::vector<element_node*>& out);

    const unsigned char* tag;
    std::map<const unsigned char*, substring> attributes;
    std::vector<std::unique_ptr<dom_node>> children;
    // Filled by the cascade.
    css_style style;
};

class document {
public:
    document(font_factory* factory = nullptr, image_loader* images = nullptr);
    // Hands every face in `faces` back to the factory.
    ~document();
    document(const document&) = delete;
    document& operator=(const document&) = delete;

    // Depth-first, document order; empty when there is no root.
    std::vector<element_node*> find_elements_by_tag(const unsigned char* tag);

    // Styles every element: the user-agent sheet, then the control's sheet, then the document's
    // "style" elements, then each element's inline style. The sheet texts need only outlive the
    // call.
    void apply_styles(substring user_agent_css, substring control_css,
                      const css_specified_style& initial);

    // Bytes that live as long as the document (decoded references).
    substring store(substring text);

    // After parsing, always an "html" element.
    std::unique_ptr<element_node> root;
    arena storage;
    interned_string_set names;
    font_factory* factory;
    image_loader* images;
    // Every face obtained while styling.
    std::vector<font_face*> faces;
};

} // namespace minihtml

enum class html_parse_error : uint8_t {
    unexpected_character = 0,
    unexpected_eof = 1,
    unexpected_null = 2,
    unknown_entity = 3,
    too_deep = 4, // an element would be nested deeper than html_max_depth
};

// The message of a parse error ("Unexpected character", ...).
const char* html_parse_error_message(html_parse_error kind);

// Elements nest at most this deep (the root is depth 1); a deeper start tag is a parse error.
constexpr int html_max_depth = 1024;

// At most this many parse errors of one document are logged; later ones are counted only, so a
// hostile text cannot flood the log. Each line shows at most html_error_excerpt bytes of input.
constexpr int html_max_logged_errors = 16;
constexpr size_t html_error_excerpt = 64;

// Builds a document from HTML or plain text. One per parse. Calling order for HTML: parse, then
// end_of_input, then finish; for plain text: append_text with the whole text, then finish.
//
// The parser is strict: a fixed set of entities, no comments, no implied closing. The first error
// (logged as "Parse Error: <input> code: <message>") freezes the tree: everything built before it
// stays, nothing is added after it. Time and memory are linear in the input.
class html_tree_builder {
public:
    explicit html_tree_builder(minihtml::document& doc) : m_doc(doc) {}

    void parse(substring text);
    // Reports "Unexpected EOF" when the text ended inside a tag or reference.
    void end_of_input();
    // Makes an empty "html" root when none was made; drops pending attributes.
    void finish();
    // Adds text to the current element (making the root and body as needed).
    void append_text(substring text);

    void open_element(substring name);
    void close_element(substring name);
    void add_attribute_name(substring name);
    void set_attribute_value(substring value);
    void apply_attributes();
    // A start tag written with "/>": its element, void or not, does not stay open.
    void close_self_closing();

    void report_error(const char* pos, const char* show_end, html_parse_error kind);

    bool error() const { return m_error; }
    int error_count() const { return m_error_count; }

private:
    const char* read_tag(const char* p, const char* end);
    const char* read_attributes(const char* p, const char* end, bool start_tag);
    const char* read_reference(const char* p, const char* end);
    void make_root();

    minihtml::document& m_doc;
    minihtml::element_node* m_current = nullptr;
    minihtml::element_node* m_last_opened = nullptr;
    // The element the tag being read opened and made current, if any.
    minihtml::element_node* m_opened_current = nullptr;
    std::vector<std::pair<const unsigned char*, substring>> m_pending;
    bool m_error = false;
    bool m_eof_pending = false;
    int m_state = 0;
    int m_depth = 0; // of m_current
    int m_error_count = 0;
};

// The replacement of an entity name written with its terminator ("amp;"), or null. Knows "lt;",
// "gt;", "amp;", "nbsp;", "quot;" and "apos;"; case-sensitive.
const char* html_entity_text(substring name_with_terminator);

// '<', '>' and '&' as "&lt;", "&gt;" and "&amp;"; nothing else changes.
std::string html_escape(substring text);
