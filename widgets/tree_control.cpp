/*
 * Shows a flattened tree as table rows. A row number is turned into a node by locating it from the
 * root, and expanding or collapsing that node goes through the flattened source, which the tree
 * stays attached to while it lives. Each row's content is wrapped in a tree_row, and the tree
 * decides again which rows carry an arrow when the outermost batch of changes ends. Toggles by
 * click or key set the expanded attribute afterwards, on the row's control if it has one.
 */
#include "tree_control.h"

#include <algorithm>
#include <cmath>

#include "animation_settings.h"
#include "class_info.h"
#include "property_impl.h"
#include "px_event.h"
#include "spacer_tree_data_source.h"
#include "theme_rule.h"

// ---- disclosure_button_control ----

const class_info* disclosure_button_control::record() {
    static const class_info r{"disclosure_button_control", button_control::record(),
                              property_table::create()};
    return &r;
}
const class_info* disclosure_button_control::get_class_info() const {
    return record();
}

// ---- tree_row ----

const class_info* tree_row::record() {
    static const class_info r{"tree_row", table_row::record(), property_table::create()};
    return &r;
}
const class_info* tree_row::get_class_info() const {
    return record();
}

// The depth is looked up once, here; a row keeps the depth it had when it was made.
tree_row::tree_row(tree_control* tree, SP<control> content, int32_t row)
    : table_row(tree, std::move(content), nullptr), m_tree(tree),
      m_depth(tree_node_data_source::locate_row(tree->root(), row).depth),
      m_disclosure_button(make_sp<disclosure_button_control>(tree)) {
    tree_node_data_source* child = tree->node_of_row(row);
    disclosure_button_control* button = m_disclosure_button.get();
    // The button owns this callback, so it captures a plain pointer; an SP would make the button
    // hold itself alive.
    button->click_callback = [button](int32_t modifiers) {
        if (tree_control* t = button->tree())
            t->on_disclosure_clicked(*button, modifiers);
    };
    reset_button_frame();
    // As the tree decides at the end of each batch: only a row that names a child node has an
    // arrow.
    bool expandable = tree->row_is_expandable(row);
    // The arrow is created for every row, attached or not, so attach_button can add it later
    // without rebuilding the row.
    if (expandable)
        add_child(button);
    set_expanded(expandable && child && child->expanded());
}

tree_row::~tree_row() = default;

void tree_row::reset_button_frame() {
    // The margins alone make up the size: 4 left, 4 right, 3 above and 3 below give an arrow of 8
    // by 6.
    rect m = m_disclosure_button->content_margin();
    m_disclosure_button->set_frame({0, 0, m.x0 + m.x1, m.y0 + m.y1});
}

// Cheap to repeat, as end_changes calls it for each tree_row in a slot. Only attaching asks for a
// layout: the content's place does not depend on whether the arrow is there.
void tree_row::attach_button(bool attach) {
    if (attach == button_attached())
        return;
    if (attach) {
        add_child(m_disclosure_button.get());
        set_needs_layout();
    } else {
        remove_child(m_disclosure_button.get());
    }
}

void tree_row::set_expanded(bool expanded) {
    if (expanded) {
        add_attributes(attribute_expanded, true);
        m_disclosure_button->add_attributes(attribute_expanded, true);
    } else {
        remove_attributes(attribute_expanded, true);
        m_disclosure_button->remove_attributes(attribute_expanded, true);
    }
}

// m_table tells whether the tree can still be asked; m_tree is a plain pointer that this class
// does not reset.
double tree_row::indentation() const {
    return m_table ? m_tree->indentation(m_depth) : 0;
}

