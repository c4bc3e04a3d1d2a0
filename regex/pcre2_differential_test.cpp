// Differential test of the own engine against PCRE2 on a fixed-seed corpus of random patterns
// from the accepted language and random subjects (ASCII and non-ASCII): the same match or no
// match, the same span, the same captures. Both compilers are checked.
//
// Each random pattern is generated as a tree and written twice: in this engine's syntax (using
// its many spellings: escapes, counted forms, option tokens, extended mode) and as an equivalent
// PCRE2 pattern in which every construct whose meaning differs is spelled out explicitly:
//   - \w, \s, \d, \h, \b, \B and the POSIX and \p names use this engine's Unicode definitions
//     (PCRE2's \h is horizontal space, its \w and \s use other categories);
//   - option m (dot matches newline) is PCRE2's s; ^ and $ always work per line (MULTILINE);
//   - \Z is \z; {0}, {,} and {0,0} repeat without bound; {,m} is {0,m};
//   - nested classes and && intersections become alternations and look-aheads;
//   - with option i, \p{Lu}, \p{Ll}, [:upper:] and [:lower:] mean every letter, and named
//     classes are not case-folded (PCRE2 would fold the ASCII range onto U+212A and U+017F).
// Subjects use code points whose general category and case orbit are the same in Unicode 7.0
// (this engine) and in PCRE2's newer tables.
//
// Excluded, because the meaning differs by design:
//   - patterns in which a repeated part can match the empty string. The automaton never takes an
//     iteration that matches empty and comes back to the state it started from, where PCRE2 takes
//     one such iteration and then leaves the loop, so captures can differ (and, with look-aheads
//     and assertions in the loop, spans). CaptureGroupsNeverMoveAMatch below checks such patterns
//     for their spans, with and without their groups and against PCRE2. The direct compiler is
//     only meant for patterns without such parts at all;
//   - code points above U+10FFFF and U+10FFFF itself (never a member of a negated range list);
//   - quantified assertions and look-aheads (PCRE2 caps them at one repetition).
// Patterns refused as too large (nested counted repetitions of optional parts with captures or
// look-aheads can make the automaton's paths grow exponentially) are counted and must stay rare;
// subjects on which PCRE2 reaches its own backtracking limit are skipped.

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "char_class.h"
#include "regex_pattern_set.h"
#include "regex_program.h"
#include "regex_scratch.h"
#include "unicode.h"

namespace {

const char32_t k_alphabet[] = {
    // ASCII: letters with interesting orbits, digits, white space and every metacharacter.
    U'a',
    U'b',
    U'c',
    U'x',
    U'y',
    U'A',
    U'B',
    U'C',
    U'K',
    U'k',
    U's',
    U'S',
    U'0',
    U'1',
    U'9',
    U' ',
    U'_',
    U'-',
    U'.',
    U'\n',
    U'\t',
    U'\r',
    U'"',
    U'\'',
    U'\\',
    U'#',
    U'&',
    U'^',
    U'$',
    U'|',
    U'*',
    U'+',
    U'?',
    U'(',
    U')',
    U'{',
    U'}',
    U'[',
    U']',
    U'/',
    U',',
    U':',
    U'<',
    U'=',
    U'!',
    U'%',
    U'~',
    // One or more code points of every general category, and long case orbits.
    0x00E9,
    0x00C9,
    0x00DF,
    0x1E9E,
    0x01C4,
    0x01C5,
    0x01C6,
    0x02B0,
    0x05D0,
    0x0300,
    0x0903,
    0x20DD,
    0x0663,
    0x2163,
    0x00B2,
    0x203F,
    0x2013,
    0x00AB,
    0x00BB,
    0x00A1,
    0x2211,
    0x20AC,
    0x02DC,
    0x00A9,
    0x00A0,
    0x2028,
    0x2029,
    0x0085,
    0x00AD,
    0xE000,
    0x212A,
    0x017F,
    0x03A3,
    0x03C3,
    0x03C2,
    0x2126,
    0x03C9,
    0x03A9,
    0x00B5,
    0x03BC,
    0x039C,
    0x1F600,
    0x4E2D,
    0x10400,
    0x10428,
    0x3000,
    0x0394,
    0x03B4,
};
constexpr size_t k_alphabet_size = sizeof k_alphabet / sizeof k_alphabet[0];

std::string utf8_of_char(char32_t c) {
    char out[5];
    utf8_encode_cstring(c, out);
    return out;
}

std::string hex_escape(char32_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\x{%X}", static_cast<unsigned>(c));
    return buf;
}

struct options {
    bool i = false; // ignore case
    bool m = false; // dot matches newline
    bool x = false; // extended
};

// One generated piece: our spelling, PCRE2's, a string it is likely to match, and whether it can
// match the empty string.
struct piece {
    std::string ours;
    std::string pcre;
    std::string sample;
    bool nullable = false;
};

// A single-character matcher of a class, for the PCRE2 side.
struct class_piece {
    std::string ours;
    std::string pcre; // matches exactly one code point
    std::vector<char32_t> examples;
};

class pattern_generator {
public:
    // With `look_behind`, atoms include look-behinds (pattern_generator::look_behind).
    explicit pattern_generator(uint32_t seed, bool look_behind = false)
        : m_rng(seed), m_look_behind(look_behind) {}

    // A pattern and whether some repeated part of it can match the empty string.
    piece generate() {
        m_groups = 0;
        m_nullable_loop = false;
        options o;
        // A pattern-wide option token now and then.
        if (!chance(8))
            return alternation(3, o);
        piece p;
        {
            bool i = chance(2);
            std::string prefix = i ? "(?i)" : "(?m)";
            options inner;
            inner.i = i;
            inner.m = !i;
            piece body = alternation(3, inner);
            p.ours = prefix + body.ours;
            p.pcre = (i ? "(?i)" : "(?s)") + body.pcre;
            p.sample = body.sample;
            p.nullable = body.nullable;
        }
        return p;
    }

