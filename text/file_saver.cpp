#include "file_saver.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "encoding.h"
#include "file_buffer_source.h"
#include "file_system.h"
#include "file_write_stream.h"
#include "line_ending.h"
#include "log.h"
#include "notification_manager.h"
#include "text_digest.h"
#include "thread.h"
#include "token_storage.h"
#include "token_tree.h"

namespace {

constexpr size_t output_buffer_bytes = 0x40000;

bool is_permission_error(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

void show_error(const std::string& text) {
    if (NotificationManager* manager = notification_manager())
        manager->show_error(text);
    else
        log_line() << "error: " << text;
}

// Encodes the storage's text into a fixed buffer and hands full buffers to the stream.
class storage_encoder {
public:
    storage_encoder(encoding_id encoding, OutStream& out)
        : m_encoding(encoding), m_out(out), m_buffer(new char[output_buffer_bytes]),
          m_code_page(encoding >= encoding_first_code_page && encoding <= encoding_last_code_page) {
    }

    // A code page writes 0 for a code point it cannot hold: the text met one.
    bool unrepresentable() const { return m_unrepresentable; }

    void put_bytes(substring bytes) {
        std::memcpy(m_buffer.get() + m_used, bytes.begin, bytes.size());
        m_used += bytes.size();
    }

    void put(usubstring text) {
        if (!m_carry.empty()) {
            // A hexadecimal digit whose partner is in this token.
            m_carry.append(text.begin, text.end);
            ustring joined = std::move(m_carry);
            m_carry.clear();
            encode(usubstring(joined));
            return;
        }
        encode(text);
    }

    void finish() {
        // A lone hexadecimal digit at the end of the text has no byte to go to.
        m_carry.clear();
        flush();
    }

private:
    void encode(usubstring text) {
        const char32_t* p = text.begin;
        while (p < text.end && !m_unrepresentable) {
            const char32_t* from = p;
            char* to = m_buffer.get() + m_used;
            size_t n =
                encode_code_points(m_encoding, p, text.end, to, output_buffer_bytes - m_used);
            if (m_code_page && std::memchr(to, 0, n)) {
                for (size_t i = 0; i < n; ++i)
                    m_unrepresentable = m_unrepresentable || (to[i] == 0 && from[i] != 0);
            }
            m_used += n;
            if (p == text.end)
                break;
            if (m_used == 0) {
                // Nothing fits into an empty buffer: only a hexadecimal digit waiting for its
                // partner does that. Keep it for the next token.
                m_carry.assign(p, text.end);
                return;
            }
            flush();
        }
    }

    void flush() {
        if (m_used)
            m_out.write(m_buffer.get(), m_used);
        m_used = 0;
    }

    encoding_id m_encoding;
    OutStream& m_out;
    std::unique_ptr<char[]> m_buffer;
    bool m_code_page;
    bool m_unrepresentable = false;
    size_t m_used = 0;
    ustring m_carry;
};

// Whether the text (phantoms skipped) holds a code point that `encoding` cannot hold. The code
// pages find out while encoding; Hexadecimal, which writes nothing for a bad character, is
// checked before.
bool find_unrepresentable(const TokenStorage& storage, encoding_id encoding) {
    // Non-ASCII letters come in runs of the same few: the last one found representable.
    bool have_last = false;
    char32_t last_representable = 0;
    for (TokenStorage::node* n = storage.first_node(); n; n = n->next) {
        for (uint32_t i = 0; i < n->token_count; ++i) {
            const TokenRecord* token = n->tokens[i];
            if (token->is_phantom())
                continue;
            for (char32_t c : token->text().view()) {
                // Every code page keeps ASCII; only Hexadecimal needs each character looked at.
                if (c < 0x80 && encoding != encoding_hexadecimal)
                    continue;
                if (have_last && c == last_representable)
                    continue;
                if (!encoding_can_represent(encoding, c))
                    return true;
                have_last = true;
                last_representable = c;
            }
        }
    }
    return false;
}

// The text is encoded in pieces of whole nodes, each into a block of its own, and the blocks are
// written in order. A large text is encoded on several threads while the calling thread writes the
// blocks already done, so the encoding overlaps the kernel's copying of the bytes.
constexpr int64_t default_piece_characters = 1 << 19;
// Below this, starting threads costs more than it saves.
constexpr int64_t default_threaded_characters = 1 << 22;
constexpr unsigned max_encoding_threads = 4;
std::atomic<int64_t> g_piece_characters{default_piece_characters};
std::atomic<int64_t> g_threaded_characters{default_threaded_characters};

struct storage_piece {
    size_t first_node = 0;
    size_t end_node = 0;
    int64_t characters = 0;
};

// One block: the bytes of a piece.
struct encoded_block {
    std::unique_ptr<char[]> bytes;
    size_t capacity = 0;
    size_t used = 0;
    bool representable = true;
    // The digest's segments of the lines that start in the piece.
    std::vector<text_digest_segment> segments;

    // Room for `needed` bytes after the `used` ones, which are kept.
    void make_room(size_t needed) {
        if (capacity - used >= needed)
            return;
        size_t grown = std::max(used + needed, capacity + capacity / 2);
        std::unique_ptr<char[]> larger(new char[grown]);
        if (used)
            std::memcpy(larger.get(), bytes.get(), used);
        bytes = std::move(larger);
        capacity = grown;
    }
};

class piece_encoder {
public:
    piece_encoder(const std::vector<TokenStorage::node*>& nodes, encoding_id encoding,
                  usubstring ending, bool digesting)
        : m_nodes(nodes), m_encoding(encoding), m_digesting(digesting),
          m_code_page(encoding >= encoding_first_code_page && encoding <= encoding_last_code_page),
          m_ascii_as_is(encoding_writes_ascii_as_is(encoding)) {
        const char32_t* p = ending.begin;
        m_ending_size = encode_code_points(encoding, p, ending.end, m_ending, sizeof m_ending);
    }

    // Encodes the piece's tokens (phantoms skipped, line ends in the file's ending) into `out`.
    // A code page writes 0 for a code point it cannot hold: when the block holds a 0 byte, the
    // piece is gone through again token by token to tell a NUL of the text from such a one.
    void encode(const storage_piece& piece, encoded_block& out) const {
        // The digest's segments are cut as the tokens are encoded, while their records are at
        // hand: every line that starts in the piece, the last one followed into the next pieces to
        // its end, so that in piece order they are the segments of the whole text.
        text_digest_segmenter cutter;
        line_state line;
        if (m_digesting) {
            cutter.segments().swap(out.segments);
            cutter.segments().clear();
            line.started = starts_a_line(piece);
        }
        out.representable = encode_tokens(piece, out, false, m_digesting ? &cutter : nullptr, line);
        if (out.representable && m_code_page && std::memchr(out.bytes.get(), 0, out.used)) {
            line_state ignored;
            out.representable = encode_tokens(piece, out, true, nullptr, ignored);
        }
        if (m_digesting && out.representable)
            cut_rest_of_line(piece.end_node, cutter, line);
        cutter.segments().swap(out.segments);
    }

private:
    // Where the digest's cutting stands: past the first line start of the piece, and whether the
    // line now cut is still empty.
    struct line_state {
        bool started = true;
        bool line_empty = true;
    };

    // Whether the piece starts at a line start: one that starts inside a line leaves that line to
    // the piece it started in.
    bool starts_a_line(const storage_piece& piece) const {
        for (size_t k = piece.first_node; k-- > 0;) {
            const TokenStorage::node* n = m_nodes[k];
            for (uint32_t i = n->token_count; i-- > 0;) {
                const TokenRecord* token = n->tokens[i];
                if (!token->is_phantom() && token->length != 0)
                    return token->is_line_end();
            }
        }
        return true;
    }

    // After the piece: the line it left open, to its LF or the end of the text.
    void cut_rest_of_line(size_t from_node, text_digest_segmenter& cutter, line_state& line) const {
        for (size_t k = from_node; k < m_nodes.size(); ++k) {
            if (!line.started || line.line_empty)
                return;
            const TokenStorage::node* n = m_nodes[k];
            for (uint32_t i = 0; i < n->token_count; ++i) {
                const TokenRecord* token = n->tokens[i];
                if (token->is_phantom() || token->length == 0)
                    continue;
                if (token->is_line_end()) {
                    cutter.end_line();
                    return;
                }
                cutter.add(token->text());
            }
        }
        // The end of the text ends its last line.
        cutter.finish();
    }

    // False when `check` finds a code point the code page lacks.
    // With `cutter`, also cuts the digest's segments of the lines that start in the piece.
    bool encode_tokens(const storage_piece& piece, encoded_block& out, bool check,
                       text_digest_segmenter* cutter, line_state& line) const {
        // At most 4 bytes per code point (UTF-8, or a UTF-16 surrogate pair); a line end of one
        // code point takes at most 2 code units of 2 bytes.
        out.used = 0;
        out.make_room(static_cast<size_t>(piece.characters) * 4 + token_room);
        char* to = out.bytes.get();
        char* end = to + out.capacity;
        for (size_t k = piece.first_node; k < piece.end_node; ++k) {
            const TokenStorage::node* n = m_nodes[k];
            TokenRecord* const* tokens = n->tokens;
            const uint32_t count = n->token_count;
            // The records lie all over the heap: ask for them ahead of their turn.
            for (uint32_t i = 0; i < count && i < prefetch_distance; ++i)
                __builtin_prefetch(tokens[i]);
            for (uint32_t i = 0; i < count; ++i) {
                if (i + prefetch_distance < count)
                    __builtin_prefetch(tokens[i + prefetch_distance]);
                const TokenRecord* token = tokens[i];
                const uint32_t length = token->length;
                if (token->is_phantom() || length == 0)
                    continue;
                if (end - to < static_cast<ptrdiff_t>(token_room)) {
                    // The node counts promised less than the tokens hold.
                    out.used = static_cast<size_t>(to - out.bytes.get());
                    out.make_room(token_room * 64);
                    to = out.bytes.get() + out.used;
                    end = out.bytes.get() + out.capacity;
                }
                const char32_t* from = token->chars();
                if (from[0] == U'\n') {
                    if (cutter) {
                        if (line.started)
                            cutter->end_line();
                        line.started = true;
                        line.line_empty = true;
                    }
                    // A line end (the LF alone).
                    std::memcpy(to, m_ending, m_ending_size);
                    to += m_ending_size;
                    continue;
                }
                if (cutter && line.started) {
                    cutter->add(usubstring(from, from + length));
                    line.line_empty = false;
                }
                if (m_ascii_as_is) {
                    // Most tokens are ASCII: copy them as bytes, and encode the others.
                    char32_t all = 0;
                    for (uint32_t j = 0; j < length; ++j) {
                        to[j] = static_cast<char>(from[j]);
                        all |= from[j];
                    }
                    if (all < 0x80) {
                        to += length;
                        continue;
                    }
                }
                const char32_t* p = from;
                size_t written = encode_code_points(m_encoding, p, from + length, to, token_room);
                if (check) {
                    for (size_t j = 0; j < written; ++j) {
                        if (to[j] == 0 && from[j] != 0)
                            return false;
                    }
                }
                to += written;
            }
        }
        out.used = static_cast<size_t>(to - out.bytes.get());
        return true;
    }

    // Room for any one token: at most 255 code points of 4 bytes.
    static constexpr size_t token_room = 1024;
    static constexpr uint32_t prefetch_distance = 16;

    const std::vector<TokenStorage::node*>& m_nodes;
    encoding_id m_encoding;
    bool m_digesting;
    bool m_code_page;
    bool m_ascii_as_is;
    char m_ending[16];
    size_t m_ending_size = 0;
};

// Encodes the pieces on `thread_count` threads into a ring of blocks while the calling thread
// writes the finished blocks in order. False when a piece holds a code point the code page lacks
// (the stream then holds part of the text).
class threaded_encoding {
public:
    threaded_encoding(const piece_encoder& encoder, const std::vector<storage_piece>& pieces,
                      unsigned thread_count, text_digest_builder* digest)
        : m_encoder(encoder), m_pieces(pieces), m_digest(digest),
          m_blocks(std::max(1u, thread_count) * 2), m_ready(pieces.size(), 0) {
        for (unsigned i = 0; i < thread_count; ++i) {
            if (thread_handle thread = create_thread(&threaded_encoding::run, this))
                m_threads.push_back(thread);
        }
    }

    ~threaded_encoding() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopped = true;
        }
        m_changed.notify_all();
        for (thread_handle thread : m_threads)
            wait_and_close_handle(thread);
    }

