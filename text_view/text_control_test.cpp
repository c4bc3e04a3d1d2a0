// The text control headless: blink curves and caret geometry with an injected clock and timer,
// typing with its gluing and tentative input, the input client's compositions, command rewriting
// and context keys, and the control's size, tiles, scroll position and painting. The control is
// the root of a recording window, over DejaVu Sans Mono and the shipped "Lumarin Dawn" scheme.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "auto_complete_handler.h"
#include "auto_complete_host.h"
#include "cairo_render_context.h"
#include "caret.h"
#include "char_buffer.h"
#include "clock.h"
#include "command.h"
#include "context_condition.h"
#include "glyph_recording_test_support.h"
#include "headless_window.h"
#include "json.h"
#include "layer.h"
#include "layout_token_renderer.h"
#include "log.h"
#include "measuring_font.h"
#include "px_canvas_font_factory.h"
#include "px_event.h"
#include "recording_render_context_test_support.h"
#include "recording_window_test_support.h"
#include "resource_loader.h"
#include "resource_test_support.h"
#include "scheme_globals.h"
#include "scroll_area_control.h"
#include "settings.h"
#include "styler.h"
#include "styler_manager.h"
#include "syntax_lexer.h"
#include "syntax_loader.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_test_support.h"
#include "text_buffer_view.h"
#include "text_control.h"
#include "text_control_environment.h"
#include "text_control_test_world.h"
#include "text_scope_selectors.h"
#include "timer_scheduler.h"
#include "token_storage.h"
#include "ustring.h"
#include "value.h"
#include "view_editing.h"
#include "view_style_services.h"
#include "window_composition.h"
#include "work_queue.h"

namespace {

using buffer_test::fake_clock;

// A control over a fresh buffer, as the root of a focused recording window.
struct control_setup {
    explicit control_setup(const std::string& text, const char* extra_settings = "{}")
        : environment(shared_world().environment) {
        set_view_style_services(shared_world().services.get());
        buffer = environment.create_buffer();
        view = make_sp<TextBufferView>(buffer, &environment.font_factory());
        SP<settings> layer = make_sp<settings>();
        value v;
        EXPECT_TRUE(parse_json(substring(R"({"font_face": "DejaVu Sans Mono",
            "color_scheme": "Packages/Default/Lumarin Dawn.lumarin-color-scheme"})"),
                               v));
        for (auto& [key, member] : v.as_object())
            layer->set(substring(key), member);
        value extra;
        EXPECT_TRUE(parse_json(substring(extra_settings), extra));
        for (auto& [key, member] : extra.as_object())
            layer->set(substring(key), member);
        view->set_settings(layer);
        buffer->begin_edit(substring());
        buffer->insert(0, usubstring(string_to_ustring(text)), true);
        buffer->end_edit(false, false);
        buffer->clear_undo_history();
        control = make_sp<dozudev_text_control>(view, environment);
        control->set_clock([this] { return seconds; });
        control->set_system_blink_period([this] { return system_period; });
        control->set_scheduler([this](std::function<void()> fn, int32_t ms) {
            SP<timeout_work_proxy> p = make_sp<timeout_work_proxy>(std::move(fn));
            scheduled.push_back({ms, p});
            return p;
        });
        control->set_frame({0, 0, 400, 200});
        window.set_root(control);
        control->on_viewport_changed({0, 0, 400, 200}, {0, 0, 400, 200});
        buffer_test::run_due_ui_work();
        control->run_pending_layout();
    }
    ~control_setup() {
        window.set_root(nullptr);
        control = nullptr;
        view = nullptr;
        buffer = nullptr;
        buffer_test::run_due_ui_work();
        set_view_style_services(nullptr);
    }

    void select(std::vector<SelectionRegion> regions) {
        buffer->begin_edit(substring());
        RegionSet s;
        for (const SelectionRegion& r : regions)
            s.add(r);
        view_set_selection(*view, s);
        buffer->end_edit(false, false);
        control->run_pending_layout();
    }
    bool type(char32_t c) {
        px_event e{};
        e.type = px_event_char;
        e.code_point = int32_t(c);
        bool taken = control->on_event(e);
        control->run_pending_layout();
        return taken;
    }
    std::string text() { return control->buffer_text(); }
    std::string top_command() {
        const UndoStack& s = buffer->undo_history().undo_stack;
        return s.empty() ? std::string() : s.back().command_text().to_string();
    }
    size_t undo_size() { return buffer->undo_history().undo_stack.size(); }
    std::vector<std::pair<int64_t, int64_t>> selection() {
        std::vector<std::pair<int64_t, int64_t>> out;
        for (const SelectionRegion& r : view->selection->selection)
            out.emplace_back(r.a, r.b);
        return out;
    }
    double line_height() { return view->draw.fonts[0]->height(); }

    static text_control_test::world& shared_world() { return text_control_test::shared_world(); }

    text_control_environment& environment;
    SP<TextBuffer> buffer;
    SP<TextBufferView> view;
    SP<dozudev_text_control> control;
    recording_window window;
    double seconds = 100.0;
    double system_period = 0;
    std::vector<std::pair<int32_t, SP<timeout_work_proxy>>> scheduled;
};

} // namespace

TEST(CaretBlink, AlphaAndNextChangeForTheFourStyles) {
    // Blink with a period of 1 s: fully visible for the first half, then hidden.
    for (double t : {0.0, 0.2, 0.46, 1.0, 1.3})
        EXPECT_EQ(caret_alpha(10 + t, 10, 1.0, caret_style_kind::blink), 255) << t;
    for (double t : {0.5, 0.7, 0.96, 1.5})
        EXPECT_EQ(caret_alpha(10 + t, 10, 1.0, caret_style_kind::blink), 0) << t;
    EXPECT_NEAR(caret_next_change(10, 10, 1.0, caret_style_kind::blink), 0.5, 1e-9);
    EXPECT_NEAR(caret_next_change(10.5, 10, 1.0, caret_style_kind::blink), 0.5, 1e-9);
    // Solid, no period, or before the phase began: always fully visible; nothing changes.
    struct steady {
        double now, start, period;
        caret_style_kind style;
    } steady_cases[] = {{12.3, 10, 1, caret_style_kind::solid},
                        {12.3, 10, 0, caret_style_kind::blink},
                        {9.0, 10, 1, caret_style_kind::smooth}};
    for (const steady& c : steady_cases) {
        EXPECT_EQ(caret_alpha(c.now, c.start, c.period, c.style), 255);
        if (c.now > c.start) {
            EXPECT_NEAR(caret_next_change(c.now, c.start, c.period, c.style), 0.1, 1e-9);
        }
    }
    // Smooth and phase: sixteen levels below full, and the fade starts a quarter period early.
    for (caret_style_kind style : {caret_style_kind::smooth, caret_style_kind::phase}) {
        std::set<int> levels;
        double first_change = -1;
        for (int k = 0; k < 60; ++k) {
            uint8_t a = caret_alpha(10 + k / 30.0, 10, 1.0, style);
            levels.insert(a);
            if (a != 255) {
                EXPECT_EQ(a % 16, 0) << a;
            }
            if (first_change < 0 && a != 255)
                first_change = k / 30.0;
        }
        EXPECT_GT(levels.size(), 4u);
        EXPECT_GT(first_change, 0.25);
        EXPECT_LT(first_change, 0.5);
    }
    // The time is quantised to 1/30 s.
    EXPECT_EQ(caret_alpha(10.4999, 10, 1.0, caret_style_kind::blink),
              caret_alpha(10.5, 10, 1.0, caret_style_kind::blink));
}

