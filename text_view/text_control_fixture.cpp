// A GTK window holding one text control (DejaVu Sans Mono, "Lumarin Dawn"), for the window tests
// of text_control_xvfb_test.py. It prints, one line each:
//   ready <xid> <client x> <client y>   the window is mapped
//   text <hex of the UTF-8 text>         the buffer changed
//   undo <entries> <top command>         after each change
//   caret <x0> <y0> <x1> <y1>            the first caret's frame in the window, after a change
// Usage: text_control_fixture window STYLE [INTERVAL]   caret_style STYLE, caret_blink_interval
//        text_control_fixture render FILE TEXT          types TEXT into the same control headless
//                                                       and writes the frame (PNG, RGB) to FILE
//        text_control_fixture im                        an input method inside the process:
//                                                       prints "check <name> ok" or "check <name>
//                                                       FAIL ...", then "im done"
//        text_control_fixture mouse FILE                FILE in a control with the Default
//                                                       package's mouse map, "C" syntax and the
//                                                       en_US dictionary; prints "geometry <x> <y>
//                                                       <advance> <line height>" (the window
//                                                       point of text position 0 and the cell),
//                                                       "separators <hex>", and after changes
//                                                       "sel a,b ..." with "steps <undo entries>",
//                                                       "menu <items as JSON>", "folds a,b ...",
//                                                       "buttons x0,y0,x1,y1 ..." (fold buttons
//                                                       shown), "viewport <y>" and "held a,b
//                                                       ..." (the selection then), "hover <point>
//                                                       <zone>" (the pointer rests) and
//                                                       "drop-caret [<x0> <y0> <x1> <y1>]|off"
//                                                       (a drag over the text)
//        text_control_fixture mouse FILE OUT            also draws that window's first frame
//                                                       headless into OUT (PNG) before showing it
//        text_control_fixture text-source [uris]        another program's window at (600, 0)
//                                                       whose box drags "dragged\r\nin" out as
//                                                       UTF-8 text; prints "ready" once shown
//        text_control_fixture complete FILE X Y [FLAGS] FILE in a "C" control with the Default
//                                                       key map, the window's client area at
//                                                       (X, Y), the caret at the end; prints
//                                                       "line <x> <y> <height>" (the caret's line
//                                                       on the screen), "list <opened> <x0> <y0>
//                                                       <x1> <y1> <xid> <label x> <word x>
//                                                       <first row>" when a list window shows,
//                                                       "list gone", and with FLAGS an HTML popup
//                                                       at the caret: "popup <x0> <y0> <x1> <y1>
//                                                       <xid>" and "popup gone"
//        text_control_fixture complete-render FILE OUT  the list that typing "pri" at the end of
//                                                       FILE opens, headless, as a PNG
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "auto_complete_host.h"
#include "auto_complete_window.h"
#include "caret_stops.h"
#include "char_buffer.h"
#include "control.h"
#include "headless_window.h"
#include "html_popup_window.h"
#include "hunspell_checker.h"
#include "json.h"
#include "key_bindings.h"
#include "key_names.h"
#include "layout_token_renderer.h"
#include "minimap_control.h"
#include "pointer_bindings.h"
#include "pointer_scaling.h"
#include "px_canvas_font_factory.h"
#include "px_event.h"
#include "px_gtk_window.h"
#include "px_gtk_window_geometry.h"
#include "px_menu.h"
#include "px_runtime.h"
#include "resource_loader.h"
#include "scroll_area_control.h"
#include "settings.h"
#include "table_control.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_test_support.h"
#include "text_buffer_view.h"
#include "text_control.h"
#include "text_control_environment.h"
#include "text_control_folds.h"
#include "text_scope_selectors.h"
#include "url_protocol.h"
#include "ustring.h"
#include "value.h"
#include "view_editing.h"
#include "view_style_services.h"
#include "whole_area_text_root.h"
#include "window_composition.h"
#include "window_impl.h"
#include "window_platform.h"
#include "work_queue.h"

