#pragma once
// Shared body of the colour scheme fuzzers: a definition read from the bytes is built into a
// scheme, whose globals and a few styles are then asked for.
#include "color_scheme_file.h"
#include "styler.h"
#include "value.h"

inline void fuzz_build_and_style(const SchemeDefinition& definition) {
    SP<SelectorStyler> scheme = make_sp<SelectorStyler>();
    build_color_scheme(definition, *scheme);
    for (const char* scope :
         {"", "source.c", "source.c string.quoted.double", "text.html meta.tag entity.name.tag",
          "region.redish", "comment.line punctuation.definition"})
        scheme->style_for_scope_path(substring(scope));
    (void)scheme->globals().to_value();
}