static void CaretsBlinkAndTakeTheirShape() {
    control_setup s("ab\tc\n", R"({"caret_style": "blink", "caret_blink_interval": 1.0})");
    // One caret at 0, blinking with a layer of its own, a tick at the first change.
    ASSERT_EQ(s.control->carets().size(), 1u);
    const caret_entry& one = s.control->carets()[0];
    ASSERT_TRUE(one.caret);
    EXPECT_TRUE(one.caret->own_layer);
    EXPECT_EQ(color_alpha(one.caret->caret_color), 255);
    ASSERT_EQ(s.scheduled.size(), 1u);
    EXPECT_EQ(s.scheduled[0].first, 500);
    s.seconds += 0.5;
    s.scheduled[0].second->fire();
    EXPECT_EQ(color_alpha(s.control->carets()[0].caret->caret_color), 0);
    ASSERT_EQ(s.scheduled.size(), 2u);
    EXPECT_EQ(s.scheduled[1].first, 500);
    // A selection change restarts the phase: fully visible again.
    s.select({{1, 1}});
    EXPECT_EQ(color_alpha(s.control->carets()[0].caret->caret_color), 255);
    EXPECT_EQ(s.control->caret_phase_start(), s.seconds);

    // Three carets: three controls, none with its own layer; the bar is as tall as the font's
    // line and as wide as "caret_extra_width" + 1.
    s.select({{0, 0}, {2, 2}, {5, 5}});
    ASSERT_EQ(s.control->carets().size(), 3u);
    for (const caret_entry& e : s.control->carets()) {
        EXPECT_FALSE(e.caret->own_layer);
        EXPECT_EQ(e.caret->shape, caret_shape_bar);
        EXPECT_EQ(e.caret->frame().width(), 1);
        EXPECT_DOUBLE_EQ(e.caret->frame().height(), s.line_height());
    }
    EXPECT_LT(s.control->carets()[0].caret->frame().x0, s.control->carets()[1].caret->frame().x0);
    EXPECT_GT(s.control->carets()[2].caret->frame().y0, s.control->carets()[1].caret->frame().y0);

    // Block carets (overwrite without inverse caret: an underline), by what lies under them.
    double space = s.view->draw.fonts[0]->char_width(U' ');
    double x_width = s.view->draw.fonts[0]->char_width(U'x');
    double b_width = s.view->draw.fonts[0]->char_width(U'b');
    s.control->toggle_overwrite();
    struct block_case {
        const char* name;
        SelectionRegion region;
        double width;
        int64_t at; // the text point the block covers
    } blocks[] = {
        {"at the end of the buffer: a space", {5, 5}, space, 5},
        {"on a tab: an x", {2, 2}, x_width, 2},
        {"on a newline: an x", {4, 4}, x_width, 4},
        {"a forward selection: its last character", {0, 2}, b_width, 1},
        {"a backward selection: the character at b", {2, 1}, b_width, 1},
    };
    for (const block_case& c : blocks) {
        SCOPED_TRACE(c.name);
        s.select({c.region});
        ASSERT_EQ(s.control->carets().size(), 1u);
        const caret_entry& e = s.control->carets()[0];
        EXPECT_EQ(e.caret->shape, caret_shape_underline);
        EXPECT_DOUBLE_EQ(e.width, std::floor(c.width + 0.5));
        EXPECT_DOUBLE_EQ(e.position.x, s.view->renderer->text_to_layout(c.at).x);
        EXPECT_DOUBLE_EQ(e.caret->frame().height(), 2);
    }
    s.control->toggle_overwrite();

    // Losing the focus removes the carets; the next tick finds no focus and stops.
    s.window.focused = false;
    s.control->update_carets();
    EXPECT_TRUE(s.control->carets().empty());
    EXPECT_EQ(s.control->first_child(), nullptr);
    EXPECT_FALSE(s.control->blink_scheduled());
}

static void CaretHeightAndBlinkSettings() {
    struct height_case {
        const char* settings;
        double extra; // added to the font's line size
        bool blinks;
    } cases[] = {
        {R"({"line_padding_top": -3})", -3, false},
        {R"({"line_padding_top": 5, "line_padding_bottom": 7})", 0, false},
        {R"({"line_padding_bottom": -2, "caret_style": "smooth"})", -2, false},
        {R"({"caret_style": "phase", "caret_blink_interval": 0.8})", 0, true},
    };
    for (const height_case& c : cases) {
        SCOPED_TRACE(c.settings);
        control_setup s("abc", c.settings);
        ASSERT_EQ(s.control->carets().size(), 1u);
        EXPECT_DOUBLE_EQ(s.control->carets()[0].caret->frame().height(), s.line_height() + c.extra);
        // The system reports no blinking (period 0) and the interval is 0 or absent.
        EXPECT_EQ(s.control->blink_scheduled(), c.blinks);
    }
    // With the system blinking, the smooth style schedules a tick.
    control_setup s("abc", R"({"caret_style": "smooth"})");
    s.system_period = 1.2;
    s.select({{1, 1}});
    EXPECT_TRUE(s.control->blink_scheduled());
}

static void TypingGluesAndRefuses() {
    fake_clock clock;
    {
        control_setup s("");
        // Typing glues into one "insert" entry up to 2000 ms after the entry's first step;
        // at 2001 ms it starts a new one.
        EXPECT_TRUE(s.type(U'a'));
        buffer_test::fake_clock::now += 2001;
        EXPECT_TRUE(s.type(U'b'));
        EXPECT_EQ(s.undo_size(), 2u);
        EXPECT_EQ(s.top_command(), R"(insert {"characters": "b"})");
        buffer_test::fake_clock::now += 2000;
        EXPECT_TRUE(s.type(U'c'));
        EXPECT_EQ(s.undo_size(), 2u);
        EXPECT_EQ(s.top_command(), R"(insert {"characters": "bc"})");
        EXPECT_EQ(s.text(), "abc");
        // Code point 8 is refused, 9 and 127 and every non-ASCII character are taken.
        struct char_case {
            char32_t c;
            bool taken;
        } chars[] = {{8, false},  {0, false},   {31, false},    {9, true},
                     {127, true}, {0xe9, true}, {0x1f600, true}};
        for (const char_case& c : chars)
            EXPECT_EQ(s.type(c.c), c.taken) << uint32_t(c.c);
        EXPECT_EQ(s.text(), ustring_to_string(U"abc\t\x7f\xe9\U0001f600"));
        // Overwrite mode names its entry "overwrite" and glues the same way.
        s.select({{0, 0}});
        s.control->toggle_overwrite();
        s.type(U'x');
        s.type(U'y');
        EXPECT_EQ(s.top_command(), R"(overwrite {"characters": "xy"})");
        EXPECT_EQ(s.text(), ustring_to_string(U"xyc\t\x7f\xe9\U0001f600"));
    }
    // Buffers that refuse typing and tentative input.
    struct refuse_case {
        const char* name;
        std::function<void(control_setup&)> arrange;
    } refusals[] = {
        {"command_mode",
         [](control_setup& s) {
             s.view->view_settings->set(substring("command_mode"),
                                        value::construct_from_bool(true));
         }},
        {"read-only", [](control_setup& s) { s.buffer->set_read_only(true); }},
        {"loading", [](control_setup& s) { s.buffer->set_loading_for_testing(true); }},
    };
    for (const refuse_case& c : refusals) {
        SCOPED_TRACE(c.name);
        control_setup s("x");
        c.arrange(s);
        EXPECT_FALSE(s.type(U'a'));
        EXPECT_FALSE(s.control->accepts_text_input());
        s.buffer->set_loading_for_testing(false);
        EXPECT_EQ(s.text(), "x");
    }
}

static void TentativeTypingOfAPendingKeySequence() {
    fake_clock clock;
    struct sequence_case {
        const char* name;
        bool matched;
        uint32_t pause_ms; // before the first key of the sequence
        std::string text;
        size_t entries;
    } cases[] = {
        {"the binding matches: the character goes", true, 10, "ab", 1},
        {"plain typing: kept and glued", false, 10, "abjk", 1},
        {"plain typing after a pause: its own entry", false, 2500, "abjk", 2},
    };
    for (const sequence_case& c : cases) {
        SCOPED_TRACE(c.name);
        control_setup s("");
        s.type(U'a');
        s.type(U'b');
        buffer_test::fake_clock::now += c.pause_ms;
        EXPECT_TRUE(s.control->accepts_text_input());
        s.type(U'j');
        EXPECT_EQ(s.text(), "abj");
        if (c.matched) {
            EXPECT_TRUE(s.control->on_input_sequence_cancel());
        } else {
            s.type(U'k');
            EXPECT_TRUE(s.control->on_input_sequence_end());
        }
        EXPECT_EQ(s.text(), c.text);
        EXPECT_EQ(s.undo_size(), c.entries);
        // A second end finds no mark and changes nothing.
        EXPECT_TRUE(s.control->on_input_sequence_end());
        EXPECT_EQ(s.undo_size(), c.entries);
        EXPECT_EQ(s.buffer->tentative_input_mark(), -1);
    }
}

