// Incremental re-lexing, phantoms and the character iterators of TokenStorage, against a storage
// lexed from scratch and a plain string.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <random>
#include <string>
#include <vector>

#include "block_comment_test_lexer.h"
#include "layout_test_support.h"
#include "phantom_object.h"
#include "selection_region.h"
#include "storage_char_iterator.h"
#include "token_storage.h"
#include "token_tree.h"

namespace {

class counting_phantom final : public PhantomObject {
public:
    explicit counting_phantom(int* live) : m_live(live) { ++*m_live; }
    ~counting_phantom() override { --*m_live; }
    phantom_size size_for_width(double) override { return {10.0, 10.0}; }

private:
    int* m_live;
};

// What lexing decided, independent of where phantoms cut tokens: the scope of every code point
// and the start state stored at every line start.
struct lexed_view {
    std::vector<const interned_scope*> scopes;
    std::vector<const LexerState*> line_states;
    bool operator==(const lexed_view&) const = default;
};

lexed_view visible_tokens(const TokenStorage& storage) {
    lexed_view out;
    bool line_start = true;
    for (TokenStorage::node* n = storage.first_node(); n; n = n->next) {
        for (uint32_t i = 0; i < n->token_count; ++i) {
            const TokenRecord* t = n->tokens[i];
            if (t->is_phantom())
                continue;
            if (line_start)
                out.line_states.push_back(t->start_state());
            line_start = t->is_line_end();
            out.scopes.insert(out.scopes.end(), t->length, t->scope);
        }
    }
    return out;
}

// (position, phantom token) of every phantom token in the sequence, in order.
std::vector<std::pair<int64_t, const TokenRecord*>> phantom_tokens(const TokenStorage& storage) {
    std::vector<std::pair<int64_t, const TokenRecord*>> out;
    int64_t pos = 0;
    for (TokenStorage::node* n = storage.first_node(); n; n = n->next) {
        for (uint32_t i = 0; i < n->token_count; ++i) {
            const TokenRecord* t = n->tokens[i];
            if (t->is_phantom())
                out.emplace_back(pos, t);
            pos += t->length;
        }
    }
    return out;
}

// The phantom tokens stand where their entries say, in the list's order.
void expect_phantoms_in_place(const TokenStorage& storage) {
    auto tokens = phantom_tokens(storage);
    const auto& entries = storage.phantoms();
    ASSERT_EQ(tokens.size(), entries.size());
    for (size_t k = 0; k < entries.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(tokens[k].first, entries[k].a);
        EXPECT_EQ(tokens[k].second, &entries[k].token->record);
        EXPECT_LE(entries[k].a, entries[k].b);
        if (k > 0) {
            EXPECT_TRUE(entries[k - 1].a < entries[k].a ||
                        (entries[k - 1].a == entries[k].a && entries[k - 1].b <= entries[k].b));
        }
    }
}

std::u32string U(const std::string& s) {
    return std::u32string(s.begin(), s.end());
}

std::u32string random_snippet(std::mt19937& rng) {
    static const char* pieces[] = {"/*", "*/", "\n", "a", "bc", " ", "x y", "\n\n", "*", "/"};
    std::u32string s;
    int count = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < count; ++i)
        s += U(pieces[rng() % (sizeof(pieces) / sizeof(pieces[0]))]);
    return s;
}

struct fixture {
    SP<block_comment_test_lexer> lexer = make_sp<block_comment_test_lexer>();
    TokenStorage storage{lexer, nullptr};
};

// A fresh storage lexed from scratch with the same lexer.
lexed_view from_scratch(const SP<block_comment_test_lexer>& lexer, const std::u32string& text) {
    TokenStorage fresh(lexer, nullptr);
    fresh.insert(0, usubstring(text));
    EXPECT_TRUE(fresh.relex_queue().empty());
    return visible_tokens(fresh);
}

} // namespace

TEST(TokenStorageRelex, IncrementalEqualsFromScratchAfterRandomEdits) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        fixture f;
        std::u32string model;
        int live = 0;
        uint64_t next_id = 1;
        for (int step = 0; step < 300; ++step) {
            int64_t size = static_cast<int64_t>(model.size());
            int kind = static_cast<int>(rng() % 10);
            if (kind < 5 || size == 0) {
                std::u32string s = random_snippet(rng);
                int64_t pos = static_cast<int64_t>(rng() % (size + 1));
                f.storage.insert(pos, usubstring(s));
                model.insert(static_cast<size_t>(pos), s);
            } else if (kind < 8) {
                int64_t a = static_cast<int64_t>(rng() % (size + 1));
                int64_t b = std::min<int64_t>(size, a + static_cast<int64_t>(rng() % 6));
                std::u32string s = rng() % 2 ? random_snippet(rng) : std::u32string();
                f.storage.replace(a, b, usubstring(s));
                model.replace(static_cast<size_t>(a), static_cast<size_t>(b - a), s);
            } else if (kind == 8) {
                int64_t a = static_cast<int64_t>(rng() % (size + 1));
                int64_t b = rng() % 2 ? a : std::min<int64_t>(size, a + 3);
                f.storage.add_phantom(nullptr, next_id++, SelectionRegion(a, b),
                                      std::make_unique<counting_phantom>(&live),
                                      static_cast<uint8_t>(rng() % 3));
            } else if (!f.storage.phantoms().empty()) {
                const PhantomEntry& e = f.storage.phantoms()[rng() % f.storage.phantoms().size()];
                if (rng() % 2)
                    f.storage.erase_phantoms_by_id(e.id);
                else
                    f.storage.erase_phantoms_at(e.a);
            }
            EXPECT_EQ(live, static_cast<int>(f.storage.phantoms().size()));
            if (step % 7 == 0) {
                // A partial run leaves correct tokens up to the limit.
                int64_t limit = static_cast<int64_t>(rng() % (model.size() + 1));
                f.storage.tokenize_up_to(limit);
            }
            std::string why;
            ASSERT_TRUE(f.storage.check_invariant(&why)) << why << " at step " << step;
            ASSERT_EQ(f.storage.text(), model) << "at step " << step << " kind " << kind;
            expect_phantoms_in_place(f.storage);
        }
        f.storage.tokenize_up_to(f.storage.size());
        EXPECT_TRUE(f.storage.relex_queue().empty());
        ASSERT_EQ(f.storage.text(), model);
        EXPECT_EQ(visible_tokens(f.storage), from_scratch(f.lexer, model));
        expect_phantoms_in_place(f.storage);
    }
}

