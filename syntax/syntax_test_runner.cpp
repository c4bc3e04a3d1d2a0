/*
 * Checks the scopes that a syntax gives to characters of a sample against assertions written
 * between the sample's lines. The parser walks the lines once, remembers the latest sample line as
 * the target of the assertions that follow, and gives up all of them at the first malformed line.
 * The runner then puts the whole text, assertion lines included, into a fresh buffer and looks up
 * the scope at each asserted position. Both sides treat the same terminators as line ends, which
 * keeps their line numbers equal. Mismatches are collected as messages, so one run reports them
 * all.
 */
#include "syntax_test_runner.h"

#include <cstdio>
#include <memory>
#include <string_view>

#include "atom_table.h"
#include "scope_selector.h"
#include "styler.h"
#include "styler_manager.h"
#include "syntax_loader.h"
#include "text_buffer.h"
#include "token_storage.h"
#include "unicode.h"

namespace {

constexpr std::string_view marker = "SYNTAX TEST";

// `s` without the leading and trailing characters of `chars`.
std::string_view trim_chars(std::string_view s, const char* chars) {
    // Nothing is found when `s` is empty or consists of trimmed characters alone; past that test
    // the search from the end must succeed. The result is a view into `s`.
    size_t b = s.find_first_not_of(chars);
    if (b == std::string_view::npos)
        return {};
    size_t e = s.find_last_not_of(chars);
    return s.substr(b, e - b + 1);
}

std::string_view trim_blanks_and_tabs(std::string_view s) {
    return trim_chars(s, " \t");
}

std::string_view trim_blanks(std::string_view s) {
    return trim_chars(s, " ");
}

// Lines at LF, CR or CR LF; a final terminator starts no further line.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t begin = 0;
    // After a final terminator `begin` equals the size and the loop ends: "a\n" gives one line,
    // "a\n\nb" gives three with an empty one in the middle, and empty text gives none.
    while (begin < text.size()) {
        size_t end = text.find_first_of("\r\n", begin);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(begin));
            break;
        }
        lines.push_back(text.substr(begin, end - begin));
        begin = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    return lines;
}

// The leading blanks and tabs (the whole line when it holds nothing else).
std::string_view leading_whitespace(std::string_view line) {
    size_t n = line.find_first_not_of(" \t");
    return n == std::string_view::npos ? line : line.substr(0, n);
}

// Compares the shorter string with the start of the longer one, so an empty string agrees with
// anything, while four blanks and a tab do not agree.
bool either_is_prefix(std::string_view a, std::string_view b) {
    return a.size() <= b.size() ? b.substr(0, a.size()) == a : a.substr(0, b.size()) == b;
}

// The arguments reach a C variadic call, so strings go in as c_str() and each type must fit its
// conversion. The file name stays out of the format, so a percent sign in it is harmless.
template <typename... Args>
std::string format_message(substring file_name, const char* format, Args... args) {
    // Messages are cut at 1023 characters before the file name goes in front.
    char buffer[1024];
    std::snprintf(buffer, sizeof(buffer), format, args...);
    return file_name.to_string() + buffer;
}

} // namespace

bool parse_syntax_test_header(substring first_line, syntax_test_header& header,
                              std::string& error) {
    std::string_view line = first_line.view();
    size_t at = line.find(marker);
    if (at == std::string_view::npos) {
        error = "unable to find SYNTAX TEST marker";
        return false;
    }
    std::string_view start = trim_blanks_and_tabs(line.substr(0, at));
    if (start.empty()) {
        error = "unable to determine comment start marker";
        return false;
    }
    // The search starts behind the marker: quoted text before it does not count, and words between
    // the marker and the path are skipped.
    size_t open = line.find('"', at + marker.size());
    if (open == std::string_view::npos) {
        error = "missing syntax marker";
        return false;
    }
    size_t close = line.find('"', open + 1);
    if (close == std::string_view::npos) {
        error = "unclosed quote";
        return false;
    }
    // The header is filled in after all checks have passed, so a failed call leaves it as it was.
    header.comment_start = std::string(start);
    header.syntax_path = std::string(line.substr(open + 1, close - open - 1));
    header.comment_end = std::string(trim_blanks_and_tabs(line.substr(close + 1)));
    return true;
}