namespace {

constexpr double window_width = 420, window_height = 120;

void print_line(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Runs the UI work that is due now, and what it makes due (headless: no loop runs it).
void run_due_work() {
    while (buffer_test::run_due_ui_work() != 0) {
    }
}

std::string num(double v) {
    return std::to_string(int64_t(v < 0 ? v - 0.5 : v + 0.5));
}

void print_ready(px_window* native);
std::string rect_words(const rect& r);

// The text control in a scroll area with the minimap beside it, as the text sheet places them.
class minimap_root : public control {
public:
    static constexpr double minimap_width = 100;
    minimap_root(SP<dozudev_text_control> text, FontFactory* fonts)
        : m_area(make_sp<scroll_area_control>(text.get(), text.get())),
          m_minimap(make_sp<dozudev_minimap_control>(text->view(), fonts)),
          m_text(std::move(text)) {
        m_area->follow_end = false;
        m_area->follow_right = false;
        add_child(m_area.get());
        add_child(m_minimap.get());
        m_text->minimap = m_minimap.get();
    }
    ~minimap_root() override { m_text->minimap = nullptr; }
    void layout() override {
        control::layout();
        rect a{0, 0, width() - minimap_width, height()};
        rect m{width() - minimap_width, 0, width(), height()};
        if (!(m_area->frame() == a))
            m_area->set_frame(a);
        if (!(m_minimap->frame() == m)) {
            m_minimap->set_frame(m);
            m_minimap->sync_scroll();
        }
    }
    bool is_opaque() const override { return true; }
    dozudev_minimap_control& minimap() { return *m_minimap; }
    // Files dropped anywhere (the text control leaves them to its window, as a pane opens them):
    // "drop PATH".
    bool on_event(const px_event& event) override {
        if (event.type != px_event_drop_file)
            return control::on_event(event);
        print_line("drop " + event.path.to_string());
        return true;
    }

private:
    SP<scroll_area_control> m_area;
    SP<dozudev_minimap_control> m_minimap;
    SP<dozudev_text_control> m_text;
};

// A control that takes the focus away from the text.
class other_control : public control {
public:
    bool accepts_focus() const override { return true; }
};

// "res://" read from the packages on the I/O workers, as the program reads its images (the fold
// markers); registered while a resource_scheme lives.
class resource_protocol final : public url_protocol {
public:
    explicit resource_protocol(resource_loader& tree) : m_tree(tree) {}
    const char* scheme() const override { return "res://"; }
    bool read(substring url, char_buffer& out, uint64_t max_size) override {
        return m_tree.read_file(substring(url.begin + 6, url.end), out, max_size);
    }
    void read_async(substring url, std::unique_ptr<read_file_callback> callback,
                    uint64_t max_size) override {
        m_tree.read_file_async(substring(url.begin + 6, url.end), std::move(callback), max_size);
    }
    bool resolve(substring url, char_buffer& out) override {
        return m_tree.resolve_path(substring(url.begin + 6, url.end), out);
    }

private:
    resource_loader& m_tree;
};

struct resource_scheme {
    explicit resource_scheme(resource_loader& tree) {
        register_url_protocol(std::make_unique<resource_protocol>(tree));
    }
    ~resource_scheme() { clear_url_protocols(); }
};

struct world {
    world() {
        tree.mount({{"Packages/", std::string(LUMARIN_SOURCE_DIR) + "/packages"}});
        run_due_work();
        install_text_scope_selectors();
        install_layout_token_renderer();
        install_view_editing_services();
        set_view_style_services(&services);
    }
    ~world() { set_view_style_services(nullptr); }

    SP<dozudev_text_control> make_control(const std::string& style, const std::string& interval) {
        SP<TextBuffer> buffer = environment.create_buffer();
        SP<TextBufferView> view = make_sp<TextBufferView>(buffer, &environment.font_factory());
        SP<settings> layer = make_sp<settings>();
        layer->set(substring("font_face"), value::construct_from_string("DejaVu Sans Mono"));
        layer->set(
            substring("color_scheme"),
            value::construct_from_string("Packages/Default/Lumarin Dawn.lumarin-color-scheme"));
        layer->set(substring("caret_style"), value::construct_from_string(style));
        if (interval != "none")
            layer->set(substring("caret_blink_interval"),
                       value::construct_double(std::atof(interval.c_str())));
        view->set_settings(layer);
        return make_sp<dozudev_text_control>(view, environment);
    }

    resource_loader tree{[](substring) {
                             return +[](substring a, substring b) {
                                 return a.compare_nocase_then_bytes(b);
                             };
                         },
                         ".lumarin-package"};
    text_control_environment environment{tree, nullptr};
    SchemeViewStyleServices services{environment.syntax_loader(), environment.styler_manager()};
};

void report_changes(dozudev_text_control& text) {
    TextBuffer& buffer = *text.view()->buffer;
    buffer.add_modified_listener(&text, [&text, &buffer] {
        print_line("text " + hex(text.buffer_text()));
        const UndoStack& undo = buffer.undo_history().undo_stack;
        print_line("undo " + std::to_string(undo.size()) + " " +
                   (undo.empty() ? std::string() : undo.back().command_text().to_string()));
        SP<dozudev_text_control> keep(&text);
        ui_work_queue.post_function(
            [keep] {
                if (keep->carets().empty() || !keep->carets()[0].caret)
                    return;
                rect f = keep->carets()[0].caret->frame_in_window();
                print_line("caret " + num(f.x0) + " " + num(f.y0) + " " + num(f.x1) + " " +
                           num(f.y1));
            },
            150);
    });
}

// Starts the windowing layer with the key names; says so on stderr when it cannot.
bool start_px() {
    if (!px_init()) {
        std::fputs("Unable to init px\n", stderr);
        return false;
    }
    install_key_name_functions();
    return true;
}

int show_window(const std::string& style, const std::string& interval) {
    if (!start_px())
        return 1;
    world w;
    SP<dozudev_text_control> text = w.make_control(style, interval);
    report_changes(*text);
    SP<whole_area_text_root> root = make_sp<whole_area_text_root>(text);
    default_window_factory factory(gtk_window_platform());
    window* win = factory.create_window(window_width, window_height, "text", 0, root);
    if (!win)
        return 1;
    px_window* native = win->native_window();
    px_window_move(native, {0, 0}, false);
    win->show();
    control::set_focus(text.get());
    print_ready(native);
    int code = px_run_main_loop();
    return code;
}

// Types the text into the control as character events, as a keyboard would.
void type_chars(dozudev_text_control& text, const ustring& typed) {
    for (char32_t c : typed) {
        px_event e{};
        e.type = px_event_char;
        e.code_point = int32_t(c);
        text.on_event(e);
    }
}

// Composes the headless window's frame from root and writes it to out as a PNG.
bool write_frame_png(px_window& native, control* root, const char* out) {
    compose_window_frame(native, root);
    headless_window_backend& b = headless_backend(native);
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(b.pixels().data()), CAIRO_FORMAT_RGB24, b.width(),
        b.height(), b.width() * 4);
    cairo_status_t status = cairo_surface_write_to_png(s, out);
    cairo_surface_destroy(s);
    return status == CAIRO_STATUS_SUCCESS;
}

// Shows root in a headless window of the given size with text focused, lets act work on the
// laid-out control, settles what is due and writes the frame to out as a PNG.
template <class Root, class Act>
int render_headless(dozudev_text_control& text, const SP<Root>& root, double width, double height,
                    const char* title, const char* out, Act act) {
    headless_window_platform platform;
    default_window_factory factory(platform);
    window* win = factory.create_window(width, height, title, 0, root);
    if (!win)
        return 1;
    win->show();
    control::set_focus(&text);
    root->run_pending_layout();
    act();
    run_due_work();
    root->run_pending_updates();
    root->run_pending_layout();
    bool written = write_frame_png(*win->native_window(), root.get(), out);
    root->release_layers();
    platform.destroy_all();
    return written ? 0 : 1;
}

int render(const char* path, const std::string& typed) {
    world w;
    SP<dozudev_text_control> text = w.make_control("solid", "none");
    SP<whole_area_text_root> root = make_sp<whole_area_text_root>(text);
    return render_headless(*text, root, window_width, window_height, "text", path,
                           [&] { type_chars(*text, string_to_ustring(typed)); });
}

// ---- an input method inside the process ----

struct TestIm {
    GtkIMContext parent;
};
struct TestImClass {
    GtkIMContextClass parent_class;
};

std::string g_preedit;
int g_preedit_cursor = 0;
GdkRectangle g_location{};
int g_locations = 0;

G_DEFINE_TYPE(TestIm, test_im, GTK_TYPE_IM_CONTEXT)

void test_im_get_preedit_string(GtkIMContext*, gchar** str, PangoAttrList** attrs, gint* cursor) {
    if (str)
        *str = g_strdup(g_preedit.c_str());
    if (attrs)
        *attrs = pango_attr_list_new();
    if (cursor)
        *cursor = g_preedit_cursor;
}

void test_im_set_cursor_location(GtkIMContext*, GdkRectangle* area) {
    g_location = *area;
    ++g_locations;
}

void test_im_class_init(TestImClass* c) {
    GtkIMContextClass* im = GTK_IM_CONTEXT_CLASS(c);
    im->get_preedit_string = test_im_get_preedit_string;
    im->set_cursor_location = test_im_set_cursor_location;
}

void test_im_init(TestIm*) {}

int failures = 0;

void run_input_method(dozudev_text_control& text, whole_area_text_root& root, control& other,
                      GtkIMContext* im, window& win);

void print_ready(px_window* native) {
    std::function<void()>* wait = new std::function<void()>;
    *wait = [native, wait] {
        GtkWindow* gw = px_window_gtk_window(native);
        if (!gtk_widget_get_mapped(GTK_WIDGET(gw))) {
            ui_work_queue.post_function(*wait, 50);
            return;
        }
        vec2 o = px_window_client_origin(native);
        print_line("ready " +
                   std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(gw)))) + " " +
                   num(o.x) + " " + num(o.y));
        delete wait;
    };
    ui_work_queue.post_function(*wait, 50);
}

