// Opening large pictures as image sheets, printed as figures (run it from an optimised build):
// a 50-megapixel PNG (8660 × 5774) and a 4000 × 3000 JPEG, both made by ImageMagick from a
// smooth plasma so that they compress like photographs. Each round times, in this order,
//   - ImageMagick decoding the file alone: `convert FILE rgba:/dev/null` (the process as a whole);
//   - an image sheet from its creation to the first frame showing the picture (1280 × 800 painted
//     into memory): the read on the I/O workers, the decode in the "io_compute" step, the pixels
//     installed on the UI thread and the frame painted;
//   - the longest single step the UI thread took meanwhile (a queue run, or the frame), and the
//     step that drops the sheet and its picture, each in wall time and in the UI thread's CPU
//     time (on a loaded machine the wall time includes waits for a core).
// Goals: the first frame within 1.5x of ImageMagick; no UI step over 16 ms.
//
// Usage: image_sheet_bench [rounds]  (default 5). The pictures are kept in
// $TMPDIR/lumarin_image_sheet_bench between runs, as making the PNG takes ImageMagick a while.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "async_file_system.h"
#include "cairo_render_context.h"
#include "control.h"
#include "image_sheet.h"
#include "queue_runner.h"
#include "work_queue.h"

namespace {

namespace fs = std::filesystem;
using bench_clock = std::chrono::steady_clock;

// The calling thread's CPU time: on a loaded machine a step's wall time includes the time the
// thread waited for a core.
double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double ms_since(bench_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(bench_clock::now() - start).count();
}

struct range {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    double median() const {
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }
    double lo() const {
        return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
    }
    double hi() const {
        return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
    }
};

bool run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// The picture at `path`, made once by ImageMagick.
bool make_picture(const fs::path& path, const std::string& recipe) {
    if (fs::exists(path) && fs::file_size(path) > 0)
        return true;
    std::printf("making %s ...\n", path.c_str());
    std::fflush(stdout);
    fs::path part = path.string() + ".part";
    std::string prefix = path.extension() == ".png" ? "PNG24:" : "";
    if (!run("convert-im6.q16 " + recipe + " '" + prefix + part.string() + "'"))
        return false;
    fs::rename(part, path);
    return true;
}

struct ui_loop {
    work_queue queue;
    basic_queue_runner runner{&queue};
    default_file_system files{&queue, 2};
};

} // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    fs::path dir = fs::temp_directory_path() / "lumarin_image_sheet_bench";
    fs::create_directories(dir);
    struct picture {
        fs::path path;
        std::string recipe;
        int32_t width, height;
    };
    const picture pictures[] = {
        {dir / "plasma_50mp.png",
         "-seed 7 -size 1083x722 plasma:fractal -depth 8 -filter Triangle -resize 8660x5774! "
         "-depth 8",
         8660, 5774},
        {dir / "plasma_4000x3000.jpg",
         "-seed 7 -size 1000x750 plasma:fractal -depth 8 -resize 4000x3000! -quality 90", 4000,
         3000},
    };
    for (const picture& p : pictures) {
        if (!make_picture(p.path, p.recipe)) {
            std::fprintf(stderr, "ImageMagick could not make %s\n", p.path.c_str());
            return 1;
        }
    }

    ui_loop loop;
    const int32_t frame_w = 1280, frame_h = 800;
    std::vector<uint32_t> frame(size_t(frame_w) * frame_h);
    for (const picture& p : pictures) {
        std::printf("%s: %d x %d, %.1f MB\n", p.path.filename().c_str(), p.width, p.height,
                    double(fs::file_size(p.path)) / 1e6);
        range peer, ours, stall, stall_cpu, drop, drop_cpu, install;
        bool shown = true;
        for (int r = 0; r < rounds; ++r) {
            auto start = bench_clock::now();
            if (!run("convert-im6.q16 '" + p.path.string() + "' rgba:/dev/null")) {
                std::fprintf(stderr, "ImageMagick failed on %s\n", p.path.c_str());
                return 1;
            }
            peer.add(ms_since(start));

            double longest = 0, longest_cpu = 0, longest_install = 0;
            start = bench_clock::now();
            SP<image_sheet> s = make_sp<image_sheet>(loop.files, nullptr, p.path.string());
            control* c = s->get_control();
            c->set_frame({0, 0, double(frame_w), double(frame_h)});
            c->layout();
            while (s->is_loading()) {
                auto step = bench_clock::now();
                double cpu = thread_cpu_ms();
                loop.runner.run_due();
                double took = ms_since(step);
                longest = std::max(longest, took);
                longest_cpu = std::max(longest_cpu, thread_cpu_ms() - cpu);
                if (!s->is_loading())
                    longest_install = took;
                else
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            auto step = bench_clock::now();
            double cpu = thread_cpu_ms();
            c->layout();
            cairo_render_context context({frame.data(), frame_w, frame_h, frame_w},
                                         {0, 0, frame_w, frame_h}, 1.0);
            rect all{0, 0, double(frame_w), double(frame_h)};
            control::paint_tree(context, c, all, {0, 0}, &all, 1);
            longest = std::max(longest, ms_since(step));
            longest_cpu = std::max(longest_cpu, thread_cpu_ms() - cpu);
            ours.add(ms_since(start));
            stall.add(longest);
            stall_cpu.add(longest_cpu);
            install.add(longest_install);
            if (s->image_size() != std::make_pair(p.width, p.height))
                shown = false;

            step = bench_clock::now();
            cpu = thread_cpu_ms();
            s = nullptr;
            loop.runner.run_due();
            drop.add(ms_since(step));
            drop_cpu.add(thread_cpu_ms() - cpu);
        }
        auto line = [](const char* what, const range& v) {
            std::printf("  %-34s median %8.1f ms  range %8.1f - %8.1f ms\n", what, v.median(),
                        v.lo(), v.hi());
        };
        line("ImageMagick decode (convert)", peer);
        line("image sheet to first frame", ours);
        line("longest UI step", stall);
        line("longest UI step, CPU time", stall_cpu);
        line("  of which installing the pixels", install);
        line("dropping the sheet", drop);
        line("dropping the sheet, CPU time", drop_cpu);
        std::printf("  ratio to ImageMagick (medians) %.2fx over %d rounds%s\n",
                    ours.median() / peer.median(), rounds,
                    shown ? "" : "; THE PICTURE WAS NOT SHOWN AT ITS SIZE");
    }
    return 0;
}
