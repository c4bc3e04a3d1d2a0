/*
 * Exercises the control without a real window: a test sets a frame and HTML, then reads the layout
 * result, the rebuild counter or the calls captured by a recording context. Most tests start from
 * make_control and reach words through find_placed_item. The resource image test registers a
 * protocol that parks its read callbacks, so the test decides when and how each read ends. The
 * last test hosts the control in a scroll area and runs pending layouts by hand.
 */
#include "html_control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/html_document.h"
#include "px_cursor.h"
#include "px_event.h"
#include "px_image_loader.h"
#include "recording_render_context_test_support.h"
#include "scroll_test_support.h"
#include "texture_table.h"
#include "url_protocol.h"

namespace {

// A 3 by 2 red PNG.
const char red_png_url[] =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAMAAAACCAYAAACddGYaAAAAEUlEQVR4nGP4z8DwH4YZ"
    "kDkAm34L9XKwuTwAAAAASUVORK5CYII=";

// Kind 0 reads the text as markup, kind 1 as plain text. The frame is set first so that the width
// is known when the HTML arrives.
SP<html_control> make_control(const std::string& html, int32_t kind = 0, double width = 400) {
    SP<html_control> c(new html_control);
    c->set_frame({0, 0, width, 300});
    c->set_html(substring(html), kind);
    return c;
}

// Matches an item's whole text, not a part of it. The pointer leads into the control's own layout
// lines, so look the item up again after a relayout.
const minihtml::placed_item* find_placed_item(html_control& c, const char* text) {
    for (const minihtml::layout_line& line : c.layout_result().lines)
        for (const minihtml::placed_item& item : line.items)
            if (item.text.view() == text)
                return &item;
    return nullptr;
}

TEST(HtmlControl, SameTextAndKindBuildOnce) {
    SP<html_control> c = make_control("<b>x</b>");
    c->set_html(substring("<b>x</b>"), 0);
    // The count includes the build in make_control; the second call with equal text and kind adds
    // none. The kind counts as part of the input: the same text as kind 1 brings the count to 2.
    EXPECT_EQ(c->rebuild_count(), 1);
    c->set_html(substring("<b>x</b>"), 1);
    EXPECT_EQ(c->rebuild_count(), 2);
    // Plain text shows the markup as it is.
    EXPECT_NE(find_placed_item(*c, "<b>x</b>"), nullptr);
    html_control_style_info style;
    style.font_flags = 8;
    c->set_style_info(style); // only the flags differ
    EXPECT_EQ(c->rebuild_count(), 2);
}

TEST(HtmlControl, RootClassesJoin) {
    SP<html_control> c(new html_control);
    html_control_style_info style;
    style.classes = "y z";
    // The selector needs x from the document and z from the style info, so the paragraph turns red
    // only if rules are matched against the joined class list.
    style.css = ".x.z p { color: #ff0000 }";
    c->set_style_info(style);
    c->set_frame({0, 0, 400, 300});
    c->set_html(substring("<html class=x><p id=p>t</p></html>"), 0);
    minihtml::element_node& root = *c->document()->root;
    EXPECT_EQ(root.attribute(minihtml::names::class_)->to_string(), "x y z");
    auto ps = c->document()->find_elements_by_tag(c->document()->names.find(substring("p")));
    ASSERT_EQ(ps.size(), 1u);
    // Computed colours are packed as alpha, red, green, blue, so #ff0000 becomes opaque
    // 0xFFFF0000.
    EXPECT_EQ(ps[0]->style.color, 0xFFFF0000u);
}

TEST(HtmlControl, RootBackgroundFillsTheControl) {
    SP<html_control> c = make_control("");
    recording_render_context context;
    c->draw(context, {0, 0, 400, 300}, {0, 0});
    // Even an empty document paints one fill over the whole 400 by 300 frame, white by default.
    ASSERT_EQ(context.textures.size(), 1u);
    EXPECT_EQ(context.textures[0].dst.x1, 400);
    EXPECT_EQ(context.textures[0].dst.y1, 300);
    EXPECT_EQ(context.textures[0].tex.tint, 0xFFFFFFFFu);
    color background;
    EXPECT_TRUE(c->background_color(background));
    EXPECT_TRUE(c->is_background_light());

    html_control_style_info style;
    style.css = "html { background-color: transparent }";
    c->set_style_info(style);
    recording_render_context clear;
    c->draw(clear, {0, 0, 400, 300}, {0, 0});
    // A transparent root leaves out the call altogether instead of recording a fill with zero
    // alpha.
    EXPECT_TRUE(clear.textures.empty());
}

TEST(HtmlControl, LinksAnswerOnTheirPaddingAndReportTheHrefAsWritten) {
    SP<html_control> c = make_control("x <a href='go&amp;there' style='padding: 6px'>link</a> y");
    std::vector<std::string> followed;
    c->navigate = [&](substring href) { followed.push_back(href.to_string()); };
    const minihtml::placed_item* item = find_placed_item(*c, "link");
    ASSERT_NE(item, nullptr);
    substring href;
    // Three units outside the text on both axes, still inside the 6px padding.
    vec2 on_padding{item->content.x0 - 3, item->content.y0 - 3};
    EXPECT_TRUE(c->link_at(on_padding, &href));
    // The entity stays undecoded, and navigate gets the same raw text.
    EXPECT_EQ(href.view(), "go&amp;there");
    int32_t cursor = 0;
    c->get_cursor_at(on_padding, cursor);
    EXPECT_EQ(cursor, px_cursor_hand);
    // 30 units past the text is well beyond the 6px padding, so this point misses the link.
    vec2 beside{item->content.x1 + 30, item->content.y0};
    EXPECT_FALSE(c->link_at(beside));

    px_event release;
    release.type = px_event_button;
    release.button = 1;
    // A button event with clicks at 0 is the release. It follows the link by itself; no press is
    // sent before it.
    release.clicks = 0;
    release.position = {item->content.x0 + 1, item->content.y0 + 1};
    EXPECT_TRUE(c->on_event(release));
    release.position = beside;
    c->on_event(release);
    // One entry after two releases: the one beside the link reported nothing.
    EXPECT_EQ(followed, std::vector<std::string>{"go&amp;there"});
}

TEST(HtmlControl, DataImagesShowAtOnceAtTheirSize) {
    SP<html_control> c = make_control(std::string("<img src='") + red_png_url + "'>");
    const minihtml::layout_result& r = c->layout_result();
    // The first layout asks the loader the size before anything loaded.
    ASSERT_FALSE(r.lines.empty());
    recording_render_context context;
    c->draw(context, {0, 0, 400, 300}, {0, 0});
    // Laying out again after the draw must keep the 3 by 2 size that comes from the PNG itself.
    c->layout();
    const minihtml::layout_result& again = c->layout_result();
    ASSERT_EQ(again.lines.size(), 1u);
    const minihtml::placed_item& image = again.lines[0].items[0];
    EXPECT_EQ(image.content.x1 - image.content.x0, 3);
    EXPECT_EQ(image.content.y1 - image.content.y0, 2);
}

// A protocol whose reads end when the test says so.
struct held_reads : url_protocol {
    // Not owned: the vector belongs to the test, which can still reach the callbacks after the
    // protocol has been moved into the registry.
    std::vector<std::pair<std::string, std::unique_ptr<read_file_callback>>>* reads;
    const char* scheme() const override { return "res://"; }
    // Synchronous reads fail, so content can arrive only through read_async.
    bool read(substring, char_buffer&, uint64_t) override { return false; }
    void read_async(substring url, std::unique_ptr<read_file_callback> callback,
                    uint64_t) override {
        reads->emplace_back(url.to_string(), std::move(callback));
    }
    bool resolve(substring, char_buffer&) override { return false; }
};

// The draws of images (textures with an id) in one paint.
std::vector<recording_render_context::texture_call> image_draws(html_control& c) {
    // The root's background is recorded as a texture call too, with id 0, and the filter below
    // drops it.
    recording_render_context context;
    c.draw(context, {0, 0, 400, 300}, {0, 0});
    std::vector<recording_render_context::texture_call> out;
    for (const auto& call : context.textures)
        if (call.tex.texture_id != 0)
            out.push_back(call);
    return out;
}

TEST(HtmlControl, ResourceImageShowsTheBrokenPictureThenRelaysOutOnce) {
    std::vector<std::pair<std::string, std::unique_ptr<read_file_callback>>> reads;
    auto protocol = std::make_unique<held_reads>();
    protocol->reads = &reads;
    register_url_protocol(std::move(protocol));
    std::vector<uint8_t> png = px_image_loader::decode_data_url(substring(red_png_url));
    // Ends the held reads of one URL. Names with an '@' end with null data and size 0, the others
    // deliver the 3 by 2 PNG. A URL that nobody asked for is simply not found.
    auto finish = [&](const std::string& url) {
        for (auto& read : reads)
            if (read.first == url && read.second) {
                bool variant = read.first.find('@') != std::string::npos;
                read.second->on_read(substring(read.first),
                                     variant ? nullptr : reinterpret_cast<const char*>(png.data()),
                                     variant ? 0 : png.size());
                // An emptied callback is skipped by the test above, so each read ends once even if
                // finish is called again for its URL.
                read.second.reset();
            }
    };

    SP<html_control> c = make_control("<img src='res://Packages/x.png'> after");
    int changed = 0;
    c->content_changed = [&] { ++changed; };
    const minihtml::placed_item* image = &c->layout_result().lines.at(0).items.at(0);
    // While the image's own size is unknown it takes a 20 by 18 box.
    EXPECT_EQ(image->content.x1 - image->content.x0, 20);
    EXPECT_EQ(image->content.y1 - image->content.y0, 18);

    // The broken-image picture is still being read: nothing is drawn and the control waits,
    // holding itself alive.
    int32_t refs_before = c->ref_count();
    EXPECT_TRUE(image_draws(*c).empty());
    EXPECT_EQ(c->ref_count(), refs_before + 1);
    EXPECT_TRUE(image_draws(*c).empty());
    EXPECT_EQ(c->ref_count(), refs_before + 1); // waits once
    const std::string broken = "res://Packages/Theme - Default/common/broken_image.png";
    for (const std::string& url :
         {broken, std::string("res://Packages/Theme - Default/common/broken_image@2x.png"),
          std::string("res://Packages/Theme - Default/common/broken_image@3x.png")})
        finish(url);
    EXPECT_EQ(c->ref_count(), refs_before);
    auto draws = image_draws(*c);
    ASSERT_EQ(draws.size(), 1u);
    // The broken picture is served as the 3 by 2 PNG too, yet it is drawn over the full 20 by 18
    // box.
    EXPECT_EQ(draws[0].dst.x1 - draws[0].dst.x0, 20);
    EXPECT_EQ(draws[0].dst.y1 - draws[0].dst.y0, 18);
    // Both pictures come from the same bytes, so the texture id is kept to show later that the
    // draw switched to the other one.
    int32_t broken_id = draws[0].tex.texture_id;

    // The image arrives: one relayout at its own size, the document kept.
    finish("res://Packages/x.png");
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(c->rebuild_count(), 1);
    // Fetched again, since the relayout may have replaced the items the old pointer led to.
    image = &c->layout_result().lines.at(0).items.at(0);
    EXPECT_EQ(image->content.x1 - image->content.x0, 3);
    EXPECT_EQ(image->content.y1 - image->content.y0, 2);
    draws = image_draws(*c);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_NE(draws[0].tex.texture_id, broken_id);
    EXPECT_EQ(draws[0].dst.x1 - draws[0].dst.x0, 3);
    reads.clear();
    // The registered protocol points at the local vector, so it has to go before the test returns.
    clear_url_protocols();
}

// In a scroll area the control is the target: the area moves it, keeps its position in it, clamps
// at the document's end, and tints the bars with the document's background.
TEST(HtmlControl, SitsInAScrollArea) {
    std::string html = "<html style='background-color: #203040'><body>";
    for (int i = 0; i < 30; ++i)
        html += "<p>line " + std::to_string(i) + "</p>";
    SP<html_control> c(new html_control);
    c->set_frame({0, 0, 180, 0});
    c->set_html(substring(html), 0);
    drag_keeping_window window;
    SP<theme> bars = scroll_bar_theme();
    SP<scroll_area_control> area = make_sp<scroll_area_control>(c.get(), c.get());
    window.set_root(area);
    area->set_theme(bars.get());
    area->set_frame({0, 0, 200, 100});
    // Without animation a scroll takes its full effect by the next pending layout, which the
    // checks below rely on.
    area->smooth_scrolling = false;
    area->run_pending_layout();
    double document_height = c->layout_result().height;
    // The area rounds the document's height up to a whole unit: 812.4 would give 813.
    EXPECT_EQ(area->content_size().y, std::ceil(document_height));
    // A document no taller than the area's 100 would leave nothing to scroll, and the position of
    // 40 below could not be reached.
    ASSERT_GT(document_height, 100);

    area->scroll_to({0, 40}, false, true);
    area->run_pending_layout();
    EXPECT_EQ(c->scroll_position(), (vec2{0, 40}));
    // Scrolling down by 40 moves the control's frame up by 40.
    EXPECT_EQ(c->frame().y0, -40);
    area->scroll_to({0, 1e6}, false, true);
    area->run_pending_layout();
    // The far end is content height minus viewport height: 813 in a viewport of 100 stops at 713.
    EXPECT_EQ(c->scroll_position().y, area->content_size().y - area->viewport_size().y);

    ASSERT_NE(area->vertical_bar(), nullptr);
    EXPECT_EQ(area->vertical_bar()->tint(), css_packed_to_color(0xFF203040));
    EXPECT_FALSE(c->is_background_light());
}

} // namespace
