// A window list whose windows live in memory, for tests, benchmarks and fuzzers of the session.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "recording_window_test_support.h"
#include "resource_loader.h"
#include "resource_test_support.h"
#include "settings_loader.h"
#include "text_control_environment.h"
#include "window_impl.h"
#include "window_list.h"

namespace session_test {

class memory_window_factory final : public window_factory {
public:
    window* create_owned_window(window*, double width, double height, const char*, int32_t,
                                SP<control> root) override {
        sizes.emplace_back(width, height);
        made.push_back(std::make_unique<recording_window>());
        made.back()->set_root(std::move(root));
        return made.back().get();
    }
    // The windows go before the list, as in the editor.
    void drop_roots() {
        for (auto& w : made)
            w->set_root(nullptr);
    }
    std::vector<std::unique_ptr<recording_window>> made;
    // The size each window was asked for, in order.
    std::vector<std::pair<double, double>> sizes;
};

// A list's services over the given loaders, with windows from `factory`.
inline window_list::services memory_list_services(memory_window_factory& factory,
                                                  settings_loader& settings,
                                                  text_control_environment& environment,
                                                  std::string state_dir = std::string()) {
    window_list::services s;
    s.factory = &factory;
    s.settings = &settings;
    s.environment = &environment;
    s.state_dir = std::move(state_dir);
    return s;
}

// Loaders over an empty package tree and a factory of in-memory windows.
struct memory_windows {
    window_list::services services(std::string state_dir) {
        return memory_list_services(factory, settings, environment, std::move(state_dir));
    }

    resource_loader tree{[](substring) { return resource_test::nocase_then_bytes; },
                         ".lumarin-package"};
    resource_test::recording_target shown;
    settings_loader settings{&tree, &shown};
    text_control_environment environment{tree, &settings};
    memory_window_factory factory;
};

} // namespace session_test
