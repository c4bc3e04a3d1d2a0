/*
 * Keeps reference-counted textures in a table whose index is the texture id, each with up to three
 * resolution levels. load starts one read per level; the callback decodes on the worker and passes
 * the result to install, which stores it, gives back that read's reference and reports completion.
 * Textures made from memory enter with one reference and no path. Tinted copies are derived on
 * demand, cached by id, level and colour, and dropped whenever the levels they came from change or
 * the entry is freed.
 */
#include "texture_table.h"

#include <cstring>

#include "async_file_system.h"
#include "image_decode.h"
#include "log.h"
#include "path.h"
#include "url_protocol.h"

namespace {

constexpr uint64_t max_texture_file = 1048576;

texture_level from_png(decoded_png&& png) {
    texture_level l;
    l.width = png.width;
    l.height = png.height;
    l.stride = png.stride;
    l.opaque = !png.has_alpha;
    l.pixels = std::move(png.pixels);
    return l;
}

// What an undecodable 1x file draws: vertical red and dark yellow stripes.
texture_level placeholder() {
    texture_level l;
    l.width = l.height = 16;
    l.stride = 64;
    l.opaque = true;
    l.pixels.resize(256);
    // The width is even, so the parity of the running index is also that of the column, which
    // makes the stripes vertical.
    for (size_t i = 0; i < l.pixels.size(); ++i)
        l.pixels[i] = i % 2 == 0 ? 0xffff0000u : 0xffaaaa00u;
    return l;
}

// A size a texture may have: positive, within the decoders' bounds, so that every byte count
// fits.
bool valid_size(int64_t width, int64_t height) {
    // The 64-bit parameters let install test a doubled size before it is stored in 32 bits.
    return width > 0 && height > 0 && width <= max_image_side && height <= max_image_side &&
           width * height <= max_image_pixels;
}

} // namespace

// One of the three reads of a texture: decodes on the worker, installs on the UI thread.
class read_texture_callback final : public read_file_callback {
public:
    read_texture_callback(std::shared_ptr<texture_table*> table, int32_t id, int32_t level,
                          std::string url, texture_loaded_fn fn, void* user)
        : m_table(std::move(table)), m_id(id), m_level(level), m_url(std::move(url)), m_fn(fn),
          m_user(user) {}

    // Only the callback's own members are written here; the table is left to on_read. A variant
    // that fails to decode leaves m_decoded empty, while the 1x level gets the placeholder so that
    // the texture shows something.
    void on_read_async(substring, const char* bytes, size_t size) override {
        decoded_png png;
        if (bytes && decode_png(reinterpret_cast<const uint8_t*>(bytes), size, png)) {
            m_decoded = from_png(std::move(png));
            return;
        }
        if (m_level == 0) {
            log_line() << "Unable to decode " << m_url;
            m_decoded = placeholder();
        }
    }

    void on_read(substring, const char*, size_t) override {
        // The shared cell holds null once the table is destroyed, so a read that ends later
        // installs nothing.
        if (texture_table* t = *m_table)
            t->install(m_id, m_level, std::move(m_decoded), m_fn, m_user);
    }

private:
    std::shared_ptr<texture_table*> m_table;
    int32_t m_id;
    int32_t m_level;
    std::string m_url;
    texture_loaded_fn m_fn;
    void* m_user;
    texture_level m_decoded;
};

texture_table& texture_table::global() {
    static texture_table table;
    return table;
}

texture_table::texture_table() : m_self(std::make_shared<texture_table*>(this)) {
    // Entry 0 is never handed out: id 0 means no texture, ends the free list, and its empty level
    // is what tinted_bitmap returns when it has nothing to give.
    m_entries.emplace_back();
}

texture_table::~texture_table() {
    *m_self = nullptr;
}

std::string texture_variant_path(substring path, int32_t scale) {
    path_parts parts = path_split(path);
    std::string out(parts.dir.begin, parts.dir.size());
    out += '/';
    out.append(parts.stem.begin, parts.stem.size());
    out += scale == 3 ? "@3x." : "@2x.";
    out.append(parts.extension.begin, parts.extension.size());
    return out;
}

int32_t texture_table::take_entry() {
    // Freed ids form a chain through levels[0].width, the last one freed first. After releasing 5
    // and then 7, the next two calls return 7 and 5.
    if (m_free != 0) {
        int32_t id = m_free;
        m_free = m_entries[size_t(id)].levels[0].width;
        m_entries[size_t(id)] = texture_entry{};
        return id;
    }
    m_entries.emplace_back();
    return int32_t(m_entries.size() - 1);
}

// A fresh entry with one reference and a translucent top level of the given size, pixels unset.
int32_t texture_table::take_sized_entry(int32_t width, int32_t height) {
    int32_t id = take_entry();
    texture_entry& e = m_entries[size_t(id)];
    e.ref_count = 1;
    texture_level& l = e.levels[0];
    l.width = width;
    l.height = height;
    l.stride = width * 4;
    l.opaque = false;
    return id;
}