TEST(TokenStorageRelex, CommentOpenerQueuesAndALimitStopsAfterTheLinePastIt) {
    fixture f;
    std::u32string text;
    for (int i = 0; i < 20; ++i)
        text += U("line x\n");
    f.storage.insert(0, usubstring(text));
    f.lexer->lines_lexed = 0;
    std::u32string opener = U("/*");
    f.storage.insert(0, usubstring(opener));
    EXPECT_EQ(f.lexer->lines_lexed, 1);
    ASSERT_EQ(f.storage.relex_queue(), std::vector<int64_t>{9});
    // Before the limit passes the queued line nothing runs.
    f.storage.tokenize_up_to(8);
    EXPECT_EQ(f.storage.relex_queue(), std::vector<int64_t>{9});
    // A limit inside line 3 (positions 23..29): lexing stops after that line, queued again.
    f.storage.tokenize_up_to(25);
    EXPECT_EQ(f.storage.relex_queue(), std::vector<int64_t>{30});
    EXPECT_EQ(f.storage.seek(24).token()->scope, f.lexer->comment_scope());
    EXPECT_EQ(f.storage.seek(31).token()->scope, f.lexer->code_scope());
    f.storage.tokenize_up_to(f.storage.size());
    EXPECT_TRUE(f.storage.relex_queue().empty());
    EXPECT_EQ(visible_tokens(f.storage), from_scratch(f.lexer, f.storage.text()));
    // Typing inside a line whose end state does not change queues nothing.
    std::u32string q = U("q");
    f.storage.insert(12, usubstring(q));
    EXPECT_TRUE(f.storage.relex_queue().empty());
}

TEST(TokenStorageRelex, SetSyntaxRelexesEverythingAndDropsPhantoms) {
    fixture f;
    int live = 0;
    std::u32string text = U("a /* b\nc */ d\n");
    f.storage.insert(0, usubstring(text));
    f.storage.add_phantom(nullptr, 1, SelectionRegion(2, 2),
                          std::make_unique<counting_phantom>(&live), 0);
    auto before = f.lexer->lines_lexed;
    f.storage.set_syntax(f.lexer); // the same handle: nothing
    EXPECT_EQ(f.lexer->lines_lexed, before);
    EXPECT_EQ(f.storage.phantoms().size(), 1u);
    auto other = make_sp<block_comment_test_lexer>();
    f.storage.set_syntax(other);
    EXPECT_EQ(f.storage.text(), text);
    EXPECT_TRUE(f.storage.phantoms().empty());
    EXPECT_EQ(live, 0);
    EXPECT_EQ(f.storage.seek(8).token()->scope, other->comment_scope());
}

TEST(TokenStoragePhantoms, EditsMoveThemAsSpecified) {
    struct edit_case {
        const char* name;
        int64_t pa, pb; // the phantom's region
        int64_t a, b;   // the edit's region
        const char* text;
        int64_t ea, eb; // expected region, or -1 when removed
    };
    // Text "abcdef\nghij\n".
    const edit_case cases[] = {
        {"empty stays before insert at it", 3, 3, 3, 3, "XY", 3, 3},
        {"empty after insert moves", 4, 4, 3, 3, "XY", 6, 6},
        {"region start at insert moves", 3, 5, 3, 3, "X", 4, 6},
        {"insert inside extends", 2, 5, 3, 3, "X", 2, 6},
        {"insert at region end stays out", 2, 5, 5, 5, "X", 2, 5},
        {"erase inside shrinks", 1, 6, 2, 4, "", 1, 4},
        {"erase covering removes", 2, 4, 1, 5, "", -1, -1},
        {"erase covering keeps empty", 3, 3, 1, 5, "", 1, 1},
        {"erase before shifts", 8, 10, 0, 2, "", 6, 8},
        {"replace by shorter", 4, 9, 3, 6, "Z", 4, 7},
        {"replace by longer keeps inner ends", 4, 9, 3, 6, "ZZZZ", 4, 10},
    };
    for (const edit_case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture f;
        int live = 0;
        std::u32string text = U("abcdef\nghij\n");
        f.storage.insert(0, usubstring(text));
        f.storage.add_phantom(nullptr, 7, SelectionRegion(c.pa, c.pb),
                              std::make_unique<counting_phantom>(&live), 0);
        std::u32string with = U(c.text);
        f.storage.replace(c.a, c.b, usubstring(with));
        if (c.ea < 0) {
            EXPECT_TRUE(f.storage.phantoms().empty());
            EXPECT_EQ(live, 0);
        } else {
            ASSERT_EQ(f.storage.phantoms().size(), 1u);
            EXPECT_EQ(f.storage.phantoms()[0].a, c.ea);
            EXPECT_EQ(f.storage.phantoms()[0].b, c.eb);
        }
        std::string why;
        EXPECT_TRUE(f.storage.check_invariant(&why)) << why;
        expect_phantoms_in_place(f.storage);
    }
}

TEST(TokenStoragePhantoms, AddNormalisesKeepsOrderAndErasesByKeyOncePerLine) {
    fixture f;
    int live = 0;
    std::u32string text = U("one two\nthree\n");
    f.storage.insert(0, usubstring(text));
    SelectionRegion line = f.storage.add_phantom(nullptr, 1, SelectionRegion(6, 2),
                                                 std::make_unique<counting_phantom>(&live), 0);
    EXPECT_EQ(line.a, 0);
    EXPECT_EQ(line.b, 8);
    f.storage.add_phantom(nullptr, 2, SelectionRegion(100, 200),
                          std::make_unique<counting_phantom>(&live), 0);
    f.storage.add_phantom(nullptr, 3, SelectionRegion(4, 4),
                          std::make_unique<counting_phantom>(&live), 0);
    f.storage.add_phantom(nullptr, 4, SelectionRegion(4, 4),
                          std::make_unique<counting_phantom>(&live), 0);
    const auto& list = f.storage.phantoms();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].a, 2);
    EXPECT_EQ(list[0].b, 6);
    EXPECT_TRUE(list[0].remove_when_empty);
    EXPECT_EQ(list[1].id, 3u);
    EXPECT_EQ(list[2].id, 4u);
    EXPECT_EQ(list[3].a, 14);
    EXPECT_EQ(list[3].b, 14);
    expect_phantoms_in_place(f.storage);
    // The iterator never stops on them.
    std::u32string walked;
    for (auto it = f.storage.begin_iterator(); !it.at_end(); ++it)
        walked += *it;
    EXPECT_EQ(walked, text);

    arena a;
    atom_table keys(a);
    const atom* key = keys.intern("k");
    f.storage.add_phantom(key, 5, SelectionRegion(1, 1), std::make_unique<counting_phantom>(&live),
                          0);
    f.storage.add_phantom(key, 6, SelectionRegion(5, 5), std::make_unique<counting_phantom>(&live),
                          0);
    long lexed = f.lexer->lines_lexed;
    f.storage.erase_phantoms_by_key(key);
    EXPECT_EQ(f.lexer->lines_lexed - lexed, 1);
    EXPECT_EQ(live, 4);
    f.storage.erase_phantoms_at(4);
    EXPECT_EQ(live, 2);
    f.storage.clear();
    EXPECT_EQ(live, 0);
    EXPECT_EQ(f.storage.size(), 0);
}

