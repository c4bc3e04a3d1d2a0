#include "fuzzy_match.h"

// The search places a word's characters left to right. A state is a partial placement: the next
// word character k is placed at p, the previous one stood at prev. Extending a state places the
// remaining characters greedily at their first occurrences; at every step the alternative of
// placing the same character at its next occurrence is pushed as a new state (bounded stack of 64,
// cheapest starting candidate on top). Costs only grow, so a state no cheaper than the best
// complete match is dropped. Without the limits this visits every increasing placement that could
// beat the best, so the result is the true minimum of the step-cost rules.
//
// The examined stretch is at most 65,535 code points, so positions (and the end marker) fit in 16
// bits. Next occurrences of a word character are found by forward scans, whose total per
// extension is linear because positions only increase; the links give the branch positions.

#include <algorithm>
#include <cstring>
#include <thread>

#include "arena.h"
#include "case_folding.h"
#include "unicode.h"
#include "utf8_iterator.h"

char32_t* fuzzy_scratch::code_points(size_t n) {
    return m_code_points.get(n);
}
char32_t* fuzzy_scratch::keys(size_t n) {
    return m_keys.get(n);
}
uint16_t* fuzzy_scratch::links(size_t n) {
    return m_links.get(n);
}
uint16_t* fuzzy_scratch::earliest(size_t n) {
    return m_earliest.get(n);
}
char32_t* fuzzy_scratch::hash_keys(size_t n) {
    return m_hash_keys.get(n);
}
uint16_t* fuzzy_scratch::hash_heads(size_t n) {
    return m_hash_heads.get(n);
}

