/*
 * Parses lists of sed-like substitutions, compiles them and applies them to text. A list goes
 * through two stages: a character-by-character scan collects raw entries, then the compile step
 * turns them into regexes with replace flags. Applying the list feeds the output of one entry to
 * the next. A snippet transform skips the scan and does its compiling, format rewriting and
 * replacing in one call. Both routes share the option handling, where "i" acts at compile time and
 * "g" and "m" act at replace time.
 */
#include "regex_transform.h"

#include <stdexcept>

#include "log.h"
#include "unicode.h"

namespace {

bool has_option(const ustring& options, char32_t letter) {
    return options.find(letter) != ustring::npos;
}

enum class parse_state {
    between_entries,
    comment,
    regex,
    format,
    options,
};

} // namespace

void snippet_transform_regex(uregex& out, const ustring& regex, const ustring& options) {
    uregex_compile(out, regex,
                   has_option(options, U'i') ? uregex_ignore_case : uregex_compile_default);
}

// The letters "m" and "g" remove restrictions, so their absence sets bits: empty options give all
// three flags, "gm" gives uregex_format_all alone.
uregex_replace_options snippet_transform_flags(const ustring& options) {
    uregex_replace_options flags = uregex_format_all;
    if (!has_option(options, U'm')) {
        flags |= uregex_single_line;
    }
    if (!has_option(options, U'g')) {
        flags |= uregex_format_first_only;
    }
    return flags;
}

void snippet_format_to_boost(ustring& out, const ustring& format) {
    try {
        // Compiled on the first call and then reused. In "(?1:yes:no)" it matches "1:", which
        // becomes "1"; the colon after "yes" stays because no digit precedes it.
        static const uregex colon_after_digits =
            uregex_compile(U"(\\(?[0-9]+):", uregex_compile_default);
        ustring rewritten;
        uregex_replace(rewritten, format, colon_after_digits, U"$1", uregex_replace_default);
        // Assigned only once the replacement has succeeded, so the handler still has an intact
        // `format` to fall back on even if both arguments are the same string.
        out = std::move(rewritten);
    } catch (const std::runtime_error& e) {
        log_line() << "regex error: " << e.what();
        out = format;
    }
}

void compile_regex_transformations(const std::vector<regex_transform_source>& sources,
                                   std::vector<regex_transform>& out) {
    out.clear();
    // Entry by entry, so that a bad regex leaves the ones before it in `out`.
    for (const auto& source : sources) {
        // Built locally and appended last, so an entry whose regex throws never reaches `out`.
        regex_transform entry;
        snippet_transform_regex(entry.regex, source.regex, source.options);
        entry.format = source.format;
        entry.flags = snippet_transform_flags(source.options);
        out.push_back(std::move(entry));
    }
}

void parse_regex_transformations(usubstring text, std::vector<regex_transform>& out) {
    out.clear();
    std::vector<regex_transform_source> sources;
    parse_state state = parse_state::between_entries;
    const char32_t* entry_start = nullptr;
    regex_transform_source entry;
    for (const char32_t* p = text.begin; p != text.end; ++p) {
        char32_t c = *p;
        switch (state) {
        // Only "/" opens an entry, so the "s" before it is skipped like any other character.
        case parse_state::between_entries:
            if (c == U'/') {
                entry = regex_transform_source();
                entry_start = p;
                state = parse_state::regex;
            } else if (c == U'#') {
                state = parse_state::comment;
            }
            break;
        case parse_state::comment:
            if (c == U'\n') {
                state = parse_state::between_entries;
            }
            break;
        case parse_state::regex:
        case parse_state::format: {
            bool in_regex = state == parse_state::regex;
            if (c == U'/') {
                state = in_regex ? parse_state::format : parse_state::options;
                break;
            }
            // Line breaks, ";" and "#" are ordinary characters here; only an unescaped "/" ends
            // the field. For `a\/b/` the regex is `a\/b`, backslash included.
            ustring& field = in_regex ? entry.regex : entry.format;
            field += c;
            // An escaped character, "/" among them, stays in the field as written.
            if (c == U'\\' && p + 1 != text.end)
                field += *++p;
            break;
        }
        case parse_state::options:
            if (c == U'\n' || c == U';') {
                sources.push_back(std::move(entry));
                state = parse_state::between_entries;
            } else if (c == U'#') {
                sources.push_back(std::move(entry));
                state = parse_state::comment;
            } else {
                entry.options += c;
            }
            break;
        }
    }
    // The end of the text also closes an entry, so "s/a/b/g" needs no trailing ";". With only two
    // slashes seen, as in "s/a/b", the entry is still in its format and is dropped.
    switch (state) {
    case parse_state::options:
        sources.push_back(std::move(entry));
        break;
    case parse_state::regex:
    case parse_state::format:
        log_line() << "Malformed regex transform: "
                   << utf32_to_string(usubstring(entry_start, text.end));
        break;
    default:
        break;
    }
    compile_regex_transformations(sources, out);
}

void apply_regex_transformations(const std::vector<regex_transform>& transforms, ustring& text) {
    for (const auto& transform : transforms) {
        try {
            ustring result;
            uregex_replace(result, text, transform.regex, transform.format, transform.flags);
            text = std::move(result);
        } catch (const std::runtime_error& e) {
            // Caught inside the loop, so the entries after a failing one still run.
            log_line() << "regex error: " << e.what();
        }
    }
}

void apply_snippet_transform(ustring& text, const ustring& regex, const ustring& format,
                             const ustring& options) {
    if (regex.empty()) {
        return;
    }
    try {
        uregex re;
        snippet_transform_regex(re, regex, options);
        ustring boost_format;
        // Handles its own errors by keeping the format as written, so the replacement below still
        // takes place.
        snippet_format_to_boost(boost_format, format);
        ustring result;
        uregex_replace(result, text, re, boost_format, snippet_transform_flags(options));
        text = std::move(result);
    } catch (const std::runtime_error& e) {
        log_line() << "regex error: " << e.what();
    }
}