void tree_row::layout() {
    themed_control::layout();
    // A row still sliding away when its tree went has nothing to follow.
    if (!m_content || !m_table)
        return;
    rect pad = m_tree->row_padding();
    double m = m_content->get_baseline().x;
    double b = m_disclosure_button->width();
    // Subtracting the baseline's x lines up the content's baseline point rather than its left
    // edge. With offset 0, depth 2, indent 8, left padding 1 and baseline x 0, the content starts
    // at 17 and the arrow ends one scaled pixel before it, at 16.
    double x = m_tree->indent_offset() + indentation() + pad.x0 - m;
    double bx = x - dpi_scale_round(1) - b;
    // With an unindented top level, the arrow of a depth 0 row lies wholly left of the row's
    // origin and the content starts at the padding, without the tree's indent offset.
    if (m_depth == 0 && !m_tree->indent_top_level()) {
        bx = -b;
        x = pad.x0 - m;
    }
    double h = height();
    rect bf = m_disclosure_button->frame();
    // Rounded down to a whole pixel: a 10-high arrow in a 15-high row sits at 2, not 2.5.
    double by = std::floor((h - bf.height()) * 0.5);
    m_disclosure_button->set_frame({bx, by, bx + bf.width(), by + bf.height()});
    rect cf = m_content->frame();
    // Content that has no size yet takes its preferred one; otherwise the size it has is kept and
    // only its position changes.
    if (cf.width() == 0 && cf.height() == 0) {
        vec2 p = m_content->get_size_constraints().preferred;
        cf = {0, 0, p.x, p.y};
    }
    double cy = std::floor((h - cf.height()) * 0.5);
    m_content->set_frame({x, cy, x + cf.width(), cy + cf.height()});
}

size_constraints tree_row::get_size_constraints() {
    size_constraints c;
    if (!m_content)
        return c;
    c = m_content->get_size_constraints();
    // A preferred size of 0 counts as no preference, so the current width stands in, and likewise
    // the height below.
    if (c.preferred.x == 0)
        c.preferred.x = m_content->width();
    if (c.preferred.y == 0)
        c.preferred.y = m_content->height();
    double offset = m_table ? m_tree->indent_offset() : 0;
    // The same terms as in layout, so the measured width covers what is laid out. Offset 0, depth
    // 2, indent 8, baseline x 0, content 50 wide and padding 1 on each side give 16 + 50 + 2 = 68.
    c.preferred.x = offset + indentation() - m_content->get_baseline().x + c.preferred.x;
    rect pad = m_table ? m_tree->row_padding() : rect{};
    c.preferred.x += pad.x0 + pad.x1;
    c.preferred.y += pad.y0 + pad.y1;
    return c;
}

void tree_row::on_child_changed(control& child) {
    if (&child == m_disclosure_button.get()) {
        reset_button_frame();
    } else if (&child == m_content.get()) {
        vec2 p = m_content->get_size_constraints().preferred;
        // Content that prefers 0 by 0 keeps its frame, and neither a layout nor the parent is
        // troubled.
        if (p.x == 0 && p.y == 0)
            return;
        rect f = m_content->frame();
        m_content->set_frame({f.x0, f.y0, f.x0 + p.x, f.y0 + p.y});
    }
    set_needs_layout();
    if (control* p = parent())
        p->on_child_changed(*this);
}

void tree_row::on_window_changed() {
    table_row::on_window_changed();
    // A detached arrow still follows the row's theme, ready for when the row becomes expandable.
    if (!button_attached())
        m_disclosure_button->set_theme(get_theme());
}

vec2 tree_row::get_baseline() const {
    if (!m_content)
        return table_row::get_baseline();
    // The content's baseline is in its own coordinates; adding its origin moves it into the row's,
    // so the result follows the last layout.
    return m_content->get_baseline() + m_content->frame().origin();
}

// ---- tree_control ----

