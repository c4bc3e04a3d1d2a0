/*
 * Turns UTF-32 text into widths and draw calls from glyph runs that are shaped once and then
 * looked up. Single code points, multi-code-point clusters and stretches of ASCII symbols each
 * have their own store, and a miss in any of them shapes through measure_points. Both text_width
 * and draw_text walk the text by grapheme cluster, and draw_text also collects small runs into one
 * batch on the stack. The cache owns the runs it returns: those of code points and clusters live
 * as long as it does, those of operators only until drop_operator_runs.
 */
#include "glyph_advance_cache.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <map>
#include <vector>

#include "font_registry.h"
#include "grapheme.h"
#include "murmur_hash.h"
#include "render_context.h"

namespace {

constexpr uint32_t batch_capacity = 32;
constexpr char32_t middle_dot = 0xB7;

// A batch of glyphs on the stack, laid out as a glyph_run block.
struct glyph_batch {
    glyph_run head;
    glyph_run_entry entries[batch_capacity];
};
// draw_glyphs is handed only &batch.head, so the entries must start directly behind the 12-byte
// head.
static_assert(offsetof(glyph_batch, entries) == 12, "a batch must be a glyph run block");

// The blank is outside the range, so it ends an operator stretch; '_' counts as a symbol.
bool is_ascii_symbol(char32_t c) {
    return c >= 0x21 && c <= 0x7e && !(c >= '0' && c <= '9') && !(c >= 'A' && c <= 'Z') &&
           !(c >= 'a' && c <= 'z');
}

glyph_run* measure_points(cached_font* font, const char32_t* begin, size_t count) {
    // char32_t and uint32_t are distinct types even at equal size, so the code points are copied
    // rather than the pointer cast.
    std::vector<uint32_t> points(begin, begin + count);
    return font->font()->measure(points.data(), static_cast<uint32_t>(points.size()));
}

uint32_t cluster_home(usubstring cluster) {
    return murmur_hash2(cluster.begin, static_cast<int32_t>(cluster.size() * 4), 7);
}

struct cache_map {
    std::map<cached_font*, glyph_advance_cache*> caches;
    ~cache_map() {
        for (auto& entry : caches)
            delete entry.second;
    }
};

} // namespace

bool is_control_character(uint32_t cp) {
    return (cp < 32 && cp != '\t' && cp != '\n') || (cp >= 127 && cp <= 159);
}

glyph_advance_cache::glyph_advance_cache(cached_font* font)
    : m_font(font), m_line_height(static_cast<int32_t>(std::ceil(font->line_height()))) {
    retain_font(font);
    // advance_of takes a negative entry as not yet measured.
    for (float& w : m_ascii)
        w = -1;
    float i = char_advance('i')->width, m = char_advance('m')->width;
    m_monospace = std::fabs(i - m) < 0.001f;
}

glyph_advance_cache::~glyph_advance_cache() {
    m_code_points.for_each([](int32_t, glyph_run*& run) { free_glyph_run(run); });
    // A null begin marks an empty slot. The code points themselves lie in m_arena, so only the
    // runs are freed here.
    for (uint32_t i = 0; i < m_cluster_capacity; ++i)
        if (m_clusters[i].begin)
            free_glyph_run(m_clusters[i].run);
    delete[] m_clusters;
    drop_operator_runs();
    release_font(m_font);
}

const glyph_run* glyph_advance_cache::char_advance(uint32_t cp) {
    // Values past the last code point (text from any source may hold them) show as U+FFFD; this
    // also keeps them off the map's empty key.
    if (cp > 0x10ffff)
        cp = 0xfffd;
    int32_t key = static_cast<int32_t>(cp);
    if (glyph_run** found = m_code_points.find(key))
        return *found;
    glyph_run* run;
    if (is_control_character(cp)) {
        static const char hex[] = "0123456789abcdef";
        // Two hex digits are enough because control characters end at 0x9f: 0x1b gives '1' and
        // 'b'.
        char32_t code[6] = {'<', '0', 'x', char32_t(hex[cp >> 4 & 15]), char32_t(hex[cp & 15]),
                            '>'};
        run = measure_points(m_font, code, 6);
    } else {
        char32_t one = cp;
        run = measure_points(m_font, &one, 1);
    }
    m_code_points.insert(key) = run;
    return run;
}

