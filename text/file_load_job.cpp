#include "file_load_job.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "char_buffer.h"
#include "encoding.h"
#include "file_reader_pool.h"
#include "json.h"
#include "line_ending.h"
#include "log.h"
#include "syntax_lexer.h"
#include "text_buffer.h"
#include "token_storage.h"
#include "token_tree.h"
#include "unicode.h"
#include "work_queue.h"

namespace {

std::atomic<file_read_function> g_read_function{nullptr};
std::atomic<int64_t> g_plain_threshold{0};

// Whether a text of `size` bytes or code points goes in as plain text.
bool load_as_plain_text(uint64_t size) {
    int64_t threshold = g_plain_threshold.load(std::memory_order_relaxed);
    if (threshold <= 0)
        threshold = TokenStorage::plain_text_threshold;
    return size > static_cast<uint64_t>(threshold);
}

// The distinct tokens a text of `size` bytes or code points is likely to hold: source text
// repeats its tokens, about one new one per 170 bytes in 100 MB of C headers, so the intern table
// is sized once for that instead of being grown and rehashed a dozen times during the load.
uint64_t expected_records(uint64_t size) {
    return size / 128;
}

long system_read(int fd, void* buffer, unsigned long count) {
    return static_cast<long>(::read(fd, buffer, count));
}

long read_some(int fd, void* buffer, size_t count) {
    file_read_function fn = g_read_function.load(std::memory_order_acquire);
    if (!fn)
        fn = system_read;
    for (;;) {
        long n = fn(fd, buffer, count);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

class load_completion_item final : public work_item {
public:
    explicit load_completion_item(std::unique_ptr<file_load_job> job) : m_job(std::move(job)) {}
    void run() override { file_load_job::complete(std::move(m_job)); }

private:
    std::unique_ptr<file_load_job> m_job;
};

// Code points of equal text the reader gathers before handing them over for comparing.
constexpr size_t check_batch = size_t{1} << 20;
constexpr uint32_t compare_prefetch = 16;

} // namespace

bool storage_text_equals(const TokenStorage& storage, int64_t from, usubstring text) {
    if (from < 0 || from > storage.size() ||
        static_cast<int64_t>(text.size()) > storage.size() - from)
        return false;
    // Token by token from the node the position lies in, as the save's encoders walk them.
    const TokenStorage::iterator start = storage.seek(from);
    const TokenStorage::node* n = start.current;
    uint32_t i = start.index;
    size_t offset = static_cast<size_t>(start.offset);
    const char32_t* at = text.begin;
    while (at != text.end) {
        if (!n)
            return false;
        if (i >= n->token_count) {
            n = n->next;
            i = 0;
            continue;
        }
        // The records lie all over the heap: ask for them ahead of their turn.
        if (i + compare_prefetch < n->token_count)
            __builtin_prefetch(n->tokens[i + compare_prefetch]);
        const TokenRecord* token = n->tokens[i++];
        const size_t piece = std::min(token->length - offset, static_cast<size_t>(text.end - at));
        if (piece != 0 && std::memcmp(token->chars() + offset, at, piece * sizeof(char32_t)) != 0)
            return false;
        at += piece;
        offset = 0;
    }
    return true;
}

// The text of a reload's unchanged start, as the digests tell, checked against the buffer's while
// the rest of the file is read: equal hashes only point at equal text. The reader hands over
// batches; the UI thread compares them with the buffer's text (which a loading buffer does not
// change) and gives the memory back for the next batch.
struct reload_check {
    reload_check(TextBuffer& buffer, bool post)
        : buffer(&buffer), storage(&buffer.storage()), post(post) {}

    // Reader thread: an empty buffer, with the room of one handed back when there is one.
    ustring take_spare() {
        std::lock_guard<std::mutex> lock(mutex);
        if (spare.empty())
            return ustring();
        ustring text = std::move(spare.back());
        spare.pop_back();
        return text;
    }

    // Reader thread: `text` is what the file holds from code point `offset` on.
    void hand_over(const std::shared_ptr<reload_check>& self, int64_t offset, ustring text) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            pending.emplace_back(offset, std::move(text));
        }
        if (post)
            ui_work_queue.post_function([self] { self->compare_pending(); }, 0);
    }

