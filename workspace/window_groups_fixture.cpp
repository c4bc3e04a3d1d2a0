// Real windows for the groups and image sheet test under Xvfb (window_groups_xvfb_test.py).
//
//   window_groups_fixture groups FILE_A FILE_B      a window of two columns, FILE_A in group 0
//                                                   and FILE_B in group 1, with tab strips
//   window_groups_fixture render OUT FILE_A FILE_B  the same window headless, written to OUT
//   window_groups_fixture image CONTROL FILE...     a window of one group without tab strips
//                                                   holding each FILE as a picture, the first
//                                                   selected; writing an index to the file
//                                                   CONTROL selects that one
// It prints, one line each:
//   ready <xid>                          the window is mapped
//   boundary <x>                         the left edge of group 1's pane, in window units
//   tabs <group> <centre x> <centre y>.. the tabs of a group in window units, when they change
//   groups <names of group 0> | <names of group 1>   the tabs of both groups, when they change
//   image <index> <x> <y> <w> <h>        where the selected picture lies in the window
//   message <index> <text>               the selected image control's text, when it changes
//   tooltip <x> <y> <w> <h> | tooltip none   the tooltip window, in window units, when it changes
#include <gtk/gtk.h>

#include <gdk/gdkx.h>

#include <cairo.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "async_file_system.h"
#include "edit_window.h"
#include "file_reader_pool.h"
#include "file_watcher.h"
#include "headless_window.h"
#include "image_sheet.h"
#include "json.h"
#include "layout_token_renderer.h"
#include "pane_container_control.h"
#include "px_gtk_window.h"
#include "px_gtk_window_geometry.h"
#include "px_runtime.h"
#include "resource_loader.h"
#include "settings.h"
#include "settings_loader.h"
#include "sheet_tab_header_control.h"
#include "sheet_text_control.h"
#include "tab_control.h"
#include "text_buffer_test_support.h"
#include "text_buffer_view.h"
#include "text_control_environment.h"
#include "text_scope_selectors.h"
#include "text_sheet.h"
#include "theme.h"
#include "view_editing.h"
#include "view_style_services.h"
#include "window_behaviours.h"
#include "window_composition.h"
#include "window_fixture_support.h"
#include "window_impl.h"
#include "window_platform.h"
#include "work_queue.h"

namespace {

constexpr double window_width = 640, window_height = 240;

using window_fixture::print_line;
using window_fixture::run_due_work;
std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", std::round(v * 100) / 100);
    return buf;
}

class fixture_services final : public window_services {
public:
    explicit fixture_services(default_window_factory* f) : factory(f) {}
    SP<settings> global_settings() override { return global; }
    default_window_factory* tab_strip_factory() override { return factory; }
    async_file_system* image_file_system() override { return files; }
    file_watcher* image_file_watcher() override { return watch; }
    SP<settings> global = make_sp<settings>();
    default_window_factory* factory;
    async_file_system* files = nullptr;
    file_watcher* watch = nullptr;
};

// Tabs and strips drawn as plain boxes: the window has no theme package of its own here. The
// tooltips look as the shipped theme dresses them, after the base rules, as a loaded theme file.
SP<theme> fixture_theme() {
    value base, plain, shipped;
    parse_json(theme::base_rules_text(), base);
    parse_json(substring(R"([
        {"class": "tabset_control", "layer0.opacity": 1.0, "layer0.tint": [70, 70, 80]},
        {"class": "tab_control", "layer0.opacity": 1.0, "layer0.tint": [190, 190, 200],
         "content_margin": [10, 8]},
        {"class": "tab_control", "attributes": ["selected"], "layer0.tint": [250, 250, 250]}
    ])"),
               plain);
    std::ifstream in(std::string(LUMARIN_SOURCE_DIR) + "/packages/Default/Default.lumarin-theme");
    std::stringstream text;
    text << in.rdbuf();
    const std::string shipped_text = text.str();
    std::vector<value> rules = std::move(base.as_array());
    for (value& r : plain.as_array())
        rules.push_back(std::move(r));
    if (parse_json(substring(shipped_text), shipped) && shipped.is_array())
        for (value& r : shipped.as_array()) {
            const value* c =
                r.is_object() ? value_object_find(r.as_object(), substring("class")) : nullptr;
            if (c && c->is_string() && c->str().starts_with(substring("tool_tip")))
                rules.push_back(std::move(r));
        }
    SP<theme> t = make_sp<theme>();
    t->parse_rules(rules, nullptr);
    return t;
}

struct world : window_fixture::loaders {
    explicit world(default_window_factory* factory)
        : loaders("/workspace/testdata/Packages"), services(factory) {
        // Plain strips: the scroll buttons have no look without a theme.
        services.global->set("enable_tab_scrolling", value::construct_from_bool(false));
    }
    SP<edit_window> make_groups(const std::string& a, const std::string& b) {
        SP<edit_window> w = make_sp<edit_window>(environment, loader, services);
        w->set_theme(look.get());
        grid_layout two;
        two.cols = {0.0, 0.5, 1.0};
        two.cells = {grid_cell{0, 0, 1, 1}, grid_cell{1, 0, 2, 1}};
        w->set_layout(two, false);
        std::vector<SP<sheet>> opened;
        for (int32_t g = 0; g < 2; ++g) {
            SP<sheet> s = w->open_file(substring(g == 0 ? a : b), g, 0);
            settings& layer = *sheet_text_view(s.get())->view_settings;
            window_fixture::set_fixture_text_look(layer);
            layer.set("gutter", value::construct_from_bool(false));
            layer.notify_changed();
            opened.push_back(s);
        }
        window_fixture::wait_for_loads(opened);
        w->focus_group(0);
        return w;
    }

