// The text control's mouse headless: presses and the drags that follow them, column selections,
// text dragged out and dropped in (one undo step, refused over the text being dragged), the
// primary selection, the pointer's cursor and the context menu's items. Points are computed from
// the view's layout, so the tables hold text positions only.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "cairo_render_context.h"
#include "class_info.h"
#include "clock.h"
#include "drag_handler.h"
#include "dropped_text.h"
#include "file_system.h"
#include "fold_buttons.h"
#include "json.h"
#include "layout_token_renderer.h"
#include "log.h"
#include "minimap_control.h"
#include "phantom_object.h"
#include "px_canvas_font_factory.h"
#include "px_cursor.h"
#include "px_event.h"
#include "px_primary_selection.h"
#include "px_shared_data.h"
#include "recording_window_test_support.h"
#include "resource_loader.h"
#include "resource_test_support.h"
#include "settings.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_test_support.h"
#include "text_buffer_view.h"
#include "text_control.h"
#include "text_control_environment.h"
#include "text_control_folds.h"
#include "text_control_mouse.h"
#include "text_control_test_world.h"
#include "text_scope_selectors.h"
#include "theme.h"
#include "theme_rule.h"
#include "undo_history.h"
#include "ustring.h"
#include "value.h"
#include "view_editing.h"
#include "view_style_services.h"

namespace {

using regions = std::vector<std::pair<int64_t, int64_t>>;

// A recording window that keeps the drag a press starts, as the real window's drag support does.
class drag_window : public recording_window {
public:
    SP<drag_handler> drag;
    void start_drag(SP<drag_handler> handler) override { drag = std::move(handler); }
    void cancel_drag() override { drag = nullptr; }
    bool is_dragging() const override { return drag != nullptr; }
};

using text_control_test::shared_world;

SP<settings> layer_of(const char* extra) {
    SP<settings> layer = make_sp<settings>();
    value v;
    EXPECT_TRUE(parse_json(substring(R"({"font_face": "DejaVu Sans Mono",
        "color_scheme": "Packages/Default/Lumarin Dawn.lumarin-color-scheme"})"),
                           v));
    value e;
    EXPECT_TRUE(parse_json(substring(extra), e));
    for (auto& [key, member] : e.as_object())
        v.as_object()[key] = member;
    for (auto& [key, member] : v.as_object())
        layer->set(substring(key), member);
    return layer;
}

// A control at (10, 20) in a window, over a buffer holding `text`.
struct mouse_setup {
    explicit mouse_setup(const std::string& text, const char* extra = "{}",
                         SP<TextBuffer> shared = nullptr, bool in_window = true) {
        set_view_style_services(shared_world().services.get());
        buffer = shared ? shared : shared_world().environment.create_buffer();
        view = make_sp<TextBufferView>(buffer, &shared_world().environment.font_factory());
        view->set_settings(layer_of(extra));
        if (!shared) {
            buffer->begin_edit(substring());
            buffer->insert(0, usubstring(string_to_ustring(text)), true);
            buffer->end_edit(false, false);
            buffer->clear_undo_history();
        }
        control = make_sp<dozudev_text_control>(view, shared_world().environment);
        root = make_sp<::control>();
        root->set_frame({0, 0, 500, 300});
        root->add_child(control.get());
        control->set_frame({10, 20, 410, 220});
        if (in_window)
            window.set_root(root);
        control->on_viewport_changed({0, 0, 400, 200}, {0, 0, 400, 200});
        buffer_test::run_due_ui_work();
        control->run_pending_layout();
    }
    ~mouse_setup() {
        window.drag = nullptr;
        window.set_root(nullptr);
        root = nullptr;
        control = nullptr;
        view = nullptr;
        buffer = nullptr;
        buffer_test::run_due_ui_work();
    }

    double zoom() const { return view->zoom_level > 0 ? view->zoom_level : 1.0; }
    // The window point a little right of the text position, half a line down.
    vec2 at(int64_t position) {
        vec2 l = view->layout_point_of(position);
        vec2 o = control->window_to_text({0, 0});
        return {l.x / zoom() + 2 - o.x, (l.y + view->line_height() / 2) / zoom() - o.y};
    }
    vec2 gutter(int64_t position) { return {control->frame_in_window().x0 + 2, at(position).y}; }
    void select(const regions& rs) {
        RegionSet s;
        for (auto [a, b] : rs)
            s.add(SelectionRegion(a, b));
        buffer->begin_edit(substring());
        view_set_selection(*view, s);
        buffer->end_edit(false, false);
    }
    regions selection() {
        regions out;
        for (const SelectionRegion& r : view->selection->selection)
            out.emplace_back(r.a, r.b);
        return out;
    }
    void move(vec2 p) {
        px_event e{};
        e.type = px_event_move;
        e.position = p;
        if (window.drag)
            window.drag->on_pointer_event(e);
    }
    void release(int32_t button = 1) {
        px_event e{};
        e.type = px_event_button;
        e.button = button;
        e.clicks = 0;
        if (window.drag && window.drag->on_pointer_event(e) >= drag_done)
            window.drag = nullptr;
    }
    std::string text() { return control->buffer_text(); }
    int32_t edit_depth() { return buffer->undo_history().edit_depth; }

    SP<TextBuffer> buffer;
    SP<TextBufferView> view;
    SP<dozudev_text_control> control;
    SP<::control> root;
    drag_window window;
};

const char* const sample = "alpha beta\ngamma delta\nepsilon\n";

// The column selection as it was first written, two single hit tests a line: the model of the
// batched one.
void column_selection_line_by_line(TextBufferView& view, vec2 p1, vec2 p2, bool subtract,
                                   RegionSet& regions) {
    double line = view.line_height();
    if (!(line > 0) || !std::isfinite(p1.y) || !std::isfinite(p2.y))
        return;
    double xl = std::min(p1.x, p2.x), xr = std::max(p1.x, p2.x);
    bool down = p1.y < p2.y;
    double step = down ? line : -line;
    std::vector<SelectionRegion> collected;
    bool any_non_empty = false;
    for (double y = p1.y; down ? y <= p2.y : y >= p2.y; y += step) {
        int64_t l = view.text_point_at_layout({xl, y});
        int64_t h = view.text_point_at_layout({xr, y});
        SelectionRegion r = p1.x > p2.x ? SelectionRegion(h, l) : SelectionRegion(l, h);
        any_non_empty = any_non_empty || !r.empty();
        collected.push_back(r);
    }
    for (const SelectionRegion& r : collected) {
        if (any_non_empty && r.empty())
            continue;
        if (subtract)
            regions.subtract(r);
        else
            regions.add(r);
    }
}

} // namespace

