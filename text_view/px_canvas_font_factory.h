#pragma once
// px_canvas_font_factory: the text view's fonts by request. One font object per (face, points,
// flags) for the factory's whole life, so that views with the same settings share their fonts
// and the advances measured for them. "#Null" gives a NullFont; every other face opens through
// the font registry (a face that is not installed falls back there, with one log line). The
// factory owns every font it made. UI thread only.

#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "font_factory.h"

class UnicodeFont;

class px_canvas_font_factory final : public FontFactory {
public:
    // `dpi_scale`: the UI scale lengths are multiplied by.
    explicit px_canvas_font_factory(double dpi_scale = 1.0);
    ~px_canvas_font_factory() override;
    px_canvas_font_factory(const px_canvas_font_factory&) = delete;
    px_canvas_font_factory& operator=(const px_canvas_font_factory&) = delete;

    MeasuringFont* get_font(substring face, float points, uint32_t flags) override;
    double dpi_scale_round(double length) const override;
    // The same request as get_font, typed for the text view's drawing.
    UnicodeFont* unicode_font(substring face, float points, uint32_t flags);

    // Points to pixels: floor(points × 96 / 72 + 0.5), in single precision.
    static float pixel_size(float points);
    size_t font_count() const { return m_fonts.size(); }

private:
    // Compared by the name's bytes, then its length, then the size, then the flags.
    using font_cache_key = std::tuple<std::string, float, uint32_t>;

    double m_dpi_scale;
    std::map<font_cache_key, std::unique_ptr<UnicodeFont>> m_fonts;
};