TEST(StorageCharIterator, WalksRandomStoragesWithPhantomsBothWays) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        fixture f;
        int live = 0;
        std::u32string text;
        for (int i = 0; i < 400 * static_cast<int>(seed); ++i)
            text += random_snippet(rng);
        // A token of the maximum length, and node boundaries from the sheer count.
        text.insert(text.size() / 2, std::u32string(600, U'z'));
        f.storage.insert(0, usubstring(text));
        int64_t size = static_cast<int64_t>(text.size());
        for (int i = 0; i < 40; ++i) {
            int64_t p = i == 0 ? 0 : i == 1 ? size : static_cast<int64_t>(rng() % (size + 1));
            f.storage.add_phantom(nullptr, static_cast<uint64_t>(i), SelectionRegion(p, p),
                                  std::make_unique<counting_phantom>(&live), 0);
        }
        f.storage.tokenize_up_to(size);
        ASSERT_EQ(phantom_tokens(f.storage).size(), 40u);

        storage_char_iterator first(f.storage.begin_iterator());
        storage_char_iterator last(f.storage.end_iterator());
        std::u32string forward;
        int64_t steps = 0;
        for (storage_char_iterator it = first; !(it == last); ++it, ++steps) {
            ASSERT_EQ(it.position(), steps);
            forward += *it;
        }
        EXPECT_EQ(forward, text);
        std::u32string backward;
        for (storage_char_iterator it = last; !(it == first);) {
            --it;
            backward += *it;
        }
        EXPECT_EQ(std::u32string(backward.rbegin(), backward.rend()), text);

        // The storage's own iterator agrees.
        std::u32string own;
        for (auto it = f.storage.begin_iterator(); !it.at_end(); ++it)
            own += *it;
        EXPECT_EQ(own, text);
        std::u32string own_back;
        for (auto it = f.storage.end_iterator(); it.position > 0;) {
            --it;
            own_back += *it;
        }
        EXPECT_EQ(std::u32string(own_back.rbegin(), own_back.rend()), text);
    }
}

TEST(StorageCharIterator, OnlyPhantomsGiveBeginEqualToEnd) {
    fixture f;
    int live = 0;
    f.storage.add_phantom(nullptr, 1, SelectionRegion(0, 0),
                          std::make_unique<counting_phantom>(&live), 0);
    storage_char_iterator first(f.storage.begin_iterator());
    storage_char_iterator last(f.storage.end_iterator());
    EXPECT_TRUE(first == last);
    EXPECT_EQ(phantom_tokens(f.storage).size(), 1u);
}

namespace {

// Every token as the lexer made it: its code points, scope, start state and flags, so that two
// storages compare equal exactly when their token sequences and records are alike.
struct token_image {
    std::u32string text;
    const interned_scope* scope;
    const LexerState* state;
    uint8_t flags;
    bool operator==(const token_image&) const = default;
};

std::vector<token_image> token_images(const TokenStorage& storage) {
    std::vector<token_image> out;
    for (TokenStorage::node* n = storage.first_node(); n; n = n->next) {
        for (uint32_t i = 0; i < n->token_count; ++i) {
            const TokenRecord* t = n->tokens[i];
            out.push_back(
                {std::u32string(t->chars(), t->length), t->scope, t->start_state(), t->flags});
        }
    }
    return out;
}

// The first token where two sequences differ, described.
std::string first_difference(const std::vector<token_image>& got,
                             const std::vector<token_image>& want) {
    size_t k = 0;
    int64_t pos = 0;
    while (k < got.size() && k < want.size() && got[k] == want[k])
        pos += static_cast<int64_t>(got[k++].text.size());
    if (k == got.size() && k == want.size())
        return "";
    auto show = [](const std::vector<token_image>& v, size_t k) {
        if (k >= v.size())
            return std::string("(none)");
        std::string s(v[k].text.begin(),
                      v[k].text.begin() + std::min<size_t>(v[k].text.size(), 20));
        return "'" + s + "' length " + std::to_string(v[k].text.size()) + " state " +
               (v[k].state ? "yes" : "no");
    };
    return "token " + std::to_string(k) + " at " + std::to_string(pos) + ": got " + show(got, k) +
           ", want " + show(want, k);
}

// Text without line feeds: words and blanks, now and then a comment opener or closer, and long
// runs without blanks that the lexer cuts every 255 code points.
std::u32string long_line_text(std::mt19937& rng, size_t length) {
    std::u32string s;
    while (s.size() < length) {
        uint32_t r = rng() % 100;
        if (r < 2) {
            s += U"/*";
        } else if (r < 4) {
            s += U"*/";
        } else if (r < 6) {
            s.append(256 + rng() % 2000, static_cast<char32_t>(U'a' + rng() % 26));
        } else if (r == 6 && rng() % 4 == 0) {
            // A run longer than the storage re-cuts at once: the cut of an edit in front of it
            // moves through it to its end.
            s.append(70000 + rng() % 50000, static_cast<char32_t>(U'a' + rng() % 26));
        } else {
            for (uint32_t i = 1 + rng() % 10; i > 0; --i)
                s.push_back(static_cast<char32_t>(U'a' + rng() % 26));
            s.append(1 + rng() % 2, U' ');
        }
    }
    s.resize(length);
    return s;
}

} // namespace