void check(const char* name, bool ok, const std::string& detail = {}) {
    if (!ok)
        ++failures;
    print_line(std::string("check ") + name + (ok ? " ok" : " FAIL " + detail));
}

int input_method() {
    if (!px_init()) {
        std::fputs("Unable to init px\n", stderr);
        return 1;
    }
    world w;
    SP<dozudev_text_control> text = w.make_control("solid", "none");
    SP<whole_area_text_root> root = make_sp<whole_area_text_root>(text);
    SP<other_control> other = make_sp<other_control>();
    root->add_child(other.get());
    default_window_factory factory(gtk_window_platform());
    window* win = factory.create_window(window_width, window_height, "im", 0, root);
    if (!win)
        return 1;
    px_window* native = win->native_window();
    GtkIMContext* im = GTK_IM_CONTEXT(g_object_new(test_im_get_type(), nullptr));
    g_object_ref(im);
    px_window_set_im_context(native, im);
    win->show();
    control::set_focus(text.get());
    print_ready(native);
    // The scenario runs once the window holds the keyboard focus (the test gives it).
    std::function<void()> wait_focus;
    wait_focus = [&] {
        if (!win->has_focus()) {
            ui_work_queue.post_function(wait_focus, 50);
            return;
        }
        run_input_method(*text, *root, *other, im, *win);
    };
    ui_work_queue.post_function(wait_focus, 50);
    return px_run_main_loop() == 0 && failures == 0 ? 0 : 1;
}

