#include "image_decode.h"

#include "digest_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ImageMagick's Debian name: a `convert` on PATH may be another program.
const char* const magick = "convert-im6.q16";

std::string run(const std::string& command) { return digest_test::output_of(command); }

std::string quote(const std::string& s) { return "'" + s + "'"; }

std::vector<uint8_t> read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The reference: ImageMagick's 16-bit big-endian RGBA (high bytes), premultiplied the decoder's
// way.
std::vector<uint32_t> reference_pixels(const std::string& file_arg, size_t count) {
    std::string raw = run(std::string(magick) + " " + quote(file_arg) +
                          " -endian MSB -depth 16 rgba:- 2>/dev/null");
    std::vector<uint32_t> px;
    if (raw.size() != count * 8)
        return px;
    for (size_t i = 0; i < count; ++i) {
        const auto* s = reinterpret_cast<const unsigned char*>(raw.data() + i * 8);
        uint32_t r = s[0], g = s[2], b = s[4], a = s[6];
        float f = float(a) / 255.0f;
        px.push_back(a << 24 | uint32_t(int(f * float(r))) << 16 | uint32_t(int(f * float(g))) << 8 |
                     uint32_t(int(f * float(b))));
    }
    return px;
}

std::vector<fs::path> icon_pngs() {
    std::vector<fs::path> files;
    for (const char* root : {"/usr/share/icons/Adwaita", "/usr/share/icons/hicolor"}) {
        std::error_code ec;
        if (!fs::is_directory(root, ec))
            continue;
        for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (ec)
                break;
            const fs::path& p = it->path();
            if (p.extension() == ".png" && it->is_regular_file(ec) &&
                p.string().find('\'') == std::string::npos)
                files.push_back(p);
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Every k-th, for about n files.
std::vector<fs::path> sample(const std::vector<fs::path>& all, size_t n) {
    std::vector<fs::path> out;
    size_t step = std::max<size_t>(1, all.size() / n);
    for (size_t i = 0; i < all.size(); i += step)
        out.push_back(all[i]);
    return out;
}

void expect_png_matches_reference(const fs::path& file) {
    std::vector<uint8_t> bytes = read_bytes(file);
    decoded_png png;
    ASSERT_TRUE(decode_png(bytes.data(), bytes.size(), png)) << file;
    std::vector<uint32_t> want = reference_pixels(file.string(), size_t(png.width) * png.height);
    ASSERT_FALSE(want.empty()) << file;
    for (int32_t y = 0; y < png.height; ++y)
        for (int32_t x = 0; x < png.width; ++x)
            ASSERT_EQ(png.pixels[size_t(y) * png.stride / 4 + x], want[size_t(y) * png.width + x])
                << file << " at " << x << "," << y;
}

void expect_image_matches_reference(const fs::path& file) {
    std::vector<uint8_t> bytes = read_bytes(file);
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(decode_image(bytes.data(), bytes.size(), pixels, w, h)) << file;
    std::vector<uint32_t> want = reference_pixels(file.string() + "[0]", size_t(w) * h);
    ASSERT_EQ(pixels, want) << file;
}

// A folder under the temporary directory (TMPDIR when set).
struct temp_dir {
    fs::path path;
    temp_dir() {
        std::string pattern = (fs::temp_directory_path() / "image_decode_test.XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a folder like " + pattern);
        path = pattern;
    }
    ~temp_dir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

uint32_t crc32_of(const uint8_t* p, size_t n) {
    uint32_t c = 0xffffffffu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
    }
    return ~c;
}

bool have_magick() { return !run(std::string("command -v ") + magick).empty(); }

}  // namespace

TEST(DecodePng, EveryIconDecodes) {
    std::vector<fs::path> all = icon_pngs();
    if (all.empty() || !have_magick())
        GTEST_SKIP() << "icon themes or ImageMagick missing";
    for (const fs::path& p : all) {
        std::vector<uint8_t> bytes = read_bytes(p);
        decoded_png png;
        ASSERT_TRUE(decode_png(bytes.data(), bytes.size(), png)) << p;
        ASSERT_EQ(png.stride, (png.width * 4 + 15) / 16 * 16);
    }
}

TEST(DecodePng, SampledIconsEqualTheReference) {
    std::vector<fs::path> all = icon_pngs();
    if (all.empty() || !have_magick())
        GTEST_SKIP() << "icon themes or ImageMagick missing";
    for (const fs::path& p : sample(all, 120))
        expect_png_matches_reference(p);
}

TEST(DecodePng, EveryColourTypeAndDepthEqualsTheReference) {
    std::vector<fs::path> all = icon_pngs();
    if (all.empty() || !have_magick())
        GTEST_SKIP() << "icon themes or ImageMagick missing";
    temp_dir dir;
    const std::pair<const char*, const char*> variants[] = {
        {"pal", "PNG8:"},
        {"g1", "-colorspace Gray -define png:color-type=0 -define png:bit-depth=1 PNG:"},
        {"g2", "-colorspace Gray -define png:color-type=0 -define png:bit-depth=2 PNG:"},
        {"g4", "-colorspace Gray -define png:color-type=0 -define png:bit-depth=4 PNG:"},
        {"g8", "-colorspace Gray -define png:color-type=0 -define png:bit-depth=8 PNG:"},
        {"g16", "-colorspace Gray -depth 16 -define png:color-type=0 -define png:bit-depth=16 PNG:"},
        {"ga", "-colorspace Gray -define png:color-type=4 PNG:"},
        {"ga16", "-colorspace Gray -depth 16 -define png:color-type=4 PNG:"},
        {"rgba16", "-depth 16 PNG64:"},
        {"rgb16", "-depth 16 PNG48:"},
        {"interlaced", "-interlace PNG PNG:"},
        {"trns", "-channel A -threshold 50% +channel -define png:color-type=2 PNG:"},
        {"gtrns", "-colorspace Gray -channel A -threshold 50% +channel -define png:color-type=0 PNG:"},
    };
    int made = 0;
    for (const fs::path& icon : sample(all, 10)) {
        for (const auto& [name, args] : variants) {
            fs::path out = dir.path / (icon.stem().string() + "." + name + ".png");
            std::string a = args;
            size_t colon = a.rfind(' ');
            std::string opts = colon == std::string::npos ? "" : a.substr(0, colon);
            std::string format = colon == std::string::npos ? a : a.substr(colon + 1);
            run(std::string(magick) + " " + quote(icon.string()) + " " + opts + " " +
                quote(format + out.string()) + " 2>/dev/null");
            if (!fs::exists(out))
                continue;
            ++made;
            expect_png_matches_reference(out);
        }
    }
    EXPECT_GT(made, 100);  // 13 variants of 10 icons
}

TEST(DecodeImage, JpegsAndGifsEqualTheReference) {
    std::vector<fs::path> all = icon_pngs();
    if (all.empty() || !have_magick())
        GTEST_SKIP() << "icon themes or ImageMagick missing";
    temp_dir dir;
    const std::pair<const char*, const char*> variants[] = {
        {"q70.jpg", "-quality 70"},
        {"q92.jpg", "-quality 92"},
        {"420.jpg", "-sampling-factor 4:2:0"},
        {"444.jpg", "-sampling-factor 4:4:4"},
        {"progressive.jpg", "-interlace JPEG"},
        {"grey.jpg", "-colorspace Gray"},
        {"gif", ""},
        {"interlaced.gif", "-interlace GIF"},
    };
    int made = 0;
    for (const fs::path& icon : sample(all, 8)) {
        for (const auto& [name, args] : variants) {
            fs::path out = dir.path / (icon.stem().string() + "." + name);
            run(std::string(magick) + " " + quote(icon.string()) + " -background white -flatten " +
                args + " " + quote(out.string()) + " 2>/dev/null");
            if (!fs::exists(out))
                continue;
            ++made;
            expect_image_matches_reference(out);
        }
    }
    EXPECT_GT(made, 60);  // 8 variants of 8 icons
}

TEST(DecodeImage, PngThroughTheGeneralReaderHasTightRows) {
    std::vector<fs::path> all = icon_pngs();
    if (all.empty() || !have_magick())
        GTEST_SKIP() << "icon themes or ImageMagick missing";
    fs::path icon = all[all.size() / 2];
    expect_image_matches_reference(icon);
}

TEST(DecodeImage, TruncatedAndCraftedFilesFailCleanly) {
    std::vector<fs::path> all = icon_pngs();
    if (all.empty() || !have_magick())
        GTEST_SKIP() << "icon themes or ImageMagick missing";
    temp_dir dir;
    fs::path icon = all[all.size() / 3];
    std::vector<fs::path> files{icon};
    for (const char* ext : {"jpg", "gif"}) {
        fs::path out = dir.path / (std::string("f.") + ext);
        run(std::string(magick) + " " + quote(icon.string()) + " " + quote(out.string()));
        files.push_back(out);
    }
    for (const fs::path& f : files) {
        std::vector<uint8_t> bytes = read_bytes(f);
        ASSERT_GT(bytes.size(), 64u);
        // The last cut takes a PNG into its final image data (its 12-byte end chunk is not read).
        for (size_t cut : {size_t(8), size_t(20), size_t(40), bytes.size() / 2, bytes.size() - 20}) {
            std::vector<uint8_t> part(bytes.begin(), bytes.begin() + cut);
            std::vector<uint32_t> px;
            int w = 0, h = 0;
            // A truncated GIF or JPEG may still give a partial picture; it must not crash or read
            // past the data (ASan watches).
            bool ok = decode_image(part.data(), part.size(), px, w, h);
            if (f.extension() == ".png") {
                EXPECT_FALSE(ok) << f << " cut at " << cut;
            } else if (ok) {
                EXPECT_EQ(px.size(), size_t(w) * h);
            }
        }
    }
    // A PNG header claiming a huge image is refused before any allocation.
    std::vector<uint8_t> png = read_bytes(icon);
    png[17] = 0x01;  // width 65536 + its old value, with a valid chunk checksum
    uint32_t crc = crc32_of(png.data() + 12, 17);
    for (int i = 0; i < 4; ++i)
        png[29 + i] = uint8_t(crc >> (24 - 8 * i));
    decoded_png out;
    EXPECT_FALSE(decode_png(png.data(), png.size(), out));
    EXPECT_FALSE(decode_png(png.data(), 0, out));
    const uint8_t junk[] = "GIF89a\x01\x00\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00";
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    EXPECT_FALSE(decode_image(junk, sizeof junk, px, w, h));  // no colour map at all
}

TEST(DecodePng, RowsArePaddedToSixteenBytes) {
    if (!have_magick())
        GTEST_SKIP();
    temp_dir dir;
    fs::path out = dir.path / "ten.png";
    run(std::string(magick) + " -size 10x3 xc:'rgba(255,0,0,0.5)' " + quote("PNG32:" + out.string()));
    std::vector<uint8_t> bytes = read_bytes(out);
    decoded_png png;
    ASSERT_TRUE(decode_png(bytes.data(), bytes.size(), png));
    EXPECT_EQ(png.width, 10);
    EXPECT_EQ(png.stride, 48);
    EXPECT_TRUE(png.has_alpha);
    uint32_t a = png.pixels[0] >> 24;
    EXPECT_NEAR(double(a), 127.5, 0.5);
    EXPECT_EQ(png.pixels[0], a << 24 | uint32_t(int(float(a) / 255.0f * 255.0f)) << 16);
}