    threaded_encoding(const threaded_encoding&) = delete;
    threaded_encoding& operator=(const threaded_encoding&) = delete;

    bool write_to(OutStream& stream) {
        if (m_threads.empty()) {
            // No thread would start: encode here.
            encoded_block& block = m_blocks[0];
            for (const storage_piece& piece : m_pieces) {
                m_encoder.encode(piece, block);
                if (!block.representable)
                    return false;
                stream.write(block.bytes.get(), block.used);
                if (m_digest)
                    m_digest->add_segments(block.segments);
            }
            return true;
        }
        for (size_t i = 0; i < m_pieces.size(); ++i) {
            encoded_block& block = m_blocks[i % m_blocks.size()];
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [&] { return m_ready[i] != 0; });
            }
            if (!block.representable)
                return false;
            stream.write(block.bytes.get(), block.used);
            if (m_digest)
                m_digest->add_segments(block.segments);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_written = i + 1;
            }
            m_changed.notify_all();
        }
        return true;
    }

private:
    static uint32_t run(void* self) {
        set_thread_name_for_debugger("save encoder");
        static_cast<threaded_encoding*>(self)->work();
        return 0;
    }

    void work() {
        for (;;) {
            size_t i = 0;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                // Piece i goes into the block of piece i - blocks, once that one is written.
                m_changed.wait(lock, [&] {
                    return m_stopped || m_next >= m_pieces.size() ||
                           m_next < m_written + m_blocks.size();
                });
                if (m_stopped || m_next >= m_pieces.size())
                    return;
                i = m_next++;
            }
            m_encoder.encode(m_pieces[i], m_blocks[i % m_blocks.size()]);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_ready[i] = 1;
            }
            m_changed.notify_all();
        }
    }

    const piece_encoder& m_encoder;
    const std::vector<storage_piece>& m_pieces;
    // Folds the pieces' segments in text order (the writing thread).
    text_digest_builder* m_digest;
    std::vector<encoded_block> m_blocks;
    std::vector<thread_handle> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<char> m_ready;
    size_t m_next = 0;
    size_t m_written = 0;
    bool m_stopped = false;
};

