/*
 * Loads a picture file off the UI thread and shows it in a scrollable sheet. image_control::reload
 * numbers a read and sends it off with an image_load_callback; the bytes are decoded in
 * on_read_async, and on_read passes the result to apply, which swaps the texture or sets the error
 * text and then calls on_loaded. The sheet uses that call to end its loading state and run the
 * waiting callbacks. Control and reads in flight share a link holding the newest read's number and
 * a pointer back to the control, cleared when the control dies.
 */
#include "image_sheet.h"

#include <algorithm>
#include <cmath>

#include "async_file_system.h"
#include "geometry.h"
#include "image_decode.h"
#include "label_control.h"
#include "log.h"
#include "path.h"
#include "px_event.h"
#include "render_context.h"
#include "scroll_area_control.h"
#include "texture_table.h"
#include "thread.h"

namespace {

constexpr double checker_cell = 8;
constexpr color checker_light = 0xffffffffu;
const color checker_dark = make_color(200, 200, 200);

// Reads the file, decodes it in the "io_compute" step and hands the pixels to the UI thread,
// unless a newer read has started meanwhile.
class image_load_callback final : public read_file_callback {
public:
    // Holds the link, not the control, so a read may finish after its control is gone.
    image_load_callback(std::shared_ptr<image_control::link> link, uint64_t generation)
        : m_link(std::move(link)), m_generation(generation) {}

    void on_read_async(substring, const char* bytes, size_t size) override {
        // A superseded read skips the costly decode; m_decoded stays false and on_read then drops
        // it.
        if (m_link->latest.load() != m_generation)
            return;
        m_result = image_control::decode(bytes, size);
        m_decoded = true;
    }
    void on_read(substring, const char*, size_t) override {
        image_control* c = m_link->control;
        // The number is compared again because a reload may have started during the decode. The
        // control pointer is not atomic, so it is read here and not in on_read_async.
        if (!c || !m_decoded || m_link->latest.load() != m_generation)
            return;
        c->apply(std::move(m_result));
    }

private:
    std::shared_ptr<image_control::link> m_link;
    uint64_t m_generation;
    image_control::decoded m_result;
    bool m_decoded = false;
};

} // namespace

// ---- basic_image_control ----

basic_image_control::basic_image_control(color background, color text)
    : m_background(background), m_text(text) {
    // The label must exist before set_message, which writes to it and, with no texture yet, adds
    // it as a child.
    m_label = make_sp<label_control>(std::string());
    m_label->set_color(text);
    set_message("Loading image...");
}

basic_image_control::~basic_image_control() {
    if (m_texture)
        texture_table::global().release(m_texture);
}

void basic_image_control::set_pixels(std::vector<uint32_t> pixels, int32_t width, int32_t height,
                                     int64_t file_size) {
    // The new texture is made before the old one is released, so if it can't be made the shown
    // picture and its sizes stay untouched.
    int32_t id = texture_table::global().adopt_pixels(width, height, std::move(pixels));
    if (!id)
        return;
    if (m_texture)
        texture_table::global().release(m_texture);
    m_texture = id;
    m_width = width;
    m_height = height;
    m_file_size = file_size;
    if (m_label->parent() == this)
        remove_child(m_label.get());
    invalidate_all();
    // The preferred size is the picture's size, so the parent has to hear of the change.
    if (parent())
        parent()->on_child_changed(*this);
}

// Once a picture is shown the text is stored but the label stays out of the tree. The parent check
// keeps the label from being added twice.
void basic_image_control::set_message(std::string text) {
    m_message = std::move(text);
    m_label->set_text(m_message);
    if (!m_texture && m_label->parent() != this)
        add_child(m_label.get());
    set_needs_layout();
    invalidate_all();
}

vec2 basic_image_control::image_origin() const {
    // On whole device pixels: half a pixel of offset would blur every pixel of the picture.
    double scale = dpi_scale();
    // A picture larger than the view gets origin 0 on that axis. Otherwise a 13-wide picture in a
    // 30-wide view gives 8.5, which becomes 8 at scale 1 and stays 8.5 at scale 2, where it is
    // device pixel 17.
    double x0 = std::max(0.0, (width() - m_width) / 2);
    double y0 = std::max(0.0, (height() - m_height) / 2);
    return {std::floor(x0 * scale) / scale, std::floor(y0 * scale) / scale};
}

