#pragma once
// sheet_text_control: the text control of a text sheet. It keeps a plain back pointer to its
// sheet (cleared by the sheet's destructor) and applies a syntax with the settings stack of the
// sheet's window.
//
// UI thread only.

#include "control.h"
#include "ref_counted.h"
#include "substring.h"

class TextBufferView;
class settings;
class text_control_environment;
class text_sheet;

class sheet_text_control : public control {
public:
    sheet_text_control(SP<TextBufferView> view, text_control_environment& environment);
    ~sheet_text_control() override;

    static const class_info* static_class_info();
    const class_info* get_class_info() const override;
    const SP<TextBufferView>& view() const { return m_view; }

    text_sheet* sheet() const { return m_sheet; }
    void set_sheet(text_sheet* s) { m_sheet = s; }

    // Rebuilds the layer's stack for the syntax with the sheet's current project and
    // distraction-free layers; nothing when the control has no sheet.
    void apply_syntax_settings(settings& view_layer, substring syntax_path);

private:
    SP<TextBufferView> m_view;
    text_control_environment& m_environment;
    text_sheet* m_sheet = nullptr;
};