// Encodes the whole text into the stream in the file's line endings; false when a code page
// met a code point it cannot hold (the stream then holds part of the text). `digest` (may be
// null) gets the digest of the text, except in Hexadecimal.
bool encode_storage(const TokenStorage& storage, encoding_id encoding, OutStream& stream,
                    text_digest_builder* digest) {
    // Room for the whole file in one piece: every code point of an ASCII text is one byte in the
    // single-byte and UTF-8 encodings, two in UTF-16; every line end takes its ending's length.
    int32_t rows = 0;
    int32_t column = 0;
    storage.rowcol(storage.size(), rows, column);
    usubstring ending = line_ending_text(static_cast<line_ending_kind>(storage.line_endings));
    size_t unit = encoding >= encoding_utf16_be && encoding <= encoding_utf16_le_bom ? 2 : 1;
    if (encoding != encoding_hexadecimal)
        stream.expect((static_cast<size_t>(storage.size()) +
                       static_cast<size_t>(rows) * (ending.size() - 1) + 3) *
                      unit);

    if (encoding == encoding_hexadecimal) {
        // A pair of digits may be split across tokens: one token after the other.
        storage_encoder out(encoding, stream);
        for (TokenStorage::node* n = storage.first_node(); n; n = n->next) {
            for (uint32_t i = 0; i < n->token_count; ++i) {
                const TokenRecord* token = n->tokens[i];
                if (!token->is_phantom())
                    out.put(token->is_line_end() ? ending : token->text());
            }
        }
        out.finish();
        return true;
    }

    substring mark = encoding_byte_order_mark(encoding);
    if (!mark.empty())
        stream.write(mark.begin, mark.size());

    std::vector<TokenStorage::node*> nodes;
    std::vector<storage_piece> pieces;
    storage_piece piece;
    const int64_t piece_characters = g_piece_characters.load(std::memory_order_relaxed);
    for (TokenStorage::node* n = storage.first_node(); n; n = n->next) {
        nodes.push_back(n);
        piece.characters += n->characters;
        if (piece.characters >= piece_characters) {
            piece.end_node = nodes.size();
            pieces.push_back(piece);
            piece = storage_piece{nodes.size(), nodes.size(), 0};
        }
    }
    piece.end_node = nodes.size();
    if (piece.end_node > piece.first_node)
        pieces.push_back(piece);

    piece_encoder encoder(nodes, encoding, ending, digest != nullptr);
    unsigned threads = 0;
    if (storage.size() >= g_threaded_characters.load(std::memory_order_relaxed))
        threads = std::min(max_encoding_threads, std::max(1u, std::thread::hardware_concurrency()));
    threaded_encoding run(encoder, pieces, threads, digest);
    if (!run.write_to(stream))
        return false;
    if (digest)
        digest->finish();
    return true;
}

} // namespace

