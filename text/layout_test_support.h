/*
 * Produces inputs whose layout can be worked out by hand. The lexer cuts a line into tokens, the
 * font turns their code points into widths by fixed rules, and the phantom reports one size
 * whatever width it is offered. make_record combines a font, layout_params and optional folds from
 * make_folds into a layout_record. The record keeps the bare font pointer, so the font has to
 * outlive its use.
 */
#pragma once
// Fixtures of the layout tests: a lexer of words and blanks, a font of fixed advances, a phantom
// of a fixed size and the records built from them.

#include <cfloat>
#include <map>
#include <utility>
#include <vector>

#include "arena.h"
#include "atom_table.h"
#include "fold_data.h"
#include "layout_tracker.h"
#include "measuring_font.h"
#include "phantom_object.h"
#include "selection_region.h"
#include "syntax_lexer.h"

// Lines of words and blank runs: a LF alone, runs of blanks (a TAB counts as a blank unless
// `tabs_in_words`), runs of other code points, each at most 255 long. From "//" to the line's end
// tokens get the comment scope. One lexer state.
class layout_test_lexer final : public SyntaxLexer {
public:
    layout_test_lexer(const char* root, const char* comment, bool tabs_in_words)
        : m_tabs_in_words(tabs_in_words), m_paths(m_arena) {
        m_root = m_paths.intern(substring(root));
        m_comment = m_paths.intern(substring(comment));
    }

    void enter_lexing() override {}
    void leave_lexing() override {}
    bool is_compiled() const override { return true; }
    void compile() override {}
    // The address of m_state serves as an opaque, non-null state; lex_line passes it on without
    // reading through it.
    const LexerState* initial_state() const override {
        return reinterpret_cast<const LexerState*>(&m_state);
    }
    const interned_scope* main_scope() const override { return m_root; }
    const interned_scope* intern_scope(substring path) override { return m_paths.intern(path); }
    LexScratch* new_scratch() override { return nullptr; }
    void free_scratch(LexScratch*) override {}

    const LexerState* lex_line(LexScratch*, const LexerState* state, const char32_t* begin,
                               const char32_t* end, std::vector<LexToken>& spans) override {
        size_t first = spans.size();
        bool comment = false;
        auto blank = [&](char32_t c) { return c == U' ' || (c == U'\t' && !m_tabs_in_words); };
        for (const char32_t* p = begin; p < end;) {
            const char32_t* q = p + 1;
            if (*p != U'\n') {
                if (!comment && p + 1 < end && p[0] == U'/' && p[1] == U'/')
                    comment = true;
                bool b = blank(*p);
                // Before a comment has begun, a run also stops in front of "//", so "ab//c d"
                // gives "ab", "//c", " " and "d", the last three in the comment scope. Inside a
                // comment a further "//" splits nothing. A word of 300 letters gives tokens of 255
                // and 45.
                while (q < end && q - p < 255 && *q != U'\n' && blank(*q) == b &&
                       !(!comment && q + 1 < end && q[0] == U'/' && q[1] == U'/'))
                    ++q;
            }
            // A LF keeps the root scope even when it ends a comment.
            spans.push_back({p, q, comment && *p != U'\n' ? m_comment : m_root, nullptr});
            p = q;
        }
        // Only the first token added by this call carries the state; an empty range adds none, and
        // then there is nothing to mark.
        if (spans.size() > first)
            spans[first].state = state;
        return state;
    }

    const interned_scope* root_scope() const { return m_root; }
    const interned_scope* comment_scope() const { return m_comment; }

private:
    bool m_tabs_in_words;
    int m_state = 0;
    // Has to stay declared before m_paths, which is constructed with it: members are built in
    // declaration order and destroyed in reverse.
    arena m_arena;
    atom_table m_paths;
    const interned_scope* m_root;
    const interned_scope* m_comment;
};

// Every code point advances `advance`, except combining marks (0), CJK (twice) and the overrides
// in `special`.
class test_font final : public MeasuringFont {
public:
    test_font(float advance, float height) : m_advance(advance), m_height(height) {}
    float char_width(char32_t cp) override {
        // Looked up first, so an entry in `special` can give even a combining mark a width.
        auto it = special.find(cp);
        if (it != special.end())
            return it->second;
        if (cp >= 0x300 && cp < 0x370)
            return 0.0f;
        if (cp >= 0x2E80 && cp < 0xA000)
            return 2.0f * m_advance;
        return m_advance;
    }
    // Adds up char_width without kerning: with an advance of 10 the run 'a', U+0301, U+4E00
    // measures 10 + 0 + 20 = 30, and an empty run 0.
    float measure(usubstring run) override {
        float w = 0;
        for (char32_t cp : run.view())
            w += char_width(cp);
        return w;
    }
    float height() const override { return m_height; }

    std::map<char32_t, float> special;

private:
    float m_advance;
    float m_height;
};

class test_phantom final : public PhantomObject {
public:
    test_phantom(double width, double height) : width(width), height(height) {}
    phantom_size size_for_width(double available_width) override {
        last_available = available_width;
        return {width, height};
    }
    double width;
    double height;
    // The width offered last; -1 until size_for_width is first called.
    double last_available = -1.0;
};

// By default 'a', TAB, 'b' lexes as three tokens; with `tabs_in_words` it is a single word.
inline SP<layout_test_lexer> plain_lexer(bool tabs_in_words = false) {
    return make_sp<layout_test_lexer>("text.plain ", "text.plain comment.line ", tabs_in_words);
}

inline SP<layout_test_lexer> source_lexer() {
    return make_sp<layout_test_lexer>("source.c ", "source.c comment.line.c ", false);
}

struct layout_params {
    float tab_width = 40;
    float wrap_width = FLT_MAX;
    bool indent = false;
    float pad_top = 0;
    float pad_bottom = 0;
};

inline layout_record make_record(MeasuringFont* font, const layout_params& p,
                                 SP<FoldData> folds = nullptr) {
    layout_record r;
    r.measuring_font = font;
    for (MeasuringFont*& f : r.style_fonts)
        f = font;
    r.tab_width = p.tab_width;
    r.wrap_width = p.wrap_width;
    r.indent_subsequent_lines = p.indent ? 1 : 0;
    r.line_padding_top = p.pad_top;
    r.line_padding_bottom = p.pad_bottom;
    r.folds = std::move(folds);
    return r;
}

// An empty list gives a FoldData without regions rather than null.
inline SP<FoldData> make_folds(const std::vector<std::pair<int64_t, int64_t>>& regions) {
    SP<FoldData> folds = make_sp<FoldData>();
    for (auto [a, b] : regions)
        folds->regions.add(SelectionRegion(a, b));
    return folds;
}
