#pragma once
// TextBufferView: the model of one view on a buffer, what a text control (and the minimap beside
// it) shows. Each view has its own settings layer, viewport, drawing settings, status entries and
// listeners, and a selection state that also carries its folds and named regions (a minimap's
// view shares the selection state of its main view). The view turns its settings into a token
// renderer, shared with every other view whose layout inputs and folds are the same, and converts
// between window, layout and text coordinates.
//
// The buffer keeps a plain pointer to each of its views; the view removes itself when it dies.
// UI thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "callback_list.h"
#include "ref_counted.h"
#include "region_entry.h"
#include "region_set.h"
#include "selection_region.h"
#include "token_renderer.h"
#include "vec2.h"
#include "view_draw_settings.h"

class FontFactory;
class kept_hit_records;
class TextBuffer;
class TextBufferSelection;
class settings;
class value;

class TextBufferView final : public ref_counted {
public:
    // A view of `buffer` (held by an SP) with its own new selection state; `fonts` may be null.
    TextBufferView(SP<TextBuffer> buffer, FontFactory* fonts);
    ~TextBufferView() override;
    TextBufferView(const TextBufferView&) = delete;
    TextBufferView& operator=(const TextBufferView&) = delete;

    // --- Settings -----------------------------------------------------------------------------
    // Makes `layer` the view's settings layer and applies it; the same layer again does nothing.
    void set_settings(SP<settings> layer);
    // Parses the layer into `draw`, lets the buffer read its own keys, takes a new renderer, and
    // posts one notification of changed_listeners to the UI work queue.
    void apply_settings();

    // --- Viewport and geometry ------------------------------------------------------------------
    // Stores the target position and tells the viewport listener (a short step from rest is never
    // animated); the current position again does nothing.
    void set_viewport_position(vec2 position, bool animate);
    // The width available to text; with word wrap on and no fixed wrap width it is the wrap width.
    void set_viewport_width(float width);
    // The largest viewport position: the last line may scroll to the top with "scroll_past_end".
    vec2 scroll_limit();
    // The largest viewport position that keeps the view filled with text.
    vec2 content_scroll_limit();
    int64_t text_point_at_window(vec2 window_point);
    int64_t text_point_at_layout(vec2 layout_point);
    // text_point_at_layout of every point, in one pass that lays out each line once however many
    // of the points lie on it.
    std::vector<int64_t> text_points_at_layout(const std::vector<vec2>& layout_points);
    // The same into `out`, keeping the storage's records in `kept` for the next call: false when
    // what `kept` held no longer stood (TokenStorage::positions_at_points).
    bool text_points_at_layout(const std::vector<vec2>& layout_points, kept_hit_records& kept,
                               std::vector<int64_t>& out);
    // The point of a text position, rounded to whole pixels.
    vec2 layout_point_of(int64_t position);
    // Whether the text position under the point lies in a selection region (ends included); never
    // with a single empty selection region.
    bool is_point_in_selection(vec2 layout_point);
    // The text between the positions at the shown viewport's corners.
    SelectionRegion visible_region();
    // Where text starts in the control: the margin, after the gutter and fold buttons when shown.
    double text_x_offset();
    // `r` with its left edge moved right by x, and further to centre the text when
    // "draw_centered" is on.
    layout_rect centered_text_rect(double x, const layout_rect& r);
    // Line height: the font's height plus both paddings.
    double line_height() const;

    // --- Renderer -------------------------------------------------------------------------------
    // Takes the renderer of another view of the buffer with the same text width, layout settings
    // and folds, or makes a new one.
    void acquire_renderer();
    void reset_renderer();

    // --- Folds ----------------------------------------------------------------------------------
    // Each returns whether the folds changed. A change installs a new fold set (never altering the
    // current one, which renderers hold) and gives every view sharing the selection state a new
    // renderer and a fold notification.
    // Normalises and clamps `region` in place (xpos unset) and folds it.
    bool fold(SelectionRegion& region);
    // Folds every non-empty region of the set (normalised and clamped).
    bool fold_all(const RegionSet& regions);
    // Removes every fold that intersects the region, appending each to `unfolded` when given.
    bool unfold(const SelectionRegion& region, RegionSet* unfolded = nullptr);
    bool unfold_all(const RegionSet& regions, RegionSet* unfolded = nullptr);
    RegionSet folded_regions() const;
    SP<FoldData> fold_data() const;
    void install_fold_data(SP<FoldData> folds);

