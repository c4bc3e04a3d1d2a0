#pragma once
// flattened_tree_data_source: a tree shown as a table. Its rows are the tree's visible rows in
// depth-first order; it turns the tree's node-relative notifications into absolute row
// notifications (dropping those of rows hidden under a collapsed node) and tells the tree control
// which rows an expand or collapse reveals or hides, so that they can slide. Row drags go through
// the tree nodes' drag protocol. UI thread only.

#include "table_data_source.h"
#include "tree_node_data_source.h"

class tree_control;

class flattened_tree_data_source : public table_data_source,
                                   public tree_node_data_source::subscriber {
public:
    // The root is not owned. The creator registers the source as the root's tree subscriber.
    explicit flattened_tree_data_source(tree_node_data_source* root);
    ~flattened_tree_data_source() override;

    // The control that receives the expansion ranges; its table subscriber becomes this source's.
    virtual void attach_tree_control(tree_control* tree);
    tree_node_data_source* root() const { return m_root; }
    tree_control* attached_tree() const { return m_tree; }

    // Where a drop of the payload at row `a` lands: the node that takes it, the row of that
    // node's first child, and the side of the drag's origin (0 the same node, 1 below, -1 above).
    struct drop_target {
        tree_node_data_source* node = nullptr;
        int32_t row = -1;
        int32_t side = 0;
    };
    drop_target find_drop_target(int32_t a, drag_data* data, const row_location& loc);
    int32_t insertion_index(const drop_target& t, int32_t a);
    const row_location& drag_origin() const { return m_drag_origin; }

    // ---- table_data_source ----
    void set_subscriber(table_data_source::subscriber* s) override { m_table_subscriber = s; }
    SP<control> create_row(int32_t row) override;
    int32_t size() override;
    std::unique_ptr<drag_data> create_drag_data(int32_t row) override;
    int32_t drop_position(int32_t row, drag_data* data) override;
    void remove_row(int32_t row) override;
    void drop(int32_t row, drag_data* data) override;
    void drag_completed(drag_data* data) override;
    void drag_cancelled(drag_data* data) override;

    // ---- tree_node_data_source::subscriber ----
    void begin_changes() override;
    void end_changes() override;
    void on_rows_inserted(tree_node_data_source* node, int32_t row, int32_t count,
                          bool animate) override;
    void on_expanded(tree_node_data_source* node, int32_t row, int32_t count,
                     bool animate) override;
    void on_rows_removed(tree_node_data_source* node, int32_t row, int32_t count,
                         bool animate) override;
    void on_collapsed(tree_node_data_source* node, int32_t row, int32_t count,
                      bool animate) override;
    void on_rows_changed(tree_node_data_source* node, int32_t row, int32_t count) override;

private:
    // The absolute row of a node-relative row; -1 when the rows are not visible.
    int32_t visible_row(tree_node_data_source* node, int32_t row);
    void report_expansion(tree_node_data_source* node, int32_t row, int32_t count, bool animate,
                          bool expanding);

    // The child being dragged when it is a node; null for a plain row or no drag.
    tree_node_data_source* dragged_node() const;
    void forget_pending_drop();

    // Where the last drop position put the row, for the drop that follows the dragged row's
    // removal.
    struct pending_drop {
        drag_data* data = nullptr;
        int32_t row = -1;
        tree_node_data_source* node = nullptr;
        int32_t index = -1;
    };

    tree_node_data_source* m_root;
    table_data_source::subscriber* m_table_subscriber = nullptr;
    tree_control* m_tree = nullptr;
    row_location m_drag_origin;
    pending_drop m_pending_drop;
    bool m_removing_dragged = false;
};