void run_input_method(dozudev_text_control& text_control, whole_area_text_root& root,
                      control& other, GtkIMContext* im, window& win) {
    dozudev_text_control* text = &text_control;
    px_window* native = win.native_window();
    control::set_focus(text);
    TextBufferView& view = *text->view();
    TextBuffer& buffer = *view.buffer;
    buffer.begin_edit(substring());
    buffer.insert(0, usubstring(ustring(U"one\ntwo\nthree")), true);
    RegionSet carets;
    for (int64_t p : {3, 7, 13})
        carets.add(SelectionRegion(p, p));
    view_set_selection(view, carets);
    buffer.end_edit(false, false);
    buffer.clear_undo_history();
    root.run_pending_layout();

    g_signal_emit_by_name(im, "preedit-start");
    g_preedit = "ni";
    g_preedit_cursor = 2;
    g_signal_emit_by_name(im, "preedit-changed");
    check("composition at three carets", text->buffer_text() == "oneni\ntwoni\nthreeni",
          text->buffer_text());
    region_entry* shown = view.selection->find_named_regions(substring("input_client"));
    check("composition shown as a region set",
          shown && shown->regions.size() == 3 && shown->flags == 96);
    px_text_range caret = text->selection_range();
    rect expected = text->caret_rect(caret.end);
    double k = native->scale / gtk_widget_get_scale_factor(px_window_gtk_widget(native));
    check("the cursor location is the caret's rectangle",
          g_locations > 0 && g_location.x == int(std::floor(expected.x0 * k)) &&
              g_location.y == int(std::floor(expected.y0 * k)),
          std::to_string(g_location.x) + "," + std::to_string(g_location.y) + " vs " +
              num(expected.x0) + "," + num(expected.y0));
    g_preedit.clear();
    g_signal_emit_by_name(im, "commit", "你");
    g_signal_emit_by_name(im, "preedit-end");
    check("the commit stands at each caret", text->buffer_text() == "one你\ntwo你\nthree你",
          text->buffer_text());
    check("the commit is typing",
          buffer.undo_history().undo_stack.back().command_text().to_string() ==
              R"(insert {"characters": "你"})");
    check("no composition is left", !text->has_composition());
    view_undo(view);
    check("one undo takes the commit back", text->buffer_text() == "one\ntwo\nthree",
          text->buffer_text());
    // The focus goes elsewhere in the middle of a composition.
    g_preedit = "ab";
    g_preedit_cursor = 1;
    g_signal_emit_by_name(im, "preedit-start");
    g_signal_emit_by_name(im, "preedit-changed");
    check("a second composition shows", text->buffer_text() == "oneab\ntwoab\nthreeab",
          text->buffer_text());
    control::set_focus(&other);
    check("losing the focus removes the composed text", text->buffer_text() == "one\ntwo\nthree",
          text->buffer_text());
    check("and ends the composition", !text->has_composition());
    // The input method reads and deletes around the caret, never beyond its line.
    control::set_focus(text);
    gchar* around = nullptr;
    gint index = 0;
    bool got = gtk_im_context_get_surrounding(im, &around, &index);
    check("the surrounding text is the caret's line",
          got && around && std::string(around) == "three" && index == 5,
          around ? std::string(around) + " at " + std::to_string(index) : "none");
    g_free(around);
    gboolean handled = FALSE;
    g_signal_emit_by_name(im, "delete-surrounding", -2, 100, &handled);
    check("a deletion stays on the caret's line", handled && text->buffer_text() == "one\ntwo\nthr",
          text->buffer_text());
    print_line("im done " + std::to_string(failures));
    g_object_unref(im);
    win.close();
}

