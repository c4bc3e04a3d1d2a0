#pragma once
// text_digest: a short summary of a text that tells, without the text itself, how much two texts
// share at their start and at their end. A reload uses the buffer's digest to keep only the part of
// the file that changed instead of a second copy of the whole text.
//
// The text is cut into chunks where its content says so. A segment is a line through its LF, or a
// stretch of `segment_limit` code points of a longer line counted from where the line or the last
// such stretch began. A chunk ends after a segment whose hash has its top `boundary_bits` bits
// clear once the chunk holds `min_chunk` code points, and always at `max_chunk`. An edit therefore
// moves chunk ends only near it: two texts that differ in one place have the same chunks before and
// after it. A chunk is kept as its length and a 64-bit hash of its code points. Equal chunks only
// point at text that is likely equal (a different text of the same length with the same hash is a
// chance of about 2^-64 per chunk compared): whoever keeps one text in place of the other compares
// the two first.
//
// How the text is cut into the pieces handed to add() does not matter: any cut gives the same
// chunks. Segments depend only on where lines start, so several threads may cut whole lines of one
// text each (text_digest_segmenter) and one builder fold their segments in text order. Building is
// linear in the length of the text; the digest holds 16 bytes per chunk (about one chunk per 128
// lines).

#include <cstdint>
#include <memory>
#include <vector>

#include "usubstring.h"

struct text_digest_chunk {
    uint64_t hash = 0;
    int64_t length = 0;
    bool operator==(const text_digest_chunk& other) const {
        return hash == other.hash && length == other.length;
    }
    bool operator!=(const text_digest_chunk& other) const { return !(*this == other); }
};

struct text_digest {
    std::vector<text_digest_chunk> chunks;
    // Code points in all the chunks.
    int64_t size = 0;
};

// Code points that two texts share, as far as their digests tell: `prefix` at the start, in the
// leading chunks equal in both, and `suffix` at the end, in the trailing equal chunks that do not
// overlap those. The true common prefix and suffix may be longer (within the first chunk that
// differs).
struct text_digest_match {
    int64_t prefix = 0;
    int64_t suffix = 0;
};
text_digest_match match_text_digests(const text_digest& a, const text_digest& b);

// One segment of a text: its length and the hash of its code points.
struct text_digest_segment {
    uint64_t hash = 0;
    int64_t length = 0;
};

// Cuts lines into segments where the caller knows the line ends (a storage whose LF is a token of
// its own): the pieces of a line, none holding a LF, then end_line() for its LF, or finish() for a
// last line without one. Begin at the start of a line. One thread at a time.
class text_digest_segmenter {
public:
    text_digest_segmenter();
    void add(usubstring piece);
    void end_line();
    void finish();
    // The segments cut so far; the caller may take and clear them.
    std::vector<text_digest_segment>& segments() { return m_segments; }

private:
    void cut();

    std::vector<text_digest_segment> m_segments;
    std::u32string m_partial;
    size_t m_segment_limit;
};

// Builds the digest of a text handed over in pieces. One thread at a time.
class text_digest_builder {
public:
    text_digest_builder();
    // The next piece of the text.
    void add(usubstring text);
    // The next segments of the text, cut by text_digest_segmenter from the start of a line, in
    // place of the text they cover. The text added so far must end at a line start.
    void add_segments(const std::vector<text_digest_segment>& segments);
    // Ends the text: the last chunk is closed. Nothing may be added afterwards.
    void finish();
    // The chunks closed so far (all of them after finish()).
    const text_digest& digest() const { return *m_digest; }
    // The digest, leaving the builder empty; after finish().
    std::shared_ptr<text_digest> take();

private:
    void end_segment(const char32_t* begin, const char32_t* end);
    void fold(uint64_t hash, int64_t length);

    std::shared_ptr<text_digest> m_digest;
    // The segment that the last piece ended inside of.
    std::u32string m_partial;
    uint64_t m_chunk_hash;
    int64_t m_chunk_length = 0;
    // The chunking in force when the builder was made.
    int64_t m_min_chunk;
    int64_t m_max_chunk;
    int64_t m_segment_limit;
    int m_boundary_bits;
    uint64_t m_hash_mask;
};

// Test seam: smaller chunks and segments, so that short texts have many of them. Zeros restore the
// defaults (1,024 code points at least, a boundary after one segment in 128, 1 Mi code points at
// most, segments of at most 64 Ki code points). Takes effect for builders made afterwards.
void set_text_digest_chunking_for_testing(int64_t min_chunk, int boundary_bits, int64_t max_chunk,
                                          int64_t segment_limit);

// Test seam: the chunks keep only the bits of `mask` of their hashes; 0 makes every two chunks of
// one length look alike, as if their hashes collided. ~0 restores whole hashes. Takes effect for
// builders made afterwards.
void set_text_digest_hash_mask_for_testing(uint64_t mask);
