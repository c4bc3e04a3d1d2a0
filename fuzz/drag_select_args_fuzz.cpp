// The "drag_select" argument reader: the input's first byte picks the UI scale, the rest is the
// arguments as JSON. A press it accepts has its point within +-1e9, never both additive and
// subtractive, and extends only by characters or lines; the same arguments read twice give the
// same press.

#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "json.h"
#include "pointer_commands.h"
#include "value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static const double scales[] = {1.0, 1.25, 1.5, 2.0, 0.0, -1.0, 1e300, 3.0};
    const double scale = scales[data[0] % 8];
    value args;
    const char* text = reinterpret_cast<const char*>(data + 1);
    if (!parse_json(substring(text, text + (size - 1)), args))
        return 0;
    drag_select_request request;
    if (!parse_drag_select_args(args, request, scale))
        return 0;
    CHECK(request.x >= -1000000000 && request.x <= 1000000000);
    CHECK(request.y >= -1000000000 && request.y <= 1000000000);
    CHECK(!(request.additive && request.subtractive));
    CHECK(!request.extend || request.by == drag_select_by::normal ||
          request.by == drag_select_by::lines);
    drag_select_request again;
    CHECK(parse_drag_select_args(args, again, scale));
    CHECK(again.x == request.x && again.y == request.y && again.button == request.button &&
          again.by == request.by && again.extend == request.extend);
    return 0;
}
