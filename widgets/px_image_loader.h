#pragma once
// px_image_loader: the images of one HTML control, as textures. "res://" URLs are read from the
// resource tree on the I/O pool, "data:" URLs decoded at once on the UI thread; every other
// scheme (a "file://" URL, a path, a device) is a broken image, so a document from a plugin or a
// package cannot make the editor read the user's files. Each URL is read at most once at a time,
// and decoded images keep the engine's small-picture pixel bound.
//
// Reference counted: asynchronous reads hold the loader, so it outlives its control until they
// end. UI thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "html/html_font.h"
#include "ref_counted.h"
#include "substring.h"

class texture_table;

// "data:" URLs longer than this are refused unread.
constexpr size_t max_data_url_size = size_t(16) << 20;
// Image files read for HTML are at most this large.
constexpr uint64_t max_html_image_file_size = uint64_t(16) << 20;

class px_image_loader : public minihtml::image_loader, public ref_counted {
public:
    // Called when the last read in flight ends, with whether some size had to be guessed.
    using loaded_callback = std::function<void(bool guessed)>;

    explicit px_image_loader(texture_table& textures);
    // Releases every texture the loader made.
    ~px_image_loader() override;

    // The texture of the URL, or 0 while it loads or when it cannot be shown.
    int32_t load(const std::string& url);
    // The loaded image's size (one image pixel a logical pixel), or 20 by 18 (and the guess flag
    // set) while there is none.
    minihtml::image_extent image_size(const std::string& url) override;

    void set_on_loaded(loaded_callback callback) { m_on_loaded = std::move(callback); }
    int32_t reads_in_flight() const { return m_reads; }

    // The bytes of a "data:" URL: after the first ',', blanks and line breaks removed, trailing
    // '=' dropped, standard base64. Stops at the first byte outside the alphabet (logged
    // "base64 decode failed"), keeping what was decoded.
    static std::vector<uint8_t> decode_data_url(substring url);

    // Called by the read of `url` when it ends (bytes null on failure). UI thread.
    void on_read_done(const std::string& url, const char* bytes, size_t size);

private:
    int32_t make_texture(const uint8_t* bytes, size_t size);

    texture_table& m_textures;
    loaded_callback m_on_loaded;
    std::unordered_map<std::string, int32_t> m_ids;
    std::unordered_set<std::string> m_failed;
    std::unordered_set<std::string> m_reading;
    std::vector<int32_t> m_created;
    int32_t m_reads = 0;
    bool m_guessed = false;
};