    bool nullable_loop() const { return m_nullable_loop; }
    const std::vector<std::string>& behind_samples() const { return m_behind_samples; }
    int groups() const { return m_groups; }

    std::string random_subject() {
        std::string s;
        int n = static_cast<int>(m_rng() % 10);
        for (int k = 0; k < n; ++k)
            s += utf8_of_char(random_char());
        return s;
    }

    // The sample, mutated or embedded in random text.
    std::string variant(const std::string& sample) {
        switch (m_rng() % 4) {
        case 0:
            return sample;
        case 1:
            return random_subject() + sample + random_subject();
        case 2: {
            std::u32string cps = utf8_to_u32string(sample);
            if (!cps.empty()) {
                size_t at = m_rng() % cps.size();
                if (chance(2))
                    cps.erase(at, 1);
                else
                    cps.insert(cps.begin() + at, random_char());
            }
            return utf32_to_string(cps);
        }
        default:
            return sample + sample;
        }
    }

private:
    bool chance(int n) { return m_rng() % n == 0; }
    char32_t random_char() { return k_alphabet[m_rng() % k_alphabet_size]; }

    piece alternation(int depth, const options& o) {
        int n = chance(3) ? 1 + static_cast<int>(m_rng() % 3) : 1;
        piece out;
        int pick = static_cast<int>(m_rng() % n);
        for (int k = 0; k < n; ++k) {
            piece s = sequence(depth, o);
            if (k) {
                out.ours += "|";
                out.pcre += "|";
            }
            out.ours += s.ours;
            out.pcre += s.pcre;
            out.nullable = out.nullable || s.nullable;
            if (k == pick)
                out.sample = s.sample;
        }
        return out;
    }

    piece sequence(int depth, const options& o) {
        int n = static_cast<int>(m_rng() % 4) + (depth > 2 ? 1 : 0);
        piece out;
        out.nullable = true;
        for (int k = 0; k < n; ++k) {
            piece item = quantified(depth, o);
            if (o.x && chance(2))
                out.ours += chance(2) ? " \t" : " # note\n ";
            out.ours += item.ours;
            out.pcre += item.pcre;
            out.sample += item.sample;
            out.nullable = out.nullable && item.nullable;
        }
        return out;
    }

    piece quantified(int depth, const options& o) {
        bool quantifiable = true;
        piece atom_piece = atom(depth, o, quantifiable);
        if (!quantifiable || !chance(3) || (atom_piece.nullable && !chance(4)))
            return atom_piece;
        uint32_t min = 0;
        int max = -1; // -1: no upper bound
        std::string ours;
        switch (m_rng() % 8) {
        case 0:
            max = 1;
            ours = chance(3) ? "{,1}" : "?";
            break;
        case 1:
            ours = chance(4) ? (chance(2) ? "{0}" : "{,}") : "*";
            break;
        case 2:
            min = 1;
            ours = chance(4) ? "{1,}" : "+";
            break;
        case 3:
            min = 1 + m_rng() % 3;
            max = static_cast<int>(min);
            ours = "{" + std::to_string(min) + "}";
            break;
        case 4:
            min = m_rng() % 3;
            ours = "{" + std::to_string(min) + ",}";
            if (min == 0)
                ours = chance(2) ? "{0,}" : "{0,0}";
            break;
        case 5:
            max = 1 + static_cast<int>(m_rng() % 3);
            ours = "{," + std::to_string(max) + "}";
            break;
        default:
            min = m_rng() % 3;
            max = static_cast<int>(min + 1 + m_rng() % 2);
            ours = "{" + std::to_string(min) + "," + std::to_string(max) + "}";
            break;
        }
        bool lazy = chance(3);
        std::string pcre = max < 0 ? "{" + std::to_string(min) + ",}"
                                   : "{" + std::to_string(min) + "," + std::to_string(max) + "}";
        if (lazy) {
            ours += "?";
            pcre += "?";
        }
        if (atom_piece.nullable)
            m_nullable_loop = true;
        piece out;
        out.ours = atom_piece.ours + ours;
        out.pcre = "(?:" + atom_piece.pcre + ")" + pcre;
        int reps = static_cast<int>(min) + static_cast<int>(m_rng() % 3);
        if (max >= 0 && reps > max)
            reps = max;
        for (int k = 0; k < reps; ++k)
            out.sample += atom_piece.sample;
        out.nullable = min == 0 || atom_piece.nullable;
        return out;
    }

    // A dot, its sample a random character it matches (no line feed without the m flag).
    piece any_char(const options& o) {
        piece p;
        p.ours = ".";
        p.pcre = ".";
        char32_t c = random_char();
        p.sample = utf8_of_char(c == '\n' && !o.m ? U'a' : c);
        return p;
    }

