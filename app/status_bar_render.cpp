// The status bar as the headless renderer draws it, for the program's scenario
// (lumarin_scenarios.py), which compares it with the bar of the real window: an edit window on
// the shipped packages and their theme, holding one file with its caret at the start, drawn
// into a headless window of the given size (logical pixels) and written as a PNG. The bar is
// the bottom rows of the picture; the scenario crops them.
// Usage: status_bar_render OUT.png WIDTH HEIGHT FILE
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "edit_window.h"
#include "sheet_text_control.h"
#include "text_sheet.h"
#include "theme.h"
#include "window_composition.h"
#include "window_fixture_support.h"
#include "window_impl.h"

namespace {

class render_services final : public window_services {
public:
    SP<settings> global_settings() override { return global; }
    SP<settings> global = make_sp<settings>();
};

struct render_world : window_fixture::loaders {
    render_world() : loaders("/packages") {}
    render_services services;
};

// Runs the UI work until `done` holds; false after 60 s.
template <typename F> bool run_until(F done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        window_fixture::run_due_work();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage: status_bar_render OUT.png WIDTH HEIGHT FILE\n", stderr);
        return 2;
    }
    const std::string out = argv[1];
    const double width = std::atof(argv[2]), height = std::atof(argv[3]);
    if (!(width >= 1 && width <= 10000 && height >= 1 && height <= 10000)) {
        std::fputs("status_bar_render: WIDTH and HEIGHT are 1 to 10000\n", stderr);
        return 2;
    }
    render_world w;
    SP<edit_window> root = make_sp<edit_window>(w.environment, w.loader, w.services);
    SP<theme> look = make_sp<theme>();
    bool theme_loaded = false;
    look->load(
        substring("Default.lumarin-theme"), w.tree, w.services.global,
        [](void* user, SP<theme>) { *static_cast<bool*>(user) = true; }, &theme_loaded);
    SP<sheet> s = root->open_file(substring(argv[4]), 0, 0);
    if (!s) {
        std::fprintf(stderr, "status_bar_render: cannot open %s\n", argv[4]);
        return 1;
    }
    window_fixture::wait_for_loads({s});
    if (!run_until([&] { return theme_loaded; })) {
        std::fputs("status_bar_render: the theme did not load\n", stderr);
        return 1;
    }
    root->set_theme(look.get());

    headless_window_platform platform;
    default_window_factory factory(platform);
    window* win = factory.create_window(width, height, "status bar", 0, root);
    if (!win)
        return 1;
    win->show();
    px_window* native = win->native_window();
    if (auto* text = dynamic_cast<text_sheet*>(s.get()))
        control::set_focus(text->text_control().get());
    for (int i = 0; i < 3; ++i) {
        window_fixture::run_due_work();
        root->run_pending_updates();
        root->run_pending_layout();
    }
    compose_window_frame(*native, root.get());
    return window_fixture::write_render_and_close(*native, *root, platform, out);
}
