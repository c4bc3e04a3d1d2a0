#pragma once
// sheet_text_control: the text control of a text sheet. It keeps a plain back pointer to its
// sheet (cleared by the sheet's destructor) and applies a syntax with the settings stack of the
// sheet's window.
//
// UI thread only.

#include "ref_counted.h"
#include "substring.h"
#include "text_buffer_view.h"
#include "text_control.h"

class settings;
class text_sheet;

class sheet_text_control : public dozudev_text_control {
public:
    sheet_text_control(SP<TextBufferView> view, text_control_environment& environment);
    ~sheet_text_control() override;

    static const class_info* static_class_info();
    const class_info* get_class_info() const override;

    text_sheet* sheet() const { return m_sheet; }
    void set_sheet(text_sheet* s) { m_sheet = s; }

    // Rebuilds the layer's stack for the syntax with the sheet's current project and
    // distraction-free layers; nothing when the control has no sheet.
    void apply_syntax_settings(settings& view_layer, substring syntax_path);

private:
    text_sheet* m_sheet = nullptr;
};
