#pragma once
// image_sheet: a sheet that shows a picture file (PNG, JPEG, GIF) in an image_control inside a
// scroll area, on a checkerboard of 8-pixel white and light grey cells that shows transparency,
// and reloads it when the file changes on disk. It has no buffer: it is never dirty, never asks to
// save and closes at once.
//
// The file is read on the I/O workers (at most 64 MiB) and decoded in the file system's
// "io_compute" step, so that a large picture never stalls the UI thread; the UI thread only
// installs the pixels. A newer read supersedes an older one still on its way: the older picture
// is dropped, decoded or not. Until the first picture arrives the control says "Loading
// image..."; when the file cannot be read or decoded (missing, over 64 MiB, damaged, a format
// without a decoder such as BMP) it says "Unable to show image" and the log says why; after a
// good picture, a failed reload keeps that picture.
//
// The picture lies on whole device pixels: centred in a larger view with its top-left corner
// rounded down to the device grid, at the top left of a smaller one. UI thread only.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "color.h"
#include "control.h"
#include "file_watcher.h"
#include "scroll_target.h"
#include "sheet.h"

class async_file_system;
class label_control;
class scroll_area_control;

// The largest image file read.
constexpr int64_t max_image_file_size = 0x4000000;

// Shows one decoded picture (or a message) and scrolls through a scroll area.
class basic_image_control : public control, public scroll_target {
public:
    basic_image_control(color background, color text);
    ~basic_image_control() override;

    // Takes decoded pixels (premultiplied, width × height) without copying them; replaces the
    // shown picture.
    void set_pixels(std::vector<uint32_t> pixels, int32_t width, int32_t height, int64_t file_size);
    // Shows `text` while there is no picture.
    void set_message(std::string text);
    const std::string& message() const { return m_message; }
    int32_t texture() const { return m_texture; }
    int32_t image_width() const { return m_width; }
    int32_t image_height() const { return m_height; }
    int64_t file_size() const { return m_file_size; }
    // Where the picture's top-left corner lies in the control.
    vec2 image_origin() const;

    // ---- control ----
    void draw(px_render_context& context, const rect& dirty, vec2 offset) override;
    size_constraints get_size_constraints() override;
    void layout() override;
    bool on_event(const px_event& event) override;
    bool accepts_focus() const override { return true; }

    // ---- scroll_target ----
    void set_scroller(scroller* s) override { m_scroller = s; }
    void on_viewport_changed(const rect&, const rect&) override {}
    void set_scroll_position(vec2 p) override { m_scroll = p; }
    vec2 scroll_position() const override { return m_scroll; }
    vec2 line_step() const override { return {10.0, 10.0}; }
    bool background_color(color& out) const override {
        out = m_background;
        return true;
    }

private:
    color m_background;
    color m_text;
    SP<label_control> m_label;
    std::string m_message;
    int32_t m_texture = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int64_t m_file_size = 0;
    vec2 m_scroll;
    scroller* m_scroller = nullptr;
};

class image_control final : public basic_image_control, public file_watch_listener {
public:
    // `watcher` may be null (nothing is watched). Starts the first read.
    image_control(std::string path, async_file_system& files, file_watcher* watcher,
                  color background, color text);
    ~image_control() override;

    // Called after every read has been handled (also a failed one).
    std::function<void()> on_loaded;
    // Starts a new read; an older one still on its way is superseded.
    void reload();

    // ---- file_watch_listener ----
    void on_exists(substring path, const file_info& info) override;
    void on_missing(substring path) override;

    // What a finished read and decode hands to the UI thread (tests feed it directly).
    struct decoded {
        bool read = false; // false: the file could not be read (or was over the limit)
        size_t size = 0;
        bool ok = false;
        std::vector<uint32_t> pixels;
        int32_t width = 0;
        int32_t height = 0;
        std::string thread; // where the decode ran
    };
    // Decodes bytes as the "io_compute" step does.
    static decoded decode(const char* bytes, size_t size);
    // Takes the pixels of `result`; the UI thread copies none of them.
    void apply(decoded result);
    // The thread that decoded the last picture read.
    const std::string& decoded_on() const { return m_decoded_on; }

    // Shared with the reads in flight: they check it before decoding and before installing.
    struct link {
        image_control* control = nullptr; // UI thread only
        std::atomic<uint64_t> latest{0};
    };

private:
    std::string m_path;
    async_file_system& m_files;
    file_watcher* m_watcher;
    std::shared_ptr<link> m_link;
    bool m_skip_next_change = true;
    bool m_has_picture = false;
    std::string m_decoded_on;
};

class image_sheet final : public sheet {
public:
    image_sheet(async_file_system& files, file_watcher* watcher, std::string path,
                color background = 0xffffffffu, color foreground = 0xff000000u,
                color accent = 0xffff0000u);
    ~image_sheet() override;

    // (width, height) of the decoded picture; none before one was decoded.
    std::optional<std::pair<int32_t, int32_t>> image_size() const;
    std::optional<int64_t> image_file_size() const;
    image_control* image() const { return m_image.get(); }

    substring name() const override;
    void set_name(substring) override {}
    std::string file_name() const override { return m_path; }
    bool is_dirty() const override { return false; }
    color background_color() const override { return m_background; }
    color foreground_color() const override { return m_foreground; }
    color accent_color() const override { return m_accent; }
    bool save(void*) override { return true; }
    SP<sheet> clone() override;
    bool is_loading() const override { return m_loading; }
    void add_load_callback(const void* owner, std::function<void()> callback) override;
    void remove_callbacks(const void* owner) override;
    control* get_control() const override;
    bool needs_save_prompt() const override { return false; }
    bool confirm_close(void*) override { return true; }

private:
    void loaded();

    async_file_system& m_files;
    file_watcher* m_watcher;
    std::string m_path;
    color m_background, m_foreground, m_accent;
    bool m_loading = true;
    std::vector<std::pair<const void*, std::function<void()>>> m_load_callbacks;
    SP<image_control> m_image;
    SP<scroll_area_control> m_area;
};
