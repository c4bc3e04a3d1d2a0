#pragma once
// The font registry: every piece of text the toolkit draws or measures uses a `cached_font`, one
// shared, reference-counted object per (face, size, flags) request. A face that is not installed
// falls back to a monospace face with a log line once per face name. UI thread only.
//
// On this platform "system" is fontconfig's "sans-serif" family (kept under "Segoe UI"), and the
// fallback faces "Consolas"/"Courier New" and "MS Sans Serif" open fontconfig's "monospace" and
// "sans-serif" families when no face of that name is installed.

#include <cstdint>
#include <memory>
#include <string>

#include "font.h"
#include "probe_map.h"
#include "substring.h"

class glyph_cache;
class small_text_renderer;

class cached_font {
public:
    ~cached_font();
    cached_font(const cached_font&) = delete;
    cached_font& operator=(const cached_font&) = delete;

    // The request's key: the face as asked ("Segoe UI" for "system"; not the fallback), the
    // size after sanitize_font_size, the flags after the directwrite rule.
    const std::string& face() const { return m_face; }
    float size() const { return m_size; }
    int32_t flags() const { return m_flags; }
    int32_t ref_count() const { return m_refs; }

    // Never reused within the process, even after the font is freed and another is opened at the
    // same address: recordings may name fonts by it.
    uint64_t serial() const { return m_serial; }

    float line_height() const { return m_line_height; }
    fx_font* font() const { return m_font.get(); }
    // The glyph cache for a scale in percent (100 = scale 1), made on first use.
    glyph_cache* glyph_cache_for(int32_t scale_percent);
    small_text_renderer* small_text() const { return m_small_text.get(); }

private:
    friend cached_font* open_font(const char* face, float size, int32_t flags);
    friend void release_font(cached_font* font);
    friend void retain_font(cached_font* font);
    cached_font(std::string face, float size, int32_t flags);

    std::string m_face;
    float m_size;
    int32_t m_flags;
    int32_t m_refs = 1;
    uint64_t m_serial;
    float m_line_height = 0;
    std::unique_ptr<fx_font> m_font;
    probe_map<int32_t, glyph_cache*, -1, scale_percent_home> m_caches;
    std::unique_ptr<small_text_renderer> m_small_text;
};

// One more reference to the font for the request. Never fails and never returns null: a missing
// face falls back. A null face is treated as "system".
cached_font* open_font(const char* face, float size, int32_t flags);
// One more reference to a font already held (null is ignored).
void retain_font(cached_font* font);
// Drops one reference (null is ignored); the last one frees the font.
void release_font(cached_font* font);

// Whether a face of that name is installed: some font of that family has a full name that,
// reduced with font_name_key, begins with the reduced name.
bool font_face_exists(substring face);
// The installed face to open for a name: the name itself, its family + " Regular" or " Book" when
// it carries no style word, or its family when it ends in a bold style word; empty when none.
std::string resolve_font_face(substring face);
// The family part of a face name (without its style word).
std::string font_face_family(const std::string& face);
// Keeps a-z and 0-9, lower-cases A-Z, drops every other byte.
std::string font_name_key(substring name);

// Fonts in the registry now (for tests and diagnostics).
size_t font_registry_size();
