/*
 * Answers questions about installed faces by asking fontconfig. A requested name is first reduced
 * to a query string, which is then listed as a family or as a full name; matching by weight and
 * slant comes in once a family is known to exist, or for a generic family. Patterns and sets live
 * in smart pointers, so strings read from them are copied out before the functions return.
 */
#include "font_files.h"

#include <fontconfig/fontconfig.h>

#include <strings.h>

#include <memory>

#include "font_registry.h"
#include "unicode.h"

namespace {

// fontconfig's objects must go back through its own destroy functions; unique_ptr skips the
// deleter when it holds null.
struct pattern_deleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct object_set_deleter {
    void operator()(FcObjectSet* s) const { FcObjectSetDestroy(s); }
};
struct font_set_deleter {
    void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
using pattern_ptr = std::unique_ptr<FcPattern, pattern_deleter>;
using font_set_ptr = std::unique_ptr<FcFontSet, font_set_deleter>;

// The face as fontconfig may see it: valid UTF-8 without NUL bytes, at most 31 code points. Empty
// when the name cannot name a face.
std::string face_query(substring face) {
    if (face.size() == 0 || utf8_count_code_points(face) == 0)
        return {};
    std::string out;
    size_t points = 0;
    for (const char* p = face.begin; p < face.end; ++p) {
        unsigned char b = static_cast<unsigned char>(*p);
        // The query is passed on as a C string, which would end at a NUL and so name a different
        // face.
        if (b == 0)
            return {};
        // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut falls in
        // front of the 32nd character and never inside one.
        if ((b & 0xC0) != 0x80 && ++points > 31)
            break;
        out.push_back(*p);
    }
    return out;
}

// Lists the fonts whose given property has this value. The resulting patterns carry just the
// properties named in the object set, so a property that a caller wants to read must be added
// there. Null means that an allocation failed.
font_set_ptr list_fonts(const char* object, const std::string& value) {
    pattern_ptr pattern(FcPatternCreate());
    if (!pattern)
        return nullptr;
    FcPatternAddString(pattern.get(), object, reinterpret_cast<const FcChar8*>(value.c_str()));
    // The argument list is variadic and ends at a null pointer; the cast makes sure a pointer is
    // passed and not an integer.
    std::unique_ptr<FcObjectSet, object_set_deleter> objects(
        FcObjectSetBuild(FC_FULLNAME, FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT,
                         static_cast<char*>(nullptr)));
    if (!objects)
        return nullptr;
    return font_set_ptr(FcFontList(nullptr, pattern.get(), objects.get()));
}

// The path belongs to the pattern and is copied into the result. A font without an index keeps 0,
// and on failure the result is left as it was.
bool file_of(FcPattern* font, font_file& out) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file)
        return false;
    int index = 0;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    out.path = reinterpret_cast<const char*>(file);
    out.index = index;
    return true;
}

// A font can carry several family names, for instance in different languages, so they are tried
// one by one until fontconfig has no more.
bool same_family(FcPattern* font, const std::string& family) {
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; ++i)
        if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family.c_str())) == 0)
            return true;
    return false;
}

// fontconfig's choice among the fonts of one family for the weight and slant.
pattern_ptr match(const char* family, bool bold, bool italic) {
    pattern_ptr pattern(FcPatternCreate());
    if (!pattern)
        return nullptr;
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // The configuration's rules and then the defaults must be applied before FcFontMatch, which
    // expects a completed pattern.
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    return pattern_ptr(FcFontMatch(nullptr, pattern.get(), &result));
}

} // namespace

// fontconfig 2.14 loses a few bytes while parsing the system's configuration rules (inside its
// XML callbacks, once per process). Leak checking in sanitizer builds would report that in every
// program that looks up a face, so it is left out of the report; nothing of ours is suppressed.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

bool fontconfig_face_exists(substring face) {
    std::string query = face_query(face);
    if (query.empty())
        return false;
    // A name without ASCII letters or digits reduces to an empty key, which begins any full name;
    // the family listing alone then decides.
    std::string key = font_name_key(query);
    font_set_ptr fonts = list_fonts(FC_FAMILY, query);
    if (!fonts)
        return false;
    for (int i = 0; i < fonts->nfont; ++i) {
        FcChar8* full = nullptr;
        for (int j = 0; FcPatternGetString(fonts->fonts[i], FC_FULLNAME, j, &full) == FcResultMatch;
             ++j) {
            std::string k = font_name_key(reinterpret_cast<const char*>(full));
            if (k.size() >= key.size() && k.compare(0, key.size(), key) == 0)
                return true;
        }
    }
    return false;
}

bool find_font_file(substring face, bool bold, bool italic, font_file& out) {
    std::string query = face_query(face);
    if (query.empty())
        return false;
    font_set_ptr family = list_fonts(FC_FAMILY, query);
    if (family && family->nfont > 0) {
        pattern_ptr best = match(query.c_str(), bold, italic);
        // Matching may answer with a font of another family, so the answer counts only if it still
        // bears the requested name. Otherwise the first listed font of the family is opened,
        // whatever its style.
        if (best && same_family(best.get(), query) && file_of(best.get(), out))
            return true;
        return file_of(family->fonts[0], out);
    }
    font_set_ptr full = list_fonts(FC_FULLNAME, query);
    return full && full->nfont > 0 && file_of(full->fonts[0], out);
}

bool match_generic_font(const char* generic, bool bold, bool italic, font_file& out,
                        std::string* family) {
    // No family check here: a generic name is meant to be replaced by a real family.
    pattern_ptr best = match(generic, bold, italic);
    if (!best || !file_of(best.get(), out))
        return false;
    if (family) {
        FcChar8* name = nullptr;
        family->clear();
        if (FcPatternGetString(best.get(), FC_FAMILY, 0, &name) == FcResultMatch && name)
            *family = reinterpret_cast<const char*>(name);
    }
    return true;
}

const char* generic_family_for(const char* face) {
    static const char* const sans[] = {"Segoe UI", "MS Sans Serif", "sans-serif", "system"};
    for (const char* s : sans)
        if (strcasecmp(face, s) == 0)
            return "sans-serif";
    return "monospace";
}
