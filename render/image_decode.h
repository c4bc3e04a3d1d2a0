#pragma once
// Decoding of image files into 32-bit premultiplied pixels (A·2^24 + R·2^16 + G·2^8 + B).
//
// The bytes come from packages, popups and files: a failure is false (and a log line for PNG),
// never a crash or a read outside the data. Images are bounded: at most 16384 pixels a side and
// 64 megapixels, and callers pass a lower pixel bound where they show small pictures. Memory
// follows the data: output rows are made as decoded rows arrive, so a header that claims a huge
// picture over a few bytes fails (the data end too soon) before the picture's memory is taken.

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int32_t max_image_side = 16384;
constexpr int64_t max_image_pixels = int64_t(64) << 20;
// Pictures of popups and HTML pages: a screenful or so, far below what an image view shows.
constexpr int64_t max_html_image_pixels = int64_t(4) << 20;

struct decoded_png {
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0; // bytes: (width × 4 + 15) rounded down to a multiple of 16
    bool has_alpha = false;
    std::vector<uint32_t> pixels; // stride / 4 × height
};

// PNG of any colour type and depth: palette, grey and tRNS are expanded, 16-bit samples keep their
// high byte. Logs "invalid file" when the data are not a readable PNG (also when they end before
// the last row), "image too large" above max_pixels (capped at max_image_pixels).
bool decode_png(const uint8_t* data, size_t size, decoded_png& out,
                int64_t max_pixels = max_image_pixels);

// PNG, JPEG (grey, colour, CMYK and YCCK), or the first frame of a GIF, into width × height pixels
// (rows of width × 4 bytes). False for data that end before the picture does and for pictures of
// more than max_pixels (capped at max_image_pixels).
bool decode_image(const uint8_t* data, size_t size, std::vector<uint32_t>& pixels, int& width,
                  int& height, int64_t max_pixels = max_image_pixels);