static void InputClientCompositions() {
    control_setup s("one\ntwo\nthree");
    s.select({{3, 3}, {7, 7}, {13, 13}});
    // A two-character composition shows at all three carets; the cursor {2, 2} is after each.
    s.control->set_composition("ni", {2, 2});
    EXPECT_EQ(s.text(), "oneni\ntwoni\nthreeni");
    EXPECT_TRUE(s.control->has_composition());
    EXPECT_EQ(s.control->composition_range(), (px_text_range{17, 19}));
    EXPECT_EQ(s.selection(),
              (std::vector<std::pair<int64_t, int64_t>>{{5, 5}, {11, 11}, {19, 19}}));
    region_entry* shown = s.view->selection->find_named_regions(substring("input_client"));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->flags, 96u);
    // The commit ends the composition, then types the text at every caret as one entry.
    s.control->set_composition("", {0, 0});
    EXPECT_FALSE(s.control->has_composition());
    EXPECT_EQ(s.text(), "one\ntwo\nthree");
    EXPECT_TRUE(s.type(U'你'));
    EXPECT_EQ(s.text(), "one你\ntwo你\nthree你");
    EXPECT_EQ(s.top_command(), R"(insert {"characters": "你"})");
    view_undo(*s.view);
    EXPECT_EQ(s.text(), "one\ntwo\nthree");

    // Losing the focus mid-composition removes the composed text; the caret stays at its start.
    s.select({{3, 3}});
    s.control->set_composition("abc", {1, 2});
    EXPECT_EQ(s.text(), "oneabc\ntwo\nthree");
    EXPECT_EQ(s.control->selection_range(), (px_text_range{4, 5}));
    s.control->on_deactivated();
    EXPECT_EQ(s.text(), "one\ntwo\nthree");
    EXPECT_FALSE(s.control->has_composition());
    EXPECT_EQ(s.selection(), (std::vector<std::pair<int64_t, int64_t>>{{3, 3}}));

    // Read-only: cancelling restores the composition's regions as the selection, erases nothing.
    s.control->set_composition("zz", {0, 0});
    s.buffer->set_read_only(true);
    s.control->cancel_composition();
    EXPECT_EQ(s.text(), "onezz\ntwo\nthree");
    EXPECT_EQ(s.selection(), (std::vector<std::pair<int64_t, int64_t>>{{3, 5}}));
    EXPECT_FALSE(s.control->has_composition());
    s.buffer->set_read_only(false);

    // Ranges as an input method may send them: ordered and clamped to the text.
    struct range_case {
        const char* name;
        px_text_range range;
        std::string text;
    } ranges[] = {
        {"in order", {0, 3}, "one"},           {"reversed", {3, 0}, "one"},
        {"past the end", {13, 1000}, "ee"},    {"before the start", {-5, 2}, ""}, // no range
        {"both past the end", {500, 400}, ""},
    };
    for (const range_case& c : ranges)
        EXPECT_EQ(s.control->text_in_range(c.range), c.text) << c.name;
    s.control->insert_text("X", {1000, 17});
    EXPECT_EQ(s.text(), "onezz\ntwo\nthreeX");
    // A composition cursor outside the composed text stays inside it.
    s.select({{0, 0}});
    s.control->set_composition("pq", {7, -3});
    EXPECT_EQ(s.selection(), (std::vector<std::pair<int64_t, int64_t>>{{0, 2}}));
    s.control->cancel_composition();
    EXPECT_EQ(s.text(), "onezz\ntwo\nthreeX");
    // A backward selection answers its ends in order; none answers (-1, -1).
    s.select({{5, 2}});
    EXPECT_EQ(s.control->selection_range(), (px_text_range{2, 5}));
    EXPECT_EQ(s.control->composition_range(), (px_text_range{-1, -1}));
    // The candidate window goes below the caret's line.
    vec2 at = s.view->renderer->text_to_layout(6);
    rect r = s.control->caret_rect(6);
    EXPECT_DOUBLE_EQ(r.x0, at.x + s.control->text_offset());
    EXPECT_DOUBLE_EQ(r.y0, at.y + s.view->line_height());
    EXPECT_EQ(r.width(), 0);
    std::string face;
    double size = 0;
    s.control->font(face, size);
    EXPECT_EQ(face, "DejaVu Sans Mono");
    EXPECT_EQ(size, 10);
}

namespace {

// Rewrites by a table; "chain" makes a new name every time.
class rewriting_handler final : public dozudev_text_control::handler {
public:
    rewritten_command on_text_command(substring name, const value& args) override {
        asked.push_back(name.to_string());
        if (name == substring("chain") || name.to_string().starts_with("chain_"))
            return {"chain_" + std::to_string(asked.size()), args};
        auto it = rewrites.find(name.to_string());
        if (it == rewrites.end())
            return {};
        return {it->second, args};
    }
    void on_post_text_command(substring name, const value&) override {
        ran.push_back(name.to_string());
    }
    bool on_query_context(const context_condition& q) override {
        return q.key == substring("plugin_key");
    }
    std::map<std::string, std::string> rewrites;
    std::vector<std::string> asked;
    std::vector<std::string> ran;
};

// A command of every name, enabled, counting its runs.
class any_command final : public command {
public:
    any_command(std::string name, int* runs) : m_name(std::move(name)), m_runs(runs) {}
    const char* name() const override { return m_name.c_str(); }
    void run(const value&) override { ++*m_runs; }

private:
    std::string m_name;
    int* m_runs;
};

} // namespace

static void CommandRewritingAndContextKeys() {
    control_setup s("ab\ncd");
    auto owned = std::make_unique<rewriting_handler>();
    rewriting_handler* h = owned.get();
    s.control->set_plugin_handler(std::move(owned));
    // The commands a plugin could name.
    int runs = 0;
    struct extra_commands final : control_listener {
        int* runs;
        void add_commands(std::vector<command*>& out) override {
            for (const char* n : {"a_cmd", "b_cmd", "chain"})
                out.push_back(new any_command(n, runs));
            for (int i = 1; i < 100; ++i)
                out.push_back(new any_command("chain_" + std::to_string(i), runs));
        }
    } extra;
    extra.runs = &runs;
    s.control->add_listener(&extra);
    s.control->clear_command_map();
    // A and B rewrite each other: each is looked up once, A comes again, nothing runs.
    h->rewrites = {{"a_cmd", "b_cmd"}, {"b_cmd", "a_cmd"}};
    EXPECT_TRUE(s.control->run_command(substring("a_cmd"), value()));
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(h->asked, (std::vector<std::string>{"a_cmd", "b_cmd"}));
    // A plugin that never repeats a pair: stopped after 64 rewrites, nothing runs.
    h->asked.clear();
    EXPECT_TRUE(s.control->run_command(substring("chain"), value()));
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(h->asked.size(), size_t(dozudev_text_control::max_command_rewrites) + 1);
    // Without a rewrite the command runs and the plugin hears of it; an unknown one is false.
    h->rewrites.clear();
    EXPECT_TRUE(s.control->run_command(substring("a_cmd"), value()));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(h->ran, (std::vector<std::string>{"a_cmd"}));
    EXPECT_FALSE(s.control->run_command(substring("no_such_command"), value()));
    // The text commands are the control's own.
    s.select({{5, 5}});
    EXPECT_TRUE(s.control->run_command(substring("left_delete"), value()));
    EXPECT_EQ(s.text(), "ab\nc");
    s.control->remove_listener(&extra);

    // Context keys.
    s.select({{0, 0}, {3, 4}});
    auto query = [&](const char* key, int32_t op, value operand, bool all) {
        context_condition q;
        q.key = substring(key);
        q.oper = op;
        q.operand = std::move(operand);
        q.match_all = all;
        return s.control->query_context(q);
    };
    struct key_case {
        const char* key;
        int32_t op;
        value operand;
        bool all;
        bool want;
    } keys[] = {
        {"num_selections", 0, value::construct_from_int(2), false, true},
        {"num_selections", 1, value::construct_from_int(2), false, false},
        {"selection_empty", 0, value::construct_from_bool(true), true, false},
        {"selection_empty", 0, value::construct_from_bool(true), false, true},
        {"text", 0, value::construct_from_string("c"), false, false},
        {"text", 2, value::construct_from_string("c"), false, true},
        {"text", 2, value::construct_from_string("c"), true, false},
        {"preceding_text", 4, value::construct_from_string("^$"), false, true},
        {"following_text", 2, value::construct_from_string("ab"), false, true},
        {"auto_complete_visible", 0, value::construct_from_bool(false), false, true},
        {"popup_visible", 0, value::construct_from_bool(true), false, false},
        {"setting.auto_complete", 0, value::construct_from_bool(false), false, true},
        // Unknown keys go to the plugin host alone while there is one.
        {"plugin_key", 0, value(), false, true},
        {"control", 0, value::construct_from_string("dozudev_text_control"), false, false},
    };
    for (const key_case& c : keys)
        EXPECT_EQ(query(c.key, c.op, c.operand, c.all), c.want) << c.key << " " << c.op;
    // A bad pattern logs and answers false.
    EXPECT_FALSE(query("text", 4, value::construct_from_string("("), false));
    // Without a handler the control's own default answers "control".
    s.control->set_plugin_handler(nullptr);
    EXPECT_TRUE(query("control", 0, value::construct_from_string("dozudev_text_control"), false));
    EXPECT_FALSE(query("plugin_key", 0, value(), false));
}

// Records the bounds of custom drawing (the edge shadows).
class custom_recorder final : public recording_render_context {
public:
    void draw_custom(rect bounds, const void*, uint32_t, const void*, uint32_t,
                     render_custom_fn) override {
        custom.push_back(bounds);
    }
    std::vector<rect> custom;
};

