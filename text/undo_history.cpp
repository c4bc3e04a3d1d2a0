/*
 * Keeps the edit history of a text buffer on three stacks of entries, each entry pairing a
 * snapshot of the selection state before a step with the text changes of that step. The outermost
 * begin_edit opens an entry or reopens the newest one to glue onto it, and the matching end_edit
 * closes it and files it. Undo and redo replay an entry backward while a fresh open entry records
 * the inverse, which then goes onto the opposite stack. Steps that change no text while redo
 * entries exist are parked: they are later either committed to the undo stack, which drops the
 * redo entries, or undone before a redo. Selections and separately recorded replaced texts are
 * packed into compact byte forms and unpacked when they are read.
 */
#include "undo_history.h"

// Index:
//   CompactText          - the stored form of undo texts (UTF-8 or raw UTF-32; inline, raw, zlib)
//   UndoStack, snapshots - the containers and the comparison of selection snapshots
//   gluing               - undo_entry_try_merge
//   TextBuffer steps     - begin_edit, end_edit and the snapshot they take
//   TextBuffer undo/redo - applying and moving entries, parking, captions, history, macros, gluing

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "char_buffer.h"
#include "clock.h"
#include "command.h"
#include "log.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "unicode.h"
#include "value.h"

// --- CompactText ---------------------------------------------------------------------------------

namespace {

// Surrogates and values above 0x10FFFF have no valid UTF-8 form. A single one of them switches the
// whole text to raw 32-bit units, so that it comes back exactly as it was.
bool utf8_can_carry(char32_t cp) {
    return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
}

// Writes the stored form of `cp` at `out`: its UTF-8 bytes, or its raw 32-bit unit. Returns the
// bytes written (at most 4).
size_t store_code_point(char32_t cp, bool utf32, unsigned char* out) {
    if (utf32) {
        std::memcpy(out, &cp, 4);
        return 4;
    }
    if (cp < 0x80) {
        *out = static_cast<unsigned char>(cp);
        return 1;
    }
    // The error flag is not looked at: callers scan the text with utf8_can_carry first and pass
    // `utf32` when some code point has no UTF-8 form.
    bool error = false;
    return static_cast<size_t>(encode_utf8_code_point(cp, reinterpret_cast<char*>(out), error));
}

// Writes the stored form of code points into fixed-size chunks and hands each full chunk on.
class chunk_writer {
public:
    static constexpr size_t chunk_size = 1 << 16;

    // The sink is held by reference and must outlive the writer.
    chunk_writer(bool utf32, const std::function<void(const unsigned char*, size_t)>& sink)
        : m_utf32(utf32), m_sink(sink) {}

    void write(usubstring piece) {
        for (char32_t cp : piece.view()) {
            // A code point takes up to 4 bytes, so the chunk goes out once fewer than 4 are free:
            // at 65533 used bytes it is flushed, at 65532 one more code point still fits. A chunk
            // can thus be up to 3 bytes short.
            if (m_used + 4 > chunk_size)
                flush();
            m_used += store_code_point(cp, m_utf32, m_chunk + m_used);
        }
    }
    // The last, partly filled chunk leaves only through this call; the destructor does not send
    // it. With nothing buffered the sink is not called.
    void flush() {
        if (m_used > 0)
            m_sink(m_chunk, m_used);
        m_used = 0;
    }

private:
    bool m_utf32;
    const std::function<void(const unsigned char*, size_t)>& m_sink;
    size_t m_used = 0;
    unsigned char m_chunk[chunk_size];
};

uint64_t g_small_form_limit = UINT64_MAX;

// A null block makes this a plain allocation. Blocks made here are released with std::free, not
// delete.
unsigned char* checked_realloc(unsigned char* block, size_t size) {
    auto* result = static_cast<unsigned char*>(std::realloc(block, size));
    if (!result)
        throw std::bad_alloc();
    return result;
}

// Sizes in front of the bytes of a large heap form.
struct large_header {
    uint64_t stored;
    // UINT64_MAX for a raw form.
    uint64_t uncompressed;
};

} // namespace

void CompactText::set_small_form_limit_for_testing(uint64_t limit) {
    g_small_form_limit = limit == 0 ? UINT64_MAX : limit;
}

// The payload may hold a heap pointer, and copying its bytes hands the block over. Zeroing the
// other's length turns it into an empty inline text, so its release() frees nothing.
CompactText::CompactText(CompactText&& other) noexcept {
    m_length = std::exchange(other.m_length, 0);
    std::memcpy(m_payload, other.m_payload, sizeof m_payload);
}

CompactText& CompactText::operator=(CompactText&& other) noexcept {
    if (this != &other) {
        release();
        m_length = std::exchange(other.m_length, 0);
        std::memcpy(m_payload, other.m_payload, sizeof m_payload);
    }
    return *this;
}

// There is no flag for the inline form: it follows from the length and the absence of both heap
// flags. A compressed text is therefore on the heap however short it is, and a cleared object
// counts as inline.
bool CompactText::is_inline() const {
    return (m_length & (compressed_bit | large_bit)) == 0 &&
           (m_length & length_mask) <= inline_capacity;
}

uint64_t CompactText::stored_length() const {
    if (m_length & large_bit) {
        large_header header;
        std::memcpy(&header, heap_pointer(), sizeof header);
        return header.stored;
    }
    return m_length & length_mask;
}

// For a heap form the first four payload bytes hold this number: `raw_marker` when uncompressed, 0
// when the sizes are in a large_header. For an inline text the same bytes are text, hence the
// early return.
uint32_t CompactText::uncompressed_length_field() const {
    if (is_inline())
        return 0;
    uint32_t n;
    std::memcpy(&n, m_payload, 4);
    return n;
}

// Valid for heap forms only. The pointer lies at offset 4 of the payload, where it may be
// misaligned, so it is copied out instead of read in place.
unsigned char* CompactText::heap_pointer() const {
    unsigned char* p;
    std::memcpy(&p, m_payload + 4, sizeof p);
    return p;
}

size_t CompactText::heap_bytes() const {
    if (is_inline())
        return 0;
    return static_cast<size_t>(stored_length()) +
           ((m_length & large_bit) ? sizeof(large_header) : 0);
}

// Leaves an empty inline text, so a second call finds nothing to free. The form must be tested
// before the length is cleared, since the length is what tells it.
void CompactText::release() {
    if (!is_inline())
        std::free(heap_pointer());
    m_length = 0;
    std::memset(m_payload, 0, sizeof m_payload);
}

// Takes ownership of `data`. An earlier heap block is not freed here, so callers release() first.
void CompactText::set_heap(uint32_t length_field, uint32_t uncompressed_field,
                           unsigned char* data) {
    m_length = length_field;
    std::memcpy(m_payload, &uncompressed_field, 4);
    std::memcpy(m_payload + 4, &data, sizeof data);
}

