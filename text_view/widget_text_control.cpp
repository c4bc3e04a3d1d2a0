/*
 * Builds text fields over private buffers and tints their background to blend with the panel
 * around them. Construction hangs the widget settings files under the field's own layer and gives
 * that layer to the view. From then on a single-line field shortens incoming text before the base
 * class or the buffer sees it. The tinter overwrites the view's colours in place after saving
 * them, so a new tint needs restore_colors before apply_tint; text_line_control runs that pair
 * when the view or the theme changes.
 */
#include "widget_text_control.h"

#include <cmath>

#include "layer.h"
#include "px_canvas_font_factory.h"
#include "scroll_area_control.h"
#include "settings.h"
#include "settings_loader.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "text_control_environment.h"
#include "ustring.h"
#include "value.h"
#include "view_editing.h"
#include "view_services.h"

namespace {

SP<TextBufferView> make_private_view(text_control_environment& environment) {
    return make_sp<TextBufferView>(environment.create_buffer(), &environment.font_factory());
}

// The widget chain, first parent searched last: "Base File" under everything.
constexpr const char* widget_chain[] = {"Base File.lumarin-settings",
                                        "Preferences.lumarin-settings", "Widget.lumarin-settings",
                                        "Widget - Theme.lumarin-settings"};

bool has_line_break(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

} // namespace

std::string first_line_of(std::string_view text) {
    // Without a break the search gives npos and substr keeps the whole text; "ab\r\ncd" gives
    // "ab", and a leading break gives an empty string.
    return std::string(text.substr(0, text.find_first_of("\r\n")));
}

dozudev_widget_control::dozudev_widget_control(text_control_environment& environment,
                                               bool multi_line, SP<settings> layer)
    : dozudev_text_control(make_private_view(environment), environment), m_multi_line(multi_line),
      m_layer(layer ? std::move(layer) : make_sp<settings>()) {
    if (settings_loader* loader = environment.settings_source()) {
        // The parent added last is searched first, so the array runs from weakest to strongest. A
        // file that yields no settings is skipped and the others still apply.
        for (const char* name : widget_chain)
            if (SP<settings> chain = loader->load_settings_sync(substring(name)))
                m_layer->add_parent(chain);
    }
    view()->set_settings(m_layer);
}

dozudev_widget_control::~dozudev_widget_control() = default;

void dozudev_widget_control::set_text(const std::string& utf8) {
    TextBufferView& v = *view();
    TextBuffer& buffer = *v.buffer;
    ustring text = string_to_ustring(m_multi_line ? utf8 : first_line_of(utf8));
    buffer.begin_edit(substring());
    SelectionRegion all(0, buffer.size());
    buffer.erase(all);
    // The caret position comes from insert's result, so it follows the text after cutting:
    // "abc\r\ndef" in a single-line field puts it at 3.
    int64_t n = buffer.insert(0, usubstring(text), false);
    RegionSet caret;
    caret.add(SelectionRegion(n, n));
    view_set_selection(v, std::move(caret));
    buffer.end_edit(false, false);
    invalidate_all();
}

bool dozudev_widget_control::run_command(substring name, const value& args) {
    // The insert command cuts its text at the first line feed; a CR before it would stay.
    substring characters;
    // Only an insert whose characters hold a break needs altered arguments; other commands, and an
    // insert without a characters string, go to the base class as they came.
    if (!m_multi_line && name == substring("insert") && args.is_object() &&
        args.get_string(substring("characters"), characters) && has_line_break(characters.view())) {
        value cut = args;
        cut.as_object()["characters"] =
            value::construct_from_string(first_line_of(characters.view()));
        return dozudev_text_control::run_command(name, cut);
    }
    return dozudev_text_control::run_command(name, args);
}

void dozudev_widget_control::insert_text(std::string_view text, px_text_range range) {
    if (!m_multi_line && has_line_break(text)) {
        // Only the text is shortened. A text that starts with a break becomes empty, yet the call
        // still goes through with its range.
        dozudev_text_control::insert_text(first_line_of(text), range);
        return;
    }
    dozudev_text_control::insert_text(text, range);
}

std::unique_ptr<layer> dozudev_widget_control::create_layer(layer* parent_layer) {
    if (m_multi_line)
        return dozudev_text_control::create_layer(parent_layer);
    return control::create_layer(parent_layer);
}

SP<scroll_area_control> make_widget_scroll_area(dozudev_text_control* widget) {
    SP<scroll_area_control> area = make_sp<scroll_area_control>(widget, widget);
    area->keep_at_top = false;
    return area;
}

// ---- tinting ----

namespace {

void store(float (&out)[4], const view_color& c) {
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
}
view_color load(const float (&in)[4]) {
    return view_color{in[0], in[1], in[2], in[3]};
}
bool same(const float (&in)[4], const view_color& c) {
    return in[0] == c.r && in[1] == c.g && in[2] == c.b && in[3] == c.a;
}

// Blends each colour channel as (1 - a) * channel + a * tint, where a is the tint's alpha over
// 255. With alpha 51, a is 0.2, so white over a black channel gives 0.2.
view_color lay_over(view_color c, color tint) {
    if (tint == 0)
        return c;
    float a = float(color_alpha(tint)) / 255.0f;
    auto mix = [a](float channel, uint8_t t) {
        return (1 - a) * channel + a * (float(t) / 255.0f);
    };
    return view_color{mix(c.r, color_red(tint)), mix(c.g, color_green(tint)),
                      mix(c.b, color_blue(tint)), c.a};
}

} // namespace

view_color dozudev_tinter::tint_color(view_color c) const {
    return lay_over(lay_over(c, scheme_tint), scheme_tint_2);
}

void dozudev_tinter::apply_tint() {
    TextBufferView* v = tinted_view();
    // While a tint is applied a second pass must not run: it would save the tinted colours as the
    // originals and lose the scheme's.
    if (m_applied || !has_tint() || !v)
        return;
    scheme_view_styles& colors = v->draw.colors;
    store(m_saved_background, colors.background);
    store(m_saved_gutter, colors.gutter);
    view_color tinted = tint_color(colors.background);
    colors.background = tinted;
    colors.gutter = tinted;
    v->draw.background = tinted;
    m_applied = true;
    // The scheme path and the tinted colour are kept together so that restore_colors can tell
    // whether the view still shows what was put there.
    m_scheme_path = v->draw.color_scheme_path;
    store(m_tinted, tinted);
}

void dozudev_tinter::restore_colors() {
    if (!m_applied)
        return;
    // Cleared before the view is checked, so the next apply_tint saves afresh even when the
    // colours below are left alone.
    m_applied = false;
    TextBufferView* v = tinted_view();
    // A view that re-read its scheme holds that scheme's fresh colours: leave them.
    if (v && v->draw.color_scheme_path == m_scheme_path &&
        same(m_tinted, v->draw.colors.background)) {
        v->draw.colors.background = load(m_saved_background);
        v->draw.colors.gutter = load(m_saved_gutter);
        v->draw.background = load(m_saved_background);
    }
    m_scheme_path.clear();
}

// m_area's initializer reads m_widget, not the moved-from parameter, which relies on m_widget
// being declared first.
text_line_control::text_line_control(SP<dozudev_text_control> widget)
    : m_widget(std::move(widget)), m_area(make_widget_scroll_area(m_widget.get())) {
    set_class("text_line_control");
    add_child(m_area.get());
    // The callback captures this, and the widget is shared and may outlive the frame, so the
    // destructor removes the listener by the same key.
    m_widget->view()->add_changed_listener(this, [this] { update_tint(); });
    update_tint();
}

text_line_control::~text_line_control() {
    m_widget->view()->remove_listeners(this);
}

TextBufferView* text_line_control::tinted_view() {
    return m_widget->view().get();
}

void text_line_control::update_tint() {
    // Restoring first makes apply_tint save the scheme's colours rather than an earlier tint.
    restore_colors();
    dozudev_tinter::apply_tint();
    if (has_tint())
        m_widget->invalidate_all();
    color bg = 0;
    if (m_widget->background_color(bg))
        set_tint(bg);
}

void text_line_control::on_theme_changed() {
    themed_container_control::on_theme_changed();
    // When the theme has set both tints to 0, apply_tint does nothing and this restore alone
    // brings the scheme's colours back.
    restore_colors();
    dozudev_tinter::apply_tint();
    if (has_tint())
        m_widget->invalidate_all();
}

SP<text_line_control> create_text_line_control(SP<dozudev_text_control> widget) {
    return make_sp<text_line_control>(std::move(widget));
}