TEST(TextControlMouse, PressesAndDragsSelectAsTheTableSays) {
    enum kind { click, words, lines, columns };
    struct press {
        kind how;
        int64_t at;
        bool gutter = false;
        bool additive = false, subtractive = false, extend = false;
    };
    struct row {
        const char* name;
        regions before;
        press p;
        std::vector<int64_t> moves; // text positions the pointer drags over
        regions after;
        double zoom;
    };
    const int64_t end = int64_t(std::string(sample).size());
    const row rows[] = {
        {"click puts the caret at the character", {{0, 0}}, {click, 3}, {}, {{3, 3}}, 1},
        {"double click selects the word", {{0, 0}}, {words, 7}, {}, {{6, 10}}, 1},
        {"triple click selects the line with its newline", {}, {lines, 13}, {}, {{11, 23}}, 1},
        {"gutter click selects the line", {}, {click, 13, true}, {}, {{11, 23}}, 1},
        {"gutter click on the last line reaches the end",
         {},
         {click, 25, true},
         {},
         {{23, end}},
         1},
        {"gutter double click selects all", {}, {words, 13, true}, {}, {{0, end}}, 1},
        {"subtractive gutter double click leaves a caret at 0",
         {{4, 8}},
         {words, 13, true, false, true},
         {},
         {{0, 0}},
         1},
        {"shift-click before a forward selection",
         {{6, 10}},
         {click, 2, false, false, false, true},
         {},
         {{10, 2}},
         1},
        {"shift-click after a forward selection",
         {{6, 10}},
         {click, 14, false, false, false, true},
         {},
         {{6, 14}},
         1},
        {"ctrl-click adds a caret", {{3, 3}}, {click, 14, false, true}, {}, {{3, 3}, {14, 14}}, 1},
        {"drag selects forward", {}, {click, 2}, {5, 15}, {{2, 15}}, 1},
        {"drag selects backward", {}, {click, 15}, {9, 2}, {{15, 2}}, 1},
        {"drag by words covers both words", {}, {words, 2}, {19}, {{0, 22}}, 1},
        {"drag by words backward keeps the caret at the start", {}, {words, 19}, {2}, {{22, 0}}, 1},
        {"drag by lines", {}, {lines, 2}, {13}, {{0, 23}}, 1},
        {"a zoomed view takes its points through its scale", {}, {click, 2}, {15}, {{2, 15}}, 2},
        {"a zoomed double click", {}, {words, 13}, {}, {{11, 16}}, 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        mouse_setup s(sample);
        s.view->zoom_level = float(r.zoom);
        if (!r.before.empty())
            s.select(r.before);
        vec2 point = r.p.gutter ? s.gutter(r.p.at) : s.at(r.p.at);
        if (r.p.how == words)
            s.control->drag_select_words(point, 1, r.p.additive, r.p.subtractive);
        else
            s.control->drag_select(point, 1, r.p.additive, r.p.subtractive, r.p.extend,
                                   r.p.how == lines);
        for (int64_t m : r.moves)
            s.move(s.at(m));
        s.release();
        EXPECT_EQ(s.selection(), r.after);
        EXPECT_EQ(s.edit_depth(), 0);
        EXPECT_FALSE(s.window.drag);
    }
}

TEST(TextControlMouse, ColumnsCommandModeAndPressesOutsideAWindow) {
    // From column 8 back to column 3 over three lines: reversed regions, the short line left out.
    {
        mouse_setup s("abcdefghij\nab\nabcdefghij\n");
        s.control->drag_select_columns(s.at(8), 1, false, false);
        s.move(s.at(14 + 3));
        s.release();
        EXPECT_EQ(s.selection(), (regions{{8, 3}, {22, 17}}));
        EXPECT_EQ(s.edit_depth(), 0);
    }
    // Random drags over random lines (TABs, wide and combining characters, long words), wrapped
    // and not: the same regions as two single hit tests a line give.
    {
        const char* const pieces[] = {
            "a ", "word ",        "\t", "xy\t", "e\u0301 ", "\u6f22\u5b57 ",
            "  ", "longer_name ", "\n", "\n",   "\n\n"};
        std::mt19937 rng(61);
        for (const char* extra :
             {"{}", R"({"word_wrap": true, "wrap_width": 24})", R"({"tab_size": 3})",
              R"({"word_wrap": true, "wrap_width": 9, "indent_subsequent_lines": false})"}) {
            std::string text;
            for (int i = 0; i < 250; ++i)
                text += pieces[rng() % std::size(pieces)];
            mouse_setup s(text, extra);
            TextBufferView& v = *s.view;
            double bottom = v.layout_point_of(s.buffer->size()).y + 3 * v.line_height();
            double right = v.renderer->content_size().x + 30;
            int drags = 0, differing = 0;
            for (int i = 0; i < 25; ++i) {
                auto random_point = [&] {
                    return vec2{-10.0 + double(rng() % uint32_t(right + 10)) + (i % 2) * 0.5,
                                -10.0 + double(rng() % uint32_t(bottom + 10))};
                };
                vec2 p1 = random_point(), p2 = random_point();
                RegionSet start;
                start.add(SelectionRegion(int64_t(rng() % 40), int64_t(rng() % 40)));
                bool subtract = rng() % 4 == 0;
                RegionSet want = start, got = start;
                column_selection_line_by_line(v, p1, p2, subtract, want);
                column_selection(v, p1, p2, subtract, got);
                ++drags;
                if (!selection_regions_equal(got.regions(), want.regions())) {
                    ++differing;
                    ADD_FAILURE() << extra << ": (" << p1.x << ", " << p1.y << ") to (" << p2.x
                                  << ", " << p2.y << ")";
                }
            }
            EXPECT_EQ(differing, 0) << extra << " over " << drags << " drags";
            // A drag's moves through the hits it keeps: after every move the same regions as a
            // fresh selection, while the pointer mostly keeps its x (the kept lines stand), goes
            // back up, crosses the press, and the text, folds and settings change under it.
            int moves = 0, mismatched = 0;
            for (int d = 0; d < 6; ++d) {
                vec2 p1{-10.0 + double(rng() % uint32_t(right + 10)),
                        -10.0 + double(rng() % uint32_t(bottom + 10))};
                const double xs[] = {double(rng() % uint32_t(right)) + 0.5,
                                     double(rng() % uint32_t(right))};
                column_drag_hits kept;
                for (int m = 0; m < 30; ++m) {
                    vec2 p2{xs[rng() % 8 == 0 ? 1 : 0],
                            -10.0 + double(rng() % uint32_t(bottom + 10))};
                    int change = m == 10 ? d % 3 : -1;
                    if (change == 0) {
                        s.buffer->begin_edit(substring());
                        s.buffer->insert(int64_t(rng() % uint64_t(s.buffer->size())),
                                         usubstring(U"\t\u6f22x\n"), true);
                        s.buffer->end_edit(false, false);
                    } else if (change == 1) {
                        SelectionRegion f(int64_t(rng() % 60), int64_t(60 + rng() % 60));
                        v.fold(f);
                    } else if (change == 2) {
                        v.view_settings->set(substring("tab_size"), value::construct_int(5));
                        v.apply_settings();
                    }
                    bool subtract = d % 4 == 3;
                    RegionSet want, got, fresh;
                    column_selection(v, p1, p2, subtract, got, &kept);
                    column_selection(v, p1, p2, subtract, fresh);
                    column_selection_line_by_line(v, p1, p2, subtract, want);
                    ++moves;
                    if (!selection_regions_equal(got.regions(), want.regions()) ||
                        !selection_regions_equal(fresh.regions(), want.regions())) {
                        ++mismatched;
                        ADD_FAILURE() << extra << " drag " << d << " move " << m << ": (" << p1.x
                                      << ", " << p1.y << ") to (" << p2.x << ", " << p2.y << ")";
                    }
                }
                if (d % 3 == 1)
                    v.unfold(SelectionRegion(0, s.buffer->size()));
            }
            EXPECT_EQ(mismatched, 0) << extra << " over " << moves << " moves";
        }
    }
    // When no line reaches the columns the carets stay.
    {
        mouse_setup s("abcdefghij\nab\nab\n");
        s.control->drag_select_columns(s.at(11 + 2), 1, false, false);
        vec2 p = s.at(14 + 2);
        s.move({p.x + 60, p.y});
        s.release();
        EXPECT_EQ(s.selection(), (regions{{13, 13}, {16, 16}}));
    }
    // In command mode a caret released on the newline of a non-empty line steps back onto it.
    {
        mouse_setup s(sample, R"({"command_mode": true})");
        s.control->drag_select(s.at(10), 1, false, false, false, false);
        EXPECT_EQ(s.selection(), (regions{{10, 10}}));
        s.release();
        EXPECT_EQ(s.selection(), (regions{{9, 9}}));
        // A selection keeps its ends.
        s.control->drag_select(s.at(3), 1, false, false, false, false);
        s.move(s.at(10));
        s.release();
        EXPECT_EQ(s.selection(), (regions{{3, 10}}));
    }
    // A pointer held below the control: moves there change nothing, every tick extends the
    // selection to the text under the pointer and scrolls the view towards it.
    {
        std::string text;
        for (int i = 0; i < 60; ++i)
            text += "row " + std::to_string(i) + "\n";
        mouse_setup s(text);
        s.control->drag_select(s.at(2), 1, false, false, false, false);
        vec2 below{s.at(2).x, 260};
        s.move(below);
        EXPECT_EQ(s.selection(), (regions{{2, 2}}));
        ASSERT_TRUE(s.window.drag);
        s.window.drag->on_tick(1.0);
        int64_t under = s.control->text_point_under(below);
        EXPECT_GT(under, 2);
        EXPECT_EQ(s.selection(), (regions{{2, under}}));
        EXPECT_GT(s.view->viewport_position.y, 0);
        s.release();
    }
    // A press on a control in no window selects and closes its edit at once.
    {
        mouse_setup s(sample, "{}", nullptr, false);
        s.control->drag_select(s.at(3), 1, false, false, false, false);
        EXPECT_EQ(s.selection(), (regions{{3, 3}}));
        EXPECT_EQ(s.edit_depth(), 0);
        s.control->drag_select_columns(s.at(2), 1, false, false);
        EXPECT_EQ(s.edit_depth(), 0);
    }
}

TEST(TextControlMouse, TextDraggedAndDropped) {
    struct row {
        const char* name;
        regions selected;
        int64_t press;
        int64_t drop;
        int32_t effect;
        const char* after;
        regions selection_after;
    };
    const row rows[] = {
        {"move later",
         {{0, 6}},
         2,
         17,
         px_drag_move,
         "beta\ngamma alpha delta\nepsilon\n",
         {{11, 17}}},
        {"move earlier",
         {{17, 22}},
         19,
         6,
         px_drag_move,
         "alpha deltabeta\ngamma \nepsilon\n",
         {{6, 11}}},
        {"copy keeps the source",
         {{0, 5}},
         2,
         23,
         px_drag_copy,
         "alpha beta\ngamma delta\nalphaepsilon\n",
         {{23, 28}}},
        {"two regions travel as lines",
         {{0, 5}, {11, 16}},
         2,
         23,
         px_drag_move,
         " beta\n delta\nalpha\ngammaepsilon\n",
         {{13, 24}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        mouse_setup s(sample, R"({"drag_text": true})");
        s.select(r.selected);
        int64_t drop = r.drop;
        int32_t effect = r.effect;
        s.control->system_drag = [&s, drop, effect](const std::string& text) {
            bool taken = s.control->drop_text_at(s.at(drop), string_to_ustring(text));
            return taken ? effect : px_drag_none;
        };
        s.control->drag_select(s.at(r.press), 1, false, false, false, false);
        ASSERT_TRUE(s.window.drag);
        s.move(s.at(r.press + 1));
        s.window.drag = nullptr;
        EXPECT_EQ(s.text(), r.after);
        EXPECT_EQ(s.selection(), r.selection_after);
        EXPECT_EQ(s.edit_depth(), 0);
        EXPECT_FALSE(s.view->selection->find_named_regions(substring("drag_area")));
        // The whole drag is one step.
        view_undo(*s.view);
        EXPECT_EQ(s.text(), sample);
    }
    // A press in the selection released without moving leaves a caret and drags nothing.
    {
        mouse_setup s(sample, R"({"drag_text": true})");
        s.select({{0, 10}});
        int drags = 0;
        s.control->system_drag = [&drags](const std::string&) { return ++drags, px_drag_none; };
        s.control->drag_select(s.at(4), 1, false, false, false, false);
        s.release();
        EXPECT_EQ(s.selection(), (regions{{4, 4}}));
        EXPECT_EQ(drags, 0);
        EXPECT_EQ(s.text(), sample);
    }
    // A move dropped into the dragged text through a second view of the buffer is refused, and
    // the text stays whole.
    {
        mouse_setup s(sample, R"({"drag_text": true})");
        mouse_setup other("", "{}", s.buffer);
        s.select({{11, 22}});
        other.select({{0, 0}});
        s.control->system_drag = [&other](const std::string& text) {
            bool taken = other.control->drop_text_at(other.at(14), string_to_ustring(text));
            return taken ? px_drag_move : px_drag_none;
        };
        s.control->drag_select(s.at(13), 1, false, false, false, false);
        s.move(s.at(15));
        s.window.drag = nullptr;
        EXPECT_EQ(s.text(), sample);
        EXPECT_EQ(s.edit_depth(), 0);
    }
    // Drops over the selection are refused; an empty drop changes nothing and leaves no undo entry;
    // a zoomed view drops where its points say.
    {
        mouse_setup s(sample);
        s.select({{0, 5}});
        EXPECT_FALSE(s.control->drop_text_at(s.at(2), U"x"));
        size_t entries = s.buffer->undo_history().undo_stack.size();
        EXPECT_TRUE(s.control->drop_text_at(s.at(8), U""));
        EXPECT_EQ(s.buffer->undo_history().undo_stack.size(), entries);
        EXPECT_EQ(s.text(), sample);
        s.view->zoom_level = 2;
        EXPECT_FALSE(s.control->drop_text_at(s.at(3), U"x"));
        EXPECT_TRUE(s.control->drop_text_at(s.at(13), U"xy"));
        EXPECT_EQ(s.text(), "alpha beta\ngaxymma delta\nepsilon\n");
        EXPECT_EQ(s.selection(), (regions{{13, 15}}));
    }
    // Any size: an 8 MB drop (past the size from which text goes in unlexed) of CRLF lines with
    // a bad byte each is one edit, LF only, selected.
    {
        mouse_setup s(sample);
        const std::string line = "dropped text \xff\r\n";
        std::string bytes;
        bytes.reserve(8u << 20);
        while (bytes.size() + line.size() <= (8u << 20))
            bytes += line;
        size_t lines = bytes.size() / line.size();
        ustring u = dropped_text(bytes, "UTF8_STRING");
        ASSERT_EQ(u.size(), lines * (line.size() - 1));
        EXPECT_EQ(std::count(u.begin(), u.end(), U'\r'), 0);
        EXPECT_EQ(size_t(std::count(u.begin(), u.end(), U'\uFFFD')), lines);
        size_t entries = s.buffer->undo_history().undo_stack.size();
        EXPECT_TRUE(s.control->drop_text_at(s.at(11), u));
        EXPECT_EQ(s.buffer->undo_history().undo_stack.size(), entries + 1);
        EXPECT_EQ(s.buffer->size(), int64_t(std::strlen(sample) + u.size()));
        EXPECT_EQ(s.selection(), (regions{{11, 11 + int64_t(u.size())}}));
        view_undo(*s.view);
        EXPECT_EQ(s.text(), sample);
    }
}

TEST(TextControlMouse, DroppedTextPrimarySelectionCursorsAndMenus) {
    // What a drop inserts, against the bytes and target it came with.
    struct drop_row {
        std::string bytes;
        const char* target;
        std::u32string text;
    };
    const drop_row drops[] = {
        {"a\r\nb\rc\n\r\n", "UTF8_STRING", U"a\nb\nc\n\n"},
        {"ok\xff\xfe!", "text/plain;charset=utf-8", U"ok\uFFFD\uFFFD!"},
        {"caf\xe9", "STRING", U"caf\u00e9"},
        {std::string("cut\0here", 8), "UTF8_STRING", U"cut"},
        {"\r", "UTF8_STRING", U"\n"},
        {"", "UTF8_STRING", U""},
    };
    for (const drop_row& d : drops)
        EXPECT_EQ(std::u32string(dropped_text(d.bytes, d.target)), d.text) << d.bytes;

    // The primary selection: taken while a region is non-empty, answered from the "primary"
    // regions, and its loss clears the selection unless "clear_selection" is false.
    struct other_owner : px_selection_callback {
        void get_text(std::string& out) override { out += "other"; }
        void on_ownership_lost() override {}
    } other;
    for (bool keep : {false, true}) {
        mouse_setup s(sample, keep ? R"({"clear_selection": false})" : "{}");
        s.select({{0, 0}});
        EXPECT_FALSE(px_owns_primary_selection(s.control.get()));
        s.select({{0, 5}, {11, 16}});
        ASSERT_TRUE(px_owns_primary_selection(s.control.get()));
        std::string text;
        s.control->get_text(text);
        EXPECT_EQ(text, "alpha\ngamma");
        // The caret moving away keeps what was selected on offer.
        s.select({{3, 3}});
        text.clear();
        s.control->get_text(text);
        EXPECT_EQ(text, "alpha\ngamma");
        s.select({{0, 5}, {11, 16}});
        px_claim_primary_selection(&other);
        EXPECT_EQ(s.selection(), keep ? (regions{{0, 5}, {11, 16}}) : (regions{{5, 5}, {16, 16}}));
        px_release_primary_selection(&other);
    }

    // The cursor: arrow over the gutter and over a draggable selection, the I-beam over text.
    {
        mouse_setup s(sample, R"({"drag_text": true})");
        s.select({{0, 5}});
        int32_t cursor = -1;
        struct cursor_row {
            vec2 point;
            int32_t cursor;
        } cursors[] = {{s.gutter(13), px_cursor_arrow},
                       {s.at(2), px_cursor_arrow},
                       {s.at(13), px_cursor_text}};
        for (const cursor_row& c : cursors) {
            EXPECT_TRUE(s.control->get_cursor_at(c.point, cursor));
            EXPECT_EQ(cursor, c.cursor);
        }
    }

    // The context menu: event arguments put into the file's items, spelling items in front.
    value file;
    ASSERT_TRUE(parse_json(substring(R"([{"command": "cut"}, {"command": "x", "args": 3},
        {"command": "y", "args": {"k": 1}}, {"caption": "-"},
        {"caption": "sub", "children": [{"command": "z"}]}])"),
                           file));
    value event;
    ASSERT_TRUE(parse_json(substring(R"({"x": 4.5, "y": 7})"), event));
    set_menu_event_args(file, event);
    value want;
    ASSERT_TRUE(parse_json(substring(R"([{"command": "cut", "args": {"event": {"x": 4.5, "y": 7}}},
        {"command": "x", "args": 3},
        {"command": "y", "args": {"k": 1, "event": {"x": 4.5, "y": 7}}}, {"caption": "-"},
        {"caption": "sub", "children": [{"command": "z", "args": {"event": {"x": 4.5, "y": 7}}}]}])"),
                           want));
    EXPECT_EQ(file, want);
    struct menu_row {
        std::vector<std::string> suggestions;
        bool misspelled;
        std::vector<std::string> captions;
    };
    const menu_row menus[] = {
        {{"wrong", "wring", "wrung"},
         true,
         {"wrong", "wring", "wrung", "-", "Add wrnog", "Ignore wrnog", "-", "", "", "", "-",
          "sub"}},
        {{},
         true,
         {"(No Suggestions)", "-", "Add wrnog", "Ignore wrnog", "-", "", "", "", "-", "sub"}},
        {{}, false, {"", "", "", "-", "sub"}},
    };
    for (const menu_row& m : menus) {
        menu_spelling spelling{"wrnog", SelectionRegion(4, 9), m.suggestions};
        value items = context_menu_items(file, m.misspelled ? &spelling : nullptr);
        std::vector<std::string> captions;
        for (const value& item : items.as_array()) {
            std::string caption;
            item.get_string_copy(substring("caption"), caption);
            captions.push_back(caption);
        }
        EXPECT_EQ(captions, m.captions);
        if (!m.suggestions.empty()) {
            value first;
            ASSERT_TRUE(parse_json(substring(R"({"caption": "wrong", "command": "correct_spelling",
                "args": {"correction": "wrong", "begin": 4, "end": 9}})"),
                                   first));
            EXPECT_EQ(items.as_array()[0], first);
        }
    }
    // The control's own menu opens at the caret from the keyboard: the default file's items.
    {
        mouse_setup s(sample);
        s.select({{0, 13}});
        value shown;
        s.control->context_menu_observer = [&shown](const value& items) { shown = items; };
        s.control->run_context_menu(false, 0, 0);
        ASSERT_TRUE(shown.is_array());
        std::string first;
        shown.as_array()[0].get_string_copy(substring("command"), first);
        EXPECT_EQ(first, "cut");
        const value* x = shown.as_array()[0].find_key(substring("args"));
        ASSERT_TRUE(x);
        vec2 caret = s.control->window_to_text({0, 0});
        vec2 l = s.view->layout_point_of(13);
        const value* ev = x->find_key(substring("event"));
        ASSERT_TRUE(ev);
        EXPECT_DOUBLE_EQ(ev->find_key(substring("x"))->as_double(), l.x - caret.x);
        EXPECT_DOUBLE_EQ(ev->find_key(substring("y"))->as_double(),
                         l.y - caret.y + s.view->line_height() - 1);
    }
    // A broken menu file (bad JSON, or not a list of items) shows no menu and is reported once.
    struct menu_log final : public log_listener {
        void on_log(log_record, const char* text) override {
            std::lock_guard<std::mutex> guard(lock);
            if (std::strstr(text, "Context.lumarin-menu"))
                lines.push_back(text);
        }
        std::mutex lock;
        std::vector<std::string> lines;
    };
    const struct broken_menu_row {
        const char* text;
        const char* report;
    } broken_menus[] = {
        {"[{\"command\": \"copy\"", "Unable to parse value"},
        {"", "Unable to load menu: expected a list of items"},
        {"{\"command\": \"copy\"}", "Unable to load menu: expected a list of items"},
        {"\"copy\"", "Unable to load menu: expected a list of items"},
        {"42", "Unable to load menu: expected a list of items"},
        {"null", "Unable to load menu: expected a list of items"},
    };
    for (const broken_menu_row& b : broken_menus) {
        SCOPED_TRACE(b.text);
        resource_test::temp_folder tmp;
        resource_test::write_text(tmp.path() / "Packages/Default/Context.lumarin-menu", b.text);
        resource_loader tree([](substring) { return resource_test::nocase_then_bytes; },
                             ".lumarin-package");
        tree.mount({{"Packages/", (tmp.path() / "Packages").string()}});
        buffer_test::run_due_ui_work();
        text_control_environment broken_environment(tree, nullptr);
        mouse_setup s(sample);
        auto control = make_sp<dozudev_text_control>(s.view, broken_environment);
        control->set_frame({10, 20, 410, 220});
        control->on_viewport_changed({0, 0, 400, 200}, {0, 0, 400, 200});
        bool shown = false;
        control->context_menu_observer = [&shown](const value&) { shown = true; };
        menu_log log;
        add_log_listener(&log);
        control->run_context_menu(false, 0, 0);
        control->run_context_menu(true, 40, 30);
        remove_log_listener(&log);
        EXPECT_FALSE(shown);
        ASSERT_EQ(log.lines.size(), 2u); // one report for each of the two invocations
        EXPECT_NE(log.lines[0].find(b.report), std::string::npos) << log.lines[0];
        control = nullptr;
        buffer_test::run_due_ui_work();
    }
}

