#pragma once
// The CSS subset of the mini-HTML engine: tokenizer, value parser and the conversion of values to
// colours and lengths. Colour schemes read their colour values through the same code, with the
// scheme's variables as the variable table.
//
// Parsed values hold substrings of the parsed text, which must outlive them.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "color.h"
#include "substring.h"

enum class css_token_kind : uint8_t {
    whitespace = 0, // the run, comments inside included
    delimiter = 1,  // any other single byte
    string = 2,     // the bytes between double quotes
    open_brace = 3,
    close_brace = 4,
    open_paren = 5,
    close_paren = 6,
    semicolon = 7,
    colon = 8,
    comma = 9,
    star = 10,
    dot = 11,     // '.' not followed by a digit
    hash_id = 12, // '#' and a name that starts like an identifier (text without '#')
    hash = 13,    // '#' and other name characters (text without '#')
    identifier = 14,
    number = 15,
    dimension = 16,   // number; unit = the identifier after it
    percentage = 17,  // number ('%' consumed)
    plus_space = 18,  // '+' followed by whitespace
    minus_space = 19, // '-' followed by whitespace
    end = 20,
};

struct css_token {
    css_token_kind kind = css_token_kind::end;
    substring text;
    substring unit;
};

bool css_is_name_char(unsigned char c);
bool css_starts_identifier(const char* p, const char* end);
// Reads one token at pos; returns the position after it.
const char* css_next_token(const char* pos, const char* end, css_token& out);
// The number of a number, dimension or percentage token (at most 63 bytes of its text).
double css_token_number(const css_token& token);

enum class css_unit : uint8_t { px = 0, em = 1, rem = 2, pt = 3, percent = 4 };

struct css_value;

struct css_value_list : std::vector<css_value> {
    using std::vector<css_value>::vector;
};

// Custom property name (dashes included) to its value list.
using css_variable_table = std::unordered_map<std::string, css_value_list>;

struct css_value {
    enum kind_bits : uint8_t {
        number_kind = 1,
        length_kind = 2,
        string_kind = 4,
        function_kind = 8,
        inherit_kind = 16
    };

    uint8_t kind = string_kind;
    double number = 0;
    css_unit unit = css_unit::px;
    // Keyword, string contents, a hash with its '#', or an operator "*", "+", "-".
    substring text;
    substring function_name;
    std::vector<css_value_list> arguments;

    static css_value make_number(double n);
    // "px", "em", "rem", "pt"; any other unit text counts as px.
    static css_value make_length(double n, substring unit_text);
    static css_value make_length(double n, css_unit unit);
    static css_value make_string(substring text);
    static css_value make_inherit();

    // False (and out unchanged) when the value is no colour. vars may be null.
    bool to_color(const css_variable_table* vars, float_color& out) const;
    // The colour as 0xAARRGGBB, each channel x × 255 + 0.5 truncated.
    bool to_packed_color(const css_variable_table* vars, uint32_t& out) const;
};

// Variables and color() resolve at most this deep; deeper (a variable naming itself, color()
// nested without end) fails the colour.
constexpr int css_max_color_depth = 32;

// The list var(--name) names: one argument of one string value, looked up by its whole text.
const css_value_list* css_lookup_variable(const css_value& var_function,
                                          const css_variable_table* vars);
// A list without var() is itself; a list that is one var() is the variable's list, or null when
// the variable is unknown (the declaration is dropped); in a longer list every var() is replaced
// by its variable's values (nothing for an unknown one), built in scratch.
const css_value_list* css_substitute_variables(const css_value_list& list,
                                               const css_variable_table* vars,
                                               css_value_list& scratch);

float css_resolve_length(const css_value& value, float font_size, float root_font_size);

struct css_declaration {
    substring property;
    css_value_list values;
};

// Tag, id and classes as written (no case folding); a compound with none of them (written '*')
// matches every element.
struct css_compound_selector {
    bool has_id = false;
    bool has_tag = false;
    std::string id;
    std::string tag;
    std::vector<std::string> classes;
};

// Compounds outermost first, each joined to the next by the descendant relation.
using css_selector = std::vector<css_compound_selector>;

// One selector and the declarations of its block. The rules of one selector list share one
// immutable list of declarations, so a long list over a long block costs their sum, not their
// product.
struct css_rule {
    css_selector selector;
    std::shared_ptr<const std::vector<css_declaration>> declarations;
};

class css_parser {
public:
    explicit css_parser(substring text);

    // Rules up to the end, or up to the first selector list not followed by '{' (a pseudo-class,
    // a child combinator, an at-rule...): the rest of the text is then ignored.
    void parse_stylesheet(std::vector<css_rule>& out);
    // Comma-separated selectors; stops at the first token that continues none.
    void parse_selector_list(std::vector<css_selector>& out);
    // One selector (compounds joined by blanks) appended to `out`; false when nothing was read.
    bool parse_compound_selector(css_selector& out);
    // Declarations up to the first token that starts none ('}', the end, a name without ':').
    void parse_declarations(std::vector<css_declaration>& out);

    // One declaration's value for `property`, up to the token that cannot continue it.
    void parse_value(substring property, css_value_list& out);
    // The arguments of `function`; the current token is the first after its '('. Leaves the
    // parser after the closing ')' (or at the token that ended the arguments).
    void parse_arguments(css_value& function);

    const css_token& current() const { return current_; }

private:
    void step();
    void skip_whitespace();
    bool read_common_value(css_value_list& out);
    void read_function(css_value_list& out);

    const char* pos_;
    const char* end_;
    css_token current_;
    css_token next_;
    int depth_ = 0;
};

// '#' and 3, 4, 6 or 8 hexadecimal digits (RGB, RGBA, RRGGBB, RRGGBBAA; missing alpha FF).
bool parse_css_hex_color(substring text, float_color& out);
// A hex colour, "transparent", or one of the 148 CSS colour names (case and blanks ignored).
bool parse_css_color_text(substring text, float_color& out);
// A hex colour or an X11 colour keyword ("gray" is BEBEBE, "green" 00FF00), alpha 255.
bool parse_css_color_keyword(substring text, color& out);
