#pragma once
// auto_complete_window: the popup that shows the ranked completion list under (or above) the word
// being completed: a table over the auto_complete_source in a scroll area. It sizes itself once,
// from at most the first 50 rows (300 to 1200 wide, at most 8 rows high), starts the rows' text at
// the word's first letter and keeps the selected row in view. Re-filtering only moves it.
//
// auto_complete_window_presenter puts the handler's list into such a window over the text
// control's window. UI thread only.

#include <cstdint>
#include <limits>

#include "auto_complete_handler.h"
#include "table_control.h"
#include "text_control_popup_window.h"

class scroll_area_control;
class table_control;

class auto_complete_window final : public text_control_popup_window {
public:
    static constexpr double min_width = 300;
    static constexpr double max_width = 1200;
    static constexpr int32_t shown_rows = 8;
    static constexpr int32_t measured_rows = 50;

    auto_complete_window(SP<table_control> table, default_window_factory& factory,
                         dozudev_text_control& control, int64_t word_start);
    ~auto_complete_window() override;

    // Sizes the window on the first call and places it at the word; false when it cannot be
    // placed (the word is not visible).
    bool show();

    table_control& table() const { return *m_table; }
    scroll_area_control& area() const { return *m_area; }

private:
    SP<table_control> m_table;
    SP<scroll_area_control> m_area;
    bool m_sized = false;
};

class auto_complete_window_presenter final : public auto_complete_presenter,
                                             public table_control_handler {
public:
    // Row selection as the keys move it: clear first, no animation, scrolled minimally into view.
    static constexpr int32_t select_flags = 228;

    explicit auto_complete_window_presenter(dozudev_text_control& control);
    ~auto_complete_window_presenter() override;

    bool show(auto_complete_source& source, int64_t word_start, int32_t selected_row) override;
    void select(int32_t row) override;
    void hide() override;
    // Places the open window again (the view scrolled); false when it no longer can be.
    bool reshow();

    // The open window, or null.
    auto_complete_window* window() const { return m_window.get(); }
    // The open window's screen rectangle, else the empty, inverted one (largest x0 and y0, their
    // negatives x1 and y1).
    rect window_rect() const;

    // ---- table_control_handler ----
    // A left click on a row (the release over the row it was pressed on) commits that row
    // through the text control.
    bool on_row_clicked(int32_t item, const px_event& event) override;

private:
    dozudev_text_control& m_control;
    SP<auto_complete_window> m_window;
    auto_complete_source* m_source = nullptr;
};