// Edits in lines of 16,000 to 200,000 code points, some of them too long for the lexer to match:
// after every edit and a full re-lex the tokens, their records and the line states are those of a
// storage lexed from scratch. Edits move lines across the matching limit both ways and join and
// split them.
TEST(TokenStorageRelex, EditsInLongLinesEqualLexingFromScratch) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        fixture f;
        std::u32string model;
        for (int line = 0; line < 3; ++line) {
            model += long_line_text(rng, 16000 + rng() % 184001);
            model += line == 1 ? U"\nshort /* line\n" : U"\n";
        }
        f.storage.insert(0, usubstring(model));
        for (int step = 0; step < 40; ++step) {
            int64_t size = static_cast<int64_t>(model.size());
            int64_t a = static_cast<int64_t>(rng() % (size + 1));
            int64_t b = a;
            std::u32string text;
            int kind = static_cast<int>(rng() % 20);
            if (size < 60000)
                kind = 6;
            else if (size > 500000)
                kind = 12;
            if (kind < 6) {
                text = random_snippet(rng); // typing, with the odd line feed
            } else if (kind < 9) {
                text.assign(256 + rng() % 20000, static_cast<char32_t>(U'a' + rng() % 26));
            } else if (kind < 12) {
                b = std::min<int64_t>(size, a + 1 + static_cast<int64_t>(rng() % 40));
            } else if (kind < 14) {
                b = std::min<int64_t>(size, a + 1000 + static_cast<int64_t>(rng() % 60000));
            } else if (kind < 17) {
                b = std::min<int64_t>(size, a + static_cast<int64_t>(rng() % 8));
                text = long_line_text(rng, 1 + rng() % 12);
            } else {
                text = long_line_text(rng, 1 + rng() % 300);
            }
            f.storage.replace(a, b, usubstring(text));
            model.replace(static_cast<size_t>(a), static_cast<size_t>(b - a), text);
            SCOPED_TRACE(testing::Message() << "step " << step << " kind " << kind << " at " << a
                                            << ".." << b << " inserting " << text.size());
            f.storage.tokenize_up_to(f.storage.size());
            ASSERT_TRUE(f.storage.relex_queue().empty());
            ASSERT_EQ(f.storage.size(), static_cast<int64_t>(model.size()));
            ASSERT_TRUE(f.storage.text() == model);
            TokenStorage fresh(f.lexer, nullptr);
            fresh.insert(0, usubstring(model));
            ASSERT_EQ(first_difference(token_images(f.storage), token_images(fresh)), "");
            if (step % 8 == 0) {
                std::string why;
                ASSERT_TRUE(f.storage.check_invariant(&why)) << why;
            }
            if (step % 10 == 9) {
                // Dropping the records the edits left behind changes no token.
                size_t before = f.storage.record_bytes();
                f.storage.compact_records();
                EXPECT_LE(f.storage.record_bytes(), before);
                std::string why;
                ASSERT_TRUE(f.storage.check_intern_table(&why)) << why;
                ASSERT_EQ(first_difference(token_images(f.storage), token_images(fresh)), "");
                EXPECT_EQ(f.storage.intern_count(), fresh.intern_count());
            }
        }
    }
}

// Typing in a line of 200,000 code points lexes a window around the edit, not the whole line,
// and interns only the piece the edit changed.
TEST(TokenStorageRelex, TypingInALongLineLexesOnlyNearTheEdit) {
    fixture f;
    std::mt19937 rng(5);
    std::u32string text;
    while (text.size() < 200000) {
        for (uint32_t i = 1 + rng() % 10; i > 0; --i)
            text.push_back(static_cast<char32_t>(U'a' + rng() % 26));
        text.push_back(U' ');
    }
    text += U"\nnext\n";
    f.storage.insert(0, usubstring(text));
    uint32_t records = f.storage.intern_count();
    int inserts = 0;
    for (int64_t pos : {100000, 100001, 199999, 3, 0, 150000}) {
        f.lexer->code_points_lexed = 0;
        f.storage.insert(pos, usubstring(U"q"));
        text.insert(static_cast<size_t>(pos), 1, U'q');
        ++inserts;
        EXPECT_LT(f.lexer->code_points_lexed, 40000) << "at " << pos;
    }
    EXPECT_LE(f.storage.intern_count(), records + 2 * inserts);
    EXPECT_TRUE(f.storage.relex_queue().empty());
    TokenStorage fresh(f.lexer, nullptr);
    fresh.insert(0, usubstring(text));
    EXPECT_EQ(first_difference(token_images(f.storage), token_images(fresh)), "");
}

// A paste of many lines is lexed and inserted a run of lines at a time; the result is the one of
// typing it line by line, and the line after it is queued when the paste leaves a comment open.
TEST(TokenStorageRelex, ALargePasteEqualsTypingItLineByLine) {
    std::mt19937 rng(9);
    std::u32string paste;
    while (paste.size() < 300000) {
        paste += long_line_text(rng, rng() % 120);
        paste += U"\n";
    }
    paste += U"x /* open";
    fixture at_once;
    fixture by_line;
    by_line.lexer = at_once.lexer;
    by_line.storage.set_syntax(at_once.lexer);
    std::u32string after = U"\nafter\n";
    at_once.storage.insert(0, usubstring(after));
    by_line.storage.insert(0, usubstring(after));
    at_once.lexer->code_points_lexed = 0;
    at_once.storage.insert(0, usubstring(paste));
    EXPECT_EQ(at_once.lexer->code_points_lexed, static_cast<long>(paste.size() + 1));
    for (size_t start = 0; start < paste.size();) {
        size_t end = std::min(paste.find(U'\n', start), paste.size() - 1) + 1;
        by_line.storage.insert(static_cast<int64_t>(start),
                               usubstring(paste.data() + start, paste.data() + end));
        start = end;
    }
    EXPECT_EQ(at_once.storage.relex_queue(), by_line.storage.relex_queue());
    EXPECT_EQ(at_once.storage.relex_queue(),
              std::vector<int64_t>{static_cast<int64_t>(paste.size() + 1)});
    EXPECT_EQ(first_difference(token_images(at_once.storage), token_images(by_line.storage)), "");
    at_once.storage.tokenize_up_to(at_once.storage.size());
    by_line.storage.tokenize_up_to(by_line.storage.size());
    EXPECT_EQ(first_difference(token_images(at_once.storage), token_images(by_line.storage)), "");
    std::string why;
    EXPECT_TRUE(at_once.storage.check_invariant(&why)) << why;
}

