/*
 * Checks the image decoders pixel for pixel against ImageMagick, and checks that cut, forged or
 * oversized input is refused. Inputs are installed theme icons, files that ImageMagick writes into
 * a temp_dir, and a few byte arrays built by hand. The usual path runs from a shell command
 * through a file on disk and read_bytes to the decoder, whose words are then compared with those
 * made from ImageMagick's raw output. Both sides must use the same premultiplying arithmetic,
 * since the comparisons allow no tolerance. Each test skips itself when ImageMagick is not
 * installed, and those that start from icons also skip when no icons are found.
 */
#include "image_decode.h"

#include "digest_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ImageMagick's Debian name: a `convert` on PATH may be another program.
const char* const magick = "convert-im6.q16";

std::string run(const std::string& command) {
    return digest_test::output_of(command);
}

// Quotes one shell argument. A single quote inside s is not escaped and would end the argument
// early, so callers must pass text without one; icon_pngs leaves such paths out for this reason.
std::string quote(const std::string& s) {
    return "'" + s + "'";
}

// A file that cannot be opened gives an empty vector and no exception. magick_file relies on this
// to report that nothing was written.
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
    // Each pixel is four 16-bit samples, thus 8 bytes. Any other length means that the command
    // failed or that the sizes disagree, and the empty result then makes the caller's check fail.
    if (raw.size() != count * 8)
        return px;
    for (size_t i = 0; i < count; ++i) {
        // With the most significant byte first, the even offsets hold the high bytes. These are
        // the bytes the decoder keeps from 16-bit samples.
        const auto* s = reinterpret_cast<const unsigned char*>(raw.data() + i * 8);
        uint32_t r = s[0], g = s[2], b = s[4], a = s[6];
        float f = float(a) / 255.0f;
        // The product is cut off, not rounded: a = 100 and r = 150 give 58.82 and so 58, where
        // rounding would give 59. Changing the order of the float operations could shift single
        // values by one and break the exact comparisons.
        px.push_back(a << 24 | uint32_t(int(f * float(r))) << 16 |
                     uint32_t(int(f * float(g))) << 8 | uint32_t(int(f * float(b))));
    }
    return px;
}

