// Fuzzes snippet files: the input's first byte picks the format (odd: property list, even: XML),
// the rest is the file. Errors go to a silent target; a parsed snippet has a path and a
// description, and its content is valid UTF-8 when read from XML.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "snippet_manager.h"
#include "unicode.h"

namespace {
class silent_target : public notification_target {
public:
    void show_error(const std::string&) override {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    bool plist = data[0] & 1;
    std::vector<char> text(reinterpret_cast<const char*>(data) + 1,
                           reinterpret_cast<const char*>(data) + size);
    text.push_back(0);
    const char* path = plist ? "Packages/F/f.tmSnippet" : "Packages/F/f.lumarin-snippet";
    silent_target errors;
    std::unique_ptr<Snippet> s = parse_snippet_file(substring(path), text.data(), &errors);
    if (s) {
        CHECK(s->path == path);
        CHECK(!s->description.empty());
        if (!plist)
            CHECK(!s->content.empty() && !utf8_to_u32string(substring(s->content)).empty());
    }
    return 0;
}