TEST(TextControlMouse, FoldButtonsPhantomMapMinimapAndDragSelectArguments) {
    // The fade, step by step with an injected clock: (event, time, velocity) -> state, opacity.
    enum ev { move_in, move_out, leave, step };
    struct fade_row {
        ev what;
        double t;
        double speed;
        fold_fade::state_kind state;
        double opacity;
    };
    const fade_row fades[] = {
        {move_in, 0.00, 200, fold_fade::arming, 0},  // a fast move only arms
        {step, 0.02, 0, fold_fade::arming, 0},       // not yet 1/30 s
        {move_in, 0.03, 0, fold_fade::arming, 0},    // no velocity re-arms
        {step, 0.05, 0, fold_fade::arming, 0},       // 0.02 s after the last move
        {step, 0.07, 0, fold_fade::shown, 1},        // shown 1/30 s after it
        {move_out, 1.00, 10, fold_fade::fading, 1},  // leaving the gutter starts the fade
        {step, 1.09, 0, fold_fade::fading, 0.5},     // half way: smoothstep of 0.5
        {step, 1.20, 0, fold_fade::hidden, 0},       // gone after 0.18 s
        {move_in, 2.00, 40, fold_fade::shown, 1},    // a slow move shows them at once
        {leave, 2.50, 0, fold_fade::fading, 1},      // leaving the control fades them
        {move_in, 2.51, 500, fold_fade::arming, 0},  // a fast move back hides them again
        {move_out, 2.52, 500, fold_fade::hidden, 0}, // and leaving before the wait keeps them so
    };
    fold_fade fade;
    for (const fade_row& r : fades) {
        SCOPED_TRACE(r.t);
        if (r.what == move_in || r.what == move_out)
            fade.on_move(r.what == move_in, {r.speed, 0}, r.t);
        else if (r.what == leave)
            fade.on_leave(r.t);
        else
            fade.step(r.t, true);
        EXPECT_EQ(fade.state(), r.state);
        EXPECT_NEAR(fade.opacity(r.t, true), r.opacity, 1e-9);
        EXPECT_EQ(fade.opacity(r.t, false), 1.0);
    }

    // The phantom map grows from 2 by doubling, before the insertion that would fill it past
    // three quarters; colliding keys stay findable.
    phantom_map<int> map;
    const std::pair<int64_t, size_t> inserts[] = {{0, 2},  {4, 4}, {8, 4},  {12, 8},
                                                  {16, 8}, {1, 8}, {20, 16}};
    for (auto [key, capacity] : inserts) {
        map.insert(key, int(key) + 100);
        EXPECT_EQ(map.capacity(), capacity) << key;
    }
    for (auto [key, capacity] : inserts) {
        ASSERT_TRUE(map.find(key)) << key;
        EXPECT_EQ(*map.find(key), key + 100);
    }
    EXPECT_FALSE(map.find(3));
    EXPECT_EQ(map.size(), 7u);

    // A block's button folds from the end of its first line to before its last newline; a second
    // click unfolds it.
    mouse_setup s("int f() {\n    a;\n    b;\n}\nx\n", R"({"fade_fold_buttons": false})");
    s.control->layout_fold_buttons();
    ASSERT_EQ(s.control->fold_buttons().size(), 1u);
    fold_button_control* b = s.control->fold_buttons()[0].get();
    EXPECT_EQ(b->fold_position, 10);
    EXPECT_TRUE(b->attributes() & attribute_expanded);
    ASSERT_TRUE(b->click_callback);
    b->click_callback(0);
    auto folds = [&s] {
        regions out;
        for (const SelectionRegion& r : s.view->folded_regions())
            out.emplace_back(r.begin(), r.end());
        return out;
    };
    EXPECT_EQ(folds(), (regions{{9, 23}}));
    s.control->layout_fold_buttons();
    ASSERT_EQ(s.control->fold_buttons().size(), 1u);
    b = s.control->fold_buttons()[0].get();
    EXPECT_FALSE(b->attributes() & attribute_expanded);
    ASSERT_TRUE(b->click_callback);
    b->click_callback(0);
    EXPECT_EQ(folds(), regions{});

    // The minimap.
    {
        EXPECT_EQ(minimap_preferred_width(1000, 6.5, 150), 133);
        EXPECT_EQ(minimap_preferred_width(2000, 6.5, 150), 150);

        std::string long_text;
        for (int i = 0; i < 300; ++i)
            long_text += "line " + std::to_string(i) + "\n";
        struct row {
            const char* name;
            const char* text;
            const char* settings;
            double main_fraction;  // of the main view's scroll limit, before the press
            double press_fraction; // of the minimap's height, or -1 for no press
            bool drag_to_bottom;
            bool escape;
        };
        const row rows[] = {
            {"scrolled to the middle", "", "{}", 0.5, -1, false, false},
            {"a short file never scrolls the minimap", "a\nb\nc\n", "{}", 0, -1, false, false},
            {"a click below the box centres the clicked line", "", "{}", 0, 0.8, false, false},
            {"without jumping the box follows the press", "",
             R"({"minimap_scroll_to_clicked_text": false})", 0, 0.8, false, false},
            {"dragging the box to the bottom reaches the end", "", "{}", 0, 0.02, true, false},
            {"escape returns to where the drag began", "", "{}", 0.25, 0.3, true, true},
        };
        for (const row& r : rows) {
            SCOPED_TRACE(r.name);
            mouse_setup s(*r.text ? r.text : long_text, r.settings);
            SP<dozudev_minimap_control> mini = make_sp<dozudev_minimap_control>(
                s.view, &shared_world().environment.font_factory());
            s.root->add_child(mini.get());
            mini->set_frame({420, 20, 520, 220});
            mini->run_pending_layout();
            TextBufferView& main = *s.view;
            double limit = main.content_scroll_limit().y;
            vec2 start{0, std::floor(limit * r.main_fraction)};
            main.viewport_position = start;
            mini->sync_scroll();
            double sc = mini->scale();
            EXPECT_DOUBLE_EQ(sc, main.line_height() / 2);
            double content = main.renderer->content_size().y;
            double overflow = std::max(0.0, content / sc - 200);
            double fraction = limit > 0 ? start.y / (content - main.viewport_size.y) : 0;
            EXPECT_EQ(mini->minimap_view()->viewport_position.y, std::floor(overflow * fraction));
            if (!*r.text) {
                // The box sits over the first visible line.
                rect box = mini->viewport_box({420, 20, 520, 220});
                EXPECT_NEAR(box.y0, 20 + start.y / sc - mini->minimap_view()->viewport_position.y,
                            1e-9);
            } else {
                EXPECT_EQ(mini->minimap_view()->viewport_position.y, 0);
            }
            if (r.press_fraction < 0)
                continue;
            px_event press{};
            press.type = px_event_button;
            press.button = 1;
            press.clicks = 1;
            press.position = {470, 20 + 200 * r.press_fraction};
            EXPECT_TRUE(mini->on_event(press));
            double h = main.viewport_size.y;
            if (!r.drag_to_bottom && !s.window.drag) {
                // The clicked line's top is in the middle of the main view.
                double y = (press.position.y - 20 + mini->minimap_view()->viewport_position.y) * sc;
                int64_t line = main.text_point_at_layout({0, y});
                double top = main.layout_point_of(line).y;
                EXPECT_NEAR(top - main.viewport_position.y, h / 2, main.line_height());
                continue;
            }
            ASSERT_TRUE(s.window.drag);
            if (r.drag_to_bottom) {
                px_event move{};
                move.type = px_event_move;
                move.position = {470, 400};
                s.window.drag->on_pointer_event(move);
                EXPECT_EQ(main.viewport_position.y, limit);
            }
            px_event end{};
            if (r.escape) {
                end.type = px_event_key;
                end.down = true;
                end.key = px_key_escape;
            } else {
                end.type = px_event_button;
                end.button = 1;
            }
            EXPECT_EQ(s.window.drag->on_pointer_event(end), drag_done);
            s.window.drag = nullptr;
            if (r.escape) {
                EXPECT_EQ(main.viewport_position, start);
            } else if (!r.drag_to_bottom) {
                // The box jumped to the press, centred on it.
                rect box = mini->viewport_box({420, 20, 520, 220});
                double travel = std::min(200.0, content / sc) - box.height();
                double t = press.position.y - box.height() / 2 - 20;
                EXPECT_EQ(main.viewport_position.y, std::floor(std::max(0.0, t / travel) * limit));
            }
        }
    }

    // The arguments of "drag_select".
    {
        struct row {
            const char* args;
            bool runs;
            drag_select_by by = drag_select_by::normal;
            bool additive = false, subtractive = false, extend = false;
        };
        const row rows[] = {
            {R"({"event": {"x": 3, "y": 4.5, "button": 1}})", true, drag_select_by::normal},
            {R"({"by": "words", "additive": true, "event": {"x": 3, "y": 4}})", true,
             drag_select_by::words, true},
            {R"({"by": "lines", "extend": true, "event": {"x": 3, "y": 4}})", true,
             drag_select_by::lines, false, false, true},
            {R"({"by": "columns", "subtractive": true, "event": {"x": 3, "y": 4}})", true,
             drag_select_by::columns, false, true},
            {R"({"additive": true, "subtractive": true, "event": {"x": 3, "y": 4}})", false},
            {R"({"by": "pages", "event": {"x": 3, "y": 4}})", false},
            {R"({"event": {"x": "3", "y": 4}})", false},
            {R"({"by": "normal"})", false},
            {R"(7)", false},
        };
        for (const row& r : rows) {
            SCOPED_TRACE(r.args);
            value args;
            ASSERT_TRUE(parse_json(substring(r.args), args));
            drag_select_request q;
            ASSERT_EQ(parse_drag_select_args(args, q), r.runs);
            if (!r.runs)
                continue;
            EXPECT_EQ(q.by, r.by);
            EXPECT_EQ(q.additive, r.additive);
            EXPECT_EQ(q.subtractive, r.subtractive);
            EXPECT_EQ(q.extend, r.extend);
            EXPECT_EQ(q.x, 3);
        }
        // The command runs the press on the control under the pointer.
        mouse_setup s(sample);
        value args;
        vec2 p = s.at(7);
        ASSERT_TRUE(
            parse_json(substring("{\"by\": \"words\", \"event\": {\"x\": " + std::to_string(p.x) +
                                 ", \"y\": " + std::to_string(p.y) + ", \"button\": 1}}"),
                       args));
        EXPECT_TRUE(s.control->run_command(substring("drag_select"), args));
        s.release();
        EXPECT_EQ(s.selection(), (regions{{6, 10}}));
    }
}

