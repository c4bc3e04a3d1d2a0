#pragma once
// sheet: the content of one tab of an editor window. A window keeps its sheets in groups in its
// sheet_list; every sheet reports its changes to exactly one sheet::handler (that list), set while
// the sheet belongs to a group and null otherwise.
//
// The flags word belongs to the sheet list: bit 0 semi-transient (the tab closes when another
// semi-transient tab opens in its group), bit 1 not listed in OPEN FILES.
//
// UI thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "color.h"
#include "ref_counted.h"
#include "substring.h"

class control;

enum sheet_flags : uint32_t {
    sheet_semi_transient = 0x1,
    sheet_not_listed = 0x2,
};

class sheet : public ref_counted {
public:
    // The listener of one sheet; the sheet list implements it.
    class handler {
    public:
        virtual ~handler() = default;
        // The buffer was edited for the first time since the sheet was made.
        virtual void on_first_edit(sheet& s) = 0;
        // Name, dirty state, label or colours changed.
        virtual void on_sheet_changed(sheet& s) = 0;
        // The name or file changed: labels are recomputed.
        virtual void on_name_changed(sheet& s) = 0;
        virtual void on_modified(sheet& s) = 0;
        virtual void on_saved(sheet& s) = 0;
        // A sheet restored from the session lost its clean file.
        virtual void on_file_missing(sheet& s) = 0;
    };

    ~sheet() override = default;

    virtual substring name() const = 0;
    virtual void set_name(substring name) = 0;
    virtual std::string native_file_name() const { return file_name(); }
    // Internal path form; empty when the sheet shows no file.
    virtual std::string file_name() const = 0;
    virtual bool is_dirty() const = 0;
    virtual color background_color() const { return color(); }
    virtual color foreground_color() const { return color(); }
    virtual color accent_color() const { return color(); }
    virtual bool save(void* parent_window) = 0;
    virtual SP<sheet> clone() = 0;
    virtual bool is_loading() const = 0;
    virtual void add_load_callback(const void* owner, std::function<void()> callback) = 0;
    virtual void remove_callbacks(const void* owner) = 0;
    void add_close_callback(std::function<void()> callback) {
        m_close_callbacks.push_back(std::move(callback));
    }
    // Calls every close callback in order, then forgets them all.
    void run_close_callbacks();
    // The control shown for the sheet (null before it has one).
    virtual control* get_control() const = 0;
    virtual void refresh() {}
    virtual bool needs_save_prompt() const = 0;
    // True when the sheet may close; may ask the user.
    virtual bool confirm_close(void* parent_window) = 0;

    handler* get_handler() const { return m_handler; }
    void set_handler(handler* h) { m_handler = h; }
    uint32_t flags() const { return m_flags; }
    void set_flags(uint32_t flags) { m_flags = flags; }
    const std::string& label() const { return m_label; }
    // Stores a new label and tells the handler; an equal label changes nothing.
    void set_label(substring label);

private:
    handler* m_handler = nullptr;
    uint32_t m_flags = 0;
    std::string m_label;
    std::vector<std::function<void()>> m_close_callbacks;
};
