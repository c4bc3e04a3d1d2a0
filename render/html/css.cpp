/*
 * Turns CSS text into rules and typed values, and resolves those values to colours and lengths.
 * css_next_token splits the text; css_parser holds the current token and the one after it and
 * builds selectors and declarations by recursive descent. Function values such as var() and
 * color() are stored unevaluated and worked out later against a variable table. Parsing reports no
 * errors: it stops at what it cannot read and keeps the rules gathered so far. Token text points
 * into the source, which must stay in place while parsing runs.
 */
#include "html/css.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "html/css_color_tables.h"

namespace {

bool is_space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}
bool is_letter(unsigned char c) {
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}
bool is_identifier_head(unsigned char c) {
    return is_letter(c) || c == '_' || c >= 0x80;
}

// Loops because comments can follow one another directly. The search starts after the opening
// pair, so its star cannot double as the closing one; an unclosed comment swallows the rest of the
// text.
const char* skip_comments(const char* p, const char* end) {
    while (end - p >= 2 && p[0] == '/' && p[1] == '*') {
        const char* close = nullptr;
        for (const char* q = p + 2; end - q >= 2; ++q) {
            if (q[0] == '*' && q[1] == '/') {
                close = q;
                break;
            }
        }
        p = close ? close + 2 : end;
    }
    return p;
}

const char* scan_name(const char* p, const char* end) {
    while (p < end && css_is_name_char(static_cast<unsigned char>(*p)))
        ++p;
    return p;
}

bool starts_number(const char* p, const char* end) {
    if (p >= end)
        return false;
    if (is_digit(*p))
        return true;
    if (*p == '.')
        return end - p >= 2 && is_digit(p[1]);
    if (*p == '+' || *p == '-') {
        if (end - p >= 2 && is_digit(p[1]))
            return true;
        return end - p >= 3 && p[1] == '.' && is_digit(p[2]);
    }
    return false;
}

const char* scan_number(const char* p, const char* end) {
    if (*p == '+' || *p == '-')
        ++p;
    while (p < end && is_digit(*p))
        ++p;
    if (end - p >= 2 && *p == '.' && is_digit(p[1])) {
        ++p;
        while (p < end && is_digit(*p))
            ++p;
    }
    // An exponent counts only when a digit follows the e and its optional sign. In "2em" the m
    // fails that test, so the number ends at 2 and "em" is left to be read as the unit.
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        if (q < end && (*q == '+' || *q == '-'))
            ++q;
        if (q < end && is_digit(*q)) {
            while (q < end && is_digit(*q))
                ++q;
            p = q;
        }
    }
    return p;
}

bool equals(substring s, const char* literal) {
    return s.view() == literal;
}

bool is_function(const css_value& v, const char* name) {
    return v.kind == css_value::function_kind && equals(v.function_name, name);
}

// The single number or length an argument holds, or false.
bool argument_number(const css_value_list& arg, double lo, double hi, double& out) {
    if (arg.size() != 1 || !(arg[0].kind & (css_value::number_kind | css_value::length_kind)))
        return false;
    double n = arg[0].number;
    // Written as a negated range test so that NaN is refused too; out is left untouched on
    // failure.
    if (!(n >= lo && n <= hi))
        return false;
    out = n;
    return true;
}

// Rounds to the nearest of the 256 steps of an 8-bit channel: 0.5 becomes 128 / 255, about 0.502.
float quantize_channel(float x) {
    float q = std::floor(x * 255.0f + 0.5f) / 255.0f;
    return std::clamp(q, 0.0f, 1.0f);
}

float_color quantize(float_color c) {
    return {quantize_channel(c.r), quantize_channel(c.g), quantize_channel(c.b),
            quantize_channel(c.a)};
}

bool resolve_color(const css_value& v, const css_variable_table* vars, float_color& out, int depth);

