#pragma once
// What the mini-HTML engine needs from the platform: fonts to measure text with and the sizes of
// images. The HTML control supplies implementations over the font registry and the texture table;
// tests supply fixed-metric ones.

#include <string>

#include "substring.h"

namespace minihtml {

class font_face {
public:
    virtual ~font_face() = default;
    // Logical pixels.
    virtual double ascent() const = 0;
    virtual double descent() const = 0;
    virtual double line_gap() const = 0;
    virtual double text_width(substring utf8) const = 0;
};

// The style a face is asked for, combined with |.
enum face_style : int {
    face_regular = 0,
    face_bold = 1,
    face_italic = 2,
};
constexpr face_style operator|(face_style a, face_style b) {
    return face_style(int(a) | int(b));
}
constexpr face_style operator&(face_style a, face_style b) {
    return face_style(int(a) & int(b));
}

class font_factory {
public:
    virtual ~font_factory() = default;
    virtual bool has_font(substring family) = 0;
    // The face stays valid until handed back through release_font.
    virtual font_face* get_font(substring family, float size, face_style style) = 0;
    virtual void release_font(font_face* face) = 0;
};

struct image_extent {
    double width = 0;
    double height = 0;
};

class image_loader {
public:
    virtual ~image_loader() = default;
    // The image's size in logical pixels, or a guess while it is not known.
    virtual image_extent image_size(const std::string& url) = 0;
};

} // namespace minihtml
