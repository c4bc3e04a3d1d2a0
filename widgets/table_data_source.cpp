/*
 * Default drag-and-drop answers, null, -1 or no action, so that a source without dragging need
 * only supply its subscriber, rows and size.
 */
#include "table_data_source.h"

#include "control.h"

std::unique_ptr<drag_data> table_data_source::create_drag_data(int32_t) {
    return nullptr;
}
int32_t table_data_source::drop_position(int32_t, drag_data*) {
    return -1;
}
void table_data_source::remove_row(int32_t) {}
void table_data_source::drop(int32_t, drag_data*) {}
void table_data_source::drag_completed(drag_data*) {}
void table_data_source::drag_cancelled(drag_data*) {}
SP<control> table_data_source::drag_preview(drag_data*) {
    return nullptr;
}