// Mixes base with a second colour; the percentage is the share of base that stays. With white as
// base, blend(red 30%) gives 0.3 × white + 0.7 × red, so green and blue end at 0.3. base is
// written only on success.
bool apply_blend(const css_value& adjuster, bool keep_alpha, const css_variable_table* vars,
                 float_color& base, int depth) {
    if (adjuster.arguments.size() != 1)
        return false;
    const css_value_list& arg = adjuster.arguments[0];
    if (arg.size() != 2 && arg.size() != 3)
        return false;
    float_color other;
    if (!resolve_color(arg[0], vars, other, depth + 1))
        return false;
    double p;
    if (!argument_number(css_value_list{arg[1]}, 0, 100, p))
        return false;
    bool hsl = false;
    if (arg.size() == 3) {
        if (arg[2].kind != css_value::string_kind)
            return false;
        if (equals(arg[2].text, "hsl")) {
            hsl = true;
        } else if (!equals(arg[2].text, "rgb")) {
            return false;
        }
    }
    float w = float(p / 100);
    float_color mixed;
    if (hsl) {
        float_color a = rgb_to_hsl(base), b = rgb_to_hsl(other);
        mixed = hsl_to_rgb(hsl_interpolate(w, a, b));
    } else {
        mixed = {base.r * w + other.r * (1 - w), base.g * w + other.g * (1 - w),
                 base.b * w + other.b * (1 - w), base.a * w + other.a * (1 - w)};
    }
    // True here means the alpha of the mix is kept, as for blenda; blend passes false and gets
    // base's own alpha back.
    if (!keep_alpha)
        mixed.a = base.a;
    base = mixed;
    return true;
}

// Takes an amount, optionally after an operator. From an alpha of 0.8, "50%" and "* 50%" give 0.4,
// "+ 25%" gives 1, "- 0.3" gives 0.5, and a plain "0.5" replaces the alpha outright.
bool apply_alpha(const css_value& adjuster, float_color& base) {
    if (adjuster.arguments.size() != 1)
        return false;
    const css_value_list& arg = adjuster.arguments[0];
    if (arg.empty() || arg.size() > 2)
        return false;
    const css_value* op = nullptr;
    if (arg.size() == 2) {
        if (arg[0].kind != css_value::string_kind)
            return false;
        op = &arg[0];
    }
    const css_value& amount_value = arg.back();
    float c = base.a;
    bool star = op && equals(op->text, "*");
    float amount = 0;
    if (amount_value.kind == css_value::length_kind && amount_value.unit == css_unit::percent) {
        // A percentage is relative to the current alpha and multiplied in here, so for '*' the
        // amount is already the finished product.
        amount = float(amount_value.number / 100) * c;
    } else if (amount_value.kind == css_value::number_kind) {
        if (star)
            return false;
        amount = float(amount_value.number);
    }
    float result = amount;
    if (op) {
        if (equals(op->text, "-")) {
            result = c - amount;
        } else if (equals(op->text, "+")) {
            result = c + amount;
        } else if (!star) {
            result = c;
        }
    }
    if (!(result >= 0))
        result = 0; // also NaN
    base.a = std::min(result, 1.0f);
    return true;
}

