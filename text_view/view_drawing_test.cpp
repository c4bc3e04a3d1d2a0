// What each paint of a view hands its renderer, seen through a recording renderer (the real layout
// underneath): region entries with their flags and colours, bracket and tag matches, the other
// occurrences of a selected word against a brute-force scan, the gutter's icons against a plain
// line walk, caret and selection lines, icon loading with its callback, and the syntax and colour
// scheme that the settings choose.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "caret_stops.h"
#include "default_gutter_renderer.h"
#include "digest_test_support.h"
#include "fixed_advance_font.h"
#include "font_factory.h"
#include "interned_string_set.h"
#include "layout_test_support.h"
#include "layout_token_renderer.h"
#include "resource_loader.h"
#include "resource_test_support.h"
#include "settings.h"
#include "style.h"
#include "styler.h"
#include "styler_manager.h"
#include "syntax_loader.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_test_support.h"
#include "text_buffer_view.h"
#include "text_scope_selectors.h"
#include "texture_table.h"
#include "token_storage.h"
#include "value.h"
#include "view_style_services.h"
#include "view_texture_table.h"
#include "work_queue.h"

namespace {

// --- the recording renderer ---------------------------------------------------------------------

// An entry as handed over, with copies of what it points to.
struct recorded_entry : region_draw_entry {
    // Resolved through the installed style services while the draw runs; both stay
    // value-initialised or default when the entry carries no style, as `draw` fills them only for
    // a non-null one.
    view_color style_foreground;
    view_color style_background;
    // Hides the base entry's member of the same name, which only points at a region set. This copy
    // can still be read after the view has painted again or dropped the set.
    std::vector<SelectionRegion> regions;
};

// One call of `draw`. Selection, entries and matches are copies; `settings` and
// `line_highlight_rects` stay pointers because the tests check only which object was passed, not
// its contents.
struct recorded_draw {
    uint32_t flags = 0;
    layout_rect clip;
    vec2 viewport_size;
    std::vector<SelectionRegion> selection;
    std::vector<recorded_entry> entries;
    SelectionRegion bracket;
    SelectionRegion tag;
    SelectionRegion tag_2;
    const ViewDrawSettings* settings = nullptr;
    std::vector<layout_rect>* line_highlight_rects = nullptr;
};

// One call of `draw_gutter`. `highlighted` and `selected` hold text positions of line starts, not
// line numbers: the second line of "aaa\nbbb" is 4.
struct recorded_gutter {
    layout_rect clip;
    std::vector<int64_t> highlighted;
    std::vector<int64_t> selected;
    std::vector<gutter_icon> icons;
    bool line_numbers = false;
    bool active = false;
    float number_right = 0;
    std::vector<layout_rect>* line_highlight_rects = nullptr;
};

// Shared by every recording renderer, whichever view it belongs to, so a test clears them right
// before the paint it wants to examine. `SetUp` clears them too, since globals outlive a test.
std::vector<recorded_draw> g_draws;
std::vector<recorded_gutter> g_gutters;

// Splits the renderer's work in two: questions about layout go to a real layout renderer built
// from the same parameters, while the two drawing calls only append to the globals. Positions and
// rectangles in the tests are therefore the ones a real paint would work with.
class recording_renderer final : public TokenRenderer {
public:
    explicit recording_renderer(const token_renderer_params& params)
        : TokenRenderer(params), m_layout(make_sp<LayoutTokenRenderer>(params)) {}

    void ensure_layout() override { m_layout->ensure_layout(); }
    uint32_t layout_index() override { return m_layout->layout_index(); }
    vec2 content_size() override { return m_layout->content_size(); }
    SelectionRegion region_in_rect(const layout_rect& r) override {
        return m_layout->region_in_rect(r);
    }
    vec2 text_to_layout(int64_t position) override { return m_layout->text_to_layout(position); }
    double gutter_width(bool line_numbers) override { return m_layout->gutter_width(line_numbers); }
    // `draw_gutter` casts the object made here to `default_gutter_renderer`, so whatever this
    // forwards to has to keep producing that type.
    std::unique_ptr<gutter_renderer>
    make_gutter_renderer(const default_gutter_params& params) override {
        return m_layout->make_gutter_renderer(params);
    }

    // The canvas is ignored, which is why the tests can pass null for it. Everything the arguments
    // point to is copied before returning, apart from the two pointers kept for identity checks.
    void draw(Canvas*, draw_flags flags, const layout_rect& clip, vec2 viewport_size,
              const RegionSet& selection, const std::vector<region_draw_entry>& entries,
              const SelectionRegion& bracket, const SelectionRegion& tag,
              const SelectionRegion& tag_2, const ViewDrawSettings& settings,
              std::vector<layout_rect>* line_highlight_rects) override {
        recorded_draw d;
        d.flags = flags;
        d.clip = clip;
        d.viewport_size = viewport_size;
        d.selection = selection.regions();
        for (const region_draw_entry& e : entries) {
            recorded_entry r;
            // Assigns the base part only; the members added by `recorded_entry` are filled by the
            // lines that follow.
            static_cast<region_draw_entry&>(r) = e;
            // Colours are asked for now, through the hook, because a style may be changed or the
            // services replaced before the test looks at the record.
            if (e.style) {
                r.style_foreground = view_style_services()->foreground(*e.style);
                r.style_background = view_style_services()->background(*e.style);
            }
            // `e.regions` is a pointer to a set owned elsewhere, so the regions are copied out
            // here.
            r.regions = e.regions->regions();
            d.entries.push_back(r);
        }
        d.bracket = bracket;
        d.tag = tag;
        d.tag_2 = tag_2;
        d.settings = &settings;
        d.line_highlight_rects = line_highlight_rects;
        g_draws.push_back(std::move(d));
    }

