// decode_png beside libpng's own simplified reader (png_image_finish_read to premultiplied BGRA)
// on the same bytes in the same run: every PNG of the Adwaita and hicolor icon themes, and a
// 1920 × 1080 PNG of noise (which barely compresses, so inflating and unfiltering dominate).

#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "image_decode.h"
#include "png_test_support.h"

namespace {

// Times two PNG decoders over the same bytes held in memory. The icon files are read, and the
// noise picture encoded, once on first use, and each BM function fetches its set before run enters
// the timed loop, so neither disk reads nor encoding count. One iteration decodes a whole set with
// the decoder chosen by a flag, and a file that fails to decode lowers a counter instead of
// stopping the run.
std::vector<std::string> load_icons() {
    namespace fs = std::filesystem;
    std::vector<fs::path> paths;
    for (const char* root : {"/usr/share/icons/Adwaita", "/usr/share/icons/hicolor"}) {
        std::error_code ec;
        // The error_code overload returns false for a missing theme instead of throwing, so a
        // machine with only one theme still runs.
        if (!fs::is_directory(root, ec))
            continue;
        for (auto it = fs::recursive_directory_iterator(root, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (ec)
                break;
            if (it->path().extension() == ".png" && it->is_regular_file(ec))
                paths.push_back(it->path());
        }
    }
    // Directory iteration order is unspecified; sorting makes every run decode the files in the
    // same order.
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> files;
    for (const fs::path& p : paths) {
        std::ifstream in(p, std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

const std::vector<std::string>& icons() {
    static const std::vector<std::string> files = load_icons();
    return files;
}

const std::vector<std::string>& noise() {
    static const std::vector<std::string> files = [] {
        // The fixed seed gives the same samples, and so the same picture, on every run.
        std::mt19937 rng(1080);
        std::vector<uint8_t> samples(size_t(1920) * 1080 * 4);
        for (uint8_t& s : samples)
            s = uint8_t(rng());
        return std::vector<std::string>{png_test::encode(1920, 1080, samples)};
    }();
    return files;
}

// Like decode_png, a fresh output buffer per image, as any caller keeping the pixels needs.
bool libpng_simplified(const std::string& file, std::vector<uint32_t>& pixels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
        return false;
    image.format = PNG_FORMAT_BGRA | PNG_FORMAT_FLAG_ASSOCIATED_ALPHA;
    // PNG_IMAGE_SIZE is in bytes and the vector holds 4-byte pixels: a 16 x 16 icon needs 1024
    // bytes, so 257 elements with the spare one.
    pixels = std::vector<uint32_t>(PNG_IMAGE_SIZE(image) / 4 + 1);
    // A row stride of 0 tells libpng that the rows are tightly packed.
    bool ok = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

void run(benchmark::State& state, const std::vector<std::string>& files, bool ours) {
    size_t bytes = 0, decoded = 0;
    for (auto _ : state) {
        for (const std::string& f : files) {
            bool ok;
            std::vector<uint32_t> pixels;
            if (ours) {
                decoded_png png;
                ok = decode_png(reinterpret_cast<const uint8_t*>(f.data()), f.size(), png);
                benchmark::DoNotOptimize(png.pixels.data());
            } else {
                ok = libpng_simplified(f, pixels);
                benchmark::DoNotOptimize(pixels.data());
            }
            // A success adds 1 and a failure 0, while the bytes below count either way.
            decoded += ok;
            bytes += f.size();
        }
    }
    // These are compressed input bytes, so the rate is file bytes per second, not pixels.
    state.SetBytesProcessed(int64_t(bytes));
    state.counters["files"] = double(files.size());
    // Dividing by the iterations gives successes per pass: 3000 decodes over 10 iterations read as
    // 300, to be compared with "files".
    state.counters["decoded"] = double(decoded) / double(state.iterations());
}

void BM_icons_decode_png(benchmark::State& s) {
    run(s, icons(), true);
}
void BM_icons_libpng_simplified(benchmark::State& s) {
    run(s, icons(), false);
}
void BM_noise_1920x1080_decode_png(benchmark::State& s) {
    run(s, noise(), true);
}
void BM_noise_1920x1080_libpng_simplified(benchmark::State& s) {
    run(s, noise(), false);
}

} // namespace

BENCHMARK(BM_icons_decode_png)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_icons_libpng_simplified)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_noise_1920x1080_decode_png)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_noise_1920x1080_libpng_simplified)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