    // UI thread: compares what was handed over so far.
    void compare_pending() {
        std::vector<std::pair<int64_t, ustring>> taken;
        {
            std::lock_guard<std::mutex> lock(mutex);
            taken.swap(pending);
        }
        // A buffer that stopped this reload (or went on to another text) is no longer compared.
        const bool current =
            !closed && buffer->reloading_in_place() && &buffer->storage() == storage;
        for (auto& [offset, text] : taken) {
            if (current && !differs)
                differs = !storage_text_equals(*storage, offset, usubstring(text));
            text.clear();
        }
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& entry : taken)
            spare.push_back(std::move(entry.second));
    }

    // UI thread, when the load completes: whether all the text handed over equals the buffer's.
    bool finish() {
        compare_pending();
        closed = true;
        return !differs;
    }

    SP<TextBuffer> buffer;
    const TokenStorage* storage;
    // Compared by items on the UI work queue while the file is read; a synchronous load leaves
    // it all to finish().
    const bool post;
    std::mutex mutex;
    std::vector<std::pair<int64_t, ustring>> pending;
    std::vector<ustring> spare;
    // UI thread only.
    bool differs = false;
    bool closed = false;
};

void set_file_read_function_for_testing(file_read_function fn) {
    g_read_function.store(fn, std::memory_order_release);
}

void set_plain_load_threshold_for_testing(int64_t bytes) {
    g_plain_threshold.store(bytes, std::memory_order_relaxed);
}

file_load_job::file_load_job(FileBufferSource* source, TextBuffer& buffer,
                             std::unique_ptr<TokenStorage> storage, file_load_request request)
    : m_source(source), m_path(std::move(request.path)), m_encoding(request.encoding),
      m_fallback(buffer.fallback_encoding()), m_buffer(&buffer), m_storage(std::move(storage)),
      m_first_line_callback(std::move(request.first_line)), m_has_contents(request.has_contents),
      m_contents(std::move(request.contents)), m_collect(buffer.reloading_in_place()) {
    if (m_collect && m_source) {
        m_old_digest = m_source->text_digest_for(buffer);
        m_matching = m_old_digest != nullptr;
        if (m_matching)
            m_check = std::make_shared<reload_check>(buffer, !m_source->loads_synchronously());
    }
    const SP<SyntaxLexer>& plain = buffer.plain_text_syntax();
    if (plain && plain->is_compiled())
        m_stand_in = plain;
}

file_load_job::~file_load_job() {
    // A job that dies without completing (its completion was dropped with the UI queue) must
    // not leave the source pointing at it.
    if (!cancelled() && m_source)
        m_source->forget_job(this);
}

void file_load_job::run() {
    if (cancelled())
        return;
    if (m_has_contents)
        load_contents();
    else if (!m_path.empty())
        load_file();
}

void file_load_job::load_contents() {
    // Decoded here, off the UI thread, a piece at a time (a piece ends at a line end, which in
    // UTF-8 is always between characters); the source keeps the bytes until the load completes.
    ready_text contents = std::exchange(m_contents, ready_text());
    substring bytes = contents ? contents.bytes : substring();
    // Counting checks the whole text first: invalid UTF-8 gives an empty text.
    int64_t counted = contents.json_escaped ? json_kept_body_code_points(bytes)
                                            : static_cast<int64_t>(utf8_count_code_points(bytes));
    size_t size = counted > 0 ? static_cast<size_t>(counted) : 0;
    if (m_collect) {
        // A reload in place compares the whole text with the buffer's.
        if (size != 0) {
            std::string unescaped;
            if (contents.json_escaped) {
                json_unescape_some(bytes.begin, bytes.end, SIZE_MAX, unescaped);
                bytes = substring(unescaped);
            }
            char_buffer decoded;
            usubstring text = utf8_to_utf32_buffer(bytes, decoded);
            m_text.assign(text.begin, text.end);
        }
        return;
    }
    if (size == 0)
        return;
    m_plain = load_as_plain_text(size);
    m_may_stand_in = !m_plain && size <= stand_in_limit;
    stand_in_while_compiling();
    m_storage->reserve_records(expected_records(size) * (m_plain ? 2 : 1));
    char_buffer decoded;
    auto append = [&](substring piece_bytes) {
        usubstring piece = utf8_to_utf32_buffer(piece_bytes, decoded);
        if (m_plain)
            m_storage->begin_plain_text();
        m_storage->insert(m_storage->size(), piece);
    };
    if (!contents.json_escaped) {
        const char* start = bytes.begin;
        while (start != bytes.end && !cancelled()) {
            const char* end = bytes.end;
            if (size_t(bytes.end - start) > contents_piece) {
                const void* lf = std::memchr(start + contents_piece, '\n',
                                             size_t(bytes.end - start) - contents_piece);
                end = lf ? static_cast<const char*>(lf) + 1 : bytes.end;
            }
            append(substring(start, end));
            start = end;
        }
        return;
    }
    // An escaped text is unescaped a part at a time into `pending`, and cut where UTF-8 text is:
    // after the first LF at or after contents_piece bytes, the rest at the end.
    std::string pending;
    pending.reserve(2 * contents_piece);
    const char* p = bytes.begin;
    while (!cancelled()) {
        if (p != bytes.end)
            p = json_unescape_some(p, bytes.end, contents_piece, pending);
        size_t cut = 0;
        if (p == bytes.end) {
            cut = pending.size();
        } else if (pending.size() > contents_piece) {
            const void* lf =
                std::memchr(pending.data() + contents_piece, '\n', pending.size() - contents_piece);
            if (lf)
                cut = size_t(static_cast<const char*>(lf) - pending.data()) + 1;
        }
        if (cut == 0) {
            if (p == bytes.end)
                break;
            continue;
        }
        append(substring(pending.data(), pending.data() + cut));
        pending.erase(0, cut);
    }
}