// Recurses one level deeper for a variable's value and for the base and blend colours of color().
// The depth limit ends variables that refer to themselves or to each other, which would otherwise
// recurse without end. out is written only on success.
bool resolve_color(const css_value& v, const css_variable_table* vars, float_color& out,
                   int depth) {
    if (depth >= css_max_color_depth)
        return false;
    if (v.kind == css_value::string_kind)
        return parse_css_color_text(v.text, out);
    if (v.kind != css_value::function_kind)
        return false;
    const auto& args = v.arguments;
    if (is_function(v, "var")) {
        const css_value_list* list = css_lookup_variable(v, vars);
        // A variable can stand for a colour only if it holds exactly one value.
        if (!list || list->size() != 1)
            return false;
        return resolve_color((*list)[0], vars, out, depth + 1);
    }
    bool rgb = is_function(v, "rgb") || is_function(v, "rgba");
    if (rgb || is_function(v, "hsl") || is_function(v, "hsla")) {
        // rgb: channels 0..255 (units ignored); hsl: hue 0..360, saturation and lightness
        // 0..100; the optional fourth is the alpha in 0..1.
        size_t n = v.function_name.size() == 3 ? 3 : 4;
        // The length of the name picks the count: rgb and hsl need exactly three arguments, rgba
        // and hsla exactly four, so rgb() with an alpha is refused.
        if (args.size() != n)
            return false;
        double c[4] = {0, 0, 0, 1};
        const double hi[4] = {rgb ? 255.0 : 360.0, rgb ? 255.0 : 100.0, rgb ? 255.0 : 100.0, 1};
        for (size_t i = 0; i < n; ++i) {
            if (!argument_number(args[i], 0, hi[i], c[i]))
                return false;
        }
        // Brings the channels to 0..1: rgb(255, 51, 0) becomes 1, 0.2, 0, and hsl(120, 100%, 50%)
        // becomes 1/3, 1, 0.5 before its conversion.
        float_color f{float(c[0] / hi[0]), float(c[1] / hi[1]), float(c[2] / hi[2]), float(c[3])};
        out = rgb ? f : hsl_to_rgb(f);
        return true;
    }
    // The base and its adjusters must stand in one argument, separated by blanks, as in
    // color(var(--x) blend(red 30%) alpha(50%)). Adjusters change base from left to right, so
    // their order matters.
    if (is_function(v, "color")) {
        if (args.size() != 1 || args[0].empty())
            return false;
        const css_value_list& list = args[0];
        float_color base;
        if (!resolve_color(list[0], vars, base, depth + 1))
            return false;
        for (size_t i = 1; i < list.size(); ++i) {
            const css_value& adjuster = list[i];
            bool ok;
            if (is_function(adjuster, "blend")) {
                ok = apply_blend(adjuster, false, vars, base, depth);
            } else if (is_function(adjuster, "blenda")) {
                ok = apply_blend(adjuster, true, vars, base, depth);
            } else if (is_function(adjuster, "alpha") || is_function(adjuster, "a")) {
                ok = apply_alpha(adjuster, base);
            } else {
                ok = false;
            }
            if (!ok)
                return false;
            // Rounding here means the next adjuster starts from 8-bit steps: an alpha of 0.5
            // carries on as 128 / 255.
            base = quantize(base);
        }
        out = base;
        return true;
    }
    return false;
}

// Lower-cases text into buf, dropping blanks and tabs when the text holds a blank. False when it
// does not fit (no name is that long).
bool fold_name(substring text, char (&buf)[64]) {
    bool strip = text.count(' ') != 0;
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = char(text[i]);
        if (strip && (c == ' ' || c == '\t'))
            continue;
        if (n + 1 >= sizeof buf)
            return false;
        buf[n++] = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
    }
    buf[n] = 0;
    return true;
}

// A binary search, so the table must be sorted in strcmp order, with names in lower case and
// without blanks like the folded key: "Dark Blue" is looked up as "darkblue".
const css_named_color* find_name(const css_named_color* table, size_t size, substring text) {
    char key[64];
    if (!fold_name(text, key))
        return nullptr;
    const css_named_color* end = table + size;
    const css_named_color* it =
        std::lower_bound(table, end, key, [](const css_named_color& e, const char* k) {
            return std::strcmp(e.name, k) < 0;
        });
    return it != end && std::strcmp(it->name, key) == 0 ? it : nullptr;
}

