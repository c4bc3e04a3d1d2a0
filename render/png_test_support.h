#pragma once
// PNG files made in memory with libpng's own writer, for tests and benchmarks of the decoders.

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace png_test {

// width × height straight (not premultiplied) RGBA bytes, or RGB when channels is 3, as a PNG.
inline std::string encode(int32_t width, int32_t height, const std::vector<uint8_t>& samples,
                          int channels = 4) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, samples.data(), 0, nullptr))
        return {};
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, samples.data(), 0, nullptr))
        return {};
    out.resize(size);
    return out;
}

// One colour (straight RGBA) over the whole image.
inline std::string solid(int32_t width, int32_t height, uint8_t r, uint8_t g, uint8_t b,
                         uint8_t a = 255) {
    // Opaque colours make an RGB file, which decodes without alpha.
    std::vector<uint8_t> s;
    for (int32_t i = 0; i < width * height; ++i) {
        s.insert(s.end(), {r, g, b});
        if (a != 255)
            s.push_back(a);
    }
    return encode(width, height, s, a == 255 ? 3 : 4);
}

} // namespace png_test
