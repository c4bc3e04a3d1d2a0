#pragma once
// Installed faces through fontconfig: whether a face exists (listing only, never matching, since
// matching always answers) and which file to open for a face, bold and italic.

#include <cstdint>
#include <string>

#include "substring.h"

struct font_file {
    std::string path;
    int32_t index = 0;
};

// Some installed font of family `face` has a full name whose font_name_key begins with the face's.
// Only the first 31 characters of the face take part, as in a LOGFONT face name.
bool fontconfig_face_exists(substring face);

// The file for an installed face: a family (the style nearest to bold/italic) or a full name.
// False when no installed face has that name.
bool find_font_file(substring face, bool bold, bool italic, font_file& out);

// The file fontconfig chooses for a generic family ("monospace", "sans-serif"), and that file's
// first family name. False only when no font at all is installed.
bool match_generic_font(const char* generic, bool bold, bool italic, font_file& out,
                        std::string* family = nullptr);

// The generic family that stands in for a face that is not installed: "sans-serif" for the
// desktop's names ("Segoe UI", "MS Sans Serif", "sans-serif", "system"), else "monospace".
const char* generic_family_for(const char* face);
