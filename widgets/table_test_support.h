#pragma once
// Test helpers for tables and their sources: a row control that carries an id, a source over a
// vector of ids, and a subscriber that keeps a mirror of the shown rows only from notifications.

#include <cstdint>
#include <string>
#include <vector>

#include "control.h"
#include "scroll_target.h"
#include "scroll_test_support.h"
#include "table_control.h"
#include "table_data_source.h"
#include "work_queue.h"

// A row control that names the model row it was made for.
class id_control : public control {
public:
    explicit id_control(int32_t id, double height = 10, double width = 40) : id(id) {
        preferred = {width, height};
    }
    size_constraints get_size_constraints() override {
        size_constraints c;
        c.preferred = preferred;
        return c;
    }
    int32_t id;
    vec2 preferred;
};

inline int32_t id_of(control* c) {
    auto* r = dynamic_cast<id_control*>(c);
    return r ? r->id : -1000;
}

class drag_payload_for_test : public drag_data {
public:
    explicit drag_payload_for_test(int32_t id) : drag_data("test_row"), id(id) {}
    int32_t id;
};

// Rows are ids; changes notify the subscriber in one batch each. Reorderable by row drags.
class vector_source : public table_data_source {
public:
    std::vector<int32_t> ids;
    subscriber* sub = nullptr;
    double row_height = 10;
    bool draggable = true;
    std::vector<std::string> log; // drag protocol calls, in order

    void set_subscriber(subscriber* s) override { sub = s; }
    SP<control> create_row(int32_t row) override {
        if (row < 0 || row >= size())
            return nullptr;
        return make_sp<id_control>(ids[row], row_height);
    }
    int32_t size() override { return static_cast<int32_t>(ids.size()); }

    void insert(int32_t row, std::vector<int32_t> v, bool animate = false) {
        ids.insert(ids.begin() + row, v.begin(), v.end());
        if (!sub)
            return;
        sub->begin_changes();
        sub->on_rows_inserted(row, static_cast<int32_t>(v.size()), animate);
        sub->end_changes();
    }
    void erase(int32_t row, int32_t count, bool animate = false) {
        ids.erase(ids.begin() + row, ids.begin() + row + count);
        if (!sub)
            return;
        sub->begin_changes();
        sub->on_rows_removed(row, count, animate);
        sub->end_changes();
    }
    void change(int32_t row, int32_t id) {
        ids[row] = id;
        if (!sub)
            return;
        sub->begin_changes();
        sub->on_rows_changed(row, 1);
        sub->end_changes();
    }

    std::unique_ptr<drag_data> create_drag_data(int32_t row) override {
        if (!draggable || row < 0 || row >= size())
            return nullptr;
        log.push_back("create " + std::to_string(row));
        return std::make_unique<drag_payload_for_test>(ids[row]);
    }
    int32_t drop_position(int32_t row, drag_data*) override { return row; }
    void remove_row(int32_t row) override {
        log.push_back("remove " + std::to_string(row));
        erase(row, 1, true);
    }
    void drop(int32_t row, drag_data* data) override {
        log.push_back("drop " + std::to_string(row));
        insert(row, {static_cast<drag_payload_for_test*>(data)->id}, true);
    }
    void drag_completed(drag_data*) override { log.push_back("completed"); }
    void drag_cancelled(drag_data*) override { log.push_back("cancelled"); }
};

// Keeps the shown rows as ids from notifications alone: new rows are unknown (-2) until the end
// of the outermost batch reads them once; changed rows are read again.
class mirror_subscriber : public table_data_source::subscriber {
public:
    explicit mirror_subscriber(table_data_source* source) : m_source(source) {
        for (int32_t r = 0; r < source->size(); ++r)
            rows.push_back(id_of(source->create_row(r).get()));
    }
    std::vector<int32_t> rows;
    int32_t depth = 0;
    int32_t batches = 0;
    bool bad = false; // a notification outside a batch or out of range