namespace {

bool is_whitespace(char32_t c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}
bool is_upper(char32_t c) {
    if (c < 0x80)
        return c >= 'A' && c <= 'Z';
    return codepoint_to_lower(c) != c;
}
bool is_separator(char32_t c) {
    return c == '/' || c == '\\';
}
bool is_sub_word_separator(char32_t c) {
    return c == '-' || c == ':' || c == '_';
}

// Walks the code points of text as utf8_iterator does, with a fast path for ASCII bytes.
template <class F> void for_each_code_point(substring text, F&& f) {
    const char* p = text.begin;
    while (p < text.end) {
        unsigned char byte = static_cast<unsigned char>(*p);
        if (byte < 0x80) {
            f(char32_t(byte), p, p + 1);
            ++p;
            continue;
        }
        utf8_iterator it(p, text.end);
        f(it.code_point(), it.start(), it.position());
        p = it.position();
    }
}

void append_utf8(char_buffer& out, char32_t c) {
    char bytes[4];
    bool error = false;
    int n = encode_utf8_code_point(c, bytes, error);
    out.append_range(bytes, bytes + n);
}

int8_t clamp_byte(int v) {
    return static_cast<int8_t>(std::clamp(v, -128, 127));
}

constexpr int max_states = 64;
constexpr int max_pops = 1024;
constexpr int max_complete = 256;
constexpr int max_candidates = 64;

struct search_state {
    uint16_t k;
    uint16_t p;
    uint16_t prev;
    uint16_t run;
    int32_t cost;
};

struct marked_state : search_state {
    match_mask marks;
};

// The prepared tables for one word against one text. Char is char32_t, or unsigned char for an
// ASCII text matched with case, whose bytes are its code points.
template <class Char> struct word_match {
    const Char* text;      // raw code points (identity test)
    const Char* keys;      // equality keys (lower-cased under case-insensitive matching)
    const char32_t* word;  // raw word
    const char32_t* wkeys; // word keys (small array below, or the word itself)
    const int8_t* bonus;
    size_t m;
    uint16_t end;
    uint16_t* next;
    uint16_t* earliest;

    int bonus_cost(size_t k, uint16_t p) const { return bonus[p] + (text[p] != word[k] ? 15 : 0); }
    // The first occurrence of word character k beyond position p, or end.
    uint16_t after(size_t k, uint16_t p) const {
        if (p < earliest[k])
            return earliest[k];
        char32_t c = wkeys[k];
        for (uint32_t q = uint32_t(p) + 1; q < end; ++q)
            if (keys[q] == c)
                return static_cast<uint16_t>(q);
        return end;
    }
};

template <bool with_marks, class Char>
int search(const word_match<Char>& w, unsigned flags, match_mask* result_marks,
           fuzzy_scratch& scratch) {
    using state = std::conditional_t<with_marks, marked_state, search_state>;
    state stack[max_states];
    int depth = 0;
    const size_t m = w.m;
    const bool start_first = (flags & fuzzy_word_start_first) != 0;
    const bool prefix_bonus = (flags & fuzzy_prefix_bonus) != 0;
    const bool first_is_dot = w.word[0] == '.';
    bool limited = false;

    int candidates = 0;
    for (uint16_t p = w.earliest[0]; p < w.end; p = w.next[p]) {
        if (start_first && w.bonus[p] > -40)
            continue;
        uint16_t q = w.after(1, p);
        if (q == w.end)
            break; // later starts cannot place the second character either
        if (candidates == max_candidates) {
            limited = true;
            break;
        }
        ++candidates;
        state s{};
        s.k = 1;
        s.p = q;
        s.prev = p;
        s.run = 0;
        s.cost = std::max(0, 250 + w.bonus_cost(0, p));
        if constexpr (with_marks) {
            s.marks = match_mask();
            s.marks.set(p);
        }
        stack[depth++] = s;
        if (depth >= 2 && stack[depth - 2].cost < stack[depth - 1].cost)
            std::swap(stack[depth - 2], stack[depth - 1]);
    }

    int best = fuzzy_no_match;
    int complete = 0;
    int pops = 0;
    while (depth > 0) {
        if (++pops > max_pops) {
            limited = true;
            break;
        }
        state s = stack[--depth];
        if (s.cost > best || s.p == w.end)
            continue;
        int branches = 0;
        bool stop = false;
        for (;;) {
            if (s.cost < best && w.next[s.p] != w.end) {
                if (depth < max_states) {
                    state b = s;
                    b.p = w.next[s.p];
                    stack[depth++] = b;
                    ++branches;
                } else {
                    limited = true;
                }
            }
            int step;
            if (w.text[s.prev] == '.' && !first_is_dot) {
                step = 250;
            } else if (s.p == s.prev + 1) {
                if (prefix_bonus && s.prev == s.run)
                    step = 160 - 20 * s.run;
                else
                    step = 190 - 15 * s.run;
                if (s.run < 3)
                    ++s.run;
            } else {
                step = 250;
                s.run = 0;
            }
            int sum = step + w.bonus_cost(s.k, s.p);
            if (sum > 0)
                s.cost += sum;
            if constexpr (with_marks)
                s.marks.set(s.p);
            ++s.k;
            if (s.k == m) {
                ++complete;
                if (s.cost < best) {
                    best = s.cost;
                    if constexpr (with_marks)
                        *result_marks = s.marks;
                }
                if (complete > max_complete) {
                    limited = true;
                    stop = true;
                }
                break;
            }
            s.prev = s.p;
            s.p = w.after(s.k, s.p);
            if (s.p == w.end) {
                depth -= branches;
                break;
            }
        }
        if (stop)
            break;
    }
    if (limited)
        ++scratch.limit_hits;
    if (best == fuzzy_no_match)
        return fuzzy_no_match;
    return best - 250 * static_cast<int>(m);
}

// The text's code points are t[0, text_size); with Char = unsigned char the flags must not ask
// for case-insensitive matching.
template <bool with_marks, class Char>
int score_word(usubstring word, const Char* t, size_t text_size, substring bonuses,
               match_mask* marks, unsigned flags, fuzzy_scratch& scratch) {
    const size_t m = word.size();
    if (m == 0)
        return 0;
    const size_t n = std::min({text_size, bonuses.size(), fuzzy_max_examined});
    if (m > n)
        return fuzzy_no_match;
    const bool fold = std::is_same_v<Char, char32_t> && (flags & fuzzy_case_insensitive) != 0;
    const int8_t* bonus = reinterpret_cast<const int8_t*>(bonuses.begin);

    if (m == 1) {
        const bool start_first = (flags & fuzzy_word_start_first) != 0;
        const char32_t c = word[0];
        const char32_t key = fold ? codepoint_to_lower(c) : c;
        int best = fuzzy_no_match;
        size_t best_p = 0;
        for (size_t p = 0; p < n; ++p) {
            char32_t tc = t[p];
            if (tc != c && !(fold && codepoint_to_lower(tc) == key))
                continue;
            if (start_first && bonus[p] > -40)
                continue;
            int cost = std::max(0, 250 + bonus[p] + (tc != c ? 15 : 0));
            if (cost < best) {
                best = cost;
                best_p = p;
            }
        }
        if (best == fuzzy_no_match)
            return fuzzy_no_match;
        if constexpr (with_marks)
            marks->set(best_p);
        return best - 250;
    }

    const Char* keys = t;
    const char32_t* wkeys = word.begin;
    if constexpr (std::is_same_v<Char, char32_t>) {
        if (fold) {
            char32_t* k = scratch.keys(n + m);
            for (size_t p = 0; p < n; ++p)
                k[p] = codepoint_to_lower(t[p]);
            char32_t* folded_word = k + n;
            for (size_t i = 0; i < m; ++i)
                folded_word[i] = codepoint_to_lower(word[i]);
            keys = k;
            wkeys = folded_word;
        }
    }

    // The examined stretch ends after the last occurrence of the word's last character.
    const char32_t last = wkeys[m - 1];
    size_t end = n;
    while (end > 0 && keys[end - 1] != last)
        --end;
    if (end == 0)
        return fuzzy_no_match;
    uint16_t* earliest = scratch.earliest(m);
    size_t pos = 0;
    for (size_t k = 0; k < m; ++k) {
        const char32_t c = wkeys[k];
        while (pos < end && keys[pos] != c)
            ++pos;
        if (pos == end)
            return fuzzy_no_match;
        earliest[k] = static_cast<uint16_t>(pos);
        ++pos;
    }
    const size_t start = earliest[0];

    // Occurrence links for the positions that hold a word character.
    uint16_t* next = scratch.links(end);
    uint16_t head[128];
    bool in_word[128] = {};
    size_t wide = 0;
    for (size_t k = 0; k < m; ++k) {
        if (wkeys[k] < 128)
            in_word[wkeys[k]] = true;
        else
            ++wide;
    }
    for (size_t c = 0; c < 128; ++c)
        head[c] = static_cast<uint16_t>(end);
    size_t hash_size = 0;
    char32_t* hkeys = nullptr;
    uint16_t* hheads = nullptr;
    if (wide) {
        hash_size = 4;
        while (hash_size < wide * 2)
            hash_size *= 2;
        hkeys = scratch.hash_keys(hash_size);
        hheads = scratch.hash_heads(hash_size);
        for (size_t i = 0; i < hash_size; ++i)
            hkeys[i] = 0; // 0 is below 128, so never a key here
        for (size_t k = 0; k < m; ++k) {
            char32_t c = wkeys[k];
            if (c < 128)
                continue;
            size_t h = (c * 0x9E3779B1u) & (hash_size - 1);
            while (hkeys[h] != 0 && hkeys[h] != c)
                h = (h + 1) & (hash_size - 1);
            hkeys[h] = c;
            hheads[h] = static_cast<uint16_t>(end);
        }
    }
    for (size_t p = end; p-- > start;) {
        const char32_t c = keys[p];
        if (c < 128) {
            if (in_word[c]) {
                next[p] = head[c];
                head[c] = static_cast<uint16_t>(p);
            }
        } else if (hash_size) {
            size_t h = (c * 0x9E3779B1u) & (hash_size - 1);
            while (hkeys[h] != 0 && hkeys[h] != c)
                h = (h + 1) & (hash_size - 1);
            if (hkeys[h] == c) {
                next[p] = hheads[h];
                hheads[h] = static_cast<uint16_t>(p);
            }
        }
    }

    word_match<Char> w{t,    keys,    word.begin, wkeys, bonus, m, static_cast<uint16_t>(end),
                       next, earliest};
    return search<with_marks>(w, flags, marks, scratch);
}

} // namespace

