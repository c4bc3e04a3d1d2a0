// Goto anything as the headless renderer draws it, for the side bar scenario
// (lumarin_side_bar_scenario.py), which compares it with the real window: an edit window on the
// shipped packages and their theme, with FOLDER in its side bar and the FILEs open in its group
// in that order as the side bar opens them (the last one active, with the characters FROM to TO
// selected), shows goto anything with the file list (ctrl+p) and, when QUERY is not empty, that
// query typed; drawn into a headless window of the given size (logical pixels) and written as a
// PNG. Carets are steady.
// It prints the pane's frame in the window ("pane X0 Y0 X1 Y1"), the overlay's ("overlay ..."),
// the title of the sheet shown ("shown NAME") and where its caret is ("caret LINE COLUMN",
// counted from 1 as the status bar counts them).
// Usage: goto_anything_render OUT.png WIDTH HEIGHT FOLDER FROM TO QUERY FILE...
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "addon_factory.h"
#include "async_file_system.h"
#include "edit_window.h"
#include "folder_list.h"
#include "goto_anything_overlay.h"
#include "pane_container_control.h"
#include "region_set.h"
#include "sheet_list.h"
#include "sheet_text_control.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "text_sheet.h"
#include "theme.h"
#include "token_storage.h"
#include "url_protocol.h"
#include "view_editing.h"
#include "window_composition.h"
#include "window_fixture_support.h"
#include "window_impl.h"

namespace {

class render_services final : public window_services {
public:
    render_services() { global->set("caret_style", value::construct_from_string("solid")); }
    SP<settings> global_settings() override { return global; }
    async_file_system* folder_file_system() override { return &files; }
    addon_factory* window_addon_factory() override { return addons; }
    default_window_factory* tab_strip_factory() override { return factory; }
    SP<settings> global = make_sp<settings>();
    default_file_system files{&ui_work_queue};
    addon_factory* addons = nullptr;
    default_window_factory* factory = nullptr;
};

struct render_world : window_fixture::loaders {
    render_world() : loaders("/packages") {
        services.addons = &addons;
        register_url_protocol(std::make_unique<window_fixture::package_protocol>(tree));
    }
    ~render_world() { clear_url_protocols(); }
    lumarin_text_addon_factory addons{tree, environment, loader};
    render_services services;
};

// Reads a whole decimal number of 0 to 10^12; false for anything else.
bool read_offset(const char* text, int64_t& out) {
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || v < 0 || v > 1000000000000LL)
        return false;
    out = v;
    return true;
}

