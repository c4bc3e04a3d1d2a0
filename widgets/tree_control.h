#pragma once
// tree_control: a table over a flattened tree. Each row is a tree_row: the tree's row control,
// indented by its depth, with a disclosure arrow in front when the row's node can expand. The
// arrow toggles the node (Alt: the whole subtree, without animation); Left collapses or goes to
// the parent's row, Right expands. Expanding and collapsing slide the rows below the node out from
// under it and back, through the flattened source's expansion range. UI thread only.

#include <cstdint>

#include "button_control.h"
#include "flattened_tree_data_source.h"
#include "table_control.h"

class tree_control;

// The arrow in front of an expandable row. The text view's fold buttons derive from it.
class disclosure_button_control : public button_control {
public:
    static const class_info* record();
    explicit disclosure_button_control(tree_control* tree) : m_tree(tree) {}
    const class_info* get_class_info() const override;
    tree_control* tree() const { return m_tree; }

private:
    tree_control* m_tree;
};

class tree_row : public table_row {
public:
    static const class_info* record();

    tree_row(tree_control* tree, SP<control> content, int32_t row);
    ~tree_row() override;

    int32_t depth() const { return m_depth; }
    disclosure_button_control* disclosure_button() const { return m_disclosure_button.get(); }
    bool button_attached() const { return m_disclosure_button->parent() == this; }
    void attach_button(bool attach);
    // The "expanded" attribute of the row and its arrow, animated.
    void set_expanded(bool expanded);

    // ---- control ----
    const class_info* get_class_info() const override;
    void layout() override;
    size_constraints get_size_constraints() override;
    void on_child_changed(control& child) override;
    void on_window_changed() override;
    vec2 get_baseline() const override;

private:
    void reset_button_frame();
    double indentation() const;

    tree_control* m_tree;
    int32_t m_depth;
    SP<disclosure_button_control> m_disclosure_button;
};

class tree_control : public table_control {
public:
    static const class_info* record();

    // The source's root is the tree shown; the strings must outlive the control.
    tree_control(SP<flattened_tree_data_source> source, const char* class_name);
    ~tree_control() override;

    flattened_tree_data_source* flattened() const { return m_flattened; }
    tree_node_data_source* root() const { return m_flattened->root(); }

    // ---- properties ----
    int32_t indent() const { return m_indent; }
    void set_indent(int32_t indent);
    bool indent_top_level() const { return m_indent_top_level; }
    void set_indent_top_level(bool on);
    bool spacer_rows() const { return m_spacer_rows; }
    // Passes the switch to a spacer root; the field read back is not changed.
    void set_spacer_rows(bool on);

    // The indentation of a row at a depth.
    double indentation(int32_t depth) const;
    // The node of a row: the child node its location names, or the location's node for a node's
    // own row; null for a plain row or a row out of range.
    tree_node_data_source* node_of_row(int32_t row) const;
    bool row_is_expandable(int32_t row) const;
    void toggle_row(int32_t row);
    void toggle_row_recursively(int32_t row);
    // The click of an arrow, with its modifier bits.
    void on_disclosure_clicked(disclosure_button_control& button, int32_t modifiers);

    // ---- table_control ----
    void end_changes() override;
    bool can_move_by_characters() override { return true; }
    void move_left() override;
    void move_right() override;
    SP<table_row> create_row_wrapper(int32_t row, SP<control> content) override;
    int32_t rows_revealed_with(int32_t row) override;
    const class_info* get_class_info() const override;

private:
    flattened_tree_data_source* m_flattened;
    int32_t m_indent = 8;
    bool m_indent_top_level = true;
    bool m_spacer_rows = false;
};
