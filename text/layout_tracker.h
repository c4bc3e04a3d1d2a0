#pragma once
// LayoutTracker: the registry of per-view layouts that a TokenStorage keeps beside its text. Every
// view that draws a buffer registers the parameters of its layout once; views with equal
// parameters share one layout. Each tree node keeps one `layout_block` per layout, in layout-index
// order.
//
// A layout's index is its position in the record vector and changes when an earlier layout goes
// away; a `layout_handle` points at a handle-list entry that always holds the current index.

#include <cstdint>
#include <list>
#include <vector>

class MeasuringFont;
class LayoutTracker;

// The parameters of one layout, held by value in the tracker.
struct layout_record {
    // The font whose widths the layout walk uses (the regular style font).
    MeasuringFont* measuring_font = nullptr;
    // Regular, bold, italic, bold italic: carried for the drawing code.
    MeasuringFont* style_fonts[4] = {};
    float tab_width = 0;
    float line_padding_top = 0;
    float line_padding_bottom = 0;
    // FLT_MAX when word wrap is off.
    float wrap_width = 0;
    uint8_t indent_subsequent_lines = 0;
    // Number of live handles.
    int32_t use_count = 0;

    // The height every new row starts with.
    double line_height() const;
};

// What registering a layout returns. Reading the entry gives the layout's current index.
struct layout_handle {
    LayoutTracker* tracker = nullptr;
    uint32_t* entry = nullptr;

    uint32_t index() const { return *entry; }
};

// The state the layout walk carries from token to token and from node to node.
struct layout_state {
    double x = 0;
    double line_x = 0;
    double wrap_indent = 0;
    double row_height = 0;
    uint8_t ws_done = 0;
    uint16_t indent_level = 0;
    uint16_t level_counters[32] = {};

    // The state at the start of a text.
    static layout_state start(double line_height);
    // A state that was never computed: compares unequal to every computed state.
    static layout_state unknown(double line_height);

    friend bool operator==(const layout_state& a, const layout_state& b);
};

// Kept in every node for every layout.
struct layout_block {
    layout_state entry;
    layout_state exit;
    double rows_height = 0;
    double children_rows_height = 0;
    double last_row_height = 0;
    double subtree_last_row_height = 0;
    double max_width = 0;
    double children_max_width = 0;

    // A block for a new layout or a new node: unknown states, all metrics 0.
    static layout_block initial(double line_height);
};

class LayoutTracker {
public:
    LayoutTracker() = default;
    LayoutTracker(const LayoutTracker&) = delete;
    LayoutTracker& operator=(const LayoutTracker&) = delete;
    virtual ~LayoutTracker() = default;

    // Registers a copy of `record` and returns its handle (use count 1 for the first handle).
    virtual layout_handle add_layout(const layout_record& record) = 0;
    // Forgets the layout at `index`; later layouts move down by one.
    virtual void remove_layout(uint32_t index) = 0;

    // Drops one use of the layout behind `handle`; the last one removes the layout.
    void release_layout(layout_handle handle);

    size_t layout_count() const { return m_layouts.size(); }
    const layout_record& layout(uint32_t index) const { return m_layouts[index]; }

protected:
    std::vector<layout_record> m_layouts;
    // One entry per layout holding its current index; entries never move.
    std::list<uint32_t> m_handles;
};