void set_save_encoding_pieces(int64_t piece_characters, int64_t threaded_characters) {
    g_piece_characters.store(piece_characters > 0 ? piece_characters : default_piece_characters,
                             std::memory_order_relaxed);
    g_threaded_characters.store(threaded_characters > 0 ? threaded_characters
                                                        : default_threaded_characters,
                                std::memory_order_relaxed);
}

FileOutStream::FileOutStream(FileBufferSource* source, std::string path,
                             const save_options& options)
    : m_source(source), m_target(std::move(path)), m_options(options) {}

FileOutStream::~FileOutStream() = default;

void FileOutStream::expect(size_t bytes) {
    m_expected = std::max(m_expected, bytes);
    if (m_stream)
        m_stream->expect(m_expected);
}

void FileOutStream::refuse(std::string message, save_error_kind kind, bool reset_file_info) {
    m_refused = true;
    m_refusal = std::move(message);
    m_refusal_kind = kind;
    m_refusal_resets_file_info = reset_file_info;
}

bool FileOutStream::prepare() {
    if (m_prepared)
        return !m_refused;
    m_prepared = true;
    const char* target = m_target.c_str();

    struct stat st;
    if (stat(target, &st) != 0) {
        if (errno == ELOOP) {
            refuse(m_target + " is a symlink", save_error_symlink, true);
            return false;
        }
    } else if (S_ISDIR(st.st_mode)) {
        refuse(std::strerror(EISDIR), save_error_other, true);
        return false;
    } else if (faccessat(AT_FDCWD, target, W_OK, AT_EACCESS) != 0 && is_permission_error(errno)) {
        // The user may agree to overwrite a file of their own that they made read-only; another
        // user's file or a read-only file system stays refused.
        bool unlocked = m_options.overwrite_protected && errno != EROFS && st.st_uid == geteuid() &&
                        chmod(target, (st.st_mode & 07777) | S_IWUSR) == 0;
        if (!unlocked) {
            refuse(m_target + " is write-protected", save_error_permission, false);
            return false;
        }
    }

    uint32_t flags = 0;
    if (m_options.atomic)
        flags |= write_atomic;
    if (m_options.durable)
        flags |= write_durable;
    m_stream = std::make_unique<file_write_stream>(substring(m_target), flags);
    m_stream->expect(m_expected);
    return true;
}