void print_frame(const char* what, const rect& r) {
    char line[160];
    std::snprintf(line, sizeof line, "%s %.0f %.0f %.0f %.0f", what, r.x0, r.y0, r.x1, r.y1);
    window_fixture::print_line(line);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 9) {
        std::fputs(
            "usage: goto_anything_render OUT.png WIDTH HEIGHT FOLDER FROM TO QUERY FILE...\n",
            stderr);
        return 2;
    }
    const std::string out = argv[1];
    const double width = std::atof(argv[2]), height = std::atof(argv[3]);
    int64_t from = 0, to = 0;
    if (!(width >= 1 && width <= 10000 && height >= 1 && height <= 10000) ||
        !read_offset(argv[5], from) || !read_offset(argv[6], to)) {
        std::fputs("goto_anything_render: WIDTH and HEIGHT are 1 to 10000, FROM and TO "
                   "offsets\n",
                   stderr);
        return 2;
    }
    const std::string query = argv[7];
    render_world w;
    headless_window_platform platform;
    default_window_factory factory(platform);
    w.services.factory = &factory;
    SP<edit_window> root = make_sp<edit_window>(w.environment, w.loader, w.services);
    bool theme_loaded = false;
    SP<theme> look = window_fixture::load_default_theme(w.tree, w.services.global, theme_loaded);
    if (!root->add_folder(substring(argv[4]))) {
        std::fprintf(stderr, "goto_anything_render: cannot add the folder %s\n", argv[4]);
        return 1;
    }
    // As the program's new window starts: a transient empty file.
    root->new_file(-1, 4, substring());
    std::vector<SP<sheet>> sheets;
    for (int i = 8; i < argc; ++i) {
        // As the side bar opens a file: a click shows it in a semi-transient tab, a double
        // click keeps it.
        root->open_file(substring(argv[i]), 0, 0x10);
        SP<sheet> s = root->open_file(substring(argv[i]), 0, 0);
        if (!s) {
            std::fprintf(stderr, "goto_anything_render: cannot open %s\n", argv[i]);
            return 1;
        }
        sheets.push_back(s);
    }
    window_fixture::wait_for_loads(sheets);
    if (!window_fixture::run_until([&] {
            if (!theme_loaded || root->folders().pending_loads() != 0)
                return false;
            for (const folder_list::folder& f : root->folders().folders())
                if (f.cat->busy())
                    return false;
            return true;
        })) {
        std::fputs("goto_anything_render: the theme or the folder did not load\n", stderr);
        return 1;
    }
    root->set_theme(look.get());
    auto* last = dynamic_cast<text_sheet*>(sheets.back().get());
    if (!last || !last->view()) {
        std::fputs("goto_anything_render: the last file is not text\n", stderr);
        return 1;
    }
    const int64_t size = last->buffer()->size();
    last->view()->selection->selection =
        RegionSet(SelectionRegion(std::min(from, size), std::min(to, size)));

    window* win = factory.create_window(width, height, "goto anything", 0, root);
    if (!win)
        return 1;
    win->show();
    px_window* native = win->native_window();
    control::set_focus(last->text_control().get());
    auto settle = [&] {
        for (int i = 0; i < 3; ++i) {
            window_fixture::run_due_work();
            root->run_pending_updates();
            root->run_pending_layout();
        }
    };
    settle();
    // The caret end shown, as the keys that made the selection show it.
    view_show_point(*last->view(), std::min(to, size), true, false);
    settle();
    // As a person does: ctrl+p, then the query typed.
    auto* overlay =
        dynamic_cast<goto_anything_overlay*>(root->pane(0)->find_overlay(substring("goto")));
    if (!overlay) {
        std::fputs("goto_anything_render: the window has no goto anything\n", stderr);
        return 1;
    }
    value_object args;
    args["overlay"] = value::construct_from_string("goto");
    args["show_files"] = value::construct_from_bool(true);
    root->pane(0)->show_overlay(overlay, value::construct_object_move(std::move(args)));
    settle();
    if (!query.empty()) {
        overlay->set_query(query);
        settle();
    }
    if (!window_fixture::run_until(
            [&] {
                settle();
                SP<sheet> shown = root->sheet_list().active_sheet();
                if (overlay->waiting_for_load() || !shown || !window_fixture::settled(*shown))
                    return false;
                // The window is compared with this picture once: its text is drawn with every
                // line lexed, as the window draws it in the end.
                auto* ts = dynamic_cast<text_sheet*>(shown.get());
                const TokenStorage* tokens =
                    ts && ts->buffer() ? &ts->buffer()->storage() : nullptr;
                return !tokens || (!tokens->lexing_pending() && !tokens->has_plain_text());
            },
            std::chrono::minutes(10))) {
        std::fputs("goto_anything_render: the previewed file did not load\n", stderr);
        return 1;
    }
    settle();
    print_frame("pane", root->pane(0)->frame_in_window());
    print_frame("overlay", overlay->frame_in_window());
    SP<sheet> shown = root->sheet_list().active_sheet();
    window_fixture::print_line("shown " + (shown ? shown->file_name() : std::string()));
    if (auto* ts = dynamic_cast<text_sheet*>(shown.get()); ts && ts->view()) {
        const RegionSet& carets = ts->view()->selection->selection;
        int32_t row = 0, column = 0;
        if (!carets.empty())
            ts->buffer()->storage().rowcol(carets[carets.size() - 1].b, row, column);
        window_fixture::print_line("caret " + std::to_string(row + 1) + " " +
                                   std::to_string(column + 1));
    }
    compose_window_frame(*native, root.get());
    return window_fixture::write_render_and_close(*native, *root, platform, out);
}