namespace {

// One token as lexing decided it.
struct token_key {
    std::u32string text;
    const interned_scope* scope = nullptr;
    const LexerState* state = nullptr;
    bool operator==(const token_key&) const = default;
};

// The visible tokens that end at or before `upto`, in order.
std::vector<token_key> tokens_before(const TokenStorage& storage, int64_t upto) {
    std::vector<token_key> out;
    int64_t pos = 0;
    for (TokenStorage::node* n = storage.first_node(); n; n = n->next) {
        for (uint32_t i = 0; i < n->token_count; ++i) {
            const TokenRecord* t = n->tokens[i];
            if (t->is_phantom())
                continue;
            pos += t->length;
            if (pos > upto)
                return out;
            out.push_back({std::u32string(t->chars(), t->length), t->scope, t->start_state()});
        }
    }
    return out;
}

// Tokens of [0, upto) of the storage against those of a fresh full lex of its text.
void expect_lexed_like_fresh(const TokenStorage& storage, const SP<block_comment_test_lexer>& lexer,
                             int64_t upto) {
    TokenStorage fresh(lexer, nullptr);
    std::u32string text = storage.text();
    fresh.insert(0, usubstring(text));
    ASSERT_EQ(tokens_before(storage, upto), tokens_before(fresh, upto)) << "up to " << upto;
}

std::u32string random_line_snippet(std::mt19937& rng) {
    static const char* pieces[] = {"/*", "*/", "a", "bc", " ", "x y", "*", "/", "\"", "q"};
    std::u32string s;
    int count = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < count; ++i)
        s += U(pieces[rng() % (sizeof(pieces) / sizeof(pieces[0]))]);
    return s;
}

// An idle slice bounded by time on a clock that moves on by `step` at each look (0.01 to 1 ms),
// within a bound of 0 to 4 ms, looking every 1 to 64 code points, and by `budget` code points:
// it lexes on past where it started.
bool lex_pending_in_time(TokenStorage& storage, std::mt19937& rng,
                         int64_t budget = int64_t{1} << 20) {
    double now = 0;
    const double step = static_cast<double>(1 + rng() % 100) * 1e-5;
    TokenStorage::lex_time_bound bound;
    bound.clock = [&now, step] { return now += step; };
    bound.seconds = static_cast<double>(rng() % 41) * 1e-4;
    bound.check_every = static_cast<int64_t>(1 + rng() % 64);
    const bool was_pending = storage.lexing_pending();
    const int64_t from = storage.first_pending_position();
    const bool pending = storage.lex_pending(budget, bound);
    if (was_pending && pending) {
        EXPECT_GT(storage.first_pending_position(), from);
    }
    return pending;
}

} // namespace

// Deferred lexing against a fresh full lex: random single edits and batches of edits at many
// places (from the last to the first, as typing at many carets makes them, and from the first to
// the last, as their undo does), read at random points through tokenize_up_to and lex_pending.
TEST(TokenStorageRelex, DeferredEditsReadLikeAFullLexAtEveryPoint) {
    for (bool strings : {false, true}) {
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " strings " << strings);
            std::mt19937 rng(seed);
            // Apart, so that the edits and reads stay those the seed gave before.
            std::mt19937 timed_rng(seed + 1000);
            auto lexer = make_sp<block_comment_test_lexer>(strings);
            TokenStorage storage(lexer, nullptr);
            storage.set_deferred_lexing(true);
            std::u32string model;
            for (int i = 0; i < 30; ++i)
                model += random_line_snippet(rng) + U("\n");
            storage.insert(0, usubstring(model));
            size_t spliced = 0;
            for (int step = 0; step < 400; ++step) {
                int64_t size = static_cast<int64_t>(model.size());
                int kind = static_cast<int>(rng() % 10);
                if (kind < 4) {
                    // One edit: mostly inside a line, sometimes across lines.
                    int64_t a = static_cast<int64_t>(rng() % (size + 1));
                    int64_t b = std::min<int64_t>(size, a + static_cast<int64_t>(rng() % 4));
                    std::u32string s = rng() % 5 == 0   ? random_snippet(rng)
                                       : rng() % 3 == 0 ? std::u32string()
                                                        : random_line_snippet(rng);
                    // Outside a batch an edit is lexed at once: it queues no unlexed line.
                    size_t before = storage.unlexed_lines().size();
                    storage.replace(a, b, usubstring(s));
                    ASSERT_LE(storage.unlexed_lines().size(), before) << "at step " << step;
                    model.replace(static_cast<size_t>(a), static_cast<size_t>(b - a), s);
                } else if (kind < 7) {
                    // Edits at many places, each inside a line, in one batch.
                    std::vector<int64_t> places;
                    int count = 1 + static_cast<int>(rng() % 12);
                    for (int i = 0; i < count; ++i)
                        places.push_back(static_cast<int64_t>(rng() % (size + 1)));
                    std::sort(places.begin(), places.end());
                    places.erase(std::unique(places.begin(), places.end()), places.end());
                    std::vector<std::u32string> texts;
                    std::vector<int64_t> erased;
                    for (size_t i = 0; i < places.size(); ++i) {
                        texts.push_back(rng() % 4 ? random_line_snippet(rng) : std::u32string());
                        int64_t room = (i + 1 < places.size() ? places[i + 1] : size) - places[i];
                        erased.push_back(texts.back().empty() ? std::min<int64_t>(room, 1) : 0);
                    }
                    bool upwards = rng() % 2;
                    size_t before = storage.unlexed_lines().size();
                    {
                        token_edit_batch batch(storage);
                        if (upwards) {
                            int64_t shift = 0;
                            for (size_t i = 0; i < places.size(); ++i) {
                                int64_t a = places[i] + shift;
                                storage.replace(a, a + erased[i], usubstring(texts[i]));
                                model.replace(static_cast<size_t>(a),
                                              static_cast<size_t>(erased[i]), texts[i]);
                                shift += static_cast<int64_t>(texts[i].size()) - erased[i];
                            }
                        } else {
                            for (size_t i = places.size(); i-- > 0;) {
                                storage.replace(places[i], places[i] + erased[i],
                                                usubstring(texts[i]));
                                model.replace(static_cast<size_t>(places[i]),
                                              static_cast<size_t>(erased[i]), texts[i]);
                            }
                        }
                    }
                    spliced += storage.unlexed_lines().size() > before;
                } else if (kind < 9) {
                    int64_t limit = static_cast<int64_t>(rng() % (model.size() + 1));
                    storage.tokenize_up_to(limit);
                    expect_lexed_like_fresh(storage, lexer, limit);
                } else {
                    int64_t budget = static_cast<int64_t>(rng() % 64);
                    if (timed_rng() % 2)
                        lex_pending_in_time(storage, timed_rng, (budget + 1) * 16);
                    else
                        storage.lex_pending(budget);
                    expect_lexed_like_fresh(storage, lexer, storage.first_pending_position());
                }
                std::string why;
                ASSERT_TRUE(storage.check_invariant(&why)) << why << " at step " << step;
                ASSERT_EQ(storage.text(), model) << "at step " << step << " kind " << kind;
                // Whatever is not queued is already right.
                expect_lexed_like_fresh(storage, lexer, storage.first_pending_position());
                if (HasFatalFailure())
                    return;
            }
            EXPECT_GT(spliced, 30u);
            while (lex_pending_in_time(storage, timed_rng)) {
                expect_lexed_like_fresh(storage, lexer, storage.first_pending_position());
            }
            EXPECT_FALSE(storage.lexing_pending());
            expect_lexed_like_fresh(storage, lexer, storage.size());
        }
    }
}