void CompactText::assign(usubstring text) {
    // A short text (the code point a key erased at each of many carets) is stored straight into
    // place, in the same form as the general path gives it.
    if (text.size() * 4 < compress_threshold) {
        release();
        bool utf8 = true;
        for (char32_t cp : text.view())
            utf8 = utf8 && utf8_can_carry(cp);
        // Large enough because of the test above: at 4 bytes per code point at most, the text
        // stays below `compress_threshold` bytes.
        unsigned char bytes[compress_threshold];
        size_t n = 0;
        for (char32_t cp : text.view())
            n += store_code_point(cp, !utf8, bytes + n);
        if (n != 0)
            take_small(bytes, n, utf8 ? 0 : utf32_bit);
        return;
    }
    assign_pieces([text](const std::function<void(usubstring)>& visit) { visit(text); });
}

// Expects a released object, as it overwrites length and payload. Bytes that do not fit inline go
// into an exact-size block with `raw_marker` in place of an uncompressed length.
void CompactText::take_small(const unsigned char* bytes, size_t n, uint32_t flags) {
    if (n <= inline_capacity) {
        m_length = static_cast<uint32_t>(n) | flags;
        std::memcpy(m_payload, bytes, n);
        return;
    }
    unsigned char* heap = checked_realloc(nullptr, n);
    std::memcpy(heap, bytes, n);
    set_heap(static_cast<uint32_t>(n) | flags, raw_marker, heap);
}

// The walker is run twice, first to choose the encoding and measure, then to encode, and must give
// the same pieces both times: the buffer and the recorded length rest on the first run.
void CompactText::assign_pieces(const piece_walker& walk) {
    release();
    uint64_t code_points = 0;
    uint64_t utf8_bytes = 0;
    bool utf8 = true;
    walk([&](usubstring piece) {
        code_points += piece.size();
        for (char32_t cp : piece.view()) {
            utf8_bytes += utf32_utf8_length(cp);
            if (!utf8_can_carry(cp))
                utf8 = false;
        }
    });
    uint32_t flags = utf8 ? 0 : utf32_bit;
    // "a" and U+00E9 take 1 + 2 = 3 bytes as UTF-8. "a" and a lone surrogate take 2 * 4 = 8 bytes
    // raw, and the UTF-8 sum is then ignored.
    uint64_t n = utf8 ? utf8_bytes : code_points * 4;
    if (n == 0)
        return;

    if (n < compress_threshold) {
        // Small texts are encoded straight into place: nothing is allocated up to 12 bytes.
        unsigned char bytes[compress_threshold];
        size_t used = 0;
        walk([&](usubstring piece) {
            for (char32_t cp : piece.view())
                used += store_code_point(cp, !utf8, bytes + used);
        });
        take_small(bytes, static_cast<size_t>(n), flags);
        return;
    }

    // zlib's format, streamed so that neither the encoded text nor a worst-case output buffer is
    // ever held whole. Large texts (a select-all erase) take the fastest level: the default level
    // costs three times the time for a record a third smaller.
    z_stream zs{};
    deflateInit(&zs, n >= (1u << 20) ? Z_BEST_SPEED : Z_DEFAULT_COMPRESSION);
    size_t capacity = static_cast<size_t>(std::min<uint64_t>(compressBound(n), 1 << 16));
    unsigned char* out = checked_realloc(nullptr, capacity);
    size_t out_used = 0;
    // Runs deflate until it has taken all the input or, with Z_FINISH, until the stream is
    // complete, growing the output as needed.
    auto pump = [&](int flush) {
        for (;;) {
            // Growing before the call keeps avail_out above zero. The block may move, which is why
            // next_out is worked out again from `out_used` on each turn.
            if (out_used == capacity) {
                capacity *= 2;
                out = checked_realloc(out, capacity);
            }
            zs.next_out = out + out_used;
            zs.avail_out = static_cast<uInt>(std::min<size_t>(capacity - out_used, 1u << 30));
            size_t before = zs.avail_out;
            int status = deflate(&zs, flush);
            out_used += before - zs.avail_out;
            // Without a finish, used-up input alone is not enough: a completely filled output may
            // mean that deflate still holds bytes back, so it is called again until some room is
            // left over.
            if (flush == Z_FINISH ? status == Z_STREAM_END : zs.avail_in == 0 && zs.avail_out != 0)
                break;
            if (status == Z_STREAM_ERROR)
                break;
        }
    };
    // The chunk must be fully consumed before this returns, because the writer fills the same
    // buffer again. The const_cast serves zlib's next_in, which deflate only reads.
    std::function<void(const unsigned char*, size_t)> sink = [&](const unsigned char* p,
                                                                 size_t count) {
        zs.next_in = const_cast<unsigned char*>(p);
        zs.avail_in = static_cast<uInt>(count);
        pump(Z_NO_FLUSH);
    };
    // Made on the heap because the writer contains its 64 KB chunk.
    auto writer = std::make_unique<chunk_writer>(!utf8, sink);
    walk([&](usubstring piece) { writer->write(piece); });
    // The tail has to reach deflate before the stream is finished.
    writer->flush();
    zs.next_in = nullptr;
    zs.avail_in = 0;
    pump(Z_FINISH);
    deflateEnd(&zs);

    // The small heap form needs a compressed length that fits the length bits and an uncompressed
    // length below `raw_marker`, as that value means "not compressed". Texts beyond either limit
    // get the large form, with 64-bit sizes in front of the data.
    if (out_used <= std::min<uint64_t>(length_mask, g_small_form_limit) &&
        n < std::min<uint64_t>(raw_marker, g_small_form_limit)) {
        // Cut down to exactly the compressed length.
        set_heap(static_cast<uint32_t>(out_used) | compressed_bit | flags, static_cast<uint32_t>(n),
                 checked_realloc(out, std::max<size_t>(out_used, 1)));
        return;
    }
    unsigned char* exact = checked_realloc(nullptr, sizeof(large_header) + out_used);
    large_header header{out_used, n};
    std::memcpy(exact, &header, sizeof header);
    std::memcpy(exact + sizeof header, out, out_used);
    std::free(out);
    set_heap(large_bit | compressed_bit | flags, 0, exact);
}

// Finds the data and its sizes for the form at hand, then copies, decodes or inflates. The object
// keeps its form, so it can be read again.
ustring CompactText::to_ustring() const {
    if (m_length == 0)
        return ustring();
    const unsigned char* data;
    uint64_t stored;
    uint64_t uncompressed = 0;
    if (is_inline()) {
        data = m_payload;
        stored = m_length & length_mask;
    } else if (m_length & large_bit) {
        const unsigned char* block = heap_pointer();
        large_header header;
        std::memcpy(&header, block, sizeof header);
        data = block + sizeof header;
        stored = header.stored;
        uncompressed = header.uncompressed;
    } else {
        data = heap_pointer();
        stored = m_length & length_mask;
        uncompressed = uncompressed_length_field();
    }

    if (!compressed()) {
        if (utf32()) {
            ustring text(static_cast<size_t>(stored / 4), U'\0');
            std::memcpy(text.data(), data, text.size() * 4);
            return text;
        }
        return utf8_to_u32string(substring(reinterpret_cast<const char*>(data),
                                           reinterpret_cast<const char*>(data) + stored));
    }
    return inflate_text(data, stored, uncompressed);
}