// ---- the mouse ----

// Runs the chosen item of a context menu on the text control, as the application's delegate does
// on the focused control.
class menu_runner : public px_menu_delegate {
public:
    explicit menu_runner(dozudev_text_control& text) : m_text(text) {}
    void on_item_chosen(const char* command, px_window*) override {
        print_line(std::string("chosen ") + command);
        substring name;
        value args;
        if (parse_command_string(substring(command), name, args))
            m_text.run_command(name, args);
    }
    void item_state(const char*, px_window*, px_menu_item_state&) override {}

private:
    dozudev_text_control& m_text;
};

// A plugin's handler that reports where the pointer rests: "hover <point> <zone>".
class hover_reporter : public dozudev_text_control::handler {
public:
    void on_hover(int64_t point, int32_t zone) override {
        print_line("hover " + std::to_string(point) + " " + std::to_string(zone));
    }
};

// FILE in a "C" control with drag_text and the en_US dictionary, as the mouse window and its
// headless render show it.
SP<dozudev_text_control> spelling_control(world& w, const char* path) {
    SP<dozudev_text_control> text = w.make_control("solid", "none");
    TextBufferView& view = *text->view();
    view.view_settings->set(substring("syntax"),
                            value::construct_from_string("Packages/C/C.tmLanguage"));
    view.view_settings->set(substring("drag_text"), value::construct_from_bool(true));
    view.apply_settings();
    std::string contents;
    if (FILE* f = std::fopen(path, "rb")) {
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            contents.append(chunk, n);
        std::fclose(f);
    }
    TextBuffer& buffer = *view.buffer;
    buffer.begin_edit(substring());
    buffer.insert(0, usubstring(string_to_ustring(contents)), true);
    buffer.end_edit(false, false);
    buffer.clear_undo_history();
    SP<HunspellChecker> checker = make_sp<HunspellChecker>();
    checker->load(substring("/usr/share/hunspell/en_US.dic"), {});
    buffer.storage().set_spelling(checker, substring(TokenStorage::default_spelling_selector));
    return text;
}

constexpr double mouse_width = 520, mouse_height = 300;

// The mouse window's first frame drawn headless (the same control, minimap, dictionary and
// size), as a PNG.
int mouse_render(world& w, const char* path, const char* out) {
    SP<dozudev_text_control> text = spelling_control(w, path);
    SP<minimap_root> root = make_sp<minimap_root>(text, &w.environment.font_factory());
    return render_headless(*text, root, mouse_width, mouse_height, "mouse", out, [] {});
}

