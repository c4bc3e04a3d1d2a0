#include "text_sheet_container_control.h"

#include "sheet_text_control.h"

text_sheet_container_control::text_sheet_container_control(text_sheet* owner,
                                                           SP<sheet_text_control> text)
    : scroll_area_control(text.get(), text.get()), m_sheet(owner), m_text(std::move(text)) {
    control::set_focus(m_text.get(), this);
}

text_sheet_container_control::~text_sheet_container_control() = default;
