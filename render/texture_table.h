#pragma once
// Textures: theme images, icons and other bitmaps, reference-counted entries of one table,
// addressed by a small integer id. Each holds up to three resolutions (1x, 2x, 3x); the raster
// context picks one by the display's pixel density.
//
// Textures load asynchronously from URLs ("res://Packages/...") together with their "@2x." and
// "@3x." variants: the PNG is decoded on the I/O worker that read it and installed on the UI
// thread; a missing 2x level is made by doubling the 1x pixels. Textures can also be made from
// pixels in memory (decoded images, offscreen targets).
//
// Pixels are 32-bit premultiplied, A·2^24 + R·2^16 + G·2^8 + B. Everything that changes the table
// runs on the UI thread; the table has no lock. Id 0 never names a texture (entry 0 stays empty,
// and its empty levels are what an unknown id draws).

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "color.h"
#include "render_context.h"
#include "substring.h"

// One resolution. Absent when width or height is 0.
struct texture_level {
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;           // bytes
    bool opaque = false;          // an image without alpha; else premultiplied
    std::vector<uint32_t> pixels; // stride / 4 × height

    bool present() const { return width > 0 && height > 0 && !pixels.empty(); }
    pixel_buffer buffer() { return {pixels.data(), width, height, stride / 4}; }
};

struct texture_entry {
    uint32_t ref_count = 0; // 0: free
    std::string path;       // empty for textures made from memory
    int32_t pending_reads = 0;
    texture_level levels[3]; // 1x, 2x, 3x
};

struct texture_dimensions {
    int32_t width = 0;
    int32_t height = 0;
    friend bool operator==(const texture_dimensions&, const texture_dimensions&) = default;
};

using texture_loaded_fn = void (*)(uint32_t id, void* user);

class texture_table {
public:
    // The process's table: made on first use, shared by the toolkit, the text view and the
    // raster contexts.
    static texture_table& global();

    texture_table();
    ~texture_table();
    texture_table(const texture_table&) = delete;
    texture_table& operator=(const texture_table&) = delete;

    // Starts loading path (a URL) and its "@2x." and "@3x." variants; fn(id, user), when given, is
    // called on the UI thread once the reads are done. A path already loaded or loading gains a
    // reference, fn is called at once, and the same id comes back. An empty path gives -1.
    int32_t load(const char* path, texture_loaded_fn fn = nullptr, void* user = nullptr);
    // Drops one reference; the last frees the pixels, the tinted copies and the id (reused, latest
    // freed first). Unknown and free ids are ignored.
    void release(int32_t id);
    // Frees the levels and reads the path and its variants again (a theme image changed on disk).
    void reload(const char* path);

    // Null when id is outside the table or free. Valid until the table next changes.
    texture_entry* entry(int32_t id);
    // The 1x level's size; (0, 0) for an unknown id.
    texture_dimensions texture_size(int32_t id);

    // A texture of width × height pixels copied from rows of source_stride pixels (count 1, no
    // path). 0 for a non-positive or oversized size, a stride below the width, or no pixels.
    int32_t add_pixels(int32_t width, int32_t height, int32_t source_stride,
                       const uint32_t* pixels);
    // A texture that takes `pixels` (exactly width × height, rows without gaps) without copying
    // them: a large decoded picture is installed on the UI thread in constant time. 0, and the
    // pixels left as they were, for a size add_pixels refuses or a vector of another length.
    int32_t adopt_pixels(int32_t width, int32_t height, std::vector<uint32_t>&& pixels);
    // The same with zeroed pixels: an offscreen target.
    int32_t create_blank(int32_t width, int32_t height);

    // The texture at level 0..2 tinted (see make_tinted), made from the highest present level not
    // above the requested one and cached until the texture is released, reloaded or repainted.
    // An id that is not loaded gives entry 0's empty level.
    const texture_level& tinted_bitmap(int32_t id, int32_t level, color tint);
    // Each channel c becomes (int)(t / 255 × c / 255 × 255 + 0.5), t the tint's matching channel.
    static texture_level make_tinted(const texture_level& source, color tint);
    // Forgets the tinted copies of one texture (its pixels are about to change).
    void drop_tinted(int32_t id);

    // Number of tinted copies held (for tests of the cache's life).
    size_t tinted_count() const { return m_tints.size(); }

private:
    friend class read_texture_callback;
    struct tint_key {
        int32_t id;
        int32_t level;
        uint8_t r, g, b, a;
        friend bool operator<(const tint_key& x, const tint_key& y) {
            return std::tie(x.id, x.level, x.r, x.g, x.b, x.a) <
                   std::tie(y.id, y.level, y.r, y.g, y.b, y.a);
        }
    };

    int32_t take_entry();
    int32_t take_sized_entry(int32_t width, int32_t height);
    void start_reads(int32_t id, const std::string& path, texture_loaded_fn fn, void* user);
    void install(int32_t id, int32_t level, texture_level&& decoded, texture_loaded_fn fn,
                 void* user);

    std::vector<texture_entry> m_entries;
    int32_t m_free = 0; // first free entry; a free entry keeps the next in levels[0].width
    std::unordered_map<std::string, int32_t> m_paths;
    std::map<tint_key, texture_level> m_tints;
    // Reads in flight hold this; cleared when the table goes, so a late read installs nothing.
    std::shared_ptr<texture_table*> m_self;
};

// path's "@2x." (scale 2) or "@3x." (scale 3) variant in the same directory.
std::string texture_variant_path(substring path, int32_t scale);

// Tint 0xffffffff, no tiling, the whole 1x level as source.
texture_ref make_texture_ref(int32_t id, texture_table& table = texture_table::global());
texture_ref make_tinted_texture_ref(color tint, int32_t id,
                                    texture_table& table = texture_table::global());
