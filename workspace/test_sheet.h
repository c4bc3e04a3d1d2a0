// A sheet with nothing behind it, for tests: a test's own sheet adds its name, path and state.
#pragma once

#include <functional>

#include "sheet.h"

namespace workspace_test {

class plain_sheet : public sheet {
public:
    void set_name(substring) override {}
    bool save(void*) override { return true; }
    SP<sheet> clone() override { return nullptr; }
    bool is_loading() const override { return false; }
    void add_load_callback(const void*, std::function<void()>) override {}
    void remove_callbacks(const void*) override {}
    control* get_control() const override { return nullptr; }
    bool confirm_close(void*) override { return true; }
};

} // namespace workspace_test
