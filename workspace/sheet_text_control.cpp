/*
 * Text control that supplies its own class record to the property system and, through a back
 * pointer, rebuilds a settings layer from the loader and layers of its sheet.
 */
#include "sheet_text_control.h"

#include "build_view_settings_stack.h"
#include "class_info.h"
#include "property_impl.h"
#include "settings.h"
#include "text_buffer_view.h"
#include "text_sheet.h"

sheet_text_control::sheet_text_control(SP<TextBufferView> view,
                                       text_control_environment& environment)
    : dozudev_text_control(std::move(view), environment) {
    set_class("text_area_control");
}

sheet_text_control::~sheet_text_control() = default;

const class_info* sheet_text_control::static_class_info() {
    // Built on the first call and kept until the program ends, so the returned address stays the
    // same; its parent record is obtained first.
    static const class_info record{"sheet_text_control", dozudev_text_control::static_class_info(),
                                   property_table::create()};
    return &record;
}

const class_info* sheet_text_control::get_class_info() const {
    return static_class_info();
}

void sheet_text_control::apply_syntax_settings(settings& view_layer, substring syntax_path) {
    if (!m_sheet)
        return;
    build_view_settings_stack(view_layer, syntax_path, m_sheet->loader(), m_sheet->project_layer(),
                              m_sheet->distraction_free_layer());
}
