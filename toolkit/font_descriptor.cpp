#include "font_descriptor.h"

#include "property_impl.h"

const class_info* font_descriptor::get_class_info() {
    static const class_info record = [] {
        class_info r{"font_descriptor", nullptr, property_table::create()};
        using self = font_descriptor;
        r.properties->add(std::make_unique<property_impl<self, std::string>>(
            "face", &self::face, &self::set_face, std::string()));
        r.properties->add(
            std::make_unique<property_impl<self, float>>("size", &self::size, &self::set_size, 0.0f));
        r.properties->add(
            std::make_unique<property_impl<self, bool>>("bold", &self::bold, &self::set_bold, false));
        r.properties->add(std::make_unique<property_impl<self, bool>>("italic", &self::italic,
                                                                      &self::set_italic, false));
        return r;
    }();
    return &record;
}

void font_descriptor::set_face(std::string face) {
    if (face != m_face) m_face = std::move(face);
}

void font_descriptor::set_size(float size) {
    if (size != m_size) m_size = size;
}

void font_descriptor::set_bold(bool bold) {
    m_flags = bold ? m_flags | flag_bold : m_flags & ~flag_bold;
}

void font_descriptor::set_italic(bool italic) {
    m_flags = italic ? m_flags | flag_italic : m_flags & ~flag_italic;
}
