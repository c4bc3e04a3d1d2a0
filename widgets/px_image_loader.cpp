#include "px_image_loader.h"

#include <cstring>
#include <memory>

#include "image_decode.h"
#include "log.h"
#include "texture_table.h"
#include "url_protocol.h"

namespace {

bool starts_with(const std::string& s, const char* prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// Returns the six-bit value of a character, or -1 outside the alphabet.
int base64_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

class image_read_callback : public read_file_callback {
public:
    image_read_callback(px_image_loader* loader, std::string url) : m_loader(loader), m_url(url) {}
    void on_read(substring, const char* bytes, size_t size) override {
        m_loader->on_read_done(m_url, bytes, size);
    }

private:
    // A counted reference made from a raw pointer, so the loader itself must already be owned
    // through SP.
    SP<px_image_loader> m_loader;
    std::string m_url;
};

} // namespace

px_image_loader::px_image_loader(texture_table& textures) : m_textures(textures) {}

// The texture table must outlive the loader, which reads in flight can keep alive beyond its
// control.
px_image_loader::~px_image_loader() {
    for (int32_t id : m_created)
        m_textures.release(id);
}

std::vector<uint8_t> px_image_loader::decode_data_url(substring url) {
    std::vector<uint8_t> out;
    const char* comma = static_cast<const char*>(std::memchr(url.begin, ',', url.size()));
    if (!comma)
        return out;
    const char* end = url.end;
    // The bound stops at the comma, even if the data is nothing but '='.
    while (end > comma + 1 && end[-1] == '=')
        --end;
    uint32_t group = 0;
    int count = 0;
    for (const char* p = comma + 1; p < end; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\r' || c == '\n' || c == ' ')
            continue;
        int v = base64_value(c);
        if (v < 0) {
            log_line() << "base64 decode failed";
            break;
        }
        group = (group << 6) | uint32_t(v);
        // Four characters carry 24 bits, which make three bytes.
        if (++count == 4) {
            out.push_back(uint8_t(group >> 16));
            out.push_back(uint8_t(group >> 8));
            out.push_back(uint8_t(group));
            group = 0;
            count = 0;
        }
    }
    // Two characters left over hold 12 bits: one byte and 4 spare bits. "TQ" gives 19 * 64 + 16 =
    // 1232, and 1232 >> 4 is 77, 'M'. Three hold 18 bits, two bytes and 2 spare bits; a single one
    // holds too few for a byte and is dropped.
    if (count == 2) {
        out.push_back(uint8_t(group >> 4));
    } else if (count == 3) {
        out.push_back(uint8_t(group >> 10));
        out.push_back(uint8_t(group >> 2));
    }
    return out;
}

int32_t px_image_loader::make_texture(const uint8_t* bytes, size_t size) {
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    if (!decode_image(bytes, size, pixels, width, height, max_html_image_pixels)) {
        log_line() << "decode image failed";
        return 0;
    }
    int32_t id = m_textures.add_pixels(width, height, width, pixels.data());
    // Recorded so that the destructor can release it.
    if (id > 0)
        m_created.push_back(id);
    return id > 0 ? id : 0;
}

int32_t px_image_loader::load(const std::string& url) {
    if (auto it = m_ids.find(url); it != m_ids.end())
        return it->second;
    // A failed URL isn't tried again by this loader, and one being read doesn't start a second
    // read.
    if (m_failed.count(url) || m_reading.count(url))
        return 0;
    if (starts_with(url, "data:")) {
        int32_t id = 0;
        if (url.size() <= max_data_url_size) {
            std::vector<uint8_t> bytes = decode_data_url(substring(url));
            id = make_texture(bytes.data(), bytes.size());
        } else {
            log_line() << "data: URL too large";
        }
        if (id)
            m_ids[url] = id;
        else
            m_failed.insert(url);
        return id;
    }
    if (!starts_with(url, "res://")) {
        m_failed.insert(url);
        return 0;
    }
    // Marked before the read starts, so on_read_done finds the entry to remove.
    m_reading.insert(url);
    ++m_reads;
    read_url_async(substring(url), std::make_unique<image_read_callback>(this, url),
                   max_html_image_file_size);
    return 0;
}

void px_image_loader::on_read_done(const std::string& url, const char* bytes, size_t size) {
    m_reading.erase(url);
    int32_t id = bytes ? make_texture(reinterpret_cast<const uint8_t*>(bytes), size) : 0;
    if (id)
        m_ids[url] = id;
    else
        m_failed.insert(url);
    if (--m_reads == 0 && m_on_loaded) {
        // The flag is copied and cleared before the call, because the callback may ask for sizes
        // and set it again for the next round.
        bool guessed = m_guessed;
        m_guessed = false;
        m_on_loaded(guessed);
    }
}

minihtml::image_extent px_image_loader::image_size(const std::string& url) {
    if (auto it = m_ids.find(url); it != m_ids.end()) {
        texture_dimensions d = m_textures.texture_size(it->second);
        return {double(d.width), double(d.height)};
    }
    // Set for failed URLs too, and kept until the last read in flight ends.
    m_guessed = true;
    return {20, 18};
}
