/*
 * Saves small buffers through TextBuffer::save and checks the bytes on disk, the reported message
 * and error kind, the storage's encoding, the dirty state and the listeners. buffer_for builds an
 * unsaved buffer bound to a path, and save_message turns the outcome into one comparable string.
 * Expected bytes for the encodings come from a Python script run as a separate process, so the
 * encoder is not compared with itself. The piece sizes, digest chunking and notification manager
 * are shared settings, so tests that change them put them back before they end. The permission
 * checks run in a forked child that gives up root and sends its findings back through a pipe.
 */
#include "file_saver.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "encoding.h"
#include "file_test_support.h"
#include "line_ending.h"
#include "named_event.h"
#include "notification_manager.h"
#include "text_digest.h"
#include "token_tree.h"
#include "value.h"

using namespace file_test;

namespace {

// A buffer holding `text` (UTF-8) whose source is the file at `path` (not read).
SP<TextBuffer> buffer_for(const std::filesystem::path& path, const std::string& text) {
    SP<TextBuffer> buffer = buffer_test::make_buffer();
    // The source is attached but not loaded, so the path need not exist, and a file already there
    // keeps its old content until the save.
    buffer->set_source(std::make_unique<FileBufferSource>(path.string(), 0));
    buffer->storage().line_endings = line_ending_unix;
    // The text arrives as an ordinary edit, which is what makes the buffer dirty; tests rely on
    // that when they check that a save cleans it.
    buffer->insert(0, substring_to_ustring(substring(text)), true);
    return buffer;
}

// Folds the result and the message into one string, so that a mismatch shows the reason for the
// failure. `kind_out` is written on success too, which lets one variable serve several saves in a
// row.
std::string save_message(TextBuffer& buffer, int32_t encoding, const save_options& options,
                         save_error_kind* kind_out = nullptr) {
    std::string message;
    save_error_kind kind = save_error_none;
    bool ok = buffer.save(encoding, options, &message, &kind);
    if (kind_out)
        *kind_out = kind;
    return ok ? std::string("ok") : "failed: " + message;
}

} // namespace

// Adds nothing to the base fixture, which supplies `folder` and `pump`; the class gives these
// tests their suite name.
class FileSave : public file_fixture {};

