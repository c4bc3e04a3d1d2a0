// Fuzzes "data:" URLs of HTML images: the base64 reader and the decoding of what it yields into a
// texture. A URL of any bytes gives a texture or a broken image, never more bytes than the URL
// can hold.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "px_image_loader.h"
#include "texture_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string url = "data:" + std::string(reinterpret_cast<const char*>(data), size);
    std::vector<uint8_t> bytes = px_image_loader::decode_data_url(substring(url));
    CHECK(bytes.size() <= size * 3 / 4 + 3);

    texture_table textures;
    SP<px_image_loader> loader(new px_image_loader(textures));
    int32_t id = loader->load(url);
    CHECK(id >= 0 && loader->load(url) == id);
    minihtml::image_extent extent = loader->image_size(url);
    CHECK(extent.width >= 0 && extent.height >= 0);
    return 0;
}
