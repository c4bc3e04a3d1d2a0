#pragma once
// Font tests and fuzzers see only the two test font packages (DejaVu and the Droid fallback),
// with the system's fontconfig rules, so that face lookups agree on every machine. Must run
// before the first fontconfig call of the process.

#include <cstdlib>
#include <string>

inline void pin_test_fonts(const char* source_dir) {
    std::string conf = std::string(source_dir) + "/render/testdata/fonts.conf";
    setenv("FONTCONFIG_FILE", conf.c_str(), 1);
}