bool parse_syntax_test(substring text, syntax_test_file& out) {
    out = syntax_test_file();
    // Also drops the assertions gathered so far, so a file with one bad line runs none of them. It
    // returns false so that callers can return its result directly.
    auto fail = [&](int32_t line, const char* message) {
        out.assertions.clear();
        out.error = message;
        out.error_line = line;
        return false;
    };
    std::vector<std::string_view> lines = split_lines(text.view());
    if (lines.empty())
        return fail(1, "no data");
    syntax_test_header header;
    std::string header_error;
    if (!parse_syntax_test_header(substring(lines[0]), header, header_error)) {
        out.error = std::move(header_error);
        out.error_line = 1;
        return false;
    }
    out.syntax_path = header.syntax_path;
    const std::string& start = header.comment_start;
    const std::string& end = header.comment_end;

    int32_t sample_number = 1;
    std::string_view sample;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        int32_t number = static_cast<int32_t>(i + 1);
        // The comment start may stand anywhere in the line, so code with a trailing comment gets
        // here too; it remains a sample line unless carets or an arrow follow.
        size_t comment = line.find(start);
        if (comment == std::string_view::npos) {
            sample_number = number;
            sample = line;
            continue;
        }
        size_t after = comment + start.size();
        size_t caret = line.find('^', after);
        size_t selector_begin = 0;
        syntax_test_assertion a;
        // Carets take precedence over an arrow, and the first run alone counts. In "// ^^^
        // source.c" the run covers offsets 3 to 5, giving column 4 and length 3.
        if (caret != std::string_view::npos) {
            size_t run_end = line.find_first_not_of('^', caret);
            if (run_end == std::string_view::npos)
                run_end = line.size();
            a.length = static_cast<int32_t>(run_end - caret);
            a.column = static_cast<int32_t>(caret + 1);
            selector_begin = run_end;
        } else {
            size_t arrow = line.find("<-", after);
            if (arrow == std::string_view::npos) {
                sample_number = number;
                sample = line;
                continue;
            }
            // The tested column is that of the comment start, not of the arrow: four blanks before
            // the comment give column 5.
            a.length = 1;
            a.column = static_cast<int32_t>(comment + 1);
            selector_begin = arrow + 2;
        }
        size_t selector_end = line.size();
        // Searched from behind the carets or arrow; when the end marker is absent there, the
        // selector runs to the end of the line.
        if (!end.empty()) {
            size_t e = line.find(end, selector_begin);
            if (e != std::string_view::npos)
                selector_end = e;
        }
        a.selector = std::string(
            trim_blanks_and_tabs(line.substr(selector_begin, selector_end - selector_begin)));

        // Columns count characters, so a caret stands visibly under its target only if both lines
        // are indented alike. One indentation may be longer than the other, but they must agree as
        // far as the shorter goes.
        std::string_view indent = leading_whitespace(line);
        if (!either_is_prefix(leading_whitespace(sample), indent))
            return fail(number, "mismatched whitespace");
        if (line.find('\t', indent.size()) != std::string_view::npos)
            return fail(number, "interior tabs, please use spaces only");
        a.line = sample_number;
        out.assertions.push_back(std::move(a));
    }
    return true;
}

syntax_test_result run_syntax_test(substring file_name, substring text, SyntaxLoader& loader,
                                   StylerManager& stylers) {
    syntax_test_result result;
    syntax_test_file parsed;
    if (!parse_syntax_test(text, parsed)) {
        // Counted as one check, so the number of failures does not exceed the number of
        // assertions.
        result.assertions = 1;
        result.failures.push_back(
            format_message(file_name, ":%d: %s", parsed.error_line, parsed.error.c_str()));
        return result;
    }

    // Undecodable text tests an empty buffer: every check then fails visibly.
    ustring decoded = utf8_to_u32string(text);
    ustring normalised;
    normalised.reserve(decoded.size());
    // Turns CR and CR LF into a single LF, matching split_lines: "a\r\nb\rc" becomes three lines
    // in both. The extra step skips the LF of a pair.
    for (size_t i = 0; i < decoded.size(); ++i) {
        if (decoded[i] == U'\r') {
            normalised.push_back(U'\n');
            if (i + 1 < decoded.size() && decoded[i + 1] == U'\n')
                ++i;
        } else {
            normalised.push_back(decoded[i]);
        }
    }
    SP<TextBuffer> buffer =
        make_sp<TextBuffer>(loader.plain_text_syntax(), stylers.default_styler());
    buffer->storage().set_syntax(loader.get_syntax(parsed.syntax_path));
    // Assertion lines are lexed along with the sample, so their marker should start a comment in
    // the tested language; otherwise they would affect the scopes of later lines.
    buffer->insert(0, usubstring(normalised), true);

    for (const syntax_test_assertion& a : parsed.assertions) {
        std::unique_ptr<selector_node> selector = parse_scope_selector(substring(a.selector));
        std::string shown_selector(trim_blanks(a.selector));
        for (int32_t i = 0; i < a.length; ++i) {
            int64_t position = buffer->text_point(a.line - 1, a.column + i - 1);
            ++result.assertions;
            const interned_scope* scope = buffer->storage().scope_at(position);
            substring scope_text = scope ? scope->text() : substring();
            // Any non-zero score is a match; how specific the match is plays no part.
            if (selector->score_scope(scope_text) != 0)
                continue;
            std::string shown_scope(trim_blanks(scope_text.view()));
            result.failures.push_back(
                format_message(file_name, ":%d:%d: [%s] does not match scope [%s]", a.line,
                               a.column + i, shown_selector.c_str(), shown_scope.c_str()));
        }
    }
    return result;
}