    // Reads the gutter renderer's state after the view has set it up for this paint, so the record
    // shows the icons and options the view chose.
    void draw_gutter(Canvas*, gutter_renderer& lines, const layout_rect& clip,
                     const std::vector<int64_t>& highlight_lines,
                     const std::vector<int64_t>& number_lines,
                     std::vector<layout_rect>* line_highlight_rects) override {
        recorded_gutter g;
        g.clip = clip;
        g.highlighted = highlight_lines;
        g.selected = number_lines;
        // A cast to a reference throws `std::bad_cast` on a mismatch, so a gutter of another type
        // fails the test instead of leaving an empty record.
        auto& standard = dynamic_cast<default_gutter_renderer&>(lines);
        g.icons = standard.icons();
        g.line_numbers = standard.show_line_numbers();
        g.active = standard.active();
        g.number_right = standard.number_right();
        g.line_highlight_rects = line_highlight_rects;
        g_gutters.push_back(std::move(g));
    }

private:
    SP<LayoutTokenRenderer> m_layout;
};

// Matches the factory hook's signature; `SetUp` installs it, so views made afterwards get a
// recording renderer.
SP<TokenRenderer> make_recording_renderer(const token_renderer_params& params) {
    return make_sp<recording_renderer>(params);
}

// --- fakes of the subsystems above ------------------------------------------------------------

class drawing_fixed_fonts final : public FontFactory {
public:
    // Gives the same font for every request. The tests rely on the fixed metrics when they turn
    // pixels into columns and rows: x = 3000 is column 300 and y = 32 is row 2.
    MeasuringFont* get_font(substring, float, uint32_t) override { return &m_font; }
    double dpi_scale_round(double length) const override { return std::round(length); }

private:
    fixed_advance_font m_font{10, 16};
};

// Styles by scope text; unknown scopes get the default style.
class scope_styles final : public StyleCache {
public:
    // Nothing is cached: each lookup goes to the map, so a style set between two paints is seen by
    // the next one.
    void clear_scope_cache() override {}
    const Style* style_for_scope(const interned_scope* scope) override {
        if (!scope)
            return &m_default;
        // Looks up the whole scope text, with no selector matching or fallback to a parent scope:
        // "string.quoted" does not find "string". The returned pointer stays valid while other
        // scopes are added, because `std::map` does not move its nodes.
        auto found = styles.find(scope->text().to_string());
        return found == styles.end() ? &m_default : &found->second;
    }
    // Creates the style or overwrites the existing one in place, so pointers already handed out
    // see the new colours.
    void set(const std::string& scope, view_color fg, view_color bg) {
        Style& s = styles[scope];
        s.foreground = {fg.r, fg.g, fg.b, fg.a};
        s.background = {bg.r, bg.g, bg.b, bg.a};
    }
    std::map<std::string, Style> styles;

private:
    // Also what a null scope gets. `IconPathsAndTints` depends on its foreground being opaque
    // black.
    Style m_default;
};

// A texture table whose reads the test completes.
class fake_textures final : public ViewTextureTable {
public:
    // Keeps what a load needs to report back later. The index in `calls` is the order of loading,
    // and `finish` takes that index, not the texture id.
    struct load_call {
        std::string path;
        loaded_fn fn;
        void* user;
    };
    // Never calls back by itself, so a load stays pending until the test ends it.
    int32_t load(const char* path, loaded_fn fn, void* user) override {
        calls.push_back({path, fn, user});
        // Ids run 1, 2, 3 as long as no entry is erased between loads; 0 is not given out.
        int32_t id = static_cast<int32_t>(pending.size()) + 1;
        // A positive count of outstanding reads means pending. The tests look only at its sign,
        // and `finish` takes it straight to 0.
        pending[id] = 3;
        ids[path] = id;
        return id;
    }
    // Three answers matter to callers: positive while reading, 0 once the texture can be drawn, -1
    // for an id that is unknown or was freed after a failed load.
    int32_t pending_reads(int32_t id) override {
        auto found = pending.find(id);
        return found == pending.end() ? -1 : found->second;
    }
    // Ends the reads of a load: loaded or not (a freed entry), then its callback.
    void finish(size_t call, bool loaded) {
        int32_t id = ids[calls[call].path];
        // The state changes before the callback runs. The callback receives only the id and its
        // user pointer, the same for success and failure, so it has to ask `pending_reads` to tell
        // them apart.
        if (loaded)
            pending[id] = 0;
        else
            pending.erase(id);
        calls[call].fn(static_cast<uint32_t>(id), calls[call].user);
    }
    std::vector<load_call> calls;
    std::map<int32_t, int32_t> pending;
    std::map<std::string, int32_t> ids;
};

// The real editing services, with tag pairs given by the test and the searches counted.
class tag_services final : public ViewEditingServices {
public:
    uint32_t classify_point(TextBufferView& v, usubstring s, int64_t p) override {
        return view_classify_point(v, s, p);
    }
    int64_t find_by_class(TextBufferView& v, int64_t p, bool f, uint32_t m, usubstring s) override {
        return view_find_by_class(v, p, f, m, s);
    }
    ustring regex_escape(const ustring& t) override { return ustring_regex_escape(t); }
    // Counts the call before looking at `found`, so a search that finds nothing still counts as
    // one. The positions are fixed and unrelated to the text, which shows that the view passes on
    // what the service returns.
    bool find_matching_tags(TextBuffer&, int64_t, int64_t limit, SelectionRegion& open,
                            SelectionRegion* close, bool) override {
        ++searches;
        last_limit = limit;
        if (!found)
            return false;
        open = SelectionRegion(10, 15);
        // The closing region is optional for callers, hence the null check.
        if (close)
            *close = SelectionRegion(20, 26);
        return true;
    }
    bool found = true;
    int searches = 0;
    int64_t last_limit = 0;
};

view_color rgb(float r, float g, float b, float a = 1) {
    return {r, g, b, a};
}

// The one place this test program installs the process-wide hooks: the real ones that the
// application's test wiring gives every test program, limited to the libraries linked here (the
// wiring itself lives in the application, above this library). The fixture then puts its fakes
// over the renderer factory, the texture table and the style services.
void wire_view_tests() {
    install_text_scope_selectors();
    install_layout_token_renderer();
    install_view_texture_table();
    install_view_editing_services();
}

// Member order matters. The loader, the styler manager and the style services each refer to
// members declared above them, so they are built after those and destroyed before them. The
// process-wide hooks point into this object between `SetUp` and `TearDown`.
struct ViewDrawing : ::testing::Test {
    void SetUp() override {
        // Maps the "Packages/" prefix to the temporary folder, so
        // "Packages/A/A.lumarin-color-scheme" resolves to the file written by `scheme_files`.
        tree.mount({{"Packages/", schemes.folder.path().string()}});
        wire_view_tests();
        // These replacements have to follow `wire_view_tests`, which installs the real objects in
        // the same hooks and would otherwise overwrite the fakes.
        set_token_renderer_factory(make_recording_renderer);
        set_view_style_services(&style_services);
        set_view_texture_table(&textures);
        // Icon ids are cached for the whole process. Without this, an id from an earlier test's
        // table would be reused and the expected load would not reach this test's `textures`.
        forget_icon_textures();
        g_draws.clear();
        g_gutters.clear();
        // The storage starts with the map-based styles; `SettingsSetTheSyntaxAndTheScheme` later
        // checks that a colour scheme from the settings takes their place.
        buffer->storage().set_styler(styles);
    }
    void TearDown() override {
        // Queued work runs while the renderer, texture and style fakes are still installed, and
        // none of it is left for the next test.
        buffer_test::run_due_ui_work();
        // The hooks are cleared because they point at members of this fixture, which is destroyed
        // right after; the next test's `SetUp` installs them afresh.
        set_token_renderer_factory(nullptr);
        set_view_style_services(nullptr);
        set_view_texture_table(nullptr);
        set_view_editing_services(nullptr);
        forget_icon_textures();
    }

    // Two colour schemes, "Packages/A/A.lumarin-color-scheme" and "Packages/B/B...", on disk.
    struct scheme_files {
        digest_test::temp_folder folder;
        // The two schemes differ in both background and highlight, so a test can tell from a
        // colour alone which one a view uses.
        scheme_files() {
            for (const char* name : {"A", "B"}) {
                std::filesystem::create_directories(folder.path() / name);
                // The stream is a temporary, so the file is flushed and closed at the end of this
                // statement, before anything tries to load it.
                std::ofstream(folder.path() / name / (std::string(name) + ".lumarin-color-scheme"))
                    << (name[0] == 'A'
                            ? R"({"globals": {"background": "#102030", "highlight": "#ff0000"}})"
                            : R"({"globals": {"background": "#f0f0f0", "highlight": "#0000ff"}})");
            }
        }
    } schemes;
    resource_loader tree{[](substring) { return resource_test::nocase_then_bytes; },
                         ".lumarin-package"};
    StylerManager stylers{tree};
    SyntaxLoader loader;
    SchemeViewStyleServices style_services{loader, stylers};
    fake_textures textures;
    SP<scope_styles> styles = make_sp<scope_styles>();
    SP<TextBuffer> buffer = buffer_test::make_buffer();
    drawing_fixed_fonts fonts;
    // Views point at this style instead of copying it, so entries can be recognised by its address
    // as well as by its colour.
    Style highlight;