substring fuzzy_normalize_text(substring text, bool fold, char_buffer& out) {
    out.clear();
    // A code point never takes more than three times its bytes here (one ill-formed byte becomes
    // U+FFFD), so ASCII is written in place.
    out.reserve(text.size() * 3 + 4);
    size_t n = 0;
    for_each_code_point(text, [&](char32_t c, const char*, const char*) {
        if (c < 0x80) {
            char b = static_cast<char>(c);
            if (is_whitespace(c))
                b = ' ';
            else if (c == '\\')
                b = '/';
            else if (fold)
                b = ascii_lower(b);
            out.data()[n++] = b;
        } else {
            out.set_size(n);
            append_utf8(out, fold ? codepoint_to_lower(c) : c);
            n = out.size();
        }
    });
    out.set_size(n);
    return out.str();
}

substring filter_path_basename(substring text) {
    const char* end = text.end;
    if (end > text.begin && (end[-1] == '/' || end[-1] == '\\'))
        --end;
    const char* p = end;
    while (p > text.begin && p[-1] != '/' && p[-1] != '\\')
        --p;
    return substring(p, end);
}

substring fuzzy_char_bonuses(substring text, char_buffer& out) {
    out.clear();
    // One byte per code point at most one per byte: written in place, never grown.
    out.reserve(text.size() + 1);
    char* bytes = out.data();
    size_t written = 0;
    const int S = static_cast<int>(text.count('/') + text.count('\\'));
    const char* base = filter_path_basename(text).begin;

    // Word starts from the base name on.
    int W = 0;
    {
        bool sep = true;
        bool up = false;
        for_each_code_point(substring(base, text.end), [&](char32_t c, const char*, const char*) {
            bool upper = is_upper(c);
            bool ws = is_whitespace(c);
            if ((!ws && !is_sub_word_separator(c) && sep) || (upper && !up))
                ++W;
            up = upper;
            sep = ws || is_sub_word_separator(c) || c == '.';
        });
    }

    // Decode once so that each code point can see the next one.
    struct cp {
        char32_t c;
        bool in_dir;
    };
    int lead = -85;
    int dir = S + 40;
    int segments = 0;
    int word_start = 0;
    bool up = false;
    int i = 0;
    bool have = false;
    cp pending{0, false};
    auto emit = [&](cp cur, const char32_t* next) {
        const char32_t c = cur.c;
        if (is_whitespace(c)) {
            bytes[written++] = 0;
            lead = -85;
            ++i;
            return;
        }
        const bool upper = is_upper(c);
        int v = ((upper && !up) ? -85 : lead) + S + (cur.in_dir ? dir : W) + 3 * segments +
                (i - word_start);
        if (!next)
            v -= 1;
        else {
            char32_t n = *next;
            if (is_whitespace(n) || n == '-' || n == '.' || n == '/' || n == ':' || n == '_' ||
                n == '\\' || (!upper && is_upper(n)))
                v -= 1;
        }
        bytes[written++] = static_cast<char>(clamp_byte(v));
        up = upper;
        if (is_separator(c)) {
            dir -= 1;
            segments = 1;
            word_start = i + 1;
            lead = -85;
        } else if (is_sub_word_separator(c)) {
            segments += 1;
            word_start = i + 1;
            lead = -85;
        } else if (c == '.') {
            segments += 1;
            word_start = i + 1;
            lead = -40;
        } else {
            lead = 0;
        }
        ++i;
    };
    for_each_code_point(text, [&](char32_t c, const char* start, const char*) {
        cp cur{c, start < base};
        if (have)
            emit(pending, &cur.c);
        pending = cur;
        have = true;
    });
    if (have)
        emit(pending, nullptr);
    out.set_size(written);
    return out.str();
}

