#pragma once
// LayoutTracker: the registry of per-view layouts that a TokenStorage keeps beside its text. Every
// view that draws a buffer registers the parameters of its layout once; views with equal
// parameters share one layout. Each tree node keeps one `layout_block` per layout, in layout-index
// order.
//
// A layout's index is its position in the record vector and changes when an earlier layout goes
// away; a `layout_handle` points at a handle-list entry that always holds the current index.

#include <cstddef>
#include <cstdint>
#include <list>
#include <vector>

#include "fold_data.h"
#include "usubstring.h"

class MeasuringFont;
class PhantomObject;
class LayoutTracker;
struct TokenRecord;

// The parameters of one layout, held by value in the tracker.
struct layout_record {
    // The font whose widths the layout walk uses (the regular style font).
    MeasuringFont* measuring_font = nullptr;
    // Regular, bold, italic, bold italic: carried for the drawing code.
    MeasuringFont* style_fonts[4] = {};
    float tab_width = 0;
    float line_padding_top = 0;
    float line_padding_bottom = 0;
    // FLT_MAX when word wrap is off.
    float wrap_width = 0;
    uint8_t indent_subsequent_lines = 0;
    // The folded regions of the views that use the layout (null: nothing folded).
    SP<FoldData> folds;
    // Number of live handles.
    int32_t use_count = 0;

    // The height every new row starts with.
    double line_height() const;
};

// What registering a layout returns. Reading the entry gives the layout's current index.
struct layout_handle {
    LayoutTracker* tracker = nullptr;
    uint32_t* entry = nullptr;

    uint32_t index() const { return *entry; }
};

// A point in layout coordinates: x from the text's left edge, y from the top of the first row.
struct layout_xy {
    double x = 0;
    double y = 0;
};

// The state the layout walk carries from token to token and from node to node.
struct layout_state {
    double x = 0;
    double line_x = 0;
    double wrap_indent = 0;
    double row_height = 0;
    uint8_t ws_done = 0;
    uint16_t indent_level = 0;
    uint16_t level_counters[32] = {};

    // The state at the start of a text.
    static layout_state start(double line_height);
    // A state that was never computed: compares unequal to every computed state.
    static layout_state unknown(double line_height);

    friend bool operator==(const layout_state& a, const layout_state& b);
};

// Kept in every node for every layout.
struct layout_block {
    layout_state entry;
    layout_state exit;
    double rows_height = 0;
    double children_rows_height = 0;
    double last_row_height = 0;
    double subtree_last_row_height = 0;
    double max_width = 0;
    double children_max_width = 0;

    // A block for a new layout or a new node: unknown states, all metrics 0.
    static layout_block initial(double line_height);
};

// The width of the leading blanks and TABs of `run` when it starts `line_x` pixels into its
// unwrapped line: blanks by the font's width of ' ', TABs to the next tab stop (a TAB that starts
// less than 0.001 pixels before a stop goes on to the following one). Stops at the first other
// code point.
float measure_leading_whitespace(double line_x, usubstring run, const layout_record& record);

// The advance of `run` when it starts `line_x` pixels into its unwrapped line: a run that begins
// with a TAB advances every code point to the next tab stop (as TABs, whatever they are); any
// other run is the font's width of the whole run. 0 without a font or for an empty run.
float measure_text_run(MeasuringFont* font, double tab_width, double line_x, usubstring run);

// What a point walk records while it places the code points [target_begin, target_end): the end
// point of the last thing placed inside that range (a run's part, a TAB, a LF, a fold marker).
struct layout_point_target {
    int64_t target_begin = 0;
    int64_t target_end = 0;
    bool found = false;
    double x = 0;
    // The top of the row it lies on (paddings not added).
    double row_top = 0;
};

// Which rows a hit test may take. Rows are compared by their middle (row top + line padding top +
// half a line height).
enum class hit_row_mode : uint32_t {
    // The row nearest the target.
    nearest = 0,
    // Moving the caret up: only rows whose top lies at most a pixel below the target.
    moving_up = 1,
    // Moving the caret down: only rows whose middle lies below the target.
    moving_down = 2,
};

