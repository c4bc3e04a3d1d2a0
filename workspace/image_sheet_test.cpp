// Image sheets over real files made by ImageMagick: pictures shown at their size and on whole
// pixels, the error text for files that cannot be shown, reloads on change, and superseded reads.
#include "image_sheet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "cairo_render_context.h"
#include "digest_test_support.h"
#include "file_watcher.h"
#include "log.h"
#include "texture_table.h"
#include "thread.h"
#include "watch_test_support.h"
#include "workspace_test_support.h"

namespace {

namespace fs = std::filesystem;

using workspace_test::log_lines;

std::string magick(const std::string& args) {
    return digest_test::output_of("convert-im6.q16 " + args + " 2>&1");
}

// (width, height) as ImageMagick reads the file.
std::pair<int32_t, int32_t> identified(const fs::path& file) {
    std::string out =
        digest_test::output_of("identify-im6.q16 -format '%w %h' '" + file.string() + "[0]'");
    int32_t w = 0, h = 0;
    std::sscanf(out.c_str(), "%d %d", &w, &h);
    return {w, h};
}

// The control painted at scale 1 into 0xAARRGGBB pixels.
std::vector<uint32_t> paint(control& c) {
    int32_t w = int32_t(c.width()), h = int32_t(c.height());
    std::vector<uint32_t> px(size_t(w) * size_t(h), 0);
    cairo_render_context context({px.data(), w, h, w}, {0, 0, w, h}, 1.0);
    rect all{0, 0, c.width(), c.height()};
    control::paint_tree(context, &c, all, {0, 0}, &all, 1);
    return px;
}

class ImageSheet : public ::testing::Test {
protected:
    fs::path file(const char* name) { return dir.path() / name; }
    // Waits until the sheet's first read has been handled.
    bool loaded(image_sheet& s) {
        return loop.run_until([&] { return !s.is_loading(); }, 20000);
    }

    digest_test::temp_folder dir;
    watch_test::headless_ui_loop loop;
    file_watcher watcher{loop.files()};
};

} // namespace

