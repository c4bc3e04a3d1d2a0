#include "text_sheet_container_control.h"

#include "save_command.h"
#include "sheet_text_control.h"

text_sheet_container_control::text_sheet_container_control(text_sheet* owner,
                                                           SP<sheet_text_control> text)
    : m_sheet(owner), m_text(std::move(text)) {
    set_class("text_sheet_container");
    add_child(m_text.get());
    control::set_focus(m_text.get(), this);
}

text_sheet_container_control::~text_sheet_container_control() = default;

void text_sheet_container_control::layout() {
    m_text->set_frame(rect{0, 0, frame().width(), frame().height()});
    control::layout();
}

void text_sheet_container_control::add_commands(std::vector<command*>& out) {
    out.push_back(new save_command(*this));
    out.push_back(new prompt_save_as_command(*this));
    control::add_commands(out);
}
