// lumarin_edit FILE [SCRIPT]: opens FILE in a buffer and view with the shipped packages (syntax,
// settings and key map), runs an edit script (edit_script.h) read from SCRIPT or standard input,
// and prints a JSON report: the resulting text, the selections (offsets, row and column) and the
// status texts. The file itself is not changed. A script that does not parse prints
// "error: MESSAGE at line L column C" and exits with 1.
//
// The packages come from --packages DIR, else $LUMARIN_PACKAGES, else the source tree's
// "packages" folder this tool was built from.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "clock.h"
#include "edit_script.h"
#include "edit_session.h"
#include "unicode.h"

namespace {

uint32_t g_tick = 1000000;

uint32_t injected_tick() {
    return g_tick;
}

void advance_clock(int64_t milliseconds) {
    g_tick += static_cast<uint32_t>(milliseconds);
}

bool read_all(std::istream& in, std::string& out) {
    std::stringstream bytes;
    bytes << in.rdbuf();
    out = bytes.str();
    return !in.bad();
}

int usage() {
    std::fprintf(stderr, "usage: lumarin_edit [--packages DIR] FILE [SCRIPT]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string packages = LUMARIN_PACKAGES_SOURCE_DIR;
    if (const char* env = std::getenv("LUMARIN_PACKAGES"); env && *env)
        packages = env;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--packages") == 0 && i + 1 < argc)
            packages = argv[++i];
        else
            args.push_back(argv[i]);
    }
    if (args.empty() || args.size() > 2)
        return usage();

    std::ifstream file(args[0], std::ios::binary);
    std::string bytes;
    if (!file || !read_all(file, bytes)) {
        std::fprintf(stderr, "error: cannot read %s\n", args[0].c_str());
        return 1;
    }
    const ustring text = utf8_to_u32string(substring(bytes));
    if (text.empty() && !bytes.empty()) {
        std::fprintf(stderr, "error: %s is not UTF-8 text\n", args[0].c_str());
        return 1;
    }

    std::string script_text;
    if (args.size() == 2) {
        std::ifstream script(args[1], std::ios::binary);
        if (!script || !read_all(script, script_text)) {
            std::fprintf(stderr, "error: cannot read %s\n", args[1].c_str());
            return 1;
        }
    } else if (!read_all(std::cin, script_text)) {
        std::fprintf(stderr, "error: cannot read the script from standard input\n");
        return 1;
    }
    std::vector<edit_step> steps;
    edit_script_error error;
    if (!read_edit_script(substring(script_text), steps, error)) {
        std::printf("%s\n", error.text().c_str());
        return 1;
    }

    const char* tmp = std::getenv("TMPDIR");
    std::string cache_template = std::string(tmp && *tmp ? tmp : "/tmp") + "/lumarin_edit.XXXXXX";
    std::vector<char> cache_name(cache_template.begin(), cache_template.end());
    cache_name.push_back(0);
    if (!mkdtemp(cache_name.data())) {
        std::fprintf(stderr, "error: cannot make a cache folder in %s\n", cache_template.c_str());
        return 1;
    }
    const std::filesystem::path cache(cache_name.data());
    int status = 0;
    set_clock_tick_source(injected_tick);
    {
        shipped_packages shipped(packages, cache.string());
        for (const std::string& e : shipped.errors)
            std::fprintf(stderr, "warning: %s\n", e.c_str());
        edit_session session(shipped, std::filesystem::path(args[0]).filename().string(), text);
        std::vector<std::string> skipped;
        run_edit_script(session, steps, advance_clock, skipped);
        std::fputs(edit_report_json(session, skipped).c_str(), stdout);
    }
    set_clock_tick_source(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(cache, ignored);
    return status;
}
