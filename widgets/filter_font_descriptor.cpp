/*
 * Turns a stored face, size and flags into an open registry font, lazily: font() opens it once,
 * and a setter that changes a value drops it so the next call reopens. Theme properties pass
 * through set_face and set_size, so the lock covers them too. Defaults are worked out at opening
 * and not written back, so an empty face and size 0 go on meaning unset.
 */
#include "filter_font_descriptor.h"

#include "font_files.h"
#include "font_registry.h"
#include "property_impl.h"

namespace {

// The family fontconfig gives "monospace". Asking the registry for a face that is not installed
// (such as the other platform's default) would log a missing face on every start.
const std::string& monospace_family() {
    // Matched once per process, on the first monospace default; the string then lives on, so its
    // c_str() stays valid.
    static const std::string family = [] {
        font_file file;
        std::string name;
        if (!match_generic_font("monospace", false, false, file, &name) || name.empty())
            return std::string("Courier New");
        return name;
    }();
    return family;
}

} // namespace

const class_info* filter_font_descriptor::get_class_info() {
    static const class_info record = [] {
        class_info r{"filter_font_descriptor", nullptr, property_table::create()};
        using self = filter_font_descriptor;
        // Both names of a pair share one getter; the setters differ by which kind of descriptor
        // they write.
        r.properties->add(std::make_unique<property_impl<self, std::string>>(
            "face", &self::face_property, &self::set_face_property, std::string()));
        r.properties->add(std::make_unique<property_impl<self, float>>(
            "size", &self::size_property, &self::set_size_property, 0.0f));
        r.properties->add(std::make_unique<property_impl<self, std::string>>(
            "mono_face", &self::face_property, &self::set_mono_face_property, std::string()));
        r.properties->add(std::make_unique<property_impl<self, float>>(
            "mono_size", &self::size_property, &self::set_mono_size_property, 0.0f));
        return r;
    }();
    return &record;
}

filter_font_descriptor::filter_font_descriptor(bool large, bool monospace)
    : m_large(large), m_monospace(monospace) {}

filter_font_descriptor::~filter_font_descriptor() {
    drop_font();
}

// Pointers that font() returned earlier must not be used after this without a reference of their
// own.
void filter_font_descriptor::drop_font() {
    release_font(m_font);
    m_font = nullptr;
}

cached_font* filter_font_descriptor::font() {
    if (m_font)
        return m_font;
    float s = m_size;
    const char* face;
    if (!m_face.empty()) {
        // A monospace descriptor with a face but no size gets 11 here, not the 10 of the default
        // family below.
        if (s == 0)
            s = m_large ? 14 : 11;
        face = m_face.c_str();
    } else {
        if (s == 0 && m_large)
            s = 14;
        if (m_monospace) {
            if (s == 0)
                s = 10;
            face = monospace_family().c_str();
        } else {
            if (s == 0)
                s = 11;
            face = "system";
        }
    }
    m_font = open_font(face, s, m_flags);
    return m_font;
}

void filter_font_descriptor::set_size(float size) {
    if (m_locked || size == m_size)
        return;
    m_size = size;
    drop_font();
}

void filter_font_descriptor::set_face(std::string face) {
    if (m_locked || face == m_face)
        return;
    m_face = std::move(face);
    drop_font();
}

// Unlike face and size, flags can change while locked.
void filter_font_descriptor::set_flags(int32_t flags) {
    if (flags == m_flags)
        return;
    m_flags = flags;
    drop_font();
}

// Compares the stored values, not the resolved defaults: with size unset, m_size is 0 and does not
// equal the 11 points font() opened.
bool filter_font_descriptor::matches_font(const cached_font* font) const {
    if (!font)
        return false;
    return font->face() == m_face && font->size() == m_size && font->flags() == m_flags;
}

void filter_font_descriptor::set_face_property(std::string face) {
    if (!m_monospace)
        set_face(std::move(face));
}

void filter_font_descriptor::set_size_property(float size) {
    if (!m_monospace)
        set_size(size);
}

void filter_font_descriptor::set_mono_face_property(std::string face) {
    if (m_monospace)
        set_face(std::move(face));
}

void filter_font_descriptor::set_mono_size_property(float size) {
    if (m_monospace)
        set_size(size);
}