// Typing at a hundred carets lexes nothing until the tokens are read, and then only what is read.
TEST(TokenStorageRelex, DeferredBatchLexesOnlyWhatIsRead) {
    fixture f;
    f.storage.set_deferred_lexing(true);
    std::u32string text;
    for (int i = 0; i < 100; ++i)
        text += U("line x /* y */\n");
    f.storage.insert(0, usubstring(text));
    f.lexer->lines_lexed = 0;
    std::u32string typed = U("/*");
    // One edit outside a batch, as typing at one caret makes it, is lexed at once.
    f.storage.insert(5, usubstring(typed));
    EXPECT_GE(f.lexer->lines_lexed, 1);
    EXPECT_TRUE(f.storage.unlexed_lines().empty());
    f.storage.replace(5, 7, usubstring());
    f.storage.tokenize_up_to(f.storage.size());
    expect_lexed_like_fresh(f.storage, f.lexer, f.storage.size());
    f.lexer->lines_lexed = 0;
    {
        token_edit_batch batch(f.storage);
        for (int line = 100; line-- > 0;)
            f.storage.insert(line * 15 + 5, usubstring(typed));
    }
    EXPECT_EQ(f.lexer->lines_lexed, 0);
    ASSERT_EQ(f.storage.unlexed_lines().size(), 100u);
    EXPECT_EQ(f.storage.unlexed_lines()[1], 17);
    EXPECT_TRUE(f.storage.relex_queue().empty());
    // The first line's scopes are those of the comment it opens now.
    EXPECT_EQ(f.storage.scope_at(10), f.lexer->comment_scope());
    EXPECT_EQ(f.lexer->lines_lexed, 1);
    // A budget of about a line lexes about a line.
    f.storage.lex_pending(10);
    EXPECT_EQ(f.lexer->lines_lexed, 2);
    EXPECT_EQ(f.storage.unlexed_lines().size(), 98u);
    f.storage.tokenize_up_to(f.storage.size());
    EXPECT_EQ(f.lexer->lines_lexed, 100);
    expect_lexed_like_fresh(f.storage, f.lexer, f.storage.size());
    // What deferred lexing leaves to lexing at once: a LF, an emptied line, a line past the
    // length limit, a phantom on the line.
    f.lexer->lines_lexed = 0;
    std::u32string lf = U("\n");
    f.storage.insert(3, usubstring(lf));
    EXPECT_GE(f.lexer->lines_lexed, 1);
    EXPECT_TRUE(f.storage.unlexed_lines().empty());
}

// Without word wrap a point depends on the code points alone: layout queries do not lex the lines
// deferred lexing left, and answer what they answer over a fully lexed text. With word wrap they
// lex up to the position first.
TEST(TokenStorageRelex, UnwrappedPointsOfUnlexedLinesEqualThoseOfAFullLex) {
    for (float wrap : {FLT_MAX, 90.0f}) {
        SCOPED_TRACE(wrap);
        std::mt19937 rng(5);
        auto lexer = make_sp<block_comment_test_lexer>(true);
        test_font font(7, 10);
        font.special[U'W'] = 13;
        TokenStorage storage(lexer, nullptr);
        storage.set_deferred_lexing(true);
        uint32_t k = storage.add_layout(make_record(&font, {40, wrap, true})).index();
        std::u32string model;
        for (int i = 0; i < 40; ++i)
            model += (i % 3 ? U("\tint W x;") : U("  /* a */ b")) + U("\n");
        storage.insert(0, usubstring(model));
        storage.tokenize_up_to(storage.size());
        const std::u32string pieces[] = {U("\t"), U("W"),  U("/*"), U("*/"),
                                         U(" "),  U("ab"), U("\"")};
        size_t unlexed_reads = 0;
        for (int step = 0; step < 300; ++step) {
            int64_t size = static_cast<int64_t>(model.size());
            int64_t a = static_cast<int64_t>(rng() % (size + 1));
            int64_t b = std::min<int64_t>(size, a + static_cast<int64_t>(rng() % 3));
            std::u32string s = rng() % 3 ? pieces[rng() % std::size(pieces)] : std::u32string();
            {
                // In a batch, as at many carets: alone, the edit would be lexed at once.
                token_edit_batch batch(storage);
                storage.replace(a, b, usubstring(s));
            }
            model.replace(static_cast<size_t>(a), static_cast<size_t>(b - a), s);
            TokenStorage fresh(lexer, nullptr);
            uint32_t fk = fresh.add_layout(make_record(&font, {40, wrap, true})).index();
            fresh.insert(0, usubstring(model));
            for (int probe = 0; probe < 4; ++probe) {
                int64_t p = static_cast<int64_t>(rng() % (model.size() + 1));
                bool pending = storage.lexing_pending();
                layout_xy got = storage.layout_point(k, p);
                layout_xy want = fresh.layout_point(fk, p);
                ASSERT_EQ(got.x, want.x) << "step " << step << " at " << p;
                ASSERT_EQ(got.y, want.y) << "step " << step << " at " << p;
                if (wrap == FLT_MAX) {
                    EXPECT_EQ(storage.lexing_pending(), pending);
                    unlexed_reads += pending;
                }
            }
        }
        if (wrap == FLT_MAX) {
            EXPECT_GT(unlexed_reads, 200u);
        }
    }
}

namespace {

// What lexing decided for the code points before `upto` and the lines starting before it,
// independent of where phantoms cut tokens.
lexed_view visible_tokens_before(const TokenStorage& storage, int64_t upto) {
    lexed_view out = visible_tokens(storage);
    std::u32string text = storage.text();
    size_t keep = static_cast<size_t>(std::min<int64_t>(upto, static_cast<int64_t>(text.size())));
    out.scopes.resize(std::min(out.scopes.size(), keep));
    // Lines starting before `upto`: the first, and one after each LF before upto - 1.
    size_t lines = 0;
    if (keep > 0)
        lines = 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + (keep - 1), U'\n'));
    out.line_states.resize(std::min(out.line_states.size(), lines));
    return out;
}