int mouse_window(const char* path, const char* render_out) {
    if (!start_px())
        return 1;
    install_command_args_function();
    world w;
    resource_scheme images(w.tree);
    // The headless frame first, on the same packages (a second process would load them again).
    if (render_out && mouse_render(w, path, render_out) != 0)
        return 1;
    SP<dozudev_text_control> text = spelling_control(w, path);
    TextBufferView& view = *text->view();
    TextBuffer& buffer = *view.buffer;
    report_changes(*text);
    text->set_plugin_handler(std::make_unique<hover_reporter>());
    view.add_fold_listener(&w, [&view] {
        std::string line = "folds";
        for (const SelectionRegion& r : view.folded_regions())
            line += " " + std::to_string(r.begin()) + "," + std::to_string(r.end());
        print_line(line);
    });
    buffer.add_selection_modified_listener(&w, [&view] {
        std::string line = "sel";
        for (const SelectionRegion& r : view.selection->selection)
            line += " " + std::to_string(r.a) + "," + std::to_string(r.b);
        print_line(line);
        print_line("steps " + std::to_string(view.buffer->undo_history().undo_stack.size()));
    });
    text->context_menu_observer = [](const value& items) {
        char_buffer json;
        items.to_json(json);
        print_line("menu " + std::string(json.data(), json.size()));
    };
    menu_runner runner(*text);
    px_set_menu_delegate(&runner);
    pointer_binding_set mouse;
    value bindings;
    std::string map_path =
        std::string(LUMARIN_SOURCE_DIR) + "/packages/Default/Default.lumarin-mousemap";
    std::string map;
    if (FILE* f = std::fopen(map_path.c_str(), "rb")) {
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            map.append(chunk, n);
        std::fclose(f);
    }
    if (!parse_json(substring(map), bindings)) {
        std::fputs("the mouse map does not parse\n", stderr);
        return 1;
    }
    mouse.load(bindings);
    SP<minimap_root> root = make_sp<minimap_root>(text, &w.environment.font_factory());
    default_window_factory factory(gtk_window_platform());
    window* win = factory.create_window(mouse_width, mouse_height, "mouse", 0, root);
    if (!win)
        return 1;
    win->set_mouse_bindings(&mouse);
    // The Menu key runs "context_menu" without a point, as a user's key map binds it: the menu
    // opens at the caret.
    key_binding_set keys;
    value key_map;
    if (parse_json(substring(R"([{"keys": ["context_menu"], "command": "context_menu"}])"),
                   key_map))
        keys.add_from_value(key_map);
    win->set_key_bindings(&keys);
    px_window* native = win->native_window();
    px_window_move(native, {0, 0}, false);
    win->show();
    control::set_focus(text.get());
    root->run_pending_layout();
    vec2 origin = text->window_to_text({0, 0});
    // Over the first line, which has no tabs: a single cell is rounded to whole pixels.
    int64_t first_end = view_line_end(view, 0);
    double advance =
        first_end > 0
            ? (view.layout_point_of(first_end).x - view.layout_point_of(0).x) / double(first_end)
            : 0.0;
    print_line("geometry " + std::to_string(-origin.x) + " " + std::to_string(-origin.y) + " " +
               std::to_string(advance) + " " + std::to_string(view.line_height()));
    print_line("separators " + hex(ustring_to_string(buffer.word_separators())));
    dozudev_minimap_control& minimap = root->minimap();
    print_line("minimap " + std::to_string(minimap.frame_in_window().x0) + " " +
               std::to_string(minimap.scale()) + " " +
               std::to_string(view.content_scroll_limit().y) + " " +
               std::to_string(view.viewport_size.y));
    // The main view's scroll position, whenever it changes.
    std::function<void()> poll;
    double last = -1;
    std::string last_buttons = "-";
    std::string last_drop = "drop-caret off";
    poll = [&view, &last, &poll, &text, &last_buttons, &last_drop] {
        if (view.shown_position.y != last) {
            last = view.shown_position.y;
            print_line("viewport " + std::to_string(last));
            // The selection as it stands, a drag's included (a drag's edit reports it only at the
            // release).
            std::string held = "held";
            for (const SelectionRegion& r : view.selection->selection)
                held += " " + std::to_string(r.a) + "," + std::to_string(r.b);
            print_line(held);
        }
        // The fold buttons shown, as window rectangles.
        std::string buttons = "buttons";
        for (const SP<fold_button_control>& b : text->fold_buttons()) {
            if (b->fade <= 0)
                continue;
            rect f = b->frame_in_window();
            buttons += " " + num(f.x0) + "," + num(f.y0) + "," + num(f.x1) + "," + num(f.y1);
        }
        if (buttons != last_buttons) {
            last_buttons = buttons;
            print_line(buttons);
        }
        // The drop caret while a drag from another program is over the text: its frame in the
        // window, nothing over the selection, "off" once the drag has left.
        std::string drop = "drop-caret off";
        if (text->drop_caret_shown()) {
            text->run_pending_layout();
            drop = "drop-caret";
            for (const caret_entry& e : text->carets())
                if (e.caret)
                    drop += " " + rect_words(e.caret->frame_in_window());
        }
        if (drop != last_drop) {
            last_drop = drop;
            print_line(drop);
        }
        ui_work_queue.post_function(poll, 100);
    };
    ui_work_queue.post_function(poll, 100);
    print_ready(native);
    int code = px_run_main_loop();
    px_set_menu_delegate(nullptr);
    px_release_primary_selection(text.get());
    buffer.remove_listeners(&w);
    view.remove_listeners(&w);
    return code;
}

// ---- text dragged in from another program ----

// A plain GTK drag source, as another program offers text: "dragged\r\nin" as UTF-8.
void on_text_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint,
                           gpointer) {
    static const char text[] = "dragged\r\nin";
    gtk_selection_data_set_text(data, text, sizeof text - 1);
}

// A uri-list naming one file, and nothing else.
void on_uri_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint,
                          gpointer) {
    static const char list[] = "file:///tmp/dropped%20file.c\r\n";
    gtk_selection_data_set(data, gdk_atom_intern_static_string("text/uri-list"), 8,
                           reinterpret_cast<const guchar*>(list), sizeof list - 1);
}

