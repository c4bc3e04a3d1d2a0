/*
 * Keeps a font request and opens the matching registry font only when get_font is first called.
 * The opened pointer is cached in m_font, and a setter that really changes a value gives it back,
 * so the next get_font opens one for the new request. A descriptor therefore holds at most one
 * reference, which assignment and the destructor also release.
 */
#include "font_descriptor.h"

#include "font_registry.h"
#include "property_impl.h"

const class_info* font_descriptor::get_class_info() {
    static const class_info record = [] {
        class_info r{"font_descriptor", nullptr, property_table::create()};
        using self = font_descriptor;
        r.properties->add(std::make_unique<property_impl<self, std::string>>(
            "face", &self::face, &self::set_face, std::string()));
        r.properties->add(std::make_unique<property_impl<self, float>>("size", &self::size,
                                                                       &self::set_size, 0.0f));
        r.properties->add(std::make_unique<property_impl<self, bool>>("bold", &self::bold,
                                                                      &self::set_bold, false));
        r.properties->add(std::make_unique<property_impl<self, bool>>("italic", &self::italic,
                                                                      &self::set_italic, false));
        return r;
    }();
    return &record;
}

// m_font stays null through its default initializer: the reference belongs to the other
// descriptor, and copying the pointer would make two destructors release it.
font_descriptor::font_descriptor(const font_descriptor& other)
    : m_face(other.m_face), m_size(other.m_size), m_flags(other.m_flags) {}

font_descriptor& font_descriptor::operator=(const font_descriptor& other) {
    // Without this test, assigning a descriptor to itself would drop an opened font for no change.
    if (this != &other) {
        drop_font();
        m_face = other.m_face;
        m_size = other.m_size;
        m_flags = other.m_flags;
    }
    return *this;
}

font_descriptor::~font_descriptor() {
    drop_font();
}

// Also runs when nothing was opened, so release_font must accept null. Clearing the pointer is
// what makes get_font open again.
void font_descriptor::drop_font() {
    release_font(m_font);
    m_font = nullptr;
}

cached_font* font_descriptor::get_font() {
    // Only a size of exactly 0 is replaced; any other, even a negative one, goes to open_font as
    // it is.
    if (!m_font)
        m_font = open_font(m_face.empty() ? "system" : m_face.c_str(), m_size == 0 ? 11 : m_size,
                           m_flags);
    return m_font;
}

void font_descriptor::set_face(std::string face) {
    if (face == m_face)
        return;
    m_face = std::move(face);
    drop_font();
}

void font_descriptor::set_size(float size) {
    if (size == m_size)
        return;
    m_size = size;
    drop_font();
}

void font_descriptor::set_bold(bool bold) {
    // Only bit 0 changes, so the other options survive: with flags 6, true gives 7, while false
    // gives 6 again and keeps the open font.
    int32_t flags = bold ? m_flags | flag_bold : m_flags & ~flag_bold;
    if (flags == m_flags)
        return;
    m_flags = flags;
    drop_font();
}

void font_descriptor::set_italic(bool italic) {
    int32_t flags = italic ? m_flags | flag_italic : m_flags & ~flag_italic;
    if (flags == m_flags)
        return;
    m_flags = flags;
    drop_font();
}

void font_descriptor::set_flags(int32_t flags) {
    if (flags == m_flags)
        return;
    m_flags = flags;
    drop_font();
}