// The state of one hit test: which row is nearest the target so far and which position on it is
// nearest the target x, among the rows its mode allows.
struct hit_target {
    struct candidate {
        double row_middle = 0;
        double x = 0;
        int64_t position = 0;
    };

    hit_row_mode mode = hit_row_mode::nearest;
    double line_height = 0;
    double line_padding_top = 0;
    double target_x = 0;
    double target_y = 0;
    // -1: nothing found yet.
    int64_t best_position = -1;
    double best_x = 0;
    double best_row_middle = 0;
    // When set, every candidate offered is appended here before its row is tested (for checks
    // that choose among all candidates themselves).
    std::vector<candidate>* trace = nullptr;
    // Runs and line ends offered so far (accepted or not).
    uint64_t runs_tested = 0;

    hit_target();
    // Whether the row with middle `m` may hold the result; a nearer row becomes the best one.
    bool row_candidate(double m);
    // Takes (x, position) when it is at least as near the target x as the best (later ties win).
    void take(double x, int64_t position);
    // A run of code points [begin, end) at text `position`, placed from `x` to `right` on the row
    // whose top is `row_top`: a TAB offers its two edges, other text every code point's left edge
    // (measured code point by code point, but never beyond `right`) and the run's end.
    void test_run(MeasuringFont* font, const char32_t* begin, const char32_t* end, int64_t position,
                  double x, double right, double row_top);
    // A LF at `position` placed at `x`: its own row offers the LF, the row after it its start.
    void test_newline(int64_t position, double x, double row_top, double row_height);

private:
    void offer(double row_middle, double x, int64_t position);
};

// What a walk hands over of the pieces it places, so that drawing and measuring walks replay the
// storage's own line breaking instead of a copy of it. Rows are given by their top (paddings not
// added). UI thread only.
class layout_visitor {
public:
    virtual ~layout_visitor() = default;
    // Code points [begin, end) of `token` at text `position`, placed from `x` to `x + width`.
    virtual void run(const TokenRecord* token, const char32_t* begin, const char32_t* end,
                     int64_t position, double x, double row_top, double width) = 0;
    // The LF of `token` at `position`, placed at `x` with its own advance `width`; the row ends.
    virtual void newline(const TokenRecord* token, int64_t position, double x, double row_top,
                         double width) = 0;
    // The marker of the fold that begins at `fold_begin`, placed at `x`.
    virtual void fold_marker(int64_t fold_begin, double x, double row_top, double width) = 0;
    // The line's leading blanks ended in front of a token that is not blank: its indentation
    // level is settled (`state.indent_level`).
    virtual void line_started(const layout_state& state, double row_top) {
        (void)state;
        (void)row_top;
    }
    // A new visual row began inside a logical line (a wrap).
    virtual void row_wrapped(double row_top) { (void)row_top; }
    // The embedded `object` of phantom `token` stands in [x0, x1) x [y0, y1).
    virtual void object(const TokenRecord* token, PhantomObject* object, double x0, double y0,
                        double x1, double y1) {
        (void)token;
        (void)object;
        (void)x0;
        (void)y0;
        (void)x1;
        (void)y1;
    }
};

// The transient state of one walk over the tokens of one node for one layout. The walk carries a
// `layout_state` from token to token; it places text on rows, wraps where the wrap width is
// reached, skips what the folds hide (putting one marker at each fold's begin) and sizes phantoms.
// Every walk records the widest right edge it placed (`max_width`); a point walk also records the
// end point of what it places inside a target range, and a hit walk tests every run it places
// against a target point. All three share this one placement.
struct layout_walker {
    // A visible piece of a run after clipping at the folds: text positions [begin, end), and
    // whether a fold marker goes in front of it.
    struct fold_clip {
        int64_t begin = 0;
        int64_t end = 0;
        bool marker = false;
    };