// A window of its own at (600, 0) whose 100 x 100 box drags that text out (or, with `uris`,
// only that uri-list); "ready" once shown.
int text_source(bool uris) {
    if (!start_px())
        return 1;
    GtkWidget* source = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(source), box);
    gtk_window_set_default_size(GTK_WINDOW(source), 100, 100);
    gtk_window_move(GTK_WINDOW(source), 600, 0);
    static const GtkTargetEntry targets[] = {
        {const_cast<gchar*>("text/plain;charset=utf-8"), 0, 0},
        {const_cast<gchar*>("UTF8_STRING"), 0, 1},
    };
    static const GtkTargetEntry uri_target = {const_cast<gchar*>("text/uri-list"), 0, 0};
    if (uris) {
        gtk_drag_source_set(box, GDK_BUTTON1_MASK, &uri_target, 1, GDK_ACTION_COPY);
        g_signal_connect(box, "drag-data-get", G_CALLBACK(on_uri_drag_data_get), nullptr);
    } else {
        gtk_drag_source_set(box, GDK_BUTTON1_MASK, targets, 2, GDK_ACTION_COPY);
        g_signal_connect(box, "drag-data-get", G_CALLBACK(on_text_drag_data_get), nullptr);
    }
    gtk_widget_show_all(source);
    std::function<void()> wait;
    wait = [&] {
        if (!gtk_widget_get_mapped(source)) {
            ui_work_queue.post_function(wait, 50);
            return;
        }
        print_line("ready");
    };
    ui_work_queue.post_function(wait, 50);
    int code = px_run_main_loop();
    gtk_widget_destroy(source);
    return code;
}

// ---- the auto-complete list and an HTML popup ----

std::string read_file(const std::string& path) {
    std::string contents;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            contents.append(chunk, n);
        std::fclose(f);
    }
    return contents;
}

// A "C" control over the file's text with the caret at its end.
SP<dozudev_text_control> completing_control(world& w, const char* path) {
    SP<dozudev_text_control> text = w.make_control("solid", "none");
    TextBufferView& view = *text->view();
    view.view_settings->set(substring("syntax"),
                            value::construct_from_string("Packages/C/C.tmLanguage"));
    view.view_settings->set(substring("auto_complete_selector"),
                            value::construct_from_string("source"));
    view.apply_settings();
    TextBuffer& buffer = *view.buffer;
    buffer.begin_edit(substring());
    buffer.insert(0, usubstring(string_to_ustring(read_file(path))), true);
    buffer.end_edit(false, false);
    buffer.clear_undo_history();
    buffer.begin_edit(substring());
    view_set_selection(view, RegionSet(SelectionRegion(buffer.size(), buffer.size())));
    buffer.end_edit(false, false);
    return text;
}

// The first row's label and the word start, in screen x.
void row_alignment(dozudev_text_control& text, auto_complete_window& list, double& label_x,
                   double& word_x) {
    label_x = word_x = 0;
    list.run_pending_layout();
    table_row* first = list.table().slot_control(0);
    if (!first || !first->content())
        return;
    control* label = first->content();
    while (!label->children().empty())
        label = label->children().front().get();
    label_x = list.screen_rect().x0 + label->frame_in_window().x0;
    rect c = text.caret_rect(list.text_position());
    word_x = px_window_client_origin(text.get_window()->native_window()).x + c.x0;
}

std::string xid_of(window* w) {
    GtkWindow* gw = px_window_gtk_window(w->native_window());
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(gw));
    if (!g || !gtk_widget_get_mapped(GTK_WIDGET(gw)))
        return "";
    return std::to_string(GDK_WINDOW_XID(g));
}

std::string rect_words(const rect& r) {
    return num(r.x0) + " " + num(r.y0) + " " + num(r.x1) + " " + num(r.y1);
}

void load_default_keys(key_binding_set& keys) {
    value v;
    if (parse_json(substring(read_file(std::string(LUMARIN_SOURCE_DIR) +
                                       "/packages/Default/Default.lumarin-keymap")),
                   v))
        keys.add_from_value(v);
}

constexpr double complete_width = 420, complete_height = 200;

