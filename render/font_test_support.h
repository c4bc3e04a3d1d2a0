#pragma once
// Font tests and fuzzers see only the two test font packages (DejaVu and the Droid fallback),
// with the system's fontconfig rules, so that face lookups agree on every machine. Must run
// before the first fontconfig call of the process.

#include <cstdlib>
#include <memory>
#include <string>

#include "font.h"
#include "font_registry.h"

inline void pin_test_fonts(const char* source_dir) {
    std::string conf = std::string(source_dir) + "/render/testdata/fonts.conf";
    setenv("FONTCONFIG_FILE", conf.c_str(), 1);
}

#ifdef LUMARIN_SOURCE_DIR
// For fuzzers, which have no main of their own: pins the fonts on the first call.
inline void pin_test_fonts_once() {
    static const bool pinned = (pin_test_fonts(LUMARIN_SOURCE_DIR), true);
    (void)pinned;
}
#endif

struct glyph_run_deleter {
    void operator()(glyph_run* r) const { free_glyph_run(r); }
};
using glyph_run_ptr = std::unique_ptr<glyph_run, glyph_run_deleter>;

// One reference to an open font, released at the end of the scope.
struct font_ref {
    cached_font* font;
    explicit font_ref(cached_font* f) : font(f) {}
    ~font_ref() { release_font(font); }
    font_ref(const font_ref&) = delete;
    font_ref& operator=(const font_ref&) = delete;
    cached_font* operator->() const { return font; }
};
