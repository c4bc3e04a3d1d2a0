#pragma once
// What the view model calls of the subsystems above the text model: syntaxes and colour schemes
// (the syntax subsystem), the texture table that holds gutter icons (the drawing subsystem), and
// the word and tag helpers of the editing operations. The text model cannot include those
// subsystems, so each installs its implementation here at start-up. Without one the view does
// without: no syntax or colour-scheme change from the settings, no gutter icons, no selected-word
// or tag highlighting. A view that needs the texture table or the editing services while they
// are empty logs one error ("error: the view ... is not installed"), again only after the hook
// was set anew. The style services stay quiet: test programs and headless tools leave them empty
// on purpose, and the editor's wiring reports them when it starts. UI thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "ref_counted.h"
#include "selection_region.h"
#include "syntax_lexer.h"
#include "ustring.h"
#include "usubstring.h"

class TextBuffer;
class TextBufferView;

// A colour with components from 0 to 1, as colour schemes give them.
struct view_color {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 0;

    friend bool operator==(const view_color&, const view_color&) = default;
};

// A colour as the renderer is handed it: 8 bits per component.
struct rgba8 {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 0;

    friend bool operator==(const rgba8&, const rgba8&) = default;
};

// Each component c becomes c x 255 + 0.5, truncated (clamped to 0..255 first, so that an
// out-of-range component of a scheme cannot wrap around).
rgba8 to_rgba8(const view_color& c);

// The colour scheme's parts that the view reads: its styles (owned by the styler; null without a
// scheme, which draws them in the default style) and the colours and selection shape of its
// global settings. A scheme leaves out what it does not set: those fields keep these defaults.
struct scheme_view_styles {
    const Style* highlight = nullptr;
    view_color background{1, 1, 1, 1};
    const Style* selection = nullptr;
    const Style* inactive_selection = nullptr;
    const Style* find_highlight = nullptr;
    const Style* brackets = nullptr;
    const Style* bracket_contents = nullptr;
    const Style* tags = nullptr;
    view_color foreground{0, 0, 0, 1};
    view_color accent;
    view_color caret{0, 0, 0, 1};
    view_color selection_border{0, 0, 0.8f, 1};
    // As the scheme gives them: whoever draws keeps them in range.
    int32_t selection_border_width = 1;
    int32_t selection_corner_radius = 3;
    // 0 square, 1 round, 2 cut.
    int32_t selection_corner_style = 1;
    view_color line_highlight{0.9f, 0.9f, 0.9f, 1};
    // The line highlight of a view without the focus: 80 % "line_highlight" over 20 %
    // "background", with the alpha of "line_highlight".
    view_color inactive_line_highlight{0.92f, 0.92f, 0.92f, 1};
    view_color misspelling{1, 0, 0, 1};
    view_color rulers{0.25f, 0.25f, 0.25f, 1};
    view_color gutter{1, 1, 1, 1};
    view_color gutter_foreground{0, 0, 0, 1};
    view_color minimap_border{0, 0, 0, 1};
    view_color guide{0, 0, 0, 1};
    view_color active_guide{0, 0, 0, 1};
    view_color stack_guide{0, 0, 0, 1};
    view_color shadow;
    view_color fold_marker;
    view_color invisibles{0.65f, 0.65f, 0.65f, 1};
    int32_t shadow_width = 8;
};

// Syntaxes and colour schemes, as the view's settings name them.
class ViewStyleServices {
public:
    virtual ~ViewStyleServices() = default;
    // The shared syntax handle of a syntax path, made (uncompiled) on first request.
    virtual SP<SyntaxLexer> get_syntax(const std::string& path) = 0;
    // A new styler over the colour scheme at `path` (read once and cached by path); an empty
    // path gives the default scheme's styler.
    virtual SP<StyleCache> get_styler(const std::string& path) = 0;
    // Whether two stylers style from the same colour scheme.
    virtual bool same_scheme(StyleCache& a, StyleCache& b) = 0;
    // The colour block of the styler's scheme.
    virtual scheme_view_styles view_styles(StyleCache& styler) = 0;
    virtual view_color foreground(const Style& style) = 0;
    virtual view_color background(const Style& style) = 0;
    // A copy of `base` (null: the default style) with another foreground and background.
    virtual std::shared_ptr<Style> make_style(const Style* base, view_color foreground,
                                              view_color background) = 0;
};

// Gutter icons: textures by resource path ("res://..."), loaded asynchronously.
class ViewTextureTable {
public:
    using loaded_fn = void (*)(uint32_t id, void* user);
    virtual ~ViewTextureTable() = default;
    // The id of the texture at `path`: a new path starts its reads and calls `fn` (with `user`)
    // on the UI thread when they are done; a known one gains a reference (and `fn` is called at
    // once). Ids stay valid for the whole process.
    virtual int32_t load(const char* path, loaded_fn fn, void* user) = 0;
    // The reads still pending for the texture (0 = loaded); -1 when the id is out of range or
    // free.
    virtual int32_t pending_reads(int32_t id) = 0;
};

// Class bits of a position (view_classify_point).
constexpr uint32_t point_word_start = 0x1;
constexpr uint32_t point_word_end = 0x2;
constexpr uint32_t point_line_start = 0x40;
constexpr uint32_t point_line_end = 0x80;

// The word and tag helpers of the editing operations.
class ViewEditingServices {
public:
    virtual ~ViewEditingServices() = default;
    // The class bits of `position` with these word separators.
    virtual uint32_t classify_point(TextBufferView& view, usubstring separators,
                                    int64_t position) = 0;
    // The first position after `position` (never `position` itself) in the direction whose class
    // shares a bit with `mask`; the end of the text when none does.
    virtual int64_t find_by_class(TextBufferView& view, int64_t position, bool forward,
                                  uint32_t mask, usubstring separators) = 0;
    // `text` with a backslash before each regular-expression character.
    virtual ustring regex_escape(const ustring& text) = 0;
    // The tag pair around `position`, searched no further back than position - limit (0: the
    // whole text); `close` may be null.
    virtual bool find_matching_tags(TextBuffer& buffer, int64_t position, int64_t limit,
                                    SelectionRegion& open, SelectionRegion* close, bool flag) = 0;
};

// Installers (null removes) and lookups; the implementations must outlive every view.
void set_view_style_services(ViewStyleServices* services);
ViewStyleServices* view_style_services();
void set_view_texture_table(ViewTextureTable* table);
ViewTextureTable* view_texture_table();
void set_view_editing_services(ViewEditingServices* services);
ViewEditingServices* view_editing_services();