    // --- Drawing --------------------------------------------------------------------------------
    // Prepares what one paint of `rect` (layout coordinates) hands the renderer: the bracket and
    // tag matches around the caret, one entry per drawn named region set, the other occurrences of
    // the selected word (searched only in the text the rectangle shows); then draws. `active` is
    // the caller's flag (the view has focus); `line_highlight_rects` come from the gutter pass.
    // (Named apart from the settings member `draw`.)
    void draw_text(Canvas* canvas, const layout_rect& rect, bool active,
                   std::vector<layout_rect>* line_highlight_rects);
    // The bracket pair and the tag pairs a paint marks around a single empty caret (reversed
    // empty regions for none): draw_text's own search, kept for the same text, caret, syntax and
    // settings, so that asking before a paint costs the paint nothing.
    struct caret_matches {
        SelectionRegion bracket;
        SelectionRegion tag;
        SelectionRegion tag_2;
    };
    const caret_matches& matches_around_caret();
    // Prepares the gutter of the lines shown in `text_rect`: the icons of the named region sets
    // on those lines, the caret lines and the selection lines; then draws it through the
    // standard gutter renderer.
    void draw_gutter(Canvas* canvas, const layout_rect& gutter_rect, const layout_rect& text_rect,
                     bool line_numbers, bool active,
                     std::vector<layout_rect>* line_highlight_rects);
    // The texture and tint of a region set's icon (its line left 0). The texture is loaded once
    // per process; a view waiting for its icon is kept alive until the load reports back.
    gutter_icon region_icon(const unsigned char* icon, const unsigned char* scope);

    // --- Status ---------------------------------------------------------------------------------
    // The status-bar text: the caret's line and column, the selection's size, or the find results
    // ("3 of 7 matches"), and the snippet field.
    std::string status_text();
    // Sets a named status entry (an empty value erases it); listeners hear only real changes.
    void set_status(const std::string& key, const std::string& text);
    void erase_status(const std::string& key);

    // --- Saved state ----------------------------------------------------------------------------
    // Writes the settings, the viewport, the zoom level, the buffer size, the selection and the
    // persistent named regions into `target`; "command_mode" and "inverse_caret_state" are kept
    // only with keep_caret_keys.
    void save_state(settings& target, bool keep_caret_keys);
    // Restores the viewport position and zoom level and the settings at once, and the selection
    // and named regions when the buffer has loaded (restore_selection_state). Out-of-range numbers
    // never become positions, zoom levels or translations.
    void restore_state(const SP<settings>& source);

    // --- Listeners ------------------------------------------------------------------------------
    void add_changed_listener(const void* owner, std::function<void()> callback);
    void add_fold_listener(const void* owner, std::function<void()> callback);
    // From all four lists: activated, changed, fold, status.
    void remove_listeners(const void* owner);

    // --- State ----------------------------------------------------------------------------------
    int32_t id;
    std::function<void(vec2, bool)> viewport_listener;
    vec2 viewport_size;
    ViewDrawSettings draw;
    FontFactory* font_factory;
    SP<TextBuffer> buffer;
    uint8_t overwrite = 0;
    uint8_t find_highlight = 0;
    std::map<std::string, std::string> status;
    SP<settings> view_settings;
    vec2 viewport_position;
    vec2 shown_position;
    float zoom_level = 1.0f;
    float text_width = 0;
    SP<TokenRenderer> renderer;
    SP<TextBufferSelection> selection;
    callback_list activated_listeners;
    callback_list changed_listeners;
    callback_list fold_listeners;
    callback_list status_listeners;

private:
    // Sets the storage's syntax and styler from the "syntax" and "color_scheme" settings and
    // takes the scheme's view styles.
    void apply_syntax_and_scheme();
    // The visual column of the caret `p`, `col` code points after its line start.
    int64_t status_column(int64_t p, int32_t col);
    // The start of the line holding `position`.
    int64_t line_start_of(int64_t position) const;
    // The text shown in a rectangle of layout coordinates, in text order: from its top-left
    // corner to its bottom-right corner, without the columns of long unwrapped lines outside it.
    std::vector<SelectionRegion> text_in_rect(const layout_rect& r);
    // The current folds with the changed copy: installs it when it differs.
    bool replace_folds(SP<FoldData> changed);

    // What matches_around_caret answered last, and for what.
    struct caret_matches_key {
        const void* storage = nullptr;
        uint64_t serial = 0;
        const void* syntax = nullptr;
        int32_t change_count = 0;
        int64_t size = 0;
        int64_t caret = -1;
        uint32_t flags = 0;
        int32_t kinds = 0;
        friend bool operator==(const caret_matches_key&, const caret_matches_key&) = default;
    };
    caret_matches_key m_matches_key;
    bool m_matches_known = false;
    caret_matches m_matches;
};

// Forgets the process-wide paths of loaded icons (for tests that install another texture table).
void forget_icon_textures();

// Saved regions: an array of [a, b] integer pairs.
value regions_to_value(const std::vector<SelectionRegion>& regions);
// Empties `out` and adds every well-formed [a, b] element (integers or finite reals, truncated,
// within 0..2^53, so that later edits cannot overflow them); false, leaving `out` untouched, when
// `v` is not an array.
bool regions_from_value(const value& v, RegionSet& out);
value region_entry_to_value(const region_entry& entry);
bool region_entry_from_value(const value& v, TextBufferView& view, region_entry& out);
// The selection and named regions of a saved state, once the buffer has loaded.
void restore_selection_state(TextBufferView& view, const settings& source);
