#include "px_image_loader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "texture_table.h"
#include "url_protocol.h"

namespace {

// A 3 by 2 red PNG.
const char loader_red_png_url[] =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAMAAAACCAYAAACddGYaAAAAEUlEQVR4nGP4z8DwH4YZ"
    "kDkAm34L9XKwuTwAAAAASUVORK5CYII=";

std::string decoded(const std::string& url) {
    std::vector<uint8_t> bytes = px_image_loader::decode_data_url(substring(url));
    return std::string(bytes.begin(), bytes.end());
}

TEST(PxImageLoader, DataUrlBase64) {
    // The test vectors of RFC 4648, and what the reader forgives or stops at.
    const std::pair<std::string, std::string> cases[] = {
        {"data:,", ""},
        {"data:text/plain;base64,Zg==", "f"},
        {"data:;base64,Zm8=", "fo"},
        {"data:,Zm9v", "foo"},
        {"data:,Zm9vYg==", "foob"},
        {"data:,Zm9vYmE=", "fooba"},
        {"data:,Zm9vYmFy", "foobar"},
        {"data:,Zm9v\r\n YmFy", "foobar"},
        {"data:,Zm9v!YmFy", "foo"},
        {"data:,Zm9vY", "foo"}, // a single leftover character is ignored
        {"data:Zm9v", ""},      // no comma: nothing
    };
    for (const auto& [url, bytes] : cases)
        EXPECT_EQ(decoded(url), bytes) << url;
}

struct PxImageLoaderTest : ::testing::Test {
    texture_table textures;
    SP<px_image_loader> loader{new px_image_loader(textures)};
};

TEST_F(PxImageLoaderTest, DataUrlsDecodeOnceAtOnce) {
    int32_t id = loader->load(loader_red_png_url);
    ASSERT_GT(id, 0);
    EXPECT_EQ(loader->load(loader_red_png_url), id);
    minihtml::image_extent size = loader->image_size(loader_red_png_url);
    EXPECT_EQ(size.width, 3);
    EXPECT_EQ(size.height, 2);
    EXPECT_EQ(loader->reads_in_flight(), 0);
}

TEST_F(PxImageLoaderTest, HugeDataUrlsAreRefusedUnread) {
    // A readable picture, padded with blanks past the limit.
    std::string url = loader_red_png_url;
    // Inserted right after the comma, so the header stays intact. The decoder skips blanks, as the
    // \r\n case above shows, which leaves the length as the reason for the 0 below.
    url.insert(url.find(',') + 1, max_data_url_size, ' ');
    EXPECT_EQ(loader->load(url), 0);
    EXPECT_GT(loader->load(loader_red_png_url), 0);
}

// A protocol whose reads end when the test says so.
struct loader_held_reads : url_protocol {
    // Points at the test's own vector, because the protocol object is moved into the registry. It
    // must be set before a read starts and stay valid while the protocol is registered.
    std::vector<std::pair<std::string, std::unique_ptr<read_file_callback>>>* reads;
    const char* name = "res://";
    const char* scheme() const override { return name; }
    bool read(substring, char_buffer&, uint64_t) override { return false; }
    void read_async(substring url, std::unique_ptr<read_file_callback> callback,
                    uint64_t) override {
        // Keeping the callback unanswered is what holds the read in flight.
        reads->emplace_back(url.to_string(), std::move(callback));
    }
    bool resolve(substring, char_buffer&) override { return false; }
};

TEST_F(PxImageLoaderTest, AUrlBeingReadStartsNoSecondRead) {
    std::vector<std::pair<std::string, std::unique_ptr<read_file_callback>>> reads;
    auto protocol = std::make_unique<loader_held_reads>();
    protocol->reads = &reads;
    register_url_protocol(std::move(protocol));
    std::vector<bool> loaded;
    loader->set_on_loaded([&](bool guessed) { loaded.push_back(guessed); });

    EXPECT_EQ(loader->load("res://Packages/x.png"), 0);
    EXPECT_EQ(loader->load("res://Packages/x.png"), 0);
    EXPECT_EQ(reads.size(), 1u);
    EXPECT_EQ(loader->reads_in_flight(), 1);
    loader->image_size("res://Packages/x.png"); // guessed while loading

    std::vector<uint8_t> png = px_image_loader::decode_data_url(substring(loader_red_png_url));
    reads[0].second->on_read(substring("Packages/x.png"), reinterpret_cast<const char*>(png.data()),
                             png.size());
    reads.clear(); // the callback's loader reference goes
    // One notification for two loads, and true because the size was asked for before the bytes
    // came.
    EXPECT_EQ(loaded, std::vector<bool>{true});
    int32_t id = loader->load("res://Packages/x.png");
    EXPECT_GT(id, 0);
    EXPECT_EQ(loader->image_size("res://Packages/x.png").width, 3);
    // The registered protocol points at the local `reads`, so it has to go before this function
    // returns.
    clear_url_protocols();
}

TEST_F(PxImageLoaderTest, OtherSchemesAreBrokenImagesAndNeverRead) {
    std::vector<std::pair<std::string, std::unique_ptr<read_file_callback>>> reads;
    auto files = std::make_unique<loader_held_reads>();
    files->reads = &reads;
    files->name = "file://";
    register_url_protocol(std::move(files));
    for (const char* url : {"file:///etc/passwd", "/dev/zero", "http://x/y.png", "data:,AAAA",
                            "res:/x.png", "file://res://x.png"}) {
        EXPECT_EQ(loader->load(url), 0) << url;
        EXPECT_EQ(loader->reads_in_flight(), 0) << url;
        minihtml::image_extent size = loader->image_size(url);
        EXPECT_EQ(size.width, 20);
        EXPECT_EQ(size.height, 18);
    }
    EXPECT_TRUE(reads.empty());
    clear_url_protocols();
}

} // namespace
