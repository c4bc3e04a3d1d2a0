#pragma once
// Test support for the editing operations: sessions over the shipped packages (mounted from the
// source tree) and texts with their selections marked in them. Header-only.
//
// Marks: '¦' is a caret; '‹' and '›' are the anchor and the caret end of a non-empty region.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "clock.h"
#include "digest_test_support.h"
#include "edit_session.h"
#include "region_set.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "unicode.h"
#include "ustring.h"
#include "view_editing.h"

namespace edit_test {

inline shipped_packages& packages() {
    static digest_test::temp_folder cache;
    static digest_test::temp_folder extra;
    static shipped_packages shipped = [] {
        // A package of test preferences: plain text with round brackets that indent, as some
        // languages ask for, so that indent_to_bracket can be seen.
        std::filesystem::create_directories(extra.path() / "Bracket Test");
        std::ofstream(extra.path() / "Bracket Test" / "Parens.tmPreferences")
            << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>scope</key><string>text.plain</string><key>settings</key><dict>
<key>indentParens</key><true/></dict></dict></plist>)";
        return shipped_packages(LUMARIN_PACKAGES_SOURCE_DIR, cache.path().string(),
                                {extra.path().string()});
    }();
    return shipped;
}

inline std::string utf8(const ustring& text) {
    return ustring_to_string(text);
}

struct marked_text {
    ustring text;
    std::vector<SelectionRegion> regions;
};

inline marked_text parse_marks(const std::string& marked) {
    marked_text out;
    int64_t anchor = -1;
    for (char32_t c : utf8_to_u32string(substring(marked))) {
        const auto p = static_cast<int64_t>(out.text.size());
        if (c == U'¦')
            out.regions.emplace_back(p, p);
        else if (c == U'‹')
            anchor = p;
        else if (c == U'›')
            out.regions.emplace_back(anchor, p);
        else
            out.text += c;
    }
    if (out.regions.empty())
        out.regions.emplace_back(0, 0);
    return out;
}

// The text with the selection marked in it.
inline std::string with_marks(edit_session& session) {
    const ustring text = session.text();
    std::vector<std::pair<int64_t, char32_t>> marks;
    for (const SelectionRegion& r : session.view().selection->selection) {
        if (r.empty()) {
            marks.emplace_back(r.b, U'¦');
        } else {
            marks.emplace_back(r.a, U'‹');
            marks.emplace_back(r.b, U'›');
        }
    }
    std::stable_sort(marks.begin(), marks.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    ustring out;
    size_t m = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        while (m < marks.size() && marks[m].first == static_cast<int64_t>(i))
            out += marks[m++].second;
        if (i < text.size())
            out += text[i];
    }
    return utf8(out);
}

// A session on `file_name` holding the marked text, with its selection.
inline std::unique_ptr<edit_session> open(const std::string& file_name, const std::string& marked) {
    marked_text m = parse_marks(marked);
    auto session = std::make_unique<edit_session>(packages(), file_name, m.text);
    RegionSet regions;
    for (const SelectionRegion& r : m.regions)
        regions.add(r);
    view_set_selection(session->view(), regions);
    return session;
}

// The injected clock: tests move it by hand.
class fake_clock {
public:
    fake_clock() {
        now() = 5000000;
        set_clock_tick_source([] { return now(); });
    }
    ~fake_clock() { set_clock_tick_source(nullptr); }
    void advance(uint32_t ms) { now() += ms; }

private:
    static uint32_t& now() {
        static uint32_t tick = 0;
        return tick;
    }
};

} // namespace edit_test