// The four bytes of a hex colour text, or false.
bool parse_hex_bytes(substring text, uint8_t (&rgba)[4]) {
    size_t size = text.size();
    if (size == 0 || text[0] != '#')
        return false;
    if (size != 4 && size != 5 && size != 7 && size != 9)
        return false;
    uint32_t n = 0;
    for (size_t i = 1; i < size; ++i) {
        unsigned char c = text[i];
        int digit = is_digit(c)                              ? c - '0'
                    : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10
                                                             : -1;
        if (digit < 0)
            return false;
        n = n << 4 | uint32_t(digit);
    }
    // Alpha is the last byte, so the forms with 3 or 6 digits keep this opaque value.
    rgba[3] = 0xff;
    if (size <= 5) {
        int digits = int(size) - 1;
        for (int i = 0; i < digits; ++i) {
            uint8_t d = uint8_t(n >> (4 * (digits - 1 - i)) & 0xf);
            // Times 17 repeats the digit: 0xa becomes 0xaa, so "#abc" equals "#aabbcc".
            rgba[i] = uint8_t(d * 17);
        }
    } else {
        int bytes = int(size - 1) / 2;
        for (int i = 0; i < bytes; ++i)
            rgba[i] = uint8_t(n >> (8 * (bytes - 1 - i)));
    }
    return true;
}

} // namespace

bool css_is_name_char(unsigned char c) {
    return is_letter(c) || is_digit(c) || c == '_' || c == '-' || c >= 0x80;
}

// A '-' before a digit does not start a name, which leaves "-5px" to the number branch. Two dashes
// do, so "--accent" reads as one identifier.
bool css_starts_identifier(const char* p, const char* end) {
    if (p >= end)
        return false;
    unsigned char c = static_cast<unsigned char>(*p);
    if (is_identifier_head(c))
        return true;
    if (c != '-' || end - p < 2)
        return false;
    unsigned char d = static_cast<unsigned char>(p[1]);
    return d == '-' || is_identifier_head(d);
}

// Reads one token at pos and returns where the next one begins. The text leaves out quotes, '#'
// and '%'. At the end of the source it returns an end token however often it is called, so the
// parser can step without checking. Numbers must be tested before the dot, or ".5" would come out
// as a dot and a 5.
const char* css_next_token(const char* pos, const char* end, css_token& out) {
    out.unit = substring();
    pos = skip_comments(pos, end);
    if (pos >= end) {
        out.kind = css_token_kind::end;
        out.text = substring(end, end);
        return end;
    }
    const char* start = pos;
    unsigned char c = static_cast<unsigned char>(*pos);
    auto single = [&](css_token_kind kind) {
        out.kind = kind;
        out.text = substring(start, start + 1);
        return start + 1;
    };
    if (is_space(c)) {
        // Merges blanks and the comments among them into one token. The selector code relies on
        // this when it looks just one token past whitespace.
        while (pos < end) {
            while (pos < end && is_space(static_cast<unsigned char>(*pos)))
                ++pos;
            const char* after = skip_comments(pos, end);
            if (after == pos)
                break;
            pos = after;
        }
        out.kind = css_token_kind::whitespace;
        out.text = substring(start, pos);
        return pos;
    }
    switch (c) {
    case '{':
        return single(css_token_kind::open_brace);
    case '}':
        return single(css_token_kind::close_brace);
    case '(':
        return single(css_token_kind::open_paren);
    case ')':
        return single(css_token_kind::close_paren);
    case ';':
        return single(css_token_kind::semicolon);
    case ':':
        return single(css_token_kind::colon);
    case ',':
        return single(css_token_kind::comma);
    case '*':
        return single(css_token_kind::star);
    default:
        break;
    }
    if (c == '"') {
        // A backslash keeps the byte after it inside the string (the text stays as written), so
        // that a quoted name holding a quote does not end the sheet.
        const char* close = pos + 1;
        // A backslash as the very last byte advances by one only, so close cannot pass end. A
        // string that is never closed takes the rest of the text.
        while (close < end && *close != '"')
            close += (*close == '\\' && close + 1 < end) ? 2 : 1;
        if (close >= end)
            close = nullptr;
        out.kind = css_token_kind::string;
        out.text = substring(pos + 1, close ? close : end);
        return close ? close + 1 : end;
    }
    if (c == '#') {
        if (end - pos >= 2 && css_is_name_char(static_cast<unsigned char>(pos[1]))) {
            // A selector accepts only the kind that starts like a name as an id; as colour values
            // "#fff" and "#1a2b3c" are read alike.
            out.kind = css_starts_identifier(pos + 1, end) ? css_token_kind::hash_id
                                                           : css_token_kind::hash;
            const char* name_end = scan_name(pos + 1, end);
            out.text = substring(pos + 1, name_end);
            return name_end;
        }
        return single(css_token_kind::delimiter);
    }
    if (css_starts_identifier(pos, end)) {
        const char* name_end = scan_name(pos, end);
        out.kind = css_token_kind::identifier;
        out.text = substring(pos, name_end);
        return name_end;
    }
    if (starts_number(pos, end)) {
        const char* number_end = scan_number(pos, end);
        out.text = substring(pos, number_end);
        if (css_starts_identifier(number_end, end)) {
            const char* unit_end = scan_name(number_end, end);
            out.kind = css_token_kind::dimension;
            out.unit = substring(number_end, unit_end);
            return unit_end;
        }
        if (number_end < end && *number_end == '%') {
            out.kind = css_token_kind::percentage;
            return number_end + 1;
        }
        out.kind = css_token_kind::number;
        return number_end;
    }
    if (c == '.')
        return single(css_token_kind::dot);
    // A sign becomes an operator only with a blank after it. "+0.2" was already taken as a number
    // above, so alpha(+ 0.2) adds while alpha(+0.2) sets.
    if ((c == '+' || c == '-') && end - pos >= 2 && is_space(static_cast<unsigned char>(pos[1])))
        return single(c == '+' ? css_token_kind::plus_space : css_token_kind::minus_space);
    return single(css_token_kind::delimiter);
}

