// Find and replace over arbitrary patterns, options, formats and texts: nothing may crash or hang
// (boost's complexity limits become RegexError), the reported matches are ordered and never
// overlap, and replace all gives exactly the text of replacing the reported matches one by one;
// in a selection it leaves the text around the selection alone and the selection on its new text.
//
// Input: one options byte, then the pattern, the format and the text, separated by NUL bytes
// (each cut to a size that keeps runs fast).
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "regex_error.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_test_support.h"
#include "text_buffer_view.h"
#include "unicode.h"
#include "view_find.h"

namespace {

ustring decode(const std::string& bytes, size_t limit) {
    ustring out = utf8_to_u32string(substring(bytes));
    if (out.empty() && !bytes.empty())
        for (unsigned char c : bytes) // not UTF-8: one code point per byte
            out += char32_t(c);
    if (out.size() > limit)
        out.resize(limit);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const uint32_t options =
        data[0] & (find_regex | find_case_sensitive | find_whole_word | find_preserve_case);
    std::string parts[3];
    size_t part = 0;
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 0 && part < 2)
            ++part;
        else
            parts[part] += char(data[i]);
    }
    const ustring pattern_text = decode(parts[0], 64);
    const ustring format = decode(parts[1], 64);
    const ustring text = decode(parts[2], 2048);

    SP<TextBuffer> buffer = buffer_test::make_buffer();
    buffer->insert(0, usubstring(text), true);
    const find_pattern pattern =
        build_find_pattern(usubstring(pattern_text), options & find_regex,
                           options & find_case_sensitive, options & find_whole_word);
    RegionSet matches;
    std::vector<ustring> replacements;
    try {
        buffer->storage().find_all(pattern.pattern, pattern.flags, matches, &format, &replacements);
    } catch (const RegexError&) {
        return 0;
    }
    CHECK(replacements.size() == matches.size());
    int64_t previous_end = 0;
    ustring expected;
    for (size_t i = 0; i < matches.size(); ++i) {
        const SelectionRegion& m = matches[i];
        CHECK(m.a <= m.b && m.a >= previous_end && m.b <= buffer->size());
        expected += text.substr(size_t(previous_end), size_t(m.a - previous_end));
        expected += (options & find_preserve_case)
                        ? preserve_case_replacement(*buffer, m, replacements[i])
                        : replacements[i];
        previous_end = m.b;
    }
    expected += text.substr(size_t(previous_end));

    SP<TextBufferView> view = make_sp<TextBufferView>(buffer, nullptr);
    view_replace_all(*view, RegionSet(), usubstring(pattern_text), format, options);
    if (!matches.empty())
        CHECK(buffer->text() == expected);
    else
        CHECK(buffer->text() == text);
    view = nullptr;

    // In a selection (the middle third of the text): the text outside it stays as it was, and the
    // selection spans exactly what the replacements made of the text inside it.
    const auto lo = int64_t(text.size() / 3);
    const auto hi = int64_t(2 * text.size() / 3);
    if (lo < hi) {
        SP<TextBuffer> inner = buffer_test::make_buffer();
        inner->insert(0, usubstring(text), true);
        SP<TextBufferView> inner_view = make_sp<TextBufferView>(inner, nullptr);
        const RegionSet area(SelectionRegion(lo, hi));
        inner_view->selection->selection = area;
        view_replace_all(*inner_view, area, usubstring(pattern_text), format, options);
        const ustring after = inner->text();
        const auto tail = int64_t(text.size()) - hi;
        CHECK(int64_t(after.size()) >= lo + tail);
        CHECK(after.compare(0, size_t(lo), text, 0, size_t(lo)) == 0);
        CHECK(after.compare(after.size() - size_t(tail), size_t(tail), text, size_t(hi)) == 0);
        const int64_t new_hi = int64_t(after.size()) - tail;
        const RegionSet& selection = inner_view->selection->selection;
        CHECK(selection.size() == 1 && selection[0] == SelectionRegion(lo, new_hi));
        inner_view = nullptr;
    }
    buffer_test::run_due_ui_work();
    return 0;
}