ustring CompactText::inflate_text(const unsigned char* data, uint64_t stored,
                                  uint64_t uncompressed) const {
    // Inflated piece by piece and decoded as it comes, so the uncompressed bytes are never held
    // whole beside the text.
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return ustring();
    uint64_t input_left = stored;
    // zlib counts input in 32 bits, so a long stored form is handed over in slices of at most 1
    // GB, a new one when the last is used up: 1.5 GB goes in as 1 GB and then 0.5 GB.
    auto feed = [&] {
        if (zs.avail_in == 0 && input_left > 0) {
            auto n = static_cast<uInt>(std::min<uint64_t>(input_left, 1u << 30));
            zs.next_in = const_cast<unsigned char*>(data + (stored - input_left));
            zs.avail_in = n;
            input_left -= n;
        }
    };
    ustring text;
    bool ok = true;
    if (utf32()) {
        // The final size is known exactly here, so the units are inflated straight into the text's
        // own memory.
        text.resize(static_cast<size_t>(uncompressed / 4));
        auto* out = reinterpret_cast<unsigned char*>(text.data());
        uint64_t out_left = text.size() * 4;
        int status = Z_OK;
        while (status == Z_OK) {
            feed();
            auto room = static_cast<uInt>(std::min<uint64_t>(out_left, 1u << 30));
            zs.next_out = out + (text.size() * 4 - out_left);
            zs.avail_out = room;
            status = inflate(&zs, Z_NO_FLUSH);
            out_left -= room - zs.avail_out;
            if (status == Z_BUF_ERROR && (out_left == 0 || (zs.avail_in == 0 && input_left == 0)))
                break;
        }
        // Both are needed: the end mark alone would accept a stream shorter than the recorded
        // size, a full text alone one whose checksum was not reached.
        ok = status == Z_STREAM_END && out_left == 0;
    } else {
        // Never more code points than bytes.
        text.resize(static_cast<size_t>(uncompressed));
        char32_t* out = text.data();
        char32_t* out_end = text.data() + text.size();
        constexpr size_t chunk_size = 1 << 16;
        std::unique_ptr<char[]> chunk(new char[chunk_size]);
        // Bytes of a code point cut off by the end of a chunk. If 2 of its 3 bytes arrived, they
        // move to the front and the next inflate writes behind them, into 65534 bytes of room.
        size_t carried = 0;
        int status = Z_OK;
        while (status == Z_OK && ok) {
            feed();
            zs.next_out = reinterpret_cast<unsigned char*>(chunk.get() + carried);
            zs.avail_out = static_cast<uInt>(chunk_size - carried);
            status = inflate(&zs, Z_NO_FLUSH);
            const char* in = chunk.get();
            // avail_out started at the room behind the carried bytes, so this end covers those and
            // the new ones together.
            const char* in_end = chunk.get() + (chunk_size - zs.avail_out);
            int decoded = utf8_decode_to_u32_buffer(in, in_end, out, out_end);
            if (decoded == utf_incomplete) {
                carried = static_cast<size_t>(in_end - in);
                std::memmove(chunk.get(), in, carried);
            } else {
                carried = 0;
                ok = decoded == utf_ok;
            }
            if (status == Z_BUF_ERROR && zs.avail_in == 0 && input_left == 0)
                break;
        }
        // Carried bytes at the end mean that the text stops in the middle of a code point.
        ok = ok && status == Z_STREAM_END && carried == 0;
        text.resize(static_cast<size_t>(out - text.data()));
    }
    inflateEnd(&zs);
    // A stored form that does not inflate is a fault of this program; it never yields half a text.
    return ok ? text : ustring();
}

// --- UndoStack and snapshots ---------------------------------------------------------------------

void UndoStack::push(std::unique_ptr<UndoEntry> entry) {
    // Tested before the entry is moved away. The count of entries with text changes has to stay
    // exact, because is_dirty compares it with the count at the clean state.
    if (entry->has_changes())
        ++m_text_entry_count;
    m_entries.push_back(std::move(entry));
}

// The stack must not be empty.
std::unique_ptr<UndoEntry> UndoStack::pop() {
    std::unique_ptr<UndoEntry> entry = std::move(m_entries.back());
    m_entries.pop_back();
    if (entry->has_changes())
        --m_text_entry_count;
    return entry;
}

void UndoStack::clear() {
    m_entries.clear();
    m_text_entry_count = 0;
}

// Keeps the order, the other stack's oldest entry going in first, so its newest becomes the newest
// here.
void UndoStack::append_all(UndoStack& other) {
    for (auto& entry : other.m_entries)
        push(std::move(entry));
    other.m_entries.clear();
    other.m_text_entry_count = 0;
}

// Looks for the entry by address, newest first, and returns false when this stack does not hold
// it. A first change turns the entry into a text entry, so the count is raised before the change
// is added.
bool UndoStack::append_change(const UndoEntry* entry, UndoChange change) {
    for (size_t i = m_entries.size(); i-- > 0;) {
        if (m_entries[i].get() != entry)
            continue;
        if (!entry->has_changes())
            ++m_text_entry_count;
        m_entries[i]->changes.push_back(std::move(change));
        return true;
    }
    return false;
}

// --- UndoChangeBlock and the changes of an entry -------------------------------------------------

void UndoChangeBlock::put(uint64_t v) {
    // Seven bits per byte, lowest group first, with the high bit set on all but the last: 300
    // becomes 0xAC 0x02.
    while (v >= 0x80u) {
        m_bytes.push_back(static_cast<unsigned char>(v | 0x80u));
        v >>= 7;
    }
    m_bytes.push_back(static_cast<unsigned char>(v));
}

// A change is stored as two numbers: the zigzag distance of its start from the previous start,
// then its length shifted left by one with the "replaced text" flag in the low bit. Starts 100 and
// then 90 give the distance -10, stored as 19.
void UndoChangeBlock::append(const UndoExtent& region, usubstring replaced) {
    // The block keeps one replaced text, the first that is not empty. Later changes store just the
    // flag, so they must have replaced the same text or none.
    if (!replaced.empty() && !m_has_text) {
        m_text = replaced.to_ustring();
        m_has_text = true;
    }
    // The first distance is stored as 0. The absolute position is kept for the newest change
    // instead, from which earlier starts can be worked out by going backward.
    const int64_t delta = m_count == 0 ? 0 : region.a - m_last_a;
    put((static_cast<uint64_t>(delta) << 1) ^ static_cast<uint64_t>(delta >> 63));
    // Remembered so that extend_last_insertion can cut the length off and write it again.
    m_last_length_offset = m_bytes.size();
    m_last_a = region.a;
    m_last_length = region.b - region.a;
    m_last_replaced = !replaced.empty();
    put((static_cast<uint64_t>(m_last_length) << 1) | (m_last_replaced ? 1u : 0u));
    ++m_count;
}

// Joins an insertion to the last change if that replaced nothing and the new one starts within it
// or at its end. After an insertion of 3 at 10, one starting at 13 joins and one at 14 does not.
bool UndoChangeBlock::extend_last_insertion(const UndoExtent& region) {
    if (m_count == 0 || m_last_replaced || region.a < m_last_a ||
        region.a > m_last_a + m_last_length)
        return false;
    m_last_length += region.end() - region.begin();
    // The length is written anew, not patched, as it may need another byte: 63 is stored as 126 in
    // one byte, 64 as 128 in two.
    m_bytes.resize(m_last_length_offset);
    put(static_cast<uint64_t>(m_last_length) << 1);
    return true;
}