int complete_window(const char* path, double x, double y, int flags) {
    if (!start_px())
        return 1;
    install_command_args_function();
    world w;
    SP<dozudev_text_control> text = completing_control(w, path);
    report_changes(*text);
    key_binding_set keys;
    load_default_keys(keys);
    SP<whole_area_text_root> root = make_sp<whole_area_text_root>(text);
    default_window_factory factory(gtk_window_platform());
    window* win = factory.create_window(complete_width, complete_height, "complete", 0, root);
    if (!win)
        return 1;
    win->set_key_bindings(&keys);
    px_window* native = win->native_window();
    px_window_move(native, {x, y}, false);
    win->show();
    control::set_focus(text.get());
    print_ready(native);
    // Reports the caret's line, the lists and the popup as they come and go.
    int opened = 0;
    auto_complete_window* last_list = nullptr;
    std::string last_list_line, last_popup_line = "popup gone";
    bool popup_asked = false;
    std::function<void()> poll;
    poll = [&] {
        ui_work_queue.post_function(poll, 30);
        GtkWindow* gw = px_window_gtk_window(native);
        if (!gtk_widget_get_mapped(GTK_WIDGET(gw)))
            return;
        if (!popup_asked) {
            popup_asked = true;
            TextBufferView& view = *text->view();
            int64_t caret = view.selection->selection[0].b;
            rect c = text->caret_rect(caret);
            vec2 o = px_window_client_origin(native);
            print_line("line " + num(o.x + c.x0) + " " + num(o.y + c.y0 - view.line_height()) +
                       " " + num(view.line_height()));
            if (flags >= 0) {
                SP<html_popup_window> popup = make_sp<html_popup_window>(
                    "<body><p>Returns the <b>total</b>.</p></body>",
                    [] {
                        return html_control_style_info{
                            "html { background-color: #fdf6e3; color: #202020;"
                            " font-family: \"DejaVu Sans\"; font-size: 13px }"
                            " body { margin: 4px }",
                            "", 0};
                    },
                    nullptr, 240, 120, factory, *text, -1);
                text->show_popup(popup, flags);
            }
        }
        auto_complete_window* list = text->list_window().window();
        if (list != last_list) {
            last_list = list;
            if (list)
                ++opened;
        }
        std::string list_line = "list gone";
        if (list && list->popup_native_window()) {
            std::string xid = xid_of(list->popup_native_window());
            if (xid.empty())
                return;
            double label_x, word_x;
            row_alignment(*text, *list, label_x, word_x);
            table_data_source* source = list->table().source();
            auto* rows = static_cast<auto_complete_source*>(source);
            std::string first = rows->size() > 0
                                    ? rows->items()[size_t(rows->item_of_row(0))].text.to_string()
                                    : "-";
            list_line = "list " + std::to_string(opened) + " " + rect_words(list->screen_rect()) +
                        " " + xid + " " + num(label_x) + " " + num(word_x) + " " + first;
        }
        if (list_line != last_list_line) {
            last_list_line = list_line;
            print_line(list_line);
        }
        std::string popup_line = "popup gone";
        if (text_control_popup_window* p = text->popup()) {
            if (!p->popup_native_window())
                return;
            std::string xid = xid_of(p->popup_native_window());
            if (xid.empty())
                return;
            popup_line = "popup " + rect_words(p->screen_rect()) + " " + xid;
        }
        if (popup_line != last_popup_line) {
            last_popup_line = popup_line;
            print_line(popup_line);
        }
    };
    ui_work_queue.post_function(poll, 30);
    int code = px_run_main_loop();
    text->hide_popup();
    text->auto_complete().hide_auto_complete();
    return code;
}

int complete_render(const char* path, const char* out) {
    world w;
    SP<dozudev_text_control> text = completing_control(w, path);
    SP<whole_area_text_root> root = make_sp<whole_area_text_root>(text);
    headless_window_platform platform;
    default_window_factory factory(platform);
    window* win = factory.create_window(complete_width, complete_height, "complete", 0, root);
    if (!win)
        return 1;
    win->show();
    control::set_focus(text.get());
    root->run_pending_layout();
    type_chars(*text, U"pri");
    run_due_work();
    text->auto_complete().run_auto_complete(1);
    auto_complete_window* list = text->list_window().window();
    if (!list || !list->popup_native_window())
        return 1;
    list->run_pending_updates();
    list->run_pending_layout();
    bool written = write_frame_png(*list->popup_native_window()->native_window(), list, out);
    text->auto_complete().hide_auto_complete();
    list = nullptr;
    root->release_layers();
    platform.destroy_all();
    return written ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "window" && argc > 2)
        return show_window(argv[2], argc > 3 ? argv[3] : "none");
    if (mode == "render" && argc > 3)
        return render(argv[2], argv[3]);
    if (mode == "im")
        return input_method();
    if (mode == "text-source")
        return text_source(argc > 2 && std::string(argv[2]) == "uris");
    if (mode == "mouse" && argc > 2)
        return mouse_window(argv[2], argc > 3 ? argv[3] : nullptr);
    if (mode == "complete" && argc > 4)
        return complete_window(argv[2], std::atof(argv[3]), std::atof(argv[4]),
                               argc > 5 ? std::atoi(argv[5]) : -1);
    if (mode == "complete-render" && argc > 3)
        return complete_render(argv[2], argv[3]);
    std::fputs("usage: text_control_fixture window STYLE [INTERVAL] | render FILE TEXT | im\n",
               stderr);
    return 2;
}