    // Fixes the two colours that expected values are computed from: the highlight, which is {128,
    // 64, 255, 255} in bytes, and an opaque white background, which adds 0.25 to each channel when
    // a fill is mixed.
    SP<TextBufferView> make_view() {
        SP<TextBufferView> view = make_sp<TextBufferView>(buffer, &fonts);
        highlight.foreground = {0.5f, 0.25f, 1.0f, 1.0f};
        view->draw.highlight_style = &highlight;
        view->draw.background = rgb(1, 1, 1);
        return view;
    }
    // Replaces everything from 0 to the current size, so it can be called again on a buffer that
    // already has text and views.
    void set_text(const std::u32string& text) {
        SelectionRegion all(0, buffer->size());
        buffer->replace(all, usubstring(text), true);
    }
    // Region entries hold pointers to interned names, so names must come from the buffer's own
    // set, not from a string literal.
    const unsigned char* name(const char* text) {
        return buffer->region_names().intern(substring(text));
    }
    // Creates the set under `key` or reuses it, and overwrites every field set here. A null scope
    // stays null while "" becomes an interned empty name; the drawing rules treat the two
    // differently.
    region_entry& add_set(TextBufferView& view, const char* key, const char* scope, uint32_t flags,
                          std::vector<SelectionRegion> regions, const char* icon = nullptr) {
        region_entry& e = view.selection->named_regions(substring(key));
        e.scope = scope ? name(scope) : nullptr;
        e.icon = icon ? name(icon) : nullptr;
        e.flags = flags;
        e.regions = RegionSet();
        for (const SelectionRegion& r : regions)
            e.regions.add(r);
        return e;
    }
    // Replaces the whole selection. Each region keeps its direction: {8, 1} has its caret end at
    // 1.
    static void select(TextBufferView& view, std::vector<SelectionRegion> regions) {
        RegionSet set;
        for (const SelectionRegion& r : regions)
            set.add(r);
        view.selection->selection = set;
    }
    // Paints once and returns the record of that paint. The default rectangle is high enough for
    // all the text of the tests, so lines are left out only when a test passes a smaller one.
    recorded_draw paint(TextBufferView& view, const layout_rect& rect = {0, 0, 2000, 1e9},
                        bool active = true) {
        g_draws.clear();
        view.draw_text(nullptr, rect, active, &line_rects);
        // `EXPECT` and not `ASSERT`, which needs a function returning void. The next line
        // therefore has to cope with an empty list itself, as calling `back` on it would be
        // undefined.
        EXPECT_EQ(g_draws.size(), 1u);
        return g_draws.empty() ? recorded_draw() : g_draws.back();
    }
    std::vector<layout_rect> line_rects;
};

// Rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128 and 0.25 gives 64.25, cut to 64.
// Channels must lie in 0 to 1, since converting an out-of-range float to `uint8_t` is undefined.
rgba8 bytes(view_color c) {
    auto b = [](float v) { return static_cast<uint8_t>(v * 255.0f + 0.5f); };
    return {b(c.r), b(c.g), b(c.b), b(c.a)};
}

} // namespace

// --- region entries ---------------------------------------------------------------------------

TEST_F(ViewDrawing, RegionEntriesFollowTheRules) {
    set_text(U"alpha beta gamma delta\nepsilon zeta eta theta\n");
    SP<TextBufferView> view = make_view();
    styles->set("region.redish", rgb(1, 0, 0), rgb(0, 0, 0, 0));
    styles->set("string", rgb(0.2f, 0.4f, 0.6f), rgb(0, 0, 0, 0));
    styles->set("comment", rgb(0.1f, 0.1f, 0.1f), rgb(0, 0.5f, 0));
    // "alpha" and "beta" on the first line.
    std::vector<SelectionRegion> some{{0, 5}, {6, 10}};

    // The values apply at zoom 1; the checks below adjust `fill` and `style_text` for the scaled
    // pass. `underline` is 1 for solid, 2 for squiggly and 3 for stippled, and the rows show that
    // squiggly and stippled win over solid when both flags are set.
    struct expected {
        bool drawn_at_1;
        bool drawn_at_half;
        rgba8 fill;
        rgba8 line;
        view_color style_fg;
        view_color style_bg;
        uint8_t style_text;
        uint8_t fill_flag;
        uint8_t outline;
        uint8_t draw_empty;
        uint8_t as_overwrite;
        uint8_t underline;
    };
    const rgba8 hl = bytes(rgb(0.5f, 0.25f, 1.0f));
    const expected skipped{};
    // The mixed fills follow from the white background. For "comment" with background (0, 0.5, 0),
    // green is 0.75 * 0.5 + 0.25 = 0.625, or 159 in bytes, and red and blue are 0.25, or 64. For
    // "string" the background is zero in all four channels, so each channel, alpha included,
    // becomes 64. With `region_no_fill` the fill colour is left unmixed.
    struct row {
        const char* scope;
        uint32_t flags;
        bool empty_regions;
        expected want;
    } rows[] = {
        // No scope: never drawn.
        {nullptr, 0, false, skipped},
        // An empty scope only with the highlight style.
        {"", 0, false, skipped},
        {"",
         region_highlight_style | region_no_fill,
         false,
         {true, true, hl, hl, rgb(0.5f, 0.25f, 1.0f), rgb(0, 0, 0, 0), 0, 0, 1, 0, 0, 0}},
        {"comment", region_hidden, false, skipped},
        {"comment", 0, true, skipped},
        // "region." scopes: the foreground, no text styling; the background is the scheme's.
        {"region.redish",
         region_hide_scaled,
         false,
         {true,
          false,
          {255, 0, 0, 255},
          {255, 0, 0, 255},
          rgb(1, 0, 0),
          rgb(1, 1, 1),
          0,
          1,
          1,
          0,
          0,
          0}},
        // A transparent background: foreground and background swap; the fill mixes 0.75 of the
        // scope's background with 0.25 of the scheme's.
        {"string",
         region_draw_empty | region_squiggly_underline | region_solid_underline,
         false,
         {true,
          true,
          {64, 64, 64, 64},
          bytes(rgb(0.2f, 0.4f, 0.6f)),
          rgb(1, 1, 1),
          rgb(0.2f, 0.4f, 0.6f),
          1,
          1,
          1,
          1,
          0,
          2}},
        {"comment",
         region_no_fill | region_no_outline | region_draw_empty_as_overwrite |
             region_stippled_underline | region_solid_underline,
         false,
         {true,
          true,
          {0, 128, 0, 255},
          {0, 128, 0, 255},
          rgb(0.1f, 0.1f, 0.1f),
          rgb(0, 0.5f, 0),
          0,
          0,
          0,
          1,
          1,
          3}},
        {"comment",
         region_solid_underline,
         false,
         {true,
          true,
          {64, 159, 64, 255},
          {0, 128, 0, 255},
          rgb(0.1f, 0.1f, 0.1f),
          rgb(0, 0.5f, 0),
          1,
          1,
          1,
          0,
          0,
          1}},
    };
    for (float zoom : {1.0f, 0.5f}) {
        view->zoom_level = zoom;
        for (const row& r : rows) {
            SCOPED_TRACE(std::string(r.scope ? r.scope : "(null)") + " flags " +
                         std::to_string(r.flags) + " zoom " + std::to_string(zoom));
            // The view is reused for all rows, so the set of the previous row has to go before the
            // entries are counted.
            view->selection->regions.clear();
            add_set(*view, "set", r.scope, r.flags,
                    r.empty_regions ? std::vector<SelectionRegion>{} : some);
            // A lone caret: a selected word would add an entry of its own for its other
            // occurrences and upset the count.
            select(*view, {{30, 30}});
            recorded_draw d = paint(*view);
            bool drawn = zoom == 1.0f ? r.want.drawn_at_1 : r.want.drawn_at_half;
            // Must be an `ASSERT`, because the first entry is read right after it.
            ASSERT_EQ(d.entries.size(), drawn ? 1u : 0u);
            if (!drawn)
                continue;
            const recorded_entry& e = d.entries[0];
            EXPECT_EQ(e.fill_color, r.want.fill);
            EXPECT_EQ(e.line_color, r.want.line);
            EXPECT_EQ(e.style_foreground, r.want.style_fg);
            EXPECT_EQ(e.style_background, r.want.style_bg);
            // A scaled view always fills.
            EXPECT_EQ(e.fill, zoom != 1.0f ? 1 : r.want.fill_flag);
            // For ordinary scopes text styling goes with filling, so the forced fill of a scaled
            // view turns it on as well. The empty scope and "region." scopes stay without it at
            // any zoom.
            EXPECT_EQ(e.style_text, zoom != 1.0f && r.scope && std::string(r.scope) != "" &&
                                            std::string(r.scope).rfind("region.", 0) != 0
                                        ? 1
                                        : r.want.style_text);
            EXPECT_EQ(e.outline, r.want.outline);
            EXPECT_EQ(e.draw_empty, r.want.draw_empty);
            EXPECT_EQ(e.empty_as_overwrite, r.want.as_overwrite);
            EXPECT_EQ(e.underline, r.want.underline);
            EXPECT_TRUE(selection_regions_equal(e.regions, some));
            EXPECT_EQ(d.flags & draw_scaled, zoom != 1.0f ? draw_scaled : 0u);
        }
    }
}

// Random named sets against the rules written plainly: which sets are drawn, in map order, and
// their colours.
TEST_F(ViewDrawing, RandomNamedSets) {
    set_text(U"one two three four five six seven eight nine ten\n");
    SP<TextBufferView> view = make_view();
    const char* scopes[] = {nullptr, "", "region.bluish", "string", "comment", "keyword"};
    // A fixed seed with plain `%` arithmetic, so a failing round comes back on the next run.
    std::mt19937 rng(11);
    for (int i = 0; i < 6; ++i) {
        // The null and empty scopes get no style. Background alpha is either 0 or 1, which sends
        // sets through both the swapped and the ordinary colour rule.
        if (scopes[i] && *scopes[i])
            styles->set(scopes[i], rgb(float(rng() % 5) / 4, 0.5f, float(rng() % 3) / 2),
                        rgb(0.25f, float(rng() % 2), 0.75f, float(rng() % 2)));
    }
    for (int round = 0; round < 30; ++round) {
        view->selection->regions.clear();
        view->zoom_level = rng() % 2 ? 1.0f : 0.5f;
        int sets = 1 + static_cast<int>(rng() % 8);
        for (int k = 0; k < sets; ++k) {
            std::vector<SelectionRegion> regions;
            // Zero to two regions, so some sets are empty and must not be drawn. Positions end at
            // 43 at most, within the text of 49 characters.
            int n = static_cast<int>(rng() % 3);
            for (int j = 0; j < n; ++j) {
                int64_t a = static_cast<int64_t>(rng() % 40);
                regions.push_back({a, a + static_cast<int64_t>(rng() % 5)});
            }
            // Any mix of the low twelve flag bits, including contradictory ones such as hidden
            // with fill; only the persistent flag is taken out.
            uint32_t flags = static_cast<uint32_t>(rng()) & 0xfff;
            flags &= ~region_persistent;
            std::string key = "k" + std::to_string(k);
            add_set(*view, key.c_str(), scopes[rng() % 6], flags, regions);
        }
        select(*view, {{45, 45}});
        recorded_draw d = paint(*view);
        const bool scaled = view->zoom_level != 1.0f;
        // Index of the next entry still to be matched. It moves in step with the map, so a
        // missing, extra or reordered entry shows up as a mismatch.
        size_t next = 0;
        for (const auto& [key, set] : view->selection->regions) {
            substring scope = set.scope ? interned_string_set::record_text(set.scope) : "";
            // Four grounds for leaving a set out: no usable scope, the hidden flag, no regions, or
            // hidden when scaled in a scaled view. An empty scope is usable only together with the
            // highlight style.
            bool skip = !set.scope || (scope.empty() && !(set.flags & region_highlight_style)) ||
                        (set.flags & region_hidden) || set.regions.size() == 0 ||
                        (scaled && (set.flags & region_hide_scaled));
            if (skip)
                continue;
            ASSERT_LT(next, d.entries.size());
            const recorded_entry& e = d.entries[next++];
            EXPECT_TRUE(selection_regions_equal(e.regions, set.regions.regions()));
            // The highlight style takes precedence over the set's scope, whatever that is, so the
            // scope's colours must not be looked at in this case.
            if (set.flags & region_highlight_style) {
                EXPECT_EQ(e.style, &highlight);
                EXPECT_EQ(e.fill_color, bytes(rgb(0.5f, 0.25f, 1.0f)));
                continue;
            }
            // Finds an existing style: null scopes, and empty ones without the highlight style,
            // were skipped above, and the remaining names were all set before the rounds.
            const Style& s = styles->styles[scope.to_string()];
            view_color fg{s.foreground.r, s.foreground.g, s.foreground.b, s.foreground.a};
            view_color bg{s.background.r, s.background.g, s.background.b, s.background.a};
            if (scope.starts_with("region.")) {
                EXPECT_EQ(e.fill_color, bytes(fg));
                EXPECT_EQ(e.style_text, 0);
            } else {
                // A transparent background swaps the colours over the scheme's background.
                view_color shown = bg.a == 0 ? fg : bg;
                EXPECT_EQ(e.line_color, bytes(shown));
                EXPECT_EQ(e.style_background, shown);
                EXPECT_EQ(e.style_foreground, bg.a == 0 ? rgb(1, 1, 1) : fg);
                if (!(set.flags & region_no_fill)) {
                    // Mixes the scope's own background even when it is transparent and the colours
                    // are swapped. A background of (0.25, 1, 0.75, 0) gives (0.4375, 1, 0.8125,
                    // 0.25), or {112, 255, 207, 64} in bytes.
                    EXPECT_EQ(e.fill_color, bytes({bg.r * 0.75f + 0.25f, bg.g * 0.75f + 0.25f,
                                                   bg.b * 0.75f + 0.25f, bg.a * 0.75f + 0.25f}));
                } else {
                    EXPECT_EQ(e.fill_color, bytes(shown));
                }
                // Holds at both zooms: with `region_no_fill` both are 0 at full size and both are
                // 1 when scaled.
                EXPECT_EQ(e.style_text, e.fill);
            }
        }
        // Nothing may follow the last expected set.
        EXPECT_EQ(next, d.entries.size());
    }
}

// --- brackets and tags ---------------------------------------------------------------------------

TEST_F(ViewDrawing, BracketMatches) {
    // x ( a b ( c d ) e ) y
    // 0 1 2 3 4 5 6 7 8 9 10
    set_text(U"x(ab(cd)e)y");
    SP<TextBufferView> view = make_view();
    // What the renderer receives when there is no match: an empty region at 0 whose xpos is -1.
    const SelectionRegion none(0, 0, -1.0);
    // A match runs from the opening bracket to just past the closing one, so {4, 8} is "(cd)".
    // With `content` on, a caret anywhere inside counts and the nearest enclosing pair is taken: 3
    // gives {1, 10}. With it off, the caret must touch a bracket on either side, which for this
    // pair means 4, 5, 7 or 8.
    struct row {
        std::vector<SelectionRegion> selection;
        bool content;
        SelectionRegion want;
    } rows[] = {
        {{{5, 5}}, true, {4, 8}},       {{{6, 6}}, true, {4, 8}},
        {{{6, 6}}, false, none},   // inside, touching neither bracket
        {{{5, 5}}, false, {4, 8}}, // just after the opening bracket
        {{{4, 4}}, false, {4, 8}},      {{{7, 7}}, false, {4, 8}},
        {{{8, 8}}, false, {4, 8}},      {{{3, 3}}, true, {1, 10}},
        {{{3, 3}}, false, none},        {{{0, 0}}, true, none}, // nothing encloses it
        {{{5, 6}}, true, none},                                 // not a caret
        {{{5, 5}, {6, 6}}, true, none},                         // two carets
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.selection[0].b << " content " << r.content);
        view->draw.match_brackets_content = r.content;
        select(*view, r.selection);
        recorded_draw d = paint(*view);
        EXPECT_EQ(d.bracket, r.want);
        // Checked apart from the comparison above, so it is covered whether or not region equality
        // looks at xpos.
        EXPECT_EQ(d.bracket.xpos, -1.0);
    }
    // The caret at 5 gave a match in the first row, so an empty result here comes from the switch
    // alone.
    view->draw.match_brackets = 0;
    select(*view, {{5, 5}});
    EXPECT_EQ(paint(*view).bracket, none);
}

