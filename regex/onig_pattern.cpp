#include "onig_pattern.h"

#include <oniguruma.h>

#include <mutex>
#include <new>
#include <string>

#include "unicode.h"

// Oniguruma declares a function onig_match; the record of the same name is spelled
// `struct onig_match` below, where the function is in scope.

namespace {

// Oniguruma keeps global tables and its compiler is not known to be re-entrant; the first compile
// also initialises the library and sets the bounds every later search runs under.
std::mutex& compile_lock() {
    static std::mutex lock;
    return lock;
}

// Ruby syntax, also taking look-behind of variable length ("(?<!(?:^|[^.])const)"): grammars
// written for other TextMate tokenizers use it, and refusing one pattern would fail the whole
// syntax. Patterns that compiled without it keep their meaning.
OnigSyntaxType syntax_with_variable_look_behind;

OnigSyntaxType* pattern_syntax() {
    return &syntax_with_variable_look_behind;
}

void initialise_library_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        OnigEncoding encodings[] = {ONIG_ENCODING_UTF32_LE};
        onig_initialize(encodings, 1);
        onig_set_retry_limit_in_match(onig_retry_limit_in_match);
        onig_set_retry_limit_in_search(onig_retry_limit_in_search);
        onig_set_match_stack_limit_size(onig_match_stack_limit);
        onig_set_subexp_call_limit_in_search(onig_subexp_call_limit_in_search);
        onig_copy_syntax(&syntax_with_variable_look_behind, ONIG_SYNTAX_RUBY);
        onig_set_syntax_behavior(&syntax_with_variable_look_behind,
                                 onig_get_syntax_behavior(ONIG_SYNTAX_RUBY) |
                                     ONIG_SYN_VARIABLE_LEN_LOOK_BEHIND);
    });
}

std::string library_message(int code, OnigErrorInfo* info) {
    OnigUChar text[ONIG_MAX_ERROR_MESSAGE_LEN + 1] = {};
    if (info) {
        onig_error_code_to_str(text, code, info);
    } else {
        onig_error_code_to_str(text, code);
    }
    return std::string(reinterpret_cast<const char*>(text));
}

} // namespace

onig_pattern::onig_pattern(re_pattern_buffer* expression)
    : m_expression(expression), m_group_count(onig_number_of_captures(expression)) {}

onig_pattern::~onig_pattern() {
    onig_free(m_expression);
}

SP<onig_pattern> onig_pattern_compile(SP<onig_pattern>& out, substring pattern, int flags) {
    out = nullptr;
    std::lock_guard<std::mutex> guard(compile_lock());
    initialise_library_once();

    ustring code_points = utf8_to_u32string(pattern);
    // The decoder gives nothing for invalid UTF-8; compiling that as the empty pattern would
    // match at every position.
    if (code_points.empty() && !pattern.empty()) {
        std::string message = "invalid UTF-8 in regex ";
        message.append(pattern.begin, pattern.size());
        throw oniguruma::regex_error(message);
    }
    OnigOptionType options = ONIG_OPTION_CAPTURE_GROUP;
    if (flags & onig_pattern_not_empty) {
        options |= ONIG_OPTION_FIND_NOT_EMPTY;
    }
    const auto* begin = reinterpret_cast<const OnigUChar*>(code_points.data());
    const auto* end = begin + code_points.size() * sizeof(char32_t);
    OnigRegex expression = nullptr;
    OnigErrorInfo info{};
    int code =
        onig_new(&expression, begin, end, options, ONIG_ENCODING_UTF32_LE, pattern_syntax(), &info);
    if (code != ONIG_NORMAL || !expression) {
        if (expression) {
            onig_free(expression);
        }
        if (code == ONIG_NORMAL) {
            code = ONIGERR_MEMORY;
        }
        std::string message = library_message(code, &info);
        message += " in regex ";
        message.append(pattern.begin, pattern.size());
        throw oniguruma::regex_error(message);
    }
    out = SP<onig_pattern>(new onig_pattern(expression));
    return out;
}

onig_region::onig_region() : m_region(onig_region_new()) {
    if (!m_region) {
        throw std::bad_alloc();
    }
}

onig_region::~onig_region() {
    onig_region_free(m_region, 1);
}

int onig_match::group_count() const {
    return region ? region->num_regs : 0;
}

int64_t onig_match::begin(int group) const {
    if (!region || group < 0 || group >= region->num_regs || region->beg[group] < 0) {
        return -1;
    }
    return region->beg[group] / static_cast<int64_t>(sizeof(char32_t));
}

int64_t onig_match::end(int group) const {
    if (!region || group < 0 || group >= region->num_regs || region->end[group] < 0) {
        return -1;
    }
    return region->end[group] / static_cast<int64_t>(sizeof(char32_t));
}

bool onig_pattern_search(const char32_t* search_begin, const char32_t* search_end,
                         const char32_t* text_begin, const char32_t* text_end,
                         struct onig_match& match, const SP<onig_pattern>& pattern) {
    match.text_begin = text_begin;
    if (!pattern) {
        throw oniguruma::regex_error("no regex");
    }
    // The text begin stays a line start when the search starts later: a look-behind that reaches
    // back to it (as in "(?<=^if )") must see "^" match there.
    OnigOptionType options = ONIG_OPTION_NONE;
    if (search_end != text_end) {
        options |= ONIG_OPTION_NOTEOL;
    }
    const auto* str = reinterpret_cast<const OnigUChar*>(text_begin);
    const auto* end = reinterpret_cast<const OnigUChar*>(text_end);
    const auto* start = reinterpret_cast<const OnigUChar*>(search_begin);
    // Oniguruma 6.9's forward search misses a match that starts before its range end when the
    // pattern is optimised to a literal string that does not also end before it ("bc" in "zabc"
    // with the range ending at "c"). So test a single start position with a match there, and
    // otherwise search to the text end and refuse a match that starts past the search end.
    int result;
    if (search_begin == search_end) {
        result = onig_match(pattern->expression(), str, end, start, match.region, options);
        if (result >= 0) {
            return true;
        }
    } else {
        result = onig_search(pattern->expression(), str, end, start, end, match.region, options);
        if (result >= 0) {
            if (text_begin + result / static_cast<int>(sizeof(char32_t)) <= search_end) {
                return true;
            }
            if (match.region) {
                onig_region_clear(match.region);
            }
            return false;
        }
    }
    if (result == ONIG_MISMATCH) {
        return false;
    }
    throw oniguruma::regex_error(library_message(result, nullptr));
}

bool onig_pattern_match_at_start(const char32_t* text_begin, const char32_t* text_end,
                                 bool text_cut_short, struct onig_match& match,
                                 const SP<onig_pattern>& pattern) {
    match.text_begin = text_begin;
    if (!pattern) {
        throw oniguruma::regex_error("no regex");
    }
    const OnigOptionType options = text_cut_short ? ONIG_OPTION_NOTEOL : ONIG_OPTION_NONE;
    const auto* str = reinterpret_cast<const OnigUChar*>(text_begin);
    const auto* end = reinterpret_cast<const OnigUChar*>(text_end);
    int result = onig_match(pattern->expression(), str, end, str, match.region, options);
    if (result >= 0) {
        return true;
    }
    if (result == ONIG_MISMATCH) {
        return false;
    }
    throw oniguruma::regex_error(library_message(result, nullptr));
}