// --- UndoRegionList ----------------------------------------------------------------------------

namespace {

void put_varint(std::vector<unsigned char>& out, uint64_t v) {
    while (v >= 0x80u) {
        out.push_back(static_cast<unsigned char>(v | 0x80u));
        v >>= 7;
    }
    out.push_back(static_cast<unsigned char>(v));
}

// Maps small distances of either sign to small numbers, which take few bytes: 0, -1, 1, -2 become
// 0, 1, 2, 3.
uint64_t zigzag(int64_t v) {
    return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
}

int64_t unzigzag(uint64_t v) {
    return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1u);
}

} // namespace

// Reads the regions of a list one after another.
class UndoRegionList::reader {
public:
    // Holds a reference into the list, which must stay alive and unchanged while it is read.
    explicit reader(const UndoRegionList& list) : m_bytes(list.m_bytes) {}
    // There is no end test: callers call this at most `m_count` times. The start is a running sum,
    // so regions can be read only in order from the first.
    SelectionRegion next() {
        m_a += unzigzag(take());
        const uint64_t span = take();
        SelectionRegion r(m_a, m_a + unzigzag(span >> 1));
        if (span & 1u) {
            std::memcpy(&r.xpos, m_bytes.data() + m_at, sizeof r.xpos);
            m_at += sizeof r.xpos;
        }
        return r;
    }

private:
    uint64_t take() {
        uint64_t v = 0;
        for (int shift = 0;; shift += 7) {
            const unsigned char byte = m_bytes[m_at++];
            v |= static_cast<uint64_t>(byte & 0x7Fu) << shift;
            if (!(byte & 0x80u))
                return v;
        }
    }

    const std::vector<unsigned char>& m_bytes;
    size_t m_at = 0;
    int64_t m_a = 0;
};

// Each region becomes the distance of its `a` from the previous `a`, then its signed extent with a
// flag in the low bit. A caret 40 characters after the last one takes two bytes: 80 for the
// distance and 0 for the extent.
void UndoRegionList::assign(const RegionSet& set) {
    m_bytes.clear();
    m_count = set.size();
    m_change_count = set.change_count();
    // Carets a line apart take two or three bytes.
    m_bytes.reserve(m_count * 3);
    int64_t a = 0;
    for (const SelectionRegion& r : set) {
        put_varint(m_bytes, zigzag(r.a - a));
        // An xpos of -1 costs no bytes. Any other value, NaN included because of the negated
        // comparison, follows as a raw double.
        const bool has_xpos = !(r.xpos == -1.0);
        put_varint(m_bytes, (zigzag(r.b - r.a) << 1) | (has_xpos ? 1u : 0u));
        if (has_xpos) {
            const size_t at = m_bytes.size();
            m_bytes.resize(at + sizeof r.xpos);
            std::memcpy(m_bytes.data() + at, &r.xpos, sizeof r.xpos);
        }
        a = r.a;
    }
}

// The set's own vector is taken out and refilled to reuse its memory. The regions were written in
// a set's order, so they can go back through from_ordered.
void UndoRegionList::restore_into(RegionSet& set) const {
    std::vector<SelectionRegion> regions = set.take_regions();
    regions.clear();
    regions.reserve(m_count);
    reader in(*this);
    for (size_t i = 0; i < m_count; ++i)
        regions.push_back(in.next());
    set = RegionSet::from_ordered(std::move(regions));
    // Comes after the assignment, which replaces the whole set along with its count.
    set.set_change_count(m_change_count);
}

// Compares `a` and `b` only: a difference in xpos or in the change count does not make a selection
// different.
bool UndoRegionList::same_regions(const std::vector<SelectionRegion>& regions) const {
    if (regions.size() != m_count)
        return false;
    reader in(*this);
    for (const SelectionRegion& r : regions) {
        const SelectionRegion mine = in.next();
        if (mine.a != r.a || mine.b != r.b)
            return false;
    }
    return true;
}

bool UndoRegionList::same_regions(const UndoRegionList& other) const {
    if (other.m_count != m_count)
        return false;
    reader x(*this);
    reader y(other);
    for (size_t i = 0; i < m_count; ++i) {
        const SelectionRegion p = x.next();
        const SelectionRegion q = y.next();
        if (p.a != q.a || p.b != q.b)
            return false;
    }
    return true;
}

// For a block change, region.b is not a position but the index into `blocks`. Two single changes
// and one block of 50 count as 52.
size_t UndoEntry::change_count() const {
    size_t n = 0;
    for (const UndoChange& change : changes)
        n += change.is_block() ? blocks[static_cast<size_t>(change.region.b)]->size() : 1;
    return n;
}

// Newest first, because an extent is a position in the text as it stood right after its own
// change. The text passed to `visit` lives only for that call.
void UndoEntry::for_each_change_backward(
    const std::function<void(const UndoExtent&, usubstring)>& visit) const {
    for (size_t i = changes.size(); i-- > 0;) {
        const UndoChange& change = changes[i];
        if (change.is_block()) {
            blocks[static_cast<size_t>(change.region.b)]->for_each_backward(visit);
            continue;
        }
        const ustring text = change.text.to_ustring();
        visit(change.region, usubstring(text));
    }
}

// With `in_front` the other entry's changes are the older ones. If it brings 2 blocks, this
// entry's block index 0 becomes 2. Indices are shifted before anything is moved; the other entry
// keeps its snapshot and command but no changes.
void UndoEntry::take_changes(UndoEntry& other, bool in_front) {
    // The block indices of the changes that come second move past the blocks of the first.
    UndoEntry& second = in_front ? *this : other;
    const auto offset = static_cast<int64_t>(in_front ? other.blocks.size() : blocks.size());
    for (UndoChange& change : second.changes)
        if (change.is_block())
            change.region.b += offset;
    if (in_front) {
        changes.insert(changes.begin(), std::make_move_iterator(other.changes.begin()),
                       std::make_move_iterator(other.changes.end()));
        blocks.insert(blocks.begin(), std::make_move_iterator(other.blocks.begin()),
                      std::make_move_iterator(other.blocks.end()));
    } else {
        for (UndoChange& change : other.changes)
            changes.push_back(std::move(change));
        for (auto& block : other.blocks)
            blocks.push_back(std::move(block));
    }
    other.changes.clear();
    other.blocks.clear();
}

// A glued command takes precedence over the interned one. The result points into the entry or the
// interned record, so it must be copied if it has to outlast a change of the entry.
substring UndoEntry::command_text() const {
    if (!glued_command.empty())
        return substring(glued_command);
    if (command)
        return interned_string_set::record_text(command);
    return substring();
}

// A view state is matched by address and serial together, since a later object can be placed at
// the address of a freed one.
bool undo_snapshots_equal(const UndoSnapshot& x, const UndoSnapshot& y) {
    if (x.mirrors != y.mirrors || x.views.size() != y.views.size())
        return false;
    for (size_t i = 0; i < x.views.size(); ++i) {
        const ViewUndoState& v = x.views[i];
        const ViewUndoState& w = y.views[i];
        if (v.state != w.state || v.serial != w.serial || !v.selection.same_regions(w.selection) ||
            !selection_regions_equal(v.field_regions.regions(), w.field_regions.regions()) ||
            v.marks != w.marks || v.next_mark_id != w.next_mark_id ||
            v.fields.current != w.fields.current ||
            !snippet_fields_equal(v.fields.fields, w.fields.fields) ||
            v.regions.size() != w.regions.size())
            return false;
        // Walking both in step is enough: the sizes were found equal above.
        for (auto a = v.regions.begin(), b = w.regions.begin(); a != v.regions.end(); ++a, ++b) {
            if (a->first != b->first || !region_entries_equal(a->second, b->second))
                return false;
        }
    }
    return true;
}