    void begin_changes() override { ++depth; }
    void end_changes() override {
        if (--depth == 0) {
            ++batches;
            for (size_t r = 0; r < rows.size(); ++r)
                if (rows[r] == -2)
                    rows[r] = id_of(m_source->create_row(static_cast<int32_t>(r)).get());
        }
    }
    void on_rows_inserted(int32_t row, int32_t count, bool) override {
        if (depth == 0 || row < 0 || count < 0 || row > static_cast<int32_t>(rows.size())) {
            bad = true;
            return;
        }
        rows.insert(rows.begin() + row, count, -2);
    }
    void on_rows_removed(int32_t row, int32_t count, bool) override {
        if (depth == 0 || row < 0 || count < 0 || row + count > static_cast<int32_t>(rows.size())) {
            bad = true;
            return;
        }
        rows.erase(rows.begin() + row, rows.begin() + row + count);
    }
    void on_rows_changed(int32_t row, int32_t count) override {
        if (depth == 0 || row < 0 || row + count > static_cast<int32_t>(rows.size())) {
            bad = true;
            return;
        }
        for (int32_t r = row; r < row + count; ++r)
            rows[r] = -2;
    }

private:
    table_data_source* m_source;
};

// A scroller that keeps what the table asks of it; the test moves the viewport itself.
class recording_scroller : public scroller {
public:
    std::vector<rect> scrolled_into_view;
    vec2 scrolled_by;
    int32_t content_size_animations = 0;
    int32_t content_size_stops = 0;
    void scroll_to(vec2, bool, bool) override {}
    void scroll_by(vec2 delta, bool) override { scrolled_by = scrolled_by + delta; }
    void scroll_into_view(const rect& r, int32_t, bool) override {
        scrolled_into_view.push_back(r);
    }
    void scroll_point_into_view(vec2, int32_t, bool) override {}
    void refresh_bar_style() override {}
    void animate_content_size(const content_size_keyframe*, int32_t) override {
        ++content_size_animations;
    }
    void stop_content_size_animation() override { ++content_size_stops; }
};

// Runs the UI queue's due items (removals scheduled by finished row animations).
inline void run_ui_queue() {
    for (int round = 0; round < 4; ++round) {
        std::vector<work_queue_entry> due;
        int64_t next = 0;
        ui_work_queue.take_due(due, &next);
        if (due.empty())
            return;
        for (auto& e : due)
            e.item->run();
    }
}

// A table in a 100-unit-high view over a source of rows 10 high (12 with the padding).
struct table_fixture {
    injected_clock clock;
    drag_keeping_window window;
    recording_scroller scroller;
    SP<vector_source> source = make_sp<vector_source>();
    SP<control> root = make_sp<control>();
    SP<table_control> table;
    double view_height = 100;

    explicit table_fixture(int32_t rows) {
        for (int32_t i = 0; i < rows; ++i)
            source->ids.push_back(i);
        table = make_sp<table_control>(source, "table_control", "table_row", false);
        root->set_frame({0, 0, 200, view_height});
        root->add_child(table.get());
        window.set_root(root);
        table->set_scroller(&scroller);
        table->set_frame({0, 0, 200, 10000});
        view(0);
    }
    ~table_fixture() {
        window.set_root(nullptr);
        run_ui_queue();
    }
    // Shows the view at y, as the scroll area does after a layout.
    void view(double y) { table->on_viewport_changed({0, y, 200, y + view_height}, {}); }
    // The scroll area reads the stored position again after the content changed.
    void follow() { view(table->scroll_position().y); }
    void settle() {
        clock.advance(1.0);
        window.tick(clock.now());
        run_ui_queue();
    }
    std::vector<int32_t> slot_ids() {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < table->slot_count(); ++i) {
            table_row* r = table->slot_control(table->first_slot_row() + i);
            out.push_back(r ? id_of(r->content()) : -1);
        }
        return out;
    }
    std::vector<int32_t> naive_ids() {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < table->slot_count(); ++i) {
            int32_t r = table->first_visible_row() + i;
            out.push_back(r < source->size() ? source->ids[r] : -1);
        }
        return out;
    }
};
