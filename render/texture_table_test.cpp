#include "texture_table.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>

#include "cairo_render_context.h"
#include "char_buffer.h"
#include "png_test_support.h"
#include "url_protocol.h"
#include "watch_test_support.h"

namespace {

// "test://" files served from memory. Reads wait in a queue until deliver() runs them as the
// I/O worker and then the UI thread would.
struct memory_files {
    // Keyed by the whole URL, scheme included. A URL missing here is delivered as null bytes of
    // size 0, which is how a test leaves out a variant.
    std::map<std::string, std::string> files;
    struct pending {
        std::string url;
        std::unique_ptr<read_file_callback> callback;
    };
    std::deque<pending> queue;

    // Runs the reads in the order they were queued, both steps of one before the next begins. The
    // queue is tested again on each pass, so a read queued by a callback is served in the same
    // call.
    void deliver() {
        while (!queue.empty()) {
            // Moved out first, so this pass owns the callback and destroys it at its end, before
            // the next read starts.
            pending p = std::move(queue.front());
            queue.pop_front();
            auto f = files.find(p.url);
            const char* bytes = f == files.end() ? nullptr : f->second.data();
            size_t size = f == files.end() ? 0 : f->second.size();
            substring path(p.url.data() + 7, p.url.data() + p.url.size());
            p.callback->on_read_async(path, bytes, size);
            p.callback->on_read(path, bytes, size);
        }
    }
};

class memory_protocol final : public url_protocol {
public:
    explicit memory_protocol(memory_files& files) : m_files(files) {}
    const char* scheme() const override { return "test://"; }
    bool read(substring, char_buffer&, uint64_t) override { return false; }
    // The URL is copied into a string because the read runs later, when the characters behind the
    // substring may be gone.
    void read_async(substring url, std::unique_ptr<read_file_callback> callback,
                    uint64_t) override {
        m_files.queue.push_back({std::string(url.begin, url.size()), std::move(callback)});
    }
    bool resolve(substring, char_buffer&) override { return false; }

private:
    memory_files& m_files;
};

// The protocol keeps a reference to files, so TearDown clears the protocols while files still
// exists. Queued reads are delivered before that, with the table still alive to receive them.
class TextureTable : public ::testing::Test {
protected:
    void SetUp() override { register_url_protocol(std::make_unique<memory_protocol>(files)); }
    void TearDown() override {
        files.deliver();
        clear_url_protocols();
    }
    memory_files files;
    texture_table table;
};

struct loaded_calls {
    std::vector<uint32_t> ids;
    static void record(uint32_t id, void* user) {
        static_cast<loaded_calls*>(user)->ids.push_back(id);
    }
};

// The stride is in bytes and the pixels are 32-bit, hence the division by 4. Coordinates are not
// checked against the level's size.
uint32_t pixel_at(const texture_level& l, int32_t x, int32_t y) {
    return l.pixels[size_t(y) * size_t(l.stride / 4) + size_t(x)];
}

} // namespace