const class_info* tree_control::record() {
    // Built on the first call and shared from then on, so the properties are added just once.
    static const class_info r = [] {
        using self = tree_control;
        class_info info{"tree_control", table_control::record(), property_table::create()};
        // The last argument of each property repeats the value its field starts with in the
        // header; change both together.
        info.properties->add(std::make_unique<property_impl<self, int32_t>>("indent", &self::indent,
                                                                            &self::set_indent, 8));
        info.properties->add(std::make_unique<property_impl<self, bool>>(
            "indent_top_level", &self::indent_top_level, &self::set_indent_top_level, true));
        info.properties->add(std::make_unique<property_impl<self, bool>>(
            "spacer_rows", &self::spacer_rows, &self::set_spacer_rows, false));
        return info;
    }();
    return &r;
}
const class_info* tree_control::get_class_info() const {
    return record();
}

// The source is passed on by copy, not moved, because m_flattened is read from it next.
tree_control::tree_control(SP<flattened_tree_data_source> source, const char* class_name)
    : table_control(source, class_name, nullptr, true), m_flattened(source.get()) {
    // Done here and not left to the base constructor: virtual calls reach create_row_wrapper of
    // this class only once the base is built, and root() needs m_flattened.
    update_row_slots();
    m_flattened->attach_tree_control(this);
}

tree_control::~tree_control() {
    m_flattened->attach_tree_control(nullptr);
}

void tree_control::set_indent(int32_t indent) {
    // The field holds the scaled whole-pixel value, so the comparison has to come after scaling.
    int32_t v = static_cast<int32_t>(std::trunc(dpi_scale_round(indent)));
    if (v == m_indent)
        return;
    m_indent = v;
    measure_row_height();
}

void tree_control::set_indent_top_level(bool on) {
    if (on == m_indent_top_level)
        return;
    m_indent_top_level = on;
    measure_row_height();
}

void tree_control::set_spacer_rows(bool on) {
    // A root of another kind ignores the switch.
    if (auto* spacer = dynamic_cast<spacer_tree_data_source*>(root()))
        spacer->set_spacers(on);
}

// With an unindented top level, depths 0 and 1 both give 0 and depth 2 at indent 8 gives 8 * (2 -
// 1) = 8; otherwise depth 2 gives 16. A negative depth counts as 0.
double tree_control::indentation(int32_t depth) const {
    if (depth > 0 && !m_indent_top_level)
        return static_cast<double>(m_indent) * (depth - 1);
    return static_cast<double>(m_indent) * std::max(depth, 0);
}

tree_node_data_source* tree_control::node_of_row(int32_t row) const {
    row_location loc = tree_node_data_source::locate_row(root(), row);
    if (loc.empty())
        return nullptr;
    // A child's row is located through its parent: row 1 over three collapsed children of a
    // rowless root is the root with child index 1, so the node still has to be fetched.
    if (loc.child_index == -1)
        return loc.node;
    return loc.node->child_at(loc.child_index);
}

bool tree_control::row_is_expandable(int32_t row) const {
    row_location loc = tree_node_data_source::locate_row(root(), row);
    if (loc.empty() || loc.child_index < 0)
        return false;
    tree_node_data_source* c = loc.node->child_at(loc.child_index);
    return c && c->can_expand();
}

void tree_control::toggle_row(int32_t row) {
    bool animate = tree_animation_enabled;
    row_location loc = tree_node_data_source::locate_row(root(), row);
    if (loc.empty() || (!m_indent_top_level && loc.depth == 0))
        return;
    tree_node_data_source* n = node_of_row(row);
    if (!n)
        return;
    // The notifications sent while expanding may drop the last outside reference to the tree,
    // which is still used below.
    SP<tree_control> keep(this);
    if (n->expanded())
        n->collapse(m_flattened, animate);
    else
        n->expand(m_flattened, animate);
    // Looked up after the change, as the batch may have replaced slots. The number still fits:
    // rows come and go only below the toggled one.
    if (auto* r = dynamic_cast<tree_row*>(slot_control(row)))
        r->set_expanded(n->expanded());
}

