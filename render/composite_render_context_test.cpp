/*
 * These tests exercise the two recording contexts from both ends: what bytes a call sequence
 * leaves behind, and what pixels appear once those bytes are replayed. The recorder tests run
 * calls into a context, then read its recording as words, sizes or raw bytes while the context is
 * still alive. The fan-out tests put recorders under a multi context and look at which of them
 * received anything. The pixel tests go further and give each recorder a previous buffer and a
 * factory, so painting happens only when the contexts are destroyed, and the result is compared
 * with a direct paint.
 */
#include "composite_render_context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "byte_reader.h"
#include "cairo_render_context.h"
#include "font_registry.h"
#include "font_test_support.h"

namespace {

// The opcodes of a recording, as a word list ("save draw_box restore").
std::string opcodes_of(const byte_buffer& recording) {
    // The position of a word is the value of its opcode, 0 to 12, so a new drawing opcode needs
    // its word here at the same place. op_position has none: it replays as nothing and so never
    // shows up in the result.
    static const char* const names[] = {"texture",  "box",     "text",      "glyphs", "line",
                                        "polyline", "polygon", "translate", "scale",  "clip",
                                        "save",     "restore", "custom"};
    // Replaying into a second recorder gives back the same bytes; walking them here only needs
    // the opcodes, so the records are re-read through a recorder that logs.
    struct namer final : public px_render_context {
        std::string out;
        // The space goes before each word except the first, so an empty recording gives "" and one
        // record gives a bare word. The expected strings in the tests rely on that.
        void add(const char* n) {
            if (!out.empty())
                out += ' ';
            out += n;
        }
        void draw_texture(rect, texture_ref) override { add(names[0]); }
        void draw_box(rect, color, corner_radii, box_border) override { add(names[1]); }
        void draw_text(cached_font*, vec2, color, substring) override { add(names[2]); }
        void draw_glyphs(cached_font*, vec2, color, const glyph_run*) override { add(names[3]); }
        void draw_line(vec2, vec2, color, stroke_style, float) override { add(names[4]); }
        void draw_polyline(const vec2*, uint32_t, color, float, float, stroke_style) override {
            add(names[5]);
        }
        void draw_polygon(const vec2*, uint32_t, color, color, float, float,
                          stroke_style) override {
            add(names[6]);
        }
        void translate(double, double) override { add(names[7]); }
        void scale(double, double) override { add(names[8]); }
        void clip_rect(rect) override { add(names[9]); }
        void save_state() override { add(names[10]); }
        void restore_state() override { add(names[11]); }
        bool get_pixels(pixel_buffer&) override { return false; }
        vec2 get_origin() override { return {}; }
        vec2 get_scale() override { return {}; }
        irect get_clip() override { return {}; }
        double device_scale() override { return 0; }
        void draw_custom(rect, const void*, uint32_t, const void*, uint32_t,
                         render_custom_fn) override {
            add(names[12]);
        }
    } n;
    virtual_render_context::replay(recording.data(), recording.size(), n);
    return n.out;
}

// Writes one pixel only when it gets exactly four bytes of data and a target that exposes its
// pixels. Both composite contexts answer false to get_pixels, so on them it does nothing; the
// recorder tests need it as a function whose address can go into the record.
void custom_fill(px_render_context& c, const void* data1, uint32_t size1, const void*, uint32_t) {
    pixel_buffer px;
    if (size1 != 4 || !c.get_pixels(px))
        return;
    uint32_t colour;
    // The data is an untyped byte pointer with no promised alignment, so the value is copied out
    // instead of being read through a cast pointer.
    std::memcpy(&colour, data1, 4);
    px.pixels[0] = colour;
}

// Runs a script of calls on a context: each word one call.
void run_script(px_render_context& c, const std::string& script) {
    size_t at = 0;
    while (at < script.size()) {
        size_t end = script.find(' ', at);
        if (end == std::string::npos)
            end = script.size();
        std::string w = script.substr(at, end - at);
        // After the last word end equals the script's size, so at becomes one more than the size
        // and the loop stops.
        at = end + 1;
        if (w == "save")
            c.save_state();
        else if (w == "restore")
            c.restore_state();
        else if (w == "translate")
            c.translate(3, 4);
        else if (w == "clip")
            c.clip_rect({0, 0, 5, 5});
        else if (w == "scale")
            c.scale(2, 2);
        else if (w == "box")
            c.draw_box({1, 1, 4, 4}, 0xff0000ffu, {}, {});
        else
            ADD_FAILURE() << "unknown word " << w;
    }
}

} // namespace

