#pragma once
// The text view control's token renderer, as far as layout goes: it registers its layout with the
// buffer's token storage on first use and releases it when it dies, and answers the view's
// geometric questions from that layout. Drawing comes with the drawing pass.

#include "layout_tracker.h"
#include "token_renderer.h"

class LayoutTokenRenderer final : public TokenRenderer {
public:
    explicit LayoutTokenRenderer(token_renderer_params params);
    ~LayoutTokenRenderer() override;

    void ensure_layout() override;
    uint32_t layout_index() override;
    vec2 content_size() override;
    SelectionRegion region_in_rect(const layout_rect& r) override;
    vec2 text_to_layout(int64_t position) override;
    double gutter_width(bool line_numbers) override;
    std::unique_ptr<gutter_renderer> make_gutter_renderer(
        const default_gutter_params& params) override;

    // The layout registered so far (none before the first use).
    bool has_layout() const { return m_handle.entry != nullptr; }

private:
    layout_handle m_handle;
};

// Installs LayoutTokenRenderer as the view model's renderer factory.
void install_layout_token_renderer();