double css_token_number(const css_token& token) {
    size_t n = std::min<size_t>(token.text.size(), 63);
    const char* p = token.text.begin;
    if (n > 0 && *p == '+') {
        ++p; // from_chars takes no plus sign
        --n;
    }
    double value = 0;
    std::from_chars(p, p + n, value);
    return value;
}

css_value css_value::make_number(double n) {
    css_value v;
    v.kind = number_kind;
    v.number = n;
    return v;
}

css_value css_value::make_length(double n, css_unit unit) {
    css_value v;
    v.kind = length_kind;
    v.number = n;
    v.unit = unit;
    return v;
}

// Units match in lower case only, and whatever is not em, rem or pt counts as px: "5px" and "5vw"
// both give 5 px.
css_value css_value::make_length(double n, substring unit_text) {
    css_unit unit = css_unit::px;
    if (equals(unit_text, "em")) {
        unit = css_unit::em;
    } else if (equals(unit_text, "rem")) {
        unit = css_unit::rem;
    } else if (equals(unit_text, "pt")) {
        unit = css_unit::pt;
    }
    return make_length(n, unit);
}

css_value css_value::make_string(substring text) {
    css_value v;
    v.kind = string_kind;
    v.text = text;
    return v;
}

css_value css_value::make_inherit() {
    css_value v;
    v.kind = inherit_kind;
    return v;
}

bool css_value::to_color(const css_variable_table* vars, float_color& out) const {
    return resolve_color(*this, vars, out, 0);
}

bool css_value::to_packed_color(const css_variable_table* vars, uint32_t& out) const {
    float_color c;
    if (!to_color(vars, c))
        return false;
    // Rounds to the nearest byte: 0.5 gives 128. The packed order is 0xAARRGGBB, so opaque red is
    // 0xffff0000.
    auto byte = [](float x) { return uint32_t(uint8_t(std::clamp(x, 0.0f, 1.0f) * 255 + 0.5f)); };
    out = byte(c.a) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
    return true;
}

// Returns a pointer into the table, valid while that entry stays there. The result is null without
// a table, for an unknown name, or when the call holds more than one name: var(--x, red) has two
// arguments and so finds nothing.
const css_value_list* css_lookup_variable(const css_value& var_function,
                                          const css_variable_table* vars) {
    if (!vars || var_function.arguments.size() != 1)
        return nullptr;
    const css_value_list& arg = var_function.arguments[0];
    if (arg.size() != 1 || arg[0].kind != css_value::string_kind)
        return nullptr;
    auto it = vars->find(arg[0].text.to_string());
    return it == vars->end() ? nullptr : &it->second;
}

