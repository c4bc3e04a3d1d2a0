// Folder entries as projects and sessions give them: JSON read into a folder list (over catalogues
// that scan nothing), written back, read into a second list and written again. Nothing may crash,
// the second description equals the first, and the entries read again over the list they made
// update it in place without changing its description.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "char_buffer.h"
#include "folder_list.h"
#include "fuzz_check.h"
#include "json.h"
#include "value.h"

namespace {

std::string folder_fuzz_json(const value& v) {
    char_buffer out;
    v.to_json(out);
    return std::string(out.data(), out.size());
}

std::string folder_fuzz_round(const value& entries, substring base) {
    SP<folder_list> list = make_sp<folder_list>(nullptr, nullptr);
    list->load_folders(entries, base);
    CHECK(list->pending_loads() == 0);
    value out;
    list->write_folders(out, base);
    CHECK(out.is_array() && out.as_array().size() == list->folders().size());
    // The same entries read again name the same folders: they are updated in place, and the
    // description stays as it was.
    if (!list->folders().empty()) {
        CHECK(list->update_folders(entries, base));
        value again;
        list->write_folders(again, base);
        CHECK(again == out);
    }
    list->remove_all_folders();
    return folder_fuzz_json(out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool installed = [] {
        // A folder with no catalogue: its entry is all that is kept.
        folder_list::set_catalogue_maker_for_testing(
            [](substring, include_exclude_filter, include_exclude_filter, std::vector<file_pattern>,
               bool, std::unique_ptr<catalogue_loaded_callback>) { return SP<catalogue>(); });
        return true;
    }();
    (void)installed;
    value v;
    if (!parse_json(substring(reinterpret_cast<const char*>(data),
                              reinterpret_cast<const char*>(data) + size),
                    v))
        return 0;
    for (substring base : {substring(), substring("/base/dir")}) {
        std::string first = folder_fuzz_round(v, base);
        value written;
        CHECK(parse_json(substring(first), written));
        std::string second = folder_fuzz_round(written, base);
        if (first != second) {
            std::fprintf(stderr, "first:  %s\nsecond: %s\n", first.c_str(), second.c_str());
            std::abort();
        }
    }
    return 0;
}
