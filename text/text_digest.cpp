/*
 * Cuts text into segments at line feeds or a length limit, hashes each one, and groups the hashes
 * into chunks whose ends depend on content, so that two texts can be compared chunk by chunk for
 * an equal start and end. Text goes either straight into text_digest_builder::add() or through
 * text_digest_segmenter, whose segments suit add_segments(); both paths meet in fold(). They cut
 * alike only under the same segment limit and if the segmenter's pieces hold no LF. Each class
 * needs finish() to flush its pending tail, and the builder needs it before take().
 */
#include "text_digest.h"

#include <wchar.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

constexpr int64_t default_min_chunk = 1024;
// With 7 bits, about one segment in 128 has a hash that may end a chunk.
constexpr int default_boundary_bits = 7;
constexpr int64_t default_max_chunk = int64_t{1} << 20;
constexpr int64_t default_segment_limit = int64_t{1} << 16;

// Zero means "use the default" for these four; the mask starts with all bits set because zero is a
// usable mask.
std::atomic<int64_t> g_min_chunk{0};
std::atomic<int> g_boundary_bits{0};
std::atomic<int64_t> g_max_chunk{0};
std::atomic<int64_t> g_segment_limit{0};
std::atomic<uint64_t> g_hash_mask{~uint64_t{0}};

constexpr uint64_t k1 = 0x9E3779B97F4A7C15ull;
constexpr uint64_t k2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t k3 = 0x165667B19E3779F9ull;
constexpr uint64_t k4 = 0xD6E8FEB86659FD93ull;

uint64_t rotl(uint64_t x, int r) {
    return (x << r) | (x >> (64 - r));
}

// MurmurHash3's finaliser: every input bit reaches every output bit.
uint64_t fmix64(uint64_t h) {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

// A 64-bit hash of `count` code points: four independent lanes of two code points each, so that
// the multiplications overlap, folded together with the length at the end. Not for adversaries:
// the digest only has to tell apart texts that were edited, not texts made to collide.
uint64_t hash_code_points(const char32_t* p, size_t count) {
    uint64_t a = k1;
    uint64_t b = k2;
    uint64_t c = k3;
    uint64_t d = k4;
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t w[4];
        // Copying avoids any alignment demand on p. Of 19 code points, two rounds take 16 and the
        // last 3 go into lane a below.
        std::memcpy(w, p + i, sizeof w);
        a = rotl((a ^ w[0]) * k2, 31);
        b = rotl((b ^ w[1]) * k3, 29);
        c = rotl((c ^ w[2]) * k4, 27);
        d = rotl((d ^ w[3]) * k1, 33);
    }
    for (; i < count; ++i)
        a = rotl((a ^ p[i]) * k2, 31);
    // One finaliser for all four lanes: a line is usually shorter than eight code points times
    // a few, and this runs once per line.
    return fmix64((a * k1) ^ rotl(b * k2, 16) ^ rotl(c * k3, 32) ^ rotl(d * k4, 48) ^ count);
}

template <class T> T setting_or(const std::atomic<T>& setting, T fallback) {
    T v = setting.load(std::memory_order_relaxed);
    return v > 0 ? v : fallback;
}

} // namespace

// Builders and segmenters read these once, in their constructors, so a change reaches only objects
// constructed later.
void set_text_digest_chunking_for_testing(int64_t min_chunk, int boundary_bits, int64_t max_chunk,
                                          int64_t segment_limit) {
    g_min_chunk.store(min_chunk, std::memory_order_relaxed);
    g_boundary_bits.store(boundary_bits, std::memory_order_relaxed);
    g_max_chunk.store(max_chunk, std::memory_order_relaxed);
    g_segment_limit.store(segment_limit, std::memory_order_relaxed);
}

void set_text_digest_hash_mask_for_testing(uint64_t mask) {
    g_hash_mask.store(mask, std::memory_order_relaxed);
}

text_digest_segmenter::text_digest_segmenter()
    : m_segment_limit(static_cast<size_t>(setting_or(g_segment_limit, default_segment_limit))) {
    m_partial.reserve(std::min<size_t>(m_segment_limit, 4096));
}

void text_digest_segmenter::add(usubstring piece) {
    const size_t size = piece.size();
    // Strictly less: a piece that exactly fills the segment must go through the loop, which cuts
    // it. So m_partial is always below the limit between calls.
    if (m_partial.size() + size < m_segment_limit) {
        // Most pieces are tokens well inside a line.
        m_partial.append(piece.begin, size);
        return;
    }
    const char32_t* p = piece.begin;
    while (p != piece.end) {
        const size_t take =
            std::min(m_segment_limit - m_partial.size(), static_cast<size_t>(piece.end - p));
        m_partial.append(p, take);
        p += take;
        // A stretch of a long line is a segment of its own once it reaches the limit.
        if (m_partial.size() == m_segment_limit)
            cut();
    }
}

void text_digest_segmenter::end_line() {
    // The LF belongs to the segment it ends, as in text_digest_builder::add(), so an empty line
    // still gives a segment of length 1.
    m_partial.push_back(U'\n');
    cut();
}

void text_digest_segmenter::finish() {
    if (!m_partial.empty())
        cut();
}

