/*
 * Supplies measured font faces to the HTML engine and shares them between requests. A request's
 * family is first resolved to a concrete name, which together with size and flags forms the key of
 * a counted face. When the count falls to zero the face turns idle but keeps its measured widths,
 * until a newer idle face pushes it out. Family choices and availability answers are kept for the
 * whole process, faces for the life of their factory.
 */
#include "px_font_factory.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "font.h"
#include "font_files.h"
#include "font_registry.h"
#include "geometry.h"

namespace {

// Whether a face name is installed, asked of fontconfig once per name per process.
std::map<std::string, bool>& font_availability_cache() {
    // Entries are never dropped, so a font installed later goes unnoticed for a name already asked
    // about.
    static std::map<std::string, bool> cache;
    return cache;
}

std::string lower(substring s) {
    std::string out = s.to_string();
    for (char& c : out)
        c = ascii_lower(c);
    return out;
}

constexpr size_t max_cached_widths = 8192;
constexpr size_t max_idle_faces = 16;

} // namespace

px_font_face::px_font_face(cached_font* font) : m_font(font) {
    // The metrics are rounded up in device units and only then scaled: an ascent of 12.3 at scale
    // 2 becomes 13 / 2 = 6.5.
    font_metrics m = font->font()->metrics();
    double scale = ui_scale();
    m_ascent = float(std::ceil(m.ascent) / scale);
    m_descent = float(std::ceil(m.descent) / scale);
}

px_font_face::~px_font_face() {
    ::release_font(m_font);
}

double px_font_face::text_width(substring utf8) const {
    if (utf8.empty())
        return 0;
    std::string_view text(utf8.begin, utf8.size());
    auto it = m_widths.find(text);
    if (it == m_widths.end()) {
        glyph_run* run = measure_utf8(*m_font->font(), reinterpret_cast<const uint8_t*>(utf8.begin),
                                      utf8.size());
        // A failed measurement counts as width 0 and is remembered like any other.
        double width = run ? run->width : 0;
        free_glyph_run(run);
        // Bounded: a hostile popup of distinct words must not grow it without end.
        if (m_widths.size() >= max_cached_widths)
            m_widths.clear();
        it = m_widths.emplace(std::string(text), width).first;
    }
    return it->second / ui_scale();
}

std::string px_font_factory::generic_family(substring family) {
    std::string key = lower(family);
    if (key != "monospace" && key != "sans-serif" && key != "serif")
        return family.to_string();
    static std::map<std::string, std::string> chosen;
    auto it = chosen.find(key);
    if (it == chosen.end()) {
        font_file file;
        std::string name;
        // On failure the generic name itself is stored, so the match isn't tried again.
        if (!match_generic_font(key.c_str(), false, false, file, &name) || name.empty())
            name = key;
        it = chosen.emplace(key, name).first;
    }
    return it->second;
}

bool px_font_factory::has_font(substring family) {
    std::string name = generic_family(family);
    // Answered before the lookup, since this name stands for the registry's own face. The
    // comparison is case-sensitive.
    if (name == "system")
        return true;
    auto& cache = font_availability_cache();
    auto it = cache.find(name);
    if (it == cache.end())
        it = cache.emplace(name, !resolve_font_face(substring(name)).empty()).first;
    return it->second;
}

// Deletes faces still in use as well, so no face may be used after its factory is gone.
px_font_factory::~px_font_factory() {
    for (auto& entry : m_faces)
        delete entry.second.face;
}

minihtml::font_face* px_font_factory::get_font(substring family, float size,
                                               minihtml::face_style style) {
    std::string name = generic_family(family);
    int32_t registry_flags = m_base_flags | ((style & minihtml::face_bold) ? font_bold : 0) |
                             ((style & minihtml::face_italic) ? font_italic : 0);
    // Built from the resolved name, so "monospace" and the family chosen for it share one face.
    // The base flags are part of the key: changing them affects later requests and leaves existing
    // faces alone.
    face_key key{name, size, registry_flags};
    auto found = m_faces.try_emplace(key).first;
    shared_face& shared = found->second;
    if (!shared.face) {
        shared.face = new px_font_face(open_font(name.c_str(), size, registry_flags));
        // Keeping an iterator is sound because a std::map iterator stays valid until its own
        // element is erased.
        m_by_face.emplace(shared.face, found);
    }
    // A face coming back into use must leave the idle list, or release_font could delete it while
    // it is held.
    if (shared.refs++ == 0) {
        auto idle = std::find(m_idle.begin(), m_idle.end(), key);
        if (idle != m_idle.end())
            m_idle.erase(idle);
    }
    return shared.face;
}

void px_font_factory::release_font(minihtml::font_face* face) {
    if (!face)
        return;
    auto found = m_by_face.find(face);
    // Ignores faces this factory doesn't know and releases beyond the last reference.
    if (found == m_by_face.end() || found->second->second.refs <= 0)
        return;
    auto it = found->second;
    if (--it->second.refs > 0)
        return;
    m_idle.push_back(it->first);
    if (m_idle.size() > max_idle_faces) {
        // The seventeenth idle face pushes out the oldest. The reverse entry goes first, while the
        // face pointer that finds it can still be read.
        auto oldest = m_faces.find(m_idle.front());
        m_by_face.erase(oldest->second.face);
        delete oldest->second.face;
        m_faces.erase(oldest);
        m_idle.erase(m_idle.begin());
    }
}