    piece atom(int depth, const options& o, bool& quantifiable) {
        int choice = static_cast<int>(m_rng() % (depth > 0 ? (m_look_behind ? 19 : 16) : 9));
        if (choice >= 16) {
            quantifiable = false;
            return look_behind(depth, o, true);
        }
        switch (choice) {
        case 0:
        case 1:
        case 2:
        case 3:
            return literal(o);
        case 4:
            return any_char(o);
        case 5:
        case 6:
            return from_class(bracket_class(depth > 1 ? 2 : 0, o), o);
        case 7:
            return from_class(named_escape(o), o);
        case 8:
            quantifiable = false;
            return anchor();
        case 9:
        case 10: { // capture group
            m_groups++;
            piece inner = alternation(depth - 1, o);
            return {"(" + inner.ours + ")", "(" + inner.pcre + ")", inner.sample, inner.nullable};
        }
        case 11: {
            piece inner = alternation(depth - 1, o);
            return {"(?:" + inner.ours + ")", "(?:" + inner.pcre + ")", inner.sample,
                    inner.nullable};
        }
        case 12:
        case 13:
            return option_group(depth, o);
        default: { // look-ahead
            quantifiable = false;
            bool negative = chance(2);
            piece body = alternation(depth - 1, o);
            piece p;
            p.ours = std::string(negative ? "(?!" : "(?=") + body.ours + ")";
            p.pcre = std::string(negative ? "(?!" : "(?=") + body.pcre + ")";
            p.nullable = true;
            return p;
        }
        }
    }

    // A look-behind whose alternatives each have one length (zero to a few characters, of
    // different lengths across alternatives), without captures, look-aheads or \z, and holding a
    // negative look-behind only inside a negative one: what the engine and Oniguruma both take.
    // Its body's sample is kept for the subjects (behind_samples).
    piece look_behind(int depth, const options& o, bool allow_negative) {
        bool negative = allow_negative && chance(2);
        int n = 1 + static_cast<int>(m_rng() % 3);
        int pick = static_cast<int>(m_rng() % n);
        piece out;
        std::string sample;
        for (int k = 0; k < n; ++k) {
            piece branch;
            for (int items = static_cast<int>(m_rng() % 4); items > 0; --items) {
                piece item = fixed_item(depth, o, negative);
                branch.ours += item.ours;
                branch.pcre += item.pcre;
                branch.sample += item.sample;
            }
            out.ours += (k ? "|" : "") + branch.ours;
            out.pcre += (k ? "|" : "") + branch.pcre;
            if (k == pick)
                sample = branch.sample;
        }
        m_behind_samples.push_back(sample);
        const char* open = negative ? "(?<!" : "(?<=";
        out.ours = open + out.ours + ")";
        out.pcre = open + out.pcre + ")";
        out.nullable = true;
        return out;
    }

    piece fixed_item(int depth, const options& o, bool inside_negative) {
        switch (m_rng() % 9) {
        case 0:
        case 1:
            return literal(o);
        case 2:
            return any_char(o);
        case 3:
            return from_class(bracket_class(depth > 1 ? 2 : 0, o), o);
        case 4:
            return from_class(named_escape(o), o);
        case 5: {
            piece p = anchor();
            while (p.ours == "\\z" || p.ours == "\\Z")
                p = anchor();
            p.sample.clear();
            return p;
        }
        case 6: {
            piece x = literal(o);
            int times = 1 + static_cast<int>(m_rng() % 3);
            piece p;
            p.ours = x.ours + "{" + std::to_string(times) + "}";
            p.pcre = "(?:" + x.pcre + "){" + std::to_string(times) + "}";
            for (int k = 0; k < times; ++k)
                p.sample += x.sample;
            return p;
        }
        case 7:
            if (depth > 1) {
                piece p = look_behind(depth - 1, o, inside_negative);
                p.sample.clear();
                return p;
            }
            return literal(o);
        default: {
            piece x = from_class(named_escape(o), o);
            piece p;
            p.ours = "(?:" + x.ours + ")";
            p.pcre = "(?:" + x.pcre + ")";
            p.sample = x.sample;
            return p;
        }
        }
    }

    piece option_group(int depth, const options& o) {
        options inner = o;
        std::string on;
        std::string off;
        std::string pcre_on;
        std::string pcre_off;
        auto pick = [&](char letter, bool& flag, const char* pcre_letter) {
            int r = static_cast<int>(m_rng() % 3);
            if (r == 1) {
                on += letter;
                pcre_on += pcre_letter;
                flag = true;
            } else if (r == 2) {
                off += letter;
                pcre_off += pcre_letter;
                flag = false;
            }
        };
        pick('i', inner.i, "i");
        pick('m', inner.m, "s");
        pick('x', inner.x, "");
        if (on.empty() && off.empty()) {
            on = "i";
            pcre_on = "i";
            inner.i = true;
        }
        std::string letters = on + (off.empty() ? "" : "-" + off);
        std::string pcre_letters = pcre_on + (pcre_off.empty() ? "" : "-" + pcre_off);
        if (pcre_letters == "-")
            pcre_letters = "";
        piece body = alternation(depth - 1, inner);
        piece p;
        // Either a scoped group, or an option token at the start of a plain group.
        if (chance(2))
            p.ours = "(?" + letters + ":" + body.ours + ")";
        else
            p.ours = "(?:(?" + letters + ")" + body.ours + ")";
        p.pcre = "(?" + pcre_letters + ":" + body.pcre + ")";
        p.sample = body.sample;
        p.nullable = body.nullable;
        return p;
    }