filter_item::filter_item(substring source, arena& a, bool fold) {
    char_buffer buffer;
    text = arena_copy_substring(source, a);
    normalized = arena_copy_substring(fuzzy_normalize_text(source, fold, buffer), a);
    bonuses = arena_copy_substring(fuzzy_char_bonuses(source, buffer), a);
}

namespace {

// The sizes of fuzzy_normalize_text's and fuzzy_char_bonuses' results for text.
std::pair<size_t, size_t> prepared_sizes(substring text, bool fold) {
    bool ascii = true;
    for (const char* p = text.begin; p < text.end; ++p)
        ascii &= static_cast<unsigned char>(*p) < 0x80;
    if (ascii)
        return {text.size(), text.size()};
    size_t normal = 0, points = 0;
    for_each_code_point(text, [&](char32_t c, const char*, const char*) {
        ++points;
        if (c < 0x80) {
            ++normal;
            return;
        }
        char bytes[4];
        bool error = false;
        normal += static_cast<size_t>(
            encode_utf8_code_point(fold ? codepoint_to_lower(c) : c, bytes, error));
    });
    return {normal, points};
}

} // namespace

std::vector<filter_item> make_filter_items(const std::vector<std::string>& texts, arena& a,
                                           bool fold) {
    const size_t count = texts.size();
    std::vector<filter_item> items(count);
    size_t threads = 1;
    if (count >= 20000)
        threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);

    // Each thread takes a contiguous run of the list: it first sizes its entries (the lengths are
    // kept in the items for now), then, once every run has its piece of the arena (taken in order
    // on this thread, as the arena is not shared), writes them straight into it. Every byte of
    // the arena is touched once.
    struct run {
        size_t first = 0, last = 0;
        size_t bytes = 0;
        char* target = nullptr;
    };
    std::vector<run> runs(threads);
    for (size_t t = 0; t < threads; ++t) {
        runs[t].first = count * t / threads;
        runs[t].last = count * (t + 1) / threads;
    }
    std::vector<std::pair<size_t, size_t>> sizes(count);
    auto measure = [&](run& r) {
        for (size_t i = r.first; i < r.last; ++i) {
            sizes[i] = prepared_sizes(texts[i], fold);
            r.bytes += texts[i].size() + sizes[i].first + sizes[i].second;
        }
    };
    auto write = [&](run& r) {
        char_buffer scratch;
        char* p = r.target;
        for (size_t i = r.first; i < r.last; ++i) {
            const substring source(texts[i]);
            filter_item& item = items[i];
            auto put = [&p](substring s) {
                if (s.size())
                    std::memcpy(p, s.begin, s.size());
                substring placed(p, p + s.size());
                p += s.size();
                return placed;
            };
            item.text = put(source);
            item.normalized = put(fuzzy_normalize_text(source, fold, scratch));
            item.bonuses = put(fuzzy_char_bonuses(source, scratch));
        }
    };
    auto on_threads = [&](auto&& f) {
        std::vector<std::thread> workers;
        for (size_t t = 1; t < threads; ++t)
            workers.emplace_back([&f, &runs, t] { f(runs[t]); });
        f(runs[0]);
        for (std::thread& w : workers)
            w.join();
    };
    on_threads(measure);
    for (run& r : runs)
        r.target = r.bytes ? static_cast<char*>(a.alloc(r.bytes)) : nullptr;
    on_threads(write);
    return items;
}