    fixture_services services;
    SP<theme> look = fixture_theme();
};

// Reports what changed since the last call; posted again every 30 ms.
class reporter {
public:
    explicit reporter(edit_window& w) : m_window(w) {}
    void report() {
        sheet_list& list = m_window.sheet_list();
        std::string groups = "groups";
        for (int32_t g = 0; g < list.group_count(); ++g) {
            if (g > 0)
                groups += " |";
            for (const SP<sheet>& s : list.group(g)->sheets)
                groups += " " + s->name().to_string();
        }
        say(m_groups, groups);
        for (int32_t g = 0; g < m_window.pane_count(); ++g) {
            sheet_tab_header_control* header = m_window.pane(g)->tab_strip();
            if (!header || !header->tabset())
                continue;
            std::string tabs = "tabs " + std::to_string(g);
            for (int32_t i = 0; i < header->tabset()->tab_count(); ++i) {
                tab_control* t = header->tabset()->tab_at(i);
                rect f = t ? t->frame_in_window() : rect{};
                tabs += " " + num((f.x0 + f.x1) / 2) + " " + num((f.y0 + f.y1) / 2);
            }
            if (g >= static_cast<int32_t>(m_tabs.size()))
                m_tabs.resize(size_t(g) + 1);
            if (!m_window.get_window() || !m_window.get_window()->is_dragging())
                say(m_tabs[size_t(g)], tabs);
        }
        if (auto* win = static_cast<window_impl*>(m_window.get_window())) {
            window* tip = win->tooltip_aspect() ? win->tooltip_aspect()->tooltip_window() : nullptr;
            std::string line = "tooltip none";
            if (tip && tip->native_window() && win->native_window()) {
                window_platform& p = win->platform();
                vec2 o =
                    p.client_origin(tip->native_window()) - p.client_origin(win->native_window());
                vec2 z = p.client_size(tip->native_window());
                line = "tooltip " + num(o.x) + " " + num(o.y) + " " + num(z.x) + " " + num(z.y);
            }
            say(m_tooltip, line);
        }
        if (m_window.pane_count() > 1)
            say(m_boundary, "boundary " + num(m_window.pane(1)->frame_in_window().x0));
        SP<sheet> active = list.active_sheet();
        if (auto* image = dynamic_cast<image_sheet*>(active.get())) {
            std::string index = std::to_string(list.locate(image).index);
            image_control* c = image->image();
            rect f = c->frame_in_window();
            vec2 o = c->image_origin();
            if (c->texture())
                say(m_image, "image " + index + " " + num(f.x0 + o.x) + " " + num(f.y0 + o.y) +
                                 " " + std::to_string(c->image_width()) + " " +
                                 std::to_string(c->image_height()));
            else
                say(m_message, "message " + index + " " + c->message());
        }
    }

private:
    void say(std::string& last, const std::string& line) {
        if (line == last)
            return;
        last = line;
        print_line(line);
    }
    edit_window& m_window;
    std::string m_groups, m_boundary, m_image, m_message, m_tooltip;
    std::vector<std::string> m_tabs;
};

int show(SP<edit_window> root, default_window_factory& factory, const std::string& control_file) {
    window* win = factory.create_window(window_width, window_height, "groups", 0, root);
    if (!win)
        return 1;
    px_window* native = win->native_window();
    px_window_move(native, {0, 0}, false);
    win->show();
    reporter r(*root);
    std::function<void()> tick = [&] {
        if (!control_file.empty()) {
            std::ifstream in(control_file);
            int32_t index = -1;
            if (in >> index) {
                in.close();
                std::remove(control_file.c_str());
                root->sheet_list().select(0, index, true);
            }
        }
        r.report();
        ui_work_queue.post_function(tick, 30);
    };
    window_fixture::report_ready_when_mapped(native, [&] { tick(); });
    return px_run_main_loop();
}

int render(const std::string& out, const std::string& a, const std::string& b) {
    headless_window_platform platform;
    default_window_factory factory(platform);
    world w(&factory);
    SP<edit_window> root = w.make_groups(a, b);
    window* win = factory.create_window(window_width, window_height, "groups", 0, root);
    if (!win)
        return 1;
    win->show();
    px_window* native = win->native_window();
    root->focus_group(0);
    for (int i = 0; i < 4; ++i) {
        run_due_work();
        px_run_deferred_calls();
        root->run_pending_updates();
        root->run_pending_layout();
    }
    compose_window_frame(*native, root.get());
    return window_fixture::write_render_and_close(*native, *root, platform, out);
}

} // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "render" && argc > 4)
        return render(argv[2], argv[3], argv[4]);
    if ((mode == "groups" && argc > 3) || (mode == "image" && argc > 3)) {
        if (!px_init()) {
            std::fputs("Unable to init px\n", stderr);
            return 1;
        }
        default_window_factory factory(gtk_window_platform());
        world w(&factory);
        if (mode == "groups") {
            SP<edit_window> root = w.make_groups(argv[2], argv[3]);
            return show(root, factory, std::string());
        }
        default_file_system files(&ui_work_queue, 2);
        file_watcher watcher(&files);
        w.services.files = &files;
        w.services.watch = &watcher;
        SP<edit_window> root = make_sp<edit_window>(w.environment, w.loader, w.services);
        root->set_tabs_visible(false);
        // The picture centres in the whole window: no status bar below it.
        if (root->status_bar_attached())
            root->toggle_status_bar();
        for (int i = 3; i < argc; ++i)
            root->open_file(substring(argv[i]), 0, 0);
        root->sheet_list().select(0, 0, true);
        return show(root, factory, argv[2]);
    }
    std::fputs("usage: window_groups_fixture groups A B | render OUT A B | image CONTROL FILE...\n",
               stderr);
    return 2;
}