texture_entry* texture_table::entry(int32_t id) {
    // A reference count of 0 marks a freed entry, whose width is a chain link and must not be read
    // as a size.
    if (id <= 0 || size_t(id) >= m_entries.size() || m_entries[size_t(id)].ref_count == 0)
        return nullptr;
    return &m_entries[size_t(id)];
}

texture_dimensions texture_table::texture_size(int32_t id) {
    texture_entry* e = entry(id);
    if (!e)
        return {};
    return {e->levels[0].width, e->levels[0].height};
}

int32_t texture_table::load(const char* path, texture_loaded_fn fn, void* user) {
    if (!path || !*path)
        return -1;
    auto found = m_paths.find(path);
    if (found != m_paths.end()) {
        int32_t id = found->second;
        ++m_entries[size_t(id)].ref_count;
        // For a path already in the table fn runs before load returns, whether or not its reads
        // have finished.
        if (fn)
            fn(uint32_t(id), user);
        return id;
    }
    int32_t id = take_entry();
    texture_entry& e = m_entries[size_t(id)];
    // One reference is the caller's and three belong to the reads. If the caller releases during
    // loading, the count goes from 4 to 3 and the last install frees the entry, so its id cannot
    // be reused under a running read.
    e.ref_count = 4;
    e.path = path;
    e.pending_reads = 3;
    m_paths.emplace(e.path, id);
    start_reads(id, path, fn, user);
    return id;
}

void texture_table::start_reads(int32_t id, const std::string& path, texture_loaded_fn fn,
                                void* user) {
    // A read may finish inline (no matching scheme, or a tree served in memory), so every read
    // takes the id and finds the entry again rather than holding on to it.
    std::string urls[3] = {path, texture_variant_path(substring(path), 2),
                           texture_variant_path(substring(path), 3)};
    for (int32_t level = 0; level < 3; ++level) {
        read_url_async(
            substring(urls[level]),
            std::make_unique<read_texture_callback>(m_self, id, level, urls[level], fn, user),
            max_texture_file);
    }
}

void texture_table::install(int32_t id, int32_t level, texture_level&& decoded,
                            texture_loaded_fn fn, void* user) {
    texture_entry* e = entry(id);
    if (!e)
        return;
    e->levels[level] = std::move(decoded);
    // An absent level is reset as a whole, so that no size or stride stays behind without pixels.
    if (!e->levels[level].present())
        e->levels[level] = texture_level{};
    --e->pending_reads;
    // Copies tinted from what the texture held before are stale now.
    drop_tinted(id);
    texture_level& one = e->levels[0];
    texture_level& two = e->levels[1];
    // Once the last read is in, a missing 2x level is made by repeating each 1x pixel in a 2 × 2
    // block: pixel (5, 3) is taken from (2, 1). An existing 2x level is left alone.
    if (e->pending_reads == 0 && one.present() && !two.present() &&
        valid_size(int64_t(one.width) * 2, int64_t(one.height) * 2)) {
        two.width = one.width * 2;
        two.height = one.height * 2;
        two.stride = two.width * 4;
        two.opaque = one.opaque;
        two.pixels.resize(size_t(two.width) * size_t(two.height));
        // Strides are in bytes, but the pixel vectors are indexed in 32-bit words.
        size_t src_words = size_t(one.stride) / 4;
        for (int32_t y = 0; y < two.height; ++y) {
            const uint32_t* s = one.pixels.data() + size_t(y / 2) * src_words;
            uint32_t* d = two.pixels.data() + size_t(y) * size_t(two.width);
            for (int32_t x = 0; x < two.width; ++x)
                d[x] = s[x / 2];
        }
    }
    // Taken before release, which may reset the entry and put its id on the free list.
    bool done = e->pending_reads == 0;
    release(id);
    if (fn && done)
        fn(uint32_t(id), user);
}

void texture_table::release(int32_t id) {
    texture_entry* e = entry(id);
    if (!e)
        return;
    if (--e->ref_count != 0)
        return;
    // Textures made from pixels have no path and were never entered in m_paths.
    if (!e->path.empty())
        m_paths.erase(e->path);
    // The copies are keyed by id and would otherwise show up under the next texture that gets this
    // id.
    drop_tinted(id);
    *e = texture_entry{};
    e->levels[0].width = m_free;
    m_free = id;
}

void texture_table::reload(const char* path) {
    if (!path)
        return;
    auto found = m_paths.find(path);
    if (found == m_paths.end())
        return;
    int32_t id = found->second;
    texture_entry& e = m_entries[size_t(id)];
    // The old levels go at once, so the texture has no pixels until the new reads are installed;
    // its id and the references held on it stay valid.
    for (texture_level& l : e.levels)
        l = texture_level{};
    drop_tinted(id);
    // install gives back one reference per read, so each of the three new reads needs its own.
    e.ref_count += 3;
    e.pending_reads += 3;
    // Copied because reads may finish inside start_reads, which should not depend on a string held
    // in the entry.
    std::string p = e.path;
    start_reads(id, p, nullptr, nullptr);
}