TEST(TextControlMouse, ResultDoubleClicksHoverZonesDropCaretAndTheDarkIBeam) {
    // A double click on a result line opens the place it names and selects nothing; elsewhere,
    // or without an opener, it selects the word.
    const std::string output = "src/a.c:3:7: error: expected ';'\n"
                               "plain words here\n"
                               "  12:4: note\n";
    const char* settings = R"({"result_file_regex": "^(.+?):([0-9]+):([0-9]+): (.*)$",
        "result_line_regex": "^ +([0-9]+):([0-9]+): (.*)$", "result_base_dir": "/base/dir"})";
    struct opened {
        std::string path;
        int32_t line, column;
        bool operator==(const opened& o) const {
            return path == o.path && line == o.line && column == o.column;
        }
    };
    struct result_row {
        const char* name;
        int64_t at;
        bool opener;
        std::vector<opened> want;
        regions after;
    };
    const int64_t plain = int64_t(output.find("words"));
    const int64_t note = int64_t(output.find("12"));
    const result_row results[] = {
        {"a file line opens", 20, true, {{"/base/dir/src/a.c", 3, 7}}, {{0, 0}}},
        {"a line under a file line opens that file",
         note,
         true,
         {{"/base/dir/src/a.c", 12, 4}},
         {{0, 0}}},
        {"a plain line selects the word", plain + 1, true, {}, {{plain, plain + 5}}},
        {"no opener: the word", 20, false, {}, {{20, 28}}},
    };
    for (const result_row& r : results) {
        SCOPED_TRACE(r.name);
        mouse_setup s(output, settings);
        s.select({{0, 0}});
        std::vector<opened> got;
        if (r.opener)
            s.control->result_opener = [&got](const std::string& path, int32_t line,
                                              int32_t column) {
                got.push_back({path, line, column});
            };
        s.control->drag_select_words(s.at(r.at), 1, false, false);
        s.release();
        EXPECT_TRUE(got == r.want);
        EXPECT_EQ(s.selection(), r.after);
        EXPECT_EQ(s.edit_depth(), 0);
    }

    // Hover zones go to the plugin handler: over characters, over the gutter, past a line's end;
    // the event is never taken.
    struct hover_handler : dozudev_text_control::handler {
        std::vector<std::pair<int64_t, int32_t>>* seen;
        void on_hover(int64_t point, int32_t zone) override { seen->emplace_back(point, zone); }
    };
    {
        mouse_setup s(sample);
        EXPECT_FALSE(s.control->on_hover(s.at(2))); // no handler: nothing to tell
        std::vector<std::pair<int64_t, int32_t>> seen;
        auto h = std::make_unique<hover_handler>();
        h->seen = &seen;
        s.control->set_plugin_handler(std::move(h));
        vec2 end_of_first = s.at(10);
        vec2 end_of_third = s.at(30);
        for (vec2 p : {s.at(2), s.gutter(13), vec2{end_of_first.x + 40, end_of_first.y},
                       vec2{end_of_third.x + 3, end_of_third.y}, s.at(29)})
            EXPECT_FALSE(s.control->on_hover(p));
        const std::vector<std::pair<int64_t, int32_t>> want = {
            {2, dozudev_text_control::hover_text},
            {11, dozudev_text_control::hover_gutter},
            {10, dozudev_text_control::hover_past_line_end},
            {30, dozudev_text_control::hover_text},
            {29, dozudev_text_control::hover_text}};
        EXPECT_EQ(seen, want);
    }

    // The drop caret follows a drag over the control, at the text under the pointer, and is not
    // shown over the selection; leaving takes it away.
    {
        mouse_setup s(sample);
        s.select({{0, 5}});
        auto snapped = [](vec2 p) { return vec2{std::floor(p.x + 0.5), std::floor(p.y + 0.5)}; };
        auto drop_carets = [&s] {
            s.control->run_pending_layout();
            std::vector<vec2> out;
            for (const caret_entry& e : s.control->carets()) {
                EXPECT_EQ(e.region_index, 0);
                EXPECT_TRUE(e.empty);
                out.push_back(e.position);
            }
            return out;
        };
        EXPECT_TRUE(drop_carets().empty()); // not focused: no caret
        EXPECT_EQ(s.control->on_os_drag_enter(s.at(13), nullptr), px_drag_none);
        EXPECT_TRUE(s.control->drop_caret_shown());
        std::vector<vec2> at13 = drop_carets();
        ASSERT_EQ(at13.size(), 1u);
        EXPECT_EQ(at13[0], snapped(s.view->layout_point_of(13)));
        s.control->on_os_drag_over(s.at(25), nullptr);
        std::vector<vec2> at25 = drop_carets();
        ASSERT_EQ(at25.size(), 1u);
        EXPECT_EQ(at25[0], snapped(s.view->layout_point_of(25)));
        s.control->on_os_drag_over(s.at(2), nullptr);
        EXPECT_TRUE(drop_carets().empty());
        s.control->on_os_drag_over(s.at(7), nullptr);
        EXPECT_EQ(drop_carets().size(), 1u);
        s.control->on_os_drag_leave(nullptr);
        EXPECT_FALSE(s.control->drop_caret_shown());
        EXPECT_TRUE(drop_carets().empty());
    }

    // The I-beam is the light one over a dark scheme, over text and while dragging.
    struct scheme_row {
        const char* settings;
        int32_t cursor;
    };
    const scheme_row schemes[] = {
        {"{}", px_cursor_text},
        {R"({"color_scheme": "Packages/Default/Lumarin Dusk.lumarin-color-scheme"})",
         px_cursor_text_on_dark},
    };
    for (const scheme_row& r : schemes) {
        mouse_setup s(sample, r.settings);
        int32_t cursor = -1;
        EXPECT_TRUE(s.control->get_cursor_at(s.at(13), cursor));
        EXPECT_EQ(cursor, r.cursor) << r.settings;
        s.control->drag_select(s.at(2), 1, false, false, false, false);
        ASSERT_TRUE(s.window.drag);
        EXPECT_EQ(s.window.drag->cursor(), r.cursor);
        s.release();
    }
}

