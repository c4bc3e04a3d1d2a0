#pragma once
// filter_font_descriptor: the font of a filter label, a sub-object that themes style. Unlike
// font_descriptor it has two pairs of properties, "face"/"size" for proportional use and
// "mono_face"/"mono_size" for monospace use, so one theme rule can set both and each descriptor
// takes the pair of its kind. Its defaults depend on its use (large or not, monospace or not).
// UI thread only.

#include <cstdint>
#include <string>

struct class_info;
class cached_font;

class filter_font_descriptor {
public:
    static const class_info* get_class_info();

    filter_font_descriptor(bool large, bool monospace);
    filter_font_descriptor(const filter_font_descriptor&) = delete;
    filter_font_descriptor& operator=(const filter_font_descriptor&) = delete;
    ~filter_font_descriptor();

    // The font, opened on first use and held until the face or size changes. Never null. With no
    // face the proportional default is "system" and the monospace default fontconfig's
    // "monospace" family; with no size 14 points when large, else 11 (10 for monospace without a
    // face).
    cached_font* font();

    // Nothing when locked or unchanged; else stores and drops the held font.
    void set_size(float size);
    // Nothing when locked or unchanged; else stores and drops the held font.
    void set_face(std::string face);
    void set_flags(int32_t flags);
    // While locked, face and size setters (and so theme properties) do nothing.
    void set_locked(bool locked) { m_locked = locked; }

    // Whether `font` was opened for exactly this face, size and flags; false for null.
    bool matches_font(const cached_font* font) const;

    const std::string& face() const { return m_face; }
    float size() const { return m_size; }
    int32_t flags() const { return m_flags; }
    bool large() const { return m_large; }
    bool monospace() const { return m_monospace; }
    bool locked() const { return m_locked; }

    // The theme properties: each pair writes only the descriptor of its kind; reading either
    // name of a pair gives the one face or size.
    std::string face_property() const { return m_face; }
    float size_property() const { return m_size; }
    void set_face_property(std::string face);
    void set_size_property(float size);
    void set_mono_face_property(std::string face);
    void set_mono_size_property(float size);

private:
    void drop_font();

    std::string m_face;
    float m_size = 0;
    int32_t m_flags = 0;
    cached_font* m_font = nullptr;
    bool m_large;
    bool m_monospace;
    bool m_locked = false;
};
