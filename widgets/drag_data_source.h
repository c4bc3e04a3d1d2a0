#pragma once
// drag_data_source: a table_data_source that wraps another while one of its rows is dragged. It
// hides the dragged row (`hidden_row`) and shows a placeholder row where a drop would land
// (`placeholder_row`), and, as the wrapped source's subscriber, re-maps the source's row
// notifications into its own shown rows.
//
// Shown rows: the source's rows without `hidden_row`, with the placeholder inserted at
// `placeholder_row`; -1 in either field means none. Every notification it passes on keeps a
// mirror list of the shown rows exact: a removal that takes the hidden row reports only the shown
// rows it took, and one that spans the placeholder is reported around it (the placeholder stays,
// at the start of the removed range). Changed rows of the source are not passed on while the
// wrapper is in place. UI thread only.

#include <cstdint>

#include "table_data_source.h"

class drag_data_source : public table_data_source, public table_data_source::subscriber {
public:
    // hidden_row: the source row not shown, -1 for none. Does not subscribe to the source: the
    // creator makes the wrapper the source's subscriber while the drag lasts.
    drag_data_source(SP<table_data_source> source, int32_t hidden_row);
    ~drag_data_source() override;

    // Moves the placeholder (-1 removes it), telling the subscriber in one animated batch. A row
    // past the end of the other shown rows does nothing.
    void set_placeholder_row(int32_t row);
    // The control shown at the placeholder row; the wrapper keeps a reference.
    void set_placeholder_control(SP<control> c);

    table_data_source* source() const { return m_source.get(); }
    int32_t hidden_row() const { return m_hidden_row; }
    int32_t placeholder_row() const { return m_placeholder_row; }
    // The source row shown at `row`: -1 for the placeholder and for rows out of range.
    int32_t source_row(int32_t row);

    // ---- table_data_source ----
    void set_subscriber(table_data_source::subscriber* s) override;
    SP<control> create_row(int32_t row) override;
    int32_t size() override;

    // ---- table_data_source::subscriber (of the wrapped source) ----
    void begin_changes() override;
    void end_changes() override;
    void on_rows_inserted(int32_t row, int32_t count, bool animate) override;
    void on_rows_removed(int32_t row, int32_t count, bool animate) override;
    void on_rows_changed(int32_t row, int32_t count) override;

private:
    SP<table_data_source> m_source;
    table_data_source::subscriber* m_subscriber = nullptr;
    SP<control> m_placeholder_control;
    int32_t m_hidden_row;
    int32_t m_placeholder_row = -1;
};