void file_load_job::load_file() {
    file_info info;
    if (stat_file(substring(m_path), info)) {
        m_result.stat = file_stat_found;
        m_result.info = info;
    } else {
        m_result.stat = file_stat_missing;
    }
    if (cancelled())
        return;

    // Non-blocking open so that a FIFO without a writer cannot hold a reader; only regular files
    // are read (a FIFO or a device could block or never end).
    int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd);
        fd = -1;
    }
    if (fd < 0) {
        log_line() << "Unable to open " << m_path;
        m_storage.reset();
        return;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    m_total_bytes.store(m_result.stat == file_stat_found && m_result.info.size > 0
                            ? static_cast<uint64_t>(m_result.info.size)
                            : 0,
                        std::memory_order_relaxed);
    m_plain = load_as_plain_text(total_bytes());
    m_may_stand_in = !m_plain && total_bytes() <= stand_in_limit;
    m_digesting = true;
    // Plain text is lexed into new records beside the plain ones: room for both, so that the
    // table does not grow (a rehash of every record) in the middle of an idle slice.
    // A reload that follows the digests holds about a batch and a chunk at a time.
    if (m_collect)
        m_text.reserve(m_matching ? std::min<uint64_t>(total_bytes(), 3 * check_batch)
                                  : total_bytes());
    else
        m_storage->reserve_records(expected_records(total_bytes()) * (m_plain ? 2 : 1));
    text_decoder decoder(piece_bytes, piece_code_points, static_cast<encoding_id>(m_encoding),
                         m_fallback);
    m_scratch.reserve(piece_code_points);
    while (!cancelled()) {
        long n = read_some(fd, decoder.input_free(), decoder.input_room());
        if (n < 0) {
            // Not the end of the file: what follows was never read, and the buffer must not pass
            // for the whole file.
            int error = errno;
            m_result.defect.kind = load_defect_read_failed;
            m_result.defect.byte_offset = static_cast<int64_t>(bytes_read());
            m_result.defect.error_text = std::strerror(error);
            log_line() << "Unable to read " << m_path << " after " << bytes_read()
                       << " bytes: " << m_result.defect.error_text;
            break;
        }
        if (n == 0)
            break;
        m_bytes_read.fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
        decode_and_append(decoder, static_cast<size_t>(n), false);
    }
    if (!cancelled()) {
        decode_and_append(decoder, 0, true);
        m_storage->encoding = static_cast<int32_t>(decoder.encoding());
        check_whole_file(m_storage->encoding);
        m_digest.finish();
        if (m_collect)
            finish_collecting();
    }
    close(fd);
    m_scratch.clear();
    m_scratch.shrink_to_fit();
    m_raw.clear();
    m_raw.shrink_to_fit();
}