// Returns list itself when it holds no var(), the table's own list when it is a single var() (null
// if not found), or else scratch with the values expanded. Use the result before list, table or
// scratch changes. Only one level is replaced: a var() inside a variable's value stays. scratch is
// cleared before list is read, so the two must be different objects.
const css_value_list* css_substitute_variables(const css_value_list& list,
                                               const css_variable_table* vars,
                                               css_value_list& scratch) {
    bool any = std::any_of(list.begin(), list.end(),
                           [](const css_value& v) { return is_function(v, "var"); });
    if (!any)
        return &list;
    if (list.size() == 1)
        return css_lookup_variable(list[0], vars);
    scratch.clear();
    for (const css_value& v : list) {
        if (!is_function(v, "var")) {
            scratch.push_back(v);
        } else if (const css_value_list* values = css_lookup_variable(v, vars)) {
            // An unknown variable among other values is dropped and the rest are kept.
            scratch.insert(scratch.end(), values->begin(), values->end());
        }
    }
    return &scratch;
}

// 1.5em at a font size of 16 gives 24, and 12pt gives 16, a point being 4/3 px. A percentage comes
// back unscaled, 50% as 50, so the caller has to apply it to its own reference.
float css_resolve_length(const css_value& value, float font_size, float root_font_size) {
    double n = value.number;
    switch (value.unit) {
    case css_unit::em:
        n *= font_size;
        break;
    case css_unit::rem:
        n *= root_font_size;
        break;
    case css_unit::pt:
        n *= 1.3333333333333333;
        break;
    case css_unit::px:
    case css_unit::percent:
        break;
    }
    return float(n);
}

// Both token slots are filled before parsing starts; from then on pos_ stands after next_, not
// after current_.
css_parser::css_parser(substring text) : pos_(text.begin), end_(text.end) {
    pos_ = css_next_token(pos_, end_, current_);
    pos_ = css_next_token(pos_, end_, next_);
}

void css_parser::step() {
    current_ = next_;
    pos_ = css_next_token(pos_, end_, next_);
}

void css_parser::skip_whitespace() {
    while (current_.kind == css_token_kind::whitespace)
        step();
}

// Strings, hashes and numeric tokens, which read alike in values and arguments.
bool css_parser::read_common_value(css_value_list& out) {
    switch (current_.kind) {
    case css_token_kind::string:
        out.push_back(css_value::make_string(current_.text));
        break;
    case css_token_kind::hash_id:
    case css_token_kind::hash:
        // The token text leaves out the '#'. Going back one byte in the source restores it, since
        // colour parsing recognises hex by that character.
        out.push_back(
            css_value::make_string(substring(current_.text.begin - 1, current_.text.end)));
        break;
    case css_token_kind::dimension:
        out.push_back(css_value::make_length(css_token_number(current_), current_.unit));
        break;
    case css_token_kind::percentage:
        out.push_back(css_value::make_length(css_token_number(current_), css_unit::percent));
        break;
    default:
        return false;
    }
    step();
    return true;
}

// Needs a name in current_ and '(' in next_, which both callers check, because the two are stepped
// over untested.
void css_parser::read_function(css_value_list& out) {
    css_value fn;
    fn.kind = css_value::function_kind;
    fn.function_name = current_.text;
    step(); // the name
    step(); // '('
    if (current_.kind == css_token_kind::whitespace)
        step();
    parse_arguments(fn);
    out.push_back(std::move(fn));
}

// Nesting deeper than this ends the arguments, so hostile text cannot exhaust the stack.
constexpr int max_parse_depth = 128;