void tree_control::toggle_row_recursively(int32_t row) {
    row_location loc = tree_node_data_source::locate_row(root(), row);
    if (loc.empty() || (!m_indent_top_level && loc.depth == 0))
        return;
    tree_node_data_source* n = node_of_row(row);
    if (!n)
        return;
    SP<tree_control> keep(this);
    if (n->expanded())
        n->collapse_recursively(m_flattened);
    else
        n->expand_recursively(m_flattened);
    if (auto* r = dynamic_cast<tree_row*>(slot_control(row)))
        r->set_expanded(n->expanded());
}

void tree_control::on_disclosure_clicked(disclosure_button_control& button, int32_t modifiers) {
    // A row that has left the tree no longer stands for any row number.
    control* row = button.parent();
    if (!row || row->parent() != this)
        return;
    // The row is found from where the arrow is now, one pixel below its top edge, so rows inserted
    // or removed since it was made do not matter. An arrow at window y 45 in a tree at 20 gives
    // 26.
    double y = button.frame_in_window().y0 + 1 - frame_in_window().y0;
    int32_t r = row_at_y(y);
    if (r == -1)
        return;
    if (modifiers & px_mod_alt)
        toggle_row_recursively(r);
    else
        toggle_row(r);
}

void tree_control::end_changes() {
    // The base goes first, so the depth read next is the one left after this batch; inner batches
    // leave the arrows alone.
    table_control::end_changes();
    if (batch_depth() != 0)
        return;
    int32_t size = source()->size();
    for (int32_t i = 0; i < slot_count(); ++i) {
        int32_t row = first_slot_row() + i;
        auto* r = dynamic_cast<tree_row*>(slot_control(row));
        if (!r)
            continue;
        // A slot can lie past the last row after a removal; it loses its arrow without being
        // looked up.
        r->attach_button(row < size && row_is_expandable(row));
    }
}

void tree_control::move_left() {
    int32_t row = selected_row();
    row_location loc = tree_node_data_source::locate_row(root(), row);
    if (loc.empty())
        return;
    tree_node_data_source* n =
        loc.child_index == -1 ? loc.node : loc.node->child_at(loc.child_index);
    // An expanded node uses up the key even when it cannot be collapsed, so the selection stays.
    if (n && n->expanded()) {
        if (n->can_expand())
            toggle_row(row);
        return;
    }
    // Steps back over the earlier siblings' rows to the parent's own row. For rows 1, 10, 100,
    // 101, 11, row 3 is the second child of 10 with one row before it: 3 - 1 - 1 = 1. A top-level
    // row under a rowless root gives -1.
    select(row - loc.node->rows_before_child(loc.child_index) - 1, select_flags_page_move);
}

void tree_control::move_right() {
    int32_t row = selected_row();
    tree_node_data_source* n = node_of_row(row);
    // A plain row has no node to expand. The selection is not moved in either case.
    if (!n)
        return;
    SP<tree_control> keep(this);
    n->expand(m_flattened, tree_animation_enabled);
    if (auto* r = dynamic_cast<tree_row*>(slot_control(row)))
        r->set_expanded(n->expanded());
}

SP<table_row> tree_control::create_row_wrapper(int32_t row, SP<control> content) {
    auto w = make_sp<tree_row>(this, std::move(content), row);
    // Set without animation, as the row is only now being made.
    if (row_is_expandable(row))
        w->add_attributes(attribute_expandable, false);
    // Without a handler, every row is selectable.
    if (!handler() || handler()->is_selectable(row))
        w->add_attributes(attribute_selectable, false);
    return w;
}

int32_t tree_control::rows_revealed_with(int32_t row) {
    if (row < first_slot_row() || row > first_slot_row() + slot_count())
        return 0;
    row_location loc = tree_node_data_source::locate_row(root(), row);
    if (loc.empty())
        return 1;
    tree_node_data_source* n = node_of_row(row);
    if (n)
        return std::min(slot_count(), tree_node_visible_row_count(n));
    return 1;
}