    // A literal in one of this engine's many spellings.
    std::string spell(char32_t c, bool in_class, const options& o) {
        bool meta = in_class
                        ? std::u32string_view(U"]\\[-&^:").find(c) != std::u32string::npos
                        : std::u32string_view(U"$^|).[?*+{(\\").find(c) != std::u32string::npos;
        bool space = c == ' ' || c == '#' || (c >= 0x09 && c <= 0x0D);
        if (!in_class && o.x && space)
            return hex_escape(c);
        int form = static_cast<int>(m_rng() % 8);
        if (form == 0)
            return hex_escape(c);
        if (form == 1 && c < 256) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(c));
            return buf;
        }
        if (form == 2 && c < 64) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\0%02o", static_cast<unsigned>(c));
            return buf;
        }
        if (form == 3) {
            switch (c) {
            case '\t':
                return "\\t";
            case '\n':
                return "\\n";
            case '\r':
                return "\\r";
            case 0x0C:
                return "\\f";
            case 0x1B:
                return "\\e";
            case 0x0B:
                return "\\v";
            default:
                break;
            }
            if (c >= 1 && c <= 26)
                return std::string("\\c") + static_cast<char>('a' + c - 1);
        }
        if (meta || c == '\n' || c == '\r')
            return c < 128 && !(c >= '0' && c <= '9') && !std::isalpha(static_cast<int>(c))
                       ? std::string("\\") + static_cast<char>(c)
                       : hex_escape(c);
        return utf8_of_char(c);
    }

    char32_t case_variant(char32_t c, const options& o) {
        if (!o.i)
            return c;
        uint32_t orbit[8];
        int n = char_class::case_orbit(c, orbit);
        return orbit[m_rng() % n];
    }

    piece literal(const options& o) {
        char32_t c = random_char();
        piece p;
        p.ours = spell(c, false, o);
        p.pcre = hex_escape(c);
        p.sample = utf8_of_char(case_variant(c, o));
        return p;
    }

    piece anchor() {
        piece p;
        p.nullable = true;
        static const char* const k_word = "[\\p{L}\\p{M}\\p{Nd}\\p{Pc}]";
        switch (m_rng() % 7) {
        case 0:
            p.ours = "^";
            p.pcre = "^";
            break;
        case 1:
            p.ours = "$";
            p.pcre = "$";
            break;
        case 2:
            p.ours = "\\A";
            p.pcre = "\\A";
            break;
        case 3:
            p.ours = "\\z";
            p.pcre = "\\z";
            break;
        case 4:
            p.ours = "\\Z";
            p.pcre = "\\z";
            break;
        case 5:
            p.ours = "\\b";
            p.pcre = std::string("(?:(?<=") + k_word + ")(?!" + k_word + ")|(?<!" + k_word +
                     ")(?=" + k_word + "))";
            break;
        default:
            p.ours = "\\B";
            p.pcre = std::string("(?:(?<=") + k_word + ")(?=" + k_word + ")|(?<!" + k_word +
                     ")(?!" + k_word + "))";
            break;
        }
        return p;
    }

    piece from_class(const class_piece& c, const options&) {
        piece p;
        p.ours = c.ours;
        p.pcre = c.pcre;
        p.sample = utf8_of_char(c.examples.empty() ? random_char()
                                                   : c.examples[m_rng() % c.examples.size()]);
        return p;
    }

    // \w-style escapes, \p{...}: our spelling and PCRE2's, not case-folded.
    class_piece named_escape(const options& o) {
        struct named {
            const char* ours;
            const char* pcre;
        };
        static const named k_names[] = {
            {"\\w", "[\\p{L}\\p{M}\\p{Nd}\\p{Pc}]"},
            {"\\W", "[^\\p{L}\\p{M}\\p{Nd}\\p{Pc}]"},
            {"\\s", "[\\t-\\r\\p{Z}]"},
            {"\\S", "[^\\t-\\r\\p{Z}]"},
            {"\\d", "\\p{Nd}"},
            {"\\D", "\\P{Nd}"},
            {"\\h", "[0-9a-fA-F]"},
            {"\\H", "[^0-9a-fA-F]"},
            {"\\p{L&}", "\\p{L&}"},
            {"\\p{Lt}", "\\p{Lt}"},
            {"\\p{Lm}", "\\p{Lm}"},
            {"\\p{Lo}", "\\p{Lo}"},
            {"\\p{Mn}", "\\p{Mn}"},
            {"\\p{Nl}", "\\p{Nl}"},
            {"\\p{Pd}", "\\p{Pd}"},
            {"\\p{Pi}", "\\p{Pi}"},
            {"\\p{So}", "\\p{So}"},
            {"\\p{Zs}", "\\p{Zs}"},
            {"\\p{Cc}", "\\p{Cc}"},
            {"\\p{Cf}", "\\p{Cf}"},
            {"\\p{Co}", "\\p{Co}"},
            {"\\p{Letter}", "\\p{L}"},
            {"\\p{N}", "\\p{N}"},
            {"\\p{Punctuation}", "\\p{P}"},
            {"\\p{S}", "\\p{S}"},
            {"\\p{Separator}", "\\p{Z}"},
            {"\\p{M}", "\\p{M}"},
            {"\\P{Other_Symbol}", "\\P{So}"},
            {"\\p{^Currency_Symbol}", "\\P{Sc}"},
            {"\\P{^Decimal_Number}", "\\p{Nd}"},
            {"\\p{Alpha}", "[\\p{L}\\p{M}]"},
            {"\\p{Blank}", "[\\p{Zs}\\t]"},
            {"\\p{Punct}", "\\p{P}"},
            {"\\p{XDigit}", "[0-9a-fA-F]"},
        };
        class_piece c;
        int which = static_cast<int>(m_rng() % (std::size(k_names) + 4));
        if (which >= static_cast<int>(std::size(k_names))) {
            // The cased categories, which mean every letter with option i.
            static const char* const k_cased[] = {"\\p{Lu}", "\\p{Ll}", "\\p{Uppercase_Letter}",
                                                  "\\p{Lower}"};
            static const char* const k_cased_pcre[] = {"\\p{Lu}", "\\p{Ll}", "\\p{Lu}", "\\p{Ll}"};
            int k = which - static_cast<int>(std::size(k_names));
            c.ours = k_cased[k];
            c.pcre = std::string("(?-i:") + (o.i ? "\\p{L}" : k_cased_pcre[k]) + ")";
        } else {
            c.ours = k_names[which].ours;
            c.pcre = std::string("(?-i:") + k_names[which].pcre + ")";
        }
        return c;
    }

    class_piece posix(const options& o) {
        struct named {
            const char* name;
            const char* pcre;
        };
        static const named k_posix[] = {
            {"alnum", "[\\p{L}\\p{M}\\p{Nd}]"},
            {"alpha", "[\\p{L}\\p{M}]"},
            {"ascii", "[\\x{0}-\\x{7F}]"},
            {"blank", "[\\p{Zs}\\t]"},
            {"cntrl", "\\p{Cc}"},
            {"digit", "\\p{Nd}"},
            {"graph", "[^\\p{Cc}\\p{Cs}\\p{Cn}\\p{Z}\\t-\\r]"},
            {"punct", "\\p{P}"},
            {"space", "[\\t-\\r\\p{Z}]"},
            {"xdigit", "[0-9a-fA-F]"},
            {"word", "[\\p{L}\\p{M}\\p{Nd}\\p{Pc}]"},
            {"print", "(?:[^\\p{Cc}\\p{Cs}\\p{Cn}]|[\\p{Z}\\t-\\r])"},
            {"lower", nullptr},
            {"upper", nullptr},
        };
        const named& n = k_posix[m_rng() % std::size(k_posix)];
        class_piece c;
        c.ours = std::string("[:") + n.name + ":]";
        std::string pcre = n.pcre ? n.pcre
                           : o.i  ? "\\p{L}"
                                  : (std::string(n.name) == "lower" ? "\\p{Ll}" : "\\p{Lu}");
        c.pcre = "(?-i:" + pcre + ")";
        return c;
    }

    // The items of a bracket class (without the brackets).
    class_piece items(int depth, const options& o) {
        class_piece out;
        std::vector<std::string> bracket; // literals and ranges, PCRE2 bracket syntax
        std::vector<std::string> others;  // single-character matchers
        int n = 1 + static_cast<int>(m_rng() % 3);
        for (int k = 0; k < n; ++k) {
            int kind = static_cast<int>(m_rng() % (depth > 0 ? 6 : 5));
            if (kind <= 1) {
                char32_t c = random_char();
                out.ours += spell(c, true, o);
                bracket.push_back(hex_escape(c));
                out.examples.push_back(case_variant(c, o));
            } else if (kind == 2) {
                char32_t a = random_char();
                char32_t b = random_char();
                if (a > b)
                    std::swap(a, b);
                out.ours += spell(a, true, o) + "-" + spell(b, true, o);
                bracket.push_back(hex_escape(a) + "-" + hex_escape(b));
                for (char32_t c : k_alphabet) {
                    if (c >= a && c <= b)
                        out.examples.push_back(c);
                }
            } else if (kind == 3) {
                class_piece e = named_escape(o);
                out.ours += e.ours;
                others.push_back(e.pcre);
            } else if (kind == 4) {
                class_piece p = posix(o);
                out.ours += p.ours;
                others.push_back(p.pcre);
            } else {
                class_piece nested = bracket_class(depth - 1, o);
                out.ours += nested.ours;
                others.push_back(nested.pcre);
                out.examples.insert(out.examples.end(), nested.examples.begin(),
                                    nested.examples.end());
            }
        }
        std::vector<std::string> parts = others;
        if (!bracket.empty()) {
            std::string b = "[";
            for (const std::string& s : bracket)
                b += s;
            parts.insert(parts.begin(), b + "]");
        }
        if (parts.size() == 1) {
            out.pcre = parts[0];
        } else {
            out.pcre = "(?:";
            for (size_t k = 0; k < parts.size(); ++k)
                out.pcre += (k ? "|" : "") + parts[k];
            out.pcre += ")";
        }
        return out;
    }

    class_piece bracket_class(int depth, const options& o) {
        bool negated = chance(4);
        class_piece first = items(depth, o);
        class_piece c;
        if (chance(5)) {
            class_piece second = items(depth, o);
            c.ours = first.ours + "&&" + second.ours;
            c.pcre = "(?:(?=" + first.pcre + ")" + second.pcre + ")";
        } else {
            c.ours = first.ours;
            c.pcre = first.pcre;
            c.examples = first.examples;
        }
        c.ours = std::string(negated ? "[^" : "[") + c.ours + "]";
        if (negated) {
            c.pcre = "(?:(?!" + c.pcre + ")(?s:.))";
            c.examples.clear();
        }
        return c;
    }

    std::mt19937 m_rng;
    bool m_look_behind;
    int m_groups = 0;
    bool m_nullable_loop = false;
    std::vector<std::string> m_behind_samples;
};