// Appends values up to a semicolon, which it consumes, or a token it cannot use, such as '}',
// which it leaves for the caller. Commas between values are dropped, so outside font-family "a, b"
// and "a b" give the same list.
void css_parser::parse_value(substring property, css_value_list& out) {
    for (;;) {
        skip_whitespace();
        if (read_common_value(out))
            continue;
        switch (current_.kind) {
        case css_token_kind::semicolon:
            step();
            return;
        case css_token_kind::comma:
            if (out.empty())
                return;
            step();
            break;
        case css_token_kind::identifier:
            if (next_.kind == css_token_kind::open_paren) {
                read_function(out);
            } else if (equals(current_.text, "inherit")) {
                out.push_back(css_value::make_inherit());
                step();
            } else if (equals(property, "font-family")) {
                // Joins bare words into one family name: "My Font, serif" gives "My Font" and
                // "serif". The range is widened over the source, so whatever stands between the
                // words stays as written.
                substring words = current_.text;
                step();
                while (current_.kind == css_token_kind::whitespace &&
                       next_.kind == css_token_kind::identifier) {
                    step();
                    words.end = current_.text.end;
                    step();
                }
                out.push_back(css_value::make_string(words));
            } else {
                out.push_back(css_value::make_string(current_.text));
                step();
            }
            break;
        case css_token_kind::number:
            if (equals(property, "line-height")) {
                // A bare line-height is a multiple of the font size, so 1.5 is stored as 1.5em.
                out.push_back(css_value::make_length(css_token_number(current_), css_unit::em));
            } else {
                out.push_back(css_value::make_number(css_token_number(current_)));
            }
            step();
            break;
        default:
            return;
        }
    }
}

// Starts after the '(' and collects one list per comma-separated argument. The last list is pushed
// even when empty, so f() has one empty argument rather than none, and readers of arguments must
// test for that. depth_ counts the calls being read, so both exits have to lower it.
void css_parser::parse_arguments(css_value& function) {
    ++depth_;
    css_value_list argument;
    for (;;) {
        if (read_common_value(argument))
            continue;
        switch (current_.kind) {
        case css_token_kind::close_paren:
            step();
            function.arguments.push_back(std::move(argument));
            --depth_;
            return;
        case css_token_kind::comma:
            step();
            function.arguments.push_back(std::move(argument));
            // A moved-from vector has unspecified contents, so it is cleared before reuse.
            argument.clear();
            continue;
        case css_token_kind::whitespace:
            step();
            continue;
        case css_token_kind::number:
            argument.push_back(css_value::make_number(css_token_number(current_)));
            step();
            continue;
        case css_token_kind::star:
        case css_token_kind::plus_space:
        case css_token_kind::minus_space:
            argument.push_back(css_value::make_string(current_.text));
            step();
            continue;
        case css_token_kind::identifier:
            if (next_.kind != css_token_kind::open_paren) {
                argument.push_back(css_value::make_string(current_.text));
                step();
                continue;
            }
            if (depth_ < max_parse_depth) {
                read_function(argument);
                continue;
            }
            break;
        default:
            break;
        }
        // Reached when the text ends, cannot be read or nests too deeply before the ')'. What was
        // collected is kept, and the token stays current for the caller.
        function.arguments.push_back(std::move(argument));
        --depth_;
        return;
    }
}

void css_parser::parse_stylesheet(std::vector<css_rule>& out) {
    std::vector<css_selector> selectors;
    while (current_.kind != css_token_kind::end) {
        selectors.clear();
        parse_selector_list(selectors);
        // Without a '{' the rest of the sheet is given up and earlier rules stay in out. A pass
        // therefore either consumes a brace or returns, so the loop ends.
        if (current_.kind != css_token_kind::open_brace)
            return;
        step();
        auto declarations = std::make_shared<std::vector<css_declaration>>();
        parse_declarations(*declarations);
        if (current_.kind == css_token_kind::close_brace)
            step();
        // "h1, h2" before a block makes two rules that share one declaration vector, so a change
        // made through one shows in both.
        for (css_selector& selector : selectors)
            out.push_back(css_rule{std::move(selector), declarations});
    }
}

void css_parser::parse_selector_list(std::vector<css_selector>& out) {
    for (;;) {
        skip_whitespace();
        css_selector selector;
        if (parse_compound_selector(selector))
            out.push_back(std::move(selector));
        skip_whitespace();
        if (current_.kind != css_token_kind::comma)
            return;
        step();
    }
}

