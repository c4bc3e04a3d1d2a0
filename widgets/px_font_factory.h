#pragma once
// px_font_factory: the faces of the HTML engine from the font registry. CSS generic families go to
// fontconfig's families of those names; "system" is the registry's system face. UI thread only.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "html/html_font.h"

class cached_font;

class px_font_face : public minihtml::font_face {
public:
    // Takes over one reference to `font`.
    explicit px_font_face(cached_font* font);
    ~px_font_face() override;
    px_font_face(const px_font_face&) = delete;
    px_font_face& operator=(const px_font_face&) = delete;

    double ascent() const override { return m_ascent; }
    double descent() const override { return m_descent; }
    double line_gap() const override { return 0; }
    double text_width(substring utf8) const override;

    cached_font* font() const { return m_font; }

private:
    struct text_hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };

    cached_font* m_font;
    float m_ascent;
    float m_descent;
    // Widths in device units by text: a popup measures the same few words over and over, and
    // shaping dominates a build without this.
    mutable std::unordered_map<std::string, double, text_hash, std::equal_to<>> m_widths;
};

class px_font_factory : public minihtml::font_factory {
public:
    // base_flags: the font option bits (font_option_flag) every face is opened with.
    explicit px_font_factory(int32_t base_flags = 0) : m_base_flags(base_flags) {}
    ~px_font_factory() override;
    px_font_factory(const px_font_factory&) = delete;
    px_font_factory& operator=(const px_font_factory&) = delete;
    void set_base_flags(int32_t flags) { m_base_flags = flags; }
    int32_t base_flags() const { return m_base_flags; }

    // "monospace", "sans-serif" and "serif" (any case) to the family fontconfig chooses for them;
    // any other name unchanged.
    static std::string generic_family(substring family);

    bool has_font(substring family) override;
    minihtml::font_face* get_font(substring family, float size,
                                  minihtml::face_style style) override;
    void release_font(minihtml::font_face* face) override;

private:
    using face_key = std::tuple<std::string, float, int32_t>;
    struct shared_face {
        px_font_face* face = nullptr;
        int32_t refs = 0;
    };

    int32_t m_base_flags;
    // One face per request, shared by every element asking for it and kept a while after its last
    // release so the next build of a popup finds its measured words again.
    std::map<face_key, shared_face> m_faces;
    std::map<const minihtml::font_face*, std::map<face_key, shared_face>::iterator> m_by_face;
    std::vector<face_key> m_idle; // oldest first
};