void file_load_job::decode_and_append(text_decoder& decoder, size_t new_bytes, bool flush) {
    for (;;) {
        // The decoder moves its left-over bytes over the ones it consumed: keep a copy of what
        // this call sees, to check the decoded text against it.
        size_t available = decoder.leftover() + std::min(new_bytes, decoder.input_room());
        const char* input = decoder.input_free() - decoder.leftover();
        bool checking = m_result.defect.kind == load_defect_none;
        if (checking)
            m_raw.assign(input, available);
        int result = decoder.decode(new_bytes, flush);
        size_t consumed = available - decoder.leftover();
        if (result == decode_fallback)
            log_line() << "unable to auto detect encoding for " << m_path
                       << ", using fallback encoding " << encoding_name(decoder.encoding());
        if (checking)
            check_lossless(decoder.output(), static_cast<int32_t>(decoder.encoding()), m_raw.data(),
                           consumed);
        if (m_decoded_offset == 0)
            m_first_bytes.assign(m_raw, 0, std::min<size_t>(consumed, 3));
        if (decoder.encoding() == encoding_undefined)
            m_undecided_bytes += consumed;
        append_decoded(decoder.output(), flush && result != decode_output_full);
        m_decoded_offset += consumed;
        if (result != decode_output_full || cancelled())
            return;
        new_bytes = 0;
    }
}

void file_load_job::check_lossless(usubstring decoded, int32_t encoding, const char* raw,
                                   size_t raw_length) {
    const char* expect = raw;
    const char* expect_end = raw + raw_length;
    if (m_decoded_offset == 0) {
        substring mark = encoding_byte_order_mark(static_cast<encoding_id>(encoding));
        if (!mark.empty() && raw_length >= mark.size() &&
            std::memcmp(raw, mark.begin, mark.size()) == 0)
            expect += mark.size();
    }
    auto mismatch_at = [&](const char* where) {
        m_result.defect.kind = load_defect_lossy_decode;
        m_result.defect.byte_offset = static_cast<int64_t>(m_decoded_offset) + (where - raw);
    };

    const char32_t* p = decoded.begin;
    if (encoding != encoding_undefined &&
        encoding_writes_ascii_as_is(static_cast<encoding_id>(encoding)) &&
        decoded.size() == static_cast<size_t>(expect_end - expect)) {
        // Most pieces are ASCII: each code point equal to its byte, below 0x80, encodes back to
        // that byte. Checked without a branch per code point; anything else is encoded below.
        uint32_t differs = 0;
        uint32_t high = 0;
        const size_t n = decoded.size();
        for (size_t i = 0; i < n; ++i) {
            const uint32_t byte = static_cast<unsigned char>(expect[i]);
            differs |= static_cast<uint32_t>(p[i]) ^ byte;
            high |= byte;
        }
        if (differs == 0 && high < 0x80)
            return;
    }
    if (encoding == encoding_undefined) {
        // Undecided text is pure ASCII so far: each byte is its own code point.
        for (; p < decoded.end && expect < expect_end; ++p, ++expect) {
            if (*p != static_cast<unsigned char>(*expect))
                return mismatch_at(expect);
        }
    } else {
        char encoded[4096];
        while (p < decoded.end) {
            size_t n = encode_code_points(static_cast<encoding_id>(encoding), p, decoded.end,
                                          encoded, sizeof encoded);
            if (n == 0)
                break;
            size_t available = static_cast<size_t>(expect_end - expect);
            size_t common = std::min(n, available);
            const auto* a = reinterpret_cast<const unsigned char*>(encoded);
            const auto* b = reinterpret_cast<const unsigned char*>(expect);
            if (std::memcmp(a, b, common) != 0 || n > available) {
                size_t i = 0;
                while (i < common && a[i] == b[i])
                    ++i;
                return mismatch_at(expect + i);
            }
            expect += n;
        }
    }
    if (p != decoded.end || expect != expect_end)
        mismatch_at(expect);
}

void file_load_job::check_whole_file(int32_t encoding) {
    if (m_result.defect.kind == load_defect_read_failed)
        return;
    // A fallback taken after pure ASCII was read keeps that ASCII as it was read; an encoding
    // that does not write ASCII as ASCII (UTF-16, Hexadecimal) cannot give those bytes back.
    bool ascii_in_place = (encoding >= int32_t(encoding_first_code_page) &&
                           encoding <= int32_t(encoding_last_code_page)) ||
                          encoding == int32_t(encoding_utf8) ||
                          encoding == int32_t(encoding_undefined);
    // An encoding with a byte order mark that the file does not start with would add one; only
    // a fallback gets there unasked.
    substring mark = encoding_byte_order_mark(static_cast<encoding_id>(encoding));
    bool mark_missing = !mark.empty() && encoding != m_encoding &&
                        m_first_bytes.compare(0, mark.size(), mark.begin, mark.size()) != 0;
    if ((m_undecided_bytes > 0 && !ascii_in_place) || mark_missing) {
        m_result.defect.kind = load_defect_lossy_decode;
        m_result.defect.byte_offset = 0;
    }
}

