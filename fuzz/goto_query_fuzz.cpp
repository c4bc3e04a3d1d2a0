// Goto anything queries of any text against a small buffer: the split at the trigger, the row and
// column reading (saturating, clamped to the buffer) and the word trimming and search never crash,
// the parts put together give the query back, and the caret or selection stays inside the buffer.
//
// Input: the query, a NUL byte, then the buffer's text (each cut to a size that keeps runs fast).
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "goto_anything_query.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_test_support.h"
#include "text_buffer_view.h"
#include "unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string query, text;
    size_t i = 0;
    for (; i < size && data[i] != 0 && query.size() < 256; ++i)
        query += char(data[i]);
    for (++i; i < size && text.size() < 2048; ++i)
        text += char(data[i]);

    const goto_query_parts parts = split_goto_query(substring(query));
    CHECK(parts.file.to_string() + parts.location.to_string() == query);
    CHECK(parts.file.to_string().find_first_of(":@#") == std::string::npos);

    SP<TextBuffer> buffer = buffer_test::make_buffer();
    buffer->insert(0, usubstring(utf8_to_u32string(substring(text))), true);
    const int64_t buffer_size = buffer->size();
    const substring location = parts.location.empty()
                                   ? parts.location
                                   : substring(parts.location.begin + 1, parts.location.end);

    const goto_line_target line = clamp_goto_line_target(*buffer, read_goto_line_query(location));
    CHECK(line.row >= 0 && line.column >= 0);
    const int64_t caret = buffer->text_point(line.row, line.column);
    CHECK(caret >= 0 && caret <= buffer_size);

    const ustring word_query = utf8_to_u32string(location);
    const ustring separators = goto_word_separators(*buffer);
    const goto_word_parts word =
        split_goto_word_query(usubstring(word_query), usubstring(separators));
    CHECK(word.prefix.size() + word.word.size() + word.suffix.size() <= word_query.size());
    SP<TextBufferView> view = make_sp<TextBufferView>(buffer, nullptr);
    view->selection->selection = RegionSet(SelectionRegion(0, 0));
    goto_word_select(*view, word);
    for (const SelectionRegion& r : view->selection->selection.regions())
        CHECK(r.begin() >= 0 && r.end() <= buffer_size);
    return 0;
}