int32_t texture_table::add_pixels(int32_t width, int32_t height, int32_t source_stride,
                                  const uint32_t* pixels) {
    if (!valid_size(width, height) || source_stride < width || !pixels)
        return 0;
    int32_t id = create_blank(width, height);
    texture_level& l = m_entries[size_t(id)].levels[0];
    // source_stride is in pixels and may exceed the width, so rows are copied singly and end up
    // packed.
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(l.pixels.data() + size_t(y) * size_t(width),
                    pixels + size_t(y) * size_t(source_stride), size_t(width) * 4);
    return id;
}

int32_t texture_table::adopt_pixels(int32_t width, int32_t height, std::vector<uint32_t>&& pixels) {
    // The level's stride is set to exactly width × 4, so the vector must hold the rows without
    // padding.
    if (!valid_size(width, height) || pixels.size() != size_t(width) * size_t(height))
        return 0;
    int32_t id = take_sized_entry(width, height);
    m_entries[size_t(id)].levels[0].pixels = std::move(pixels);
    return id;
}

int32_t texture_table::create_blank(int32_t width, int32_t height) {
    if (!valid_size(width, height))
        return 0;
    int32_t id = take_sized_entry(width, height);
    m_entries[size_t(id)].levels[0].pixels.assign(size_t(width) * size_t(height), 0);
    return id;
}

texture_level texture_table::make_tinted(const texture_level& source, color tint) {
    texture_level out;
    out.width = source.width;
    out.height = source.height;
    out.stride = source.width * 4;
    out.opaque = source.opaque;
    out.pixels.resize(size_t(out.width) * size_t(out.height));
    float t[4] = {float(color_blue(tint)), float(color_green(tint)), float(color_red(tint)),
                  float(color_alpha(tint))}; // in pixel byte order: B, G, R, A
    size_t src_words = size_t(source.stride) / 4;
    for (int32_t y = 0; y < source.height; ++y) {
        const uint32_t* s = source.pixels.data() + size_t(y) * src_words;
        uint32_t* d = out.pixels.data() + size_t(y) * size_t(out.width);
        for (int32_t x = 0; x < source.width; ++x) {
            uint32_t p = 0;
            for (int c = 0; c < 4; ++c) {
                float v = float((s[x] >> (8 * c)) & 0xff);
                // Each channel is multiplied by its tint channel and rounded: 200 with tint 128
                // gives 100.39, stored as 100. A tint channel of 255 leaves the value unchanged.
                p |= uint32_t(int(t[c] / 255.0f * v / 255.0f * 255.0f + 0.5f)) << (8 * c);
            }
            d[x] = p;
        }
    }
    return out;
}

const texture_level& texture_table::tinted_bitmap(int32_t id, int32_t level, color tint) {
    texture_entry* e = entry(id);
    if (!e || level < 0 || level > 2)
        return m_entries[0].levels[0];
    // The key holds the level asked for, even when a lower one supplies the pixels. When the real
    // level arrives, install drops the copy and the next call builds it anew.
    tint_key key{
        id, level, color_red(tint), color_green(tint), color_blue(tint), color_alpha(tint)};
    auto found = m_tints.find(key);
    if (found != m_tints.end())
        return found->second;
    // Falls back to the nearest lower level that has pixels, so the result may be smaller than the
    // level asked for; callers should use its own width and height.
    int32_t from = level;
    while (from > 0 && !e->levels[from].present())
        --from;
    if (!e->levels[from].present())
        return m_entries[0].levels[0];
    return m_tints.emplace(key, make_tinted(e->levels[from], tint)).first->second;
}

void texture_table::drop_tinted(int32_t id) {
    // Keys sort by id first, and INT32_MIN lies below every real level, so this finds the id's
    // first copy and the loop stops at the next id.
    auto it = m_tints.lower_bound(tint_key{id, INT32_MIN, 0, 0, 0, 0});
    while (it != m_tints.end() && it->first.id == id)
        it = m_tints.erase(it);
}

texture_ref make_texture_ref(int32_t id, texture_table& table) {
    return make_tinted_texture_ref(0xffffffffu, id, table);
}

texture_ref make_tinted_texture_ref(color tint, int32_t id, texture_table& table) {
    // The size is read now: a reference made before the 1x level is installed does not pick up the
    // size later.
    texture_dimensions d = table.texture_size(id);
    texture_ref r;
    r.tint = tint;
    r.texture_id = id;
    r.tile = 0;
    r.source = {0, 0, double(d.width), double(d.height)};
    return r;
}