void text_digest_segmenter::cut() {
    m_segments.push_back({hash_code_points(m_partial.data(), m_partial.size()),
                          static_cast<int64_t>(m_partial.size())});
    m_partial.clear();
}

text_digest_match match_text_digests(const text_digest& a, const text_digest& b) {
    text_digest_match match;
    const size_t common = std::min(a.chunks.size(), b.chunks.size());
    size_t k = 0;
    while (k < common && a.chunks[k] == b.chunks[k])
        match.prefix += a.chunks[k++].length;
    size_t j = 0;
    // Bounding k + j by the shorter text keeps a chunk from counting in both prefix and suffix.
    // With two equal chunks against three of the same, the prefix takes both and the suffix stays
    // empty.
    while (k + j < common && a.chunks[a.chunks.size() - 1 - j] == b.chunks[b.chunks.size() - 1 - j])
        match.suffix += a.chunks[a.chunks.size() - 1 - j++].length;
    return match;
}

// The clamp keeps the shift in fold() between 1 and 63; zero bits would shift a 64-bit value by
// 64, which is undefined.
text_digest_builder::text_digest_builder()
    : m_digest(std::make_shared<text_digest>()), m_chunk_hash(k1),
      m_min_chunk(setting_or(g_min_chunk, default_min_chunk)),
      m_max_chunk(setting_or(g_max_chunk, default_max_chunk)),
      m_segment_limit(setting_or(g_segment_limit, default_segment_limit)),
      m_boundary_bits(std::clamp(setting_or(g_boundary_bits, default_boundary_bits), 1, 63)),
      m_hash_mask(g_hash_mask.load(std::memory_order_relaxed)) {}

void text_digest_builder::add(usubstring text) {
    const char32_t* p = text.begin;
    while (p != text.end) {
        // The segment ends at its LF, or when it reaches the limit.
        const size_t room = static_cast<size_t>(m_segment_limit) - m_partial.size();
        const size_t available = static_cast<size_t>(text.end - p);
        const size_t scan = std::min(room, available);
        static_assert(sizeof(wchar_t) == sizeof(char32_t), "wide characters are code points");
        const auto* lf = reinterpret_cast<const char32_t*>(
            wmemchr(reinterpret_cast<const wchar_t*>(p), L'\n', scan));
        const char32_t* end = lf ? lf + 1 : p + scan;
        if (!lf && scan < room) {
            // The segment goes on in the next piece.
            m_partial.append(p, end);
            return;
        }
        // A segment lying wholly within this piece is hashed in place, without a copy.
        if (m_partial.empty()) {
            end_segment(p, end);
        } else {
            m_partial.append(p, end);
            end_segment(m_partial.data(), m_partial.data() + m_partial.size());
            m_partial.clear();
        }
        p = end;
    }
}

void text_digest_builder::end_segment(const char32_t* begin, const char32_t* end) {
    const size_t length = static_cast<size_t>(end - begin);
    fold(hash_code_points(begin, length), static_cast<int64_t>(length));
}

// Text still pending in m_partial would be folded after these segments, so add() must not have
// left an unfinished line before this call.
void text_digest_builder::add_segments(const std::vector<text_digest_segment>& segments) {
    for (const text_digest_segment& segment : segments)
        fold(segment.hash, segment.length);
}

void text_digest_builder::fold(uint64_t hash, int64_t length) {
    // Each step mixes in the previous state, so the order of segments counts as well as their
    // content.
    m_chunk_hash = rotl((m_chunk_hash ^ hash) * k2, 31) * k1;
    m_chunk_length += length;
    m_digest->size += length;
    // The test uses the segment's own unmasked hash, so chunk ends can line up again after an
    // edit, and the testing mask forces equal chunk hashes without moving boundaries. Lengths are
    // checked after a whole segment is folded, so a chunk can pass the maximum by up to one
    // segment less one code point.
    const bool boundary = (hash >> (64 - m_boundary_bits)) == 0 && m_chunk_length >= m_min_chunk;
    if (boundary || m_chunk_length >= m_max_chunk) {
        m_digest->chunks.push_back(
            {fmix64(m_chunk_hash ^ static_cast<uint64_t>(m_chunk_length)) & m_hash_mask,
             m_chunk_length});
        m_chunk_hash = k1;
        m_chunk_length = 0;
    }
}

void text_digest_builder::finish() {
    if (!m_partial.empty()) {
        end_segment(m_partial.data(), m_partial.data() + m_partial.size());
        m_partial.clear();
    }
    // The last chunk may be shorter than the minimum. If the final segment already closed a chunk,
    // the length is zero and no empty chunk is added.
    if (m_chunk_length > 0) {
        m_digest->chunks.push_back(
            {fmix64(m_chunk_hash ^ static_cast<uint64_t>(m_chunk_length)) & m_hash_mask,
             m_chunk_length});
        m_chunk_hash = k1;
        m_chunk_length = 0;
    }
}

std::shared_ptr<text_digest> text_digest_builder::take() {
    std::shared_ptr<text_digest> digest = std::move(m_digest);
    // A fresh digest lets the builder be used again, but the chunk state is not reset here;
    // without finish() first, the open chunk would run on into the next digest.
    m_digest = std::make_shared<text_digest>();
    return digest;
}