// Python computes the expected bytes for the whole table in one run, printing one line of hex per
// case. The second loop reads those lines in the same order, so both loops must walk `cases`
// alike.
TEST_F(FileSave, EncodingsLineEndingsAndByteOrderMarksMatchPython) {
    struct save_case {
        const char* name;
        const char* text;
        encoding_id requested;
        // Set on the storage for the save. `newline` must name the same ending, as it is what the
        // script puts in place of LF.
        line_ending_kind line_endings;
        // Python's bytes for the text: codec, line ending, BOM in hex.
        const char* codec;
        const char* newline;
        // Given apart from the codec because Python's utf-16-le and utf-8 codecs write no byte
        // order mark themselves.
        const char* bom;
    };
    // For example, utf16be expects 0063 0061 0066 00e9 000a. utf16le_bom expects fffe, then 7800
    // 0d00 0a00, then the surrogate pair 3dd8 00de for U+1F600, then 0d00 0a00.
    const save_case cases[] = {
        {"utf8_lf", "h\xC3\xA9llo\nw\xC3\xB6rld\n", encoding_utf8, line_ending_unix, "utf-8", "\n",
         ""},
        {"crlf", "a\nb\n", encoding_utf8, line_ending_windows, "utf-8", "\r\n", ""},
        {"lfcr", "a\nb", encoding_utf8, line_ending_lfcr, "utf-8", "\n\r", ""},
        {"cr", "a\nb\n", encoding_utf8, line_ending_cr, "utf-8", "\r", ""},
        {"utf16le_bom", "x\n\xF0\x9F\x98\x80\n", encoding_utf16_le_bom, line_ending_windows,
         "utf-16-le", "\r\n", "fffe"},
        {"utf16be", "caf\xC3\xA9\n", encoding_utf16_be, line_ending_unix, "utf-16-be", "\n", ""},
        {"utf8_bom", "bom\n", encoding_utf8_bom, line_ending_unix, "utf-8", "\n", "efbbbf"},
        {"cp1251", "\xD0\x9C\xD0\xB8\xD1\x80\n", encoding_from_name("Cyrillic (Windows 1251)"),
         line_ending_windows, "cp1251", "\r\n", ""},
    };
    // Each argument is codec|newline|bom|text. The text travels as hex, so line ends and bytes
    // beyond ASCII pass through the shell unchanged and no bar in it can upset the split.
    std::string script =
        "import sys\nfor a in sys.argv[1:]:\n"
        "    codec, nl, bom, text = a.split('|', 3)\n"
        "    nl = {'lf': '\\n', 'crlf': '\\r\\n', 'lfcr': '\\n\\r', 'cr': '\\r'}[nl]\n"
        "    print((bytes.fromhex(bom) + bytes.fromhex(text).decode('utf-8')"
        ".replace('\\n', nl).encode(codec)).hex())\n";
    write_bytes(folder.path() / "expected.py", script);
    std::string command = "/usr/bin/python3 " + (folder.path() / "expected.py").string();
    for (const save_case& c : cases) {
        // Converted to std::string so that the characters are compared and not the pointers. The
        // name goes on the command line in place of a raw CR or LF.
        std::string nl = c.newline == std::string("\n")     ? "lf"
                         : c.newline == std::string("\r\n") ? "crlf"
                         : c.newline == std::string("\r")   ? "cr"
                                                            : "lfcr";
        std::string hex;
        // The loop variable is unsigned so that a byte such as 0xC3 prints as "c3". As a negative
        // char it would widen to ffffffc3 and be cut to "ff".
        for (unsigned char ch : std::string(c.text)) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", ch);
            hex += two;
        }
        command += std::string(" '") + c.codec + "|" + nl + "|" + c.bom + "|" + hex + "'";
    }
    std::string expected_lines = output_of(command);
    size_t at = 0;
    for (const save_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A script that failed or printed too few lines stops the test here, before substr could
        // be given a bad range.
        size_t end = expected_lines.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        std::string expected_hex = expected_lines.substr(at, end - at);
        at = end + 1;
        std::filesystem::path path = folder.path() / c.name;
        SP<TextBuffer> buffer = buffer_for(path, c.text);
        // Replaces the LF setting made by buffer_for. The buffer's text itself still holds plain
        // LF, and the chosen ending appears only in the bytes written.
        buffer->storage().line_endings = c.line_endings;
        EXPECT_EQ(save_message(*buffer, c.requested, save_options()), "ok");
        std::string got_hex;
        for (unsigned char ch : read_bytes(path)) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", ch);
            got_hex += two;
        }
        EXPECT_EQ(got_hex, expected_hex);
        // After a save that is not refused the storage adopts the encoding used, so a later save
        // without a request keeps it.
        EXPECT_EQ(buffer->storage().encoding, c.requested);
        EXPECT_FALSE(buffer->is_dirty());
    }
}

