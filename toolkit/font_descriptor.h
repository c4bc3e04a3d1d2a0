#pragma once
// font_descriptor: the font a control asks for (face, size in points, bold, italic), a sub-object
// whose properties themes set as "font.face", "font.size" and so on. Opening the font itself
// belongs to the font registry. UI thread only.

#include <cstdint>
#include <string>

struct class_info;
class cached_font;

class font_descriptor {
public:
    static constexpr int32_t flag_bold = 1;
    static constexpr int32_t flag_italic = 2;

    static const class_info* get_class_info();

    font_descriptor() = default;
    // A copy asks for the same font and opens its own reference when first used.
    font_descriptor(const font_descriptor& other);
    font_descriptor& operator=(const font_descriptor& other);
    ~font_descriptor();

    // The font for face (or "system" when empty), size (11 when 0) and flags; held until a setter
    // drops it. Never null.
    cached_font* get_font();

    // Each setter does nothing when the value is unchanged.
    void set_face(std::string face);
    void set_size(float size);
    void set_bold(bool bold);
    void set_italic(bool italic);
    // The whole flag word: bold and italic in bits 0 and 1, the theme's font options above.
    void set_flags(int32_t flags);

    std::string face() const { return m_face; }
    float size() const { return m_size; }
    bool bold() const { return (m_flags & flag_bold) != 0; }
    bool italic() const { return (m_flags & flag_italic) != 0; }
    int32_t flags() const { return m_flags; }

private:
    void drop_font();

    std::string m_face;
    float m_size = 0;
    int32_t m_flags = 0;
    cached_font* m_font = nullptr;
};