void basic_image_control::draw(px_render_context& context, const rect& dirty, vec2) {
    context.draw_box(rect{0, 0, width(), height()}, m_background, {}, {});
    if (!m_texture)
        return;
    vec2 o = image_origin();
    rect image{o.x, o.y, o.x + m_width, o.y + m_height};
    rect visible = rect_intersect(image, dirty);
    if (visible.width() <= 0 || visible.height() <= 0)
        return;
    context.draw_box(visible, checker_light, {}, {});
    // Cells are counted from the picture's corner, so the pattern stays put whichever part is
    // redrawn. A visible span of 10 to 20 gives c0 = 1 and c1 = 3, that is cells 1 and 2.
    int64_t c0 = static_cast<int64_t>(std::floor((visible.x0 - o.x) / checker_cell));
    int64_t c1 = static_cast<int64_t>(std::ceil((visible.x1 - o.x) / checker_cell));
    int64_t r0 = static_cast<int64_t>(std::floor((visible.y0 - o.y) / checker_cell));
    int64_t r1 = static_cast<int64_t>(std::ceil((visible.y1 - o.y) / checker_cell));
    for (int64_t r = r0; r < r1; ++r) {
        // Starts at the first column whose sum with the row is even: from c0 = 1, row 0 starts at
        // 2 and row 1 at 1. Steps of 2 then keep to the grey cells over the light base.
        for (int64_t c = c0 + ((c0 + r) & 1); c < c1; c += 2) {
            rect cell{o.x + c * checker_cell, o.y + r * checker_cell, o.x + (c + 1) * checker_cell,
                      o.y + (r + 1) * checker_cell};
            // Cut at the picture's edge: in a 13-wide picture the second column covers 8 to 13,
            // not 8 to 16.
            context.draw_box(rect_intersect(cell, image), checker_dark, {}, {});
        }
    }
    context.draw_texture(image, make_texture_ref(m_texture));
}

size_constraints basic_image_control::get_size_constraints() {
    size_constraints c;
    c.preferred = {double(m_width), double(m_height)};
    return c;
}

void basic_image_control::layout() {
    if (m_label->parent() == this) {
        vec2 size = m_label->get_size_constraints().preferred;
        double x = std::floor(width() / 2 - std::ceil(size.x) / 2);
        // Floored like x, so the label's corner lies on whole units.
        double y = std::floor(height() / 2 - size.y / 2);
        m_label->set_frame(rect{x, y, x + size.x, y + size.y});
    }
    control::layout();
}

bool basic_image_control::on_event(const px_event& event) {
    if (event.type == px_event_button && event.button == 1 && event.clicks != 0 &&
        (event.modifiers & (0x40 | 0x80 | 0x400)) == 0) {
        control::set_focus(this);
        return true;
    }
    return control::on_event(event);
}

// ---- image_control ----

image_control::image_control(std::string path, async_file_system& files, file_watcher* watcher,
                             color background, color text)
    : basic_image_control(background, text), m_path(std::move(path)), m_files(files),
      m_watcher(watcher), m_link(std::make_shared<link>()) {
    // Set before reload, since on_read drops a result whose link has no control.
    m_link->control = this;
    if (m_watcher)
        m_watcher->add(substring(m_path), this);
    reload();
}

image_control::~image_control() {
    // Reads in flight keep the link alive and find null here, so their results are dropped. The
    // watcher holds a bare pointer to this control and must forget it too.
    m_link->control = nullptr;
    if (m_watcher)
        m_watcher->remove(substring(m_path), this);
    on_loaded = nullptr;
}

void image_control::reload() {
    // fetch_add returns the old number, so the first read is 1. Raising latest is what makes
    // earlier reads stale.
    uint64_t generation = m_link->latest.fetch_add(1) + 1;
    m_files.read_file(substring(m_path), std::make_unique<image_load_callback>(m_link, generation),
                      max_image_file_size, 0);
}

void image_control::on_exists(substring, const file_info&) {
    // The watcher's first report is the state the first read already saw.
    if (m_skip_next_change) {
        m_skip_next_change = false;
        return;
    }
    reload();
}

// A missing file is read as well, so that its failure goes through apply like any other. The skip
// flag is shared with on_exists: whichever report comes first is swallowed.
void image_control::on_missing(substring) {
    if (m_skip_next_change) {
        m_skip_next_change = false;
        return;
    }
    reload();
}