usubstring fuzzy_decode(substring text, fuzzy_scratch& scratch) {
    char32_t* out = scratch.code_points(text.size() + 1);
    size_t n = 0;
    for_each_code_point(text, [&](char32_t c, const char*, const char*) { out[n++] = c; });
    return usubstring(out, out + n);
}

fuzzy_query fuzzy_query::parse(substring query, bool fold, bool transpositions) {
    fuzzy_query q;
    char_buffer buffer;
    std::vector<substring> parts;
    query.split_any_of(" \t", parts);
    for (substring part : parts) {
        fuzzy_word word;
        substring normal = fuzzy_normalize_text(part, fold, buffer);
        for_each_code_point(normal,
                            [&](char32_t c, const char*, const char*) { word.chars.push_back(c); });
        q.longest_word = std::max<uint64_t>(q.longest_word, word.chars.size());
        if (transpositions && word.chars.size() >= 3) {
            for (size_t j = 1; j + 1 < word.chars.size(); ++j) {
                if (word.chars[j] == word.chars[j + 1])
                    continue;
                ustring v = word.chars;
                std::swap(v[j], v[j + 1]);
                word.variants.push_back(std::move(v));
            }
        }
        q.words.push_back(std::move(word));
    }
    return q;
}

namespace {

// Whether the bytes of an ASCII word occur in order in the text's bytes. A word that fails this
// cannot be placed, so most entries of a list are rejected without being decoded.
bool ascii_subsequence(const ustring& word, substring text) {
    const char* p = text.begin;
    for (char32_t c : word) {
        const void* hit = std::memchr(p, static_cast<int>(c), static_cast<size_t>(text.end - p));
        if (!hit)
            return false;
        p = static_cast<const char*>(hit) + 1;
    }
    return true;
}

bool is_ascii(const ustring& word) {
    return std::all_of(word.begin(), word.end(), [](char32_t c) { return c < 0x80; });
}

constexpr int not_single_ascii = fuzzy_no_match - 1;

bool is_ascii_text(substring text) {
    unsigned char any = 0;
    for (const char* p = text.begin; p < text.end; ++p)
        any |= static_cast<unsigned char>(*p);
    return any < 0x80;
}

// A query of one-letter ASCII words (the first keystroke) against an ASCII entry, matched
// exactly: code point positions are byte positions, so the bytes are scanned without decoding.
// The costs are the scorer's for one-character words. not_single_ascii when this does not apply.
int score_single_ascii_characters(const fuzzy_query& query, const filter_item& item,
                                  unsigned flags) {
    for (const fuzzy_word& word : query.words)
        if (word.chars.size() != 1 || word.chars[0] >= 0x80 || !word.variants.empty())
            return not_single_ascii;
    const size_t n = std::min({item.normalized.size(), item.bonuses.size(), fuzzy_max_examined});
    const char* t = item.normalized.begin;
    if (!is_ascii_text(item.normalized))
        return not_single_ascii;
    const int8_t* bonus = reinterpret_cast<const int8_t*>(item.bonuses.begin);
    const bool start_first = (flags & fuzzy_word_start_first) != 0;
    int64_t total = 0;
    for (const fuzzy_word& word : query.words) {
        const int c = static_cast<int>(word.chars[0]);
        int best = fuzzy_no_match;
        for (const char* at = static_cast<const char*>(std::memchr(t, c, n)); at;
             at = static_cast<const char*>(std::memchr(at + 1, c, n - size_t(at + 1 - t)))) {
            const size_t p = size_t(at - t);
            if (start_first && bonus[p] > -40)
                continue;
            best = std::min(best, std::max(0, 250 + bonus[p]));
        }
        if (best == fuzzy_no_match)
            return fuzzy_no_match;
        total += best - 250;
        total = std::clamp<int64_t>(total, fuzzy_min_score, fuzzy_max_score);
    }
    return static_cast<int>(total);
}

// The query's cost against the entry's code points t[0, n). placeable is cleared when a word
// (with its variants) cannot be placed at all, rather than placed at too high a cost.
template <class Char>
int score_words(const fuzzy_query& query, const Char* t, size_t n, substring bonuses,
                unsigned flags, fuzzy_scratch& scratch, bool& placeable) {
    int64_t total = 0;
    for (const fuzzy_word& word : query.words) {
        int s = score_word<false>(word.chars, t, n, bonuses, nullptr, flags, scratch);
        for (const ustring& v : word.variants) {
            int d = score_word<false>(v, t, n, bonuses, nullptr, flags, scratch);
            if (d != fuzzy_no_match && d + 50 < s)
                s = d + 50;
        }
        if (s == fuzzy_no_match) {
            placeable = false;
            return fuzzy_no_match;
        }
        if (word.chars.size() >= 3 && s > 50)
            return fuzzy_no_match;
        total += s;
        // Held within the range at every step, so that even a pasted query of any number of
        // words keeps the order of the radix key.
        total = std::clamp<int64_t>(total, fuzzy_min_score, fuzzy_max_score);
    }
    return static_cast<int>(total);
}

} // namespace