// A matched pair is cut back to where its save began unless something was drawn inside it. Drawing
// before the save does not count, so "box save translate restore box" keeps just the two boxes,
// while a drawing in an inner pair also keeps the outer one. In "save box save restore restore"
// only the inner pair goes, because the outer level remembers its own box. A restore without a
// save is recorded as it is, and a save still open stays with all that followed it.
TEST(VirtualRenderContext, SaveRestorePairsWithoutDrawingLeaveNoTrace) {
    struct {
        const char* script;
        const char* recorded;
    } cases[] = {
        {"save translate clip restore", ""},
        {"box save translate clip scale restore", "box"},
        {"save box save restore restore", "save box restore"},
        {"save save box restore restore", "save save box restore restore"},
        {"save save restore box restore", "save box restore"},
        {"save save translate restore restore box", "box"},
        {"save save box restore restore save restore", "save save box restore restore"},
        {"box save translate restore box", "box box"},
        {"restore", "restore"},
        {"restore box restore", "restore box restore"},
        {"save translate box", "save translate box"},
    };
    for (const auto& c : cases) {
        // With no previous buffer and no factory the context serves purely as a recorder. Its
        // destructor has to cope with that, since calling an empty std::function throws.
        virtual_render_context v(nullptr, nullptr);
        run_script(v, c.script);
        EXPECT_EQ(opcodes_of(v.recording()), c.recorded) << c.script;
    }
}

// The origin is the plain sum of translations on top of the starting value; scale does not enter
// into it. From {-10, -20}, translate(1, 2) gives {-9, -18} in spite of the scale by 2, and
// translate(5, 5) inside the save gives {-4, -13}. The restore brings {-9, -18} back.
TEST(VirtualRenderContext, TracksTheUnscaledOriginThroughTheStack) {
    virtual_render_context v(nullptr, nullptr, {-10, -20});
    v.scale(2, 2);
    v.translate(1, 2);
    v.save_state();
    v.translate(5, 5);
    EXPECT_EQ(v.get_origin(), (vec2{-4, -13}));
    v.restore_state();
    EXPECT_EQ(v.get_origin(), (vec2{-9, -18}));
    v.restore_state(); // no matching save: only the record
    EXPECT_EQ(v.get_origin(), (vec2{-9, -18}));
    // The recorder has no surface behind it, so these queries give fixed answers, even after the
    // scale(2, 2) above. Code that draws through it cannot rely on them.
    EXPECT_EQ(v.get_scale(), (vec2{0, 0}));
    EXPECT_TRUE(v.get_clip() == empty_irect);
    EXPECT_EQ(v.device_scale(), 0);
    pixel_buffer px;
    EXPECT_FALSE(v.get_pixels(px));
}

// Pins the record layout, so that a field added, dropped or padded is noticed. A rect takes 32
// bytes, a vec2 16 and a colour 4. A line is thus two points (32), colour, style and width (12),
// 44 in all. Text has 16 bytes for the font's address and serial, 16 for the origin, 4 for the
// colour, 4 for the length, then the three characters without a terminator.
TEST(VirtualRenderContext, RecordsHaveTheirFixedSizes) {
    struct {
        // A plain function pointer, so the lambdas in the table cannot capture; whatever data they
        // need is local or static inside them.
        void (*call)(px_render_context&);
        size_t bytes; // opcode included
    } cases[] = {
        {[](px_render_context& c) { c.draw_texture({}, {}); }, 4 + 76},
        {[](px_render_context& c) { c.draw_box({}, 0, {}, {}); }, 4 + 100},
        {[](px_render_context& c) { c.draw_line({}, {}, 0, stroke_style{.antialias = true}, 1); },
         4 + 44},
        {[](px_render_context& c) { c.translate(1, 2); }, 4 + 16},
        {[](px_render_context& c) { c.clip_rect({}); }, 4 + 32},
        {[](px_render_context& c) {
             // Variable data follows the fixed fields: 24 bytes of these, then three points of 16
             // bytes each, 48.
             vec2 p[3] = {};
             c.draw_polygon(p, 3, 0, 0, 1, 0, stroke_style{});
         },
         4 + 24 + 48},
        {[](px_render_context& c) { c.draw_text(nullptr, {}, 0, substring("abc")); },
         4 + 16 + 16 + 4 + 4 + 3},
        {[](px_render_context& c) {
             // The array has a fifth byte for the literal's terminator, but the call passes size
             // 4, so only the four letters are recorded. The 16 bytes before them have no room for
             // the 32 of a rect: the bounds serve culling and are not part of the record.
             static const char d1[5] = "abcd";
             c.draw_custom({}, d1, 4, nullptr, 0, custom_fill);
         },
         4 + 16 + 4},
    };
    for (const auto& c : cases) {
        virtual_render_context v(nullptr, nullptr);
        c.call(v);
        EXPECT_EQ(v.recording().size(), c.bytes);
    }
}