// Touches no control, so it can run on any thread. Unreadable and empty input return early, told
// apart by read and size, which apply uses to word the log.
image_control::decoded image_control::decode(const char* bytes, size_t size) {
    decoded out;
    char name[16];
    get_thread_name(name, sizeof name);
    out.thread = name;
    out.read = bytes != nullptr;
    out.size = size;
    if (!bytes || size == 0)
        return out;
    int w = 0, h = 0;
    out.ok = decode_image(reinterpret_cast<const uint8_t*>(bytes), size, out.pixels, w, h);
    out.width = w;
    out.height = h;
    if (!out.ok)
        out.pixels.clear();
    return out;
}

void image_control::apply(decoded result) {
    // A callback run from on_loaded may drop the last other reference; this one keeps the control
    // alive until apply returns.
    SP<control> keep(this);
    m_decoded_on = result.thread;
    if (result.ok) {
        set_pixels(std::move(result.pixels), result.width, result.height,
                   static_cast<int64_t>(result.size));
        m_has_picture = texture() != 0;
    } else {
        log_line() << "decode image failed: " << m_path << ": "
                   << (!result.read       ? "the file could not be read or is over 64 MiB"
                       : result.size == 0 ? "the file is empty"
                                          : "not a picture that can be decoded");
        // A failed reload keeps the last good picture.
        if (!m_has_picture)
            set_message("Unable to show image");
    }
    if (on_loaded) {
        // Runs a copy, because the callback may destroy the sheet, whose destructor clears
        // on_loaded while it is being called.
        std::function<void()> f = on_loaded;
        f();
    }
}

// ---- image_sheet ----

image_sheet::image_sheet(async_file_system& files, file_watcher* watcher, std::string path,
                         color background, color foreground, color accent)
    : m_files(files), m_watcher(watcher), m_path(std::move(path)), m_background(background),
      m_foreground(foreground), m_accent(accent) {
    m_image = make_sp<image_control>(m_path, files, watcher, background, foreground);
    m_image->on_loaded = [this] { loaded(); };
    m_area = make_sp<scroll_area_control>(m_image.get(), m_image.get());
    m_area->keep_at_top = true;
    m_area->follow_end = false;
    m_area->follow_right = false;
}

image_sheet::~image_sheet() {
    // The control can outlive the sheet, for instance through the reference apply holds, and
    // on_loaded captures the sheet's bare pointer.
    m_image->on_loaded = nullptr;
}

void image_sheet::loaded() {
    // Cleared first, so the callbacks already see is_loading() as false. The list is moved out so
    // that a callback may add another without disturbing the loop; that one waits for the next
    // load.
    m_loading = false;
    std::vector<std::pair<const void*, std::function<void()>>> callbacks =
        std::move(m_load_callbacks);
    m_load_callbacks.clear();
    for (auto& [owner, f] : callbacks)
        f();
}

std::optional<std::pair<int32_t, int32_t>> image_sheet::image_size() const {
    // Tests the texture, not the last read, so after a failed reload the size is still that of the
    // picture shown.
    if (!m_image->texture())
        return std::nullopt;
    return std::make_pair(m_image->image_width(), m_image->image_height());
}

std::optional<int64_t> image_sheet::image_file_size() const {
    if (!m_image->texture())
        return std::nullopt;
    return m_image->file_size();
}

substring image_sheet::name() const {
    return path_basename(substring(m_path));
}

SP<sheet> image_sheet::clone() {
    // The copy shares no pixels: its own control reads and watches the file anew.
    return make_sp<image_sheet>(m_files, m_watcher, m_path, m_background, m_foreground, m_accent);
}

// Nothing is called at once, even if the picture is already there; the callback waits for the next
// finished read.
void image_sheet::add_load_callback(const void* owner, std::function<void()> callback) {
    m_load_callbacks.emplace_back(owner, std::move(callback));
}

void image_sheet::remove_callbacks(const void* owner) {
    // Goes backwards so that an erase shifts only entries already checked.
    for (size_t i = m_load_callbacks.size(); i-- > 0;)
        if (m_load_callbacks[i].first == owner)
            m_load_callbacks.erase(m_load_callbacks.begin() + static_cast<ptrdiff_t>(i));
}

control* image_sheet::get_control() const {
    return m_area.get();
}
