#pragma once
// text_sheet_container_control: what a text sheet shows in its group's pane; it holds the sheet's
// text control and gives it its whole area.
//
// UI thread only.

#include "control.h"
#include "ref_counted.h"

class sheet_text_control;
class text_sheet;

class text_sheet_container_control : public control {
public:
    text_sheet_container_control(text_sheet* owner, SP<sheet_text_control> text);
    ~text_sheet_container_control() override;

    void layout() override;
    // "save" and "prompt_save_as" (owned by the command map), then what the listeners add.
    void add_commands(std::vector<command*>& out) override;
    text_sheet* sheet() const { return m_sheet; }
    void set_sheet(text_sheet* s) { m_sheet = s; }
    const SP<sheet_text_control>& text_control() const { return m_text; }

private:
    text_sheet* m_sheet;
    SP<sheet_text_control> m_text;
};