// Random call sequences, recorded and replayed into a second recorder, give the same bytes.
TEST(VirtualRenderContext, ReplayIntoASecondRecorderIsByteEqual) {
    // The fixed seed makes a failing round repeatable with the same build. Another compiler or
    // standard library may produce other sequences, as neither the distribution's algorithm nor
    // the order of evaluating function arguments is fixed by the language.
    std::mt19937 rng(20261216);
    auto real = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng);
    };
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    for (int round = 0; round < 300; ++round) {
        virtual_render_context first(nullptr, nullptr);
        uint32_t calls = 1 + pick(60);
        for (uint32_t i = 0; i < calls; ++i) {
            // Zero to five points, so polylines and polygons of no points are recorded too. They
            // are drawn from the generator on every turn, even when the chosen call does not use
            // them.
            std::vector<vec2> pts(pick(6));
            for (vec2& p : pts)
                p = {real(-50, 50), real(-50, 50)};
            // The case numbers are the opcode values 0 to 12, so each kind of call that can be
            // made through the context interface gets its turn.
            switch (pick(13)) {
            case 0:
                first.draw_texture({real(0, 9), real(0, 9), real(10, 20), real(10, 20)},
                                   texture_ref{uint32_t(rng()),
                                               int32_t(pick(5)),
                                               int32_t(pick(2)),
                                               {0, 0, real(1, 8), real(1, 8)}});
                break;
            case 1: {
                box_border b;
                for (int s = 0; s < 4; ++s) {
                    b.styles[s] = int32_t(pick(3));
                    b.widths[s] = float(real(0, 3));
                    b.colors[s] = uint32_t(rng());
                }
                first.draw_box({real(0, 9), real(0, 9), real(10, 20), real(10, 20)},
                               uint32_t(rng()), corner_radii{{float(real(0, 3)), 0, 1, 2}}, b);
                break;
            }
            case 2: {
                std::string text(pick(20), 'x');
                for (char& ch : text)
                    ch = char('a' + pick(26));
                first.draw_text(nullptr, {real(0, 9), real(0, 9)}, uint32_t(rng()),
                                substring(text));
                break;
            }
            case 3: {
                uint32_t n = pick(4);
                // A glyph run is laid out as three 32-bit words, width, height and count, followed
                // by four words per glyph. For n = 2 that makes 11 words.
                std::vector<uint32_t> storage(3 + 4 * n);
                auto* run = reinterpret_cast<glyph_run*>(storage.data());
                run->width = float(real(0, 40));
                run->height = 12;
                run->count = n;
                // The glyph entries are arbitrary bits, which may even form NaNs when read as
                // floats. This works because the recordings are compared as bytes and not by
                // value.
                for (uint32_t g = 0; g < 4 * n; ++g)
                    storage[3 + g] = uint32_t(rng());
                first.draw_glyphs(nullptr, {real(0, 9), real(0, 9)}, uint32_t(rng()), run);
                break;
            }
            case 4:
                first.draw_line({real(0, 9), real(0, 9)}, {real(0, 9), real(0, 9)}, uint32_t(rng()),
                                stroke_style{.antialias = pick(2) == 1}, float(real(0, 3)));
                break;
            case 5:
                first.draw_polyline(pts.data(), uint32_t(pts.size()), uint32_t(rng()), 1.5f, 2,
                                    stroke_style{.corners = corner_mode(pick(3))});
                break;
            case 6:
                first.draw_polygon(pts.data(), uint32_t(pts.size()), uint32_t(rng()),
                                   uint32_t(rng()), 1, 0,
                                   stroke_style{.corners = corner_mode(pick(3))});
                break;
            case 7:
                first.translate(real(-5, 5), real(-5, 5));
                break;
            case 8:
                first.scale(real(0.5, 2), real(0.5, 2));
                break;
            case 9:
                first.clip_rect({real(0, 9), real(0, 9), real(10, 20), real(10, 20)});
                break;
            case 10:
                first.save_state();
                break;
            case 11:
                first.restore_state();
                break;
            case 12: {
                // Lengths from 0 to 8 for both blocks cover empty data, where data() may be null,
                // and sizes that leave the next record at an address not divisible by four.
                std::vector<unsigned char> d1(pick(9)), d2(pick(9));
                for (auto& b : d1)
                    b = uint8_t(rng());
                for (auto& b : d2)
                    b = uint8_t(rng());
                first.draw_custom({}, d1.data(), uint32_t(d1.size()), d2.data(),
                                  uint32_t(d2.size()), custom_fill);
                break;
            }
            }
        }
        // The first recording is already pruned, so the second recorder must find nothing more to
        // drop. Saves left open and restores without a save have to come through unchanged as
        // well.
        virtual_render_context second(nullptr, nullptr);
        virtual_render_context::replay(first.recording().data(), first.recording().size(), second);
        // The sizes are checked first so that memcmp cannot run past the shorter buffer. A round
        // can also end with an empty recording, for example a save followed directly by its
        // restore, and then there is nothing to compare.
        ASSERT_EQ(second.recording().size(), first.recording().size()) << "round " << round;
        if (first.recording().size() > 0) {
            ASSERT_EQ(std::memcmp(second.recording().data(), first.recording().data(),
                                  first.recording().size()),
                      0)
                << "round " << round;
        }
    }
}

