#pragma once
// Face names such as "Source Code Pro Semibold" split into family, style word and weight class
// (1 thin .. 10 black; 5 regular), for resolving faces that are not installed under that name.

#include <cstdint>
#include <string>

#include "substring.h"

struct font_face_name {
    std::string family;
    std::string style; // the style word as it stands in the name; empty when none
    int32_t weight = 5;
};

// The first style word, in the fixed table order, that ends the name (ignoring ASCII case) and is
// shorter than it wins; a blank or hyphen before it is cut off too. Any bytes are accepted.
font_face_name parse_font_face_name(substring name);