// The service is searched only if three things hold: tag matching is on, the selection is one
// caret, and the scope at the caret belongs to a tag. Each row breaks one of them, or lets the
// search itself fail.
TEST_F(ViewDrawing, TagMatchesInsideTagsOnly) {
    tag_services tags;
    set_view_editing_services(&tags);
    const SelectionRegion none(0, 0, -1.0);
    struct row {
        const char* root;
        bool match_tags;
        bool found;
        bool caret;
        bool searched;
        SelectionRegion tag;
        SelectionRegion tag_2;
    } rows[] = {
        {"text.html meta.tag.block.html ", true, true, true, true, {10, 15}, {20, 26}},
        {"text.html meta.tag.block.html ", true, false, true, true, none, none},
        {"text.html meta.tag.block.html ", false, true, true, false, none, none},
        {"text.html meta.tag.block.html ", true, true, false, false, none, none},
        {"text.html string.quoted.html ", true, true, true, false, none, none},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.root);
        // Each row has its own buffer because the scope comes from the lexer. The text is the same
        // in all rows, so it is the scope and not the angle brackets that decides whether a search
        // is made.
        SP<TextBuffer> b = make_sp<TextBuffer>(
            make_sp<layout_test_lexer>(r.root, "comment.line.html ", false), nullptr);
        b->insert(0, usubstring(U"<div><p>text</p></div> and more words here"), true);
        SP<TextBufferView> view = make_sp<TextBufferView>(b, &fonts);
        view->draw.match_tags = r.match_tags;
        tags.found = r.found;
        tags.searches = 0;
        // The second form selects one character, which is no longer a caret and must prevent the
        // search.
        select(*view, {r.caret ? SelectionRegion(3, 3) : SelectionRegion(3, 4)});
        g_draws.clear();
        view->draw_text(nullptr, {0, 0, 1000, 1000}, true, nullptr);
        ASSERT_EQ(g_draws.size(), 1u);
        EXPECT_EQ(tags.searches, r.searched ? 1 : 0);
        if (r.searched) {
            // The caret is at 3 in every searched row, so the limit is not counted from the caret.
            EXPECT_EQ(tags.last_limit, 40000);
        }
        EXPECT_EQ(g_draws[0].tag, r.tag);
        EXPECT_EQ(g_draws[0].tag_2, r.tag_2);
    }
}

