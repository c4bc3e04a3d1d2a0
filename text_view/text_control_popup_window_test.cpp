// The text popups and the auto-complete window headless: where they open against the text and
// the monitor, the side they keep, waiting for images, restyling, the list's size, its rows' text
// under the word, and the text control's hide flags.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "arena.h"
#include "auto_complete_handler.h"
#include "auto_complete_host.h"
#include "auto_complete_window.h"
#include "char_buffer.h"
#include "context_condition.h"
#include "file_buffer_source.h"
#include "filter_label_control.h"
#include "fuzzy_match.h"
#include "html_popup_window.h"
#include "json.h"
#include "measuring_font.h"
#include "px_event.h"
#include "px_image_loader.h"
#include "scroll_area_control.h"
#include "settings.h"
#include "table_control.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_test_support.h"
#include "text_buffer_view.h"
#include "text_control.h"
#include "text_control_popup_window.h"
#include "text_control_test_world.h"
#include "url_protocol.h"
#include "value.h"
#include "view_editing.h"
#include "view_style_services.h"
#include "window_test_support.h"

namespace {

using text_control_test::shared_world;

// A text control filling a headless window whose client area starts at `origin`.
struct popup_setup {
    explicit popup_setup(const std::string& text, vec2 origin = {100, 100}, double w = 400,
                         double h = 200) {
        set_view_style_services(shared_world().services.get());
        text_control_environment& env = shared_world().environment;
        buffer = env.create_buffer();
        view = make_sp<TextBufferView>(buffer, &env.font_factory());
        SP<settings> layer = make_sp<settings>();
        layer->set(substring("font_face"), value::construct_from_string("DejaVu Sans Mono"));
        layer->set(
            substring("color_scheme"),
            value::construct_from_string("Packages/Default/Lumarin Dawn.lumarin-color-scheme"));
        view->set_settings(layer);
        buffer->begin_edit(substring());
        buffer->insert(0, usubstring(string_to_ustring(text)), true);
        buffer->end_edit(false, false);
        buffer->clear_undo_history();
        control = make_sp<dozudev_text_control>(view, env);
        owner = hw.make(control, w, h);
        hw.platform.move(owner->native_window(), origin);
        control->set_frame({0, 0, w, h});
        control->on_viewport_changed({0, 0, w, h}, {0, 0, w, h});
        buffer_test::run_due_ui_work();
        control->run_pending_layout();
    }
    ~popup_setup() {
        control->hide_popup();
        control->auto_complete().hide_auto_complete();
        owner->close();
        px_run_deferred_calls();
        control = nullptr;
        view = nullptr;
        buffer = nullptr;
        buffer_test::run_due_ui_work();
        set_view_style_services(nullptr);
    }
    void select(int64_t a, int64_t b) {
        buffer->begin_edit(substring());
        view_set_selection(*view, RegionSet(SelectionRegion(a, b)));
        buffer->end_edit(false, false);
    }
    // The screen point where the text position's glyph starts, at the top of its line (as the
    // input method is told, from the caret's rectangle).
    vec2 screen_of(int64_t position) {
        rect c = control->caret_rect(position);
        vec2 o = hw.platform.client_origin(owner->native_window());
        return {o.x + c.x0, o.y + c.y0 - view->line_height()};
    }
    rect window_of(popup_window& p) {
        headless_window_platform::record* r =
            hw.platform.find(p.popup_native_window()->native_window());
        return {r->origin.x, r->origin.y, r->origin.x + r->client_size.x,
                r->origin.y + r->client_size.y};
    }
    px_event pointer(int32_t type, vec2 window_point) {
        px_event e{};
        e.type = type;
        e.position = window_point;
        e.clicks = type == px_event_button ? 1 : 0;
        e.button = 1;
        return e;
    }