// Our result in the same form as PCRE2's: "none" or offsets of the span and every group.
std::string ours(const regex_program& program, const std::string& text, regex_scratch& scratch) {
    substring span;
    std::vector<substring> captures;
    if (!program.match_with(text, text, &span, &captures, scratch))
        return "none";
    auto offset = [&](const char* p) { return std::to_string(p - text.data()); };
    std::string out = offset(span.begin) + "," + offset(span.end);
    for (const substring& c : captures)
        out += c.begin ? " " + offset(c.begin) + "," + offset(c.end) : std::string(" -");
    return out;
}

class pcre2_pattern {
public:
    // `match_limit`: PCRE2's backtracking limit per search (0: its default).
    explicit pcre2_pattern(const std::string& pattern, uint32_t match_limit = 0) {
        int error = 0;
        PCRE2_SIZE offset = 0;
        m_code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                               PCRE2_UTF | PCRE2_MULTILINE, &error, &offset, nullptr);
        if (!m_code) {
            PCRE2_UCHAR buffer[256];
            pcre2_get_error_message(error, buffer, sizeof buffer);
            m_error = reinterpret_cast<char*>(buffer);
            return;
        }
        m_data = pcre2_match_data_create_from_pattern(m_code, nullptr);
        if (match_limit) {
            m_context = pcre2_match_context_create(nullptr);
            pcre2_set_match_limit(m_context, match_limit);
        }
    }
    ~pcre2_pattern() {
        pcre2_match_context_free(m_context);
        pcre2_match_data_free(m_data);
        pcre2_code_free(m_code);
    }
    pcre2_pattern(const pcre2_pattern&) = delete;
    pcre2_pattern& operator=(const pcre2_pattern&) = delete;

    const std::string& error() const { return m_error; }

    std::string run(const std::string& text, int groups) {
        int rc = pcre2_match(m_code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                             m_data, m_context);
        if (rc == PCRE2_ERROR_NOMATCH)
            return "none";
        if (rc < 0)
            return "pcre2 error " + std::to_string(rc);
        PCRE2_SIZE* v = pcre2_get_ovector_pointer(m_data);
        std::string out = std::to_string(v[0]) + "," + std::to_string(v[1]);
        for (int g = 1; g <= groups; ++g) {
            if (g < rc && v[2 * g] != PCRE2_UNSET)
                out += " " + std::to_string(v[2 * g]) + "," + std::to_string(v[2 * g + 1]);
            else
                out += " -";
        }
        return out;
    }