// --- the selected word ------------------------------------------------------------------------

namespace {

// The ASCII letters, digits and underscore between which `\b` sees no boundary. Written out here
// so that the expected matches do not depend on the view's own classification.
bool regex_word_char(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
           c == U'_';
}

// Every whole-word occurrence of `word` in `text`, by a plain scan.
std::vector<SelectionRegion> whole_word_occurrences(const std::u32string& text,
                                                    const std::u32string& word) {
    std::vector<SelectionRegion> out;
    // Moves on by one character after each hit, so candidates that overlap a rejected one are
    // still looked at.
    for (size_t at = text.find(word); at != std::u32string::npos; at = text.find(word, at + 1)) {
        size_t end = at + word.size();
        // The start and the end of the text count as boundaries. For "do" in "dog" the left side
        // passes and the right side meets "g", so it is rejected.
        bool left = at == 0 || !regex_word_char(text[at - 1]);
        bool right = end == text.size() || !regex_word_char(text[end]);
        if (left && right)
            out.push_back({static_cast<int64_t>(at), static_cast<int64_t>(end)});
    }
    return out;
}

} // namespace

TEST_F(ViewDrawing, SelectedWordMatchesEqualAPlainScan) {
    // Several words begin with another one ("cat" in "category" and "cat2", "do" in "dog"), so a
    // search without word boundaries would find too much. "x_1" covers the underscore and the
    // digit.
    const std::u32string words[] = {U"cat", U"category", U"dog", U"do", U"x_1", U"cat2"};
    const std::u32string gaps[] = {U" ", U".", U"-", U"\n", U"  ", U"(", U")"};
    std::mt19937 rng(3);
    int highlighted_rounds = 0;
    for (int round = 0; round < 25; ++round) {
        std::u32string text;
        std::vector<SelectionRegion> word_spans;
        for (int i = 0; i < 120; ++i) {
            size_t at = text.size();
            const std::u32string& w = words[rng() % 6];
            text += w;
            word_spans.push_back({static_cast<int64_t>(at), static_cast<int64_t>(text.size())});
            text += gaps[rng() % 7];
        }
        set_text(text);
        SP<TextBufferView> view = make_view();
        // A whole word by construction, as the spans leave out the gaps. Only such a selection is
        // expected to highlight anything.
        SelectionRegion chosen = word_spans[rng() % word_spans.size()];
        if (rng() % 2)
            chosen = SelectionRegion(chosen.b, chosen.a); // reversed selections count too
        select(*view, {chosen});
        recorded_draw d = paint(*view);
        // `begin` and `size` do not depend on direction, so a reversed selection yields the same
        // word.
        std::u32string word =
            text.substr(static_cast<size_t>(chosen.begin()), static_cast<size_t>(chosen.size()));
        std::vector<SelectionRegion> want;
        for (const SelectionRegion& m : whole_word_occurrences(text, word)) {
            // The selected occurrence is already shown as the selection and is left out of the
            // entry.
            if (!(m.begin() == chosen.begin() && m.end() == chosen.end()))
                want.push_back(m);
        }
        // With no other occurrence there must be no entry at all, not one with an empty region
        // set.
        if (want.empty()) {
            EXPECT_TRUE(d.entries.empty());
            continue;
        }
        ASSERT_EQ(d.entries.size(), 1u);
        const recorded_entry& e = d.entries[0];
        EXPECT_TRUE(selection_regions_equal(e.regions, want)) << "round " << round;
        ++highlighted_rounds;
        // At full size the occurrences are outlined in the highlight colour, without fill or text
        // styling.
        EXPECT_EQ(e.style, &highlight);
        EXPECT_EQ(e.fill_color, bytes(rgb(0.5f, 0.25f, 1.0f)));
        EXPECT_EQ(e.outline, 1);
        EXPECT_EQ(e.fill, 0);
        EXPECT_EQ(e.style_text, 0);
        EXPECT_EQ(e.draw_empty, 0);
        EXPECT_EQ(e.underline, 0);
    }
    // Guards against a test that passes because nearly every round took the branch without
    // matches.
    EXPECT_GT(highlighted_rounds, 15);
}

