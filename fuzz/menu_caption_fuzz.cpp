// Menu captions and mnemonics come from packages: any bytes give a valid UTF-8 label, with at most
// one marker that is not doubled, placed before a whole character.
#include <cstdint>
#include <string>

#include <glib.h>

#include "fuzz_check.h"
#include "px_menu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t split = input.find('\0');
    std::string caption(input.substr(0, split));
    std::string mnemonic =
        split == std::string_view::npos ? "" : std::string(input.substr(split + 1));
    if (mnemonic.find('\0') != std::string::npos)
        mnemonic.resize(mnemonic.find('\0'));
    for (char marker : {'_', '&'}) {
        std::string label = px_menu_caption(
            caption, split == std::string_view::npos ? nullptr : mnemonic.c_str(), marker);
        CHECK(g_utf8_validate(label.data(), gssize(label.size()), nullptr));
        int single_markers = 0;
        for (size_t i = 0; i < label.size(); ++i) {
            if (label[i] != marker)
                continue;
            if (i + 1 < label.size() && label[i + 1] == marker) {
                ++i;
                continue;
            }
            ++single_markers;
            CHECK(i + 1 < label.size());
            CHECK((static_cast<unsigned char>(label[i + 1]) & 0xC0) != 0x80);
        }
        CHECK(single_markers <= 1);
        CHECK(single_markers == 0 || !mnemonic.empty());
    }
    return 0;
}
