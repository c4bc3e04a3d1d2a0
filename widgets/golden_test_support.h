#pragma once
// Golden images of the widget tests: pixels as a PNG, and the PNG against widgets/testdata/NAME.png
// by ImageMagick's compare (absolute error count 0). LUMARIN_UPDATE_GOLDENS=1 rewrites the golden
// from what is drawn now instead (look at it before keeping it).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "digest_test_support.h"
#include "png_test_support.h"

namespace golden_test {

// 0x..RRGGBB pixels, row by row, as an RGB PNG.
inline std::string rgb_png(const std::vector<uint32_t>& pixels, int32_t width, int32_t height) {
    std::vector<uint8_t> rgb;
    rgb.reserve(pixels.size() * 3);
    for (uint32_t p : pixels)
        rgb.insert(rgb.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
    return png_test::encode(width, height, rgb, 3);
}

inline void expect_matches_golden(const std::string& png, const std::string& name) {
    ASSERT_FALSE(png.empty());
    std::string golden = std::string(LUMARIN_SOURCE_DIR) + "/widgets/testdata/" + name + ".png";
    if (std::getenv("LUMARIN_UPDATE_GOLDENS")) {
        std::ofstream(golden, std::ios::binary) << png;
        return;
    }
    digest_test::temp_folder tmp;
    std::string drawn = (tmp.path() / (name + ".png")).string();
    std::ofstream(drawn, std::ios::binary) << png;
    // compare prints the number of differing pixels on standard error.
    std::string ae = digest_test::output_of("compare-im6.q16 -metric AE '" + golden + "' '" +
                                            drawn + "' null: 2>&1");
    EXPECT_EQ(ae, "0") << name << ": " << ae;
}

} // namespace golden_test
