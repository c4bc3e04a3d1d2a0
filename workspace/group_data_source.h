#pragma once
// group_data_source: the tabs of one group of a sheet_list as rows of a table_data_source, so
// that a pane's tab strip shows them. Rows are the group's tabs in tab order; each row's control
// is the sheet's tab label. A tab dragged out carries its sheet in a sheet_drag_data of the format
// "lumarin_text/sheet", which the tab strips of every window accept: a drop adds the sheet at the
// drop row and selects it, and the source's row leaves without close notifications.
//
// The sheet list makes one source per group and tells its subscriber of every row inserted,
// removed or changed. UI thread only.

#include <cstdint>
#include <memory>

#include "label_control.h"
#include "sheet.h"
#include "table_data_source.h"

class sheet_list;

inline constexpr const char* sheet_drag_format = "lumarin_text/sheet";

class sheet_drag_data final : public drag_data {
public:
    explicit sheet_drag_data(SP<sheet> s) : drag_data(sheet_drag_format), dragged(std::move(s)) {}
    SP<sheet> dragged;
};

// The sheet carried by a drag, or null when the drag carries something else.
sheet* dragged_sheet(drag_data* data);

// The label of a tab; it keeps the sheet's colours for the tab's drawing.
class tab_label_control final : public label_control {
public:
    explicit tab_label_control(std::string text);
    color background = 0;
    color accent = 0;
};

// A tab's label: the sheet's name (with " — " and its label when it has one), the native path
// as tooltip, the attributes "dirty" and "transient", and the sheet's foreground colour.
SP<label_control> create_tab_label(sheet& s);

class group_data_source final : public table_data_source {
public:
    group_data_source(sheet_list* list, int32_t group) : m_list(list), m_group(group) {}

    // The list drops a source whose group went away, and renumbers the others.
    void detach() { m_list = nullptr; }
    void set_group(int32_t group) { m_group = group; }
    int32_t group() const { return m_group; }
    subscriber* get_subscriber() const { return m_subscriber; }

    // ---- table_data_source ----
    void set_subscriber(subscriber* s) override;
    SP<control> create_row(int32_t row) override;
    int32_t size() override;
    std::unique_ptr<drag_data> create_drag_data(int32_t row) override;
    void remove_row(int32_t row) override;
    void drop(int32_t row, drag_data* data) override;
    SP<control> drag_preview(drag_data* data) override;

private:
    sheet_list* m_list;
    int32_t m_group;
    subscriber* m_subscriber = nullptr;
};
