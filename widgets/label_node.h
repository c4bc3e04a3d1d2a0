#pragma once
// label_node: a tree node that shows one label row and nothing below it; an empty text gives a
// blank row (the spacer rows between a spacer tree's children). UI thread only.

#include <string>

#include "tree_node_data_source.h"

class label_node : public tree_node_data_source {
public:
    explicit label_node(std::string text) : m_text(std::move(text)) {}

    const std::string& text() const { return m_text; }

    SP<control> create_row_control(const row_location& location) override;
    bool can_expand() const override { return false; }
    tree_node_data_source* child_at(int32_t) const override { return nullptr; }

private:
    std::string m_text;
};
