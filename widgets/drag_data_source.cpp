#include "drag_data_source.h"

#include "control.h"

drag_data_source::drag_data_source(SP<table_data_source> source, int32_t hidden_row)
    : m_source(std::move(source)), m_hidden_row(hidden_row < 0 ? -1 : hidden_row) {}

drag_data_source::~drag_data_source() = default;

void drag_data_source::set_subscriber(table_data_source::subscriber* s) {
    m_subscriber = s;
}

void drag_data_source::set_placeholder_control(SP<control> c) {
    m_placeholder_control = std::move(c);
}

int32_t drag_data_source::size() {
    int32_t n = m_source->size();
    if (m_hidden_row >= 0)
        n -= 1;
    if (m_placeholder_row >= 0)
        n += 1;
    return n < 0 ? 0 : n;
}

int32_t drag_data_source::source_row(int32_t row) {
    if (row < 0 || row >= size() || row == m_placeholder_row)
        return -1;
    int32_t s = row;
    if (m_placeholder_row >= 0 && row > m_placeholder_row)
        s -= 1;
    if (m_hidden_row >= 0 && s >= m_hidden_row)
        s += 1;
    return s;
}

SP<control> drag_data_source::create_row(int32_t row) {
    if (row >= 0 && row == m_placeholder_row)
        return m_placeholder_control;
    int32_t s = source_row(row);
    if (s < 0)
        return nullptr;
    return m_source->create_row(s);
}

void drag_data_source::set_placeholder_row(int32_t row) {
    if (row < 0)
        row = -1;
    // Past the end of the rows without the placeholder: there is no such place.
    if (row == m_placeholder_row || row > size() - (m_placeholder_row >= 0 ? 1 : 0))
        return;
    int32_t old = m_placeholder_row;
    if (m_subscriber)
        m_subscriber->begin_changes();
    if (old >= 0 && m_subscriber)
        m_subscriber->on_rows_removed(old, 1, true);
    m_placeholder_row = row;
    if (row >= 0 && m_subscriber)
        m_subscriber->on_rows_inserted(row, 1, true);
    if (m_subscriber)
        m_subscriber->end_changes();
}

void drag_data_source::begin_changes() {
    if (m_subscriber)
        m_subscriber->begin_changes();
}

void drag_data_source::end_changes() {
    if (m_subscriber)
        m_subscriber->end_changes();
}

void drag_data_source::on_rows_inserted(int32_t a, int32_t count, bool animate) {
    if (count < 1 || a < 0)
        return;
    if (m_hidden_row >= a)
        m_hidden_row += count;
    else if (m_hidden_row >= 0)
        a -= 1;
    if (m_placeholder_row >= a)
        m_placeholder_row += count;
    else if (m_placeholder_row >= 0)
        a += 1;
    if (m_subscriber)
        m_subscriber->on_rows_inserted(a, count, animate);
}

void drag_data_source::on_rows_removed(int32_t a, int32_t count, bool animate) {
    if (count < 1 || a < 0)
        return;
    // From source rows to rows without the placeholder. The hidden row was never shown, so a
    // removal that takes it takes one shown row less.
    if (a + count <= m_hidden_row) {
        m_hidden_row -= count;
    } else if (a <= m_hidden_row) {
        m_hidden_row = -1;
        count -= 1;
    } else if (m_hidden_row >= 0) {
        a -= 1;
    }
    if (count < 1)
        return;
    // Then to shown rows. A removal that spans the placeholder takes the rows on both sides of
    // it: the rows after it go first, then those before, and the placeholder ends at `a`.
    int32_t p = m_placeholder_row;
    if (a + count <= p) {
        m_placeholder_row -= count;
        if (m_subscriber)
            m_subscriber->on_rows_removed(a, count, animate);
    } else if (a <= p) {
        int32_t before = p - a;
        int32_t after = count - before;
        m_placeholder_row = a;
        if (!m_subscriber)
            return;
        m_subscriber->begin_changes();
        m_subscriber->on_rows_removed(p + 1, after, animate);
        if (before > 0)
            m_subscriber->on_rows_removed(a, before, animate);
        m_subscriber->end_changes();
    } else {
        if (p >= 0)
            a += 1;
        if (m_subscriber)
            m_subscriber->on_rows_removed(a, count, animate);
    }
}

void drag_data_source::on_rows_changed(int32_t, int32_t) {}