// --- Gluing --------------------------------------------------------------------------------------

namespace {

// The trailing space keeps out commands whose name merely begins alike, such as "insert_snippet".
bool is_typing_command(substring command) {
    return command.starts_with("insert ") || command.starts_with("overwrite ");
}

// Line feed, double quote and backslash escaped; everything else as it stands.
void append_escaped_substring(std::string& out, substring text) {
    for (char c : text.view()) {
        if (c == '\n') {
            out += "\\n";
        } else {
            if (c == '"' || c == '\\')
                out.push_back('\\');
            out.push_back(c);
        }
    }
}

} // namespace

// Two typing commands of the same name are joined into one with both texts: "a" then "b" becomes
// "ab". Any other command merges only with an identical one, by raising the repeat count. On false
// the entry is untouched.
bool undo_entry_try_merge(UndoEntry& entry, substring command) {
    substring old_command = entry.command_text();
    if (is_typing_command(old_command) && is_typing_command(command)) {
        substring old_name;
        substring new_name;
        value old_args;
        value new_args;
        if (!parse_command_string(old_command, old_name, old_args) ||
            !parse_command_string(command, new_name, new_args) || !(old_name == new_name))
            return false;
        substring c1;
        substring c2;
        if (!old_args.get_string("characters", c1) || !new_args.get_string("characters", c2))
            return false;
        // A space or a line feed starts a new entry unless the old text already ends with one,
        // while a word joins the space before it. Typing "ab cd" thus makes two entries, "ab" and
        // " cd".
        if (c2 == substring(" ") && !c1.ends_with(" "))
            return false;
        if (c2 == substring("\n") && !c1.ends_with("\n"))
            return false;
        std::string merged;
        merged.reserve(old_name.size() + c1.size() + c2.size() + 20);
        merged.append(old_name.begin, old_name.size());
        merged += " {\"characters\": \"";
        append_escaped_substring(merged, c1);
        append_escaped_substring(merged, c2);
        merged += "\"}";
        // `old_command` may point into glued_command: it is not read after this.
        entry.glued_command = std::move(merged);
        entry.command = nullptr;
        return true;
    }
    // Steps without a command are not glued, even onto each other.
    if (old_command.empty())
        return false;
    if (old_command == command) {
        ++entry.repeat;
        return true;
    }
    return false;
}

// --- TextBuffer: steps ---------------------------------------------------------------------------

namespace {

// Typing glues onto an entry at most this many milliseconds old.
constexpr int64_t glue_interval_ms = 2000;

// The named sets an undo snapshot never records.
constexpr const char* unrecorded_region_names[] = {"input_client", "scroll_position", "find",
                                                   "primary"};

} // namespace

// Records one view per selection state, in the order of m_selection_states; state_matches compares
// them by index.
std::unique_ptr<UndoSnapshot> TextBuffer::snapshot() const {
    auto snap = std::make_unique<UndoSnapshot>();
    snap->mirrors = m_field_mirrors;
    snap->views.reserve(m_selection_states.size());
    // The keys are compared as pointers, so the skipped names are looked up once instead of
    // comparing strings for each region set.
    const unsigned char* skipped[4];
    for (size_t i = 0; i < 4; ++i)
        skipped[i] = m_region_names.find(unrecorded_region_names[i]);
    for (TextBufferSelection* state : m_selection_states) {
        ViewUndoState& view = snap->views.emplace_back();
        view.state = state;
        view.serial = state->serial();
        view.selection.assign(state->selection);
        view.marks = state->marks;
        view.next_mark_id = state->next_mark_id;
        view.fields = state->fields;
        view.field_regions = state->field_regions;
        for (const auto& [key, entry] : state->regions) {
            if (std::find(std::begin(skipped), std::end(skipped), key) == std::end(skipped))
                view.regions.emplace_hint(view.regions.end(), key, entry);
        }
    }
    return snap;
}

// The same test as comparing with a fresh snapshot, without the cost of making one. What
// snapshot() records must be compared here too, or a change of it would go unnoticed by end_edit.
bool TextBuffer::state_matches(const UndoSnapshot& snap) const {
    if (snap.mirrors != m_field_mirrors || snap.views.size() != m_selection_states.size())
        return false;
    const unsigned char* skipped[4];
    for (size_t i = 0; i < 4; ++i)
        skipped[i] = m_region_names.find(unrecorded_region_names[i]);
    for (size_t i = 0; i < snap.views.size(); ++i) {
        const ViewUndoState& v = snap.views[i];
        const TextBufferSelection* state = m_selection_states[i];
        if (v.state != state || v.serial != state->serial() ||
            !v.selection.same_regions(state->selection.regions()) ||
            !selection_regions_equal(v.field_regions.regions(), state->field_regions.regions()) ||
            v.marks != state->marks || v.next_mark_id != state->next_mark_id ||
            v.fields.current != state->fields.current ||
            !snippet_fields_equal(v.fields.fields, state->fields.fields))
            return false;
        // Both sides are in key order, so one pass suffices once the unrecorded sets are skipped.
        // A recorded set left over at the end no longer exists in the state.
        auto recorded = v.regions.begin();
        for (const auto& [key, entry] : state->regions) {
            if (std::find(std::begin(skipped), std::end(skipped), key) != std::end(skipped))
                continue;
            if (recorded == v.regions.end() || recorded->first != key ||
                !region_entries_equal(recorded->second, entry))
                return false;
            ++recorded;
        }
        if (recorded != v.regions.end())
            return false;
    }
    return true;
}

// Must run before the step changes anything, as the snapshot is what undo goes back to.
std::unique_ptr<UndoEntry> TextBuffer::new_entry(substring command, int64_t time) {
    auto entry = std::make_unique<UndoEntry>();
    entry->before = snapshot();
    if (!command.empty())
        entry->command = m_undo.command_strings.intern(command);
    entry->time = time;
    return entry;
}

void TextBuffer::begin_edit(substring command) {
    ++m_undo.edit_depth;
    if (m_undo.open_entry)
        return;
    // Parked entries are newer than the undo stack's, so gluing looks at them first.
    UndoStack& stack = m_undo.parked_stack.empty() ? m_undo.undo_stack : m_undo.parked_stack;
    UndoEntry* candidate = stack.empty() ? nullptr : &stack.back();
    int64_t now = clock_now_ms();
    // An entry made by undo, redo or gluing (time 0) is never glued onto, whatever the clock.
    if (m_undo.glue_armed && candidate && candidate->time != 0 &&
        now - candidate->time <= glue_interval_ms && undo_entry_try_merge(*candidate, command)) {
        // The reopened entry keeps its `before` snapshot, so one undo reverts all glued steps.
        // `latest_own` holds the state at the start of this step, against which end_edit decides
        // whether the selection changed.
        m_undo.open_entry = stack.pop();
        m_undo.open_entry->latest_own = snapshot();
    } else {
        m_undo.open_entry = new_entry(command, now);
    }
}

