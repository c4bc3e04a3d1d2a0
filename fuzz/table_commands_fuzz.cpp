// Fuzzes what reaches a table from outside: "move" and "move_to" command strings from key
// bindings and plugins (arguments missing, of another type, unknown), selections of any row
// number, scrolls, and the source's inserts, removes and changes, some through a drag wrapper.
// Input: lines; a line starting with '!' is a model operation read from its bytes, any other line
// a command string. After every line the selection lies inside the rows, its ranges are sorted
// and disjoint, and the slots hold the rows a naive list gives.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "command.h"
#include "drag_data_source.h"
#include "fuzz_check.h"
#include "table_control.h"
#include "value.h"

namespace {

class row_control : public control {
public:
    explicit row_control(int32_t id) : id(id) {}
    size_constraints get_size_constraints() override {
        size_constraints c;
        c.preferred = {30, 8};
        return c;
    }
    int32_t id;
};

class source : public table_data_source {
public:
    std::vector<int32_t> ids;
    subscriber* sub = nullptr;
    void set_subscriber(subscriber* s) override { sub = s; }
    SP<control> create_row(int32_t row) override {
        if (row < 0 || row >= size())
            return nullptr;
        return make_sp<row_control>(ids[row]);
    }
    int32_t size() override { return static_cast<int32_t>(ids.size()); }
};

class refusing_handler : public table_control_handler {
public:
    int32_t modulus = 0; // rows divisible by it are refused (0: none)
    bool is_selectable(int32_t row) override { return modulus == 0 || row % modulus != 0; }
};

int32_t read_int(const std::string& line, size_t& at) {
    if (at >= line.size())
        return 0;
    return static_cast<int8_t>(line[at++]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SP<source> src = make_sp<source>();
    for (int32_t i = 0; i < 30; ++i)
        src->ids.push_back(i);
    SP<drag_data_source> wrapper = make_sp<drag_data_source>(src, 4);
    src->set_subscriber(wrapper.get());
    SP<table_control> table = make_sp<table_control>(wrapper, "table_control", "table_row", false);
    table->set_frame({0, 0, 100, 1000});
    table->on_viewport_changed({0, 0, 100, 50}, {});
    refusing_handler handler;
    table->set_handler(&handler);
    int32_t next_id = 100;

    std::string text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line[0] == '!') {
            size_t at = 1;
            int32_t op = read_int(line, at), a = read_int(line, at), b = read_int(line, at);
            int32_t n = src->size();
            switch ((op & 0x7f) % 8) {
            case 0:
                if (a >= 0 && a <= n && b > 0) {
                    src->ids.insert(src->ids.begin() + a, std::min(b, 5), next_id++);
                    src->sub->begin_changes();
                    src->sub->on_rows_inserted(a, std::min(b, 5), op < 0);
                    src->sub->end_changes();
                }
                break;
            case 1:
                if (a >= 0 && b > 0 && a + b <= n) {
                    src->ids.erase(src->ids.begin() + a, src->ids.begin() + a + b);
                    src->sub->begin_changes();
                    src->sub->on_rows_removed(a, b, op < 0);
                    src->sub->end_changes();
                }
                break;
            case 2:
                table->on_rows_changed(a, b); // any numbers, as a careless model sends them
                break;
            case 3:
                table->select(a, b);
                break;
            case 4:
                wrapper->set_placeholder_row(a);
                break;
            case 5:
                table->on_viewport_changed({0, a * 3.0, 100, a * 3.0 + 50 + (b & 63)}, {});
                break;
            case 6:
                handler.modulus = a & 7;
                break;
            default:
                table->scroll_to_row(a, b & 3, false);
                break;
            }
        } else {
            substring name;
            value args;
            if (parse_command_string(substring(line), name, args)) {
                if (command* c = table->find_command(name))
                    if (c->is_enabled(args))
                        c->run(args);
            }
        }
        int32_t rows = wrapper->size();
        const auto& ranges = table->selection().ranges;
        for (size_t i = 0; i < ranges.size(); ++i) {
            CHECK(ranges[i].start < ranges[i].end);
            CHECK(ranges[i].start >= 0 && ranges[i].end <= rows);
            if (i > 0)
                CHECK(ranges[i - 1].end <= ranges[i].start);
        }
        CHECK(table->selected_row() >= -1 && table->selected_row() < std::max(rows, 1));
        for (int32_t i = 0; i < table->slot_count(); ++i) {
            int32_t r = table->first_slot_row() + i;
            table_row* w = table->slot_control(r);
            if (w && r < rows) {
                SP<control> want = wrapper->create_row(r);
                auto* got = dynamic_cast<row_control*>(w->content());
                auto* expected = dynamic_cast<row_control*>(want.get());
                CHECK((got && expected && got->id == expected->id) || (!got && want == nullptr) ||
                      r == wrapper->placeholder_row());
            }
        }
    }
    return 0;
}
