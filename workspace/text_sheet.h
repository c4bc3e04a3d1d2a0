#pragma once
// text_sheet: a sheet that shows a TextBuffer through a sheet_text_control inside a
// text_sheet_container_control. It caches what its tab shows (name, dirty mark, colours) and tells
// its handler when that changes, goes to a row and column (after the load when the file is still
// loading), clones itself onto the same buffer and settings layer, and asks before it closes with
// unsaved text.
//
// Loading: load_file chooses the syntax from the file name and, while the file is read, from its
// first line when the name gave Plain text. Several sheets may show one buffer: destroying one of
// them leaves a running load alone; the last one's destruction cancels it (and answers a reader
// waiting for the first-line syntax).
//
// UI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ref_counted.h"
#include "sheet.h"

class TextBuffer;
class TextBufferView;
class async_assign_syntax;
class control;
class dozudev_minimap_control;
class file_watcher;
class settings;
class settings_loader;
class sheet_text_control;
class text_control_environment;
class text_sheet_container_control;
class text_sheet_file_change_listener;

class text_sheet : public sheet {
public:
    // Both must outlive the sheet.
    text_sheet(text_control_environment& environment, settings_loader& loader);
    ~text_sheet() override;

    // Opens the file into a new buffer shown by new controls.
    void load_file(substring path);
    // Builds the controls over the buffer with the given view layer (a new one when null).
    void create_text_control(SP<TextBuffer> buffer, SP<settings> view_layer);
    // Attaches the sheet to a window (all given) or detaches it (all null). With a watcher, the
    // sheet hears of outside changes to its file (reloading or asking) once its file source has
    // been settled for reload_listener_delay_ms.
    void set_window(const void* window, SP<settings> project_layer,
                    SP<settings> distraction_free_layer, control* window_control,
                    file_watcher* watcher = nullptr);
    // A file source was installed (a load, a restore or a save under a new name): the old file's
    // listener goes at once, the new one comes after the delay.
    void on_source_changed();
    static constexpr int32_t reload_listener_delay_ms = 2000;
    // The listener of the file's outside changes, or null (tests).
    text_sheet_file_change_listener* change_listener() const { return m_change_listener.get(); }
    void refresh_tab_state();
    // Shows or hides the minimap beside the text (remembered until the controls exist).
    void set_minimap_visible(bool visible);
    bool minimap_visible() const;
    // Puts a single caret at the row and column (0-based) and centres it; while the buffer is
    // loading this happens when the load has finished.
    void goto_row_col(int32_t row, int32_t column, bool animate);
    // Stops a running load and answers a reader waiting for the first-line syntax.
    void cancel_load();
    // How long a reader waits at most for the first-line syntax (milliseconds); tests raise it
    // so that only the sheet's own answers can release a reader.
    static void set_first_line_wait_ms(int32_t ms);

    const SP<sheet_text_control>& text_control() const { return m_text; }
    const SP<text_sheet_container_control>& container() const { return m_container; }
    // The minimap beside the text control (shown or not), or null before the controls exist.
    dozudev_minimap_control* minimap() const;
    SP<TextBufferView> view() const;
    TextBuffer* buffer() const;
    settings_loader& loader() const { return m_loader; }
    text_control_environment& environment() const { return m_environment; }
    const SP<settings>& project_layer() const { return m_project_layer; }
    const SP<settings>& distraction_free_layer() const { return m_distraction_free_layer; }
    const void* window() const { return m_window; }

    // ---- sheet ----
    substring name() const override { return substring(m_name); }
    void set_name(substring name) override;
    std::string native_file_name() const override;
    std::string file_name() const override;
    bool is_dirty() const override;
    color background_color() const override { return m_colors[0]; }
    color foreground_color() const override { return m_colors[1]; }
    color accent_color() const override { return m_colors[2]; }
    bool save(void* parent_window) override;
    SP<sheet> clone() override;
    bool is_loading() const override;
    void add_load_callback(const void* owner, std::function<void()> callback) override;
    void remove_callbacks(const void* owner) override;
    control* get_control() const override;
    void refresh() override { refresh_tab_state(); }
    bool needs_save_prompt() const override;
    bool confirm_close(void* parent_window) override;

private:
    void on_buffer_modified();
    void create_change_listener();
    // UI thread, while the reader waits: a better syntax than Plain text from the first line.
    bool choose_first_line_syntax(const std::string& first_line);

    text_control_environment& m_environment;
    settings_loader& m_loader;
    const void* m_window = nullptr;
    control* m_window_control = nullptr;
    file_watcher* m_watcher = nullptr;
    std::unique_ptr<text_sheet_file_change_listener> m_change_listener;
    SP<settings> m_project_layer;
    SP<settings> m_distraction_free_layer;
    SP<text_sheet_container_control> m_container;
    SP<sheet_text_control> m_text;
    SP<async_assign_syntax> m_first_line;
    std::string m_name;
    bool m_dirty = false;
    color m_colors[3] = {0xFFFFFFFFu, 0xFF000000u, 0};
    bool m_pending_first_edit = true;
    bool m_minimap_visible = true;
};

// The view of a text sheet's control, or null for any other sheet.
SP<TextBufferView> sheet_text_view(sheet* s);