    headless_windows hw;
    SP<TextBuffer> buffer;
    SP<TextBufferView> view;
    SP<dozudev_text_control> control;
    window_impl* owner = nullptr;
};

// A content of a fixed size.
class popup_sized_content : public control {
public:
    explicit popup_sized_content(vec2 size) : m_size(size) {}
    size_constraints get_size_constraints() override {
        size_constraints c;
        c.preferred = m_size;
        return c;
    }

private:
    vec2 m_size;
};

SP<text_control_popup_window> popup_plain(popup_setup& s, int64_t position, vec2 size) {
    SP<text_control_popup_window> p =
        make_sp<text_control_popup_window>(s.hw.factory, *s.control, position);
    p->add_child(make_sp<popup_sized_content>(size).get());
    return p;
}

// Reads of "res://" URLs that end when the test says so.
struct popup_held_reads : url_protocol {
    std::vector<std::pair<std::string, std::unique_ptr<read_file_callback>>>* reads;
    const char* scheme() const override { return "res://"; }
    bool read(substring, char_buffer&, uint64_t) override { return false; }
    void read_async(substring url, std::unique_ptr<read_file_callback> callback,
                    uint64_t) override {
        reads->emplace_back(url.to_string(), std::move(callback));
    }
    bool resolve(substring, char_buffer&) override { return false; }
};

const char popup_red_png[] =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAMAAAACCAYAAACddGYaAAAAEUlEQVR4nGP4z8DwH4YZ"
    "kDkAm34L9XKwuTwAAAAASUVORK5CYII=";

void TextPopupPlacement() {
    // Line 0 holds "alpha beta"; the monitor is 1280 by 1024.
    struct row {
        const char* name;
        vec2 origin;   // of the owner window
        int32_t first; // placement chosen
    };
    const row rows[] = {
        {"room below: below, at the position's x", {100, 100}, text_popup_below},
        {"near the bottom: above", {100, 1024 - 30}, text_popup_above},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        popup_setup s("alpha beta\n", r.origin, 400, 60);
        SP<text_control_popup_window> p = popup_plain(s, 6, {120, 80});
        ASSERT_TRUE(p->place_at_text());
        EXPECT_EQ(p->placement(), r.first);
        rect w = s.window_of(*p);
        vec2 at = s.screen_of(6);
        // The content, inside the one-pixel frame, starts at the position's glyph.
        EXPECT_EQ(w.x0 + p->content_margin().x0, at.x);
        if (r.first == text_popup_below)
            EXPECT_EQ(w.y0, at.y + std::floor(s.view->line_height()));
        else
            EXPECT_EQ(w.y1, at.y);
        p->close();
    }

    // A later update keeps the side it chose while it fits, then flips.
    {
        popup_setup s("alpha beta\n", {100, 1024 - 30}, 400, 60);
        SP<text_control_popup_window> p = popup_plain(s, 0, {120, 80});
        ASSERT_TRUE(p->place_at_text());
        EXPECT_EQ(p->placement(), text_popup_above);
        s.hw.platform.move(s.owner->native_window(), {100, 500});
        ASSERT_TRUE(p->place_at_text());
        EXPECT_EQ(p->placement(), text_popup_above);
        s.hw.platform.move(s.owner->native_window(), {100, 10});
        ASSERT_TRUE(p->place_at_text());
        EXPECT_EQ(p->placement(), text_popup_below);
        p->close();
    }

    // A position scrolled out of view is not placed; the control drops such a popup.
    {
        std::string text;
        for (int i = 0; i < 60; ++i)
            text += "line " + std::to_string(i) + "\n";
        popup_setup s(text, {100, 100}, 400, 100);
        int64_t far = int64_t(text.find("line 50"));
        SP<text_control_popup_window> p = popup_plain(s, far, {50, 20});
        EXPECT_FALSE(p->place_at_text());
        EXPECT_EQ(p->popup_native_window(), nullptr);
        s.control->show_popup(p, 0);
        EXPECT_EQ(s.control->popup(), nullptr);
        EXPECT_EQ(s.view->selection->find_named_regions(substring("popup")) ? 1 : 0, 0);
        // At -1 the popup takes the caret when first placed.
        s.select(3, 3);
        SP<text_control_popup_window> q = popup_plain(s, -1, {50, 20});
        int hidden = 0;
        q->on_hide = [&hidden] { ++hidden; };
        s.control->show_popup(q, 0);
        EXPECT_EQ(s.control->popup(), q.get());
        EXPECT_EQ(q->text_position(), 3);
        context_condition shown;
        shown.key = substring("popup_visible");
        shown.operand = value::construct_from_bool(true);
        EXPECT_TRUE(s.control->query_context(shown));
        // The popup's on-hide function runs after the current event, once the popup is gone.
        s.control->hide_popup();
        EXPECT_FALSE(s.control->query_context(shown));
        q = nullptr;
        px_run_deferred_calls();
        EXPECT_EQ(hidden, 0);
        buffer_test::run_due_ui_work();
        EXPECT_EQ(hidden, 1);
    }
}

void HtmlPopups() {
    popup_setup s("alpha beta\n", {100, 100}, 400, 60);
    // The x offset takes back the body's left margin.
    struct row {
        const char* name;
        const char* css;
        const char* html;
        double x_offset;
    };
    const row rows[] = {
        {"body margin 8", "body { margin: 8px }", "<body>text</body>", 7},
        {"body margin 0", "body { margin: 0 }", "<p>text</p>", -1},
        {"no body element", "", "", -1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string css = r.css;
        SP<html_popup_window> p = make_sp<html_popup_window>(
            r.html,
            [css] {
                return html_control_style_info{css, "", 0};
            },
            nullptr, 300, 200, s.hw.factory, *s.control, 6);
        EXPECT_EQ(p->x_offset, r.x_offset);
        EXPECT_TRUE(p->ready());
    }

    // An image: the popup shows once it loaded, where it was asked to show.
    std::vector<std::pair<std::string, std::unique_ptr<read_file_callback>>> reads;
    auto protocol = std::make_unique<popup_held_reads>();
    protocol->reads = &reads;
    register_url_protocol(std::move(protocol));
    SP<html_popup_window> img = make_sp<html_popup_window>(
        "<body><img src='res://Packages/x/pic.png'> caption</body>",
        [] {
            return html_control_style_info{"body { margin: 0 }", "", 0};
        },
        nullptr, 300, 200, s.hw.factory, *s.control, 6);
    EXPECT_FALSE(img->ready());
    s.control->show_popup(img, 0);
    EXPECT_EQ(s.control->popup(), img.get());
    EXPECT_EQ(img->popup_native_window(), nullptr);
    vec2 asked = s.screen_of(6);
    s.hw.platform.move(s.owner->native_window(), {300, 300});
    std::vector<uint8_t> png = px_image_loader::decode_data_url(substring(popup_red_png));
    for (auto& read : reads)
        if (read.second && read.first.find("pic.png") != std::string::npos) {
            read.second->on_read(substring(read.first), reinterpret_cast<const char*>(png.data()),
                                 png.size());
            read.second.reset();
        }
    EXPECT_TRUE(img->ready());
    ASSERT_NE(img->popup_native_window(), nullptr);
    rect w = s.window_of(*img);
    EXPECT_EQ(w.x0 + img->content_margin().x0 + img->x_offset, asked.x);
    EXPECT_EQ(w.y0, asked.y + std::floor(s.view->line_height()));
    s.control->hide_popup();
    clear_url_protocols();

    // Restyling an open popup: a larger font makes it larger; the same style again does nothing.
    double size = 12;
    SP<html_popup_window> styled = make_sp<html_popup_window>(
        "<body>some words in a popup</body>",
        [&size] {
            return html_control_style_info{
                "body { margin: 0; font-size: " + std::to_string(int(size)) + "px }", "", 0};
        },
        nullptr, 600, 200, s.hw.factory, *s.control, 0);
    s.control->show_popup(styled, 0);
    ASSERT_NE(styled->popup_native_window(), nullptr);
    rect before = s.window_of(*styled);
    EXPECT_FALSE(styled->update_style());
    size = 24;
    EXPECT_TRUE(styled->update_style());
    s.control->place_popup();
    ASSERT_EQ(s.control->popup(), styled.get());
    rect after = s.window_of(*styled);
    EXPECT_GT(after.width(), before.width());
    EXPECT_GT(after.height(), before.height());
}

void PopupHideFlags() {
    const std::string text = "alpha beta gamma\nsecond line\n";
    struct step {
        const char* name;
        int32_t flags;
        // 0 caret inside the saved selection, 1 caret out, 2 pointer move far, 3 pointer moves
        // closer then a little away, 4 a button press, 5 deactivation
        int32_t action;
        bool hidden;
    };
    const step steps[] = {
        {"2: the caret stays in the region", 2, 0, false},
        {"2: the caret leaves", 2, 1, true},
        {"0: the caret leaves, no flag", 0, 1, false},
        {"4: any move", 4, 3, true},
        {"8: a move away", 8, 2, true},
        {"8: closer, then back less than half an m", 8, 3, false},
        {"4: a press", 4, 4, true},
        {"8: a press", 8, 4, true},
        {"2: a press", 2, 4, false},
        {"1: deactivation", 1, 5, true},
    };
    for (const step& st : steps) {
        SCOPED_TRACE(st.name);
        popup_setup s(text, {100, 100}, 400, 200);
        s.select(0, 10);
        SP<text_control_popup_window> p = popup_plain(s, 6, {100, 40});
        s.control->show_popup(p, st.flags);
        ASSERT_EQ(s.control->popup(), p.get());
        rect w = s.window_of(*p);
        vec2 o = s.hw.platform.client_origin(s.owner->native_window());
        // The popup in the owner's client coordinates.
        rect local{w.x0 - o.x, w.y0 - o.y, w.x1 - o.x, w.y1 - o.y};
        double m = s.view->draw.fonts[0]->char_width(U'm');
        switch (st.action) {
        case 0:
            s.select(2, 4);
            break;
        case 1:
            s.select(14, 14);
            break;
        case 2:
            s.control->on_event(s.pointer(px_event_move, {local.x1 + 5, local.y1 + 5}));
            s.control->on_event(s.pointer(px_event_move, {local.x1 + 40, local.y1 + 40}));
            break;
        case 3:
            s.control->on_event(s.pointer(px_event_move, {local.x1 + 30, local.y0 + 2}));
            s.control->on_event(s.pointer(px_event_move, {local.x1 + 10, local.y0 + 2}));
            s.control->on_event(s.pointer(px_event_move, {local.x1 + 10 + 0.4 * m, local.y0 + 2}));
            break;
        case 4:
            s.control->on_event(s.pointer(px_event_button, {5, 5}));
            break;
        case 5:
            s.control->on_deactivated();
            break;
        }
        EXPECT_EQ(s.control->popup() == nullptr, st.hidden);
        if (st.hidden) {
            EXPECT_EQ(p->popup_native_window(), nullptr);
        }
    }
}

// The source of a list with these rows.
SP<auto_complete_source> list_source(const std::vector<std::string>& words,
                                     const SP<TextBufferView>& view) {
    auto bytes = std::make_unique<arena>(4096);
    std::vector<filter_item> items = make_filter_items(words, *bytes, false);
    SP<auto_complete_source> source =
        make_sp<auto_complete_source>(std::move(items), std::move(bytes), view);
    source->single_line = true;
    source->fold_query = false;
    return source;
}

void AutoCompleteWindowSizes() {
    popup_setup s("x pr\n", {100, 100}, 400, 200);
    const double advance = s.view->draw.fonts[0]->char_width(U'x');
    auto words = [](int n, int length) {
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i)
            out.push_back("w" + std::to_string(100 + i) + std::string(size_t(length), 'x'));
        return out;
    };
    std::vector<std::string> past_fifty = words(50, 2);
    past_fifty.push_back("w" + std::string(300, 'y'));
    struct row {
        const char* name;
        std::vector<std::string> words;
        double width;   // of the scroll area; 0: as wide as the widest row
        int32_t height; // in rows
    };
    const row rows[] = {
        {"short words are 300 wide", words(3, 2), 300, 3},
        {"a row wanting 2000 makes it 1200",
         {"pr" + std::string(size_t(2000 / advance), 'z')},
         1200,
         1},
        {"30 rows show 8", words(30, 2), 300, 8},
        {"a mid width is kept", {"pr" + std::string(size_t(500 / advance), 'z')}, 0, 1},
        {"rows past 50 never widen it", past_fifty, 300, 8},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        SP<auto_complete_source> source = list_source(r.words, s.view);
        auto_complete_window_presenter& list = s.control->list_window();
        ASSERT_TRUE(list.show(*source, 2, 0));
        auto_complete_window* win = list.window();
        ASSERT_NE(win, nullptr);
        table_control& t = win->table();
        rect frame = s.window_of(*win);
        rect margin = win->content_margin();
        double area_w = frame.width() - margin.x0 - margin.x1;
        double area_h = frame.height() - margin.y0 - margin.y1;
        rect tm = t.content_margin();
        if (r.width > 0) {
            EXPECT_EQ(area_w, tm.x0 + tm.x1 + r.width);
        } else {
            EXPECT_GT(area_w, 300);
            EXPECT_LT(area_w, 1200);
        }
        EXPECT_EQ(area_h, r.height * t.row_height());
        // The window rectangle is the list's.
        rect wr = list.window_rect();
        EXPECT_EQ(wr.x0, frame.x0);
        EXPECT_EQ(wr.y1, frame.y1);

        // The first row's text starts at the word's first letter.
        win->run_pending_layout();
        table_row* first = t.slot_control(0);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(first->content(), nullptr);
        control* label = first->content();
        while (!label->children().empty())
            label = label->children().front().get();
        // (Unless the monitor's right edge pushed the window left.)
        if (frame.x1 < 1280)
            EXPECT_EQ(frame.x0 + label->frame_in_window().x0, s.screen_of(2).x);
        else
            EXPECT_EQ(frame.x1, 1280);
        list.hide();
        EXPECT_EQ(list.window(), nullptr);
        EXPECT_GT(list.window_rect().x0, list.window_rect().x1);
    }

    // A word scrolled out of sight: no window.
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += "line " + std::to_string(i) + "\n";
    popup_setup far(text, {100, 100}, 400, 100);
    SP<auto_complete_source> source = list_source(words(3, 2), far.view);
    EXPECT_FALSE(far.control->list_window().show(*source, int64_t(text.find("line 50")), 0));
    EXPECT_EQ(far.control->list_window().window(), nullptr);
}

// Through the control: "auto_complete" opens the list in a window (it used to answer "could not
// be placed"); a popup with flag 16 and the list exclude each other; without it the popup stands
// beside the list.
void AutoCompleteInTheWindow() {
    popup_setup s("print\nprivate\nprimary\n\npr", {100, 100}, 400, 200);
    s.select(26, 26);
    auto_complete_host& host = s.control->auto_complete();
    host.run_auto_complete(0);
    ASSERT_TRUE(host.auto_complete_visible());
    auto_complete_window* win = s.control->list_window().window();
    ASSERT_NE(win, nullptr);
    ASSERT_NE(win->popup_native_window(), nullptr);
    EXPECT_TRUE(s.hw.platform.find(win->popup_native_window()->native_window())->shown);
    EXPECT_EQ(win->table().source()->size(), 3);
    host.auto_complete_select(1);
    EXPECT_TRUE(win->table().is_row_selected(1));

    SP<text_control_popup_window> beside = popup_plain(s, -1, {80, 30});
    s.control->show_popup(beside, 0);
    ASSERT_EQ(s.control->popup(), beside.get());
    rect list = s.control->list_window().window_rect();
    rect pw = s.window_of(*beside);
    EXPECT_EQ(pw.x0, list.x1 + 4);
    EXPECT_EQ(pw.y0, list.y0);

    // Flag 16: showing the popup hides the list; showing the list hides the popup.
    s.control->show_popup(popup_plain(s, -1, {80, 30}), 16);
    EXPECT_FALSE(host.auto_complete_visible());
    ASSERT_NE(s.control->popup(), nullptr);
    host.run_auto_complete(0);
    EXPECT_TRUE(host.auto_complete_visible());
    EXPECT_EQ(s.control->popup(), nullptr);
    host.hide_auto_complete();
    EXPECT_EQ(s.control->list_window().window(), nullptr);

    // A left click on a row commits that row and closes the list: the press selects it, the
    // release over the same row commits it. Other buttons commit nothing.
    host.run_auto_complete(0);
    ASSERT_TRUE(host.auto_complete_visible());
    win = s.control->list_window().window();
    ASSERT_NE(win, nullptr);
    win->run_pending_layout();
    auto_complete_source* rows = host.handler().source();
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->size(), 3);
    const std::string third = rows->items()[size_t(rows->item_of_row(2))].text.to_string();
    table_row* slot = win->table().slot_control(2);
    ASSERT_NE(slot, nullptr);
    const rect r = slot->frame_in_window();
    const vec2 at{(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
    auto* native = static_cast<window_impl*>(win->popup_native_window());
    s.hw.send(native, headless_windows::button(at, 3, 1));
    s.hw.send(native, headless_windows::button(at, 3, 0));
    EXPECT_TRUE(host.auto_complete_visible());
    s.hw.send(native, headless_windows::button(at, 1, 1));
    EXPECT_TRUE(host.auto_complete_visible());
    EXPECT_TRUE(win->table().is_row_selected(2));
    s.hw.send(native, headless_windows::button(at, 1, 0));
    EXPECT_FALSE(host.auto_complete_visible());
    EXPECT_EQ(s.control->list_window().window(), nullptr);
    EXPECT_EQ(s.control->buffer_text(), "print\nprivate\nprimary\n\n" + third);
    px_run_deferred_calls();
}

// The buffer's words are read once its text has been quiet for a while: text arriving every 100
// ms (output streaming into a panel, steady typing) gets no reading slice, which would otherwise
// cost each arrival a slice; 300 ms of quiet brings the words up to date. (The headless windows'
// timers drive the clock.)
void AutoCompleteWordsWaitForAPause() {
    popup_setup s("print\nprivate\n", {100, 100}, 400, 200);
    auto_complete_host& host = s.control->auto_complete();
    for (int i = 0; i < 8; ++i) {
        s.buffer->begin_edit(substring());
        s.buffer->insert(s.buffer->size(), usubstring(U"word\n"), false);
        s.buffer->end_edit(false, false);
        s.hw.timers.advance(100);
        buffer_test::run_due_ui_work();
        EXPECT_TRUE(host.handler().words_stale()) << "after " << i + 1 << " arrivals";
    }
    s.hw.timers.advance(auto_complete_host::words_idle_ms);
    for (int i = 0; i < 100 && host.handler().words_stale(); ++i) {
        buffer_test::run_due_ui_work();
        s.hw.timers.advance(1);
    }
    EXPECT_FALSE(host.handler().words_stale());
}

// Saving the buffer closes the list.
void AutoCompleteClosesOnSave() {
    popup_setup s("print\nprivate\nprimary\n\npr", {100, 100}, 400, 200);
    const std::filesystem::path path =
        std::filesystem::path(::testing::TempDir()) / "auto_complete_closes_on_save.txt";
    s.buffer->set_source(std::make_unique<FileBufferSource>(path.string(), 0));
    s.select(26, 26);
    auto_complete_host& host = s.control->auto_complete();
    host.run_auto_complete(0);
    ASSERT_TRUE(host.auto_complete_visible());
    ASSERT_TRUE(s.buffer->save(encoding_undefined, save_options()));
    EXPECT_FALSE(host.auto_complete_visible());
    EXPECT_EQ(s.control->list_window().window(), nullptr);
    std::ifstream saved(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}),
              "print\nprivate\nprimary\n\npr");
    std::filesystem::remove(path);
}

} // namespace

TEST(TextPopups, PlacementImagesRestylingSizesAndHideFlags) {
    TextPopupPlacement();
    HtmlPopups();
    PopupHideFlags();
    AutoCompleteWindowSizes();
    AutoCompleteInTheWindow();
    AutoCompleteClosesOnSave();
    AutoCompleteWordsWaitForAPause();
}