// The same of a fresh full lex of `text`.
lexed_view fresh_tokens_before(const SP<block_comment_test_lexer>& lexer,
                               const std::u32string& text, int64_t upto) {
    TokenStorage fresh(lexer, nullptr);
    fresh.insert(0, usubstring(text));
    return visible_tokens_before(fresh, upto);
}

} // namespace

// A text put in as plain text (as a large file is loaded) reads like a full lex up to the first
// pending position at every point, whatever is edited meanwhile (single edits, batches, phantoms,
// reads near and far), lexes nothing while it goes in, and ends equal to a full lex.
TEST(TokenStorageRelex, PlainTextIsLexedForwardAndEndsLikeAFullLex) {
    for (bool strings : {false, true}) {
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " strings " << strings);
            std::mt19937 rng(seed);
            // Apart, so that the edits and reads stay those the seed gave before.
            std::mt19937 timed_rng(seed + 1000);
            auto lexer = make_sp<block_comment_test_lexer>(strings);
            TokenStorage storage(lexer, nullptr);
            storage.set_deferred_lexing(true);
            std::u32string model;
            for (int i = 0; i < 100; ++i)
                model += random_line_snippet(rng) + (rng() % 8 ? U("\n") : U("\n\n"));
            // In pieces that end anywhere, as the reader appends them.
            for (size_t at = 0; at < model.size();) {
                size_t n = std::min(model.size() - at, size_t{1} + rng() % 40);
                storage.begin_plain_text();
                storage.insert(storage.size(),
                               usubstring(model.data() + at, model.data() + at + n));
                at += n;
            }
            EXPECT_EQ(lexer->lines_lexed, 0);
            EXPECT_EQ(storage.plain_start(), 0);
            EXPECT_TRUE(storage.lexing_pending());
            int live = 0;
            uint64_t next_id = 1;
            size_t far_reads = 0;
            for (int step = 0; step < 300; ++step) {
                int64_t size = static_cast<int64_t>(model.size());
                int kind = static_cast<int>(rng() % 12);
                if (kind < 4 || size == 0) {
                    int64_t a = static_cast<int64_t>(rng() % (size + 1));
                    int64_t b = std::min<int64_t>(size, a + static_cast<int64_t>(rng() % 4));
                    std::u32string s = rng() % 5 == 0   ? random_snippet(rng)
                                       : rng() % 3 == 0 ? std::u32string()
                                                        : random_line_snippet(rng);
                    storage.replace(a, b, usubstring(s));
                    model.replace(static_cast<size_t>(a), static_cast<size_t>(b - a), s);
                } else if (kind < 6) {
                    // Typing at a few carets, from the last to the first, in one batch.
                    std::vector<int64_t> places;
                    for (int i = 0, count = 1 + static_cast<int>(rng() % 5); i < count; ++i)
                        places.push_back(static_cast<int64_t>(rng() % (size + 1)));
                    std::sort(places.begin(), places.end());
                    places.erase(std::unique(places.begin(), places.end()), places.end());
                    token_edit_batch batch(storage);
                    for (size_t i = places.size(); i-- > 0;) {
                        std::u32string s = random_line_snippet(rng);
                        storage.insert(places[i], usubstring(s));
                        model.insert(static_cast<size_t>(places[i]), s);
                    }
                } else if (kind < 8) {
                    int64_t limit = static_cast<int64_t>(rng() % (size + 1));
                    int64_t reach = static_cast<int64_t>(rng() % 64);
                    int64_t plain = storage.plain_start();
                    storage.tokenize_up_to(limit, reach);
                    if (plain == TokenStorage::no_plain_text || limit - plain <= reach) {
                        EXPECT_EQ(visible_tokens_before(storage, limit),
                                  fresh_tokens_before(lexer, model, limit))
                            << "read up to " << limit << " at step " << step;
                    } else {
                        // Beyond reach the plain text stays plain.
                        ++far_reads;
                        EXPECT_EQ(storage.plain_start(), plain) << "at step " << step;
                    }
                } else if (kind < 9) {
                    int64_t budget = static_cast<int64_t>(rng() % 24);
                    if (timed_rng() % 2)
                        lex_pending_in_time(storage, timed_rng, budget);
                    else
                        storage.lex_pending(budget);
                } else if (kind < 11) {
                    int64_t a = static_cast<int64_t>(rng() % (size + 1));
                    int64_t b = rng() % 2 ? a : std::min<int64_t>(size, a + 3);
                    storage.add_phantom(nullptr, next_id++, SelectionRegion(a, b),
                                        std::make_unique<counting_phantom>(&live),
                                        static_cast<uint8_t>(rng() % 3));
                } else if (!storage.phantoms().empty()) {
                    storage.erase_phantoms_by_id(
                        storage.phantoms()[rng() % storage.phantoms().size()].id);
                }
                // Now and then the text shown somewhere is lexed ahead.
                if (timed_rng() % 4 == 0) {
                    const auto now_size = static_cast<int64_t>(model.size());
                    int64_t shown = static_cast<int64_t>(timed_rng() % (now_size + 1));
                    storage.lex_ahead(shown, std::min<int64_t>(now_size, shown + 40),
                                      static_cast<int64_t>(timed_rng() % 64));
                }
                std::string why;
                ASSERT_TRUE(storage.check_invariant(&why)) << why << " at step " << step;
                ASSERT_EQ(storage.text(), model) << "at step " << step << " kind " << kind;
                expect_phantoms_in_place(storage);
                // Whatever is not pending is already right.
                int64_t pending = storage.first_pending_position();
                ASSERT_EQ(visible_tokens_before(storage, pending),
                          fresh_tokens_before(lexer, model, pending))
                    << "up to " << pending << " at step " << step << " kind " << kind;
            }
            EXPECT_GT(far_reads, 5u);
            // The rest in slices bounded by time, each leaving what it lexed right.
            while (lex_pending_in_time(storage, timed_rng)) {
                int64_t pending = storage.first_pending_position();
                ASSERT_EQ(visible_tokens_before(storage, pending),
                          fresh_tokens_before(lexer, model, pending))
                    << "up to " << pending;
            }
            EXPECT_FALSE(storage.lexing_pending());
            EXPECT_FALSE(storage.has_plain_text());
            EXPECT_EQ(visible_tokens(storage), from_scratch(lexer, model));
        }
    }
}