void FileOutStream::write(const char* bytes, size_t count) {
    // A failed write ends the writer's stream; commit reports it.
    if (count && prepare())
        m_stream->write(bytes, count);
}

bool FileOutStream::commit(std::string& message, save_error_kind& error_kind) {
    message.clear();
    error_kind = save_error_none;
    if (!prepare()) {
        message = m_refusal;
        error_kind = m_refusal_kind;
        if (m_refusal_resets_file_info && m_source)
            m_source->reset_file_info();
        return false;
    }
    errno = 0;
    bool ok = m_stream->commit();
    int error = errno;
    m_stream.reset();
    if (!ok) {
        if (error == EACCES || error == EPERM) {
            message = "Access Denied";
            error_kind = save_error_permission;
        } else if (error == EROFS) {
            message = m_target + " is write-protected";
            error_kind = save_error_permission;
        } else {
            message = error ? std::strerror(error) : "unable to write " + m_target;
            error_kind = save_error_other;
        }
    }
    if (m_source)
        m_source->reset_file_info();
    return ok;
}

bool token_storage_write_file(TokenStorage& storage, BufferSource* source, encoding_id requested,
                              const save_options& options, std::string& message,
                              save_error_kind& error_kind, std::shared_ptr<text_digest>* digest) {
    message.clear();
    error_kind = save_error_none;
    if (!source)
        return false;

    encoding_id encoding = requested;
    if (encoding == encoding_undefined)
        encoding = storage.encoding;
    if (encoding == encoding_undefined)
        encoding = storage.default_encoding;
    // An id outside the table would encode nothing and empty the file.
    if (encoding == encoding_undefined || encoding >= encoding_count)
        encoding = encoding_utf8;

    if (encoding == encoding_hexadecimal && find_unrepresentable(storage, encoding)) {
        // The file behind a hexadecimal view is binary: writing the text in another encoding
        // would destroy it.
        message = std::string("Not all characters are representable in ") +
                  encoding_name(encoding) + ", the file was not saved";
        error_kind = save_error_other;
        return false;
    }

    for (;;) {
        storage.encoding = static_cast<int32_t>(encoding);
        std::unique_ptr<OutStream> stream = source->open_output_stream(options);
        if (!stream)
            return false;
        text_digest_builder builder;
        const bool digesting = digest && encoding != encoding_hexadecimal;
        if (encode_storage(storage, encoding, *stream, digesting ? &builder : nullptr)) {
            if (!stream->commit(message, error_kind))
                return false;
            if (digesting)
                *digest = builder.take();
            return true;
        }
        // A code page that cannot hold the text: the stream is dropped uncommitted (the file
        // stays as it was) and the text is written again in UTF-8.
        stream.reset();
        show_error(std::string("Not all characters are representable in ") +
                   encoding_name(encoding) + ", falling back to UTF-8");
        encoding = encoding_utf8;
    }
}