int fuzzy_query::score_item(const filter_item& item, unsigned flags, fuzzy_scratch& scratch) const {
    bool placeable = true;
    return score_item(item, flags, scratch, placeable);
}

int fuzzy_query::score_item(const filter_item& item, unsigned flags, fuzzy_scratch& scratch,
                            bool& placeable) const {
    placeable = true;
    if (words.empty())
        return 0;
    // Without case-insensitive matching, equal code points are equal bytes: a plain word that is
    // no byte subsequence of the entry cannot match (its transposed variants, same letters, then
    // cannot either).
    if (!(flags & fuzzy_case_insensitive)) {
        for (const fuzzy_word& word : words)
            if (word.variants.empty() && is_ascii(word.chars) &&
                !ascii_subsequence(word.chars, item.normalized)) {
                placeable = false;
                return fuzzy_no_match;
            }
    }
    if (!(flags & fuzzy_case_insensitive)) {
        int s = score_single_ascii_characters(*this, item, flags);
        if (s != not_single_ascii) {
            placeable = s != fuzzy_no_match;
            return s;
        }
    }
    // An ASCII entry matched with case is scored on its bytes, which are its code points, so
    // most entries are never decoded.
    if (!(flags & fuzzy_case_insensitive) && is_ascii_text(item.normalized)) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(item.normalized.begin);
        return score_words(*this, bytes, item.normalized.size(), item.bonuses, flags, scratch,
                           placeable);
    }
    usubstring text = fuzzy_decode(item.normalized, scratch);
    return score_words(*this, text.begin, text.size(), item.bonuses, flags, scratch, placeable);
}

