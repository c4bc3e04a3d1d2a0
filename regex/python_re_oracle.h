/*
 * Questions are built as single text lines, and a whole batch goes to one python3 process through
 * a temporary file; its output lines come back as the answers. Tabs separate fields and newlines
 * separate questions, so texts and patterns travel as hex, which can contain neither. An answer
 * belongs to a question only by its position.
 */
#pragma once
// Test support: asks Python's re (testdata/python_re_oracle.py) for the answers the differential
// tests compare against. Header-only; used by the regex tests alone.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "unicode.h"
#include "usubstring.h"

namespace python_re {

// These equal re.IGNORECASE, re.MULTILINE and re.DOTALL, so they can be or-ed and sent as a plain
// number.
constexpr int flag_ignore_case = 2;
constexpr int flag_multiline = 8;
constexpr int flag_dot_all = 16;

inline std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Unsigned, so that c >> 4 stays within 0 to 15: byte 0xE9 gives "e9", not a negative index.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

inline std::string hex(const ustring& text) {
    return hex(utf32_to_string(text));
}

inline std::string unhex(const std::string& h) {
    std::string out;
    // Writing the bound as i + 1 avoids unsigned wraparound on an empty string; an odd last digit
    // is ignored.
    for (size_t i = 0; i + 1 < h.size(); i += 2) {
        out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    }
    return out;
}

// A question for re.sub applied in turn for each substitution, starting from `text`.
struct substitution {
    int flags;
    int count;
    ustring pattern;
    ustring repl;
};
inline std::string sub_question(const ustring& text, const std::vector<substitution>& subs) {
    std::string q = "sub\t" + hex(text);
    for (const auto& s : subs) {
        q += "\t" + std::to_string(s.flags) + "\t" + std::to_string(s.count) + "\t" +
             hex(s.pattern) + "\t" + hex(s.repl);
    }
    return q;
}

inline std::string search_question(int flags, int pos, const ustring& pattern,
                                   const ustring& text) {
    return "search\t" + std::to_string(flags) + "\t" + std::to_string(pos) + "\t" + hex(pattern) +
           "\t" + hex(text);
}

// One answer per question, in order; fails the test (and returns fewer answers) when Python
// cannot be run.
inline std::vector<std::string> ask(const std::vector<std::string>& questions) {
    std::string path_text =
        (std::filesystem::temp_directory_path() / "lumarin_python_re_XXXXXX").string();
    // mkstemp overwrites the X characters in place, so path_text must outlive path.
    char* path = path_text.data();
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    if (fd < 0) {
        return {};
    }
    close(fd);
    {
        // The inner scope closes and flushes the stream before Python opens the file.
        std::ofstream out(path);
        for (const auto& q : questions) {
            out << q << "\n";
        }
    }
    std::string command = std::string("python3 ") + LUMARIN_SOURCE_DIR +
                          "/regex/testdata/python_re_oracle.py " + path;
    std::vector<std::string> answers;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::string line;
        // An int keeps EOF distinct from byte 0xFF.
        int c;
        while ((c = std::fgetc(pipe)) != EOF) {
            if (c == '\n') {
                answers.push_back(line);
                line.clear();
            } else {
                line += static_cast<char>(c);
            }
        }
        // pclose waits for Python to exit, so the file can be removed afterwards.
        EXPECT_EQ(pclose(pipe), 0) << command;
    }
    std::remove(path);
    EXPECT_EQ(answers.size(), questions.size()) << "python3 did not answer every question";
    return answers;
}

} // namespace python_re