// The end of a plain text is read and typed at without lexing the text before it; the first
// screen is lexed by its reader; idle slices lex forward from the plain start.
// Plain text shown far past the plain start is lexed ahead of the forward lexing, from a line
// start some way above what is shown: there it reads like a lex of the text from that line on,
// while everything stays pending. An edit there goes in plain and is lexed at the next call, with
// the lines after it whose start state changed; the forward lexing then ends like a full lex.
TEST(TokenStorageRelex, PlainTextShownFarAheadIsLexedFromALineStart) {
    fixture f;
    std::u32string text;
    std::vector<int64_t> starts;
    for (int i = 0; i < 6000; ++i) {
        starts.push_back(static_cast<int64_t>(text.size()));
        text += U(i == 5000 ? "/* a\n" : i == 5003 ? "b */ c\n" : "line x y\n");
    }
    f.storage.begin_plain_text();
    f.storage.insert(0, usubstring(text));
    const int64_t from = starts[5002];
    const int64_t to = starts[5010] + 3;
    // The lines from the one holding `from - lex_ahead_lead` through the one holding `to`, of the
    // storage and of a fresh lex of the text from that line on.
    const size_t row_a = static_cast<size_t>(
        std::upper_bound(starts.begin(), starts.end(), from - TokenStorage::lex_ahead_lead) -
        starts.begin() - 1);
    const size_t row_b = 5011;
    auto ahead = [&](int64_t grown) {
        lexed_view all = visible_tokens(f.storage);
        lexed_view got;
        got.scopes.assign(all.scopes.begin() + starts[row_a],
                          all.scopes.begin() + starts[row_b] + grown);
        got.line_states.assign(all.line_states.begin() + static_cast<std::ptrdiff_t>(row_a),
                               all.line_states.begin() + static_cast<std::ptrdiff_t>(row_b));
        return got;
    };
    auto fresh_from_row_a = [&](int64_t grown) {
        std::u32string model = f.storage.text();
        return from_scratch(
            f.lexer, model.substr(static_cast<size_t>(starts[row_a]),
                                  static_cast<size_t>(starts[row_b] + grown - starts[row_a])));
    };
    EXPECT_TRUE(f.storage.lex_ahead(from, to));
    EXPECT_EQ(f.lexer->lines_lexed, static_cast<long>(row_b - row_a));
    long lexed = f.lexer->lines_lexed; // the fresh lexes below count too
    EXPECT_EQ(ahead(0), fresh_from_row_a(0));
    EXPECT_EQ(f.storage.scope_at(starts[5001] + 1), f.lexer->comment_scope());
    EXPECT_EQ(f.storage.scope_at(starts[5005]), f.lexer->code_scope());
    // Above and below, the lines stay plain; all of it is still pending.
    EXPECT_EQ(f.storage.seek(starts[row_a - 1]).token()->start_state(),
              TokenStorage::plain_state());
    EXPECT_EQ(f.storage.seek(starts[row_b]).token()->start_state(), TokenStorage::plain_state());
    EXPECT_EQ(f.storage.plain_start(), 0);
    EXPECT_EQ(f.storage.first_pending_position(), 0);
    // Shown again, nothing is lexed again.
    lexed = f.lexer->lines_lexed;
    EXPECT_FALSE(f.storage.lex_ahead(from, to));
    EXPECT_EQ(f.lexer->lines_lexed, lexed);
    // A comment opened there: from the line before it through the one holding `to`.
    f.storage.insert(starts[5006], usubstring(U("/*")));
    EXPECT_EQ(f.storage.seek(starts[5006]).token()->start_state(), TokenStorage::plain_state());
    EXPECT_TRUE(f.storage.lex_ahead(from, to + 2));
    EXPECT_EQ(f.lexer->lines_lexed - lexed, 6);
    EXPECT_EQ(ahead(2), fresh_from_row_a(2));
    EXPECT_EQ(f.storage.scope_at(starts[5009] + 2), f.lexer->comment_scope());
    // Within reach of the plain start nothing is lexed ahead: reads there lex properly.
    lexed = f.lexer->lines_lexed;
    f.storage.lex_ahead(10, TokenStorage::plain_reach - 100);
    EXPECT_EQ(f.lexer->lines_lexed, lexed);
    while (f.storage.lex_pending(1 << 12)) {
    }
    EXPECT_EQ(visible_tokens(f.storage), from_scratch(f.lexer, f.storage.text()));
}

TEST(TokenStorageRelex, PlainTextEndIsReadAndEditedWithoutLexing) {
    fixture f;
    std::u32string text;
    for (int i = 0; i < 5000; ++i)
        text += U(i == 3 ? "/* a\n" : i == 6 ? "b */ c\n" : "line x y\n");
    f.storage.begin_plain_text();
    f.storage.insert(0, usubstring(text));
    const int64_t size = f.storage.size();
    EXPECT_EQ(f.lexer->lines_lexed, 0);
    // Plain tokens: the main scope, words and blanks apart, a plain start state on each line.
    const TokenRecord* last = f.storage.seek(size - 2).token();
    EXPECT_EQ(last->scope, f.lexer->main_scope());
    EXPECT_EQ(std::u32string(last->chars(), last->length), U"y");
    EXPECT_EQ(f.storage.seek(size - 9).token()->start_state(), TokenStorage::plain_state());
    // Reading and typing at the end lex nothing.
    f.storage.tokenize_up_to(size);
    EXPECT_EQ(f.storage.scope_at(size - 1), f.lexer->main_scope());
    std::u32string typed = U("/* z");
    f.storage.insert(size, usubstring(typed));
    EXPECT_EQ(f.lexer->lines_lexed, 0);
    EXPECT_EQ(f.storage.plain_start(), 0);
    // The first screen: only its lines (through the one holding the limit) are lexed.
    f.storage.tokenize_up_to(60);
    EXPECT_EQ(f.storage.scope_at(35), f.lexer->comment_scope());
    EXPECT_EQ(f.storage.scope_at(55), f.lexer->code_scope());
    EXPECT_LE(f.lexer->lines_lexed, 9);
    EXPECT_EQ(f.storage.plain_start(), 66);
    // Idle slices go forward from there, about a budget each.
    EXPECT_TRUE(f.storage.lex_pending(900));
    EXPECT_LE(f.lexer->lines_lexed, 9 + 1 + 900 / 9 + 1);
    while (f.storage.lex_pending(1 << 12)) {
    }
    EXPECT_FALSE(f.storage.has_plain_text());
    EXPECT_EQ(visible_tokens(f.storage), from_scratch(f.lexer, f.storage.text()));
    EXPECT_EQ(f.storage.scope_at(f.storage.size() - 1), f.lexer->comment_scope());
}
