/*
 * Builds, searches and frees the tree of nodes that a document owns, and keeps the bytes and name
 * records the tree refers to. The document constructor registers the static records first, so that
 * tag and attribute names can be compared as pointers; the attribute map and the tag search rely
 * on that. Nodes own their children, while the parent link is a plain back pointer set by
 * append_child. Searching and freeing use lists on the heap in place of recursion, and both
 * destructors go through free_children.
 */
#include "html/html_document.h"

#include <cstring>

#include "html/html_font.h"

namespace minihtml {

namespace {

// The length goes into the fourth byte alone, so it must stay below 256 and match the characters
// listed. For br the record is 0, 0, 0, 2, 'b', 'r'.
#define LUMARIN_NAME_RECORD(var, len, ...) const unsigned char var[] = {0, 0, 0, len, __VA_ARGS__}

LUMARIN_NAME_RECORD(r_a, 1, 'a');
LUMARIN_NAME_RECORD(r_body, 4, 'b', 'o', 'd', 'y');
LUMARIN_NAME_RECORD(r_br, 2, 'b', 'r');
LUMARIN_NAME_RECORD(r_doctype, 8, '!', 'd', 'o', 'c', 't', 'y', 'p', 'e');
LUMARIN_NAME_RECORD(r_head, 4, 'h', 'e', 'a', 'd');
LUMARIN_NAME_RECORD(r_hr, 2, 'h', 'r');
LUMARIN_NAME_RECORD(r_html, 4, 'h', 't', 'm', 'l');
LUMARIN_NAME_RECORD(r_img, 3, 'i', 'm', 'g');
LUMARIN_NAME_RECORD(r_input, 5, 'i', 'n', 'p', 'u', 't');
LUMARIN_NAME_RECORD(r_link, 4, 'l', 'i', 'n', 'k');
LUMARIN_NAME_RECORD(r_meta, 4, 'm', 'e', 't', 'a');
LUMARIN_NAME_RECORD(r_style, 5, 's', 't', 'y', 'l', 'e');
LUMARIN_NAME_RECORD(r_wbr, 3, 'w', 'b', 'r');
LUMARIN_NAME_RECORD(r_class, 5, 'c', 'l', 'a', 's', 's');
LUMARIN_NAME_RECORD(r_height, 6, 'h', 'e', 'i', 'g', 'h', 't');
LUMARIN_NAME_RECORD(r_href, 4, 'h', 'r', 'e', 'f');
LUMARIN_NAME_RECORD(r_id, 2, 'i', 'd');
LUMARIN_NAME_RECORD(r_src, 3, 's', 'r', 'c');
LUMARIN_NAME_RECORD(r_width, 5, 'w', 'i', 'd', 't', 'h');

#undef LUMARIN_NAME_RECORD

// A record missing from this list is not registered by the document constructor, and comparing a
// parsed name with it by pointer would then fail.
const unsigned char* const static_records[] = {
    r_a,    r_body,  r_br,  r_doctype, r_head,   r_hr,   r_html, r_img, r_input, r_link,
    r_meta, r_style, r_wbr, r_class,   r_height, r_href, r_id,   r_src, r_width,
};

} // namespace

namespace names {
const unsigned char* const a = r_a;
const unsigned char* const body = r_body;
const unsigned char* const br = r_br;
const unsigned char* const doctype = r_doctype;
const unsigned char* const head = r_head;
const unsigned char* const hr = r_hr;
const unsigned char* const html = r_html;
const unsigned char* const img = r_img;
const unsigned char* const input = r_input;
const unsigned char* const link = r_link;
const unsigned char* const meta = r_meta;
const unsigned char* const style = r_style;
const unsigned char* const wbr = r_wbr;
const unsigned char* const class_ = r_class;
const unsigned char* const height = r_height;
const unsigned char* const href = r_href;
const unsigned char* const id = r_id;
const unsigned char* const src = r_src;
const unsigned char* const width = r_width;
} // namespace names

// Five bytes before the terminator: three for U+2022 and two for U+00A0. The layout code builds
// its bullet with that length written out, so the two change together.
const char list_bullet_text[] = "\xE2\x80\xA2\xC2\xA0";

namespace {

// Moves every descendant of `children` onto one flat list and frees them one by one, so that a
// deep tree costs no stack.
void free_children(std::vector<std::unique_ptr<dom_node>>& children) {
    std::vector<std::unique_ptr<dom_node>> pending = std::move(children);
    children.clear();
    while (!pending.empty()) {
        std::unique_ptr<dom_node> node = std::move(pending.back());
        pending.pop_back();
        if (auto* element = dynamic_cast<element_node*>(node.get())) {
            for (auto& child : element->children)
                pending.push_back(std::move(child));
            // The slots are null by now. Clearing them lets the element's destructor, which calls
            // free_children again, find nothing to do, so the calls do not nest further.
            element->children.clear();
        }
    }
}

} // namespace

element_node::~element_node() {
    free_children(children);
}

dom_node* element_node::append_child(std::unique_ptr<dom_node> node) {
    node->parent = this;
    children.push_back(std::move(node));
    return children.back().get();
}

void element_node::set_attribute(const unsigned char* name, substring value) {
    attributes[name] = value;
}

// The pointer refers into the map, whose nodes do not move, so it survives later insertions and
// shows a later overwrite of the same name.
const substring* element_node::attribute(const unsigned char* name) const {
    auto it = attributes.find(name);
    return it == attributes.end() ? nullptr : &it->second;
}

void element_node::find_elements_by_tag(const unsigned char* wanted,
                                        std::vector<element_node*>& out) {
    // Children are pushed in reverse so that they pop in document order.
    std::vector<element_node*> stack{this};
    while (!stack.empty()) {
        element_node* e = stack.back();
        stack.pop_back();
        if (e->tag == wanted)
            out.push_back(e);
        for (auto it = e->children.rbegin(); it != e->children.rend(); ++it)
            if (auto* child = dynamic_cast<element_node*>(it->get()))
                stack.push_back(child);
    }
}

// The name set is built over the arena, which works because storage is declared before names in
// the class and so is constructed first.
document::document(font_factory* factory, image_loader* images)
    : storage(1024), names(storage), factory(factory), images(images) {
    for (const unsigned char* record : static_records)
        names.add_record(record);
}

document::~document() {
    if (factory)
        for (font_face* face : faces)
            factory->release_font(face);
    if (root)
        free_children(root->children);
}

std::vector<element_node*> document::find_elements_by_tag(const unsigned char* tag) {
    std::vector<element_node*> out;
    if (root)
        root->find_elements_by_tag(tag, out);
    return out;
}

// Copies the bytes into the arena without a terminating null. Empty text returns a default
// substring and allocates nothing.
substring document::store(substring text) {
    if (text.empty())
        return substring();
    char* bytes = static_cast<char*>(storage.alloc(text.size()));
    std::memcpy(bytes, text.begin, text.size());
    return substring(bytes, bytes + text.size());
}

} // namespace minihtml