TEST_F(FileSave, UnrepresentableTextFallsBackToUtf8AndPureAsciiUsesTheDefault) {
    NotificationManager manager(true);
    // The manager lives on this test's stack, so it is unregistered further down, before it goes
    // out of scope.
    set_notification_manager(&manager);
    log_capture log;
    std::filesystem::path path = folder.path() / "euro";
    // The euro sign, U+20AC, has no place in ISO 8859-1, so this short text is enough to force the
    // fallback.
    SP<TextBuffer> buffer = buffer_for(path, "5 \xE2\x82\xAC\n");
    buffer->storage().line_endings = line_ending_unix;
    EXPECT_EQ(save_message(*buffer, encoding_from_name("Western (ISO 8859-1)"), save_options()),
              "ok");
    EXPECT_TRUE(log.contains("error: Not all characters are representable in Western (ISO "
                             "8859-1), falling back to UTF-8"));
    EXPECT_EQ(read_bytes(path), "5 \xE2\x82\xAC\n");
    EXPECT_EQ(buffer->storage().encoding, encoding_utf8);

    // The code page finds out while it writes: a character it cannot hold far into the text (past
    // the first written blocks) drops what was written, and the text goes out whole in UTF-8; a
    // NUL is a character every code page holds.
    struct late_case {
        const char* name;
        std::string text;
        encoding_id saved_as;
    };
    // LF at 79, 159 and so on up to 299999 makes 3750 lines of 80 characters. The text thus ends
    // on a line end, and the character appended below starts a line of its own.
    std::string far(300000, 'a');
    for (size_t i = 79; i < far.size(); i += 80)
        far[i] = '\n';
    const encoding_id latin = encoding_from_name("Western (Windows 1252)");
    // The NUL case passes its length because a plain literal would end at the NUL. Its 6 UTF-8
    // bytes become 5 in the code page, since C3 A9 turns into the single byte E9.
    for (const late_case& c :
         {late_case{"a CJK character after 300 KB", far + "\xE6\x97\xA5\n", encoding_utf8},
          late_case{"a lone NUL", std::string("x\0y\xC3\xA9\n", 6), latin}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::path late = folder.path() / "late";
        // Each case starts without a target, so the bytes read back can only come from its own
        // save.
        std::filesystem::remove(late);
        buffer = buffer_for(late, c.text);
        buffer->storage().line_endings = line_ending_unix;
        EXPECT_EQ(save_message(*buffer, latin, save_options()), "ok");
        std::string expected = c.text;
        if (c.saved_as == latin)
            expected = std::string("x\0y\xE9\n", 5);
        std::string got = read_bytes(late);
        // Compared inside EXPECT_TRUE so that a mismatch prints two sizes and not 300 KB of text.
        EXPECT_TRUE(got == expected)
            << got.size() << " bytes written, " << expected.size() << " expected";
        EXPECT_EQ(buffer->storage().encoding, c.saved_as);
        // Counts names that begin with a dot, which is how this check recognises a temporary file.
        // The fallback is the interesting case, as output already begun has to be discarded.
        size_t files = 0;
        for (auto& entry : std::filesystem::directory_iterator(folder.path()))
            files += entry.path().filename().string()[0] == '.' ? 1 : 0;
        EXPECT_EQ(files, 0u) << "a temporary file was left";
    }
    set_notification_manager(nullptr);

    // Read as pure ASCII (encoding 0): written in the default encoding.
    write_bytes(folder.path() / "ascii", "abc\n");
    buffer = load_now((folder.path() / "ascii").string());
    EXPECT_EQ(buffer->storage().encoding, 0);
    buffer->storage().default_encoding = encoding_utf16_le;
    // With no encoding requested and none known for the storage, the default encoding set above is
    // next in line. Four ASCII characters become eight bytes, low byte first, with no byte order
    // mark.
    EXPECT_EQ(save_message(*buffer, 0, save_options()), "ok");
    EXPECT_EQ(read_bytes(folder.path() / "ascii"), std::string("a\0b\0c\0\n\0", 8));
}

// A large text is encoded in pieces on several threads and written in order. Small pieces (many
// more than the threads have blocks) and threads from the first character give the bytes
// Python's codecs give, as one piece on the calling thread does; a code point the code page
// lacks in a late piece still drops the partial file for UTF-8.
TEST_F(FileSave, PiecesOnSeveralThreadsMatchPython) {
    // Short lines (each line is a token or more, and a node holds a few hundred tokens) of ASCII
    // runs of every length around eight, letters beyond ASCII, a NUL and TABs.
    auto make_text = [](const std::vector<std::string>& letters, size_t lines) {
        std::string text;
        // A fixed seed and unsigned arithmetic, which wraps, give the same text on each run. The
        // first step yields 1786417605: shifted by 16 and taken modulo 19 that is a run of 12
        // letters, and shifted by 8 it selects letters[1] from either list used below.
        uint32_t seed = 60;
        for (size_t line = 0; line < lines; ++line) {
            // Lines hold one, two or three words in turn, and a run may have length 0, so two
            // entries of `letters` can also stand side by side.
            for (size_t word = 0; word <= line % 3; ++word) {
                seed = seed * 1103515245u + 12345u;
                size_t run = (seed >> 16) % 19;
                for (size_t i = 0; i < run; ++i)
                    text += static_cast<char>('a' + (seed >> (i % 13)) % 26);
                text += letters[(seed >> 8) % letters.size()];
            }
            if (line % 97 == 0)
                text += std::string("\0\t", 2);
            text += '\n';
        }
        return text;
    };
    // These characters all exist in Windows 1252, but the euro sign and the opening quote sit at
    // 0x80 and 0x93, away from their code points, so copying the low byte would not pass.
    const std::string latin =
        make_text({" ", "\xC3\xA9", "\xE2\x82\xAC", "\xC3\x9F", "\xE2\x80\x9C", "\t"}, 8000);
    // The emoji needs four bytes in UTF-8 and a surrogate pair in UTF-16. Neither it nor the CJK
    // character exists in Windows 1252, which the last case below uses to force the fallback.
    const std::string wide = make_text({" ", "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "\xC3\xA9"}, 8000);
    const encoding_id cp1252 = encoding_from_name("Western (Windows 1252)");
    struct piece_case {
        const char* name;
        const std::string* text;
        encoding_id requested;
        line_ending_kind line_endings;
        const char* codec;
        const char* newline;
        const char* bom;
        encoding_id saved_as;
    };
    // In the last case `codec` and `saved_as` differ from the request on purpose: the code page is
    // asked for, but the whole file must come out as UTF-8.
    const piece_case cases[] = {
        {"utf8", &wide, encoding_utf8, line_ending_unix, "utf-8", "lf", "", encoding_utf8},
        {"utf8_bom", &wide, encoding_utf8_bom, line_ending_windows, "utf-8", "crlf", "efbbbf",
         encoding_utf8_bom},
        {"utf16le_bom", &wide, encoding_utf16_le_bom, line_ending_windows, "utf-16-le", "crlf",
         "fffe", encoding_utf16_le_bom},
        {"utf16be", &wide, encoding_utf16_be, line_ending_cr, "utf-16-be", "cr", "",
         encoding_utf16_be},
        {"cp1252", &latin, cp1252, line_ending_windows, "cp1252", "crlf", "", cp1252},
        {"cp1252_lacks_cjk", &wide, cp1252, line_ending_unix, "utf-8", "lf", "", encoding_utf8},
    };
    // Both files are opened in binary mode, so Python translates no line ends and the only change
    // is the explicit replace.
    std::string script = "import sys\n"
                         "src, codec, nl, bom, out = sys.argv[1:]\n"
                         "nl = {'lf': '\\n', 'crlf': '\\r\\n', 'cr': '\\r'}[nl]\n"
                         "text = open(src, 'rb').read().decode('utf-8').replace('\\n', nl)\n"
                         "open(out, 'wb').write(bytes.fromhex(bom) + text.encode(codec))\n";
    write_bytes(folder.path() / "expected.py", script);
    write_bytes(folder.path() / "latin.txt", latin);
    write_bytes(folder.path() / "wide.txt", wide);
    NotificationManager manager(true);
    set_notification_manager(&manager);
    for (const piece_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::path expected_path = folder.path() / (std::string(c.name) + ".expected");
        std::string command =
            "/usr/bin/python3 '" + (folder.path() / "expected.py").string() + "' '" +
            (folder.path() / (c.text == &latin ? "latin.txt" : "wide.txt")).string() + "' " +
            c.codec + " " + c.newline + " '" + c.bom + "' '" + expected_path.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::string expected = read_bytes(expected_path);
        // The expected bytes are kept in memory and serve both passes of the loop below.
        std::filesystem::remove(expected_path);
        for (bool threaded : {true, false}) {
            SCOPED_TRACE(threaded ? "small pieces on threads" : "one piece here");
            // Small chunks and segments with the small pieces, so that lines and their stretches
            // cross the pieces' ends.
            if (threaded) {
                // Pieces are whole nodes, so 200 is a lower bound for their length, and the
                // threshold of 1 sends even the shortest text to the threads.
                set_save_encoding_pieces(200, 1);
                set_text_digest_chunking_for_testing(1, 2, 300, 7);
            }
            std::filesystem::path path = folder.path() / c.name;
            // The save meets an existing file, so it has to replace old content and not merely
            // create the target.
            write_bytes(path, "old");
            SP<TextBuffer> buffer = buffer_for(path, *c.text);
            buffer->storage().line_endings = c.line_endings;
            // More pieces than the threads have blocks, so that blocks are used again.
            size_t nodes = 0;
            for (TokenStorage::node* n = buffer->storage().first_node(); n; n = n->next)
                ++nodes;
            EXPECT_GT(nodes, 16u);
            EXPECT_EQ(save_message(*buffer, c.requested, save_options()), "ok");
            // The setting is process-wide, so it is put back as soon as the save is done. The
            // digest chunking has to stay until the load below has made its own digest, because
            // digests cut by different rules would not have equal chunks.
            set_save_encoding_pieces(0, 0);
            std::string got = read_bytes(path);
            EXPECT_EQ(got.size(), expected.size());
            EXPECT_TRUE(got == expected);
            EXPECT_EQ(buffer->storage().encoding, c.saved_as);
            // The save leaves the digest of its text, which is what a load of the file makes.
            auto digest_of = [](const TextBuffer& b) {
                // The cast holds because buffer_for attaches a FileBufferSource; the loaded buffer
                // is treated the same way.
                return static_cast<FileBufferSource*>(b.source())->text_digest_for(b);
            };
            // Names the encoding the save ended with, not the one requested, so the fallback case
            // is read back as UTF-8.
            SP<TextBuffer> fresh = load_now(path.string(), int32_t(c.saved_as));
            // A missing digest stops the test here, since the lines below dereference both.
            ASSERT_NE(digest_of(*buffer), nullptr);
            ASSERT_NE(digest_of(*fresh), nullptr);
            EXPECT_EQ(digest_of(*buffer)->size, fresh->size());
            EXPECT_TRUE(digest_of(*buffer)->chunks == digest_of(*fresh)->chunks);
            set_text_digest_chunking_for_testing(0, 0, 0, 0);
            size_t temporary = 0;
            for (auto& entry : std::filesystem::directory_iterator(folder.path()))
                temporary += entry.path().filename().string()[0] == '.' ? 1 : 0;
            EXPECT_EQ(temporary, 0u) << "a temporary file was left";
            std::filesystem::remove(path);
        }
    }
    set_notification_manager(nullptr);
}

// The save's digest is cut on several threads, each taking the lines that start in its piece: it
// must equal a load's whatever the pieces, also for lines longer than a piece (or than the whole
// text of other pieces), empty lines and a last line without a LF.
TEST_F(FileSave, DigestOfASaveIsALoadsWhateverThePieces) {
    // At 120000 characters this line is far longer than the larger piece size of 5000, so many
    // pieces may contain no line start at all.
    std::string long_line;
    for (int i = 0; i < 120000; ++i)
        long_line += static_cast<char>('a' + i % 26);
    struct digest_case {
        const char* name;
        std::string text;
    };
    const digest_case cases[] = {
        {"one long line", long_line},
        {"long lines among short ones", "short\n" + long_line + "\nx\n" + long_line + "\n\n"},
        {"empty lines", std::string(3000, '\n')},
        {"no final line end", "a b\n\xc3\xa9\n" + long_line.substr(0, 777)},
    };
    for (const digest_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A minimum of 1 lets a single node form a piece, while 5000 gathers several small ones.
        // Together with the two segment settings, each text is saved four times.
        for (int64_t piece : {1, 5000}) {
            for (int64_t segment : {7, 0}) {
                SCOPED_TRACE(std::to_string(piece) + " " + std::to_string(segment));
                set_save_encoding_pieces(piece, 1);
                // Segment 7 selects very small chunks. Segment 0 passes four zeros, the same call
                // that ends each round, so the text is also checked without the small limits.
                set_text_digest_chunking_for_testing(segment ? 1 : 0, segment ? 3 : 0,
                                                     segment ? 100 : 0, segment);
                std::filesystem::path path = folder.path() / "digest";
                write_bytes(path, "old");
                SP<TextBuffer> buffer = buffer_for(path, c.text);
                EXPECT_EQ(save_message(*buffer, encoding_utf8, save_options()), "ok");
                // Only the save depends on the piece size, so it is reset before the load; the
                // chunking must be the same for both digests.
                set_save_encoding_pieces(0, 0);
                auto* source = static_cast<FileBufferSource*>(buffer->source());
                SP<TextBuffer> fresh = load_now(path.string(), int32_t(encoding_utf8));
                auto* fresh_source = static_cast<FileBufferSource*>(fresh->source());
                ASSERT_NE(source->text_digest_for(*buffer), nullptr);
                ASSERT_NE(fresh_source->text_digest_for(*fresh), nullptr);
                EXPECT_TRUE(source->text_digest_for(*buffer)->chunks ==
                            fresh_source->text_digest_for(*fresh)->chunks);
                set_text_digest_chunking_for_testing(0, 0, 0, 0);
            }
        }
    }
}

TEST_F(FileSave, HexadecimalRoundTripsAndRefusesText) {
    std::string binary;
    // As 37 is odd, any 256 consecutive values of i give each byte value once, so 1000 bytes cover
    // the full range. The sequence runs 0, 37, 74, 111, and the last of these is then overwritten
    // with 0.
    for (int i = 0; i < 1000; ++i)
        binary += static_cast<char>((i * 37) & 0xFF);
    binary[3] = 0;
    std::filesystem::path path = folder.path() / "blob";
    write_bytes(path, binary);

    // Tokens that cut the digit pairs apart still give the bytes back.
    SP<TextBuffer> buffer = make_sp<TextBuffer>(make_sp<buffer_test::plain_lexer>(3), nullptr);
    auto source = std::make_unique<FileBufferSource>(path.string(), 0);
    // The load must be complete before the next lines, because a buffer refuses to save while it
    // is still loading.
    source->set_load_synchronously(true);
    buffer->load_from_source(std::move(source));
    ASSERT_EQ(buffer->storage().encoding, encoding_hexadecimal);
    EXPECT_EQ(save_message(*buffer, 0, save_options()), "ok");
    EXPECT_EQ(read_bytes(path), binary);

    // A character the hexadecimal form cannot hold: the binary file is not replaced by text.
    buffer->insert(5, U"z", true);
    save_error_kind kind = save_error_none;
    EXPECT_EQ(save_message(*buffer, 0, save_options(), &kind),
              "failed: Not all characters are representable in Hexadecimal, the file was not "
              "saved");
    EXPECT_EQ(kind, save_error_other);
    EXPECT_EQ(read_bytes(path), binary);
    EXPECT_EQ(buffer->storage().encoding, encoding_hexadecimal);
    EXPECT_TRUE(buffer->is_dirty());
}

TEST_F(FileSave, ModesLinksAndHardLinksSurviveASave) {
    std::filesystem::path private_file = folder.path() / "private";
    write_bytes(private_file, "old\n");
    // An atomic save puts a new file in the old one's place, so the private mode survives only if
    // it is carried over to that new file.
    chmod(private_file.c_str(), 0600);
    SP<TextBuffer> buffer = buffer_for(private_file, "new\n");
    EXPECT_EQ(save_message(*buffer, 0, save_options()), "ok");
    struct stat st;
    ASSERT_EQ(stat(private_file.c_str(), &st), 0);
    // The mask removes the file type bits and keeps the permissions with the set-id and sticky
    // bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(read_bytes(private_file), "new\n");

    // A symbolic link is written through: the link stays, its target changes.
    std::filesystem::path target = folder.path() / "target";
    std::filesystem::path link = folder.path() / "link";
    write_bytes(target, "old\n");
    std::filesystem::create_symlink(target, link);
    buffer = buffer_for(link, "through the link\n");
    EXPECT_EQ(save_message(*buffer, 0, save_options()), "ok");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // Read through the target's own name: had the link been replaced by a regular file, this would
    // still be "old\n".
    EXPECT_EQ(read_bytes(target), "through the link\n");

    // Hard links stay shared: the file is written in place even when saving atomically.
    std::filesystem::path first = folder.path() / "first";
    std::filesystem::path second = folder.path() / "second";
    write_bytes(first, "old\n");
    std::filesystem::create_hard_link(first, second);
    buffer = buffer_for(second, "both names\n");
    EXPECT_EQ(save_message(*buffer, 0, save_options()), "ok");
    // The save went to `second` but `first` is read. A rename over `second` would have split the
    // pair, leaving "old\n" here and a link count of 1.
    EXPECT_EQ(read_bytes(first), "both names\n");
    EXPECT_EQ(std::filesystem::hard_link_count(first), 2u);

    // A file that did not exist is created; the source learns its size.
    std::filesystem::path fresh = folder.path() / "fresh";
    buffer = buffer_for(fresh, "hello\n");
    EXPECT_EQ(save_message(*buffer, 0, save_options()), "ok");
    auto* file = static_cast<FileBufferSource*>(buffer->source());
    EXPECT_EQ(file->stat_state(), 2);
    // Five letters and one LF. The source had no file to examine when it was made, so the size can
    // only come from the refresh after the save.
    EXPECT_EQ(file->get_file_info().size, 6);
    // No temporary file is left behind.
    size_t members = 0;
    for (auto& entry : std::filesystem::directory_iterator(folder.path()))
        members += entry.path().filename().string()[0] == '.';
    EXPECT_EQ(members, 0u);
}

TEST_F(FileSave, AFailedSaveIsNeverReportedAsASuccess) {
    struct failing_case {
        const char* name;
        std::string path;
        bool atomic;
        const char* message;
    };
    // /dev/full accepts an open but fails writes for lack of space, so this error comes from
    // writing; it is saved in place because a device is not to be replaced by a rename. The other
    // two paths can never become a regular file.
    const failing_case cases[] = {
        {"device_full", "/dev/full", false, "failed: No space left on device"},
        {"missing_directory", (folder.path() / "nowhere" / "file").string(), true,
         "failed: No such file or directory"},
        {"directory", folder.path().string(), true, "failed: Is a directory"},
    };
    for (const failing_case& c : cases) {
        SCOPED_TRACE(c.name);
        SP<TextBuffer> buffer = buffer_for(c.path, "text that is not saved\n");
        int post_save = 0;
        int wrote = 0;
        buffer->add_post_save_listener(nullptr, [&] { ++post_save; });
        // The address of the counter serves as the key by which the listener is removed at the end
        // of the round.
        add_named_event_listener(&wrote, "did_write_file", [&](const value&) { ++wrote; });
        save_options options;
        options.atomic = c.atomic;
        save_error_kind kind = save_error_none;
        EXPECT_EQ(save_message(*buffer, 0, options, &kind), c.message);
        EXPECT_EQ(kind, save_error_other);
        EXPECT_TRUE(buffer->is_dirty());
        // Notifications may still be waiting in the UI queue, so a count of zero means something
        // only after the queue has drained.
        pump.pump_until([] { return ui_work_queue.size() == 0; });
        EXPECT_EQ(post_save, 0);
        EXPECT_EQ(wrote, 0);
        // The listener refers to `wrote`, which ends with this round, so it must go first.
        remove_named_event_listeners(&wrote);
    }

    // Without a file nothing is written, and the text stays unsaved.
    SP<TextBuffer> unnamed = buffer_test::make_buffer();
    unnamed->insert(0, U"draft", true);
    EXPECT_FALSE(unnamed->save(0, save_options()));
    EXPECT_TRUE(unnamed->is_dirty());
}

TEST_F(FileSave, ASuccessfulSaveMarksCleanAndTellsEveryone) {
    std::filesystem::path path = folder.path() / "saved";
    SP<TextBuffer> buffer = buffer_for(path, "saved\n");
    int post_save = 0;
    std::string written;
    buffer->add_post_save_listener(nullptr, [&] { ++post_save; });
    add_named_event_listener(&written, "did_write_file", [&](const value& v) {
        substring file;
        if (v.is_object() && value_object_get_string(v.as_object(), "file", file))
            written = file.to_string();
    });
    EXPECT_TRUE(buffer->is_dirty());
    EXPECT_EQ(save_message(*buffer, 0, save_options()), "ok");
    EXPECT_FALSE(buffer->is_dirty());
    // The post-save listener has run by the time save returns, whereas the named event is waited
    // for by pumping the queue.
    EXPECT_EQ(post_save, 1);
    EXPECT_TRUE(pump.pump_until([&] { return !written.empty(); }));
    EXPECT_EQ(written, path.string());
    remove_named_event_listeners(&written);
}

namespace {

// Runs `body` in a child process as the user "nobody" and returns what it reports (empty when
// every check held).
std::string as_nobody(const std::function<std::string()>& body) {
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        std::string report;
        // The order matters: clearing the groups and changing the group id need root, so the user
        // id goes last. If a step fails, `body` is not run with the wrong rights.
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            report = "could not become nobody";
        else
            report = body();
        (void)!write(fds[1], report.data(), report.size());
        close(fds[1]);
        // Leaves without running exit handlers or flushing stdio buffers inherited from the
        // parent, which would otherwise act twice.
        _exit(0);
    }
    // The parent's copy of the write end must be closed, or the read loop would never see the end
    // of the pipe and would hang.
    close(fds[1]);
    std::string report;
    char chunk[256];
    ssize_t n;
    // The pipe is drained before waiting for the child. The other way round, a report larger than
    // the pipe's buffer would block the child and the parent would wait for ever.
    while ((n = read(fds[0], chunk, sizeof chunk)) > 0)
        report.append(chunk, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // False when a signal ended the child, so a crash is reported even if nothing was written.
    if (!WIFEXITED(status))
        report += " (child crashed)";
    return report;
}

} // namespace

TEST_F(FileSave, WriteProtectedFilesNeedTheUsersWord) {
    // Root is needed both to give files to another user and to change the user id in the child.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    // A folder of the user "nobody", with a read-only file of theirs, a file of root's, and a
    // folder they may not write into.
    std::filesystem::path home = folder.path() / "home";
    std::filesystem::create_directories(home / "locked");
    write_bytes(home / "mine", "mine\n");
    write_bytes(home / "roots", "root's\n");
    write_bytes(home / "locked" / "inside", "inside\n");
    // The child must be able to pass through the test folder to reach the files below it.
    chmod(folder.path().c_str(), 0755);
    // The empty name stands for the home folder itself. "roots" is left out on purpose and keeps
    // its owner.
    for (const char* p : {"", "mine", "locked", "locked/inside"})
        ASSERT_EQ(chown((home / p).c_str(), 65534, 65534), 0);
    // The owner of "mine" may change its mode, so agreement can unlock it. "roots" can be read but
    // neither written nor changed by nobody, and "locked" can be entered but takes no new files.
    chmod((home / "mine").c_str(), 0444);
    chmod((home / "roots").c_str(), 0644);
    chmod((home / "locked").c_str(), 0555);
    chmod((home / "locked" / "inside").c_str(), 0644);

    std::string report = as_nobody([&]() -> std::string {
        std::string out;
        // Gathers failures instead of stopping, so one run of the child reports them all.
        auto check = [&out](bool ok, const std::string& what) {
            if (!ok)
                out += what + "; ";
        };
        save_error_kind kind = save_error_none;
        SP<TextBuffer> buffer = buffer_for(home / "mine", "changed\n");
        std::string m = save_message(*buffer, 0, save_options(), &kind);
        check(m == "failed: " + (home / "mine").string() + " is write-protected", "mine: " + m);
        check(kind == save_error_permission, "mine kind");
        check(read_bytes(home / "mine") == "mine\n", "mine content kept");
        save_options agreed;
        agreed.overwrite_protected = true;
        m = save_message(*buffer, 0, agreed, &kind);
        check(m == "ok", "mine agreed: " + m);
        check(read_bytes(home / "mine") == "changed\n", "mine content");

        // Another user's file stays refused, agreement or not.
        buffer = buffer_for(home / "roots", "changed\n");
        // The home folder belongs to nobody, so a rename over this file would be permitted. The
        // refusal therefore has to come from examining the file itself, whose mode this user
        // cannot change.
        m = save_message(*buffer, 0, agreed, &kind);
        check(kind == save_error_permission, "roots kind: " + m);
        check(read_bytes(home / "roots") == "root's\n", "roots content kept");

        // A writable file in a folder that refuses new files: no temporary file can be made, so
        // even an atomic save writes it in place.
        buffer = buffer_for(home / "locked" / "inside", "changed\n");
        m = save_message(*buffer, 0, save_options(), &kind);
        check(m == "ok", "locked: " + m);
        check(read_bytes(home / "locked" / "inside") == "changed\n", "locked content");
        // And so does a save asked to write in place.
        buffer = buffer_for(home / "locked" / "inside", "again\n");
        save_options in_place;
        in_place.atomic = false;
        m = save_message(*buffer, 0, in_place, &kind);
        check(m == "ok", "locked in place: " + m);
        check(read_bytes(home / "locked" / "inside") == "again\n", "locked in place content");
        return out;
    });
    EXPECT_EQ(report, "");
}