// Returns the slot holding the cluster, or the empty slot where it belongs, so callers must test
// begin; null only while there is no table.
glyph_advance_cache::cluster_slot* glyph_advance_cache::find_cluster(usubstring cluster) const {
    if (m_cluster_capacity == 0)
        return nullptr;
    uint32_t mask = m_cluster_capacity - 1;
    uint32_t i = cluster_home(cluster) & mask;
    // The growing step reaches every slot of a power-of-two table: with capacity 8 and home 5 the
    // order is 5, 6, 0, 3, 7, 4, 2, 1. The search ends because cluster_advance keeps at least one
    // slot empty.
    for (uint32_t step = 1;; ++step) {
        cluster_slot& s = m_clusters[i];
        if (!s.begin || usubstring(s.begin, s.end) == cluster)
            return &s;
        i = (i + step) & mask;
    }
}

// The capacity must be a power of two for find_cluster's mask. Runs and copied code points stay
// where they are, but pointers to slots become invalid.
void glyph_advance_cache::grow_clusters(uint32_t capacity) {
    cluster_slot* old = m_clusters;
    uint32_t old_capacity = m_cluster_capacity;
    m_clusters = new cluster_slot[capacity];
    // Table and capacity are both replaced before the loop, since find_cluster probes the new
    // table.
    m_cluster_capacity = capacity;
    for (uint32_t i = 0; i < old_capacity; ++i)
        if (old[i].begin)
            *find_cluster(usubstring(old[i].begin, old[i].end)) = old[i];
    delete[] old;
}

bool glyph_advance_cache::has_cluster(usubstring cluster) const {
    cluster_slot* s = find_cluster(cluster);
    return (s && s->begin) || m_operator_runs.count(std::u32string(cluster.begin, cluster.end));
}

void glyph_advance_cache::drop_operator_runs() {
    for (auto& entry : m_operator_runs)
        free_glyph_run(entry.second);
    m_operator_runs.clear();
    m_operator_code_points = 0;
}

const glyph_run* glyph_advance_cache::operator_run(usubstring run) {
    std::u32string key(run.begin, run.end);
    auto found = m_operator_runs.find(key);
    if (found != m_operator_runs.end())
        return found->second;
    // Checked before the new run is added: of runs of 1000 code points 65 are kept, and the 66th
    // would reach 66000, so the store is emptied first.
    if (m_operator_runs.size() >= max_operator_runs ||
        m_operator_code_points + key.size() > max_operator_code_points)
        drop_operator_runs();
    glyph_run* shaped = measure_points(m_font, run.begin, run.size());
    // The size is read before the key is moved away.
    m_operator_code_points += key.size();
    m_operator_runs.emplace(std::move(key), shaped);
    return shaped;
}

const glyph_run* glyph_advance_cache::cluster_advance(usubstring cluster) {
    cluster_slot* s = find_cluster(cluster);
    if (s && s->begin)
        return s->run;
    // Grows when one more cluster would fill over three quarters: capacity 2 holds 1, 4 holds 3, 8
    // holds 6. Capacity 0 also passes the test and becomes 2.
    if (3 * uint64_t(m_cluster_capacity) < 4 * uint64_t(m_cluster_used) + 4) {
        grow_clusters(m_cluster_capacity ? m_cluster_capacity * 2 : 2);
        // The earlier slot was null or lay in the table just deleted.
        s = find_cluster(cluster);
    }
    size_t bytes = cluster.size() * sizeof(char32_t);
    // The slot needs its own copy, as the caller's text may go away. An empty cluster still gets
    // four bytes, so that its begin is not null and the slot counts as taken.
    auto* copy = static_cast<char32_t*>(m_arena.alloc_aligned(4, bytes ? bytes : 4));
    if (bytes)
        std::memcpy(copy, cluster.begin, bytes);
    s->begin = copy;
    s->end = copy + cluster.size();
    s->run = measure_points(m_font, cluster.begin, cluster.size());
    ++m_cluster_used;
    return s->run;
}

