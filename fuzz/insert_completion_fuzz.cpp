// Fuzzes the insertion of a chosen completion: the input gives the trigger, the snippet and the
// completion (NUL-separated, in that order) and three caret positions (its first three bytes) on
// a small buffer. Whatever they hold, the insertion is one undo step, every caret stays inside the
// text, and undo gives the text back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "completion_commands.h"
#include "font_factory.h"
#include "fuzz_check.h"
#include "layout_test_support.h"
#include "settings.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_test_support.h"
#include "text_buffer_view.h"
#include "ustring.h"

namespace {

class fixed_fonts final : public FontFactory {
public:
    MeasuringFont* get_font(substring, float, uint32_t) override { return &m_font; }
    double dpi_scale_round(double length) const override { return length; }
    test_font m_font{10, 16};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    std::string rest(reinterpret_cast<const char*>(data) + 3, size - 3);
    std::vector<std::string> parts(3);
    size_t part = 0;
    for (char c : rest) {
        if (c == '\0' && part < 2)
            ++part;
        else
            parts[part] += c;
    }
    static fixed_fonts fonts;
    SP<TextBuffer> buffer = buffer_test::make_buffer();
    buffer->set_word_separators(U"./\\()\"'-:,;<>~!@#$%^&*|+=[]{}`?");
    const std::u32string original = U"int $fo = fo-o(x);\n\tfo.bar fo\n";
    buffer->insert(0, usubstring(original), true);
    buffer->clear_undo_history();
    SP<TextBufferView> view = make_sp<TextBufferView>(buffer, &fonts);
    view->set_settings(make_sp<settings>());
    RegionSet carets;
    const int64_t n = buffer->size();
    for (int i = 0; i < 3; ++i) {
        int64_t p = data[i] % (n + 1);
        carets.add(SelectionRegion(p, p));
    }
    view->selection->selection = carets;

    buffer->begin_edit(substring("insert_completion"));
    view_insert_completion(*view, usubstring(string_to_ustring(parts[0])),
                           usubstring(string_to_ustring(parts[1])),
                           usubstring(string_to_ustring(parts[2])));
    buffer->end_edit(false, false);

    CHECK(buffer->undo_history().undo_stack.size() <= 1);
    for (const SelectionRegion& r : view->selection->selection) {
        CHECK(r.a >= 0 && r.b >= 0);
        CHECK(r.a <= buffer->size() && r.b <= buffer->size());
    }
    buffer_test::hard_undo(*buffer);
    CHECK(buffer->text() == original);
    buffer_test::run_due_ui_work();
    return 0;
}