private:
    pcre2_code* m_code = nullptr;
    pcre2_match_data* m_data = nullptr;
    pcre2_match_context* m_context = nullptr;
    std::string m_error;
};

struct corpus_stats {
    int compared = 0;       // patterns checked against PCRE2
    int nullable_loops = 0; // excluded, see the top of the file
    int too_large = 0;      // refused by the size bounds
    int subjects = 0;
    int matches = 0;
    int pcre2_limits = 0;
};

// Checks `count` patterns of the corpus, starting at seed `first` (pattern k has seed k).
std::string seed_trace(uint32_t seed, const piece& p) {
    return "seed " + std::to_string(seed) + ": ours /" + p.ours + "/ pcre2 /" + p.pcre + "/";
}

// The pattern compiled by the automaton compiler and by the direct one (and into `set` when one is
// given): true when it is to be compared. One too large for the engine is counted and skipped; any
// other refusal is a failure.
bool compile_for_comparison(const piece& p, regex_program& automaton, regex_program& direct,
                            regex_pattern_set* set, corpus_stats& stats, int& failures) {
    std::string message;
    bool compiled = automaton.compile(p.ours, 0, &message) &&
                    direct.compile(p.ours, regex_program::direct, &message);
    if (!compiled && message == "Pattern is too large") {
        ++stats.too_large;
        return false;
    }
    if (!compiled || (set && set->compile({{p.ours, 0, -1}}) != 0)) {
        ADD_FAILURE() << "does not compile: " << message;
        ++failures;
        return false;
    }
    return true;
}

void run_corpus(uint32_t first, int count, corpus_stats& stats) {
    regex_scratch scratch;
    int failures = 0;
    for (uint32_t seed = first; stats.compared < count && failures < 10; ++seed) {
        pattern_generator gen(seed);
        piece p = gen.generate();
        if (gen.nullable_loop()) {
            ++stats.nullable_loops;
            continue;
        }
        SCOPED_TRACE(seed_trace(seed, p));
        regex_program automaton;
        regex_program direct;
        if (!compile_for_comparison(p, automaton, direct, nullptr, stats, failures))
            continue;
        pcre2_pattern reference(p.pcre);
        if (!reference.error().empty()) {
            ADD_FAILURE() << "PCRE2 does not compile: " << reference.error();
            ++failures;
            continue;
        }
        ++stats.compared;
        std::vector<std::string> subjects{p.sample, gen.variant(p.sample), gen.variant(p.sample),
                                          gen.random_subject(), gen.random_subject()};
        for (const std::string& text : subjects) {
            std::string expected = reference.run(text, gen.groups());
            if (expected.starts_with("pcre2 error")) {
                ++stats.pcre2_limits;
                continue;
            }
            ++stats.subjects;
            stats.matches += expected != "none";
            std::string from_automaton = ours(automaton, text, scratch);
            std::string from_direct = ours(direct, text, scratch);
            if (from_automaton != expected || from_direct != expected) {
                ADD_FAILURE() << "subject \"" << text << "\": automaton " << from_automaton
                              << ", direct " << from_direct << ", PCRE2 " << expected;
                ++failures;
                break;
            }
        }
    }
}

// 10^5 patterns in shards, so that the test runner can spread them over its cores.
constexpr int k_shard_size = 10000;

class Pcre2Differential : public ::testing::TestWithParam<uint32_t> {};

TEST_P(Pcre2Differential, SameMatchesAsPcre2) {
    corpus_stats stats;
    run_corpus(GetParam() * 1000000u, k_shard_size, stats);
    EXPECT_EQ(stats.compared, k_shard_size);
    // The corpus must exercise matches, not only failures to match.
    EXPECT_GT(stats.matches, stats.subjects / 4);
    EXPECT_LT(stats.too_large, k_shard_size / 500);
    EXPECT_LT(stats.pcre2_limits, stats.subjects / 500);
    std::printf("compared %d, excluded %d with empty loops, %d too large; %d subjects, %d "
                "matches\n",
                stats.compared, stats.nullable_loops, stats.too_large, stats.subjects,
                stats.matches);
}