TEST(VirtualRenderContext, AnUnchangedFrameNeverCallsTheFactory) {
    std::vector<uint32_t> pixels(16 * 16, 0);
    byte_buffer previous;
    int made = 0;
    // Counts how often a real context is asked for, which is how the test tells a replay from a
    // skipped frame.
    auto factory = [&]() -> std::unique_ptr<px_render_context> {
        ++made;
        return std::make_unique<cairo_render_context>(pixel_buffer{pixels.data(), 16, 16, 16},
                                                      irect{0, 0, 16, 16}, 1);
    };
    // One call is one whole frame: the recorder goes out of scope at the end of the lambda, and
    // that is when it compares with previous and perhaps replays. The checks after each call
    // therefore see the committed state.
    auto frame = [&](color c) {
        virtual_render_context v(&previous, factory);
        v.save_state();
        v.translate(2, 2);
        v.draw_texture({0, 0, 4, 4}, texture_ref{c, 0, 0, {}});
        v.restore_state();
        v.save_state(); // a pair with nothing drawn: pruned
        v.clip_rect({0, 0, 1, 1});
        v.restore_state();
    };
    frame(0xff0000ffu);
    EXPECT_EQ(made, 1);
    // The texture covers {0, 0, 4, 4} moved by (2, 2), that is pixels 2 to 5 each way; this is the
    // first of them and {5, 5}, checked below, the last. Colours and pixels order their channels
    // differently: red is the low byte of a colour but bits 16 to 23 of a pixel, so 0xff0000ff
    // arrives as 0xffff0000.
    EXPECT_EQ(pixels[2 * 16 + 2], 0xffff0000u);
    size_t recorded = previous.size();
    EXPECT_GT(recorded, 0u);
    frame(0xff0000ffu);
    EXPECT_EQ(made, 1);
    frame(0xff00ff00u);
    EXPECT_EQ(made, 2);
    EXPECT_EQ(pixels[5 * 16 + 5], 0xff00ff00u);
    // A frame whose factory gives no context keeps the old recording: the next tries again.
    byte_buffer kept;
    {
        virtual_render_context v(&kept, [] { return std::unique_ptr<px_render_context>(); });
        v.draw_line({0, 0}, {1, 1}, 0xffffffffu, stroke_style{.antialias = true}, 1);
    }
    // Storing the recording although nothing was painted would make the next identical frame look
    // unchanged, and the tile would stay blank.
    EXPECT_EQ(kept.size(), 0u);
}

