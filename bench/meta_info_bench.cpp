// MetaInfoManager::reload over 1,000 generated ".tmPreferences" files: with the summary cache hit
// (no file changed: the binary summary is read) and missed (the summary is deleted first, so every
// XML file is read and the summary written again). Beside it, Python's plistlib.load over the same
// files (timed inside the Python process, start-up not counted) for scale.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <utime.h>
#include <vector>

#include "meta_info_manager.h"
#include "notification_manager.h"
#include "resource_loader.h"

namespace {

namespace fs = std::filesystem;

// Both the number of files generated and the number of documents the manager must report before
// timing begins.
constexpr int file_count = 1000;

// Plain byte order; the resource loader below is handed this comparison whatever argument it
// passes to the callback.
int by_bytes(substring a, substring b) {
    return a.compare(b);
}

// Errors go to stderr, so stdout carries only the figures.
class quiet_target final : public notification_target {
public:
    void show_error(const std::string& text) override {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
};

// Builds one preferences file as XML. The text depends only on `i` and the state of `rng`, which
// is drawn twice per call, first for the language and last for the uuid; an extra draw would
// change every later file.
std::string document(std::mt19937& rng, int i) {
    static const char* const languages[] = {"c", "python", "rust", "lua", "shell", "sql", "js"};
    // The modulus must equal the length of the table above.
    const std::string lang = languages[rng() % 7];
    std::string scope = "source." + lang;
    // The scope takes three shapes in turn: i = 3 gives the bare source scope, i = 4 adds a string
    // scope after it, and i = 5 gives a comma-separated pair ending in "meta.block.5".
    if (i % 3 == 1)
        scope += " string.quoted";
    else if (i % 3 == 2)
        scope += " comment.line, source." + lang + " meta.block." + std::to_string(i);
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                       "<plist version=\"1.0\">\n<dict>\n\t<key>name</key>\n\t<string>Prefs " +
                       std::to_string(i) + "</string>\n\t<key>scope</key>\n\t<string>" + scope +
                       "</string>\n\t<key>settings</key>\n\t<dict>\n";
    // These patterns go into the XML unescaped, which works because they contain neither "<" nor
    // "&".
    text += "\t\t<key>increaseIndentPattern</key>\n\t\t<string>^.*\\{[^}\"']*$|^\\s*(if|for|"
            "while)\\b.*:\\s*$</string>\n"
            "\t\t<key>decreaseIndentPattern</key>\n\t\t<string>^\\s*\\}|^\\s*(end|fi|done)"
            "\\b</string>\n\t\t<key>preserveIndent</key>\n\t\t<true/>\n"
            "\t\t<key>shellVariables</key>\n\t\t<array>\n";
    // The names run TM_COMMENT_START, TM_COMMENT_START_2, TM_COMMENT_START_3: the first has no
    // suffix and v = 1 gives "_2".
    for (int v = 0; v < 3; ++v)
        text +=
            "\t\t\t<dict>\n\t\t\t\t<key>name</key>\n\t\t\t\t<string>TM_COMMENT_START" +
            std::string(v ? "_" + std::to_string(v + 1) : "") +
            "</string>\n\t\t\t\t<key>value</key>\n\t\t\t\t<string>// </string>\n\t\t\t</dict>\n";
    text += "\t\t</array>\n\t</dict>\n\t<key>uuid</key>\n\t<string>" + std::to_string(rng()) +
            "</string>\n</dict>\n</plist>\n";
    return text;
}

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// Sorts its own copy, so the caller's order is kept. `v` must not be empty; nine values give the
// one at index 4.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    // "hits N": only N reloads from the summary (for a profiler).
    const int hit_only = argc > 2 && std::string(argv[1]) == "hits" ? std::atoi(argv[2]) : 0;
    // mkdtemp overwrites the X's in place, so this has to be a writable array; afterwards it holds
    // the folder's path.
    char pattern[] = "/tmp/lumarin-meta-bench-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const fs::path root = pattern;
    fs::create_directories(root / "Cache");
    // A fixed seed, so every run parses the same documents.
    std::mt19937 rng(20261216);
    size_t bytes = 0;
    // The modulus spreads the files over 40 package folders, 25 in each.
    for (int i = 0; i < file_count; ++i) {
        const fs::path file = root / "Packages" / ("Package " + std::to_string(i % 40)) /
                              ("Prefs " + std::to_string(i) + ".tmPreferences");
        fs::create_directories(file.parent_path());
        const std::string text = document(rng, i);
        bytes += text.size();
        // The temporary stream is closed at the end of this statement, before utime below; a later
        // flush would replace the fixed modification time.
        std::ofstream(file, std::ios::binary) << text;
        struct utimbuf times {
            1700000000, 1700000000
        };
        utime(file.c_str(), &times);
    }