INSTANTIATE_TEST_SUITE_P(Shards, Pcre2Differential, ::testing::Range(0u, 10u));

// Ours from byte `start` of the text, the text before it in view, in both forms the engine runs:
// a program over UTF-8 and a one-pattern set over code points (the lexer's form); the second's
// offsets are turned back into bytes. "differ" when the two disagree.
std::string ours_from(const regex_program& program, const regex_pattern_set& set,
                      const std::string& text, size_t start, regex_scratch& scratch) {
    substring span;
    std::vector<substring> captures;
    std::string utf8 = "none";
    substring range(text.data() + start, text.data() + text.size());
    if (program.match_with(range, text, &span, &captures, scratch)) {
        auto offset = [&](const char* p) { return std::to_string(p - text.data()); };
        utf8 = offset(span.begin) + "," + offset(span.end);
        for (const substring& c : captures)
            utf8 += c.begin ? " " + offset(c.begin) + "," + offset(c.end) : std::string(" -");
    }
    std::u32string code_points = utf8_to_u32string(text);
    std::vector<size_t> byte_of(code_points.size() + 1, 0);
    size_t first = 0;
    for (size_t k = 0; k < code_points.size(); ++k) {
        byte_of[k + 1] = byte_of[k] + utf8_of_char(code_points[k]).size();
        if (byte_of[k] < start)
            first = k + 1;
    }
    usubstring whole(code_points.data(), code_points.data() + code_points.size());
    usubstring from(code_points.data() + first, whole.end);
    usubstring uspan;
    std::vector<usubstring> ucaptures;
    std::string utf32 = "none";
    if (set.run(from, whole, 0, &uspan, ucaptures, scratch) == 0) {
        auto offset = [&](const char32_t* p) {
            return std::to_string(byte_of[static_cast<size_t>(p - code_points.data())]);
        };
        utf32 = offset(uspan.begin) + "," + offset(uspan.end);
        for (const usubstring& c : ucaptures)
            utf32 += c.begin ? " " + offset(c.begin) + "," + offset(c.end) : std::string(" -");
    }
    return utf8 == utf32 ? utf8 : "differ: " + utf8 + " / " + utf32;
}

// The corpus with look-behinds: patterns from seed `first` on, each subject searched from every
// character, against PCRE2 searching from the same offset. Both compilers and both text forms.
void run_behind_corpus(uint32_t first, int count, corpus_stats& stats) {
    regex_scratch scratch;
    int failures = 0;
    for (uint32_t seed = first; stats.compared < count && failures < 10; ++seed) {
        pattern_generator gen(seed, true);
        piece p = gen.generate();
        if (gen.nullable_loop()) {
            ++stats.nullable_loops;
            continue;
        }
        SCOPED_TRACE(seed_trace(seed, p));
        regex_program automaton;
        regex_program direct;
        regex_pattern_set set;
        if (!compile_for_comparison(p, automaton, direct, &set, stats, failures))
            continue;
        // The search from character k is PCRE2's search from the subject start for the first
        // match after k characters: its own start offset is not used, because PCRE2 10.42 does
        // not let a look-behind nested in a look-behind (as \b and \B are spelled for it) look
        // back past that offset.
        std::vector<std::unique_ptr<pcre2_pattern>> from_k;
        auto reference = [&](size_t k) -> pcre2_pattern& {
            while (from_k.size() <= k) {
                from_k.push_back(std::make_unique<pcre2_pattern>(
                    "\\A(?s:.){" + std::to_string(from_k.size()) + "}(?s:.)*?\\K(?:" + p.pcre + ")",
                    1000000));
            }
            return *from_k[k];
        };
        if (!reference(0).error().empty()) {
            ADD_FAILURE() << "PCRE2 does not compile: " << reference(0).error();
            ++failures;
            continue;
        }
        ++stats.compared;
        std::vector<std::string> subjects{p.sample, gen.variant(p.sample), gen.random_subject()};
        for (const std::string& behind : gen.behind_samples()) {
            subjects.push_back(behind + p.sample);
            subjects.push_back(gen.variant(behind + p.sample));
        }
        if (subjects.size() > 7)
            subjects.resize(7);
        for (const std::string& text : subjects) {
            std::vector<size_t> starts{0};
            for (char32_t c : utf8_to_u32string(text))
                starts.push_back(starts.back() + utf8_of_char(c).size());
            for (size_t k = 0; k < starts.size() && failures < 10; ++k) {
                size_t from = starts[k];
                std::string expected = reference(k).run(text, gen.groups());
                if (expected.starts_with("pcre2 error")) {
                    // Its backtracking limit: the rest of this pattern is left out too, since
                    // every later search of it would go as far.
                    ++stats.pcre2_limits;
                    goto next_pattern;
                }
                ++stats.subjects;
                stats.matches += expected != "none";
                std::string from_automaton = ours_from(automaton, set, text, from, scratch);
                std::string from_direct = ours_from(direct, set, text, from, scratch);
                if (from_automaton != expected || from_direct != expected) {
                    ADD_FAILURE() << "subject \"" << text << "\" from byte " << from
                                  << ": automaton " << from_automaton << ", direct " << from_direct
                                  << ", PCRE2 " << expected;
                    ++failures;
                }
            }
        }
    next_pattern:;
    }
}

class Pcre2LookBehindDifferential : public ::testing::TestWithParam<uint32_t> {};

