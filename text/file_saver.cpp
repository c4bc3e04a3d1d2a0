#include "file_saver.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "encoding.h"
#include "file_buffer_source.h"
#include "file_system.h"
#include "file_write_stream.h"
#include "line_ending.h"
#include "log.h"
#include "notification_manager.h"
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

// Encodes the whole text into the stream in the file's line endings; false when a code page
// met a code point it cannot hold (the stream then holds part of the text).
bool encode_storage(const TokenStorage& storage, encoding_id encoding, OutStream& stream) {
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

    storage_encoder out(encoding, stream);
    substring mark = encoding_byte_order_mark(encoding);
    if (!mark.empty())
        out.put_bytes(mark);
    for (TokenStorage::node* n = storage.first_node(); n && !out.unrepresentable(); n = n->next) {
        for (uint32_t i = 0; i < n->token_count; ++i) {
            const TokenRecord* token = n->tokens[i];
            if (token->is_phantom())
                continue;
            out.put(token->is_line_end() ? ending : token->text());
        }
    }
    if (out.unrepresentable())
        return false;
    out.finish();
    return true;
}

} // namespace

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
                              save_error_kind& error_kind) {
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
        if (encode_storage(storage, encoding, *stream))
            return stream->commit(message, error_kind);
        // A code page that cannot hold the text: the stream is dropped uncommitted (the file
        // stays as it was) and the text is written again in UTF-8.
        stream.reset();
        show_error(std::string("Not all characters are representable in ") +
                   encoding_name(encoding) + ", falling back to UTF-8");
        encoding = encoding_utf8;
    }
}