static void SizeTilesScrollingAndPainting() {
    {
        // Edge shadows: on the right while there is more to scroll, on the left once scrolled.
        control_setup s(std::string(300, 'w'), R"({"word_wrap": false})");
        struct shadow_case {
            const char* name;
            double scroll_x;
            bool draw_shadows;
            size_t shadows;
        } cases[] = {{"at 0: the right one", 0, true, 1},
                     {"scrolled: both", 10, true, 2},
                     {"draw_shadows false: none", 10, false, 0}};
        for (const shadow_case& c : cases) {
            SCOPED_TRACE(c.name);
            s.view->viewport_position.x = c.scroll_x;
            s.view->draw.draw_shadows = c.draw_shadows;
            custom_recorder rc;
            s.control->draw_over_children(rc, {0, 0, 400, 200});
            ASSERT_EQ(rc.custom.size(), c.shadows);
            if (c.shadows > 0) {
                EXPECT_DOUBLE_EQ(rc.custom.back().x1,
                                 s.view->viewport_size.x + s.control->text_offset());
            }
        }
        // Nothing more to scroll, or words wrap: no right shadow.
        s.view->viewport_position.x = s.view->scroll_limit().x;
        s.view->draw.draw_shadows = true;
        custom_recorder rc;
        s.control->draw_over_children(rc, {0, 0, 400, 200});
        EXPECT_EQ(rc.custom.size(), 1u);
    }
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "line " + std::to_string(i) + "\n";
    {
        control_setup s(text, R"({"scroll_past_end": true, "word_wrap": false})");
        double line = s.view->line_height();
        size_constraints c = s.control->get_size_constraints();
        vec2 content = s.view->renderer->content_size();
        EXPECT_EQ(c.preferred.y, std::ceil(content.y - line + 200));
        double m = 2 * s.view->draw.fonts[0]->char_width(U'M');
        EXPECT_EQ(c.preferred.x, std::ceil(s.control->text_offset() + content.x + m));
        EXPECT_EQ(c.min.y, std::ceil(line + 1));
        // The gutter: its width, the margin and 13 pixels for the fold buttons.
        EXPECT_DOUBLE_EQ(s.control->text_offset(),
                         s.view->renderer->gutter_width(s.view->draw.line_numbers != 0) +
                             s.view->draw.margin + 13);
        // Tiles of sixteen lines over the text width.
        s.control->render_layer(nullptr, true);
        auto* tiles = dynamic_cast<tiled_layer*>(s.control->get_layer());
        ASSERT_TRUE(tiles);
        ASSERT_FALSE(tiles->tiles().empty());
        // The scroll position follows edits above it.
        s.control->set_scroll_position({0, 10 * line});
        vec2 before = s.control->scroll_position();
        s.buffer->begin_edit(substring());
        s.buffer->insert(0, usubstring(ustring(U"new\nnew\n")), true);
        s.buffer->end_edit(false, false);
        EXPECT_DOUBLE_EQ(s.control->scroll_position().y, before.y + 2 * line);
        EXPECT_FALSE(s.control->scrolls_horizontally() == false);
    }
    {
        // A huge padding: a tile is at most the larger of 2,048 pixels and one line.
        control_setup s("x", R"({"line_padding_top": 1000, "line_padding_bottom": 1000})");
        s.control->render_layer(nullptr, true);
        auto* tiles = dynamic_cast<tiled_layer*>(s.control->get_layer());
        ASSERT_TRUE(tiles);
        double line = std::trunc(s.view->line_height());
        std::set<int32_t> ys;
        for (const tiled_layer::tile& t : tiles->tiles())
            ys.insert(t.surface_y);
        ASSERT_GE(ys.size(), 2u);
        int32_t tile_height = *std::next(ys.begin()) - *ys.begin();
        EXPECT_EQ(tile_height, int32_t(std::max(2048.0, line)));
    }
    {
        // No viewport size: no layer.
        control_setup s("x");
        s.control->on_viewport_changed({0, 0, 0, 0}, {0, 0, 0, 0});
        s.control->release_layers();
        EXPECT_EQ(s.control->create_layer(nullptr), nullptr);
        // "word_wrap" at the window edge allows no horizontal scroll.
        control_setup w("x", R"({"word_wrap": true, "wrap_width": 0})");
        EXPECT_FALSE(w.control->scrolls_horizontally());
    }
    {
        // The placeholder shows in the "rulers" colour while the buffer is empty.
        control_setup s("");
        s.control->placeholder = U"Type here";
        glyph_recording_context rc;
        s.control->draw(rc, {0, 0, 400, 200}, {});
        ASSERT_FALSE(rc.glyph_calls.empty());
        color rulers = color_from_float_color(
            dynamic_cast<Styler*>(s.view->draw.scheme.get())->scheme()->globals().rulers);
        for (const auto& call : rc.glyph_calls)
            EXPECT_EQ(call.c, rulers);
        // Typing one character replaces it by the text.
        s.type(U'q');
        glyph_recording_context typed;
        s.control->draw(typed, {0, 0, 400, 200}, {});
        ASSERT_FALSE(typed.glyph_calls.empty());
        EXPECT_NE(typed.glyph_calls[0].c, rulers);
    }
}

// "text", "preceding_text" and "following_text" on random texts and selections, under each
// regular-expression operator with and without match_all, against python3's `re` given the whole
// text and the regions (it cuts the tested texts itself), with the engine's defaults (DOTALL,
// MULTILINE).
static std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text)
        out += c == '\n' ? std::string("\\n") : c == '\t' ? std::string("\\t") : std::string(1, c);
    return out;
}

static void ContextTextKeysAgreeWithPython() {
    control_setup s("");
    std::mt19937 random(52);
    const char* const patterns[] = {"a+",     "b$",     "^a",    "[ab]c", ".*",  "\\w+",
                                    "^\\s*$", "x|y",    "é",     "\\d",   "a.b", "^$",
                                    "c\\s",   "[^a ]+", "(ab)+", "b?c",   " $",  "^ *"};
    const char* const keys[] = {"text", "preceding_text", "following_text"};
    const char32_t alphabet[] = {U'a', U'b', U'c', U' ', U'\n', U'x', U'é', U'1', U'\t'};
    struct query_case {
        std::string text;
        std::vector<std::pair<int64_t, int64_t>> regions;
        int key, pattern, op;
        bool all;
        bool ours;
    };
    std::vector<query_case> cases;
    for (int t = 0; t < 60; ++t) {
        ustring text;
        size_t n = random() % 24;
        for (size_t i = 0; i < n; ++i)
            text += alphabet[random() % std::size(alphabet)];
        s.buffer->begin_edit(substring());
        SelectionRegion all(0, s.buffer->size());
        s.buffer->replace(all, usubstring(text), true);
        s.buffer->end_edit(false, false);
        RegionSet selection;
        int count = 1 + int(random() % 3);
        for (int r = 0; r < count; ++r) {
            int64_t a = int64_t(random() % (n + 1)), b = int64_t(random() % (n + 1));
            selection.add(SelectionRegion(a, b));
        }
        s.select(selection.regions());
        std::vector<std::pair<int64_t, int64_t>> regions = s.selection();
        for (int k = 0; k < 3; ++k) {
            for (int p = 0; p < int(std::size(patterns)); ++p) {
                for (int op = 2; op <= 5; ++op) {
                    for (bool match_all : {false, true}) {
                        context_condition q;
                        q.key = substring(keys[k]);
                        q.oper = op;
                        q.operand = value::construct_from_string(patterns[p]);
                        q.match_all = match_all;
                        cases.push_back(
                            {s.text(), regions, k, p, op, match_all, s.control->query_context(q)});
                    }
                }
            }
        }
    }
    // One JSON line per case for python.
    std::string input;
    for (const query_case& c : cases) {
        value_object o;
        o["text"] = value::construct_from_string(c.text);
        std::vector<value> regions;
        for (auto [a, b] : c.regions)
            regions.push_back(
                value::construct_array_move({value::construct_int(a), value::construct_int(b)}));
        o["regions"] = value::construct_array_move(std::move(regions));
        o["key"] = value::construct_from_string(keys[c.key]);
        o["pattern"] = value::construct_from_string(patterns[c.pattern]);
        o["op"] = value::construct_int(c.op);
        o["all"] = value::construct_from_bool(c.all);
        char_buffer line;
        value::construct_object_move(std::move(o)).to_json(line);
        input.append(line.data(), line.size());
        input += "\n";
    }
    std::string dir = std::filesystem::temp_directory_path() / "text_control_context_XXXXXX";
    ASSERT_TRUE(mkdtemp(dir.data()));
    std::string in_path = dir + "/cases.jsonl", out_path = dir + "/answers.txt";
    std::ofstream(in_path, std::ios::binary) << input;
    const char* script = R"PY(
import json, re, sys
out = []
for line in open(sys.argv[1], encoding="utf-8"):
    c = json.loads(line)
    t = c["text"]
    def line_start(p):
        return t.rfind("\n", 0, p) + 1
    def line_end(p):
        e = t.find("\n", p)
        return len(t) if e < 0 else e
    # The engine's defaults: "." matches a line feed, "^" and "$" match at every line.
    rx = re.compile(c["pattern"], re.DOTALL | re.MULTILINE)
    passes = []
    for a, b in c["regions"]:
        lo, hi = min(a, b), max(a, b)
        if c["key"] == "text":
            s = t[lo:hi]
        elif c["key"] == "preceding_text":
            s = t[line_start(lo):hi]
        else:
            s = t[lo:line_end(hi)]
        op = c["op"]
        if op == 2: ok = rx.fullmatch(s) is not None
        elif op == 3: ok = rx.fullmatch(s) is None
        elif op == 4: ok = rx.search(s) is not None
        else: ok = rx.search(s) is None
        passes.append(ok)
    out.append("1" if (all(passes) if c["all"] else any(passes)) else "0")
open(sys.argv[2], "w").write("".join(out))
)PY";
    std::string script_path = dir + "/answer.py";
    std::ofstream(script_path) << script;
    ASSERT_EQ(std::system(("python3 " + script_path + " " + in_path + " " + out_path).c_str()), 0);
    std::string answers;
    std::getline(std::ifstream(out_path), answers);
    ASSERT_EQ(answers.size(), cases.size());
    size_t differ = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const query_case& c = cases[i];
        if (c.ours == (answers[i] == '1'))
            continue;
        if (++differ <= 12)
            ADD_FAILURE() << keys[c.key] << " " << patterns[c.pattern] << " op " << c.op
                          << (c.all ? " all" : " any") << " on " << escaped(c.text) << " regions "
                          << c.regions.size() << " (" << c.regions[0].first << ","
                          << c.regions[0].second << "): ours " << c.ours;
    }
    std::printf("context keys: %zu cases, %zu differ from python's re\n", cases.size(), differ);
    std::filesystem::remove_all(dir);
}