namespace {

struct tiles {
    multi_render_context multi;
    // Borrowed pointers in tile order; multi owns the contexts, so these are valid only as long as
    // it lives.
    std::vector<virtual_render_context*> child;
    // Two tiles side by side: {0, 0, 10, 10} and {10, 0, 20, 10}.
    tiles() {
        for (double x : {0.0, 10.0}) {
            auto v = std::make_unique<virtual_render_context>(nullptr, nullptr);
            // The pointer has to be taken before the move on the next line empties v.
            child.push_back(v.get());
            multi.add_child(std::move(v), {x, 0, x + 10, 10});
        }
    }
    // One digit per tile, left tile first. It tells whether the tile recorded anything at all, so
    // a save or translate still standing counts just like a drawing.
    std::string reached() const {
        std::string s;
        for (virtual_render_context* c : child)
            s += c->recording().size() > 0 ? '1' : '0';
        return s;
    }
};

} // namespace

TEST(MultiRenderContext, CallsReachTheTilesTheyCanChange) {
    // Static, so that the captureless lambdas can use them. The rightmost point of near_b is at x
    // = 8.5; a stroke of width 2 adds half its width and one pixel, which gives 10.5 and reaches
    // the second tile. For far the same sum is 5 + 2 = 7, well inside the first.
    static vec2 near_b[2] = {{2, 2}, {8.5, 5}};
    static vec2 far[2] = {{2, 2}, {5, 5}};
    static uint32_t run_storage[3] = {0, 0, 0};
    struct {
        const char* name;
        void (*call)(px_render_context&);
        const char* reached; // per tile
    } cases[] = {
        {"texture inside A",
         [](px_render_context& c) {
             c.draw_texture({1, 1, 9, 9}, {});
         },
         "10"},
        {"texture touching B's left edge",
         [](px_render_context& c) {
             c.draw_texture({1, 1, 10, 9}, {});
         },
         "10"},
        {"texture across",
         [](px_render_context& c) {
             c.draw_texture({9, 1, 11, 9}, {});
         },
         "11"},
        {"box whose left border crosses into A",
         [](px_render_context& c) {
             box_border b;
             // Index 3 is the left side. The box starts at x = 11 and its border of 2 lies outside
             // it, down to x = 9. Growing by only half the width would stop at 10, which merely
             // touches the first tile and would miss it.
             b.widths[3] = 2;
             c.draw_box({11, 1, 15, 5}, 0, {}, b);
         },
         "11"},
        // A hairline on x = 10 paints half a pixel on each side: both tiles.
        {"hairline on the shared edge",
         [](px_render_context& c) {
             c.draw_line({10, 1}, {10, 5}, 0xffffffffu, stroke_style{.antialias = true}, 0);
         },
         "11"},
        {"line one unit clear of A",
         [](px_render_context& c) {
             // Bounds of a line grow by one pixel, here to x = 10 to 12. That touches the first
             // tile's edge without overlapping it, so only the second is reached. In the next case
             // the end at 9.5 grows to 10.5 and does overlap.
             c.draw_line({11, 1}, {11, 5}, 0xffffffffu, stroke_style{.antialias = true}, 0);
         },
         "01"},
        {"line half a unit before B",
         [](px_render_context& c) {
             c.draw_line({2, 1}, {9.5, 1}, 0xffffffffu, stroke_style{.antialias = true}, 0);
         },
         "11"},
        {"polyline whose stroke reaches B",
         [](px_render_context& c) {
             c.draw_polyline(near_b, 2, 0xffffffffu, 2, 0, stroke_style{});
         },
         "11"},
        {"polyline inside A",
         [](px_render_context& c) { c.draw_polyline(far, 2, 0xffffffffu, 2, 0, stroke_style{}); },
         "10"},
        {"polygon whose stroke reaches B",
         [](px_render_context& c) {
             c.draw_polygon(near_b, 2, 0, 0xffffffffu, 2, 0, stroke_style{});
         },
         "11"},
        {"polyline of no points",
         [](px_render_context& c) {
             c.draw_polyline(near_b, 0, 0xffffffffu, 2, 0, stroke_style{});
         },
         "00"},
        {"text far outside",
         [](px_render_context& c) {
             c.draw_text(nullptr, {500, 500}, 0, substring("x"));
         },
         "11"},
        {"glyphs whose overhang reaches A",
         [](px_render_context& c) {
             auto* run = reinterpret_cast<glyph_run*>(run_storage);
             run->width = 5;
             run->height = 4;
             // The run grows by its height of 4 all round, so its left side is 13 - 4 = 9, inside
             // the first tile. Its count stays 0, so there is no glyph whose ink box would have to
             // be asked of the null font.
             c.draw_glyphs(nullptr, {13, 2}, 0, run);
         },
         "11"},
        {"custom by its bounds",
         [](px_render_context& c) {
             c.draw_custom({12, 0, 13, 1}, nullptr, 0, nullptr, 0, custom_fill);
         },
         "01"},
    };
    for (const auto& c : cases) {
        // Fresh tiles for each case, as recordings only grow and an earlier call would still show
        // in the digits.
        tiles t;
        c.call(t.multi);
        EXPECT_EQ(t.reached(), c.reached) << c.name;
    }
}