void file_load_job::append_decoded(usubstring decoded, bool last) {
    if (decoded.empty() || cancelled())
        return;
    m_scratch.assign(decoded.begin, decoded.end);
    // The first piece decides the line endings; a piece without any gives no evidence, so the
    // next piece that has one decides instead. A CR that ends a piece may be the first half of a
    // CR LF split between pieces: when it is the piece's only line end it proves nothing yet, and
    // it is held for the next piece's evidence.
    if (!m_endings_found) {
        ustring joined;
        usubstring evidence(m_scratch);
        if (m_held_cr) {
            joined.reserve(m_scratch.size() + 1);
            joined.push_back(U'\r');
            joined.append(m_scratch);
            evidence = usubstring(joined);
        }
        usubstring probe = evidence;
        if (!last && probe.end[-1] == U'\r')
            --probe.end;
        bool has_ending = std::any_of(probe.begin, probe.end,
                                      [](char32_t c) { return c == U'\n' || c == U'\r'; });
        if (m_first_piece || has_ending) {
            m_storage->line_endings =
                detect_line_endings(has_ending ? evidence : probe,
                                    static_cast<line_ending_kind>(m_storage->line_endings));
            m_storage->line_endings_unset = false;
        }
        m_endings_found = has_ending;
        m_held_cr = !has_ending && probe.end != evidence.end;
    }
    char32_t* begin = m_scratch.data();
    char32_t* end = normalize_line_endings_to_lf(begin, begin + m_scratch.size(), m_carry);
    m_scratch.resize(static_cast<size_t>(end - begin));
    if (m_first_piece) {
        m_first_piece = false;
        offer_first_line(usubstring(m_scratch));
    }
    if (cancelled() || m_scratch.empty())
        return;
    if (m_collect) {
        collect(usubstring(m_scratch));
        return;
    }
    m_digest.add(usubstring(m_scratch));
    stand_in_while_compiling();
    // A large file goes in as plain text (the storage chosen for the first line included), lexed
    // once the buffer shows it.
    if (m_plain)
        m_storage->begin_plain_text();
    m_storage->insert(m_storage->size(), usubstring(m_scratch));
}

void file_load_job::collect(usubstring text) {
    m_text.append(text.begin, text.end);
    m_digest.add(text);
    advance_match(false);
}

void file_load_job::advance_match(bool all) {
    const std::vector<text_digest_chunk>& chunks = m_digest.digest().chunks;
    while (m_matching && m_matched_chunks < chunks.size()) {
        if (m_matched_chunks < m_old_digest->chunks.size() &&
            m_old_digest->chunks[m_matched_chunks] == chunks[m_matched_chunks]) {
            m_matched += chunks[m_matched_chunks++].length;
        } else {
            m_matching = false;
        }
    }
    // The text of equal chunks goes to the UI thread in batches; what follows it (the open
    // chunk) stays, moved into a spare buffer rather than moving the batch.
    const auto equal = static_cast<size_t>(m_matched - m_text_offset);
    if (!m_check || equal == 0 || (!all && equal < check_batch))
        return;
    ustring batch = m_check->take_spare();
    batch.assign(m_text, equal);
    std::swap(batch, m_text);
    batch.resize(equal);
    m_check->hand_over(m_check, m_text_offset, std::move(batch));
    m_text_offset = m_matched;
}

void file_load_job::finish_collecting() {
    advance_match(true);
    if (!m_old_digest)
        return;
    text_digest_match match = match_text_digests(*m_old_digest, m_digest.digest());
    // Both walk the chunks from the start alike; the end is not taken from the start's chunks.
    if (match.prefix != m_matched || match.suffix > static_cast<int64_t>(m_text.size()))
        return;
    m_known_suffix = match.suffix;
}