// On long lines the other occurrences of a selected word are searched only in the columns a
// paint shows (give or take the pattern's length), and every occurrence shown is found.
TEST_F(ViewDrawing, SelectedWordMatchesOnLongLinesOnlyWhereShown) {
    // "bobcat" ends in "cat" and "category" begins with it, so each side of the word boundary is
    // tested.
    const std::u32string words[] = {U"cat", U"dog", U"category", U"x", U"bobcat"};
    std::mt19937 rng(11);
    std::u32string text;
    // Long and short lines alternate: even indices start a long line and odd ones a short line.
    // The last element is the end of the text, which makes seven in all.
    std::vector<int64_t> line_starts{0};
    for (int line = 0; line < 3; ++line) {
        for (int i = 0; i < 3000; ++i) {
            text += words[rng() % std::size(words)];
            text += U" ";
        }
        text += U"\n";
        line_starts.push_back(static_cast<int64_t>(text.size()));
        text += U"short cat\n";
        line_starts.push_back(static_cast<int64_t>(text.size()));
    }
    set_text(text);
    auto column_of = [&](int64_t p) {
        // `upper_bound` gives the first start beyond `p`, so the one before it is the start of p's
        // line. There always is one, as the first start is 0. A position equal to a start gives
        // column 0.
        return p - *std::prev(std::upper_bound(line_starts.begin(), line_starts.end(), p));
    };
    // Every code point is 10 pixels wide: column c spans [10c, 10c + 10); rows are 16 high.
    for (double x0 : {0.0, 3000.0, 90005.0}) {
        SCOPED_TRACE(x0);
        SP<TextBufferView> view = make_view();
        // 80 columns wide and 60 pixels high, which at 16 pixels a row touches rows 0 to 3.
        const layout_rect rect{x0, 0, x0 + 800, 60};
        // Columns equal positions on the first line, so the search begins five columns into the
        // shown part. The pattern's spaces make sure of a whole word, and the 1 added steps over
        // the leading space.
        size_t at = text.find(U" cat ", static_cast<size_t>(x0 / 10) + 5) + 1;
        SelectionRegion chosen(static_cast<int64_t>(at), static_cast<int64_t>(at + 3));
        select(*view, {chosen});
        recorded_draw d = paint(*view, rect);
        const int64_t first = static_cast<int64_t>(x0 / 10);
        const int64_t last = static_cast<int64_t>((x0 + 800) / 10);
        const int64_t shown_end = line_starts[4]; // rows 0 to 3
        std::vector<SelectionRegion> shown;
        for (const SelectionRegion& m : whole_word_occurrences(text, U"cat")) {
            int64_t c = column_of(m.begin());
            // The word covers columns c to c + 2, so partly visible occurrences at the left edge
            // count. The right edge is inclusive because a column may be cut by it: for x0 = 90005
            // the edge is at 90805, inside column 9080.
            bool visible = m.begin() < shown_end && c + 3 > first && c <= last;
            if (visible && !(m.begin() == chosen.begin() && m.end() == chosen.end()))
                shown.push_back(m);
        }
        ASSERT_EQ(d.entries.size(), 1u);
        const std::vector<SelectionRegion>& got = d.entries[0].regions;
        // Only checks that nothing shown is missing; further matches in the margins are allowed
        // and bounded by the loop below.
        for (const SelectionRegion& m : shown)
            EXPECT_TRUE(std::find(got.begin(), got.end(), m) != got.end()) << m.a;
        // Whole words only: on the long lines in the columns shown, widened by the pattern's
        // length ("\\bcat\\b", 7) on both sides; short lines are searched whole (with the same
        // margin around them).
        std::vector<SelectionRegion> all = whole_word_occurrences(text, U"cat");
        auto near_short_line = [&](const SelectionRegion& m) {
            // Steps through the odd indices, the short lines, and compares against each one's
            // range widened by 8 on both sides. The bound keeps `i + 1` valid.
            for (size_t i = 1; i + 1 < line_starts.size(); i += 2) {
                if (m.begin() < line_starts[i + 1] + 8 && m.end() > line_starts[i] - 8)
                    return true;
            }
            return false;
        };
        for (const SelectionRegion& m : got) {
            EXPECT_TRUE(std::find(all.begin(), all.end(), m) != all.end()) << m.a;
            int64_t c = column_of(m.begin());
            // The margin is the pattern's 7 characters plus one. For x0 = 3000 the columns shown
            // are 300 to 380, so a match on a long line may start no earlier than 292 and end no
            // later than 389.
            EXPECT_TRUE(near_short_line(m) || (c >= first - 8 && c + 3 <= last + 9)) << m.a;
        }
    }
}

TEST_F(ViewDrawing, SelectedWordCases) {
    set_text(U"abcdef abcdef abc\nabcdef $x $x\n");
    SP<TextBufferView> view = make_view();
    // The first three letters of a six-letter word: no word end there.
    select(*view, {{0, 3}});
    // "abc" does occur as a whole word at 14, but the selection itself ends inside "abcdef", so no
    // pattern is formed.
    EXPECT_TRUE(paint(*view).entries.empty());
    EXPECT_TRUE(view->selection->match_pattern.empty());
    // The whole word: the two other occurrences.
    select(*view, {{7, 13}});
    recorded_draw d = paint(*view);
    ASSERT_EQ(d.entries.size(), 1u);
    // The occurrence at 7 is the selection; the one at 18 is on the next line.
    EXPECT_TRUE(selection_regions_equal(d.entries[0].regions, {{0, 6}, {18, 24}}));
    EXPECT_EQ(view->selection->match_pattern, U"\\babcdef\\b");
    // A scaled view fills them.
    view->zoom_level = 0.5f;
    EXPECT_EQ(paint(*view).entries.at(0).fill, 1);
    view->zoom_level = 1.0f;
    // A find set, even empty, turns the highlighting off.
    view->selection->named_regions(substring("find"));
    EXPECT_TRUE(paint(*view).entries.empty());
    view->selection->regions.clear();
    view->draw.match_selection = 0;
    EXPECT_TRUE(paint(*view).entries.empty());
    // Switched on again, so that the empty result that follows is due to the two selection
    // regions.
    view->draw.match_selection = 1;
    // Two selection regions: no pattern.
    select(*view, {{0, 6}, {7, 13}});
    EXPECT_TRUE(paint(*view).entries.empty());
    EXPECT_TRUE(view->selection->match_pattern.empty());
}

TEST_F(ViewDrawing, DrawFlagsAndPassThrough) {
    set_text(U"text\n");
    SP<TextBufferView> view = make_view();
    view->viewport_size = {300, 200};
    // Each flag follows one input. A zoom of 1.0005 still counts as unscaled, so the comparison
    // with 1 has a tolerance.
    struct row {
        bool active;
        uint8_t overwrite;
        uint8_t find;
        float zoom;
        uint32_t want;
    } rows[] = {
        {false, 0, 0, 1.0f, 0},
        {true, 0, 0, 1.0f, draw_active},
        {true, 1, 0, 1.0f, draw_active | draw_overwrite},
        {false, 0, 1, 1.0f, draw_find_highlight},
        {false, 0, 0, 0.5f, draw_scaled},
        {false, 0, 0, 1.0005f, 0},
        {true, 1, 1, 0.25f, draw_active | draw_overwrite | draw_find_highlight | draw_scaled},
    };
    for (const row& r : rows) {
        view->overwrite = r.overwrite;
        view->find_highlight = r.find;
        view->zoom_level = r.zoom;
        // An odd little rectangle with four different values, so that a swapped or altered
        // coordinate would show.
        recorded_draw d = paint(*view, {1, 2, 3, 4}, r.active);
        EXPECT_EQ(d.flags, r.want);
        EXPECT_EQ(d.clip.x0, 1);
        EXPECT_EQ(d.clip.y1, 4);
        EXPECT_EQ(d.viewport_size, vec2(300, 200));
        // Compares addresses: the view must pass its own settings object, not a copy.
        EXPECT_EQ(d.settings, &view->draw);
        EXPECT_EQ(d.line_highlight_rects, &line_rects);
        EXPECT_TRUE(selection_regions_equal(d.selection, view->selection->selection.regions()));
    }
}

// --- the gutter ---------------------------------------------------------------------------------

