// value_dump: reads files with the system's own readers and prints the values they hold, for
// tests and for checking a file by hand.
//
//   value_dump [--pretty] FILE...
//
// Each FILE is read as JSON. On success its value is printed in the compact form on one line (or,
// with --pretty, in the indented form). On a parse error the line is
// "error: MESSAGE at line L column C" (zero-based). Output goes to stdout in the order of the
// files. Exit status: 0 when every file read, 1 when one failed to parse, 2 on a usage error or a
// file that cannot be opened.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "char_buffer.h"
#include "json.h"
#include "value.h"

namespace {

bool read_file(const char* path, std::string& out) {
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        out.append(chunk, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

void usage() {
    std::fputs("usage: value_dump [--pretty] FILE...\n", stderr);
}

}  // namespace

int main(int argc, char** argv) {
    bool pretty = false;
    int first = 1;
    if (first < argc && std::strcmp(argv[first], "--pretty") == 0) {
        pretty = true;
        ++first;
    }
    if (first >= argc) {
        usage();
        return 2;
    }
    int status = 0;
    for (int i = first; i < argc; ++i) {
        std::string text;
        if (!read_file(argv[i], text)) {
            std::fprintf(stderr, "value_dump: cannot read %s: %s\n", argv[i], std::strerror(errno));
            return 2;
        }
        value v;
        int32_t line = 0;
        int32_t column = 0;
        const char* message = nullptr;
        char_buffer out;
        if (!parse_json(substring(text), v, &line, &column, &message)) {
            out.appendf("error: %s at line %d column %d\n", message, line, column);
            status = 1;
        } else if (pretty) {
            json_pretty_writer::write(v, out);
        } else {
            v.to_json(out);
            out.push_back('\n');
        }
        std::fwrite(out.data(), 1, out.size(), stdout);
    }
    return std::fflush(stdout) == 0 ? status : 2;
}
