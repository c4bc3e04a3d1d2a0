/*
 * Keeps a window's pixels in a plain vector so that frames can be composed and read without a
 * screen. make_headless_window() sizes the backend in device pixels, hands it to the window and
 * marks the whole area as damaged.
 */
#include "headless_window.h"

#include <algorithm>

headless_window_backend::headless_window_backend(int32_t width, int32_t height)
    : m_width(std::max(0, width)), m_height(std::max(0, height)),
      m_pixels(size_t(m_width) * size_t(m_height), 0u) {}

// Rows are packed, so the stride equals the width. The pointer holds until resize() reallocates
// the pixels.
pixel_buffer headless_window_backend::frame_buffer() {
    return {m_pixels.data(), m_width, m_height, m_width};
}

void headless_window_backend::resize(int32_t width, int32_t height) {
    m_width = std::max(0, width);
    m_height = std::max(0, height);
    m_pixels.assign(size_t(m_width) * size_t(m_height), 0u);
}

std::unique_ptr<px_window> make_headless_window(double width, double height, double scale,
                                                std::unique_ptr<px_window_event_handler> handler) {
    auto backend = std::make_unique<headless_window_backend>(px_round_to_device(width, scale),
                                                             px_round_to_device(height, scale));
    // Taken before the backend is moved into the window.
    irect all{0, 0, backend->width(), backend->height()};
    auto w = std::make_unique<px_window>(std::move(backend), scale);
    w->handler = std::move(handler);
    w->add_damage(all);
    return w;
}

headless_window_backend& headless_backend(px_window& window) {
    // An unchecked cast: the window must have a headless backend.
    return static_cast<headless_window_backend&>(*window.backend);
}