// Only the call that matches the outermost begin_edit closes the entry. `force` files it even if
// nothing changed.
void TextBuffer::end_edit(bool glue, bool force) {
    if (m_undo.edit_depth < 1 || !m_undo.open_entry)
        return;
    if (--m_undo.edit_depth > 0)
        return;
    UndoEntry& entry = *m_undo.open_entry;
    bool text_changed = entry.has_changes();
    bool selection_changed = text_changed || !state_matches(entry.latest());
    // The clean state then lies above the current top and is about to be cut off. Clean at 5,
    // undone to 3 and then typed: without this, two more steps would bring the count to 5 and look
    // clean with another text.
    if (text_changed && m_undo.undo_stack.text_entry_count() < m_undo.clean_count)
        m_undo.clean_count = -1;
    if (selection_changed || force) {
        for (TextBufferSelection* state : m_selection_states)
            state->check_fields();
        update_field_mirrors();
        std::unique_ptr<UndoEntry> closed = std::move(m_undo.open_entry);
        // Only an open entry reads `latest`: gluing onto a closed one takes a new snapshot.
        closed->latest_own.reset();
        // Asked again, because changes recorded by the field checks and mirror updates above count
        // as well.
        text_changed = closed->has_changes();
        // A step that only moves the selection must not cost the user the redo entries, so it
        // waits on the parked stack. A text change makes them meaningless, and commit_parked drops
        // them.
        if (!text_changed && !m_undo.redo_stack.empty()) {
            m_undo.parked_stack.push(std::move(closed));
        } else {
            commit_parked();
            m_undo.undo_stack.push(std::move(closed));
        }
    } else {
        glue = false;
    }
    m_undo.open_entry.reset();
    m_undo.glue_armed = glue;
    m_undo.last_change_by_undo = false;
    // Listeners run last, when stacks, flags and counts already describe the finished step.
    if (text_changed)
        fire_modified();
    if (selection_changed)
        m_selection_modified_listeners.fire();
}

// --- TextBuffer: undo and redo -------------------------------------------------------------------

void TextBuffer::commit_parked() {
    // The parked steps become ordinary undo entries, in order. The redo stack is cleared even when
    // nothing was parked.
    m_undo.undo_stack.append_all(m_undo.parked_stack);
    m_undo.redo_stack.clear();
}

// Reverts an entry. The text goes first: replaying it moves the regions of all views, which are
// then overwritten with the recorded ones. Restoring them earlier would shift them again.
void TextBuffer::apply_entry(const UndoEntry& entry) {
    if (entry.has_changes())
        m_undo.last_change_by_undo = true;
    replay_changes(entry);
    m_field_mirrors = entry.before->mirrors;
    for (const ViewUndoState& view : entry.before->views) {
        // A view that is gone by now is passed over, and one that the snapshot does not know keeps
        // its regions as the replay moved them.
        for (TextBufferSelection* state : m_selection_states) {
            if (state != view.state || state->serial() != view.serial)
                continue;
            view.selection.restore_into(state->selection);
            state->marks = view.marks;
            state->next_mark_id = view.next_mark_id;
            state->fields = view.fields;
            state->field_regions = view.field_regions;
            state->regions = view.regions;
            m_undo.glue_armed = false;
            break;
        }
    }
}

void TextBuffer::replay_changes(const UndoEntry& entry) {
    const size_t count = entry.change_count();
    // The batch path writes records itself, so it needs an open entry, and it does none of the
    // field mirroring. When a condition fails, each change goes through replace().
    bool batch = !m_replay_one_by_one && count > 1 && m_undo.open_entry && m_undo.edit_depth > 0 &&
                 m_field_mirrors.empty() && !m_applying_mirrors;
    for (const TextBufferSelection* state : m_selection_states)
        batch = batch && state->batchable();
    // Many changes splice their lines and leave the lexing to the first reader; one is lexed at
    // once, as typing it was.
    std::optional<token_edit_batch> edits;
    if (count > 1)
        edits.emplace(*m_storage, count);
    if (!batch) {
        entry.for_each_change_backward([this](const UndoExtent& extent, usubstring text) {
            SelectionRegion region = extent;
            replace(region, text, true);
        });
        return;
    }
    // A step made at many places replays as many replacements, each moving every region of every
    // view: quadratic. The text and the records still change one replacement at a time, exactly
    // as replace() would, but the regions move once per run of replacements that moves them as
    // one batch of insertions and erasures (a replacement moves them by its net size alone): each
    // starting past what the one before moved (an undo of typing at many carets), or each ending
    // at or before where the one before started (its redo).
    // The buffer's kept list, taken for the replay and given back after it.
    region_edit_list run = std::move(m_region_edits);
    run.clear();
    run.reserve(count);
    // +1 while the run goes up the text, -1 while it goes down, 0 with one replacement.
    int direction = 0;
    // What the run's upward replacements add to the positions after them, where the next upward
    // one must start after, and where the last one started; all in the current text.
    int64_t shift = 0;
    int64_t reach = -1;
    int64_t last = -1;
    // Hands the collected edits to all views in rising order, turning a downward run around.
    // `reach` and `last` need no reset, as they are read only while the run has edits.
    auto move_regions = [this, &run, &direction, &shift] {
        if (direction < 0)
            run.reverse();
        if (!run.empty())
            for (TextBufferSelection* state : m_selection_states)
                state->on_edits(run);
        run.clear();
        direction = 0;
        shift = 0;
    };
    // One record per replacement at most: many go into blocks, a few get room made once.
    const bool blocks = count >= m_block_records_from;
    const block_recording recording(m_record_blocks, blocks);
    if (!blocks) {
        std::vector<UndoChange>& records = m_undo.open_entry->changes;
        records.reserve(records.size() + count);
    }
    // The text's length, kept here: asking the storage refreshes its tree's counts, which each
    // replacement made stale.
    int64_t total = size();
    entry.for_each_change_backward([&](const UndoExtent& extent, usubstring text) {
        // Extents are clipped to the text. One wholly past the end, such as 12 to 15 in a text of
        // 10, gives 12 > 10 and is skipped.
        const int64_t lo = std::max<int64_t>(0, extent.begin());
        const int64_t hi = std::min<int64_t>(total, extent.end());
        if (lo > hi)
            return;
        const auto n = static_cast<int64_t>(text.size());
        // Replacing 3 characters by 5 counts as 2 inserted, 5 by 3 as 2 erased, and equal sizes
        // move nothing.
        const int64_t d = n - (hi - lo);
        const int64_t inserted = std::max<int64_t>(d, 0);
        const int64_t erased = std::max<int64_t>(-d, 0);
        if (!run.empty()) {
            if (direction >= 0 && lo > reach) {
                direction = 1;
            } else if (direction <= 0 && lo < last && lo + erased <= last) {
                direction = -1;
            } else {
                // The edit touches what the run has moved or turns its direction. The views catch
                // up first, and it starts a new run.
                move_regions();
            }
        }
        // Both calls take `lo` and `hi` as positions in the text before the replacement, so they
        // precede it.
        record_change(SelectionRegion(lo, lo + n), lo, hi);
        note_modification(lo, hi, text);
        m_storage->replace(lo, hi, text);
        total += d;
        ++m_change_count;
        // Downward, the replacements before this one lie after it and leave its position be.
        run.push_back(region_edit{direction < 0 ? lo : lo - shift, inserted, erased});
        // Run positions refer to the text before the run. Going up, erasures of one character at
        // 10, 20 and 30 have shifts of 0, -1 and -2 and are listed at 10, 21 and 32.
        shift += d;
        reach = lo + inserted;
        last = lo;
    });
    // The last run has had no later edit to end it.
    move_regions();
    m_region_edits = std::move(run);
}