namespace {

// Looks only at the character before `p`, so `p` may equal the text's size. A newline belongs to
// the line it ends: in "aaa\nbbb" position 3 gives 0 and position 4 gives 4.
int64_t plain_line_start(const std::u32string& text, int64_t p) {
    while (p > 0 && text[static_cast<size_t>(p - 1)] != U'\n')
        --p;
    return p;
}

} // namespace

TEST_F(ViewDrawing, GutterIconsEqualAPlainLineWalk) {
    std::u32string text;
    for (int i = 0; i < 60; ++i)
        text += U"line " + std::u32string(static_cast<size_t>(i % 7), U'x') + U"\n";
    set_text(text);
    const char* icons[] = {"dot", "circle", "Packages/User/mark.png", "bookmark", nullptr};
    // A null scope keeps a set's icon from being drawn, while the empty scope does not.
    const char* scopes[] = {"string", "", nullptr, "comment"};
    std::mt19937 rng(17);
    size_t icons_seen = 0;
    for (int round = 0; round < 20; ++round) {
        SP<TextBufferView> view = make_view();
        // The fake's records and the process-wide icon cache have to be reset together; a cached
        // id kept from the previous round would name a texture this round never loaded.
        textures.calls.clear();
        forget_icon_textures();
        textures.pending.clear();
        textures.ids.clear();
        int sets = 1 + static_cast<int>(rng() % 6);
        for (int k = 0; k < sets; ++k) {
            std::vector<SelectionRegion> regions;
            int n = static_cast<int>(rng() % 12);
            for (int j = 0; j < n; ++j) {
                // May equal the text's size, which covers regions at the very end. Lengths are
                // then cut to the buffer, and at least a third of them are zero.
                int64_t a = static_cast<int64_t>(rng() % (text.size() + 1));
                int64_t len = rng() % 3 == 0 ? 0 : static_cast<int64_t>(rng() % 30);
                regions.push_back({a, std::min<int64_t>(a + len, buffer->size())});
            }
            std::string key = "set" + std::to_string(k);
            add_set(*view, key.c_str(), scopes[rng() % 4], 0, regions, icons[rng() % 5]);
        }
        // The first paint starts the loads; some finish loaded, some fail, some stay pending.
        layout_rect gutter{0, 0, 40, 1e9};
        // The top is one of rows 0 to 19 and the bottom is row 20 or later, so the rectangle is
        // never empty or upside down.
        layout_rect shown{0, 16.0 * static_cast<double>(rng() % 20), 500,
                          16.0 * static_cast<double>(20 + rng() % 30)};
        view->draw_gutter(nullptr, gutter, shown, false, true, &line_rects);
        for (size_t c = 0; c < textures.calls.size(); ++c) {
            // 0 loads, 1 fails, 2 stays pending.
            int fate = static_cast<int>(rng() % 3);
            if (fate < 2)
                textures.finish(c, fate == 0);
        }
        // Drops the record of the first paint, which was made only to start the loads.
        g_gutters.clear();
        view->draw_gutter(nullptr, gutter, shown, true, false, &line_rects);
        ASSERT_EQ(g_gutters.size(), 1u);
        const recorded_gutter& g = g_gutters[0];

        SelectionRegion ab = view->renderer->region_in_rect(shown);
        std::vector<gutter_icon> want;
        for (const auto& [key, set] : view->selection->regions) {
            if (!set.scope || !set.icon)
                continue;
            gutter_icon icon = view->region_icon(set.icon, set.scope);
            // Only a texture with no outstanding reads is drawn; pending ones are positive and
            // failed ones are -1.
            if (textures.pending_reads(icon.texture) != 0)
                continue;
            std::vector<gutter_icon> lines;
            for (const SelectionRegion& r : set.regions) {
                // Only where a region starts matters, so one that starts above and reaches into
                // view has no icon here. For a shown range of 100 to 200, the empty region at 200
                // counts while {200, 205} does not.
                if ((r.begin() >= ab.begin() && r.begin() < ab.end()) ||
                    (r.empty() && r.begin() == ab.end())) {
                    // Icons carry the position where their line starts. Two regions starting on
                    // the same line give two icons.
                    icon.line = plain_line_start(text, r.begin());
                    lines.push_back(icon);
                }
            }
            // Stable: the icons listed already come first on a line.
            want.insert(want.end(), lines.begin(), lines.end());
            std::stable_sort(
                want.begin(), want.end(),
                [](const gutter_icon& x, const gutter_icon& y) { return x.line < y.line; });
        }
        EXPECT_EQ(g.icons, want) << "round " << round;
        icons_seen += want.size();
        EXPECT_TRUE(g.line_numbers);
        EXPECT_FALSE(g.active);
        EXPECT_EQ(g.number_right, view->renderer->gutter_width(true));
        EXPECT_EQ(g.line_highlight_rects, &line_rects);
        // The loads still pending hold their views; when they end, the views go.
        for (size_t c = 0; c < textures.calls.size(); ++c) {
            // Ends what is left as failed, which makes each load release the reference it holds on
            // the view.
            if (textures.pending_reads(textures.ids[textures.calls[c].path]) > 0)
                textures.finish(c, false);
        }
        view.reset();
        // With the test's own reference gone as well, a view still listed here would mean that a
        // load kept hold of it.
        EXPECT_EQ(buffer->views().size(), 0u);
    }
    // The rounds are not vacuous.
    EXPECT_GT(icons_seen, 30u);
    // An empty text rectangle shows no icons.
    SP<TextBufferView> view = make_view();
    add_set(*view, "marks", "string", 0, {{0, 0}}, "dot");
    g_gutters.clear();
    view->draw_gutter(nullptr, {0, 0, 40, 100}, {0, 0, 0, 100}, false, true, nullptr);
    EXPECT_TRUE(g_gutters.at(0).icons.empty());
}

TEST_F(ViewDrawing, GutterCaretAndSelectionLines) {
    // Lines start at 0, 4, 8, 12.
    set_text(U"aaa\nbbb\nccc\nddd");
    SP<TextBufferView> view = make_view();
    // Carets go to `highlighted` when the current line is highlighted and to `selected` otherwise;
    // non-empty regions always go to `selected`. For {1, 8} the caret end 8 starts "ccc" while the
    // last selected character, 7, is the newline ending "bbb", so the line is 8 or 4. Exactly one
    // of `overwrite` and `inverse` gives 4; neither or both give 8.
    struct row {
        std::vector<SelectionRegion> selection;
        bool highlight_line;
        bool overwrite;
        bool inverse;
        std::vector<int64_t> highlighted;
        std::vector<int64_t> selected;
    } rows[] = {
        {{{1, 1}, {9, 9}}, true, false, false, {0, 8}, {}},
        {{{1, 1}, {9, 9}}, false, false, false, {}, {0, 8}},
        // The line of b; in overwrite mode the line of the last selected character.
        {{{1, 8}}, true, false, false, {}, {8}},
        {{{1, 8}}, true, true, false, {}, {4}},
        {{{1, 8}}, true, false, true, {}, {4}},
        {{{1, 8}}, true, true, true, {}, {8}},
        // A reversed selection: the caret end, b, in every mode.
        {{{8, 1}}, true, true, false, {}, {0}},
        {{{13, 13}, {1, 8}}, true, false, false, {12}, {8}},
    };
    for (const row& r : rows) {
        view->draw.highlight_line = r.highlight_line;
        view->overwrite = r.overwrite;
        view->draw.inverse_caret_state = r.inverse;
        select(*view, r.selection);
        g_gutters.clear();
        view->draw_gutter(nullptr, {0, 0, 40, 100}, {0, 0, 100, 100}, false, true, nullptr);
        ASSERT_EQ(g_gutters.size(), 1u);
        EXPECT_EQ(g_gutters[0].highlighted, r.highlighted);
        EXPECT_EQ(g_gutters[0].selected, r.selected);
    }
}