// Builds one selector as compounds from left to right: "div.note p" gives div with class note,
// then p, so the innermost element comes last. Returns false when nothing was read.
bool css_parser::parse_compound_selector(css_selector& out) {
    bool any = false;
    for (;;) {
        css_compound_selector compound;
        bool consumed = false;
        if (current_.kind == css_token_kind::identifier) {
            compound.has_tag = true;
            compound.tag = current_.text.to_string();
            consumed = true;
            step();
        } else if (current_.kind == css_token_kind::star) {
            consumed = true;
            step();
        }
        bool descend = false;
        for (;;) {
            if (current_.kind == css_token_kind::hash_id) {
                compound.has_id = true;
                compound.id = current_.text.to_string();
            } else if (current_.kind == css_token_kind::dot &&
                       next_.kind == css_token_kind::identifier) {
                step();
                compound.classes.push_back(current_.text.to_string());
            } else if (consumed && current_.kind == css_token_kind::whitespace &&
                       next_.kind != css_token_kind::comma &&
                       next_.kind != css_token_kind::open_brace) {
                // A blank means descent only if more of the selector may follow; one before ',' or
                // '{' is left for the caller to skip.
                step();
                descend = true;
                break;
            } else {
                break;
            }
            consumed = true;
            step();
        }
        if (consumed) {
            out.push_back(std::move(compound));
            any = true;
        }
        // The descendant relation continues the same selector; written as a loop so that a long
        // chain of compounds costs no stack.
        if (!descend)
            return any;
    }
}

// Stops at the first token that cannot start a declaration, normally '}', and leaves it current. A
// name without a colon ends the block too, while "color:;" is stored with an empty value list.
void css_parser::parse_declarations(std::vector<css_declaration>& out) {
    for (;;) {
        skip_whitespace();
        if (current_.kind != css_token_kind::identifier)
            return;
        css_declaration declaration;
        declaration.property = current_.text;
        step();
        skip_whitespace();
        if (current_.kind != css_token_kind::colon)
            return;
        step();
        parse_value(declaration.property, declaration.values);
        out.push_back(std::move(declaration));
    }
}

bool parse_css_hex_color(substring text, float_color& out) {
    uint8_t rgba[4];
    if (!parse_hex_bytes(text, rgba))
        return false;
    out = {rgba[0] / 255.0f, rgba[1] / 255.0f, rgba[2] / 255.0f, rgba[3] / 255.0f};
    return true;
}

bool parse_css_color_text(substring text, float_color& out) {
    if (!text.empty() && text[0] == '#')
        return parse_css_hex_color(text, out);
    char key[64];
    // Tested apart from the table, whose entries carry no alpha and come out opaque.
    if (fold_name(text, key) && std::strcmp(key, "transparent") == 0) {
        out = {0, 0, 0, 0};
        return true;
    }
    const css_named_color* e = find_name(css_named_colors, css_named_colors_size, text);
    if (!e)
        return false;
    out = {float(e->rgb >> 16 & 0xff) / 255.0f, float(e->rgb >> 8 & 0xff) / 255.0f,
           float(e->rgb & 0xff) / 255.0f, 1.0f};
    return true;
}

// Keeps hex digits as bytes with no trip through floats, and looks names up in a different table
// from parse_css_color_text. Named colours come out opaque.
bool parse_css_color_keyword(substring text, color& out) {
    if (!text.empty() && text[0] == '#') {
        uint8_t rgba[4];
        if (!parse_hex_bytes(text, rgba))
            return false;
        out = make_color(rgba[0], rgba[1], rgba[2], rgba[3]);
        return true;
    }
    const css_named_color* e = find_name(color_keyword_table, color_keyword_table_size, text);
    if (!e)
        return false;
    out = make_color(uint8_t(e->rgb >> 16), uint8_t(e->rgb >> 8), uint8_t(e->rgb), 255);
    return true;
}
