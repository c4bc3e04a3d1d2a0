#pragma once
// Test support: asks syntax/python_oracle.py (Python's re and json) for the answers the syntax
// tests compare against. Header-only.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "digest_test_support.h"

namespace python_oracle {

inline std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The answer lines for the question lines in `mode` ("match" or "json"); fails the test when
// Python cannot be run.
inline std::vector<std::string> ask(const std::string& mode,
                                    const std::vector<std::string>& questions) {
    digest_test::temp_folder folder;
    const std::string in = (folder.path() / "questions").string();
    const std::string out = (folder.path() / "answers").string();
    {
        std::ofstream file(in);
        for (const std::string& q : questions)
            file << q << "\n";
    }
    // The system's Python: another one may stand first on PATH.
    const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    const std::string command = std::string(python) + " " + LUMARIN_SOURCE_DIR +
                                "/syntax/python_oracle.py " + mode + " '" + in + "' '" + out + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<std::string> answers;
    std::ifstream file(out);
    for (std::string line; std::getline(file, line);)
        answers.push_back(line);
    return answers;
}

} // namespace python_oracle
