// value_dump: reads files with the system's own readers and prints the values they hold, for
// tests and for checking a file by hand.
//
//   value_dump [--pretty] [--yaml | --plist] FILE...
//
// Each FILE is read as JSON, or with --yaml as YAML (parse_yaml), or with --plist as an XML
// property list (parse_plist_xml, then plist_value::to_value). On success its value is printed in
// the compact form on one line (or, with --pretty, in the indented form). On a parse error the line
// is "error: MESSAGE at line L column C" (zero-based); a plist error is "error: " and the
// ParseException's text. Output goes to stdout in the order of the
// files. Exit status: 0 when every file read, 1 when one failed to parse, 2 on a usage error or a
// file that cannot be opened.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <yaml-cpp/exceptions.h>

#include "char_buffer.h"
#include "file_system.h"
#include "json.h"
#include "parse_exception.h"
#include "plist.h"
#include "value.h"
#include "yaml.h"

namespace {

void usage() {
    std::fputs("usage: value_dump [--pretty] [--yaml | --plist] FILE...\n", stderr);
}

enum class input_format { json, yaml, plist };

// Reads `text` in the format into `v`; on failure appends the error line to `out`.
bool read_value(input_format format, std::string& text, value& v, char_buffer& out) {
    int32_t line = 0;
    int32_t column = 0;
    switch (format) {
    case input_format::json: {
        const char* message = nullptr;
        if (parse_json(substring(text), v, &line, &column, &message))
            return true;
        out.appendf("error: %s at line %d column %d\n", message, line, column);
        return false;
    }
    case input_format::yaml:
        try {
            std::string message;
            if (parse_yaml(text, v, &line, &column, &message))
                return true;
            out.appendf("error: %s at line %d column %d\n", message.c_str(), line, column);
        } catch (const YAML::Exception& e) {
            out.appendf("error: %s at line %d column %d\n", e.msg.c_str(), e.mark.line,
                        e.mark.column);
        }
        return false;
    case input_format::plist:
        try {
            plist_document document;
            plist_value read;
            parse_plist_xml("value_dump", text.data(), read, document);
            v = read.to_value();
            return true;
        } catch (const ParseException& e) {
            out.appendf("error: %s\n", e.what());
        }
        return false;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    bool pretty = false;
    int first = 1;
    input_format format = input_format::json;
    for (; first < argc && argv[first][0] == '-' && argv[first][1] == '-'; ++first) {
        if (std::strcmp(argv[first], "--pretty") == 0) {
            pretty = true;
        } else if (std::strcmp(argv[first], "--yaml") == 0) {
            format = input_format::yaml;
        } else if (std::strcmp(argv[first], "--plist") == 0) {
            format = input_format::plist;
        } else {
            usage();
            return 2;
        }
    }
    if (first >= argc) {
        usage();
        return 2;
    }
    int status = 0;
    for (int i = first; i < argc; ++i) {
        std::string text;
        if (!read_file_to_string(argv[i], text, INT64_MAX)) {
            std::fprintf(stderr, "value_dump: cannot read %s: %s\n", argv[i], std::strerror(errno));
            return 2;
        }
        value v;
        char_buffer out;
        if (!read_value(format, text, v, out)) {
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