TEST_F(ViewDrawing, IconPathsAndTints) {
    set_text(U"text\n");
    styles->set("string", rgb(0, 1, 0.5f), rgb(0, 0, 0, 0));
    SP<TextBufferView> view = make_view();
    gutter_icon a = view->region_icon(name("dot"), name("string"));
    gutter_icon b = view->region_icon(name("Packages/User/icons/mark.png"), name("string"));
    gutter_icon c = view->region_icon(name("dot"), name("comment"));
    // Three requests but two loads: the second "dot" differs only in scope, and that affects the
    // tint, not the texture.
    ASSERT_EQ(textures.calls.size(), 2u);
    // A bare name is looked up in the default theme's folder with ".png" added, while a name that
    // already is a package path is only prefixed.
    EXPECT_EQ(textures.calls[0].path, "res://Packages/Theme - Default/common/dot.png");
    EXPECT_EQ(textures.calls[1].path, "res://Packages/User/icons/mark.png");
    EXPECT_EQ(a.texture, c.texture); // loaded once per process
    EXPECT_NE(a.texture, b.texture);
    // The tint is the scope's foreground; 0.5 rounds to 128. "comment" has no style in this test,
    // so the icon below gets the default one's black.
    EXPECT_EQ(a.tint, (rgba8{0, 255, 128, 255}));
    EXPECT_EQ(c.tint, (rgba8{0, 0, 0, 255}));
    // Left at 0 for the caller to fill in, as the line depends on the region and not on the icon.
    EXPECT_EQ(a.line, 0);
    // Another view of the process finds the cached id.
    SP<TextBufferView> other = make_view();
    EXPECT_EQ(other->region_icon(name("dot"), name("string")).texture, a.texture);
    EXPECT_EQ(textures.calls.size(), 2u);
    // Ending both loads releases the references they hold on the view before the fixture goes
    // away.
    textures.finish(0, true);
    textures.finish(1, true);
}

// The view waiting for an icon stays alive until the load reports back, and is let go whenever
// it does: loaded (its changed listeners hear it) or failed.
TEST_F(ViewDrawing, IconCallbackReleasesTheViewWhenTheLoadFails) {
    set_text(U"text\n");
    for (bool loaded : {true, false}) {
        // Each pass needs a load of its own, and `calls` must start empty so that index 0 below is
        // this pass's load.
        forget_icon_textures();
        textures.calls.clear();
        int changed = 0;
        SP<TextBufferView> view = make_view();
        view->add_changed_listener(this, [&] { ++changed; });
        view->region_icon(name(loaded ? "good" : "broken"), name("string"));
        ASSERT_EQ(textures.calls.size(), 1u);
        // Read while the test still owns the view: one reference is its own and the other belongs
        // to the load.
        int32_t before = view->ref_count();
        // Lets the count be read after the test gives up its reference. Valid only until `finish`,
        // which destroys the view, so it is not used after that.
        TextBufferView* raw = view.get();
        view.reset();
        // Held by the pending load only.
        EXPECT_EQ(before, 2);
        EXPECT_EQ(buffer->views().size(), 1u);
        EXPECT_EQ(raw->ref_count(), 1);
        textures.finish(0, loaded);
        EXPECT_EQ(buffer->views().size(), 0u) << (loaded ? "loaded" : "failed");
        // The listener hears of a texture that can now be drawn; a failed load changes nothing on
        // screen and stays silent.
        EXPECT_EQ(changed, loaded ? 1 : 0);
    }
}

// --- settings choose the syntax and the colour scheme -----------------------------------------

TEST_F(ViewDrawing, SettingsSetTheSyntaxAndTheScheme) {
    set_text(U"some text\n");
    SP<TextBufferView> view = make_view();
    SP<settings> layer = make_sp<settings>();
    layer->set(substring("syntax"), value::construct_from_string("Packages/Test/Test.syntax"));
    layer->set(substring("color_scheme"),
               value::construct_from_string("Packages/A/A.lumarin-color-scheme"));
    view->set_settings(layer);
    // Compares pointers, so the loader has to return the same object each time it is asked for the
    // same syntax.
    EXPECT_EQ(buffer->storage().syntax(), loader.get_syntax("Packages/Test/Test.syntax").get());
    // Holding a reference keeps the first styler alive after it is replaced. Otherwise a new
    // styler could be allocated at the same address and the later comparison would mean nothing.
    SP<StyleCache> first(buffer->storage().styler());
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first.get(), styles.get());
    // The view and the storage share one styler, so text and view colours come from the same
    // scheme.
    EXPECT_EQ(view->draw.scheme, first);
    ASSERT_NE(view->draw.highlight_style, nullptr);
    // The view's highlight and background are the scheme's.
    EXPECT_EQ(style_services.foreground(*view->draw.highlight_style), rgb(1, 0, 0));
    // The bytes of "#102030" divided by 255, which replace the white that `make_view` had set.
    EXPECT_EQ(view->draw.background, rgb(0x10 / 255.0f, 0x20 / 255.0f, 0x30 / 255.0f));

    // The same scheme again keeps the storage's styler; another scheme replaces it.
    view->apply_settings();
    EXPECT_EQ(buffer->storage().styler(), first.get());
    layer->set(substring("color_scheme"),
               value::construct_from_string("Packages/B/B.lumarin-color-scheme"));
    layer->notify_changed();
    EXPECT_NE(buffer->storage().styler(), first.get());
    auto* styler = dynamic_cast<Styler*>(buffer->storage().styler());
    ASSERT_NE(styler, nullptr);
    // Not just a new styler for the old scheme: the scheme behind it must differ too.
    EXPECT_NE(styler->scheme(), dynamic_cast<Styler*>(first.get())->scheme());
    // The pointer has to follow the new scheme; B's highlight is "#0000ff".
    EXPECT_EQ(style_services.foreground(*view->draw.highlight_style), rgb(0, 0, 1));

    // Without services the settings change neither.
    set_view_style_services(nullptr);
    // Both settings are changed below, so the checks that follow cover the syntax and the scheme
    // in a single notification.
    StyleCache* kept = buffer->storage().styler();
    layer->set(substring("color_scheme"), value::construct_from_string("Packages/C/C.scheme"));
    layer->set(substring("syntax"), value::construct_from_string("Packages/Other/O.syntax"));
    layer->notify_changed();
    EXPECT_EQ(buffer->storage().styler(), kept);
    EXPECT_EQ(buffer->storage().syntax(), loader.get_syntax("Packages/Test/Test.syntax").get());
}

// The drawing subsystem's table serves the view: a texture in memory has no reads pending, an id
// that names nothing reads as free.
TEST(ViewTextureTable, ServedByTheTextureTable) {
    // Local to the test, so the hook must be cleared at the end, before the table is destroyed.
    texture_table table;
    install_view_texture_table(table);
    ViewTextureTable* served = view_texture_table();
    ASSERT_NE(served, nullptr);
    uint32_t pixels[4] = {0xff000000u, 0xffffffffu, 0xff00ff00u, 0xff0000ffu};
    int32_t id = table.add_pixels(2, 2, 2, pixels);
    EXPECT_EQ(served->pending_reads(id), 0);
    EXPECT_EQ(served->pending_reads(id + 100), -1);
    // Accepts a table with or without an entry 0; what matters is that the served answer agrees
    // with the table's own.
    EXPECT_EQ(served->pending_reads(0), table.entry(0) ? table.entry(0)->pending_reads : -1);
    // An empty path is refused with -1 and no callback is needed for it.
    EXPECT_EQ(served->load("", nullptr, nullptr), -1);
    table.release(id);
    // A released id reads just like one that was never given out.
    EXPECT_EQ(served->pending_reads(id), -1);
    set_view_texture_table(nullptr);
}