// One test process pays once for loading the packages and fonts.
namespace {

// The auto-complete list hosted by the control: typing opens it once, after the last key and
// the delay; the commands and the context key reach it; Escape's command hides it on the next
// turn of the queue.
class recording_list_window final : public auto_complete_presenter {
public:
    bool show(auto_complete_source&, int64_t, int32_t) override {
        ++shows;
        return true;
    }
    void select(int32_t) override {}
    void hide() override { ++hides; }
    int shows = 0;
    int hides = 0;
};

void AutoCompleteHosting() {
    fake_clock clock;
    control_setup s("x\nprint\nprivate\n\n",
                    R"j({"auto_complete_selector": "text", "auto_complete_delay": 5})j");
    recording_list_window list;
    s.control->auto_complete().set_presenter(&list);
    context_condition visible;
    visible.key = substring("auto_complete_visible");
    s.select({SelectionRegion(16, 16)});
    EXPECT_TRUE(s.type(U'p'));
    EXPECT_TRUE(s.type(U'r'));
    // The delay is kept to at least 10 ms; the first key's opening was overtaken by the second.
    buffer_test::fake_clock::now += 5;
    buffer_test::run_due_ui_work();
    EXPECT_EQ(list.shows, 0);
    buffer_test::fake_clock::now += 5;
    buffer_test::run_due_ui_work();
    EXPECT_EQ(list.shows, 1);
    EXPECT_TRUE(s.control->query_context(visible));
    auto_complete_handler& h = s.control->auto_complete().handler();
    ASSERT_NE(h.source(), nullptr);
    ASSERT_EQ(h.source()->size(), 2);
    // "auto_complete" while showing moves down; "commit_completion" puts the row in.
    EXPECT_TRUE(s.control->run_command(substring("auto_complete"), value()));
    EXPECT_EQ(h.selected_row(), 1);
    std::string chosen = h.source()->items()[size_t(h.source()->item_of_row(1))].text.to_string();
    EXPECT_TRUE(s.control->run_command(substring("commit_completion"), value()));
    EXPECT_EQ(s.text(), "x\nprint\nprivate\n" + chosen + "\n");
    EXPECT_FALSE(s.control->query_context(visible));

    // Typing a space, a digit or a letter inside a word never opens it; ctrl+space's command
    // does, and Escape's closes it after the running command.
    s.select({SelectionRegion(0, 0)});
    for (char32_t c : {U'7', U' '}) {
        EXPECT_TRUE(s.type(c));
        buffer_test::fake_clock::now += 20;
        buffer_test::run_due_ui_work();
    }
    EXPECT_TRUE(s.type(U'p'));
    buffer_test::fake_clock::now += 20;
    buffer_test::run_due_ui_work();
    EXPECT_EQ(list.shows, 1);
    EXPECT_TRUE(
        s.control->run_command(substring("auto_complete"),
                               resource_test::json_value(R"j({"disable_auto_insert": true})j")));
    EXPECT_EQ(list.shows, 2);
    EXPECT_TRUE(s.control->run_command(substring("hide_auto_complete"), value()));
    EXPECT_TRUE(s.control->query_context(visible));
    buffer_test::run_due_ui_work();
    EXPECT_FALSE(s.control->query_context(visible));
    s.control->auto_complete().set_presenter(nullptr);
}

} // namespace

TEST(TextControl, CaretsTypingInputClientCommandsAndPainting) {
    CaretsBlinkAndTakeTheirShape();
    CaretHeightAndBlinkSettings();
    TypingGluesAndRefuses();
    TentativeTypingOfAPendingKeySequence();
    InputClientCompositions();
    CommandRewritingAndContextKeys();
    SizeTilesScrollingAndPainting();
    ContextTextKeysAgreeWithPython();
    AutoCompleteHosting();
}

// Typing a comment opener at the top of a C file changes every line below: the lexing left for
// later waits until the buffer rests, then runs in slices, each scheduled after the one before,
// and what it leaves equals lexing the text from scratch. Typing again starts the wait again.
TEST(TextControl, LexingLeftForLaterRunsInIdleSlices) {
    std::string text;
    for (int i = 0; i < 700; ++i)
        text += "int value_" + std::to_string(i) + " = compute(alpha, beta);\n";
    control_setup s(text, R"({"syntax": "Packages/C/C.tmLanguage", "auto_complete": false})");
    TokenStorage& storage = s.buffer->storage();
    storage.tokenize_up_to(storage.size());
    ASSERT_FALSE(storage.lexing_pending());
    s.select({SelectionRegion(0, 0)});
    // The idle lexing's timers among the others the control schedules.
    auto lex_timers = [&s](int32_t ms) {
        std::vector<SP<timeout_work_proxy>> out;
        for (auto& [delay, proxy] : s.scheduled)
            if (delay == ms && proxy->pending())
                out.push_back(proxy);
        return out;
    };
    s.scheduled.clear();
    EXPECT_TRUE(s.type(U'/'));
    EXPECT_TRUE(s.type(U'*'));
    std::vector<SP<timeout_work_proxy>> first = lex_timers(dozudev_text_control::idle_lex_delay_ms);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(s.type(U' '));
    EXPECT_FALSE(first[0]->pending()); // the wait started again
    ASSERT_TRUE(s.control->idle_lex_scheduled());
    ASSERT_EQ(lex_timers(dozudev_text_control::idle_lex_delay_ms).size(), 1u);
    EXPECT_TRUE(storage.lexing_pending());

    // Each look at the clock finds a tenth of a millisecond gone: a slice keeps to its time by
    // this clock, whatever the machine's speed, and stops at a line end.
    const double bound = dozudev_text_control::idle_lex_slice_ms / 1000.0;
    s.control->set_clock([&s] { return s.seconds += 0.0001; });
    int slices = 0;
    while (s.control->idle_lex_scheduled()) {
        ASSERT_LT(slices, 1000);
        std::vector<SP<timeout_work_proxy>> due =
            lex_timers(slices == 0 ? dozudev_text_control::idle_lex_delay_ms
                                   : dozudev_text_control::idle_lex_step_ms);
        ASSERT_EQ(due.size(), 1u) << "slice " << slices;
        double started = s.seconds;
        int64_t from = storage.first_pending_position();
        due[0]->fire();
        // Within its time and one look at the clock past it (the slice's closing reads).
        EXPECT_LE(s.seconds - started, bound + 0.0005) << "slice " << slices;
        int64_t to = storage.lexing_pending() ? storage.first_pending_position() : storage.size();
        EXPECT_GT(to, from) << "slice " << slices;
        if (storage.lexing_pending()) {
            int32_t row = 0, col = 0;
            storage.rowcol(to, row, col);
            EXPECT_EQ(col, 0) << "slice " << slices;
        }
        ++slices;
    }
    EXPECT_FALSE(storage.lexing_pending());
    // About 26,500 code points, every line now inside the comment: several slices.
    EXPECT_GE(slices, 3);
    TokenStorage fresh(SP<SyntaxLexer>(storage.syntax()), nullptr);
    ustring all = storage.text();
    fresh.insert(0, usubstring(all));
    for (int64_t p = 0; p < storage.size(); p += 97)
        ASSERT_EQ(storage.scope_at(p), fresh.scope_at(p)) << p;
    EXPECT_EQ(storage.scope_at(storage.size() - 5)->text().to_string().find("comment") !=
                  std::string::npos,
              true);
}

