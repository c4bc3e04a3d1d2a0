// The lexer behind a text buffer with real grammars (converted from the fixture's tm-grammars at
// build time): incremental re-lexing after edits gives what lexing from scratch gives.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "compiled_syntax.h"
#include "resource_loader.h"
#include "styler.h"
#include "syntax_loader.h"
#include "text_buffer.h"
#include "token_storage.h"
#include "token_tree.h"
#include "unicode.h"

namespace {

int nocase_then_bytes(substring a, substring b) {
    return a.compare_nocase_then_bytes(b);
}

struct token_view {
    const interned_scope* scope;
    ustring text;
    const LexerState* state;
    bool operator==(const token_view&) const = default;
};

std::vector<token_view> tokens_of(const TokenStorage& storage) {
    std::vector<token_view> out;
    for (const TokenStorage::node* n = storage.first_node(); n; n = n->next)
        for (uint32_t i = 0; i < n->token_count; ++i) {
            const TokenRecord* t = n->tokens[i];
            out.push_back({t->scope, t->text().to_ustring(), t->start_state()});
        }
    return out;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The first `lines` lines of a fixture input.
ustring fixture_text(const std::string& relative, size_t lines) {
    std::string text =
        read_file(std::string(LUMARIN_SOURCE_DIR) + "/syntax/testdata/lex/inputs/" + relative);
    size_t end = 0;
    for (size_t i = 0; i < lines && end != std::string::npos; ++i)
        end = text.find('\n', end + 1);
    return utf8_to_u32string(substring(text.substr(0, end == std::string::npos ? end : end + 1)));
}

class RealGrammars : public ::testing::Test {
protected:
    void SetUp() override {
        tree.mount({{"Packages/", std::string(LUMARIN_BINARY_DIR) + "/syntax/lex-grammars"}});
    }

    SP<Syntax> compiled(const std::string& name) {
        SP<Syntax> syntax = loader.get_syntax("Packages/G/" + name + ".tmLanguage");
        lexing_guard guard(syntax.get());
        if (!syntax->is_compiled())
            syntax->compile();
        return syntax;
    }

    void check_scopes(const char* name, const char32_t* text, const char* first_scope);
    void check_incremental_lexing(const char* name, const char* input);
    void check_deferred_lexing(const char* name, const char* input, bool plain_load = false);

    resource_loader tree{[](substring) { return nocase_then_bytes; }, ".lumarin-package"};
    SyntaxLoader loader{&tree};
};

} // namespace

// A text in a buffer gets its grammar's scopes.
void RealGrammars::check_scopes(const char* name, const char32_t* text, const char* first_scope) {
    SP<Syntax> syntax = compiled(name);
    ASSERT_NE(syntax->main_scope()->text().to_string(), "text.plain ") << name;
    SP<TextBuffer> buffer = make_sp<TextBuffer>(loader.plain_text_syntax(), make_sp<Styler>());
    buffer->storage().set_syntax(syntax);
    buffer->insert(0, usubstring(text), true);
    buffer->storage().tokenize_up_to(buffer->size());
    std::vector<token_view> tokens = tokens_of(buffer->storage());
    ASSERT_GE(tokens.size(), 2u);
    EXPECT_EQ(tokens[0].scope->text().to_string(), first_scope) << name;
}

TEST_F(RealGrammars, CBufferTakesTheScopesOfItsSyntax) {
    check_scopes("c", U"int x; /* c */\n", "source.c storage.type.built-in.primitive.c ");
}

TEST_F(RealGrammars, PythonBufferTakesTheScopesOfItsSyntax) {
    check_scopes("python", U"def f(): pass\n",
                 "source.python meta.function.python storage.type.function.python ");
}

// Random edits that open and close comments and strings, each followed by re-lexing up to the
// end: tokens and line states equal those of a buffer lexed from scratch.
void RealGrammars::check_incremental_lexing(const char* name, const char* input) {
    const char32_t* pieces[] = {U"/*", U"*/", U"\"",    U"'", U"\"\"\"", U"'''", U"\n", U"#",
                                U"//", U"\\", U"x = 1", U" ", U"(",      U")",   U"{",  U"}"};
    SP<Syntax> syntax = compiled(name);
    SP<TextBuffer> buffer = make_sp<TextBuffer>(loader.plain_text_syntax(), make_sp<Styler>());
    buffer->storage().set_syntax(syntax);
    buffer->insert(0, usubstring(fixture_text(input, 20)), true);
    std::mt19937 random(29);
    for (int step = 0; step < 10000; ++step) {
        int64_t size = buffer->size();
        std::uniform_int_distribution<int64_t> at(0, size);
        int64_t p = at(random);
        if (random() % 3 == 0 && size > 0) {
            int64_t n = static_cast<int64_t>(random() % 6) + 1;
            SelectionRegion region(p, std::min(size, p + n));
            buffer->erase(region);
        } else {
            buffer->insert(p, usubstring(pieces[random() % std::size(pieces)]), true);
        }
        buffer->storage().tokenize_up_to(buffer->size());
        // Every edit re-lexes; every fourth is compared (a fresh lex each time is what costs).
        if (step % 4 != 3)
            continue;
        SP<TextBuffer> fresh = make_sp<TextBuffer>(loader.plain_text_syntax(), make_sp<Styler>());
        fresh->storage().set_syntax(syntax);
        fresh->insert(0, usubstring(buffer->text()), true);
        fresh->storage().tokenize_up_to(fresh->size());
        ASSERT_TRUE(tokens_of(buffer->storage()) == tokens_of(fresh->storage()))
            << "after step " << step;
    }
    // Erases and inserts balance out: the text neither vanished nor ran away.
    EXPECT_GT(buffer->size(), 50);
    EXPECT_LT(buffer->size(), 20000);
}

TEST_F(RealGrammars, IncrementalLexingEqualsFullLexingInC) {
    check_incremental_lexing("c", "c/zlib.h");
}

TEST_F(RealGrammars, IncrementalLexingEqualsFullLexingInPython) {
    check_incremental_lexing("python", "python/textwrap.py");
}

namespace {

// The tokens that end at or before `upto`.
std::vector<token_view> tokens_before(const TokenStorage& storage, int64_t upto) {
    std::vector<token_view> out;
    int64_t pos = 0;
    for (const TokenStorage::node* n = storage.first_node(); n; n = n->next)
        for (uint32_t i = 0; i < n->token_count; ++i) {
            const TokenRecord* t = n->tokens[i];
            pos += t->length;
            if (pos > upto)
                return out;
            out.push_back({t->scope, t->text().to_ustring(), t->start_state()});
        }
    return out;
}

} // namespace

// Deferred lexing with a real grammar: typing at many places at once (a batch from the last edit to
// the first, and back from the first to the last as an undo makes them) and single edits (lexed
// at once), read at random points through tokenize_up_to and lex_pending: every token read equals
// a full lex's.
// With `plain_load` the text goes in as plain text first, as a large file is loaded, and is lexed
// afterwards by the same reads and idle slices, the far reads leaving it plain.
void RealGrammars::check_deferred_lexing(const char* name, const char* input, bool plain_load) {
    const char32_t* pieces[] = {U"/*",    U"*/", U"\"", U"'", U"\"\"\"", U"#", U"//", U"\\",
                                U"x = 1", U" ",  U"(",  U")", U"{",      U"}", U"\n", U""};
    SP<Syntax> syntax = compiled(name);
    TokenStorage storage(syntax, nullptr);
    storage.set_deferred_lexing(true);
    ustring text = fixture_text(input, plain_load ? 60 : 40);
    if (plain_load) {
        // In pieces, as the reader appends them.
        storage.begin_plain_text();
        for (size_t at = 0; at < text.size(); at += 300) {
            size_t end = std::min(text.size(), at + 300);
            storage.insert(storage.size(), usubstring(text.data() + at, text.data() + end));
        }
        EXPECT_EQ(storage.plain_start(), 0);
    } else {
        storage.insert(0, usubstring(text));
    }
    std::mt19937 random(31);
    size_t reads = 0;
    for (int step = 0; step < 400; ++step) {
        const int64_t size = storage.size();
        const int kind = static_cast<int>(random() % 8);
        if (kind < 3) {
            int64_t a = static_cast<int64_t>(random() % (size + 1));
            int64_t b = std::min<int64_t>(size, a + static_cast<int64_t>(random() % 4));
            // Alone, as at one caret: lexed at once, no line left unlexed.
            const size_t unlexed = storage.unlexed_lines().size();
            storage.replace(a, b, usubstring(pieces[random() % std::size(pieces)]));
            ASSERT_LE(storage.unlexed_lines().size(), unlexed) << "after step " << step;
        } else if (kind < 5) {
            std::vector<int64_t> places;
            for (int i = 0, count = 2 + static_cast<int>(random() % 20); i < count; ++i)
                places.push_back(static_cast<int64_t>(random() % (size + 1)));
            std::sort(places.begin(), places.end());
            places.erase(std::unique(places.begin(), places.end()), places.end());
            const char32_t* piece = pieces[random() % (std::size(pieces) - 2)];
            const auto n = static_cast<int64_t>(std::char_traits<char32_t>::length(piece));
            token_edit_batch batch(storage);
            if (random() % 2) {
                for (size_t i = places.size(); i-- > 0;)
                    storage.insert(places[i], usubstring(piece));
            } else {
                for (size_t i = 0; i < places.size(); ++i)
                    storage.insert(places[i] + n * static_cast<int64_t>(i), usubstring(piece));
            }
        } else {
            int64_t limit = static_cast<int64_t>(random() % (size + 1));
            if (kind == 7) {
                const auto budget = static_cast<int64_t>(random() % 200);
                if (step % 2) {
                    // An idle slice bounded by time instead, on a clock that moves on 0.1 ms
                    // at each look: it stops at a line end within 0 to 4 ms.
                    double now = 0;
                    TokenStorage::lex_time_bound bound;
                    bound.clock = [&now] { return now += 1e-4; };
                    bound.seconds = static_cast<double>(step % 41) * 1e-4;
                    storage.lex_pending(int64_t{1} << 20, bound);
                } else {
                    storage.lex_pending(budget);
                }
                limit = size;
                if (!storage.relex_queue().empty())
                    limit = std::min(limit, storage.relex_queue().front());
                if (!storage.unlexed_lines().empty())
                    limit = std::min(limit, storage.unlexed_lines().front());
                limit = std::min(limit, storage.plain_start());
            } else if (plain_load) {
                // A read within reach of the plain text lexes up to its limit; one further on
                // lexes nothing of it.
                int64_t reach = static_cast<int64_t>(random() % 800);
                storage.tokenize_up_to(limit, reach);
                limit = std::min(limit, storage.first_pending_position());
            } else {
                storage.tokenize_up_to(limit);
            }
            TokenStorage fresh(syntax, nullptr);
            ustring all = storage.text();
            fresh.insert(0, usubstring(all));
            ++reads;
            ASSERT_TRUE(tokens_before(storage, limit) == tokens_before(fresh, limit))
                << "after step " << step << " up to " << limit;
        }
        std::string why;
        ASSERT_TRUE(storage.check_invariant(&why)) << why << " after step " << step;
    }
    storage.tokenize_up_to(storage.size());
    while (plain_load && storage.lex_pending(4096)) {
    }
    EXPECT_FALSE(storage.lexing_pending());
    TokenStorage fresh(syntax, nullptr);
    ustring all = storage.text();
    fresh.insert(0, usubstring(all));
    EXPECT_TRUE(tokens_of(storage) == tokens_of(fresh));
    EXPECT_GT(reads, 80u);
}

TEST_F(RealGrammars, DeferredLexingReadsLikeFullLexingInC) {
    check_deferred_lexing("c", "c/zlib.h");
    check_deferred_lexing("c", "c/zlib.h", true);
}

TEST_F(RealGrammars, DeferredLexingReadsLikeFullLexingInPython) {
    check_deferred_lexing("python", "python/textwrap.py");
    check_deferred_lexing("python", "python/textwrap.py", true);
}
