// The status bar as the headless renderer draws it, for the program's scenario
// (lumarin_scenarios.py), which compares it with the bar of the real window: an edit window on
// the shipped packages and their theme, holding one file with its caret at the start, drawn
// into a headless window of the given size (logical pixels) and written as a PNG. The bar is
// the bottom rows of the picture; the scenario crops them.
// Given a find text and a second picture, the window has the find add-on: OUT.png shows the find
// panel with the text typed into its field (the matches highlighted), and the second picture the
// window after the panel's "Find All" (the panel closed, every match selected). The button's
// frame in the window is printed as "find_all X Y WIDTH HEIGHT" for the scenario to click.
// With --incremental, the caret stands at the start of line ROW (0 for the first) when the
// incremental find panel is shown, and OUT.png shows the panel with the text typed into its
// field: the first match from the caret on selected, the others highlighted.
// Usage: status_bar_render OUT.png WIDTH HEIGHT FILE [FIND_TEXT FOUND.png]
//        status_bar_render OUT.png WIDTH HEIGHT FILE --incremental ROW FIND_TEXT
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "addon_factory.h"
#include "button_control.h"
#include "edit_window.h"
#include "find_addon.h"
#include "find_addon_maker.h"
#include "find_panel.h"
#include "history_text_control.h"
#include "notification_manager.h"
#include "sheet_text_control.h"
#include "text_buffer.h"
#include "text_buffer_view.h"
#include "text_sheet.h"
#include "texture_table.h"
#include "theme.h"
#include "url_protocol.h"
#include "url_protocols.h"
#include "view_editing.h"
#include "window_composition.h"
#include "window_fixture_support.h"
#include "window_impl.h"

namespace {

class render_services final : public window_services {
public:
    SP<settings> global_settings() override { return global; }
    addon_factory* window_addon_factory() override { return addons; }
    SP<settings> global = make_sp<settings>();
    addon_factory* addons = nullptr;
};

struct render_world : window_fixture::loaders {
    render_world() : loaders("/packages") {}
    render_services services;
    lumarin_text_addon_factory addons{tree, environment, loader};
};

// Whether a texture (the panel's icons) is still being read.
bool textures_pending() {
    texture_table& table = texture_table::global();
    for (int32_t id = 0; id < 4096; ++id)
        if (const texture_entry* e = table.entry(id); e && e->pending_reads > 0)
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv) {
    const bool incremental = argc == 8 && std::strcmp(argv[5], "--incremental") == 0;
    if (argc != 5 && argc != 7 && !incremental) {
        std::fputs("usage: status_bar_render OUT.png WIDTH HEIGHT FILE [FIND_TEXT FOUND.png]\n"
                   "       status_bar_render OUT.png WIDTH HEIGHT FILE --incremental ROW "
                   "FIND_TEXT\n",
                   stderr);
        return 2;
    }
    const bool finding = argc == 7 || incremental;
    const int row = incremental ? std::atoi(argv[6]) : 0;
    if (row < 0) {
        std::fputs("status_bar_render: ROW is 0 or more\n", stderr);
        return 2;
    }
    const std::string out = argv[1];
    const double width = std::atof(argv[2]), height = std::atof(argv[3]);
    if (!(width >= 1 && width <= 10000 && height >= 1 && height <= 10000)) {
        std::fputs("status_bar_render: WIDTH and HEIGHT are 1 to 10000\n", stderr);
        return 2;
    }
    render_world w;
    NotificationManager notes(true);
    if (finding) {
        set_notification_manager(&notes);
        install_find_addon();
        w.services.addons = &w.addons;
        // The panel's icons are read as the program reads them. (The bar alone is drawn without:
        // the image of its panel button is one the program cannot decode either.)
        register_url_protocol(make_resource_protocol(w.tree));
    }
    SP<edit_window> root = make_sp<edit_window>(w.environment, w.loader, w.services);
    bool theme_loaded = false;
    SP<theme> look = window_fixture::load_default_theme(w.tree, w.services.global, theme_loaded);
    SP<sheet> s = root->open_file(substring(argv[4]), 0, 0);
    if (!s) {
        std::fprintf(stderr, "status_bar_render: cannot open %s\n", argv[4]);
        return 1;
    }
    window_fixture::wait_for_loads({s});
    if (!window_fixture::run_until([&] { return theme_loaded; })) {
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
    auto* text = dynamic_cast<text_sheet*>(s.get());
    if (text)
        control::set_focus(text->text_control().get());
    if (incremental) {
        if (!text) {
            std::fprintf(stderr, "status_bar_render: %s is not a text\n", argv[4]);
            return 1;
        }
        TextBufferView& view = *text->view();
        const int64_t caret = view.buffer->text_point(row, 0);
        view.buffer->begin_edit(substring());
        view_select_region(view, SelectionRegion(caret, caret));
        view.buffer->end_edit(false, false);
    }
    auto settle = [&] {
        for (int i = 0; i < 3; ++i) {
            window_fixture::run_due_work();
            root->run_pending_updates();
            root->run_pending_layout();
        }
        compose_window_frame(*native, root.get());
    };
    settle();
    if (finding) {
        // The find panel as ctrl+f (or ctrl+i) shows it, the text typed into its field.
        root->show_panel(substring(incremental ? "incremental_find" : "find"), value());
        auto* panel = dynamic_cast<find_panel*>(root->shown_panel());
        if (!panel) {
            std::fputs("status_bar_render: the find panel did not show\n", stderr);
            return 1;
        }
        TextBuffer& field = *panel->find_field()->widget()->view()->buffer;
        field.begin_edit(substring());
        field.insert(0, usubstring(string_to_ustring(argv[incremental ? 7 : 5])), true);
        field.end_edit(false, false);
        settle();
        if (!window_fixture::run_until([] { return !textures_pending(); })) {
            std::fputs("status_bar_render: the panel's icons did not load\n", stderr);
            return 1;
        }
        settle();
        if (incremental) {
            const int written =
                window_fixture::write_render_and_close(*native, *root, platform, out);
            set_find_addon_maker(nullptr);
            set_notification_manager(nullptr);
            clear_url_protocols();
            return written;
        }
        button_control* all = panel->button("Find All");
        if (!all || !window_fixture::write_headless_png(*native, out))
            return 1;
        const rect r = all->frame_in_window();
        std::printf("find_all %g %g %g %g\n", r.x0, r.y0, r.width(), r.height());
        all->click_callback(0);
        settle();
        const int written =
            window_fixture::write_render_and_close(*native, *root, platform, argv[6]);
        set_find_addon_maker(nullptr);
        set_notification_manager(nullptr);
        clear_url_protocols();
        return written;
    }
    return window_fixture::write_render_and_close(*native, *root, platform, out);
}
