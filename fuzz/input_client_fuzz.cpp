// The text control's input client as an input method drives it: a script of compositions, commits
// over arbitrary ranges, cancels, typed characters and range queries, decoded from the input, on
// a buffer with three carets. No step may crash or break the buffer's invariant; the selection
// stays inside the text; a cancel gives back the text from before the composition began (when
// it began at carets, not over selected text, and nothing else edited the buffer meanwhile).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fixed_advance_font.h"
#include "font_factory.h"
#include "fuzz_check.h"
#include "px_event.h"
#include "resource_loader.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "text_control.h"
#include "text_control_environment.h"
#include "ustring.h"
#include "view_editing.h"

namespace {

class fixed_fonts final : public FontFactory {
public:
    MeasuringFont* get_font(substring, float, uint32_t) override { return &m_font; }
    double dpi_scale_round(double length) const override { return std::round(length); }

private:
    fixed_advance_font m_font{8, 16};
};

class reader {
public:
    reader(const uint8_t* data, size_t size) : m_p(data), m_end(data + size) {}
    bool done() const { return m_p == m_end; }
    uint8_t byte() { return m_p == m_end ? 0 : *m_p++; }
    std::string bytes(size_t n) {
        n = std::min<size_t>(n, static_cast<size_t>(m_end - m_p));
        std::string s(reinterpret_cast<const char*>(m_p), n);
        m_p += n;
        return s;
    }
    // Small numbers mostly, sometimes anything.
    int64_t point() {
        uint8_t kind = byte();
        if (kind < 200)
            return int64_t(kind % 40) - 4;
        int64_t v = 0;
        std::string raw = bytes(8);
        std::memcpy(&v, raw.data(), raw.size());
        return v;
    }

private:
    const uint8_t* m_p;
    const uint8_t* m_end;
};

struct world {
    resource_loader tree{[](substring) {
                             return +[](substring a, substring b) {
                                 return a.compare_nocase_then_bytes(b);
                             };
                         },
                         ".lumarin-package"};
    text_control_environment environment{tree, nullptr};
    fixed_fonts fonts;
};

void check_selection(TextBufferView& view) {
    int64_t size = view.buffer->size();
    for (const SelectionRegion& r : view.selection->selection) {
        CHECK(r.a >= 0 && r.a <= size);
        CHECK(r.b >= 0 && r.b <= size);
    }
    CHECK(view.buffer->check_invariant());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static world* w = new world;
    SP<TextBuffer> buffer = w->environment.create_buffer();
    SP<TextBufferView> view = make_sp<TextBufferView>(buffer, &w->fonts);
    {
        SP<dozudev_text_control> control = make_sp<dozudev_text_control>(view, w->environment);
        buffer->begin_edit(substring());
        buffer->insert(0, usubstring(ustring(U"one\ntwo\nthree four")), true);
        RegionSet carets;
        for (int64_t p : {3, 7, 13})
            carets.add(SelectionRegion(p, p));
        view_set_selection(*view, carets);
        buffer->end_edit(false, false);
        reader in(data, size);
        // The text from before the composition began, while nothing else changed the buffer.
        std::string before;
        bool before_valid = false;
        int steps = 0;
        while (!in.done() && steps++ < 64) {
            uint8_t op = in.byte() % 6;
            switch (op) {
            case 0: {
                bool starting = !control->has_composition();
                // A composition replaces selected text, which a cancel does not bring back.
                bool all_empty = true;
                for (const SelectionRegion& r : view->selection->selection)
                    all_empty = all_empty && r.empty();
                std::string current = control->buffer_text();
                std::string text = in.bytes(in.byte() % 8);
                px_text_range cursor{in.point(), in.point()};
                control->set_composition(text, cursor);
                if (starting) {
                    before = current;
                    before_valid = all_empty;
                }
                break;
            }
            case 1: {
                std::string text = in.bytes(in.byte() % 6);
                px_text_range range{in.point(), in.point()};
                control->insert_text(text, range);
                before_valid = false;
                break;
            }
            case 2: {
                bool had = control->has_composition();
                control->cancel_composition();
                CHECK(!control->has_composition());
                if (had && before_valid)
                    CHECK(control->buffer_text() == before);
                before_valid = false;
                break;
            }
            case 3: {
                px_text_range range{in.point(), in.point()};
                (void)control->text_in_range(range);
                px_text_range c = control->composition_range();
                CHECK(c.start <= c.end);
                px_text_range s = control->selection_range();
                CHECK(s.start <= s.end);
                (void)control->caret_rect(in.point());
                (void)control->text_point_at({double(in.point()), double(in.point())});
                break;
            }
            case 4: {
                px_event e{};
                e.type = px_event_char;
                e.code_point = int32_t(in.byte()) | int32_t(in.byte() & 0x1f) << 8;
                if (control->on_event(e))
                    before_valid = false;
                break;
            }
            default: {
                // The caret moves (as a click would).
                int64_t p = std::clamp<int64_t>(in.point(), 0, buffer->size());
                buffer->begin_edit(substring());
                view_select_region(*view, SelectionRegion(p, p));
                buffer->end_edit(false, false);
                break;
            }
            }
            check_selection(*view);
        }
    }
    return 0;
}