std::vector<fs::path> icon_pngs() {
    std::vector<fs::path> files;
    for (const char* root : {"/usr/share/icons/Adwaita", "/usr/share/icons/hicolor"}) {
        std::error_code ec;
        // The error_code overload makes a missing theme folder an ordinary case that is passed
        // over without an exception.
        if (!fs::is_directory(root, ec))
            continue;
        for (auto it = fs::recursive_directory_iterator(root, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (ec)
                break;
            const fs::path& p = it->path();
            // Paths with a single quote are dropped because quote() could not pass them to the
            // shell intact.
            if (p.extension() == ".png" && it->is_regular_file(ec) &&
                p.string().find('\'') == std::string::npos)
                files.push_back(p);
        }
    }
    // Directory order is unspecified. Sorting makes sample() and fixed picks such as
    // all[all.size() / 2] choose the same icons on every run over the same set.
    std::sort(files.begin(), files.end());
    return files;
}

// Every k-th, for about n files.
std::vector<fs::path> sample(const std::vector<fs::path>& all, size_t n) {
    std::vector<fs::path> out;
    // The lower limit of 1 keeps the loop moving when there are fewer than n files and the
    // division gives 0. The result can be longer than n: 239 files with n = 120 give step 1 and
    // all 239 files, while 1000 files give step 8 and 125 files.
    size_t step = std::max<size_t>(1, all.size() / n);
    for (size_t i = 0; i < all.size(); i += step)
        out.push_back(all[i]);
    return out;
}

// ASSERT_* returns only from this helper, which is why it must return void. The calling test goes
// on to its next file after a failure here.
void expect_png_matches_reference(const fs::path& file) {
    std::vector<uint8_t> bytes = read_bytes(file);
    decoded_png png;
    ASSERT_TRUE(decode_png(bytes.data(), bytes.size(), png)) << file;
    std::vector<uint32_t> want = reference_pixels(file.string(), size_t(png.width) * png.height);
    // An empty reference must stop the check here, because the loops below index want without
    // looking at its size.
    ASSERT_FALSE(want.empty()) << file;
    // The two buffers have different row lengths: png.stride / 4 words in the decoded picture,
    // width words in the reference. A picture 10 wide has rows of 12 words, and the 2 words of
    // padding are not compared.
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
    // The suffix [0] makes ImageMagick give the first frame only, to match what decode_image
    // returns for an animated GIF.
    std::vector<uint32_t> want = reference_pixels(file.string() + "[0]", size_t(w) * h);
    // Rows have no padding here, so whole vectors can be compared. A failed reference is empty and
    // differs in size from the decoded picture.
    ASSERT_EQ(pixels, want) << file;
}

// A folder under the temporary directory (TMPDIR when set).
struct temp_dir {
    fs::path path;
    temp_dir() {
        std::string pattern = (fs::temp_directory_path() / "image_decode_test.XXXXXX").string();
        // mkdtemp writes the final name over the X characters, so it needs the string's own
        // writable buffer. Only after it succeeds does pattern hold the folder's path.
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a folder like " + pattern);
        path = pattern;
    }
    ~temp_dir() {
        // Errors of the removal go into ec and are ignored, since a file that cannot be deleted
        // must not throw out of a destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// The CRC-32 that PNG chunks carry, computed bit by bit: the register starts as all ones and is
// inverted at the end. Tests that alter a header need it to make the chunk valid again.
uint32_t crc32_of(const uint8_t* p, size_t n) {
    uint32_t c = 0xffffffffu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // 0u - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is mixed in only for a set bit.
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
    }
    return ~c;
}

// The shell's command -v prints something only when it finds the program, so empty output means
// that it is missing.
bool have_magick() {
    return !run(std::string("command -v ") + magick).empty();
}

// ImageMagick's own 8-bit RGBA decode, as opaque words (for pictures without alpha).
std::vector<uint32_t> reference_opaque_pixels(const std::string& file_arg, size_t count) {
    std::string raw =
        run(std::string(magick) + " " + quote(file_arg) + " -depth 8 rgba:- 2>/dev/null");
    std::vector<uint32_t> px;
    if (raw.size() != count * 4)
        return px;
    for (size_t i = 0; i < count; ++i) {
        const auto* s = reinterpret_cast<const unsigned char*>(raw.data() + i * 4);
        // The fourth sample of each pixel, the alpha, is not looked at; the word is made opaque
        // whatever it holds.
        px.push_back(0xff000000u | uint32_t(s[0]) << 16 | uint32_t(s[1]) << 8 | s[2]);
    }
    return px;
}

// The kilobytes of a "Vm..." line of /proc/self/status; -1 when missing.
int64_t status_kb(const char* key) {
    // The key must include the colon, as in "VmRSS:", because the number is parsed right behind
    // it. atoll skips the blanks before the digits and stops at the unit.
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::atoll(line.c_str() + std::strlen(key));
    return -1;
}

// How far the process's peak resident memory rose above its memory at the start while fn ran, in
// bytes; -1 when the kernel cannot reset the peak.
int64_t peak_memory_growth(const std::function<void()>& fn) {
    {
        // Writing 5 to clear_refs asks Linux to reset the process's peak resident size to its
        // current size.
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
        // The stream buffers the byte, so a refusal by the kernel shows in the stream's state only
        // after the flush.
        clear.flush();
        if (!clear)
            return -1;
    }
    int64_t before = status_kb("VmRSS:");
    // After a reset that worked, the peak is about equal to the current size. A peak more than
    // 1024 kB above it still holds older use and would hide what fn takes.
    if (before < 0 || status_kb("VmHWM:") > before + 1024)
        return -1;
    fn();
    // The peak also counts buffers that fn has already freed, so a large temporary allocation
    // shows even though nothing of it remains. Both values are in kB.
    return (status_kb("VmHWM:") - before) * 1024;
}

// The file ImageMagick writes for the options, in the folder; empty when it could not.
std::vector<uint8_t> magick_file(const fs::path& folder, const std::string& name,
                                 const std::string& args) {
    fs::path out = folder / name;
    run(std::string(magick) + " " + args + " " + quote(out.string()) + " 2>/dev/null");
    return read_bytes(out);
}

// Offset of the first JPEG marker `code` (its 0xff byte); 0 when there is none before the scan.
size_t jpeg_marker(const std::vector<uint8_t>& jpg, uint8_t code) {
    // The walk begins behind the two-byte start marker. A found marker therefore has an offset of
    // at least 2, which leaves 0 free to mean none.
    size_t i = 2;
    while (i + 4 <= jpg.size() && jpg[i] == 0xff) {
        if (jpg[i + 1] == code)
            return i;
        // Compressed data follow the scan header and have no segment lengths, so the walk cannot
        // go on. The test for code comes first, so that 0xda itself can be looked up.
        if (jpg[i + 1] == 0xda)
            break;
        // The big-endian length counts its own two bytes but not the marker's two. A segment at
        // offset 2 with length 16 thus ends at 20, where the next marker stands.
        i += 2 + (size_t(jpg[i + 2]) << 8 | jpg[i + 3]);
    }
    return 0;
}

// Overwrites four existing bytes, most significant first, as PNG stores its numbers. The vector is
// not grown, so at + 4 must lie within it.
void put_be32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

} // namespace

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
    // Each compared file costs a run of ImageMagick, so only about 120 icons are compared here,
    // while the test above decodes all of them.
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
        {"g16",
         "-colorspace Gray -depth 16 -define png:color-type=0 -define png:bit-depth=16 PNG:"},
        {"ga", "-colorspace Gray -define png:color-type=4 PNG:"},
        {"ga16", "-colorspace Gray -depth 16 -define png:color-type=4 PNG:"},
        {"rgba16", "-depth 16 PNG64:"},
        {"rgb16", "-depth 16 PNG48:"},
        {"interlaced", "-interlace PNG PNG:"},
        {"trns", "-channel A -threshold 50% +channel -define png:color-type=2 PNG:"},
        {"gtrns",
         "-colorspace Gray -channel A -threshold 50% +channel -define png:color-type=0 PNG:"},
    };
    int made = 0;
    for (const fs::path& icon : sample(all, 10)) {
        for (const auto& [name, args] : variants) {
            fs::path out = dir.path / (icon.stem().string() + "." + name + ".png");
            std::string a = args;
            // Splits at the last space, despite the variable's name. "-depth 16 PNG64:" becomes
            // the options "-depth 16" and the format "PNG64:", which must stand directly before
            // the output path inside one quoted argument. "PNG8:" has no space and is all format.
            size_t colon = a.rfind(' ');
            std::string opts = colon == std::string::npos ? "" : a.substr(0, colon);
            std::string format = colon == std::string::npos ? a : a.substr(colon + 1);
            run(std::string(magick) + " " + quote(icon.string()) + " " + opts + " " +
                quote(format + out.string()) + " 2>/dev/null");
            // A variant that ImageMagick did not write is passed over; the count after the loops
            // keeps the test from passing when too many are missing.
            if (!fs::exists(out))
                continue;
            ++made;
            expect_png_matches_reference(out);
        }
    }
    // Eight icons with all their variants give 104 files and seven give 91, so the test needs at
    // least eight sampled icons.
    EXPECT_GT(made, 100); // 13 variants of 10 icons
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
            // JPEG has no alpha channel, so the icon is first laid on white. This also makes every
            // pixel opaque, and premultiplying then leaves the colours as they are.
            run(std::string(magick) + " " + quote(icon.string()) + " -background white -flatten " +
                args + " " + quote(out.string()) + " 2>/dev/null");
            if (!fs::exists(out))
                continue;
            ++made;
            expect_image_matches_reference(out);
        }
    }
    // Eight icons can give 64 files, which allows for three missing ones; seven icons give at most
    // 56 and fail.
    EXPECT_GT(made, 60); // 8 variants of 8 icons
}

