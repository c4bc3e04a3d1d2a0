#pragma once
// text_sheet_container_control: what a text sheet shows in its group's pane: a scroll area around
// the sheet's text control, which is both its content and its scroll target.
//
// UI thread only.

#include "ref_counted.h"
#include "scroll_area_control.h"

class sheet_text_control;
class text_sheet;

class text_sheet_container_control : public scroll_area_control {
public:
    text_sheet_container_control(text_sheet* owner, SP<sheet_text_control> text);
    ~text_sheet_container_control() override;

    // "save" and "prompt_save_as" (owned by the command map), then what the listeners add.
    void add_commands(std::vector<command*>& out) override;
    text_sheet* sheet() const { return m_sheet; }
    void set_sheet(text_sheet* s) { m_sheet = s; }
    const SP<sheet_text_control>& text_control() const { return m_text; }

private:
    text_sheet* m_sheet;
    SP<sheet_text_control> m_text;
};