// Culling happens in the caller's coordinates, so each translate and restore has to move the
// rects. After translate(10, 0) the second tile is {0, 0, 10, 10} to the caller and the first ends
// at x = 0, so a texture at {1, 1, 2, 2} belongs to the second alone. Rects left stale after the
// restore would send later calls to the wrong tiles.
TEST(MultiRenderContext, CullingRectsFollowTheChildrensOrigins) {
    tiles t;
    EXPECT_EQ(t.multi.child_rect(1), (rect{10, 0, 20, 10}));
    t.multi.save_state();
    t.multi.translate(10, 0);
    EXPECT_EQ(t.multi.child_rect(0), (rect{-10, 0, 0, 10}));
    EXPECT_EQ(t.multi.child_rect(1), (rect{0, 0, 10, 10}));
    t.multi.draw_texture({1, 1, 2, 2}, {});
    EXPECT_EQ(t.reached(), "11"); // the save/translate went to both; the texture only to B
    EXPECT_EQ(opcodes_of(t.child[1]->recording()), "save translate texture");
    t.multi.restore_state();
    EXPECT_EQ(t.multi.child_rect(1), (rect{10, 0, 20, 10}));
    EXPECT_EQ(opcodes_of(t.child[0]->recording()), ""); // its pair bracketed nothing
    pixel_buffer px;
    EXPECT_FALSE(t.multi.get_pixels(px));
    EXPECT_EQ(t.multi.device_scale(), 1);
    EXPECT_EQ(t.multi.get_origin(), (vec2{0, 0}));
}

