/*
 * Keeps one shared font object per face, size and flags, counted by references. A request is first
 * brought to a normal form and looked up; on a miss the face is resolved, replaced by a fallback
 * if need be, and opened with the shaping font or else the plain one. Releasing the last reference
 * removes the entry and frees the font with its caches.
 */
#include "font_registry.h"

#include <cstring>
#include <map>
#include <set>

#include "direct_write_font.h"
#include "font_face_name.h"
#include "font_files.h"
#include "gdi_font.h"
#include "glyph_cache.h"
#include "log.h"
#include "small_text_renderer.h"

namespace {

struct font_key {
    std::string face;
    float size;
    int32_t flags;
};

struct font_key_less {
    bool operator()(const font_key& a, const font_key& b) const {
        // Names by their bytes, unsigned (std::string compares chars as unsigned), then sizes
        // (never NaN: sizes are sanitised), then flags as unsigned.
        int c = a.face.compare(b.face);
        if (c != 0)
            return c < 0;
        if (a.size != b.size)
            return a.size < b.size;
        // Compared as unsigned, so a flag word with the top bit set sorts last; lookup needs the
        // same strict order as insertion.
        return uint32_t(a.flags) < uint32_t(b.flags);
    }
};

// The map's pointers hold no reference of their own: a font stays listed until release_font drops
// the last one. The two sets remember names already logged, apart from each other, so one name can
// get both messages.
struct registry {
    std::map<font_key, cached_font*, font_key_less> fonts;
    std::set<std::string> reported_missing;
    std::set<std::string> reported_unusable;
    uint64_t next_serial = 1;
};

registry& the_registry() {
    static registry* r = new registry; // fonts may be released during static destruction
    return *r;
}

bool equals_ignoring_case(const char* a, const char* b) {
    return strcasecmp(a, b) == 0;
}

} // namespace

cached_font::cached_font(std::string face, float size, int32_t flags)
    : m_face(std::move(face)), m_size(size), m_flags(flags),
      m_serial(the_registry().next_serial++) {}

// The body runs before the members are destroyed, so the caches go while the font they were built
// on still exists.
cached_font::~cached_font() {
    m_caches.for_each([](int32_t, glyph_cache*& cache) { delete cache; });
}

glyph_cache* cached_font::glyph_cache_for(int32_t scale_percent) {
    // A percentage of 0 or below shares the entry for 100.
    if (scale_percent <= 0)
        scale_percent = 100;
    if (glyph_cache** found = m_caches.find(scale_percent))
        return *found;
    auto* cache = new glyph_cache(m_font.get(), float(scale_percent) / 100.0f);
    m_caches.insert(scale_percent) = cache;
    return cache;
}

std::string font_name_key(substring name) {
    std::string key;
    for (const char* p = name.begin; p < name.end; ++p) {
        char c = *p;
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            key.push_back(c);
        else if (c >= 'A' && c <= 'Z')
            key.push_back(static_cast<char>(c - 'A' + 'a'));
    }
    return key;
}

bool font_face_exists(substring face) {
    return fontconfig_face_exists(face);
}

std::string resolve_font_face(substring face) {
    // The name comes back as it was spelled, so "dejavu sans" stays in lower case.
    if (font_face_exists(face))
        return face.to_string();
    font_face_name parts = parse_font_face_name(face);
    if (parts.style.empty()) {
        for (const char* suffix : {" Regular", " Book"}) {
            std::string name = parts.family + suffix;
            if (font_face_exists(name))
                return name;
        }
        return {};
    }
    // Weight 8 alone may fall back to the family, since open_font can ask for bold with a flag;
    // "DejaVu Sans Light" yields an empty name.
    if (parts.weight == 8 && font_face_exists(parts.family))
        return parts.family;
    return {};
}

std::string font_face_family(const std::string& face) {
    return parse_font_face_name(face).family;
}

cached_font* open_font(const char* face, float size, int32_t flags) {
    if (!face)
        face = "system";
    bool system = std::strcmp(face, "system") == 0;
    std::string name = system ? "Segoe UI" : face;
    // Done before the key is built, so a request with flags 0 and one with font_directwrite find
    // the same font.
    if (!(flags & font_gdi))
        flags |= font_directwrite;
    // Sizes must be finite in the key, as NaN would break the map's order. It also lets 1e6 and
    // 500 share one font.
    size = sanitize_font_size(size);

    registry& r = the_registry();
    font_key key{name, size, flags};
    auto found = r.fonts.find(key);
    if (found != r.fonts.end()) {
        ++found->second->m_refs;
        return found->second;
    }

    auto* font = new cached_font(name, size, flags);
    // "system" is the desktop's sans-serif family, which is always there.
    std::string open_face = system ? "sans-serif" : resolve_font_face(name);
    // Kept apart from the request's flags, which go into the key: bold added for the face name
    // must not change what later requests look up.
    int32_t open_flags = flags;
    if (!system && !open_face.empty() && open_face != name) {
        // A name ending in a bold style word resolves to its family: open that family bold.
        font_face_name parts = parse_font_face_name(name);
        if (parts.weight == 8)
            open_flags |= font_bold;
    }
    if (open_face.empty()) {
        const char* fallback = equals_ignoring_case(name.c_str(), "Consolas") ? "Courier New"
                               : font_face_exists("Consolas")                 ? "Consolas"
                                                                              : "Courier New";
        // The insertion succeeds for the first request of a name only, so other sizes and flags of
        // that name stay silent.
        if (r.reported_missing.insert(name).second)
            log_line() << "font face \"" << name << "\" could not be found, defaulting to \""
                       << fallback << "\"";
        open_face = fallback;
    }
    if (flags & font_directwrite) {
        font->m_font = create_direct_write_font(open_face.c_str(), size, open_flags);
        if (!font->m_font && r.reported_unusable.insert(name).second)
            log_line() << "font face \"" << name
                       << "\" could not be used with direct write, using gdi instead";
    }
    if (!font->m_font)
        font->m_font = create_gdi_font(open_face.c_str(), size, open_flags);
    // The cache and the small-text renderer take a raw pointer to the font, so both are made after
    // it is settled.
    font->glyph_cache_for(100);
    font->m_small_text = std::make_unique<small_text_renderer>(font->m_font.get());
    font_metrics m = font->m_font->metrics();
    font->m_line_height = m.ascent + m.descent + m.line_gap;
    r.fonts.emplace(std::move(key), font);
    return font;
}

void retain_font(cached_font* font) {
    if (font)
        ++font->m_refs;
}

void release_font(cached_font* font) {
    if (!font || --font->m_refs > 0)
        return;
    registry& r = the_registry();
    // Looked up by the font's own fields, so this has to come before the delete. The pointer
    // comparison keeps an entry that belongs to another object.
    auto found = r.fonts.find(font_key{font->m_face, font->m_size, font->m_flags});
    if (found != r.fonts.end() && found->second == font)
        r.fonts.erase(found);
    delete font;
}

size_t font_registry_size() {
    return the_registry().fonts.size();
}
