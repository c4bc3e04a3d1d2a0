#pragma once
// Decoding of image files into 32-bit premultiplied pixels (A·2^24 + R·2^16 + G·2^8 + B).
//
// The bytes come from packages, popups and files: a failure is false (and a log line for PNG),
// never a crash or a read outside the data. Images are bounded: at most 16384 pixels a side and
// 64 megapixels.

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int32_t max_image_side = 16384;
constexpr int64_t max_image_pixels = int64_t(64) << 20;

struct decoded_png {
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;  // bytes: (width × 4 + 15) rounded down to a multiple of 16
    bool has_alpha = false;
    std::vector<uint32_t> pixels;  // stride / 4 × height
};

// PNG of any colour type and depth: palette, grey and tRNS are expanded, 16-bit samples keep their
// high byte. Logs "invalid file" when the data are not a readable PNG.
bool decode_png(const uint8_t* data, size_t size, decoded_png& out);

// PNG, JPEG, or the first frame of a GIF, into width × height pixels (rows of width × 4 bytes).
bool decode_image(const uint8_t* data, size_t size, std::vector<uint32_t>& pixels, int& width,
                  int& height);
