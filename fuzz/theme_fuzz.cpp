// Theme files from third-party packages: any bytes, read as JSON, parsed as theme rules and
// applied to a small tree of every registered control class under attribute sets drawn from the
// input, first still, then animated, then stepped. Nothing may crash or leak.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_check.h"
#include "json.h"
#include "layout_containers.h"
#include "property_test_support.h"
#include "settings.h"
#include "theme.h"
#include "themed_control.h"

namespace {

// Rules from the input go into a theme, and a tree of five controls takes that theme through four
// rounds of attribute changes, animation steps and layout. This hash folds the input's size and
// bytes into a seed that picks the attributes, so the same bytes give the same choices. Input that
// is not a JSON array skips rule parsing, but the tree is still exercised.
uint64_t mix(uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return x;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    value rules;
    parse_json(
        substring(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size),
        rules);
    value_object map;
    map["on"] = value::construct_from_bool(true);
    map["a"] = value::construct_from_bool(false);
    map["b"] = value::construct_int(1);
    SP<settings> layer = settings::settings_from_map(std::move(map));

    SP<theme> t = make_sp<theme>();
    if (rules.is_array())
        t->parse_rules(rules.as_array(), layer.get());
    CHECK(t->class_index().size() <= t->rules().size());

    uint64_t seed = size;
    for (size_t i = 0; i < size; ++i)
        seed = mix(seed ^ data[i]);

    SP<themed_grid_container_control> root = make_sp<themed_grid_container_control>(2, 2);
    SP<themed_container_control> box = make_sp<themed_container_control>();
    SP<themed_control> leaf = make_sp<themed_control>();
    SP<property_test_control> plain = make_sp<property_test_control>();
    SP<control> bare = make_sp<control>();
    root->add(box.get(), 0, 0, 0);
    root->add(plain.get(), 1, 1, 3);
    box->add_child(leaf.get());
    leaf->add_child(bare.get());
    leaf->set_class("themed_control icon_folder");
    root->set_frame({0, 0, 200, 100});
    root->set_theme(t.get());

    // The raw pointers stay valid because the SP locals above hold their controls until the
    // function returns.
    control* all[] = {root.get(), box.get(), leaf.get(), plain.get(), bare.get()};
    for (int round = 0; round < 4; ++round) {
        for (control* c : all) {
            // mix(0) is 0, so the added constant keeps the seed moving even for an empty input.
            seed = mix(seed + 0x9e3779b97f4a7c15ULL);
            // The masks are complements within 18 bits, so each attribute is either removed or
            // added: low bits 0x5 add two and remove sixteen.
            c->remove_attributes(~seed & 0x3ffff, round % 2 == 1);
            c->add_attributes(seed & 0x3ffff, round % 2 == 1);
        }
        // Times jump from small values to about 1e9 and back in the next round, so steps also see
        // time run backwards.
        root->step_animations(static_cast<double>(round));
        for (control* c : all)
            c->step_animations(1e9 + round);
        root->run_pending_layout();
    }
    t->set_scheme_colors(0xff010203u, 0xff040506u, 0xff070809u);
    root->reapply_theme(true);
    // The tree lets go of the theme while both are still alive.
    root->set_theme(nullptr);
    return 0;
}
