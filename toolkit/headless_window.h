#pragma once
// The in-memory window backend: a frame buffer of the client size in device pixels and a count of
// frame requests. Tests (and tools that render without a screen) make windows with it, compose
// frames explicitly and read the pixels back.
//
// UI thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "px_window.h"

class headless_window_backend final : public px_window_backend {
public:
    // width, height: device pixels. The frame starts transparent black.
    headless_window_backend(int32_t width, int32_t height);

    pixel_buffer frame_buffer() override;
    void frame_requested() override { ++frame_requests; }

    // Gives the frame a new size (content transparent black again).
    void resize(int32_t width, int32_t height);
    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    uint32_t pixel(int32_t x, int32_t y) const {
        return m_pixels[size_t(y) * size_t(m_width) + size_t(x)];
    }
    std::vector<uint32_t>& pixels() { return m_pixels; }

    int32_t frame_requests = 0;

private:
    int32_t m_width;
    int32_t m_height;
    std::vector<uint32_t> m_pixels;
};

// A window over a headless backend whose client area is width × height logical units at the
// given scale (device size rounded as px_round_to_device). The whole window starts invalid.
std::unique_ptr<px_window>
make_headless_window(double width, double height, double scale,
                     std::unique_ptr<px_window_event_handler> handler = nullptr);
// The backend of a window made by make_headless_window.
headless_window_backend& headless_backend(px_window& window);
