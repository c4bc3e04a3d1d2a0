// Fuzzes the meta info summary cache: the input is the body after the stamp list (the number of
// values and the values in the binary property-list form); it is written as the summary of a
// package tree whose stamps it then matches, and the manager reloads from it and answers
// queries. Any damage must read as a miss (the files are read again), never a crash.
#include <cstdint>
#include <vector>

#include "byte_buffer.h"
#include "cache_file.h"
#include "meta_info_fuzz_support.h"

namespace {

constexpr const char* preferences =
    R"(<?xml version="1.0"?><plist version="1.0"><dict><key>scope</key><string>source.x</string>)"
    R"(<key>settings</key><dict><key>increaseIndentPattern</key><string>^.*\{$</string>)"
    R"(</dict></dict></plist>)";

struct fixture {
    fixture() {
        files.write("Packages/X/Indent.tmPreferences", preferences,
                    std::char_traits<char>::length(preferences), 1700000000);
        files.tree.rescan();
        arena paths;
        std::vector<file_info> found;
        files.tree.find_files("*.tmPreferences", found, paths);
        times = meta_info_stamps(files.tree, found);
        meta = std::make_unique<MetaInfoManager>(files.tree, &quiet);
    }
    meta_info_fuzz::package_tree files;
    meta_info_fuzz::quiet_target quiet;
    std::vector<uint64_t> times;
    std::unique_ptr<MetaInfoManager> meta;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fixture f;
    byte_buffer body;
    body.write_u32(static_cast<uint32_t>(f.times.size()));
    for (uint64_t t : f.times)
        body.write_u64(t);
    body.append(data, size);
    CHECK(write_cache_file(f.files.tree, meta_info_summary_path, meta_info_summary_magic,
                           meta_info_summary_key(), body.str()));
    f.meta->reload();
    meta_info_fuzz::run_queries(*f.meta);
    return 0;
}