// A large text goes in plain and the idle lexing goes forward from its start; rows shown far past
// it are lexed ahead by the paint, so that they take their scopes' colours at once.
TEST(TextControl, PlainTextShownFarPastTheLexingIsLexedAheadByThePaint) {
    control_setup s("", R"({"syntax": "Packages/C/C.tmLanguage", "auto_complete": false})");
    const std::string line = "int value = compute(alpha, beta); // note\n";
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += line;
    TokenStorage& storage = s.buffer->storage();
    storage.begin_plain_text();
    s.buffer->begin_edit(substring());
    s.buffer->insert(0, usubstring(string_to_ustring(text)), true);
    s.buffer->end_edit(false, false);
    s.control->run_pending_layout();
    ASSERT_TRUE(storage.has_plain_text());
    const int64_t last_line = storage.size() - static_cast<int64_t>(line.size());
    auto scope_name = [&](int64_t p) { return storage.scope_at(p)->text().to_string(); };
    ASSERT_EQ(scope_name(last_line).find("storage"), std::string::npos);
    s.view->viewport_position.y = s.view->scroll_limit().y;
    s.view->shown_position = s.view->viewport_position;
    constexpr int w = 400, h = 200;
    std::vector<uint32_t> pixels(size_t(w) * h, 0u);
    pixel_buffer buffer{pixels.data(), w, h, w};
    cairo_render_context context(buffer, {0, 0, w, h}, 1.0);
    s.control->draw(context, {0, 0, double(w), double(h)}, {0, 0});
    EXPECT_NE(scope_name(last_line).find("storage.type"), std::string::npos);
    EXPECT_NE(scope_name(last_line + static_cast<int64_t>(line.find("//")) + 3).find("comment"),
              std::string::npos);
    // The idle lexing has still to get there.
    EXPECT_LT(storage.first_pending_position(), last_line - TokenStorage::plain_reach);
    while (storage.lex_pending(1 << 16)) {
    }
    TokenStorage fresh(SP<SyntaxLexer>(storage.syntax()), nullptr);
    ustring all = storage.text();
    fresh.insert(0, usubstring(all));
    for (int64_t p = 0; p < storage.size(); p += 97)
        ASSERT_EQ(storage.scope_at(p), fresh.scope_at(p)) << p;
}

// The loading bar, in pixels of a headless paint: after 0.5 s of loading, a bar 2 pixels high and
// three quarters of the control wide, centred; before that, and once loaded, none. Nothing else
// is painted while loading (the text "x" is not).
TEST(TextControl, TheLoadingBarShowsAfterHalfASecond) {
    control_setup s("xxxxxxxxxxxxxxxxxxxx\n");
    constexpr int w = 400, h = 200;
    struct bar_case {
        const char* name;
        bool loading;
        double started; // seconds before the paint; 0: unset
        bool bar;
    } cases[] = {
        {"after a second", true, 1.0, true},
        {"after 0.6 s", true, 0.6, true},
        {"after 0.3 s", true, 0.3, false},
        {"start unset", true, 0.0, false},
    };
    for (const bar_case& c : cases) {
        SCOPED_TRACE(c.name);
        s.buffer->set_loading_for_testing(c.loading, c.started > 0 ? s.seconds - c.started : 0);
        std::vector<uint32_t> pixels(size_t(w) * h, 0u);
        pixel_buffer buffer{pixels.data(), w, h, w};
        cairo_render_context context(buffer, {0, 0, w, h}, 1.0);
        s.control->draw(context, {0, 0, double(w), double(h)}, {0, 0});
        auto at = [&](int x, int y) { return pixels[size_t(y) * w + x]; };
        const uint32_t background = at(w - 1, h - 1);
        // The bar: y = floor(200 / 2) = 100, 2 high; x from floor((400 - 300) / 2) = 50, 300 wide.
        int differing = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                differing += at(x, y) != background;
        if (c.bar) {
            const uint32_t bar = at(50, 100);
            EXPECT_NE(bar, background);
            for (int y : {100, 101})
                for (int x = 50; x < 350; ++x)
                    ASSERT_EQ(at(x, y), bar) << x << "," << y;
            EXPECT_EQ(differing, 600);
        } else {
            // Not even the text: a loading buffer paints its background alone.
            EXPECT_EQ(differing, 0);
        }
    }
    s.buffer->set_loading_for_testing(false);
    // Each loading paint queued a repaint 16 ms later that holds the control: wait for all four.
    size_t ran = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ran < std::size(cases) && std::chrono::steady_clock::now() < deadline) {
        buffer_test::fake_clock::now += 20;
        ran += buffer_test::run_due_ui_work();
        std::this_thread::yield();
    }
    EXPECT_GE(ran, std::size(cases));
}

namespace {

// A syntax that counts the lines it lexes, over the real one.
class counting_lexer final : public SyntaxLexer {
public:
    explicit counting_lexer(SyntaxLexer* inner) : m_inner(inner) {}
    void enter_lexing() override { m_inner->enter_lexing(); }
    void leave_lexing() override { m_inner->leave_lexing(); }
    bool is_compiled() const override { return m_inner->is_compiled(); }
    void compile() override { m_inner->compile(); }
    const LexerState* initial_state() const override { return m_inner->initial_state(); }
    const interned_scope* main_scope() const override { return m_inner->main_scope(); }
    const interned_scope* intern_scope(substring path) override {
        return m_inner->intern_scope(path);
    }
    LexScratch* new_scratch() override { return m_inner->new_scratch(); }
    void free_scratch(LexScratch* scratch) override { m_inner->free_scratch(scratch); }
    const LexerState* lex_line(LexScratch* scratch, const LexerState* state,
                               const char32_t* line_begin, const char32_t* line_end,
                               std::vector<LexToken>& spans) override {
        lexed.push_back(ustring_to_string(ustring(line_begin, line_end)));
        return m_inner->lex_line(scratch, state, line_begin, line_end, spans);
    }
    std::vector<std::string> lexed;

private:
    SP<SyntaxLexer> m_inner;
};

} // namespace

// A bracket typed in a C function changes the scopes of every line below it (an unclosed call's
// arguments), so those lines are lexed again, but only as far as something reads them: the paint
// its rows, and the search for the brackets around the caret as far as it scans (for a bracket
// left open, the whole search distance). The edited line is lexed once, by the edit: the run
// through the lines below starts at the line after it. Typing that leaves the state at the line
// end alone lexes the edited line alone.
TEST(TextControl, ABracketTypedInAFunctionLexesTheEditedLineOnceAndOnlyWhatThePaintReads) {
    std::string text;
    for (int i = 0; i < 150; ++i)
        text += "static int f" + std::to_string(i) +
                "(int x) {\n\tint a = x;\n\tint b = a + 1;\n\treturn b;\n}\n";
    control_setup s(text, R"({"syntax": "Packages/C/C.tmLanguage", "auto_complete": false})");
    TokenStorage& storage = s.buffer->storage();
    SP<counting_lexer> counter = make_sp<counting_lexer>(storage.syntax());
    storage.set_syntax(counter);
    storage.tokenize_up_to(storage.size());
    // The scopes of the text from a fresh lex of the same syntax.
    auto check_against_fresh_lex = [&](int64_t upto) {
        TokenStorage fresh(SP<SyntaxLexer>(storage.syntax()), nullptr);
        ustring all = storage.text();
        fresh.insert(0, usubstring(all));
        for (int64_t p = 0; p < upto; p += 3)
            ASSERT_EQ(storage.scope_at(p), fresh.scope_at(p)) << p;
    };
    auto paint = [&] {
        std::vector<uint32_t> pixels(400 * 200, 0u);
        pixel_buffer pb{pixels.data(), 400, 200, 400};
        cairo_render_context context(pb, {0, 0, 400, 200}, 1.0);
        s.control->draw(context, {0, 0, 400, 200}, {0, 0});
    };
    const int64_t at = int64_t(text.find("a + 1")) + 1; // line 2: "\tint b = a + 1;"
    s.select({SelectionRegion(at, at)});
    // The rows the paint reads: the visible ones and the tiles' margin, well short of 300 lines.
    const int visible_rows = int(std::ceil(200 / s.line_height()));
    // The lines within the bracket search's distance (4,000 code points) after the caret.
    const int searched_lines =
        int(std::count(text.begin() + at, text.begin() + at + 4000, '\n')) + 1;
    struct step {
        const char* name;
        char32_t typed;
        const char* edited_line;
        bool lines_below; // the lines below change and are lexed again
        bool left_open;   // the search for a partner reads on to its distance
    } steps[] = {
        {"an opening bracket", U'(', "\tint b = a( + 1;\n", true, true},
        {"a letter inside it", U'x', "\tint b = a(x + 1;\n", false, false},
        {"the closing bracket", U')', "\tint b = a(x) + 1;\n", true, false},
        {"a blank after it", U' ', "\tint b = a(x)  + 1;\n", false, false},
    };
    for (const step& c : steps) {
        SCOPED_TRACE(c.name);
        counter->lexed.clear();
        EXPECT_TRUE(s.type(c.typed));
        paint();
        ASSERT_FALSE(counter->lexed.empty());
        EXPECT_EQ(counter->lexed[0], c.edited_line);
        EXPECT_EQ(std::count(counter->lexed.begin(), counter->lexed.end(), c.edited_line), 1);
        if (!c.lines_below) {
            EXPECT_EQ(counter->lexed.size(), 1u);
            continue;
        }
        // The lines after it, in order, from the next one ("\treturn b;") on.
        EXPECT_EQ(counter->lexed[1], "\treturn b;\n");
        EXPECT_GE(int(counter->lexed.size()), visible_rows - 3);
        EXPECT_LE(int(counter->lexed.size()),
                  c.left_open ? searched_lines + visible_rows : 3 * visible_rows + 2);
        // What the paint read equals a fresh lex; the rest is still queued.
        check_against_fresh_lex(int64_t(text.size()) / 150 * 2);
        EXPECT_TRUE(storage.lexing_pending());
        storage.tokenize_up_to(storage.size());
        check_against_fresh_lex(storage.size());
    }
}

