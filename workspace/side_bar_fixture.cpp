// A GTK window holding an edit_window whose side bar shows one folder, opened, in the shipped
// packages' theme, for side_bar_xvfb_test.py. It prints, one line each:
//   ready <xid>        the window is mapped and the folder scanned and opened
//   rows <n> <texts>   the side bar's rows changed: their count and their texts joined by '|'
//   goto <n> <x0> <y0> <x1> <y1> <query>
//                      goto anything shows its file list: the rows, the list's box in the
//                      window and the query they were ranked for (printed when any of them
//                      changes)
//   project <path>     the window's project file changed (ctrl+alt+s saves it through the Save
//                      File dialog)
// Usage: side_bar_fixture window FOLDER               the window
//        side_bar_fixture render PNG FOLDER [QUERY]   the same window headless, written as PNG
//                                                     (RGB); with QUERY, goto anything shown
//                                                     over it with its file list, QUERY typed
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "addon_factory.h"
#include "async_file_system.h"
#include "char_buffer.h"
#include "edit_window.h"
#include "flattened_tree_data_source.h"
#include "folder_list.h"
#include "folder_rows.h"
#include "goto_anything_overlay.h"
#include "headless_window.h"
#include "json.h"
#include "key_bindings.h"
#include "key_names.h"
#include "label_control.h"
#include "pane_container_control.h"
#include "px_gtk_window.h"
#include "px_gtk_window_geometry.h"
#include "px_runtime.h"
#include "settings.h"
#include "side_bar_view.h"
#include "theme.h"
#include "tree_control.h"
#include "url_protocol.h"
#include "window_composition.h"
#include "window_fixture_support.h"
#include "window_impl.h"
#include "window_platform.h"
#include "work_queue.h"

namespace {

constexpr double side_bar_fixture_width = 400, side_bar_fixture_height = 320;

using window_fixture::print_line;
using window_fixture::run_due_work;

class side_bar_fixture_services final : public window_services {
public:
    side_bar_fixture_services() {
        global->set("animation_enabled", value::construct_from_bool(false));
    }
    SP<settings> global_settings() override { return global; }
    async_file_system* folder_file_system() override { return &files; }
    addon_factory* window_addon_factory() override { return addons; }
    SP<settings> global = make_sp<settings>();
    default_file_system files{&ui_work_queue};
    addon_factory* addons = nullptr;
};

struct side_bar_world : window_fixture::loaders {
    side_bar_world() : loaders("/packages") {
        register_url_protocol(std::make_unique<window_fixture::package_protocol>(tree));
        services.addons = &addons;
        // The shipped key map, for ctrl+p.
        std::ifstream in(std::string(LUMARIN_SOURCE_DIR) +
                         "/packages/Default/Default.lumarin-keymap");
        std::stringstream text;
        text << in.rdbuf();
        value v;
        const std::string keymap = text.str();
        if (parse_json(substring(keymap), v))
            keys.add_from_value(v);
        // The Project menu's "Save Project As…" has no key of its own; the script presses this.
        value save;
        if (parse_json(substring(R"([{"keys": ["ctrl+alt+s"], "command": "save_project_as"}])"),
                       save))
            keys.add_from_value(save);
    }
    ~side_bar_world() { clear_url_protocols(); }

    // The window with the folder added; the theme starts loading.
    SP<edit_window> make_window(const std::string& folder) {
        SP<edit_window> w = make_sp<edit_window>(environment, loader, services);
        look = make_sp<theme>();
        look->load(
            substring("Default.lumarin-theme"), tree, services.global,
            [](void* user, SP<theme>) { *static_cast<bool*>(user) = true; }, &theme_loaded);
        w->add_folder(substring(folder));
        return w;
    }
    // True once the theme is in and the folder scanned; opens the folder the first time.
    bool settled(edit_window& w) {
        if (!theme_loaded || w.folders().pending_loads() != 0 || w.folders().folders().empty())
            return false;
        if (!themed) {
            themed = true;
            w.set_theme(look.get());
            side_bar_view* bar = w.side_bar();
            if (tree_node_data_source* node = bar->folders().child_at(0))
                node->expand(bar->tree()->flattened(), false);
            // Keys start from the empty sheet area, whose pane offers "show_overlay" (ctrl+p).
            control::set_focus(w.pane(0));
        }
        return true;
    }

