// Arbitrary bytes as an image of any readable format (PNG, JPEG, GIF).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "image_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    if (decode_image(data, size, pixels, width, height)) {
        if (width <= 0 || height <= 0 || pixels.size() != size_t(width) * size_t(height))
            std::abort();
    }
    return 0;
}
