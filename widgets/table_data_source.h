#pragma once
// table_data_source: the model side of every list, tree and tab strip. A source is a flat
// sequence of rows, each made into a control on demand, with an optional drag-and-drop protocol,
// and one subscriber that it tells about inserted, removed and changed rows in batches.
//
// Sources are shared (`SP`); their count lives in the virtual base so that a class may be a source
// and something else that is counted. Row indices and counts are signed 32-bit; -1 means none.
// Out-of-range rows give null controls or -1 positions; nothing throws. UI thread only.

#include <cstdint>

#include "ref_counted.h"

class control;
class drag_data;

class table_data_source : public virtual ref_counted {
public:
    class subscriber {
    public:
        virtual ~subscriber() = default;
        // Batches nest; the subscriber applies a batch when the outermost one closes.
        virtual void begin_changes() = 0;
        virtual void end_changes() = 0;
        // Rows [row, row + count) are new; rows at or after row moved down by count.
        virtual void on_rows_inserted(int32_t row, int32_t count, bool animate) = 0;
        // Rows [row, row + count) are gone.
        virtual void on_rows_removed(int32_t row, int32_t count, bool animate) = 0;
        // The controls of these rows must be made again.
        virtual void on_rows_changed(int32_t row, int32_t count) = 0;
    };

    // The one subscriber, not owned; null to detach.
    virtual void set_subscriber(subscriber* s) = 0;
    // A new control for the row; the caller takes the reference.
    virtual SP<control> create_row(int32_t row) = 0;
    virtual int32_t size() = 0;

    // Starts a drag of the row; the caller owns the payload. Rows cannot be dragged by default.
    virtual drag_data* create_drag_data(int32_t row);
    // The row at which a drop of the payload at `row` would land; -1: no drop here.
    virtual int32_t drop_position(int32_t row, drag_data* data);
    // The dragged row was accepted somewhere else and leaves this source.
    virtual void remove_row(int32_t row);
    virtual void drop(int32_t row, drag_data* data);
    virtual void drag_completed(drag_data* data);
    virtual void drag_cancelled(drag_data* data);
    // The control shown under the pointer while such a payload is dragged.
    virtual SP<control> drag_preview(drag_data* data);

protected:
    ~table_data_source() override = default;
};