TEST(DecodeImage, PngThroughTheGeneralReaderHasTightRows) {
    std::vector<fs::path> all = icon_pngs();
    if (all.empty() || !have_magick())
        GTEST_SKIP() << "icon themes or ImageMagick missing";
    fs::path icon = all[all.size() / 2];
    // The helper compares whole vectors, so padding words at the row ends would make the sizes
    // differ.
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
        // Keeps every cut below inside the file, and keeps bytes.size() - 20 from wrapping around.
        ASSERT_GT(bytes.size(), 64u);
        // The last cut takes a PNG into its final image data (its 12-byte end chunk is not read).
        for (size_t cut :
             {size_t(8), size_t(20), size_t(40), bytes.size() / 2, bytes.size() - 20}) {
            // The cut at bytes.size() - 20 removes the 12-byte end chunk, the 4-byte checksum of
            // the chunk before it and the last 4 bytes of that chunk's data.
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
    png[17] = 0x01; // width 65536 + its old value, with a valid chunk checksum
    // The checksum covers the chunk's 4-byte type and 13 bytes of data, 17 bytes from offset 12,
    // and is stored at offset 29. With a stale checksum the file could be refused for that, and
    // the size limit would go untested.
    uint32_t crc = crc32_of(png.data() + 12, 17);
    for (int i = 0; i < 4; ++i)
        png[29 + i] = uint8_t(crc >> (24 - 8 * i));
    decoded_png out;
    EXPECT_FALSE(decode_png(png.data(), png.size(), out));
    EXPECT_FALSE(decode_png(png.data(), 0, out));
    // The flag bytes of the screen and of the frame are both zero, so there is neither a global
    // nor a local colour table. sizeof junk also counts the literal's closing zero byte.
    const uint8_t junk[] =
        "GIF89a\x01\x00\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00";
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    EXPECT_FALSE(decode_image(junk, sizeof junk, px, w, h)); // no colour map at all
}

TEST(DecodePng, RowsArePaddedToSixteenBytes) {
    if (!have_magick())
        GTEST_SKIP();
    temp_dir dir;
    fs::path out = dir.path / "ten.png";
    run(std::string(magick) + " -size 10x3 xc:'rgba(255,0,0,0.5)' " +
        quote("PNG32:" + out.string()));
    std::vector<uint8_t> bytes = read_bytes(out);
    decoded_png png;
    ASSERT_TRUE(decode_png(bytes.data(), bytes.size(), png));
    EXPECT_EQ(png.width, 10);
    // 10 × 4 + 15 = 55, rounded down to a multiple of 16 gives 48: 40 bytes of pixels and 8 of
    // padding.
    EXPECT_EQ(png.stride, 48);
    EXPECT_TRUE(png.has_alpha);
    uint32_t a = png.pixels[0] >> 24;
    // Half of 255 is 127.5, so the tolerance accepts both 127 and 128, whichever way ImageMagick
    // rounds.
    EXPECT_NEAR(double(a), 127.5, 0.5);
    // Red repeats the decoder's float steps instead of using a itself, because the product may
    // fall just below a and be cut to a - 1.
    EXPECT_EQ(png.pixels[0], a << 24 | uint32_t(int(float(a) / 255.0f * 255.0f)) << 16);
}

// Headers claiming a 64-megapixel picture over a few bytes of data: the decode fails when the
// data end, without taking the picture's memory (and a truncated JPEG is no picture, not one with
// grey rows).
TEST(DecodeImage, HugeClaimsOverFewBytesFailWithoutTheirMemory) {
    if (!have_magick())
        GTEST_SKIP();
    temp_dir dir;
    // 16384 × 4096 on the screen and in the frame, two colours, and two bytes of LZW data.
    const uint8_t gif[] = {'G',  'I',  'F',  '8',  '9', 'a', 0x00, 0x40, 0x00, 0x10, 0x80, 0,
                           0,    0,    0,    0,    255, 255, 255,  ',',  0,    0,    0,    0,
                           0x00, 0x40, 0x00, 0x10, 0,   2,   2,    0x44, 0x01, 0,    ';'};
    // 13 bytes of header and screen, 6 of colour table, 10 of frame descriptor, 1 for the code
    // size, 3 for the data block, 1 that ends the blocks and the trailer make 35. Sizes are
    // little-endian: 0x00, 0x40 is 16384.
    static_assert(sizeof gif == 35);
    std::vector<uint8_t> png = magick_file(dir.path, "small.png", "-size 8x8 xc:red PNG32:");
    ASSERT_GT(png.size(), 33u);
    // 16384 × 4096 is exactly max_image_pixels, and the width is exactly max_image_side. The size
    // limits admit the picture, so the failure has to come from the missing data.
    put_be32(png, 16, 16384);
    put_be32(png, 20, 4096);
    // Must come after both size fields are written, since the checksum covers them.
    put_be32(png, 29, crc32_of(png.data() + 12, 17));
    std::vector<std::vector<uint8_t>> jpegs;
    for (const char* args :
         {"-size 64x64 plasma:fractal -seed 3", "-size 64x64 gradient: -interlace JPEG"}) {
        std::vector<uint8_t> jpg = magick_file(dir.path, "small.jpg", args);
        // A baseline file has the frame header 0xc0 and a progressive one 0xc2. The absent one
        // gives 0, so the maximum is the offset of the one present.
        size_t sof = std::max(jpeg_marker(jpg, 0xc0), jpeg_marker(jpg, 0xc2));
        ASSERT_GT(sof, 0u) << args;
        // Behind the marker (2 bytes), the length (2) and the sample precision (1) come the height
        // at +5 and the width at +7. 8192 × 8192 is again exactly the pixel limit.
        jpg[sof + 5] = 0x20; // height 8192
        jpg[sof + 6] = 0x00;
        jpg[sof + 7] = 0x20; // width 8192
        jpg[sof + 8] = 0x00;
        jpegs.push_back(jpg);
    }
    struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {{"gif", {gif, gif + sizeof gif}},
                 {"png", png},
                 {"jpeg", jpegs[0]},
                 {"progressive jpeg", jpegs[1]}};
    for (const auto& c : cases) {
        bool ok = true;
        int64_t grew = peak_memory_growth([&] {
            std::vector<uint32_t> px;
            int w = 0, h = 0;
            ok = decode_image(c.bytes.data(), c.bytes.size(), px, w, h);
        });
        EXPECT_FALSE(ok) << c.name;
        if (grew >= 0) {
            EXPECT_LT(grew, int64_t(32) << 20) << c.name; // the picture would take 256 MB
        }
    }
    decoded_png out;
    int64_t grew =
        peak_memory_growth([&] { EXPECT_FALSE(decode_png(png.data(), png.size(), out)); });
    if (grew >= 0) {
        EXPECT_LT(grew, int64_t(32) << 20);
    }
}

// Every cut inside a JPEG's scan data fails, baseline and progressive alike.
TEST(DecodeImage, TruncatedJpegsFail) {
    if (!have_magick())
        GTEST_SKIP();
    temp_dir dir;
    for (const char* args : {"-size 48x40 plasma:fractal -seed 5 -quality 90",
                             "-size 48x40 plasma:fractal -seed 5 -interlace JPEG",
                             "-size 48x40 gradient: -colorspace CMYK"}) {
        std::vector<uint8_t> jpg = magick_file(dir.path, "t.jpg", args);
        size_t sos = jpeg_marker(jpg, 0xda);
        ASSERT_GT(sos, 0u) << args;
        std::vector<uint32_t> px;
        int w = 0, h = 0;
        // The whole file must decode first; otherwise the failures of its cut copies would prove
        // nothing.
        ASSERT_TRUE(decode_image(jpg.data(), jpg.size(), px, w, h)) << args;
        // The first byte of compressed data: a scan header of length 12 puts it at sos + 14.
        size_t scan = sos + 2 + (size_t(jpg[sos + 2]) << 8 | jpg[sos + 3]);
        // The last two bytes are the end marker: a file without it still holds every row.
        for (size_t cut = scan; cut + 2 < jpg.size();
             cut += std::max<size_t>(1, (jpg.size() - scan) / 23)) {
            // The first part ends right behind the scan header and the longest lacks the end
            // marker and at least one byte before it. In a progressive file the cuts also fall
            // into later scans, where every row already has a coarse version, and these must fail
            // too.
            std::vector<uint8_t> part(jpg.begin(), jpg.begin() + std::ptrdiff_t(cut));
            EXPECT_FALSE(decode_image(part.data(), part.size(), px, w, h))
                << args << " cut at " << cut;
        }
    }
}

// A caller's pixel bound refuses larger pictures of every format and admits pictures at the bound.
TEST(DecodeImage, PixelBoundRefusesLargerPictures) {
    if (!have_magick())
        GTEST_SKIP();
    temp_dir dir;
    for (const char* name : {"b.png", "b.jpg", "b.gif", "i.png"}) {
        std::string args = "-size 20x10 gradient:red-blue";
        // An interlaced PNG delivers its rows in several passes, so the bound is checked for that
        // form as well.
        if (std::string(name) == "i.png")
            args += " -interlace PNG";
        std::vector<uint8_t> bytes = magick_file(dir.path, name, args);
        ASSERT_FALSE(bytes.empty()) << name;
        std::vector<uint32_t> px;
        int w = 0, h = 0;
        // The picture has 20 × 10 = 200 pixels, so 199 is the largest bound that must refuse it
        // and 200 the smallest that must admit it.
        EXPECT_FALSE(decode_image(bytes.data(), bytes.size(), px, w, h, 199)) << name;
        // This looks at a vector that was empty before the call. It has to stay ahead of the first
        // successful decode, which fills px.
        EXPECT_TRUE(px.empty()) << name;
        EXPECT_FALSE(decode_image(bytes.data(), bytes.size(), px, w, h, 0)) << name;
        ASSERT_TRUE(decode_image(bytes.data(), bytes.size(), px, w, h, 200)) << name;
        EXPECT_EQ(w * h, 200) << name;
        EXPECT_TRUE(decode_image(bytes.data(), bytes.size(), px, w, h, max_html_image_pixels));
    }
    std::vector<uint8_t> png = read_bytes(dir.path / "b.png");
    decoded_png out;
    EXPECT_FALSE(decode_png(png.data(), png.size(), out, 199));
    EXPECT_TRUE(decode_png(png.data(), png.size(), out, 200));
}

// CMYK JPEGs as ImageMagick writes them (Adobe's inverted inks, stored as YCCK) decode to the
// colours ImageMagick itself reads from them.
TEST(DecodeImage, CmykJpegsEqualTheReference) {
    std::vector<fs::path> all = icon_pngs();
    if (all.empty() || !have_magick())
        GTEST_SKIP() << "icon themes or ImageMagick missing";
    temp_dir dir;
    int made = 0;
    for (const fs::path& icon : sample(all, 6)) {
        for (const char* args :
             {"-quality 95", "-quality 70 -sampling-factor 2x2", "-interlace JPEG"}) {
            fs::path out = dir.path / "cmyk.jpg";
            run(std::string(magick) + " " + quote(icon.string()) +
                " -background white -flatten -colorspace CMYK " + args + " " + quote(out.string()) +
                " 2>/dev/null");
            std::vector<uint8_t> bytes = read_bytes(out);
            // Here a missing file is a failure, unlike in the tests that pass over variants
            // ImageMagick did not write.
            ASSERT_FALSE(bytes.empty());
            std::vector<uint32_t> px;
            int w = 0, h = 0;
            ASSERT_TRUE(decode_image(bytes.data(), bytes.size(), px, w, h)) << icon << args;
            std::vector<uint32_t> want = reference_opaque_pixels(out.string(), size_t(w) * h);
            ASSERT_EQ(px, want) << icon << " " << args;
            ++made;
        }
    }
    // Each icon adds three files, so at least four icons are needed.
    EXPECT_GE(made, 12);
}

// Interlaced PNGs of sizes whose passes are partly empty, through both readers.
TEST(DecodeImage, InterlacedPngsOfEveryPassShapeEqualTheReference) {
    if (!have_magick())
        GTEST_SKIP();
    temp_dir dir;
    // PNG interlacing spreads the pixels over seven passes. At 1x9 the passes 2, 4 and 6 are empty
    // because they start right of column 0; at 9x1 the passes 3, 5 and 7 are empty because they
    // start below row 0; at 1x1 only the first pass holds a pixel.
    for (const char* size : {"1x1", "1x9", "9x1", "2x2", "3x5", "8x8", "13x11", "33x17"}) {
        fs::path out = dir.path / (std::string(size) + ".png");
        // An alpha of 60% on every pixel makes the premultiplying count in the comparison; with
        // opaque pixels an error there would not show.
        run(std::string(magick) + " -size " + size +
            " plasma:fractal -seed 9 -alpha set -channel A -evaluate set 60% +channel "
            "-interlace PNG " +
            quote("PNG32:" + out.string()) + " 2>/dev/null");
        ASSERT_TRUE(fs::exists(out)) << size;
        expect_png_matches_reference(out);
        expect_image_matches_reference(out);
    }
}