void file_load_job::offer_first_line(usubstring text) {
    if (!m_first_line_callback)
        return;
    const char32_t* line = text.begin;
    while (line < text.end && *line == U'\n')
        ++line;
    const char32_t* line_end = std::find(line, text.end, U'\n');
    std::string syntax_name;
    SP<SyntaxLexer> syntax;
    first_line_callback callback = std::move(m_first_line_callback);
    m_first_line_callback = nullptr;
    callback(usubstring(line, line_end), syntax_name, syntax);
    if (!syntax || syntax.get() == m_storage->syntax() || cancelled())
        return;
    // Nothing has been appended yet, so a fresh storage with the chosen syntax replaces the
    // empty one at no cost. (TokenStorage::set_syntax would also clear the styler's scope cache,
    // which the UI thread shares; the buffer does that when it installs the storage.)
    auto fresh =
        std::make_unique<TokenStorage>(std::move(syntax), SP<StyleCache>(m_storage->styler()));
    fresh->line_endings = m_storage->line_endings;
    fresh->line_endings_unset = m_storage->line_endings_unset;
    fresh->encoding = m_storage->encoding;
    fresh->default_encoding = m_storage->default_encoding;
    fresh->reserve_records(m_storage->intern_capacity() / 2);
    m_storage = std::move(fresh);
}

void file_load_job::stand_in_while_compiling() {
    SyntaxLexer* wanted = m_storage->syntax();
    if (!m_on_reader || !m_may_stand_in || m_awaited || !m_stand_in || !wanted ||
        wanted == m_stand_in.get() || wanted->is_compiled() || m_storage->size() != 0)
        return;
    // Compiling a syntax can take seconds (much longer on a loaded machine); the text must not
    // wait for it. It goes in with the compiled stand-in, and the syntax follows once compiled.
    m_awaited = SP<SyntaxLexer>(wanted);
    auto fresh = std::make_unique<TokenStorage>(m_stand_in, SP<StyleCache>(m_storage->styler()));
    fresh->line_endings = m_storage->line_endings;
    fresh->line_endings_unset = m_storage->line_endings_unset;
    fresh->encoding = m_storage->encoding;
    fresh->default_encoding = m_storage->default_encoding;
    m_storage = std::move(fresh);
}

void file_load_job::compile_awaited_syntax(std::unique_ptr<file_load_job> job) {
    if (job->cancelled() || !job->m_storage || !job->m_awaited) {
        post_completion(std::move(job));
        return;
    }
    // The completion tells the buffer which syntax its text follows; this item, behind it in the
    // queue, hands it over.
    SP<SyntaxLexer> awaited = job->m_awaited;
    // The buffer may only die on the UI thread: this reference goes there inside the item.
    SP<TextBuffer> buffer = job->m_buffer;
    post_completion(std::move(job));
    {
        lexing_guard guard(awaited.get());
        if (!awaited->is_compiled())
            awaited->compile();
    }
    ui_work_queue.push(
        std::make_unique<function_item>([buffer = std::move(buffer), awaited = std::move(awaited)] {
            buffer->adopt_compiled_syntax(awaited);
        }),
        0);
}

void file_load_job::complete(std::unique_ptr<file_load_job> job) {
    if (job->cancelled()) {
        job->m_storage.reset();
        return;
    }
    FileBufferSource* source = job->m_source;
    source->accept_load_result(std::move(job->m_result));
    // The job is cancelled from here on only in name: it must not touch the source when it dies.
    job->m_source = nullptr;
    SP<TextBuffer> buffer = job->m_buffer;
    std::unique_ptr<TokenStorage> storage = std::move(job->m_storage);
    bool collected = job->m_collect;
    ustring text = std::move(job->m_text);
    int64_t text_offset = job->m_text_offset;
    const int64_t known_suffix = job->m_known_suffix;
    // The start the digests called unchanged was compared with the buffer's while the file was
    // read: a difference (hashes that collided) leaves no text to put in its place, so the file
    // is loaded again whole.
    if (collected && job->m_check && !job->m_check->finish())
        text_offset = -1;
    job->m_check.reset();
    SP<SyntaxLexer> awaited = std::move(job->m_awaited);
    std::shared_ptr<text_digest> digest;
    if (job->m_digesting && storage)
        digest = job->m_digest.take();
    job.reset();
    if (collected) {
        source->set_reload_range(text_offset, known_suffix);
        buffer->finish_reload(std::move(storage), std::move(text));
    } else {
        buffer->finish_load(std::move(storage));
        if (awaited)
            buffer->follow_syntax(std::move(awaited));
    }
    // The digest describes the text now in the buffer, unless the buffer went on to load the
    // file again or dropped the source.
    if (digest && !buffer->loading() && buffer->source() == source)
        source->set_text_digest(std::move(digest), *buffer);
}

void file_load_job::post_completion(std::unique_ptr<file_load_job> job) {
    ui_work_queue.push(std::make_unique<load_completion_item>(std::move(job)), 0);
}