// Serves undo and redo alike: reverting the top of `from` is itself recorded, and that record,
// able to revert the reversion, goes onto `to`.
void TextBuffer::move_entry(UndoStack& from, UndoStack& to) {
    // A step still open would be closed by the depth reset below and lose its record.
    if (m_read_only || m_loading || from.empty() || m_undo.edit_depth > 0)
        return;
    ++m_undo.edit_depth;
    // A reference into the stack, so the entry is popped only after it has been applied.
    const UndoEntry& source = from.back();
    auto entry = std::make_unique<UndoEntry>();
    entry->before = snapshot();
    entry->command = source.command;
    entry->glued_command = source.glued_command;
    entry->time = 0;
    m_undo.open_entry = std::move(entry);
    apply_entry(source);
    to.push(std::move(m_undo.open_entry));
    from.pop();
    m_undo.edit_depth = 0;
    m_undo.open_entry.reset();
    m_undo.glue_armed = false;
}

// Entries from index `input_mark` upward belong to the tentative input. Parked steps are committed
// first so that they lie below the mark, and gluing is switched off so that the input does not
// merge into an earlier entry.
void TextBuffer::begin_tentative_input() {
    commit_parked();
    m_undo.input_mark = static_cast<int32_t>(m_undo.undo_stack.size());
    m_undo.input_saved_glue = m_undo.glue_armed;
    m_undo.glue_armed = false;
}

// Makes up for the gluing that begin_tentative_input prevented: the first tentative entry is
// merged into the one below it if typing could have been glued there. The mark is cleared in any
// case.
void TextBuffer::keep_tentative_input() {
    int32_t mark = m_undo.input_mark;
    m_undo.input_mark = -1;
    UndoStack& stack = m_undo.undo_stack;
    if (mark <= 0 || !m_undo.input_saved_glue || size_t(mark) >= stack.size() ||
        m_undo.edit_depth > 0)
        return;
    UndoEntry& earlier = stack[size_t(mark) - 1];
    UndoEntry& later = stack[size_t(mark)];
    // The second bound catches a clock set back, and also a `later` with time 0.
    if (earlier.time == 0 || later.time - earlier.time > glue_interval_ms ||
        later.time < earlier.time)
        return;
    // The command text of `later` lives in its own record: copy it before `earlier` changes.
    std::string command = later.command_text().to_string();
    if (!undo_entry_try_merge(earlier, substring(command)))
        return;
    // Newer entries are set aside and put back in order. With 6 entries and the mark at 4, entry 5
    // waits while 4 is merged into 3, leaving 5. Going through pop and push keeps the text entry
    // count right.
    std::vector<std::unique_ptr<UndoEntry>> above;
    while (stack.size() > size_t(mark) + 1)
        above.push_back(stack.pop());
    std::unique_ptr<UndoEntry> merged_from = stack.pop();
    std::unique_ptr<UndoEntry> into = stack.pop();
    into->take_changes(*merged_from, false);
    stack.push(std::move(into));
    while (!above.empty()) {
        stack.push(std::move(above.back()));
        above.pop_back();
    }
}

// Undoes all entries above the mark; they end up on the redo stack.
void TextBuffer::drop_tentative_input() {
    int32_t mark = m_undo.input_mark;
    m_undo.input_mark = -1;
    if (mark < 0 || m_read_only || m_loading || m_undo.edit_depth > 0)
        return;
    if (!m_undo.parked_stack.empty())
        commit_parked();
    bool changed = false;
    // Ends only because of the guards above: move_entry returns without popping when the buffer is
    // read-only, loading or inside a step.
    while (m_undo.undo_stack.size() > size_t(mark)) {
        changed = changed || m_undo.undo_stack.back().has_changes();
        move_entry(m_undo.undo_stack, m_undo.redo_stack);
    }
    m_undo.glue_armed = false;
    if (changed)
        fire_modified();
    m_selection_modified_listeners.fire();
}

// No entry is open here, so nothing is recorded and the parked steps are gone for good. Redo
// entries were recorded from the state below them, which this brings back.
void TextBuffer::undo_parked() {
    while (!m_undo.parked_stack.empty()) {
        apply_entry(m_undo.parked_stack.back());
        m_undo.parked_stack.pop();
    }
}

void TextBuffer::soft_undo() {
    if (m_read_only || m_loading || m_undo.edit_depth > 0)
        return;
    if (!m_undo.parked_stack.empty())
        commit_parked();
    move_entry(m_undo.undo_stack, m_undo.redo_stack);
    // A mark above the stack's new size points at entries that are gone. A mark of 4 survives an
    // undo down to 4 entries but not down to 3.
    auto size = static_cast<int64_t>(m_undo.undo_stack.size());
    if (size < m_undo.macro_mark)
        m_undo.macro_mark = -1;
    if (size < m_undo.glue_mark)
        m_undo.glue_mark = -1;
    m_selection_modified_listeners.fire();
}

void TextBuffer::soft_redo() {
    if (m_read_only || m_loading || m_undo.edit_depth > 0)
        return;
    undo_parked();
    move_entry(m_undo.redo_stack, m_undo.undo_stack);
    m_selection_modified_listeners.fire();
}

// Redoes up to and including the next entry that changed text, taking the selection steps before
// it along. If none on the redo stack changed text, no entry is moved.
void TextBuffer::redo() {
    if (m_read_only || m_loading || m_undo.edit_depth > 0)
        return;
    undo_parked();
    while (m_undo.redo_stack.text_entry_count() != 0) {
        // Read first, as soft_redo takes the entry off the stack.
        bool changed_text = m_undo.redo_stack.back().has_changes();
        soft_redo();
        if (changed_text)
            break;
    }
    fire_modified();
}

void TextBuffer::clear_undo_history() {
    m_undo.undo_stack.clear();
    m_undo.parked_stack.clear();
    m_undo.redo_stack.clear();
    // Equals the text entry count of the empty stack, so the present text counts as clean.
    m_undo.clean_count = 0;
    m_undo.last_change_by_undo = false;
    m_undo.glue_armed = false;
    m_undo.pending_revert = nullptr;
    // Marks in use move to the start of the emptied stack; an unset mark of -1 stays unset.
    for (int32_t* mark : {&m_undo.macro_mark, &m_undo.glue_mark, &m_undo.input_mark}) {
        if (*mark > 0)
            *mark = 0;
    }
    // The steps still open must close normally: they get a fresh entry that starts now.
    if (m_undo.open_entry) {
        // Copied because the command's text may belong to the entry that is replaced here.
        std::string command = m_undo.open_entry->command_text().to_string();
        m_undo.open_entry = new_entry(command, clock_now_ms());
    }
}

