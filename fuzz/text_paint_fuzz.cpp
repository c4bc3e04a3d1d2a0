// Any bytes as the text of a view (control characters, invalid UTF-8, very long lines), with
// folds and a wrap width taken from the input, laid out and painted in DejaVu Sans Mono or in Fira
// Code (whose ligatures and contextual forms have rows shaped in stretches): no failure, every
// place finite, and each run where the storage's layout puts its first character.
// Input: one byte of wrap width (0: no wrap), one byte of fold count (its top bit picks Fira
// Code), two bytes per fold (start and length in characters), then the text.
#include <cfloat>
#include <cstdint>
#include <string>

#include "px_canvas_font_factory.h"
#include "settings.h"
#include "text_paint_support.h"
#include "ustring.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    static px_canvas_font_factory factory;
    auto appearance_in = [](const char* face) {
        ViewDrawSettings s;
        SP<settings> layer = make_sp<settings>();
        layer->set(substring("font_face"), value::construct_from_string(face));
        s.read_settings(*layer, &factory);
        return s;
    };
    static ViewDrawSettings dejavu = appearance_in("DejaVu Sans Mono");
    static ViewDrawSettings fira = appearance_in("Fira Code");
    const ViewDrawSettings& appearance = data[1] & 0x80 ? fira : dejavu;
    float wrap = data[0] == 0 ? FLT_MAX : float(data[0]);
    size_t folds = data[1] % 8;
    size_t at = 2;
    SP<FoldData> fold_data = make_sp<FoldData>();
    for (size_t i = 0; i < folds && at + 2 <= size; ++i, at += 2)
        fold_data->regions.add(SelectionRegion(data[at], data[at] + 1 + data[at + 1] % 32));
    std::string bytes(reinterpret_cast<const char*>(data) + at, size - at);
    ustring text = string_to_ustring(bytes);
    text_paint_fuzz::paint(std::u32string(text.begin(), text.end()),
                           text_paint_fuzz::record_of(appearance, fold_data, wrap));
    return 0;
}
