#include "text_digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace {

text_digest digest_in_pieces(const std::u32string& text, std::mt19937& random, bool whole) {
    text_digest_builder builder;
    size_t at = 0;
    while (at < text.size()) {
        size_t piece = whole ? text.size() : 1 + random() % 40;
        piece = std::min(piece, text.size() - at);
        builder.add(usubstring(text.data() + at, text.data() + at + piece));
        at += piece;
    }
    builder.finish();
    return *builder.take();
}

struct small_chunks {
    small_chunks(int64_t min_chunk, int bits, int64_t max_chunk, int64_t segment) {
        set_text_digest_chunking_for_testing(min_chunk, bits, max_chunk, segment);
    }
    ~small_chunks() { set_text_digest_chunking_for_testing(0, 0, 0, 0); }
};

} // namespace

// The chunks depend on the text alone, never on how it was handed over; an edit changes only the
// chunks near it, and what the digests call common at either end is common in the texts.
TEST(TextDigest, ChunksFollowTheTextNotItsPieces) {
    struct chunking {
        const char* name;
        int64_t min_chunk;
        int bits;
        int64_t max_chunk;
        int64_t segment;
    };
    const chunking cases[] = {
        {"every segment may end a chunk", 1, 1, 64, 16},
        {"long lines cut in stretches", 4, 2, 200, 7},
        {"chunks at their longest", 1, 20, 12, 1000},
        {"defaults", 0, 0, 0, 0},
    };
    std::mt19937 random(60);
    const char32_t alphabet[] = {U'a', U'b', U'\n', U'\u00e9', U'\U0001F600', U'\t'};
    for (const chunking& c : cases) {
        SCOPED_TRACE(c.name);
        small_chunks scope(c.min_chunk, c.bits, c.max_chunk, c.segment);
        size_t chunks = 0;
        for (int round = 0; round < 60; ++round) {
            SCOPED_TRACE(round);
            std::u32string text;
            const size_t length = random() % (round % 10 == 0 ? 5000 : 400);
            for (size_t i = 0; i < length; ++i)
                text.push_back(alphabet[random() % std::size(alphabet)]);
            text_digest whole = digest_in_pieces(text, random, true);
            text_digest cut = digest_in_pieces(text, random, false);
            ASSERT_EQ(whole.chunks.size(), cut.chunks.size());
            EXPECT_TRUE(std::equal(whole.chunks.begin(), whole.chunks.end(), cut.chunks.begin()));
            EXPECT_EQ(whole.size, static_cast<int64_t>(text.size()));
            int64_t sum = 0;
            for (const text_digest_chunk& chunk : whole.chunks) {
                EXPECT_GT(chunk.length, 0);
                sum += chunk.length;
            }
            EXPECT_EQ(sum, whole.size);

            std::u32string edited = text;
            const size_t at = edited.empty() ? 0 : random() % (edited.size() + 1);
            const size_t erased = random() % 3 == 0 ? 0 : random() % (edited.size() - at + 1) % 30;
            std::u32string inserted;
            for (size_t i = random() % 20; i > 0; --i)
                inserted.push_back(alphabet[random() % std::size(alphabet)]);
            edited.replace(at, erased, inserted);
            text_digest after = digest_in_pieces(edited, random, false);
            text_digest_match match = match_text_digests(whole, after);
            size_t prefix = 0;
            while (prefix < text.size() && prefix < edited.size() && text[prefix] == edited[prefix])
                ++prefix;
            size_t suffix = 0;
            while (suffix < std::min(text.size(), edited.size()) - prefix &&
                   text[text.size() - 1 - suffix] == edited[edited.size() - 1 - suffix])
                ++suffix;
            EXPECT_LE(match.prefix, static_cast<int64_t>(prefix));
            EXPECT_LE(match.prefix + match.suffix,
                      static_cast<int64_t>(std::min(text.size(), edited.size())));
            // What the digests call common at the end is common in the texts.
            EXPECT_EQ(text.substr(text.size() - static_cast<size_t>(match.suffix)),
                      edited.substr(edited.size() - static_cast<size_t>(match.suffix)));
            if (text == edited) {
                EXPECT_EQ(match.prefix, static_cast<int64_t>(text.size()));
            }
            chunks += whole.chunks.size();
        }
        // Short texts are cut into many chunks where the chunking is small.
        EXPECT_GT(chunks, c.min_chunk == 0 ? 0u : 60u);
    }
}

// An edit in a long text leaves most of its chunks alone: the digests find nearly all of the text
// common, at the start and at the end.
TEST(TextDigest, AnEditInTheMiddleKeepsTheChunksAround) {
    std::u32string text;
    for (int line = 0; line < 20000; ++line)
        text += U"line " + std::u32string(static_cast<size_t>(line % 37), U'x') + U" " +
                std::u32string(1, static_cast<char32_t>(U'a' + line % 26)) + U"\n";
    std::mt19937 random(1);
    text_digest before = digest_in_pieces(text, random, false);
    EXPECT_GT(before.chunks.size(), 20u);
    const struct {
        const char* name;
        size_t at;
        size_t erased;
        std::u32string inserted;
    } edits[] = {
        {"insert in the middle", text.size() / 2, 0, U"new\nlines\n"},
        {"erase in the middle", text.size() / 2, 100, U""},
        {"append", text.size(), 0, U"appended\n"},
        {"insert at the start", 0, 0, U"first\n"},
    };
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.name);
        std::u32string edited = text;
        edited.replace(edit.at, edit.erased, edit.inserted);
        text_digest after = digest_in_pieces(edited, random, false);
        text_digest_match match = match_text_digests(before, after);
        // Every chunk but those around the edit is common: a few chunks' worth of text (about 128
        // lines, some 3,000 code points, each) is left between the two, of some 500,000.
        const int64_t between = static_cast<int64_t>(text.size()) - match.prefix - match.suffix;
        EXPECT_LE(between, 40000) << match.prefix << " " << match.suffix;
        EXPECT_LE(match.prefix, static_cast<int64_t>(edit.at));
        EXPECT_EQ(text.substr(0, static_cast<size_t>(match.prefix)),
                  edited.substr(0, static_cast<size_t>(match.prefix)));
        EXPECT_EQ(text.substr(text.size() - static_cast<size_t>(match.suffix)),
                  edited.substr(edited.size() - static_cast<size_t>(match.suffix)));
    }
}