int fuzzy_score(usubstring word, usubstring text, substring bonuses, unsigned flags,
                fuzzy_scratch& scratch) {
    return score_word<false>(word, text.begin, text.size(), bonuses, nullptr, flags, scratch);
}

int fuzzy_score(usubstring word, usubstring text, substring bonuses, unsigned flags) {
    fuzzy_scratch scratch;
    return fuzzy_score(word, text, bonuses, flags, scratch);
}

int fuzzy_score_positions(usubstring word, usubstring text, substring bonuses, match_mask* marks,
                          unsigned flags, fuzzy_scratch& scratch) {
    match_mask found;
    if (word.size() == 1)
        found = *marks;
    int cost = score_word<true>(word, text.begin, text.size(), bonuses, &found, flags, scratch);
    if (cost != fuzzy_no_match && !word.empty())
        *marks = found;
    return cost;
}

int fuzzy_score_positions(usubstring word, usubstring text, substring bonuses, match_mask* marks,
                          unsigned flags) {
    fuzzy_scratch scratch;
    return fuzzy_score_positions(word, text, bonuses, marks, flags, scratch);
}

match_mask fuzzy_match_mask(const fuzzy_query& query, const filter_item& item, unsigned flags) {
    fuzzy_scratch scratch;
    // The scorer's tables are apart from the decoded code points, so the text stays valid.
    usubstring text = fuzzy_decode(item.normalized, scratch);
    match_mask result;
    for (const fuzzy_word& word : query.words) {
        match_mask marks;
        int best = fuzzy_score_positions(word.chars, text, item.bonuses, &marks, flags, scratch);
        for (const ustring& v : word.variants) {
            match_mask vm;
            int d = fuzzy_score_positions(v, text, item.bonuses, &vm, flags, scratch);
            if (d != fuzzy_no_match && (best == fuzzy_no_match || d + 50 < best)) {
                best = d + 50;
                marks = vm;
            }
        }
        if (best == fuzzy_no_match)
            continue;
        for (int i = 0; i < 3; ++i)
            result.words[i] |= marks.words[i];
    }
    return result;
}
