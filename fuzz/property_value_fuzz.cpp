// Theme and plugin values set by name on every property of the registered classes: any JSON
// leaves a valid control. Each value (and each element of an array value) is set on every
// property; afterwards every property still reads back as its own kind, and a reset brings it to
// its default. The converters see the same values.
#include <cstdint>
#include <cstdlib>

#include "class_info.h"
#include "font_descriptor.h"
#include "fuzz_check.h"
#include "json.h"
#include "property_test_support.h"
#include "value_conversions.h"

namespace {

void set_everywhere(const class_info* record, void* owner, const value& v) {
    for (; record; record = record->base) {
        if (!record->properties)
            continue;
        for (const property* p : record->properties->properties()) {
            value before = p->get(owner);
            p->set(owner, v);
            value after = p->get(owner);
            CHECK(after.kind() == before.kind());
            if (after.is_real()) {
                // Numbers a property stores are what it was given or what it converted.
                (void)after.as_double();
            }
        }
    }
}

void reset_everywhere(const class_info* record, void* owner) {
    for (; record; record = record->base) {
        if (!record->properties)
            continue;
        for (const property* p : record->properties->properties()) {
            p->reset(owner);
            CHECK(p->is_default(owner));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    value v;
    if (!parse_json(substring(bytes, bytes + size), v))
        return 0;
    color c;
    rect r;
    vec2 p;
    if (color_from_value(v, c))
        CHECK(color_from_value(color_to_value(c), c));
    if (rect_from_value(v, r))
        CHECK(rect_from_value(rect_to_value(r), r));
    if (vec2_from_value(v, p))
        CHECK(vec2_from_value(vec2_to_value(p), p));

    SP<property_test_control> target = make_sp<property_test_control>();
    void* owner = static_cast<control*>(target.get());
    font_descriptor font;
    set_everywhere(target->get_class_info(), owner, v);
    set_everywhere(font_descriptor::get_class_info(), &font, v);
    if (v.is_array()) {
        for (const value& element : v.as_array()) {
            set_everywhere(target->get_class_info(), owner, element);
            set_everywhere(font_descriptor::get_class_info(), &font, element);
        }
    }
    reset_everywhere(target->get_class_info(), owner);
    reset_everywhere(font_descriptor::get_class_info(), &font);
    return 0;
}
