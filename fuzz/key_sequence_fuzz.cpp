// Fuzzes the key-sequence matcher with a binding set and a timed stream of keys and characters,
// both read from the input. Checks: never more than 15 events pending; every event comes out once,
// raw or in a match, or is dropped by a reset (a pause over 1500 ms); outputs keep the order of
// the stream.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "context_condition.h"
#include "fuzz_check.h"
#include "key_bindings.h"
#include "key_sequence_matcher.h"

namespace {

// Reads past the end give 0, so a truncated input still decodes to whole bindings and events.
struct reader {
    const uint8_t* p;
    const uint8_t* end;
    bool more() const { return p < end; }
    uint8_t byte() { return p < end ? *p++ : 0; }
};

// Bindings and stream both draw from this small set of keys, so they often coincide. The -1 of
// case 2 is not a positive character, so in the stream it is fed as a key press with code 0.
binding_key key_from(uint8_t kind, uint8_t v) {
    switch (kind % 4) {
    case 0:
        return {int32_t('a' + v % 4), (v & 0x10) ? key_mod_ctrl : 0, 0};
    case 1:
        return {0, 0, int32_t('a' + v % 4)};
    case 2:
        return {0, 0, -1};
    default:
        return {int32_t(0x80000000u | (282 + v % 2)), 0, 0};
    }
}

bool context_test(const context_condition& c, void*) {
    return c.key.view() == "t";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reader in{data, data + size};
    key_binding_set set;
    std::vector<std::string> names;
    std::map<std::string, int32_t> key_counts;
    int32_t count = in.byte() % 24;
    // The bindings keep c_str() pointers into these strings. Growing the vector would move the
    // strings, and short ones hold their characters inside the object, so the pointers would
    // dangle.
    names.reserve(size_t(count));
    for (int32_t b = 0; b < count; ++b) {
        key_binding kb;
        uint8_t head = in.byte();
        kb.key_count = 1 + head % key_binding::max_keys;
        for (int32_t i = 0; i < kb.key_count; ++i) {
            uint8_t kind = in.byte();
            // kind is read in its own statement because C++ does not fix the order in which two
            // arguments are evaluated.
            kb.keys[i] = key_from(kind, in.byte());
        }
        if (head & 0x80) {
            context_condition c;
            c.key = substring((head & 0x40) ? "t" : "f");
            kb.context.push_back(c);
        }
        names.push_back("c" + std::to_string(b));
        kb.command = names.back().c_str();
        key_counts[names.back()] = kb.key_count;
        set.add(kb);
    }

    key_sequence_matcher matcher;
    matcher.set_bindings(&set);
    matcher.set_context_test(&context_test, nullptr);
    int64_t now = 0, last = -100000;
    size_t fed = 0, accounted = 0;
    uintptr_t last_output = 0;
    while (in.more()) {
        uint8_t kind = in.byte();
        uint8_t v = in.byte();
        // A step is either 1600 ms, which is always over the limit, or 0 to 7 ms, which never is.
        now += (kind & 0x80) ? 1600 : (kind & 0x7);
        if (now - last > 1500) {
            // Events dropped by the reset count as accounted for, so they must be added before
            // clear() empties the list.
            accounted += matcher.pending().size();
            matcher.clear();
        }
        last = now;
        binding_key k = key_from(kind >> 3, v);
        pending_key_event e;
        // The window pointer only carries the event's serial number, starting at 1. It comes back
        // in the output, where rising numbers prove the order and rule out repeats.
        e.window = reinterpret_cast<px_window*>(uintptr_t(++fed));
        if (k.character > 0) {
            e.kind = px_event_char;
            e.code_point = k.character;
        } else {
            e.kind = px_event_key;
            e.down = true;
            e.key = k.key_code;
            e.modifiers = k.modifiers;
        }
        std::vector<matched_input> out;
        matcher.feed(e, out);
        for (const matched_input& m : out) {
            uintptr_t id = reinterpret_cast<uintptr_t>(m.event.window);
            CHECK(id > last_output);
            last_output = id;
            accounted += m.command ? size_t(key_counts.at(m.command)) : 1;
        }
        CHECK(matcher.pending().size() <= 15);
        // For example, after 5 events a two-key match and one raw event account for 3, so 2 must
        // be pending.
        CHECK(accounted + matcher.pending().size() == fed);
    }
    return 0;
}
