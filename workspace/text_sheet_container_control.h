#pragma once
// text_sheet_container_control: what a text sheet shows in its group's pane: a scroll area around
// the sheet's text control, which is both its content and its scroll target, with the minimap on
// its right while the minimap is shown. The container holds the minimap whether it is shown or
// not, and tells the text control of it (the control tells the minimap of every viewport change).
//
// UI thread only.

#include "ref_counted.h"
#include "scroll_area_control.h"

class dozudev_minimap_control;
class sheet_text_control;
class text_sheet;

class text_sheet_container_control : public scroll_area_control {
public:
    text_sheet_container_control(text_sheet* owner, SP<sheet_text_control> text,
                                 SP<dozudev_minimap_control> minimap);
    ~text_sheet_container_control() override;

    // "save" and "prompt_save_as" (owned by the command map), then what the listeners add.
    void add_commands(std::vector<command*>& out) override;
    text_sheet* sheet() const { return m_sheet; }
    void set_sheet(text_sheet* s) { m_sheet = s; }
    const SP<sheet_text_control>& text_control() const { return m_text; }
    const SP<dozudev_minimap_control>& minimap() const { return m_minimap; }

    // Shows or hides the minimap beside the text; nothing when it already is as asked.
    void set_minimap_visible(bool visible);
    bool minimap_visible() const;

private:
    text_sheet* m_sheet;
    SP<sheet_text_control> m_text;
    SP<dozudev_minimap_control> m_minimap;
};