TEST(TextControlMouse, MinimapHoverAndPhantomWrappers) {
    // The minimap's hover attribute with an injected clock: a pointer that rests 0.05 s sets it,
    // every move restarts the wait, a pointer on its way in sets it at once, leaving clears it.
    enum kind { move, leave, step };
    struct event_row {
        kind what;
        double t;
        vec2 position; // relative to the minimap's frame
        vec2 velocity;
        bool hovered_after;
    };
    struct hover_row {
        const char* name;
        std::vector<event_row> events;
    };
    const hover_row hovers[] = {
        {"a resting pointer waits 0.05 s",
         {{move, 0, {50, 50}, {}, false},
          {step, 0.049, {}, {}, false},
          {step, 0.05, {}, {}, true}}},
        {"each move restarts the wait",
         {{move, 0, {50, 50}, {}, false},
          {move, 0.03, {50, 60}, {}, false},
          {step, 0.06, {}, {}, false},
          {step, 0.08, {}, {}, true}}},
        {"a pointer heading in shows at once", {{move, 0, {2, 50}, {200, 0}, true}}},
        {"a pointer heading out only waits",
         {{move, 0, {2, 50}, {-200, 0}, false}, {step, 0.05, {}, {}, true}}},
        {"leaving before the wait ends drops it",
         {{move, 0, {50, 50}, {}, false},
          {leave, 0.01, {}, {}, false},
          {step, 0.2, {}, {}, false}}},
        {"leaving clears the attribute",
         {{move, 0, {2, 50}, {200, 0}, true},
          {move, 0.01, {50, 50}, {}, true},
          {leave, 0.02, {}, {}, false}}},
    };
    for (const hover_row& r : hovers) {
        SCOPED_TRACE(r.name);
        mouse_setup s(sample);
        SP<dozudev_minimap_control> mini =
            make_sp<dozudev_minimap_control>(s.view, &shared_world().environment.font_factory());
        s.root->add_child(mini.get());
        mini->set_frame({420, 20, 500, 220});
        double now = 0;
        mini->clock = [&now] { return now; };
        for (const event_row& e : r.events) {
            now = e.t;
            if (e.what == move) {
                px_event m{};
                m.type = px_event_move;
                m.position = {420 + e.position.x, 20 + e.position.y};
                m.velocity = e.velocity;
                mini->on_event(m);
            } else if (e.what == leave) {
                mini->on_pointer_leave();
            } else {
                mini->step_animations(e.t);
            }
            EXPECT_EQ((mini->attributes() & attribute_hover) != 0, e.hovered_after) << e.t;
        }
    }

    // The box's colour and opacity are properties of the class, as a theme sets them.
    {
        mouse_setup s(sample);
        SP<dozudev_minimap_control> mini =
            make_sp<dozudev_minimap_control>(s.view, &shared_world().environment.font_factory());
        const property* opacity =
            class_info::find_property(mini->get_class_info(), substring("viewport_opacity"));
        const property* colour =
            class_info::find_property(mini->get_class_info(), substring("viewport_color"));
        ASSERT_TRUE(opacity && colour);
        EXPECT_TRUE(opacity->is_default(static_cast<control*>(mini.get())));
        EXPECT_TRUE(colour->is_default(static_cast<control*>(mini.get())));
        EXPECT_EQ(mini->viewport_color(), make_color(68, 68, 68, 96));
        opacity->set(static_cast<control*>(mini.get()), value::construct_double(0));
        EXPECT_EQ(mini->viewport_opacity(), 0.0f);
        EXPECT_FALSE(opacity->is_default(static_cast<control*>(mini.get())));
        opacity->set(static_cast<control*>(mini.get()), value::construct_from_cstring("x"));
        EXPECT_EQ(mini->viewport_opacity(), 0.0f); // refused
        value red;
        ASSERT_TRUE(parse_json(substring("[255, 0, 0, 128]"), red));
        colour->set(static_cast<control*>(mini.get()), red);
        EXPECT_EQ(mini->viewport_color(), make_color(255, 0, 0, 128));
        opacity->reset(static_cast<control*>(mini.get()));
        EXPECT_EQ(mini->viewport_opacity(), 1.0f);
    }

    // Phantom wrappers: one per phantom in the viewport, right of the text offset, kept across
    // edits that move it, made anew when the phantoms change, removed when scrolled away.
    struct inline_phantom final : PhantomObject {
        int* made;
        explicit inline_phantom(int* m) : made(m) {}
        phantom_size size_for_width(double) override { return {40, 20}; }
        control* create_control() override {
            ++*made;
            return new control();
        }
    };
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "row " + std::to_string(i) + "\n";
    mouse_setup s(text);
    int made = 0;
    auto layout = [&s] {
        s.control->set_needs_layout();
        s.control->run_pending_layout();
    };
    auto add = [&](int64_t at) {
        return s.buffer->add_phantom(nullptr, SelectionRegion(at, at),
                                     std::make_unique<inline_phantom>(&made), 0);
    };
    const int64_t row2 = int64_t(text.find("row 2\n"));
    int32_t first = add(row2);
    layout();
    ASSERT_EQ(s.control->phantom_wrapper_count(), 1u);
    phantom_wrapper_control* w = s.control->phantom_wrapper(first);
    ASSERT_TRUE(w);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(w->parent(), s.control.get());
    ASSERT_EQ(w->children().size(), 1u);
    EXPECT_EQ(w->frame().width(), 40);
    EXPECT_EQ(w->frame().height(), 20);
    EXPECT_DOUBLE_EQ(w->text_offset, s.control->text_offset() + 1);
    EXPECT_GE(w->frame().x0, s.control->text_offset() + 1);
    // The clip keeps the gutter clear: its left edge is the text offset in the wrapper's terms.
    EXPECT_DOUBLE_EQ(w->clip_rect().x0, w->text_offset - s.control->frame().x0 - w->frame().x0);
    double y_before = w->frame().y0;
    // An edit above moves the phantom a line down; the wrapper and its control stay.
    s.buffer->begin_edit(substring());
    s.buffer->insert(0, usubstring(std::u32string(U"new\n")), true);
    s.buffer->end_edit(false, false);
    layout();
    EXPECT_EQ(s.control->phantom_wrapper(first), w);
    EXPECT_EQ(made, 1);
    EXPECT_NEAR(w->frame().y0 - y_before, s.view->line_height(), 0.5);
    // A new phantom: the wrappers are made anew.
    int32_t second = add(int64_t(text.find("row 5\n")) + 4);
    layout();
    EXPECT_EQ(s.control->phantom_wrapper_count(), 2u);
    EXPECT_EQ(made, 3);
    EXPECT_TRUE(s.control->phantom_wrapper(second));
    size_t wrappers = 0;
    for (const SP<control>& c : s.control->children())
        wrappers += dynamic_cast<phantom_wrapper_control*>(c.get()) ? 1 : 0;
    EXPECT_EQ(wrappers, 2u);
    // Scrolled past both, no wrapper is left.
    double bottom = s.view->renderer->content_size().y - 200;
    s.control->on_viewport_changed({0, bottom, 400, bottom + 200}, {0, bottom, 400, bottom + 200});
    layout();
    EXPECT_EQ(s.control->phantom_wrapper_count(), 0u);
    wrappers = 0;
    for (const SP<control>& c : s.control->children())
        wrappers += dynamic_cast<phantom_wrapper_control*>(c.get()) ? 1 : 0;
    EXPECT_EQ(wrappers, 0u);
}