TEST_P(Pcre2LookBehindDifferential, SameMatchesAsPcre2FromEveryStart) {
    corpus_stats stats;
    run_behind_corpus(50000000u + GetParam() * 1000000u, 2000, stats);
    EXPECT_EQ(stats.compared, 2000);
    EXPECT_GT(stats.matches, stats.subjects / 4);
    EXPECT_LT(stats.too_large, 2000 / 500);
    // Patterns on which PCRE2 reached its backtracking limit: at most 1 in 200.
    EXPECT_LT(stats.pcre2_limits, 2000 / 200);
    std::printf("compared %d, excluded %d with empty loops, %d too large; %d searches, %d "
                "matches; PCRE2 reached its limit on %d patterns (%.2f%%)\n",
                stats.compared, stats.nullable_loops, stats.too_large, stats.subjects,
                stats.matches, stats.pcre2_limits, 100.0 * stats.pcre2_limits / 2000);
}

INSTANTIATE_TEST_SUITE_P(Shards, Pcre2LookBehindDifferential, ::testing::Range(0u, 4u));

} // namespace

namespace {

// Patterns of groups holding lazy and nested repetitions, many of whose parts can match the
// empty string, spelled twice: with capture groups and with the same groups not capturing.
class repeat_generator {
public:
    explicit repeat_generator(uint32_t seed, bool empty_branches)
        : m_rng(seed), m_empty_branches(empty_branches) {}

    void generate(std::string& with_groups, std::string& without_groups) {
        with_groups.clear();
        without_groups.clear();
        sequence(2, with_groups, without_groups);
    }

    std::string subject() {
        std::string s;
        for (int n = static_cast<int>(m_rng() % 7); n > 0; --n)
            s += "abc"[m_rng() % 3];
        return s;
    }

private:
    void sequence(int depth, std::string& with, std::string& without) {
        for (int n = 1 + static_cast<int>(m_rng() % 2); n > 0; --n)
            item(depth, with, without);
    }

    void item(int depth, std::string& with, std::string& without) {
        std::string a;
        std::string b;
        if (depth > 0 && m_rng() % 2 == 0) {
            bool capture = m_rng() % 3 != 0;
            a = capture ? "(" : "(?:";
            b = "(?:";
            std::string inner_a;
            std::string inner_b;
            sequence(depth - 1, inner_a, inner_b);
            if (m_rng() % 3 == 0) {
                inner_a += "|";
                inner_b += "|";
                if (!m_empty_branches || m_rng() % 2 == 0)
                    sequence(depth - 1, inner_a, inner_b);
            }
            a += inner_a + ")";
            b += inner_b + ")";
        } else {
            static const char* const atoms[] = {"a", "b", "[ab]", "."};
            a = b = atoms[m_rng() % 4];
        }
        static const char* const quantifiers[] = {"",   "?",   "??",    "*",      "*?",  "+",
                                                  "+?", "{2}", "{0,2}", "{1,3}?", "{2,}"};
        std::string q = quantifiers[m_rng() % 11];
        with += a + q;
        without += b + q;
    }

    std::mt19937 m_rng;
    bool m_empty_branches;
};

std::string span_only(const std::string& result) {
    return result.substr(0, result.find(' '));
}

// A capture group never changes where a match starts or ends: lazy and nested repetitions inside
// groups, many able to match the empty string (which the corpus above leaves out), match the same
// span with and without their groups, and the same as PCRE2.
TEST(Pcre2Differential, CaptureGroupsNeverMoveAMatch) {
    struct known_case {
        const char* pattern;
        const char* text;
        const char* expected; // span and group 1
    };
    const known_case known[] = {
        {"([a]*?)*", "a", "0,0 0,0"},  {"([ab]*?)*", "a", "0,0 0,0"},
        {"([ab]*?)*", "b", "0,0 0,0"}, {"([ab]*?)*", "abab", "0,0 0,0"},
        {"(a*)*b", "aab", "0,3 2,2"},  {"(a|)+b", "aab", "0,3 2,2"},
    };
    regex_scratch scratch;
    for (const known_case& c : known) {
        SCOPED_TRACE(std::string(c.pattern) + " on " + c.text);
        regex_program program;
        ASSERT_TRUE(program.compile(c.pattern, 0));
        EXPECT_EQ(ours(program, c.text, scratch), c.expected);
        pcre2_pattern reference(c.pattern);
        EXPECT_EQ(reference.run(c.text, 1), c.expected);
    }

    int compared = 0;
    int failures = 0;
    for (bool empty_branches : {false, true}) {
        for (uint32_t seed = 0; seed < 10000 && failures < 10; ++seed) {
            repeat_generator gen(seed, empty_branches);
            std::string with;
            std::string without;
            gen.generate(with, without);
            SCOPED_TRACE("seed " + std::to_string(seed) + ": /" + with + "/");
            regex_program grouped;
            regex_program plain;
            ASSERT_TRUE(grouped.compile(with, 0));
            ASSERT_TRUE(plain.compile(without, 0));
            pcre2_pattern reference(without);
            for (int k = 0; k < 4; ++k) {
                std::string text = gen.subject();
                std::string from_grouped = span_only(ours(grouped, text, scratch));
                std::string from_plain = ours(plain, text, scratch);
                std::string expected = reference.run(text, 0);
                if (expected.starts_with("pcre2 error"))
                    expected = from_plain; // PCRE2's backtracking limit
                ++compared;
                if (from_grouped != from_plain || from_plain != expected) {
                    ADD_FAILURE() << "subject \"" << text << "\": with groups " << from_grouped
                                  << ", without " << from_plain << ", PCRE2 " << expected;
                    ++failures;
                }
            }
        }
    }
    EXPECT_EQ(compared, 80000);
}

} // namespace