// Paints the control into `pixels` (w x h) inside `dirty` only, as a layer repaints the rows it
// was told of over what it holds.
static void paint_within(control_setup& s, std::vector<uint32_t>& pixels, int w, int h,
                         const rect& dirty) {
    pixel_buffer pb{pixels.data(), w, h, w};
    cairo_render_context context(pb, {0, 0, w, h}, 1.0);
    context.save_state();
    context.clip_rect(dirty);
    s.control->draw(context, dirty, {0, 0});
    context.restore_state();
}

// A selection change repaints the rows of the regions before and after it, gutter included, and
// nothing else: painting only the invalidated rectangles over the picture before the change gives
// the picture a whole paint gives after it. A selected word with "match_selection" on (its other
// occurrences are highlighted anywhere) and active indent guides repaint the whole control.
TEST(TextControl, ASelectionChangeRepaintsTheRowsOfTheOldAndNewRegions) {
    std::string text;
    for (int i = 0; i < 12; ++i)
        text += "\tline " + std::to_string(i) + " = value + other;\n";
    constexpr int w = 400, h = 200;
    auto paint = [&](control_setup& s, std::vector<uint32_t>& pixels, const rect& dirty) {
        paint_within(s, pixels, w, h, dirty);
    };
    auto line_start = [&](int line) {
        size_t p = 0;
        for (int i = 0; i < line; ++i)
            p = text.find('\n', p) + 1;
        return int64_t(p);
    };
    struct change {
        const char* name;
        std::vector<std::pair<int, int>> regions; // (line, column) pairs, a then b
        bool whole;
    };
    struct setup_case {
        const char* settings;
        std::vector<change> changes;
    } setups[] = {
        {R"({"match_selection": false, "line_numbers": true})",
         {{"a caret two lines down", {{3, 2}, {3, 2}}, false},
          {"a selection over three lines", {{4, 3}, {6, 5}}, false},
          {"a backward selection", {{7, 6}, {5, 1}}, false},
          {"three carets", {{1, 0}, {1, 0}, {5, 4}, {5, 4}, {9, 2}, {9, 2}}, false},
          {"one caret again", {{10, 0}, {10, 0}}, false}}},
        {R"({"line_numbers": true})",
         {{"a caret", {{2, 2}, {2, 2}}, false},
          {"a selected word", {{2, 1}, {2, 5}}, true},
          {"a caret after it", {{8, 1}, {8, 1}}, true},
          {"a caret after that", {{9, 1}, {9, 1}}, false}}},
        {R"({"match_selection": false, "indent_guide_options": ["draw_normal", "draw_active"]})",
         {{"a caret with active guides", {{6, 2}, {6, 2}}, true}}},
    };
    for (const setup_case& setup : setups) {
        SCOPED_TRACE(setup.settings);
        control_setup s(text, setup.settings);
        const double row = s.line_height();
        // The first change after the control is made knows no rows before it.
        s.select({SelectionRegion(0, 0)});
        for (const change& c : setup.changes) {
            SCOPED_TRACE(c.name);
            std::vector<uint32_t> before(size_t(w) * h, 0u);
            paint(s, before, {0, 0, w, h});
            s.window.invalidated.clear();
            std::vector<SelectionRegion> regions;
            for (size_t k = 0; k + 1 < c.regions.size(); k += 2)
                regions.emplace_back(line_start(c.regions[k].first) + c.regions[k].second,
                                     line_start(c.regions[k + 1].first) + c.regions[k + 1].second);
            s.select(regions);
            std::vector<uint32_t> after(size_t(w) * h, 0u);
            paint(s, after, {0, 0, w, h});
            ASSERT_FALSE(s.window.invalidated.empty());
            // Rows across the whole control (gutter included), and the carets' own frames.
            double covered = 0;
            for (const rect& r : s.window.invalidated) {
                if (r.x0 > 0 || r.x1 < w) {
                    EXPECT_LE(r.width(), 4) << r.x0 << "," << r.y0;
                    continue;
                }
                covered += std::min<double>(r.y1, h) - std::max<double>(r.y0, 0);
                paint(s, before, r);
            }
            size_t differ = 0;
            for (size_t i = 0; i < before.size(); ++i)
                differ += before[i] != after[i];
            EXPECT_EQ(differ, 0u);
            if (c.whole) {
                EXPECT_GE(covered, h);
            } else {
                // At most three rows and a few pixels per region before and after.
                EXPECT_LT(covered, double(c.regions.size()) * (3 * row + 12)) << covered;
                EXPECT_LT(covered, h - row);
            }
        }
    }
}

namespace {

// One edit of the typing damage table: made on a fresh control whose caret stands at (line,
// column), then the rows expected repainted.
struct typing_damage_case {
    const char* name;
    const char* settings;
    std::function<std::string()> text;
    int line, column;
    std::function<void(control_setup&)> edit;
    // Lines whose rows are repainted; with `to_bottom`, every row from the first of them down;
    // with `whole`, the control.
    std::vector<int> lines;
    bool to_bottom = false;
    bool whole = false;
};

void run_typing_command(control_setup& s, const char* name, const char* json_args) {
    value args;
    ASSERT_TRUE(parse_json(substring(json_args), args));
    EXPECT_TRUE(s.control->run_command(substring(name), args));
    s.control->run_pending_layout();
}

std::string numbered_lines(int count, const char* body) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "line " + std::to_string(i) + body + "\n";
    return text;
}

} // namespace

