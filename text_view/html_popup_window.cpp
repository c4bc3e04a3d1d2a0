/*
 * Lays out an HTML control at its maximum size inside a scroll area and offsets the popup by the
 * body's margin. The constructor sets the style before the content, then asks for the images and
 * holds the popup back while reads are in flight. A later update_style compares the new style with
 * the one last applied and repeats the measuring only when they differ.
 */
#include "html_popup_window.h"

#include <utility>
#include <vector>

#include "html/html_document.h"
#include "px_image_loader.h"
#include "scroll_area_control.h"

namespace {

// The body's left margin less one, so that its text, not the margin, starts at the position; -1
// without a body.
double body_x_offset(html_control& html) {
    minihtml::document* d = html.document();
    if (!d)
        return -1;
    std::vector<minihtml::element_node*> bodies = d->find_elements_by_tag(minihtml::names::body);
    if (bodies.empty())
        return -1;
    // A left margin of 8 gives an offset of 7.
    return double(bodies.front()->style.margins[3]) - 1;
}

} // namespace

html_popup_window::html_popup_window(const std::string& html, style_function style,
                                     navigate_function navigate, double max_width,
                                     double max_height, default_window_factory& factory,
                                     dozudev_text_control& control, int64_t position)
    : text_control_popup_window(factory, control, position),
      m_style(std::move(style)), m_max{max_width, max_height}, m_html(make_sp<html_control>()) {
    set_class("popup_control html_popup");
    // What is applied here is kept, as update_style compares later answers with it; without a
    // style function it stays the default and update_style does nothing.
    if (m_style)
        m_applied = m_style();
    m_html->set_style_info(m_applied);
    m_html->set_html(substring(html), html_control::html_content);
    if (navigate)
        m_html->navigate = [navigate = std::move(navigate)](substring href) { navigate(href); };
    m_html->set_frame({0, 0, m_max.x, m_max.y});
    m_area = make_sp<scroll_area_control>(m_html.get(), m_html.get());
    m_area->max_size = m_max;
    add_child(m_area.get());
    fit();
    // The popup waits for its images; the last one's arrival shows it where it was asked to be.
    if (minihtml::document* d = m_html->document()) {
        for (minihtml::element_node* img : d->find_elements_by_tag(minihtml::names::img))
            if (const substring* src = img->attribute(minihtml::names::src))
                m_html->image_loader()->load(src->to_string());
    }
    // Checked after the loop has asked for the images. The popup is made unready only while reads
    // are outstanding, since the callback set here is what makes it ready again.
    if (m_html->image_loader() && m_html->image_loader()->reads_in_flight() > 0) {
        set_ready(false);
        m_html->content_changed = [this] {
            m_area->on_child_changed(*m_html);
            set_ready(true);
        };
    }
}

html_popup_window::~html_popup_window() {
    // The content callback captures this popup, and the control is held by a shared pointer, so a
    // control that outlives the popup must not keep it.
    m_html->content_changed = nullptr;
    m_html->navigate = nullptr;
}

void html_popup_window::fit() {
    x_offset = body_x_offset(*m_html);
}

bool html_popup_window::update_style() {
    if (!m_style)
        return false;
    html_control_style_info info = m_style();
    // The font flags are compared as well, so a change in them alone still restyles the popup.
    if (html_style_strings_equal(info, m_applied) && info.font_flags == m_applied.font_flags)
        return false;
    m_applied = info;
    m_html->set_style_info(info);
    run_pending_layout();
    // Measured again at the widest it may be, as when it was made.
    m_html->set_frame({0, 0, m_max.x, m_max.y});
    m_area->on_child_changed(*m_html);
    fit();
    return true;
}
