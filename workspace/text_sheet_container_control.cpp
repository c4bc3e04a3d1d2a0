#include "text_sheet_container_control.h"

#include "save_command.h"
#include "sheet_text_control.h"

text_sheet_container_control::text_sheet_container_control(text_sheet* owner,
                                                           SP<sheet_text_control> text)
    : scroll_area_control(text.get(), text.get()), m_sheet(owner), m_text(std::move(text)) {
    control::set_focus(m_text.get(), this);
}

text_sheet_container_control::~text_sheet_container_control() = default;

void text_sheet_container_control::add_commands(std::vector<command*>& out) {
    out.push_back(new save_command(*this));
    out.push_back(new prompt_save_as_command(*this));
    scroll_area_control::add_commands(out);
}