// Tiles painted through the fan-out and their recordings equal every call painted into every
// tile: no call misses a pixel of a tile it changes, strokes' and lines' fringes included.
TEST(MultiRenderContext, TiledPaintEqualsADirectPaint) {
    // Everything is shifted by one pixel, so a line at x = 9 falls on the tile edge at device x =
    // 10. The stroke of width 3 around device y = 11 spans 9.5 to 12.5 and so crosses the row edge
    // at 12. The half-transparent colours make a call painted twice on a pixel visible too.
    auto paint = [](px_render_context& c) {
        c.translate(1, 1);
        box_border b;
        for (int s = 0; s < 4; ++s) {
            b.widths[s] = 2;
            b.colors[s] = s < 2 ? 0xff0000ffu : 0x80ff0000u;
        }
        c.draw_box({2, 2, 30, 14}, 0xff00ff00u, corner_radii{{4, 4, 4, 4}}, b);
        c.draw_line({3, 17}, {30, 19}, 0xffffffffu, stroke_style{.antialias = true}, 0);
        vec2 pts[4] = {{5, 5}, {20, 3}, {28, 12}, {9, 13}};
        c.draw_polygon(pts, 4, 0x8000ffffu, 0xff000000u, 1.5f, 2,
                       stroke_style{.corners = corner_rounded});
        c.draw_polyline(pts, 4, 0xffff00ffu, 3, 2, stroke_style{.corners = corner_bevelled});
        // Along tile edges: a hairline on x = 10 and a wide stroke on y = 11 (device pixels).
        c.draw_line({9, 1}, {9, 8}, 0xff00ffffu, stroke_style{.antialias = true}, 0);
        vec2 edge[2] = {{2, 10}, {30, 10}};
        c.draw_polyline(edge, 2, 0xffffff00u, 3, 0, stroke_style{});
    };
    const int32_t w = 40, h = 24;
    // Four columns and two rows of 10 by 12 pixels fill the 40 by 24 surface without overlap. Tile
    // 5, for example, is column 1 of row 1: {10, 12, 20, 24}.
    auto tile_of = [](int32_t i) {
        int32_t x0 = (i % 4) * 10, y0 = (i / 4) * 12;
        return irect{x0, y0, x0 + 10, y0 + 12};
    };
    // The reference gives every call to every tile; the fan-out only to the tiles it can change.
    std::vector<uint32_t> direct(size_t(w) * h, 0xff808080u), tiled = direct;
    for (int32_t i = 0; i < 8; ++i) {
        // The reference is clipped to the same tiles as the other side, so a difference can come
        // only from culling or from recording and replay, not from where the clip cuts.
        cairo_render_context c(pixel_buffer{direct.data(), w, h, w}, tile_of(i), 1);
        paint(c);
    }
    // Empty buffers differ from any recording that holds a call, so each tile that was reached is
    // painted. The contexts keep pointers to the elements, so the vector must not be resized and
    // must outlive them.
    std::vector<byte_buffer> previous(8);
    {
        // The inner block matters: leaving it destroys the multi context and its children, and
        // only then do the tiles paint into tiled.
        multi_render_context m;
        for (int32_t i = 0; i < 8; ++i) {
            irect tile = tile_of(i);
            // The tile is captured by value because the factory runs long after this loop
            // iteration, when the children are destroyed; tiled is shared by all of them and
            // captured by reference.
            auto factory = [&tiled, tile]() -> std::unique_ptr<px_render_context> {
                return std::make_unique<cairo_render_context>(pixel_buffer{tiled.data(), w, h, w},
                                                              tile, 1);
            };
            m.add_child(std::make_unique<virtual_render_context>(&previous[size_t(i)], factory),
                        {double(tile.x0), double(tile.y0), double(tile.x1), double(tile.y1)});
        }
        paint(m);
    }
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            ASSERT_EQ(tiled[size_t(y * w + x)], direct[size_t(y * w + x)]) << x << "," << y;
}

// A font freed and another opened, perhaps at the same address, still changes the recording.
TEST(VirtualRenderContext, FontsAreNamedByASerialNeverReused) {
    pin_test_fonts(LUMARIN_SOURCE_DIR);
    auto record = [](cached_font* f) {
        virtual_render_context v(nullptr, nullptr);
        v.draw_text(f, {1, 2}, 0xff000000u, substring("abc"));
        // Built with an explicit length, since the recording contains zero bytes that would end a
        // C string early.
        return std::string(reinterpret_cast<const char*>(v.recording().data()),
                           v.recording().size());
    };
    cached_font* a = open_font("DejaVu Sans", 12, 0);
    std::string first = record(a);
    EXPECT_EQ(record(a), first);
    // Read before the release, after which a may no longer be used. The second font is opened with
    // the same name, size and flags, so the serial is what must tell the two recordings apart even
    // if the address is the same.
    uint64_t serial = a->serial();
    release_font(a);
    cached_font* b = open_font("DejaVu Sans", 12, 0);
    EXPECT_NE(b->serial(), serial);
    EXPECT_NE(record(b), first);
    release_font(b);
}