TEST_F(ImageSheet, ShowsPicturesOrSaysWhy) {
    // Pictures ImageMagick writes, and files nothing decodes.
    magick("-size 13x7 gradient:red-blue -depth 8 'PNG24:" + file("odd.png").string() + "'");
    magick("-size 21x9 xc:none -fill '#00ff0080' -draw 'rectangle 0,0 10,8' '" +
           file("clear.png").string() + "'");
    magick("-size 40x30 plasma:fractal -seed 4 '" + file("photo.jpg").string() + "'");
    magick("-size 17x11 gradient:yellow-green '" + file("anim.gif").string() + "'");
    magick("-size 8x8 xc:red '" + file("picture.bmp").string() + "'");
    {
        std::ifstream in(file("odd.png"), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(file("damaged.png"), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    fs::resize_file((std::ofstream(file("huge.png")), file("huge.png")), max_image_file_size + 1);
    struct image_case {
        const char* name;
        bool shows;
    };
    const image_case cases[] = {
        {"odd.png", true},      {"clear.png", true},    {"photo.jpg", true}, {"anim.gif", true},
        {"picture.bmp", false}, {"damaged.png", false}, {"huge.png", false}, {"missing.png", false},
    };
    for (const image_case& c : cases) {
        SCOPED_TRACE(c.name);
        log_lines log;
        SP<image_sheet> s = make_sp<image_sheet>(*loop.files(), &watcher, file(c.name).string());
        EXPECT_EQ(s->image()->message(), "Loading image...");
        EXPECT_TRUE(s->is_loading());
        int32_t callbacks = 0;
        s->add_load_callback(this, [&] { ++callbacks; });
        ASSERT_TRUE(loaded(*s));
        EXPECT_EQ(callbacks, 1);
        EXPECT_FALSE(s->is_dirty());
        EXPECT_FALSE(s->needs_save_prompt());
        EXPECT_TRUE(s->confirm_close(nullptr));
        EXPECT_EQ(s->name(), substring(c.name));
        if (c.shows) {
            ASSERT_TRUE(s->image_size());
            auto [w, h] = identified(file(c.name));
            EXPECT_EQ(*s->image_size(), std::make_pair(w, h));
            EXPECT_EQ(s->image_file_size(), int64_t(fs::file_size(file(c.name))));
            EXPECT_EQ(log.count("decode image failed"), 0);
        } else {
            EXPECT_FALSE(s->image_size());
            EXPECT_EQ(s->image()->message(), "Unable to show image");
            EXPECT_EQ(log.count("decode image failed"), 1);
        }
    }
    // The decode runs in the file system's compute step, never on the UI thread.
    std::vector<uint8_t> none;
    std::string thread_seen;
    {
        std::ifstream in(file("odd.png"), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        image_control::decoded d = image_control::decode(bytes.data(), bytes.size());
        EXPECT_TRUE(d.ok);
        char name[16];
        get_thread_name(name, sizeof name);
        EXPECT_EQ(d.thread, name); // run here, it says so
    }
    SP<image_sheet> s = make_sp<image_sheet>(*loop.files(), &watcher, file("odd.png").string());
    image_control::decoded last;
    ASSERT_TRUE(loaded(*s));
    EXPECT_EQ(s->image()->decoded_on(), "io_compute");
    // The UI thread installs the decoded pixels without copying them (a 50-megapixel picture is
    // 200 MB): the texture holds the very memory the decode made.
    {
        std::ifstream in(file("odd.png"), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        image_control::decoded d = image_control::decode(bytes.data(), bytes.size());
        ASSERT_TRUE(d.ok);
        const uint32_t* memory = d.pixels.data();
        std::vector<uint32_t> want = d.pixels;
        s->image()->apply(std::move(d));
        texture_entry* e = texture_table::global().entry(s->image()->texture());
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->levels[0].pixels.data(), memory);
        EXPECT_EQ(e->levels[0].pixels, want);
        EXPECT_EQ(s->image_size(), std::make_pair(13, 7));
    }
}

TEST_F(ImageSheet, PixelsOnWholePixelsOverTheCheckerboard) {
    // An opaque picture of odd size in a view with an odd difference: the left edge lies on a
    // whole pixel and every pixel is the file's.
    magick("-size 13x7 gradient:red-blue -depth 8 'PNG24:" + file("odd.png").string() + "'");
    magick("-size 24x16 xc:none '" + file("clear.png").string() + "'");
    SP<image_sheet> s = make_sp<image_sheet>(*loop.files(), &watcher, file("odd.png").string());
    ASSERT_TRUE(loaded(*s));
    image_control& c = *s->image();
    c.set_frame({0, 0, 30, 20}); // (30 − 13) / 2 = 8.5, (20 − 7) / 2 = 6.5
    EXPECT_EQ(c.image_origin(), (vec2{8, 6}));
    std::vector<uint32_t> px = paint(c);
    std::string rgba = magick("'" + file("odd.png").string() + "' -depth 8 rgba:-");
    ASSERT_EQ(rgba.size(), size_t(13 * 7 * 4));
    int32_t differing = 0;
    for (int32_t y = 0; y < 7; ++y) {
        for (int32_t x = 0; x < 13; ++x) {
            const uint8_t* f = reinterpret_cast<const uint8_t*>(rgba.data()) + (y * 13 + x) * 4;
            uint32_t want = 0xff000000u | uint32_t(f[0]) << 16 | uint32_t(f[1]) << 8 | f[2];
            uint32_t got = px[size_t((y + 6) * 30 + x + 8)] | 0xff000000u;
            if (got != want && differing++ < 5)
                ADD_FAILURE() << std::hex << got << " " << want << " at " << x << "," << y;
        }
    }
    EXPECT_EQ(differing, 0);
    // Around it the background, white by default.
    EXPECT_EQ(px[size_t(6 * 30 + 7)] | 0xff000000u, 0xffffffffu);

    // A clear picture shows the checkerboard: 8-pixel cells, light grey where row and column
    // have the same parity.
    SP<image_sheet> clear =
        make_sp<image_sheet>(*loop.files(), &watcher, file("clear.png").string());
    ASSERT_TRUE(loaded(*clear));
    image_control& k = *clear->image();
    k.set_frame({0, 0, 24, 16});
    std::vector<uint32_t> cells = paint(k);
    for (int32_t y : {0, 7, 8, 15}) {
        for (int32_t x : {0, 7, 8, 15, 16, 23}) {
            bool grey = ((x / 8) % 2) == ((y / 8) % 2);
            EXPECT_EQ(cells[size_t(y * 24 + x)] | 0xff000000u, grey ? 0xffc8c8c8u : 0xffffffffu)
                << x << "," << y;
        }
    }
}

TEST_F(ImageSheet, ReloadsOnChangeAndDropsSupersededReads) {
    magick("-size 13x7 xc:red '" + file("a.png").string() + "'");
    SP<image_sheet> s = make_sp<image_sheet>(*loop.files(), &watcher, file("a.png").string());
    ASSERT_TRUE(loaded(*s));
    loop.run_for(600); // the watcher's first report
    EXPECT_EQ(s->image_size(), std::make_pair(13, 7));
    // Overwritten: the new picture without any input.
    magick("-size 5x9 xc:blue '" + (dir.path() / "b.png").string() + "'");
    fs::rename(dir.path() / "b.png", file("a.png"));
    EXPECT_TRUE(loop.run_until([&] { return s->image_size() == std::make_pair(5, 9); }, 20000));
    // Deleted: the last picture stays.
    log_lines log;
    fs::remove(file("a.png"));
    EXPECT_TRUE(loop.run_until([&] { return log.count("decode image failed") == 1; }, 20000));
    EXPECT_EQ(s->image_size(), std::make_pair(5, 9));
    EXPECT_NE(s->image()->texture(), 0);

    // A newer read supersedes an older one still on its way: only the newer one is installed.
    magick("-size 3x3 xc:red '" + file("c.png").string() + "'");
    SP<image_sheet> t = make_sp<image_sheet>(*loop.files(), nullptr, file("c.png").string());
    int32_t loads = 0;
    t->image()->on_loaded = [&] { ++loads; };
    magick("-size 6x4 xc:green '" + (dir.path() / "d.png").string() + "'");
    fs::rename(dir.path() / "d.png", file("c.png"));
    t->image()->reload();
    EXPECT_TRUE(loop.run_until([&] { return loads > 0; }, 20000));
    loop.run_for(100);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(t->image()->image_width(), 6);
    EXPECT_EQ(t->image()->image_height(), 4);

    // Written in place while it is read: half a file gives the last complete picture or the error
    // text, never a part of a picture; the finished file gives the new one.
    magick("-size 8x6 xc:yellow '" + (dir.path() / "e.png").string() + "'");
    std::ifstream in(dir.path() / "e.png", std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(whole.size(), 8u);
    std::ofstream(file("c.png"), std::ios::binary | std::ios::trunc)
        << whole.substr(0, whole.size() / 2);
    log_lines torn;
    const int32_t before = loads;
    t->image()->reload();
    EXPECT_TRUE(loop.run_until([&] { return loads > before; }, 20000));
    EXPECT_EQ(torn.count("decode image failed"), 1);
    image_control* c = t->image();
    EXPECT_TRUE((c->image_width() == 6 && c->image_height() == 4 && c->texture() != 0) ||
                c->message() == "Unable to show image")
        << c->image_width() << " x " << c->image_height() << ", " << c->message();
    std::ofstream(file("c.png"), std::ios::binary | std::ios::trunc) << whole;
    t->image()->reload();
    EXPECT_TRUE(loop.run_until([&] { return c->image_width() == 8 && c->texture() != 0; }, 20000));
    EXPECT_EQ(c->image_height(), 6);
}
