// Texts to open come from plugins and popups: whatever the bytes, only a web or mail URL or an
// absolute path reaches xdg-open, never as an option and never with a NUL byte.
#include <glib.h>

#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "px_shell.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    px_shell_target t = px_check_shell_target(text);
    if (!t.allowed) {
        CHECK(!t.reason.empty());
        return 0;
    }
    const std::string& a = t.argument;
    CHECK(!a.empty() && a[0] != '-');
    CHECK(a.find('\0') == std::string::npos);
    bool web = g_ascii_strncasecmp(a.c_str(), "http://", 7) == 0 ||
               g_ascii_strncasecmp(a.c_str(), "https://", 8) == 0 ||
               g_ascii_strncasecmp(a.c_str(), "mailto:", 7) == 0;
    CHECK(web || a[0] == '/');
    if (web)
        for (char c : a)
            CHECK(static_cast<unsigned char>(c) > 0x20 && c != 0x7F);
    return 0;
}