// Marks stacked high over a letter are drawn into the tiles they reach, far above the run's
// line: tiles painted through the fan-out equal one painting of the whole.
TEST(MultiRenderContext, StackedMarksReachEveryTileTheyInk) {
    pin_test_fonts(LUMARIN_SOURCE_DIR);
    font_ref font(open_font("DejaVu Sans", 12, 0));
    std::string text = "a";
    for (int i = 0; i < 16; ++i)
        text += "\xcc\x81"; // U+0301, stacked by the font's mark-to-mark positioning
    text += "g";
    glyph_run_ptr run(
        font->font()->shape_utf8(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    // Without this check an empty run would leave both surfaces blank and the final comparison
    // would pass without testing anything.
    ASSERT_TRUE(run && run->count > 0);
    const int32_t w = 32, h = 120, th = 10;
    const vec2 origin{4, 90};
    std::vector<uint32_t> direct(size_t(w) * h, 0xffffffffu), tiled = direct;
    {
        // Here the reference is a single context over the whole surface, so the comparison also
        // shows that a glyph cut by a tile edge joins up again exactly.
        cairo_render_context c(pixel_buffer{direct.data(), w, h, w}, irect{0, 0, w, h}, 1);
        c.draw_glyphs(font.font, origin, 0xff000000u, run.get());
    }
    // Ink two line heights above the run's top, or the test proves nothing.
    int32_t high_rows = 0;
    for (int32_t y = 0; y < int32_t(origin.y - 2 * font->line_height()); ++y)
        for (int32_t x = 0; x < w; ++x)
            if (direct[size_t(y * w + x)] != 0xffffffffu) {
                // Counts rows, not pixels: the break leaves a row at its first inked pixel.
                ++high_rows;
                break;
            }
    ASSERT_GT(high_rows, 0);
    std::vector<byte_buffer> previous(size_t(h / th));
    {
        // The font is recorded by address and used again when this context is destroyed at the end
        // of the block, so it has to be held until then; font is declared outside the block for
        // that reason.
        multi_render_context m;
        for (int32_t i = 0; i < h / th; ++i) {
            irect tile{0, i * th, w, (i + 1) * th};
            auto factory = [&tiled, tile, w, h]() -> std::unique_ptr<px_render_context> {
                return std::make_unique<cairo_render_context>(pixel_buffer{tiled.data(), w, h, w},
                                                              tile, 1);
            };
            m.add_child(std::make_unique<virtual_render_context>(&previous[size_t(i)], factory),
                        {0, double(tile.y0), double(w), double(tile.y1)});
        }
        m.draw_glyphs(font.font, origin, 0xff000000u, run.get());
    }
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            ASSERT_EQ(tiled[size_t(y * w + x)], direct[size_t(y * w + x)]) << x << "," << y;
}

// A font's ink box holds every pixel it renders for a glyph: real and synthetic styles, both
// fonts, glyphs of the fallback face included.
TEST(MultiRenderContext, InkBoxesHoldTheRenderedInk) {
    pin_test_fonts(LUMARIN_SOURCE_DIR);
    const std::string text = "\xc3\x85gjW|}\xc3\xbf\xc5\x93@\xe6\xbc\xa2\xe5\xad\x97\xd9\x84";
    // The list needs one element type: the combined flags are already int, but font_gdi on its own
    // would have its enum type, hence the cast.
    for (int32_t flags :
         {0, font_bold | font_italic, int(font_gdi), font_gdi | font_bold | font_italic}) {
        for (const char* face : {"DejaVu Sans", "Droid Sans Fallback"}) {
            font_ref font(open_font(face, 17, flags));
            glyph_run_ptr run(font->font()->shape_utf8(
                reinterpret_cast<const uint8_t*>(text.data()), text.size()));
            ASSERT_TRUE(run);
            const glyph_run_entry* e = run->entries();
            for (uint32_t i = 0; i < run->count; ++i) {
                // The glyph's origin is put at (60, 60), leaving room for ink to the left of it
                // and above. Each glyph gets a new black bitmap, so any pixel that is no longer
                // black is this glyph's own ink.
                const int32_t size = 160, at = 60;
                std::vector<uint32_t> px(size_t(size) * size, 0xff000000u);
                pixel_buffer pb{px.data(), size, size, size};
                font->font()->rasterize(e[i].glyph, at, at, 1, pb);
                rect box = font->font()->ink_box(e[i].glyph);
                for (int32_t y = 0; y < size; ++y)
                    for (int32_t x = 0; x < size; ++x)
                        if (px[size_t(y * size + x)] != 0xff000000u) {
                            // The ink box is relative to the glyph's origin and half open: with x0
                            // = -2 and x1 = 9, ink may lie in columns 58 to 68. The check goes one
                            // way only: a box larger than the ink passes, since it costs some
                            // culling but loses no pixels.
                            ASSERT_GE(x, at + box.x0) << face << " " << flags << " glyph " << i;
                            ASSERT_LT(x, at + box.x1) << face << " " << flags << " glyph " << i;
                            ASSERT_GE(y, at + box.y0) << face << " " << flags << " glyph " << i;
                            ASSERT_LT(y, at + box.y1) << face << " " << flags << " glyph " << i;
                        }
            }
        }
    }
}