    layout_state state;
    // Height of the rows completed so far in this walk.
    double y = 0;
    double fold_marker_width = 0;
    MeasuringFont* font = nullptr;
    double line_height = 0;
    double tab_width = 0;
    double line_padding_top = 0;
    double line_padding_bottom = 0;
    double wrap_width = 0;
    bool indent_subsequent_lines = false;
    // Null or empty: nothing is folded.
    const FoldData* folds = nullptr;
    // Text position of the next code point to place.
    int64_t position = 0;
    // The first fold that may still lie at or after `position`; only moves forward.
    size_t next_fold = 0;
    // The widest right edge placed so far.
    double max_width = 0;
    // Optional outputs: null for the metrics walk.
    layout_point_target* point = nullptr;
    hit_target* hit = nullptr;
    layout_visitor* visitor = nullptr;

    // Takes the record's parameters for a walk that starts at `text_position`; the state is the
    // start state until the caller loads another.
    void init(const layout_record& record, int64_t text_position);
    // Places one token (text or phantom) and moves on to the position after it.
    void place_token(TokenRecord* token);
    // The next visible piece of the `length` code points at `position`; `position` moves to its
    // end.
    fold_clip clip_to_folds(int64_t length);
    // The marker of the fold that begins at text position `fold_begin`.
    void place_fold_marker(int64_t fold_begin);
    // [begin, end) is a visible piece of `token`'s code points; `width` its advance, used unless
    // the piece starts with a TAB or LF.
    void place_run(TokenRecord* token, const char32_t* begin, const char32_t* end, double width);
    // Places text of advance `width` after measuring the line's leading whitespace from `begin`.
    void place_text(TokenRecord* token, const char32_t* begin, const char32_t* end, double width);
    // A run wider than a fresh row, one character cluster at a time.
    void place_clusters(const char32_t* begin, const char32_t* end);

private:
    void place_phantom(TokenRecord* token);
    // While the leading whitespace of the line is being measured: takes the blanks and TABs at
    // the start of [begin, end) into the wrap indent and, unless the token is blank, settles the
    // line's indentation level.
    void take_leading_whitespace(TokenRecord* token, const char32_t* begin, const char32_t* end);
    // Places an already measured piece of text of advance `width`, wrapping when it does not fit.
    void place_measured(TokenRecord* token, const char32_t* begin, const char32_t* end,
                        double width);
    // Advance of a TAB that starts `line_x` pixels into its line.
    double tab_advance(double line_x) const;
    void new_row(double x);
    // The outputs of the point and hit walks: a run [begin, end) of the run being placed, put at
    // `x` with advance `width`, starting `line_x` into its line; a LF at `x`; a fold marker.
    void output_run(const char32_t* begin, const char32_t* end, double x, double width,
                    double line_x);
    bool has_output() const { return point || hit || visitor; }
    void output_newline(double x, double lf_width);
    void output_marker(int64_t fold_begin);

    // The code points of the run being placed, its token and the text position of its first one.
    const TokenRecord* m_run_token = nullptr;
    const char32_t* m_run_chars = nullptr;
    int64_t m_run_position = 0;
};

class LayoutTracker {
public:
    LayoutTracker() = default;
    LayoutTracker(const LayoutTracker&) = delete;
    LayoutTracker& operator=(const LayoutTracker&) = delete;
    virtual ~LayoutTracker() = default;

    // Registers a copy of `record` and returns its handle (use count 1 for the first handle).
    virtual layout_handle add_layout(const layout_record& record) = 0;
    // Forgets the layout at `index`; later layouts move down by one.
    virtual void remove_layout(uint32_t index) = 0;

    // Drops one use of the layout behind `handle`; the last one removes the layout.
    void release_layout(layout_handle handle);

    size_t layout_count() const { return m_layouts.size(); }
    const layout_record& layout(uint32_t index) const { return m_layouts[index]; }

protected:
    std::vector<layout_record> m_layouts;
    // One entry per layout holding its current index; entries never move.
    std::list<uint32_t> m_handles;
};