    lumarin_text_addon_factory addons{tree, environment, loader};
    side_bar_fixture_services services;
    key_binding_set keys;
    SP<theme> look;
    bool theme_loaded = false;
    bool themed = false;
};

// The texts of the labels in a row control, depth first.
void collect_label_texts(control* c, std::string& out) {
    if (auto* l = dynamic_cast<label_control*>(c))
        out += l->text();
    for (control* k = c->first_child(); k; k = k->next_sibling())
        collect_label_texts(k, out);
}

std::string side_bar_rows_line(edit_window& w) {
    flattened_tree_data_source* flat = w.side_bar()->tree()->flattened();
    std::string texts;
    for (int32_t r = 0; r < flat->size(); ++r) {
        if (r > 0)
            texts += '|';
        if (SP<control> row = flat->create_row(r))
            collect_label_texts(row.get(), texts);
    }
    return "rows " + std::to_string(flat->size()) + " " + texts;
}

goto_anything_overlay* goto_overlay_of(edit_window& w) {
    return dynamic_cast<goto_anything_overlay*>(w.pane(0)->find_overlay(substring("goto")));
}

// The "goto" line while goto anything shows its file list; empty otherwise.
std::string goto_line(edit_window& w) {
    goto_anything_overlay* o = goto_overlay_of(w);
    if (!o || w.pane(0)->shown_overlay() != o || !o->has_file_list() || !o->result_control())
        return std::string();
    const rect box = o->result_control()->frame_in_window();
    char numbers[128];
    std::snprintf(numbers, sizeof numbers, "%d %.0f %.0f %.0f %.0f", o->files()->size(), box.x0,
                  box.y0, box.x1, box.y1);
    return std::string("goto ") + numbers + " " + o->files()->query_text();
}

int show_window(const std::string& folder) {
    if (!px_init()) {
        std::fputs("Unable to init px\n", stderr);
        return 1;
    }
    install_key_name_functions();
    side_bar_world world;
    SP<edit_window> root = world.make_window(folder);
    default_window_factory factory(gtk_window_platform());
    window* win =
        factory.create_window(side_bar_fixture_width, side_bar_fixture_height, "side bar", 0, root);
    if (!win)
        return 1;
    win->set_key_bindings(&world.keys);
    px_window* native = win->native_window();
    px_window_move(native, {0, 0}, false);
    win->show();
    auto* poll = new std::function<void()>;
    std::string reported;
    std::string goto_reported;
    std::string project_reported;
    bool ready = false;
    *poll = [&, poll] {
        ui_work_queue.post_function(*poll, 20);
        if (!world.settled(*root))
            return;
        GtkWindow* gw = px_window_gtk_window(native);
        if (!ready && gtk_widget_get_mapped(GTK_WIDGET(gw))) {
            ready = true;
            print_line("ready " +
                       std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(gw)))));
        }
        if (!ready)
            return;
        std::string line = side_bar_rows_line(*root);
        if (line != reported)
            print_line(reported = line);
        if (root->project_file() != project_reported)
            print_line("project " + (project_reported = root->project_file()));
        std::string shown = goto_line(*root);
        if (shown != goto_reported && !shown.empty())
            print_line(shown);
        goto_reported = shown;
    };
    ui_work_queue.post_function(*poll, 20);
    return px_run_main_loop();
}

int render(const std::string& png, const std::string& folder, const char* query) {
    side_bar_world world;
    SP<edit_window> root = world.make_window(folder);
    headless_window_platform platform;
    default_window_factory factory(platform);
    window* win =
        factory.create_window(side_bar_fixture_width, side_bar_fixture_height, "side bar", 0, root);
    if (!win)
        return 1;
    win->show();
    px_window* native = win->native_window();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!world.settled(*root)) {
        if (std::chrono::steady_clock::now() > deadline)
            return 1;
        run_due_work();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    auto settle = [&] {
        for (int i = 0; i < 3; ++i) {
            run_due_work();
            root->run_pending_updates();
            root->run_pending_layout();
        }
    };
    settle();
    if (query) {
        // As a person does: ctrl+p, then the query typed (which selects the best row).
        value_object args;
        args["show_files"] = value::construct_from_bool(true);
        root->pane(0)->show_overlay(goto_overlay_of(*root),
                                    value::construct_object_move(std::move(args)));
        settle();
        goto_overlay_of(*root)->set_query(query);
        settle();
        print_line(goto_line(*root));
    }
    compose_window_frame(*native, root.get());
    return window_fixture::write_render_and_close(*native, *root, platform, png);
}

} // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "window" && argc == 3)
        return show_window(argv[2]);
    if (mode == "render" && (argc == 4 || argc == 5))
        return render(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
    std::fputs("usage: side_bar_fixture window FOLDER | render PNG FOLDER [QUERY]\n", stderr);
    return 2;
}