// No stack has a count of -1, so undo and redo cannot reach a clean state until the clean count is
// set again.
void TextBuffer::mark_dirty() {
    if (m_undo.clean_count != -1) {
        m_undo.clean_count = -1;
        fire_modified();
    }
}

bool TextBuffer::is_dirty() const {
    return m_undo.undo_stack.text_entry_count() != m_undo.clean_count;
}

namespace {

undo_command_info info_of(const UndoEntry& entry) {
    return {entry.command_text().to_string(), entry.repeat};
}

undo_command_info newest_text_entry(const UndoStack& stack) {
    for (size_t i = stack.size(); i-- > 0;) {
        if (stack[i].has_changes())
            return info_of(stack[i]);
    }
    return {};
}

} // namespace

undo_command_info TextBuffer::top_undo_command() const {
    return newest_text_entry(m_undo.undo_stack);
}

undo_command_info TextBuffer::top_redo_command() const {
    return newest_text_entry(m_undo.redo_stack);
}

undo_command_info TextBuffer::top_soft_undo_command() const {
    if (!m_undo.parked_stack.empty())
        return info_of(m_undo.parked_stack.back());
    if (!m_undo.undo_stack.empty())
        return info_of(m_undo.undo_stack.back());
    return {};
}

undo_command_info TextBuffer::top_soft_redo_command() const {
    if (!m_undo.redo_stack.empty())
        return info_of(m_undo.redo_stack.back());
    return {};
}

// Index 0 is the newest step, negative ones go back in the history, and 1 is the next step to
// redo. Running past either end gives an empty result.
undo_command_info TextBuffer::command_history(int32_t index, bool modifying_only) const {
    if (index > 0) {
        const UndoStack& redo = m_undo.redo_stack;
        if (redo.empty())
            return {};
        auto i = static_cast<int64_t>(redo.size()) - 1;
        for (int32_t count = 1; count < index;) {
            if (--i < 0)
                return {};
            const UndoEntry& e = redo[static_cast<size_t>(i)];
            // The bottom entry counts even if it changed no text. The top one is the starting
            // point whatever its kind.
            if (!modifying_only || e.has_changes() || i == 0)
                ++count;
        }
        return info_of(redo[static_cast<size_t>(i)]);
    }
    const UndoStack& parked = m_undo.parked_stack;
    const UndoStack& stack = m_undo.undo_stack;
    if (index == 0 && !parked.empty())
        return info_of(parked.back());
    int32_t count = 0;
    if (!modifying_only) {
        // Parked entries count one by one, then the undo stack's.
        auto step = static_cast<size_t>(-static_cast<int64_t>(index));
        // With one parked entry, index -2 gives step 2; the parked one uses up one, and step 1 is
        // the second newest of the undo stack.
        if (step < parked.size())
            return info_of(parked[parked.size() - 1 - step]);
        step -= parked.size();
        if (step < stack.size())
            return info_of(stack[stack.size() - 1 - step]);
        return {};
    }
    if (stack.empty())
        return {};
    auto i = static_cast<int64_t>(stack.size()) - 1;
    if (index == 0) {
        while (i > 0 && !stack[static_cast<size_t>(i)].has_changes())
            --i;
        return info_of(stack[static_cast<size_t>(i)]);
    }
    // Counts down from the top. For text, selection, text and index -1 the selection entry is
    // passed without counting, and the bottom entry is returned.
    while (count > index) {
        if (--i < 0)
            return {};
        const UndoEntry& e = stack[static_cast<size_t>(i)];
        if (e.has_changes() || i == 0)
            --count;
    }
    return info_of(stack[static_cast<size_t>(i)]);
}

// Ends the macro recording: the mark is cleared, and gluing is disarmed so that the next step does
// not merge into a recorded entry.
std::vector<std::string> TextBuffer::macro_commands() {
    m_undo.glue_armed = false;
    std::vector<std::string> commands;
    if (m_undo.macro_mark >= 0) {
        for (size_t i = static_cast<size_t>(m_undo.macro_mark); i < m_undo.undo_stack.size(); ++i) {
            const UndoEntry& entry = m_undo.undo_stack[i];
            substring command = entry.command_text();
            if (command.empty())
                continue;
            for (int32_t r = 0; r < entry.repeat; ++r)
                commands.push_back(command.to_string());
        }
    }
    m_undo.macro_mark = -1;
    return commands;
}

// Replaces the entries above the mark with one whose command is a "sequence" of theirs, so that
// they undo as one step.
void TextBuffer::glue_marked_entries() {
    m_undo.glue_armed = false;
    if (m_undo.glue_mark == -1)
        return;
    if (!m_undo.parked_stack.empty())
        commit_parked();
    // A macro mark above the glue mark would point into entries that are about to be merged.
    if (m_undo.glue_mark < m_undo.macro_mark)
        m_undo.macro_mark = -1;
    UndoStack& stack = m_undo.undo_stack;
    auto mark = static_cast<size_t>(std::max(m_undo.glue_mark, 0));
    size_t above = stack.size() > mark ? stack.size() - mark : 0;
    // A single entry with a repeat count above 1 is still rewritten, as a sequence that lists the
    // command that many times.
    if (above == 0 || (above == 1 && stack.back().repeat == 1)) {
        m_undo.glue_mark = -1;
        return;
    }
    // Its snapshot is the oldest glued entry's, taken over below.
    auto glued = std::make_unique<UndoEntry>();
    std::vector<value> pairs; // newest first until reversed
    while (stack.size() > mark) {
        std::unique_ptr<UndoEntry> entry = stack.pop();
        // Entries come off newest first, so putting each one's changes in front restores the order
        // in which they were made.
        glued->take_changes(*entry, true);
        substring command = entry->command_text();
        substring name;
        value args = value::construct_empty(value_kind::object);
        if (parse_command_string(command, name, args)) {
            // A command given without arguments gets an empty object, so that each pair has the
            // same shape.
            if (args.is_null())
                args = value::construct_empty(value_kind::object);
            for (int32_t r = 0; r < entry->repeat; ++r) {
                std::vector<value> pair;
                pair.push_back(value::construct_from_substring(name));
                pair.push_back(args);
                pairs.push_back(value::construct_array_move(std::move(pair)));
            }
        } else {
            // The text changes of this entry are already taken over, so an unreadable command
            // costs only its place in the sequence, not the undo.
            log_line() << "Warning: Unable to glue correctly, cmd string: " << command.view();
            std::vector<value> pair;
            pair.push_back(value::construct_from_cstring(""));
            pair.push_back(value::construct_empty(value_kind::object));
            pairs.push_back(value::construct_array_move(std::move(pair)));
        }
        glued->before = std::move(entry->before);
    }
    std::reverse(pairs.begin(), pairs.end());
    char_buffer json;
    value::construct_array_move(std::move(pairs)).to_json(json);
    std::string command = "sequence {\"commands\": ";
    command.append(json.data(), json.size());
    command += "}";
    glued->glued_command = std::move(command);
    glued->time = 0;
    stack.push(std::move(glued));
    m_undo.glue_mark = -1;
}
