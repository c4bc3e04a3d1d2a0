#pragma once
// A root control that shows one text control over its whole area and tells it what is visible:
// what test fixtures and benchmarks put in a window when they need no scroll area.

#include <utility>

#include "control.h"
#include "text_control.h"

class whole_area_text_root : public control {
public:
    explicit whole_area_text_root(SP<dozudev_text_control> text) : m_text(std::move(text)) {
        add_child(m_text.get());
    }
    void layout() override {
        control::layout();
        rect r{0, 0, width(), height()};
        if (!(m_text->frame() == r)) {
            m_text->set_frame(r);
            m_text->on_viewport_changed(r, r);
        }
    }
    bool is_opaque() const override { return true; }

private:
    SP<dozudev_text_control> m_text;
};