// Typing repaints the rows it changes and no others: a character the changed line (the caret's
// row), a line feed added or taken away every row from it down, an edit below the view nothing
// that shows. Rows below also go when the lexer leaves the edited line in another state (a
// comment opened), when the line wraps anew, and the rows of the bracket marks that moved; the
// whole control when the gutter widens. After each edit, painting only the invalidated rows over
// the picture before it gives the picture of a whole paint.
TEST(TextControl, TypingRepaintsTheRowsItChanges) {
    constexpr int w = 400, h = 200;
    auto paint = [&](control_setup& s, std::vector<uint32_t>& pixels, const rect& dirty) {
        paint_within(s, pixels, w, h, dirty);
    };
    const std::string guides_text = "top\n\tone\n\n\n\ttwo\n\n\n\tthree\n" + numbered_lines(20, "");
    const std::string brackets_text =
        numbered_lines(4, "") + "call(first,\n\tsecond\n" + numbered_lines(20, "");
    typing_damage_case cases[] = {
        {"a letter typed in a line",
         "{}",
         [] { return numbered_lines(40, " = value"); },
         3,
         4,
         [](control_setup& s) { EXPECT_TRUE(s.type(U'x')); },
         {3}},
        {"a letter typed at a line's end",
         "{}",
         [] { return numbered_lines(40, ""); },
         5,
         6,
         [](control_setup& s) { EXPECT_TRUE(s.type(U'y')); },
         {5}},
        {"a line feed typed",
         "{}",
         [] { return numbered_lines(40, " = value"); },
         3,
         4,
         [](control_setup& s) { run_typing_command(s, "insert", R"({"characters": "\n"})"); },
         {3},
         true},
        {"a line break deleted",
         "{}",
         [] { return numbered_lines(40, " = value"); },
         5,
         0,
         [](control_setup& s) { run_typing_command(s, "left_delete", "{}"); },
         {4},
         true},
        {"a letter deleted",
         "{}",
         [] { return numbered_lines(40, " = value"); },
         5,
         3,
         [](control_setup& s) { run_typing_command(s, "left_delete", "{}"); },
         {5}},
        {"an edit below the view",
         "{}",
         [] { return numbered_lines(40, " = value"); },
         30,
         2,
         [](control_setup& s) { EXPECT_TRUE(s.type(U'z')); },
         {}},
        {"a line feed typed below the view",
         "{}",
         [] { return numbered_lines(40, ""); },
         30,
         2,
         [](control_setup& s) { run_typing_command(s, "insert", R"({"characters": "\n"})"); },
         {}},
        {"the gutter widening at line 10",
         R"({"line_numbers": true})",
         [] { return numbered_lines(8, ""); },
         8,
         0,
         [](control_setup& s) { run_typing_command(s, "insert", R"({"characters": "\n"})"); },
         {},
         false,
         true},
        {"a wrapped line gaining a row",
         R"({"word_wrap": true})",
         [] { return "short\nwords and more words\n" + numbered_lines(20, ""); },
         1,
         20,
         [](control_setup& s) {
             const double height = s.view->renderer->content_size().y;
             for (int i = 0; i < 200 && s.view->renderer->content_size().y == height; ++i)
                 EXPECT_TRUE(s.type(U'v'));
             EXPECT_GT(s.view->renderer->content_size().y, height);
         },
         {1},
         true},
        {"a comment opened in C",
         R"({"syntax": "Packages/C/C.tmLanguage"})",
         [] { return numbered_lines(40, ";"); },
         2,
         0,
         [](control_setup& s) {
             EXPECT_TRUE(s.type(U'/'));
             EXPECT_TRUE(s.type(U'*'));
         },
         {2},
         true},
        {"a letter typed in C",
         R"({"syntax": "Packages/C/C.tmLanguage"})",
         [] { return numbered_lines(40, ";"); },
         2,
         0,
         [](control_setup& s) { EXPECT_TRUE(s.type(U'x')); },
         {2}},
        {"a bracket closing a pair begun a line above",
         "{}",
         [=] { return brackets_text; },
         5,
         7,
         [](control_setup& s) { EXPECT_TRUE(s.type(U')')); },
         {4, 5}},
        {"a caret moved out of a bracket pair over three lines",
         "{}",
         [] {
             return numbered_lines(4, "") + "call(first,\n\tsecond\n)\n" + numbered_lines(8, "");
         },
         5,
         2,
         [](control_setup& s) {
             const int64_t p = s.buffer->text_point(9, 1);
             s.select({SelectionRegion(p, p)});
         },
         {4, 5, 6, 9}},
        {"an indent beside blank lines with guides",
         R"({"indent_guide_options": ["draw_normal"]})",
         [=] { return guides_text; },
         4,
         0,
         [](control_setup& s) { EXPECT_TRUE(s.type(U'\t')); },
         {2, 3, 4, 5, 6}},
        {"a letter on a blank line with guides",
         R"({"indent_guide_options": ["draw_normal"]})",
         [=] { return guides_text; },
         3,
         0,
         [](control_setup& s) { EXPECT_TRUE(s.type(U'a')); },
         {2, 3}},
    };
    for (const typing_damage_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = c.text();
        control_setup s(text, c.settings);
        s.buffer->storage().tokenize_up_to(s.buffer->storage().size());
        auto line_start = [&s](int line) { return s.buffer->text_point(line, 0); };
        s.select({SelectionRegion(line_start(c.line) + c.column, line_start(c.line) + c.column)});
        // The picture before, from a whole paint (which the partial repaints compare against).
        std::vector<uint32_t> before(size_t(w) * h, 0u);
        paint(s, before, {0, 0, w, h});
        s.window.invalidated.clear();
        c.edit(s);
        // The rows of the lines expected, in the text after the edit.
        const double row = s.line_height();
        std::set<int> expected_rows;
        auto row_of_line = [&](int line) {
            return int(std::floor(s.view->renderer->text_to_layout(line_start(line)).y / row));
        };
        // The rows whose middle shows.
        const int visible_rows = int(std::floor((h - 1 - row / 2) / row)) + 1;
        for (int line : c.lines)
            expected_rows.insert(row_of_line(line));
        if (c.to_bottom || c.whole) {
            int first = c.lines.empty() ? 0 : row_of_line(c.lines[0]);
            for (int r = first; r < visible_rows; ++r)
                expected_rows.insert(r);
        }
        // A row counts as repainted when a rectangle across the control meets its middle (the
        // rows' rectangles reach some pixels past their edges for glyphs and outlines).
        std::set<int> repainted;
        for (const rect& r : s.window.invalidated) {
            if (r.x0 > 0 || r.x1 < w) {
                EXPECT_LE(r.width(), 4) << r.x0 << "," << r.y0; // a caret's frame
                continue;
            }
            for (int k = 0; k < visible_rows; ++k)
                if (r.y0 < (k + 0.5) * row - 1 && r.y1 > (k + 0.5) * row + 1)
                    repainted.insert(k);
        }
        EXPECT_EQ(repainted, expected_rows);
        if (c.whole) {
            bool covers = false;
            for (const rect& r : s.window.invalidated)
                covers = covers || (r.y0 <= 0 && r.y1 >= h && r.x0 <= 0 && r.x1 >= w);
            EXPECT_TRUE(covers);
        }
        std::vector<uint32_t> after(size_t(w) * h, 0u);
        paint(s, after, {0, 0, w, h});
        for (const rect& r : s.window.invalidated)
            if (r.x0 <= 0 && r.x1 >= w)
                paint(s, before, r);
        size_t differ = 0;
        for (size_t i = 0; i < before.size(); ++i) {
            if (before[i] != after[i] && differ < 5)
                ADD_FAILURE() << "at " << i % w << "," << i / w;
            differ += before[i] != after[i];
        }
        EXPECT_EQ(differ, 0u);
    }
}

// In a scroll area, with the control's tiled layer in a headless window: after each edit, the
// frame composed from what the edit repainted equals the frame a fresh layer paints whole. An
// insertion above the view keeps the same text in view (the scroll position follows it).
TEST(TextControl, TheComposedFrameAfterEachEditEqualsAWholeRepaint) {
    control_setup s(numbered_lines(60, " = value(x);"),
                    R"({"line_numbers": true, "caret_style": "solid"})");
    SP<scroll_area_control> area = make_sp<scroll_area_control>(s.control.get(), s.control.get());
    area->smooth_scrolling = false;
    area->set_frame({0, 0, 400, 200});
    s.window.set_root(area);
    headless_window_backend& backend = headless_backend(*s.window.native);
    auto compose = [&] {
        buffer_test::run_due_ui_work();
        area->run_pending_layout();
        compose_window_frame(*s.window.native, area.get());
        return backend.pixels();
    };
    compose();
    const double row = s.line_height();
    area->scroll_to({0, 10 * row}, false, true);
    compose();
    auto line_start = [&s](int line) { return s.buffer->text_point(line, 0); };
    s.select({SelectionRegion(line_start(14) + 4, line_start(14) + 4)});
    compose();
    struct step {
        const char* name;
        std::function<void()> edit;
    } steps[] = {
        {"a letter", [&] { EXPECT_TRUE(s.type(U'x')); }},
        {"a line feed", [&] { run_typing_command(s, "insert", R"({"characters": "\n"})"); }},
        {"a line break deleted", [&] { run_typing_command(s, "left_delete", "{}"); }},
        {"an opening bracket", [&] { EXPECT_TRUE(s.type(U'(')); }},
        {"a closing bracket", [&] { EXPECT_TRUE(s.type(U')')); }},
        {"a line inserted above the view",
         [&] {
             const double before = area->scroll_position(true).y;
             s.buffer->begin_edit(substring());
             s.buffer->insert(line_start(2), usubstring(U"above\n"), true);
             s.buffer->end_edit(false, false);
             area->run_pending_layout();
             EXPECT_DOUBLE_EQ(area->scroll_position(true).y, before + row);
         }},
        {"a line erased above the view",
         [&] {
             s.buffer->begin_edit(substring());
             SelectionRegion r(line_start(2), line_start(3));
             s.buffer->erase(r);
             s.buffer->end_edit(false, false);
         }},
        {"an edit below the view",
         [&] {
             s.buffer->begin_edit(substring());
             s.buffer->insert(line_start(50), usubstring(U"below\n"), true);
             s.buffer->end_edit(false, false);
         }},
    };
    for (const step& c : steps) {
        SCOPED_TRACE(c.name);
        c.edit();
        std::vector<uint32_t> stepped = compose();
        area->release_layers();
        s.window.invalidate({0, 0, 800, 600});
        std::vector<uint32_t> whole = compose();
        size_t differ = 0;
        for (size_t i = 0; i < stepped.size(); ++i)
            differ += stepped[i] != whole[i];
        EXPECT_EQ(differ, 0u);
    }
}