    resource_loader tree([](substring) { return by_bytes; }, ".lumarin-package");
    tree.mount(
        {{"Packages/", (root / "Packages").string()}, {"Cache/", (root / "Cache").string()}});
    quiet_target quiet;
    MetaInfoManager meta(tree, &quiet);
    // The constructor has already loaded the documents. A different count would mean the timings
    // cover another amount of work, so the run stops here.
    if (meta.documents().size() != file_count) {
        std::fprintf(stderr, "loaded %zu documents\n", meta.documents().size());
        return 1;
    }

    if (hit_only) {
        for (int i = 0; i < hit_only; ++i)
            meta.reload();
        fs::remove_all(root);
        return 0;
    }
    const fs::path summary = root / "Cache/Default/Meta Info Summary.cache";
    std::vector<double> hit, miss;
    for (int round = 0; round < 9; ++round) {
        // Each timed reload writes the summary again, so it is deleted every round, before the
        // clock starts.
        fs::remove(summary);
        const auto start = std::chrono::steady_clock::now();
        meta.reload();
        miss.push_back(ms_since(start));
    }
    // Must follow the miss rounds: the last of them leaves the summary that these reloads read.
    for (int round = 0; round < 9; ++round) {
        const auto start = std::chrono::steady_clock::now();
        meta.reload();
        hit.push_back(ms_since(start));
    }
    const double hit_ms = median(hit), miss_ms = median(miss);
    std::printf("MetaInfoManager::reload, %d files (%.1f MB of XML), median of 9:\n", file_count,
                bytes / 1e6);
    std::printf("  summary hit:   %8.2f ms\n", hit_ms);
    std::printf("  summary miss:  %8.2f ms  (%.1fx the hit)\n", miss_ms, miss_ms / hit_ms);

    const std::string python = "import plistlib,glob,time\n"
                               "fs=sorted(glob.glob('" +
                               (root / "Packages").string() +
                               "/*/*.tmPreferences'))\n"
                               "best=1e9\n"
                               "for _ in range(5):\n"
                               "  t=time.perf_counter()\n"
                               "  for f in fs:\n"
                               "    with open(f,'rb') as h: plistlib.load(h)\n"
                               "  best=min(best,time.perf_counter()-t)\n"
                               "print('%.2f' % (best*1000))\n";
    const fs::path script = root / "plistlib_peer.py";
    std::ofstream(script) << python;
    // The script's line brings its own newline. Without Python or its output the line is left out,
    // and the exit status stays the same.
    if (FILE* pipe = popen(("/usr/bin/python3 '" + script.string() + "'").c_str(), "r")) {
        char line[64] = {};
        if (fgets(line, sizeof line, pipe))
            std::printf("  Python plistlib.load of the same files (best of 5): %s", line);
        pclose(pipe);
    }
    fs::remove_all(root);
    // Success needs a hit at least ten times faster than a miss and under 20 ms. For example, 5 ms
    // against 60 ms returns 0, while 5 ms against 40 ms returns 2; status 1 is kept for a failed
    // setup.
    return hit_ms * 10 <= miss_ms && hit_ms < 20 ? 0 : 2;
}