// The "a.b" and "tab.close" cases show that the scale goes before the last dot of the name, not
// the first.
TEST(TextureVariantPath, InsertsTheScaleBeforeTheExtension) {
    struct {
        const char* path;
        int32_t scale;
        const char* variant;
    } cases[] = {
        {"res://Packages/Theme/icon.png", 2, "res://Packages/Theme/icon@2x.png"},
        {"res://Packages/Theme/icon.png", 3, "res://Packages/Theme/icon@3x.png"},
        {"res://Packages/Theme/a.b.png", 2, "res://Packages/Theme/a.b@2x.png"},
        {"file:///tmp/x/tab.close.png", 3, "file:///tmp/x/tab.close@3x.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(texture_variant_path(substring(c.path), c.scale), c.variant) << c.path;
}

// Ids outside the table, negative ones included, must be harmless in each call. Entry 0 exists but
// is reported as null, and an unknown id still gives a level to tint, an empty one.
TEST_F(TextureTable, EmptyPathAndUnknownIds) {
    EXPECT_EQ(table.load(""), -1);
    EXPECT_EQ(table.load(nullptr), -1);
    EXPECT_EQ(table.entry(0), nullptr);
    EXPECT_EQ(table.entry(5), nullptr);
    EXPECT_EQ(table.entry(-1), nullptr);
    EXPECT_EQ(table.texture_size(7), (texture_dimensions{0, 0}));
    table.release(0);
    table.release(99);
    EXPECT_FALSE(table.tinted_bitmap(42, 0, 0xff0000ffu).present());
}

TEST_F(TextureTable, LoadsAllThreeLevelsAndCallsBackWhenDone) {
    files.files["test://t/icon.png"] = png_test::solid(4, 3, 255, 0, 0);
    files.files["test://t/icon@2x.png"] = png_test::solid(8, 6, 0, 255, 0);
    // Half-transparent blue, to show that decoding premultiplies: blue 255 at alpha 128 is stored
    // as 0x80 in both channels.
    files.files["test://t/icon@3x.png"] = png_test::solid(12, 9, 0, 0, 255, 128);
    loaded_calls calls;
    int32_t id = table.load("test://t/icon.png", loaded_calls::record, &calls);
    ASSERT_GT(id, 0);
    ASSERT_EQ(files.queue.size(), 3u);
    EXPECT_EQ(files.queue[1].url, "test://t/icon@2x.png");
    EXPECT_EQ(files.queue[2].url, "test://t/icon@3x.png");
    // One reference belongs to the caller and one to each of the three reads, so the entry cannot
    // be freed while a read is due to install into it.
    EXPECT_EQ(table.entry(id)->ref_count, 4u);
    EXPECT_EQ(table.entry(id)->pending_reads, 3);
    files.deliver();
    // Three reads give one call, not one for each level.
    ASSERT_EQ(calls.ids, std::vector<uint32_t>{uint32_t(id)});
    texture_entry* e = table.entry(id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->ref_count, 1u);
    EXPECT_EQ(e->pending_reads, 0);
    EXPECT_EQ(table.texture_size(id), (texture_dimensions{4, 3}));
    EXPECT_EQ(pixel_at(e->levels[0], 3, 2), 0xffff0000u);
    EXPECT_TRUE(e->levels[0].opaque);
    EXPECT_EQ(pixel_at(e->levels[1], 7, 5), 0xff00ff00u);
    EXPECT_EQ(e->levels[2].width, 12);
    EXPECT_EQ(pixel_at(e->levels[2], 0, 0), 0x80000080u); // premultiplied: 128/255 × 255 = 128
    texture_ref r = make_texture_ref(id, table);
    EXPECT_EQ(r.tint, 0xffffffffu);
    EXPECT_EQ(r.tile, 0);
    EXPECT_EQ(r.source, (rect{0, 0, 4, 3}));
    EXPECT_EQ(make_tinted_texture_ref(0xff00ff00u, id, table).tint, 0xff00ff00u);
    table.release(id);
    EXPECT_EQ(table.entry(id), nullptr);
}

// References are counted by hand here: two loads and three reads make 5, two releases leave 3, and
// the last read to finish frees the entry.
TEST_F(TextureTable, SecondLoadSharesTheIdAndFreesOnlyAfterTheReads) {
    files.files["test://t/a.png"] = png_test::solid(2, 2, 1, 2, 3);
    loaded_calls first, second;
    int32_t id = table.load("test://t/a.png", loaded_calls::record, &first);
    int32_t again = table.load("test://t/a.png", loaded_calls::record, &second);
    EXPECT_EQ(again, id);
    EXPECT_EQ(second.ids, std::vector<uint32_t>{uint32_t(id)}); // at once, reads still running
    EXPECT_TRUE(first.ids.empty());
    EXPECT_EQ(table.entry(id)->ref_count, 5u);
    table.release(id);
    table.release(id);
    ASSERT_NE(table.entry(id), nullptr); // the reads hold their own references
    EXPECT_EQ(table.entry(id)->ref_count, 3u);
    files.deliver();
    EXPECT_EQ(table.entry(id), nullptr);
    // The first caller's function is still called although both callers had released the texture
    // by then.
    EXPECT_EQ(first.ids, std::vector<uint32_t>{uint32_t(id)});
    // The path left the map: loading it again starts new reads.
    int32_t fresh = table.load("test://t/a.png");
    // Three new reads show that the load did not find the old path. They stay queued until
    // TearDown delivers them.
    EXPECT_EQ(files.queue.size(), 3u);
    EXPECT_EQ(fresh, id); // the freed id is reused
}

// The four source pixels are red, green, blue and white, all different, so a wrong row or column
// in the doubling shows up. Pixel (3, 1) of the 2x level, for example, must equal (1, 0) of the 1x
// level, which is green.
TEST_F(TextureTable, OnlyOneXShippedGetsADoubledTwoX) {
    std::vector<uint8_t> s = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    files.files["test://t/b.png"] = png_test::encode(2, 2, s);
    int32_t id = table.load("test://t/b.png");
    files.deliver();
    texture_entry* e = table.entry(id);
    ASSERT_NE(e, nullptr);
    const texture_level& one = e->levels[0];
    const texture_level& two = e->levels[1];
    ASSERT_EQ(two.width, 4);
    ASSERT_EQ(two.height, 4);
    EXPECT_EQ(two.stride, 16);
    EXPECT_EQ(two.opaque, one.opaque);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(pixel_at(two, x, y), pixel_at(one, x / 2, y / 2)) << x << "," << y;
    EXPECT_FALSE(e->levels[2].present()); // never synthesised
}

// A 1x image that cannot be decoded still gives something visible to draw. The variants are absent
// here, and an absent 2x file is not logged as a decoding failure.
TEST_F(TextureTable, UndecodableOneXIsAStripedPlaceholderAndIsLogged) {
    files.files["test://t/bad.png"] = "not a png at all";
    watch_test::log_capture log;
    int32_t id = table.load("test://t/bad.png");
    files.deliver();
    EXPECT_TRUE(log.has("Unable to decode test://t/bad.png"));
    EXPECT_FALSE(log.has("Unable to decode test://t/bad@2x.png"));
    texture_entry* e = table.entry(id);
    ASSERT_NE(e, nullptr);
    const texture_level& l = e->levels[0];
    ASSERT_EQ(l.width, 16);
    EXPECT_EQ(l.stride, 64);
    EXPECT_TRUE(l.opaque);
    // The stripes run vertically: neighbouring columns of the same row differ.
    EXPECT_EQ(pixel_at(l, 0, 5), 0xffff0000u);
    EXPECT_EQ(pixel_at(l, 1, 5), 0xffaaaa00u);
    EXPECT_EQ(e->levels[1].width, 32); // doubled from the placeholder
}

TEST_F(TextureTable, ReloadReadsAgainAndDropsTintedCopies) {
    files.files["test://t/r.png"] = png_test::solid(2, 2, 255, 0, 0);
    int32_t id = table.load("test://t/r.png");
    files.deliver();
    // Puts one tinted copy in the cache, so that the count of 0 after the reload means it was
    // dropped.
    table.tinted_bitmap(id, 0, 0xff00ff00u);
    EXPECT_EQ(table.tinted_count(), 1u);
    files.files["test://t/r.png"] = png_test::solid(3, 3, 0, 0, 255);
    table.reload("test://t/r.png");
    // A path that was never loaded is ignored: the reference and read counts checked below come
    // from the first reload alone.
    table.reload("test://t/unknown.png");
    EXPECT_EQ(table.tinted_count(), 0u);
    EXPECT_EQ(table.entry(id)->ref_count, 4u);
    EXPECT_EQ(table.entry(id)->pending_reads, 3);
    // The old pixels go at once, not when the new ones arrive, so the texture is empty until the
    // reads are delivered.
    EXPECT_FALSE(table.entry(id)->levels[0].present());
    files.deliver();
    EXPECT_EQ(table.texture_size(id), (texture_dimensions{3, 3}));
    EXPECT_EQ(pixel_at(table.entry(id)->levels[0], 1, 1), 0xff0000ffu);
    EXPECT_EQ(table.entry(id)->ref_count, 1u);
}

// The ids are 1, 2 and 3. Freeing 1 and then 3 makes the next two textures take 3 and then 1, and
// with the free list empty the third gets the new id 4.
TEST_F(TextureTable, FreeListReusesTheLatestFreedFirst) {
    uint32_t px[4] = {0xff000000u, 0xff000000u, 0xff000000u, 0xff000000u};
    int32_t a = table.add_pixels(2, 2, 2, px);
    int32_t b = table.add_pixels(2, 2, 2, px);
    int32_t c = table.add_pixels(2, 2, 2, px);
    EXPECT_EQ(a, 1);
    table.release(a);
    table.release(c);
    EXPECT_EQ(table.create_blank(1, 1), c);
    EXPECT_EQ(table.create_blank(1, 1), a);
    EXPECT_EQ(table.create_blank(1, 1), c + 1);
    EXPECT_NE(table.entry(b), nullptr);
}

// The source holds just 4 pixels, so the oversized cases also need the size to be refused before
// any row is read. 65536 × 65536 is 2^32, which wraps to 0 in 32 bits, and a row of INT32_MAX
// pixels overflows a 32-bit stride in bytes.
TEST_F(TextureTable, SizesThatGiveNoTexture) {
    uint32_t px[4] = {};
    struct {
        int32_t w, h, stride;
        const uint32_t* pixels;
    } cases[] = {
        {0, 2, 2, px},
        {2, 0, 2, px},
        {-3, 2, 2, px},
        {2, -1, 2, px},
        {2, 2, 1, px},
        {2, 2, 2, nullptr},
        {16385, 1, 16385, px},
        {65536, 65536, 65536, px},
        {INT32_MAX, 2, INT32_MAX, px},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(table.add_pixels(c.w, c.h, c.stride, c.pixels), 0) << c.w << "x" << c.h;
        // create_blank takes neither a stride nor pixels, so the two cases that are wrong only in
        // those are skipped: 2 × 2 is a good size for it.
        if (c.stride >= c.w && c.pixels) {
            EXPECT_EQ(table.create_blank(c.w, c.h), 0) << c.w << "x" << c.h;
        }
    }
    EXPECT_EQ(texture_render_context(table, 0, 1), nullptr);
    EXPECT_EQ(texture_render_context(table, 12, 1), nullptr);
}

// Each source row has 5 pixels, of which 3 are kept. Pixel (2, 1) is therefore source index 1 × 5
// + 2 = 7 and (0, 2) is index 10, while the copy's own rows are packed to 12 bytes.
TEST_F(TextureTable, AddPixelsCopiesRowsOfTheSourceStride) {
    uint32_t src[3 * 5];
    for (uint32_t i = 0; i < 15; ++i)
        src[i] = 0xff000000u | i;
    int32_t id = table.add_pixels(3, 3, 5, src);
    texture_entry* e = table.entry(id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->ref_count, 1u);
    EXPECT_TRUE(e->path.empty());
    EXPECT_EQ(e->levels[0].stride, 12);
    // Stays false though each alpha here is 0xff: the pixels are not examined to find out.
    EXPECT_FALSE(e->levels[0].opaque);
    EXPECT_EQ(pixel_at(e->levels[0], 2, 1), 0xff000007u);
    EXPECT_EQ(pixel_at(e->levels[0], 0, 2), 0xff00000au);
}

TEST_F(TextureTable, AdoptPixelsTakesTheVectorOrRefusesItWhole) {
    std::vector<uint32_t> px(6);
    for (uint32_t i = 0; i < 6; ++i)
        px[i] = 0xff000000u | i;
    // Remembered before the move, to tell a vector that was taken over from one that was copied.
    const uint32_t* data = px.data();
    int32_t id = table.adopt_pixels(3, 2, std::move(px));
    texture_entry* e = table.entry(id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->ref_count, 1u);
    EXPECT_EQ(e->levels[0].stride, 12);
    EXPECT_EQ(e->levels[0].pixels.data(), data); // taken, not copied
    EXPECT_EQ(pixel_at(e->levels[0], 2, 1), 0xff000005u);
    EXPECT_EQ(table.texture_size(id), (texture_dimensions{3, 2}));
    table.release(id);
    EXPECT_EQ(table.entry(id), nullptr);
    // Sizes add_pixels refuses, and vectors of another length, are refused and left alone.
    struct refused {
        int32_t w, h;
        // In the first and fifth cases the length equals width × height, so it is the size alone
        // that must be refused. The 5 and 7 lie on either side of the 6 pixels that 3 × 2 needs.
        size_t size;
    } cases[] = {{0, 2, 0}, {2, -1, 2}, {3, 2, 5}, {3, 2, 7}, {16385, 1, 16385}, {2, 2, 0}};
    for (const refused& c : cases) {
        std::vector<uint32_t> v(c.size, 1u);
        // std::move by itself moves nothing, so after a refusal v must still have its full length,
        // which the next line checks.
        EXPECT_EQ(table.adopt_pixels(c.w, c.h, std::move(v)), 0) << c.w << "x" << c.h;
        EXPECT_EQ(v.size(), c.size);
    }
}

// With a green tint of 128, a green of 0x80 becomes 128 × 128 / 255 = 64.25, stored as 64. The
// second pixel is half transparent, and its alpha of 0x80 is unchanged by a tint alpha of 255.
TEST(TextureTint, EachChannelScaledByTheTint) {
    texture_level l;
    l.width = 2;
    l.height = 1;
    l.stride = 8;
    l.pixels = {0xff808080u, 0x80402010u};
    color tint = make_color(255, 128, 0, 255);
    texture_level t = texture_table::make_tinted(l, tint);
    auto ch = [](double tc, double c) { return uint32_t(int(tc / 255 * c / 255 * 255 + 0.5)); };
    EXPECT_EQ(t.pixels[0], 0xff000000u | ch(255, 0x80) << 16 | ch(128, 0x80) << 8 | ch(0, 0x80));
    EXPECT_EQ(t.pixels[1], 0x80000000u | ch(255, 0x40) << 16 | ch(128, 0x20) << 8);
}

// Tinted copies are looked up by id, level and tint, and a freed id is given out again. If release
// kept the copies, the grey texture would be drawn with the white one's red.
TEST_F(TextureTable, ANewTextureOnAFreedIdIsTintedFromItsOwnPixels) {
    uint32_t white[1] = {0xffffffffu}, grey[1] = {0xff808080u};
    int32_t id = table.add_pixels(1, 1, 1, white);
    // A color has red in its low byte while a pixel has it in bits 16 to 23, so the tint
    // 0xff0000ff gives the pixel 0xffff0000.
    EXPECT_EQ(table.tinted_bitmap(id, 0, 0xff0000ffu).pixels[0], 0xffff0000u);
    table.release(id);
    EXPECT_EQ(table.tinted_count(), 0u);
    ASSERT_EQ(table.add_pixels(1, 1, 1, grey), id);
    EXPECT_EQ(table.tinted_bitmap(id, 0, 0xff0000ffu).pixels[0], 0xff800000u);
    // A level not present is tinted from the highest one below it.
    EXPECT_EQ(table.tinted_bitmap(id, 2, 0xff0000ffu).width, 1);
}

// Drawing textures through the raster context.
namespace {

constexpr uint32_t bg = 0xff000000u;

// Draws onto a canvas of 32 × 32 device pixels, starting as opaque black. The contexts use this
// fixture's table instead of the global one, and they borrow both the table and the canvas.
struct textured : ::testing::Test {
    texture_table table;
    std::vector<uint32_t> canvas = std::vector<uint32_t>(32 * 32, bg);
    std::unique_ptr<cairo_render_context> context(double scale) {
        auto c = std::make_unique<cairo_render_context>(pixel_buffer{canvas.data(), 32, 32, 32},
                                                        irect{0, 0, 32, 32}, scale);
        c->set_texture_table(&table);
        return c;
    }
    uint32_t at(int32_t x, int32_t y) const { return canvas[size_t(y) * 32 + size_t(x)]; }
    // Writes the level in place and leaves cached tinted copies alone, so call it before the level
    // is tinted. The id must be loaded, since the entry is not checked for null.
    void set_level(int32_t id, int32_t level, int32_t w, int32_t h, uint32_t colour) {
        texture_level& l = table.entry(id)->levels[level];
        l.width = w;
        l.height = h;
        l.stride = w * 4;
        l.opaque = true;
        l.pixels.assign(size_t(w) * size_t(h), colour);
    }
    // The UI scale is set outside the fixture and would otherwise carry over into the next test.
    void TearDown() override { set_ui_scale(1); }
};

} // namespace

TEST_F(textured, ScaleChoosesTheLevelAndDoublesTheSource) {
    const uint32_t c1 = 0xff110000u, c2 = 0xff002200u, c3 = 0xff000033u;
    int32_t id = table.create_blank(4, 4);
    set_level(id, 0, 4, 4, c1);
    // The 2x level is one colour at its left half, another at its right: the source rect
    // {2, 0, 4, 4} in 1x pixels is {4, 0, 8, 8} in it.
    set_level(id, 1, 8, 8, c2);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 4; x < 8; ++x)
            table.entry(id)->levels[1].pixels[size_t(y) * 8 + size_t(x)] = 0xff00ff00u;
    texture_ref r = make_texture_ref(id, table);
    r.source = {2, 0, 4, 4};
    // At scale 2 the target covers device pixels {0, 0, 4, 8}, so (3, 7) is its last pixel and (4,
    // 0) lies just outside.
    context(2)->draw_texture({0, 0, 2, 4}, r);
    EXPECT_EQ(at(0, 0), 0xff00ff00u);
    EXPECT_EQ(at(3, 7), 0xff00ff00u);
    EXPECT_EQ(at(4, 0), bg);
    // At 1x the 1x level.
    context(1)->draw_texture({10, 10, 12, 12}, r);
    EXPECT_EQ(at(10, 10), c1);
    // At scale 1.5 and UI scale 1.5 (k = 2.25) the 3x level, when present; else the 2x.
    set_ui_scale(1.5);
    context(1.5)->draw_texture({10, 0, 12, 2}, make_texture_ref(id, table));
    EXPECT_EQ(at(15, 0), c2); // device {15, 0, 18, 3}
    set_level(id, 2, 12, 12, c3);
    context(1.5)->draw_texture({10, 0, 12, 2}, make_texture_ref(id, table));
    EXPECT_EQ(at(15, 0), c3);
    EXPECT_EQ(at(17, 2), c3);
}

TEST_F(textured, OnlyOneXLoadedDrawsItWithTheSourceUnchanged) {
    // Left half of the 1x pixels red, right half green; the source is the right half, which at
    // scale 2 would be the left half if it were doubled against the 1x level.
    uint32_t px[8] = {0xffff0000u, 0xffff0000u, 0xff00ff00u, 0xff00ff00u,
                      0xffff0000u, 0xffff0000u, 0xff00ff00u, 0xff00ff00u};
    // A texture made from pixels gets no doubled 2x level, so at scale 2 the context has to fall
    // back to the 1x one.
    int32_t id = table.add_pixels(4, 2, 4, px);
    texture_ref r = make_texture_ref(id, table);
    r.source = {2, 0, 4, 2};
    context(2)->draw_texture({0, 0, 2, 2}, r);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(at(x, y), 0xff00ff00u) << x << "," << y;
    EXPECT_EQ(at(4, 0), bg);
}

TEST_F(textured, TintsAndTintAlpha) {
    uint32_t white[4] = {0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu};
    int32_t id = table.add_pixels(2, 2, 2, white);
    // White at alpha 128: the untinted bitmap at half opacity, no tinted copy made.
    context(1)->draw_texture({0, 0, 2, 2}, make_tinted_texture_ref(0x80ffffffu, id, table));
    EXPECT_EQ(table.tinted_count(), 0u);
    uint32_t half = at(0, 0);
    // White at 128/255 over black gives about 128, with 1 allowed for rounding. Alpha stays 255
    // because the canvas is opaque.
    EXPECT_NEAR(int(half & 0xff), 128, 1);
    EXPECT_EQ(half >> 24, 0xffu);
    // Opaque pure red: the red copy, opaque.
    context(1)->draw_texture({4, 0, 6, 2}, make_tinted_texture_ref(0xff0000ffu, id, table));
    EXPECT_EQ(at(4, 0), 0xffff0000u);
    EXPECT_EQ(at(5, 1), 0xffff0000u);
    EXPECT_EQ(table.tinted_count(), 1u);
}

// The source corner sets where the pattern starts, but the repeat covers the whole 2 × 2 texture,
// not the 1 × 1 source. Pixel (3, 3) is px[3], white, and (4, 3) wraps round to px[2], red.
TEST_F(textured, TileRepeatsFromTheSourceCorner) {
    uint32_t px[4] = {0xff0000ffu, 0xff00ff00u, 0xffff0000u, 0xffffffffu};
    int32_t id = table.add_pixels(2, 2, 2, px);
    texture_ref r = make_texture_ref(id, table);
    r.tile = 1;
    r.source = {1, 1, 2, 2};
    context(1)->draw_texture({3, 3, 8, 6}, r);
    for (int32_t y = 3; y < 6; ++y)
        for (int32_t x = 3; x < 8; ++x)
            EXPECT_EQ(at(x, y), px[size_t((y - 3 + 1) % 2) * 2 + size_t((x - 3 + 1) % 2)])
                << x << "," << y;
    EXPECT_EQ(at(8, 3), bg);
    EXPECT_EQ(at(3, 6), bg);
}

TEST_F(textured, UnknownIdDrawsNothing) {
    context(1)->draw_texture({0, 0, 32, 32}, texture_ref{0xffffffffu, 77, 0, {0, 0, 4, 4}});
    for (uint32_t p : canvas)
        ASSERT_EQ(p, bg);
}

// Asking for a context drops the tinted copies, since the pixels they were made from are about to
// change.
TEST_F(textured, TextureRenderContextPaintsIntoTheTexture) {
    int32_t id = table.create_blank(6, 4);
    table.tinted_bitmap(id, 0, 0xff0000ffu);
    auto c = texture_render_context(table, id, 1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(table.tinted_count(), 0u);
    EXPECT_EQ(c->get_clip(), (irect{0, 0, 6, 4}));
    // Id 0 with an empty source fills the rectangle with the tint itself. Right and bottom edges
    // are exclusive, so just (1, 1) and (2, 1) are painted.
    c->draw_texture({1, 1, 3, 2}, texture_ref{0xff0000ffu, 0, 0, {}});
    // The context goes before the pixels are read directly, as cairo wants a surface flushed or
    // finished before its memory is accessed.
    c.reset();
    const texture_level& l = table.entry(id)->levels[0];
    EXPECT_EQ(pixel_at(l, 1, 1), 0xffff0000u);
    EXPECT_EQ(pixel_at(l, 2, 1), 0xffff0000u);
    EXPECT_EQ(pixel_at(l, 0, 0), 0u);
    EXPECT_EQ(pixel_at(l, 3, 1), 0u);
}
