// Fuzzes the mini-HTML parser: any bytes give a document whose root is an "html" element, whose
// nodes know their parents, and which nests no deeper than the limit.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "html/html_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    minihtml::document doc;
    html_tree_builder builder(doc);
    builder.parse(substring(text));
    builder.end_of_input();
    builder.finish();
    CHECK(doc.root && doc.root->tag == minihtml::names::html && !doc.root->parent);

    std::vector<std::pair<const minihtml::element_node*, int>> stack{{doc.root.get(), 1}};
    while (!stack.empty()) {
        auto [e, depth] = stack.back();
        stack.pop_back();
        CHECK(depth <= html_max_depth);
        for (const auto& child : e->children) {
            CHECK(child->parent == e);
            if (auto* c = dynamic_cast<const minihtml::element_node*>(child.get()))
                stack.push_back({c, depth + 1});
            else
                CHECK(static_cast<const minihtml::text_node*>(child.get())->text.size() <=
                      size + 4);
        }
    }
    return 0;
}