// The box of the minimap as the Default package's theme dresses it. The values are read here from
// the theme file itself (its "minimap_control" rules without and with "hover"); the theme loader
// reads the same file, a window's root hands the theme to the minimap, and each state is checked
// in a headless paint: no box until the pointer rests on the minimap, then the box fades in to the
// hover rule's opacity in the rule's colour over the scheme's background, and fades out again when
// the pointer leaves.
TEST(TextControlMouse, MinimapBoxWearsTheShippedTheme) {
    const std::string path =
        std::string(LUMARIN_SOURCE_DIR) + "/packages/Default/Default.lumarin-theme";
    std::string file;
    ASSERT_TRUE(read_file_to_string(substring(path), file, int64_t(1) << 24)) << path;
    value rules;
    ASSERT_TRUE(parse_json(substring(file), rules));
    ASSERT_TRUE(rules.is_array());
    // An opacity is a number, or an animated value's target.
    auto opacity_of = [](const value& v) {
        const value* target = v.is_object() ? v.find_key("target") : &v;
        return target && target->is_number() ? target->as_double() : -1.0;
    };
    const value* colour = nullptr;
    double plain_opacity = -1, hover_opacity = -1;
    for (const value& rule : rules.as_array()) {
        const value* cls = rule.is_object() ? rule.find_key("class") : nullptr;
        if (!cls || !cls->is_string() || cls->str() != substring("minimap_control"))
            continue;
        const value* attributes = rule.find_key("attributes");
        bool hover = attributes && attributes->is_array() && attributes->as_array().size() == 1 &&
                     attributes->as_array()[0].is_string() &&
                     attributes->as_array()[0].str() == substring("hover");
        if (const value* o = rule.find_key("viewport_opacity"))
            (hover ? hover_opacity : plain_opacity) = opacity_of(*o);
        if (const value* c = rule.find_key("viewport_color"); c && !hover)
            colour = c;
    }
    ASSERT_TRUE(colour && colour->is_array() && colour->as_array().size() == 4);
    ASSERT_GE(plain_opacity, 0);
    ASSERT_GT(hover_opacity, 0);
    int32_t rgba[4];
    for (int i = 0; i < 4; ++i)
        rgba[i] = int32_t(colour->as_array()[size_t(i)].as_int64());

    // The theme as the program loads it.
    SP<theme> look = make_sp<theme>();
    bool loaded = false;
    look->load(
        substring("Default.lumarin-theme"), shared_world().tree, make_sp<settings>(),
        [](void* user, SP<theme>) { *static_cast<bool*>(user) = true; }, &loaded);
    for (int i = 0; i < 2000 && !loaded; ++i)
        buffer_test::run_due_ui_work();
    ASSERT_TRUE(loaded);

    mouse_setup s(sample);
    SP<dozudev_minimap_control> mini =
        make_sp<dozudev_minimap_control>(s.view, &shared_world().environment.font_factory());
    s.root->add_child(mini.get());
    mini->set_frame({420, 20, 500, 220});
    mini->run_pending_layout();
    mini->sync_scroll();
    s.root->set_theme(look.get());
    EXPECT_EQ(mini->viewport_color(), make_color(rgba[0], rgba[1], rgba[2], rgba[3]));
    EXPECT_FLOAT_EQ(mini->viewport_opacity(), float(plain_opacity));

    // Two pixels of one column right of the text: inside the box, and below it.
    constexpr int w = 80, h = 200;
    rect box = mini->viewport_box({0, 0, w, h});
    ASSERT_LT(box.y1 + 20, h) << "the sample is longer than the minimap shows";
    const int x = w - 4, in_box = int((std::floor(box.y0) + std::floor(box.y1)) / 2),
              below = int(box.y1) + 10;
    auto paint = [&] {
        std::vector<uint32_t> pixels(size_t(w) * h, 0);
        pixel_buffer pb{pixels.data(), w, h, w};
        cairo_render_context context(pb, {0, 0, w, h}, 1.0);
        mini->draw(context, {0, 0, w, h}, {0, 0});
        return std::make_pair(pixels[size_t(in_box) * w + x], pixels[size_t(below) * w + x]);
    };
    // The box's pixel: the colour at alpha × opacity over the background, each channel.
    auto expect_box = [&](std::pair<uint32_t, uint32_t> got, double opacity, const char* what) {
        SCOPED_TRACE(what);
        double a = std::lround(rgba[3] * opacity) / 255.0;
        if (a > 0) {
            EXPECT_NE(got.first, got.second) << "no box drawn";
        }
        for (int i = 0; i < 3; ++i) {
            int shift = 16 - 8 * i;
            double bg = (got.second >> shift) & 0xff;
            double want = bg * (1 - a) + rgba[i] * a;
            EXPECT_NEAR(double((got.first >> shift) & 0xff), want, 1.0) << "channel " << i;
        }
    };
    expect_box(paint(), plain_opacity, "no hover");

    // The pointer rests on the minimap: the hover attribute comes after the wait, and the box fades
    // in on the theme's animation (the theme's clock is the process's).
    double now = double(clock_now_ms()) / 1000.0;
    mini->clock = [&now] { return now; };
    px_event rest{};
    rest.type = px_event_move;
    rest.position = {440, 100};
    mini->on_event(rest);
    EXPECT_FALSE(mini->attributes() & attribute_hover);
    now += dozudev_minimap_control::hover_delay + 0.001;
    mini->step_animations(now);
    EXPECT_TRUE(mini->attributes() & attribute_hover);
    EXPECT_LT(mini->viewport_opacity(), float(hover_opacity)); // fading in, not there yet
    double later = double(clock_now_ms()) / 1000.0 + 30;
    for (int i = 0; i < 10 && mini->step_animations(later); ++i) {
    }
    EXPECT_FLOAT_EQ(mini->viewport_opacity(), float(hover_opacity));
    expect_box(paint(), hover_opacity, "hovered");

    // Leaving fades it out again.
    mini->on_pointer_leave();
    EXPECT_FALSE(mini->attributes() & attribute_hover);
    later = double(clock_now_ms()) / 1000.0 + 60;
    for (int i = 0; i < 10 && mini->step_animations(later); ++i) {
    }
    EXPECT_FLOAT_EQ(mini->viewport_opacity(), float(plain_opacity));
    expect_box(paint(), plain_opacity, "left");

    s.root->set_theme(nullptr);
    s.root->remove_child(mini.get());
}