float glyph_advance_cache::text_width(usubstring text) {
    float width = 0;
    // In "e", U+0301, "x" the mark sends the first step to next_grapheme_cluster, while "x", being
    // last, takes the short path without reading past the end.
    for (const char32_t* p = text.begin; p < text.end;) {
        // Only a code point from U+0300 on can join the one before it.
        if (p + 1 == text.end || p[1] < 0x300) {
            width += advance_of(*p == '\n' ? ' ' : *p);
            ++p;
            continue;
        }
        const char32_t* next = next_grapheme_cluster(p, text.end);
        if (next - p > 1)
            width += cluster_advance(usubstring(p, next))->width;
        else
            width += advance_of(*p);
        p = next;
    }
    return width;
}

void glyph_advance_cache::draw_text(px_render_context& context, double x, double y, color colour,
                                    usubstring text, bool show_spaces, color space_colour) {
    if (text.size() == 1 && text[0] == '\n')
        return;
    glyph_batch batch;
    batch.head = {0, float(m_line_height), 0};
    color batch_colour = colour;
    color control_colour = (colour & 0x00ffffffu) | (uint32_t(color_alpha(colour) >> 2) << 24);

    // x moves on even when no glyph is pending, because blanks may have left a width in the batch.
    auto flush = [&] {
        if (batch.head.count > 0)
            context.draw_glyphs(m_font, vec2{x, y}, batch_colour, &batch.head);
        x += batch.head.width;
        batch.head.width = 0;
        batch.head.count = 0;
    };
    // A piece of `run`'s glyphs in `c`, advancing by `advance`.
    auto add = [&](const glyph_run* run, color c, float advance) {
        // With 30 glyphs pending, a run of 3 flushes first. This must precede the change of
        // batch_colour, which flush draws with.
        if (batch.head.count + run->count > batch_capacity || c != batch_colour)
            flush();
        batch_colour = c;
        if (run->count >= batch_capacity) {
            // A run of exactly 32 passes the test above when the batch is empty, yet blanks may
            // still have to move x.
            flush();
            context.draw_glyphs(m_font, vec2{x, y}, c, run);
            x += run->width;
            return;
        }
        // Entries are placed relative to the batch's origin, hence the added width. The run itself
        // is not kept, so it may be dropped later.
        const glyph_run_entry* e = run->entries();
        for (uint32_t i = 0; i < run->count; ++i)
            batch.entries[batch.head.count++] = {e[i].glyph, e[i].x + batch.head.width, e[i].y, 0};
        batch.head.width += advance;
    };

    for (const char32_t* p = text.begin; p < text.end;) {
        const char32_t* next = next_grapheme_cluster(p, text.end);
        char32_t c = *p;
        if (next - p > 1) {
            const glyph_run* run = cluster_advance(usubstring(p, next));
            add(run, colour, run->width);
        } else if (m_monospace && is_ascii_symbol(c) && next < text.end && is_ascii_symbol(*next)) {
            // Operators shaped together, so that a coding font's ligatures can form.
            while (next < text.end && is_ascii_symbol(*next))
                ++next;
            // Here p to next spans at least two symbols; a lone one is drawn through char_advance.
            const glyph_run* run = operator_run(usubstring(p, next));
            add(run, colour, run->width);
        } else if (c == ' ' || c == '\n') {
            // An undrawn blank only widens the batch, so "a b" stays one call; a dot advances by
            // the blank's width, not its own.
            float advance = char_advance(' ')->width;
            if (show_spaces && c == ' ')
                add(char_advance(middle_dot), space_colour, advance);
            else
                batch.head.width += advance;
        } else if (is_control_character(c)) {
            const glyph_run* run = char_advance(c);
            add(run, control_colour, run->width);
        } else {
            const glyph_run* run = char_advance(c);
            add(run, colour, run->width);
        }
        p = next;
    }
    if (batch.head.count > 0)
        flush();
}

glyph_advance_cache* glyph_advance_cache_for_font(cached_font* font) {
    // Emptied at exit, when every cache releases its font.
    static cache_map map;
    // A new entry starts as null and is filled through the reference. The cache's hold on the font
    // keeps the key's address from being reused.
    glyph_advance_cache*& cache = map.caches[font];
    if (!cache)
        cache = new glyph_advance_cache(font);
    return cache;
}
