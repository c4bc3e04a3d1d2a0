#pragma once
// table_data_source: the model side of every list, tree and tab strip. A source is a flat
// sequence of rows, each made into a control on demand, with an optional drag-and-drop protocol,
// and one subscriber that it tells about inserted, removed and changed rows in batches.
//
// Sources are shared (`SP`); their count lives in the virtual base so that a class may be a source
// and something else that is counted. Row indices and counts are signed 32-bit; -1 means none.
// Out-of-range rows give null controls or -1 positions; nothing throws. UI thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "ref_counted.h"

class control;

// The payload of an in-window drag: a format name that tells targets what is carried, and whatever
// a derived class adds. Owned by whoever holds the drag; sources get it back borrowed.
class drag_data {
public:
    explicit drag_data(std::string format) : m_format(std::move(format)) {}
    virtual ~drag_data() = default;
    drag_data(const drag_data&) = delete;
    drag_data& operator=(const drag_data&) = delete;

    const std::string& format() const { return m_format; }

private:
    std::string m_format;
};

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

    // Starts a drag of the row; null when the row cannot be dragged (the default).
    virtual std::unique_ptr<drag_data> create_drag_data(int32_t row);
    // The row at which a drop of the payload at `row` would land; -1: no drop here.
    virtual int32_t drop_position(int32_t row, drag_data* data);
    // The dragged row was accepted somewhere else and leaves this source.
    virtual void remove_row(int32_t row);
    // Takes the payload at the row (a copy of what it needs: the payload stays the caller's).
    virtual void drop(int32_t row, drag_data* data);
    // A drag of one of its rows ended with a move.
    virtual void drag_completed(drag_data* data);
    // A drag of one of its rows ended without a move.
    virtual void drag_cancelled(drag_data* data);
    // The control shown under the pointer while such a payload is dragged.
    virtual SP<control> drag_preview(drag_data* data);

protected:
    ~table_data_source() override = default;
};
