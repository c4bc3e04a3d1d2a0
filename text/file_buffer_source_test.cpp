#include "file_buffer_source.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <tuple>

#include "encoding.h"
#include "file_load_job.h"
#include "file_reader_pool.h"
#include "file_test_support.h"
#include "line_ending.h"
#include "notification_manager.h"
#include "sha256.h"
#include "token_storage.h"
#include "token_tree.h"

using namespace file_test;

namespace {

struct load_case {
    const char* name;
    // Python codec, the line ending the text is written with, and whether a BOM is put first.
    const char* codec;
    const char* newline;
    const char* bom;
    const char* text; // UTF-8, lines ending in LF
    int32_t fallback;
    int32_t encoding;
    int32_t line_endings;
};

// Writes each case's text (its LFs turned into the case's line ending) in the case's codec,
// through one run of Python.
void write_with_python(const std::filesystem::path& folder, const std::vector<load_case>& cases) {
    std::string list;
    for (const load_case& c : cases) {
        write_bytes(folder / (std::string(c.name) + ".utf8"), c.text);
        list += std::string(c.name) + " " + c.codec + " " +
                (c.newline[0] == '\r' ? (c.newline[1] ? "crlf" : "cr") : "lf") + " " +
                (c.bom[0] ? c.bom : "-") + "\n";
    }
    write_bytes(folder / "cases", list);
    const char* script = R"(
import sys, os
os.chdir(sys.argv[1])
ends = {'lf': '\n', 'crlf': '\r\n', 'cr': '\r'}
for line in open('cases'):
    name, codec, end, bom = line.split()
    text = open(name + '.utf8', encoding='utf-8', newline='').read()
    data = b'' if bom == '-' else bytes.fromhex(bom)
    open(name, 'wb').write(data + text.replace('\n', ends[end]).encode(codec))
)";
    write_bytes(folder / "write_cases.py", script);
    std::string python =
        std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    std::string command =
        python + " '" + (folder / "write_cases.py").string() + "' '" + folder.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::string sha256_of(const std::filesystem::path& path) {
    std::string bytes = read_bytes(path);
    char hex[sha256_hex_size];
    sha256_hex(bytes.data(), bytes.size(), hex);
    return hex;
}

} // namespace

class FileLoad : public file_fixture {};

TEST_F(FileLoad, DecodesDetectsAndNormalisesLikePythonWrites) {
    const encoding_id cp1251 = encoding_from_name("Cyrillic (Windows 1251)");
    const std::vector<load_case> cases = {
        {"utf8", "utf-8", "\n", "", "h\xC3\xA9llo w\xC3\xB6rld\nzweite Zeile\n", 1, encoding_utf8,
         line_ending_unix},
        {"ascii_crlf", "ascii", "\r\n", "", "plain\ntext\n", 1, 0, line_ending_windows},
        {"cr", "utf-8", "\r", "", "mac\nlines\n\xE2\x82\xAC\n", 1, encoding_utf8, line_ending_cr},
        {"utf16le_bom", "utf-16-le", "\r\n", "fffe", "\xF0\x9F\x98\x80 smile\nline\n", 1,
         encoding_utf16_le_bom, line_ending_windows},
        {"utf16be_bom", "utf-16-be", "\n", "feff", "caf\xC3\xA9\n", 1, encoding_utf16_be_bom,
         line_ending_unix},
        {"utf8_bom", "utf-8", "\n", "efbbbf", "bom\n", 1, encoding_utf8_bom, line_ending_unix},
        {"cp1251", "cp1251", "\r\n", "",
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n\xD0\xBC\xD0\xB8\xD1\x80",
         int32_t(cp1251), int32_t(cp1251), line_ending_windows},
        {"no_final_lf", "utf-8", "\n", "", "one\ntwo", 1, 0, line_ending_unix},
    };
    write_with_python(folder.path(), cases);
    for (const load_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::path path = folder.path() / c.name;
        SP<TextBuffer> buffer = load_now(path.string(), 0, c.fallback);
        EXPECT_FALSE(buffer->loading());
        EXPECT_EQ(buffer_text(*buffer), c.text);
        EXPECT_EQ(buffer->storage().encoding, c.encoding);
        EXPECT_EQ(buffer->storage().line_endings, c.line_endings);
        EXPECT_FALSE(buffer->storage().line_endings_unset);
        EXPECT_EQ(buffer->source()->last_load_defect().kind, load_defect_none);
        EXPECT_FALSE(buffer->read_only());
        EXPECT_TRUE(buffer->storage().check_invariant());
    }
}

TEST_F(FileLoad, CrLfSplitAcrossPiecesAndEndingsFoundAfterALongFirstLine) {
    // A CR that ends the first 32 KB piece and the LF that starts the next make one line end.
    std::string text(file_load_job::piece_bytes - 1, 'a');
    text += "\r\n";
    while (text.size() < 100 * 1024)
        text += "some more text\r\n";
    write_bytes(folder.path() / "crlf", text);
    SP<TextBuffer> buffer = load_now((folder.path() / "crlf").string());
    std::string expected = text;
    for (size_t p; (p = expected.find('\r')) != std::string::npos;)
        expected.erase(p, 1);
    EXPECT_EQ(buffer_text(*buffer), expected);
    EXPECT_EQ(buffer->storage().line_endings, line_ending_windows);

    // A first piece without any line end gives no evidence: the endings of the next piece count.
    std::string long_line(50000, 'x');
    write_bytes(folder.path() / "long", long_line + "\r\nnext\r\n");
    buffer = load_now((folder.path() / "long").string());
    EXPECT_EQ(buffer->storage().line_endings, line_ending_windows);
    EXPECT_EQ(buffer_text(*buffer), long_line + "\nnext\n");
}

TEST_F(FileLoad, EmptyAndMissingFiles) {
    write_bytes(folder.path() / "empty", "");
    SP<TextBuffer> buffer = buffer_test::make_buffer();
    buffer->storage().line_endings = line_ending_lfcr;
    auto source = std::make_unique<FileBufferSource>((folder.path() / "empty").string(), 0);
    source->set_load_synchronously(true);
    buffer->load_from_source(std::move(source));
    EXPECT_EQ(buffer->size(), 0);
    EXPECT_EQ(buffer->storage().encoding, 0);
    // Nothing was detected: the default stays, and so does the chance to set it.
    EXPECT_EQ(buffer->storage().line_endings, line_ending_lfcr);
    EXPECT_TRUE(buffer->storage().line_endings_unset);
    auto* file = static_cast<FileBufferSource*>(buffer->source());
    EXPECT_EQ(file->stat_state(), 2);
    EXPECT_EQ(file->get_file_info().size, 0);

    log_capture log;
    std::string missing = (folder.path() / "missing").string();
    buffer = load_now(missing);
    EXPECT_FALSE(buffer->loading());
    EXPECT_EQ(buffer->size(), 0);
    ASSERT_TRUE(buffer->source());
    EXPECT_EQ(static_cast<FileBufferSource*>(buffer->source())->stat_state(), 1);
    EXPECT_TRUE(log.contains("Unable to open " + missing));

    // A directory is not read as a file.
    buffer = load_now(folder.path().string());
    EXPECT_TRUE(log.contains("Unable to open " + folder.path().string()));
}

TEST_F(FileLoad, ReadyMadeContentsAndProgress) {
    ustring contents(40000, U'b');
    contents[33000] = U'\n';
    contents[100] = U'\x20AC';
    SP<TextBuffer> buffer = buffer_test::make_buffer();
    auto source = std::make_unique<FileBufferSource>("", 0);
    source->set_contents(substring(ustring_to_string(contents)));
    source->set_load_synchronously(true);
    buffer->load_from_source(std::move(source));
    EXPECT_EQ(buffer->storage().text(), contents);
    // A source without a path is dropped once it delivered its text.
    EXPECT_FALSE(buffer->source());
    EXPECT_TRUE(buffer->storage().check_invariant());

    // Until its load completes the source keeps the text as given (the buffer has none of it
    // yet, and a session written meanwhile takes it from here); then it lets it go.
    const std::string utf8 = ustring_to_string(contents);
    auto kept = std::make_unique<FileBufferSource>((folder.path() / "kept.txt").string(), 0);
    FileBufferSource* source_of_later = kept.get();
    kept->set_contents(substring(utf8));
    EXPECT_FALSE(source_of_later->loading_contents()) << "no load has started";
    SP<TextBuffer> later = buffer_test::make_buffer();
    later->load_from_source(std::move(kept));
    ASSERT_TRUE(later->loading());
    ASSERT_TRUE(source_of_later->loading_contents());
    EXPECT_TRUE(source_of_later->loading_contents().bytes.to_string() == utf8);
    start_file_reading(4);
    ASSERT_TRUE(pump.pump_until([&] { return !later->loading(); }));
    ASSERT_EQ(later->source(), source_of_later);
    EXPECT_FALSE(source_of_later->loading_contents());
    EXPECT_TRUE(later->storage().text() == contents);
}

// --- Mended faults: a buffer never passes for a file it does not hold exactly -------------------

namespace {

std::atomic<int> g_source_reads{0};

long fail_third_read(int fd, void* buffer, unsigned long count) {
    if (++g_source_reads == 3) {
        errno = EIO;
        return -1;
    }
    return static_cast<long>(::read(fd, buffer, count));
}

} // namespace

TEST_F(FileLoad, ReadFailingMidFileIsNotTheEndOfTheFile) {
    std::string text;
    while (text.size() < 200000)
        text += "line of the file\n";
    std::filesystem::path path = folder.path() / "eio";
    write_bytes(path, text);
    std::string before = sha256_of(path);

    NotificationManager manager(true);
    set_notification_manager(&manager);
    log_capture log;
    g_source_reads = 0;
    set_file_read_function_for_testing(fail_third_read);
    SP<TextBuffer> buffer = load_now(path.string());
    set_file_read_function_for_testing(nullptr);

    const load_defect& defect = buffer->source()->last_load_defect();
    EXPECT_EQ(defect.kind, load_defect_read_failed);
    EXPECT_EQ(defect.byte_offset, 2 * int64_t(file_load_job::piece_bytes));
    EXPECT_EQ(buffer->size(), 2 * int64_t(file_load_job::piece_bytes));
    EXPECT_TRUE(buffer->read_only());
    EXPECT_TRUE(log.contains("error: Unable to read " + path.string()));

    // Edits are refused, and so is a save that would cut the file short, unless the user agrees.
    std::string message;
    save_error_kind kind = save_error_none;
    EXPECT_FALSE(buffer->save(0, save_options(), &message, &kind));
    EXPECT_EQ(kind, save_error_incomplete_load);
    EXPECT_NE(message.find("could not be read completely"), std::string::npos);
    EXPECT_EQ(sha256_of(path), before);
    save_options agreed;
    agreed.overwrite_incomplete = true;
    EXPECT_TRUE(buffer->save(0, agreed, &message, &kind));
    EXPECT_EQ(read_bytes(path), text.substr(0, 2 * file_load_job::piece_bytes));
    set_notification_manager(nullptr);
}

TEST_F(FileLoad, LossyDecodeIsKnownReportedAndNotSavedOverTheFile) {
    struct lossy_case {
        const char* name;
        std::string bytes;
        int64_t offset; // of the first byte the text does not reproduce; -1: lossless
        int32_t fallback = 1;
    };
    // A first piece that decides UTF-8: later invalid bytes can no longer switch the file to the
    // fallback encoding, and are replaced.
    std::string valid_start = "caf\xC3\xA9\n" + std::string(40000, 'a') + "\n";
    const int64_t after = int64_t(valid_start.size());
    const lossy_case cases[] = {
        {"invalid_byte", valid_start + "bad \xFF byte\n", after + 4},
        {"overlong", valid_start + std::string(70000, 'b') + "\xC0\xAF\n", after + 70000},
        {"truncated_sequence", valid_start + "end \xE2\x82", after + 4},
        {"encoded_surrogate", valid_start + "\xED\xA0\x80", after},
        {"lone_surrogate_utf16",
         std::string("\xFF\xFE"
                     "a\0\x00\xD8"
                     "b\0",
                     8),
         4},
        {"question_marks_are_fine", valid_start + "really?\n", -1},
        {"utf16_pairs_are_fine", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), -1},
        // A fallback taken after pure ASCII was read: UTF-16 would not write that ASCII back.
        {"fallback_after_ascii", std::string(40000, 'a') + "\n\xFF\xFE", 0, encoding_utf16_le},
        {"fallback_adds_a_bom", "\xFD\xFC\xFB\xFA", 0, encoding_utf16_be_bom},
        {"cp_fallback_after_ascii_is_fine", std::string(40000, 'a') + "\n\xFF\xFE", -1},
    };
    NotificationManager manager(true);
    set_notification_manager(&manager);
    for (const lossy_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::path path = folder.path() / c.name;
        write_bytes(path, c.bytes);
        log_capture log;
        SP<TextBuffer> buffer = load_now(path.string(), 0, c.fallback);
        const load_defect& defect = buffer->source()->last_load_defect();
        if (c.offset < 0) {
            EXPECT_EQ(defect.kind, load_defect_none);
            EXPECT_FALSE(log.contains("error: "));
            continue;
        }
        EXPECT_EQ(defect.kind, load_defect_lossy_decode);
        EXPECT_EQ(defect.byte_offset, c.offset);
        EXPECT_TRUE(log.contains("error: " + path.string() + " is not valid"));
        EXPECT_FALSE(buffer->read_only());

        // The user is asked before the replaced bytes overwrite the file.
        std::string message;
        save_error_kind kind = save_error_none;
        EXPECT_FALSE(buffer->save(0, save_options(), &message, &kind));
        EXPECT_EQ(kind, save_error_incomplete_load);
        EXPECT_EQ(read_bytes(path), c.bytes);
        EXPECT_TRUE(buffer->is_dirty() == false);
        save_options agreed;
        agreed.overwrite_incomplete = true;
        EXPECT_TRUE(buffer->save(0, agreed, &message, &kind)) << message;
        EXPECT_NE(read_bytes(path), c.bytes);
        // The file now holds the buffer's text: later saves need no agreement.
        EXPECT_EQ(buffer->source()->last_load_defect().kind, load_defect_none);
        EXPECT_TRUE(buffer->save(0, save_options(), &message, &kind));
    }
    set_notification_manager(nullptr);
}

// --- The reader pool ---------------------------------------------------------------------------

namespace {

// First-line callbacks that record the order in which readers reach files and hold each reader
// until released.
class reader_gate {
public:
    first_line_callback callback(std::string name) {
        return [this, name](usubstring, std::string&, SP<SyntaxLexer>&) {
            std::unique_lock<std::mutex> guard(m_lock);
            m_order.push_back(name);
            ++m_waiting;
            m_changed.notify_all();
            m_changed.wait(guard, [this] { return m_open; });
            --m_waiting;
        };
    }
    void open() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    bool wait_for_waiting(int n) {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::seconds(30), [&] { return m_waiting >= n; });
    }
    std::vector<std::string> order() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_order;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_order;
    int m_waiting = 0;
    bool m_open = false;
};

struct open_file {
    SP<TextBuffer> buffer;
    FileBufferSource* source;
};

open_file start_loading(const std::filesystem::path& path, reader_gate* gate) {
    open_file f{buffer_test::make_buffer(), nullptr};
    auto source = std::make_unique<FileBufferSource>(path.string(), 0);
    f.source = source.get();
    if (gate)
        source->set_first_line_callback(gate->callback(path.filename().string()));
    f.buffer->load_from_source(std::move(source));
    return f;
}

} // namespace

TEST_F(FileLoad, NoReaderBeforeReadingIsEnabledThenTwoServeTheQueueInOrder) {
    reader_gate gate;
    std::vector<open_file> files;
    for (int i = 0; i < 5; ++i) {
        std::filesystem::path path = folder.path() / ("f" + std::to_string(i));
        write_bytes(path, "file " + std::to_string(i) + "\n");
        files.push_back(start_loading(path, &gate));
    }
    file_reader_pool_state s = file_reader_pool_snapshot();
    EXPECT_EQ(s.pending, 5u);
    EXPECT_EQ(s.running, 0);
    EXPECT_TRUE(files[0].buffer->loading());

    start_file_reading(4);
    ASSERT_TRUE(gate.wait_for_waiting(2));
    s = file_reader_pool_snapshot();
    EXPECT_EQ(s.running, 2);
    EXPECT_EQ(s.pending, 3u);
    EXPECT_EQ(s.limit, 4);
    gate.open();
    ASSERT_TRUE(pump.pump_until([&] {
        for (const open_file& f : files)
            if (f.buffer->loading())
                return false;
        return true;
    }));
    std::vector<std::string> order = gate.order();
    ASSERT_EQ(order.size(), 5u);
    // The first two ran side by side; the other three waited for them. (Strict queue order is
    // shown with a single reader below.)
    std::sort(order.begin(), order.begin() + 2);
    EXPECT_EQ(order[0], "f0");
    EXPECT_EQ(order[1], "f1");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(buffer_text(*files[size_t(i)].buffer), "file " + std::to_string(i) + "\n");
}

TEST_F(FileLoad, ALoadStartedWhileFourReadersRunWaits) {
    start_file_reading(4);
    reader_gate gate;
    std::vector<open_file> files;
    for (int i = 0; i < 6; ++i) {
        std::filesystem::path path = folder.path() / ("g" + std::to_string(i));
        write_bytes(path, "x\n");
        files.push_back(start_loading(path, &gate));
    }
    ASSERT_TRUE(gate.wait_for_waiting(4));
    file_reader_pool_state s = file_reader_pool_snapshot();
    EXPECT_EQ(s.running, 4);
    EXPECT_EQ(s.pending, 2u);
    gate.open();
    // Every job must be through the gate before the gate goes.
    ASSERT_TRUE(pump.pump_until([&] {
        return std::none_of(files.begin(), files.end(),
                            [](const open_file& f) { return f.buffer->loading(); });
    }));
}

TEST_F(FileLoad, MakeCurrentMovesAQueuedJobToTheFront) {
    reader_gate gate;
    gate.open();
    std::vector<open_file> files;
    for (const char* name : {"a", "b", "c", "d"}) {
        write_bytes(folder.path() / name, std::string(name) + "\n");
        files.push_back(start_loading(folder.path() / name, &gate));
    }
    files[2].buffer->source()->make_current();
    // One reader serves the queue strictly in its order.
    start_file_reading(1);
    ASSERT_TRUE(pump.pump_until([&] {
        return std::none_of(files.begin(), files.end(),
                            [](const open_file& f) { return f.buffer->loading(); });
    }));
    EXPECT_EQ(gate.order(), (std::vector<std::string>{"c", "a", "b", "d"}));
    // A job that is no longer queued is left alone.
    EXPECT_FALSE(file_reader_pool_move_to_front(nullptr));
}

TEST_F(FileLoad, LoadsInPiecesOnReadersWhileTheUiLoopRuns) {
    std::string text;
    for (int i = 0; text.size() < 3 * 1024 * 1024; ++i)
        text += "line " + std::to_string(i) + " of a file read in pieces\n";
    write_bytes(folder.path() / "big", text);
    start_file_reading(4);
    open_file f = start_loading(folder.path() / "big", nullptr);
    float last_progress = 0;
    size_t ui_items = 0;
    ASSERT_TRUE(pump.pump_until([&] {
        // The UI loop keeps serving its queue while the reader works.
        ui_work_queue.post_function([&] { ++ui_items; }, 0);
        if (!f.buffer->loading())
            return true;
        float p = f.source->load_progress();
        EXPECT_GE(p, last_progress);
        EXPECT_LE(p, 1.0f);
        last_progress = p;
        return false;
    }));
    EXPECT_GT(ui_items, 0u);
    EXPECT_EQ(f.source->load_progress(), 0.0f); // no job any more
    EXPECT_EQ(buffer_text(*f.buffer), text);
    EXPECT_TRUE(f.buffer->storage().check_invariant());

    // Over the plain-text threshold the text arrives unlexed, is lexed afterwards in idle-sized
    // slices and ends token for token as the same text lexed whole.
    std::string part = text.substr(0, 300000);
    write_bytes(folder.path() / "plain", part);
    set_plain_load_threshold_for_testing(100000);
    open_file g = start_loading(folder.path() / "plain", nullptr);
    bool loaded = pump.pump_until([&] { return !g.buffer->loading(); });
    set_plain_load_threshold_for_testing(0);
    ASSERT_TRUE(loaded);
    TokenStorage& storage = g.buffer->storage();
    EXPECT_TRUE(storage.has_plain_text());
    EXPECT_EQ(storage.plain_start(), 0);
    EXPECT_EQ(buffer_text(*g.buffer), part);
    while (storage.lex_pending(16384)) {
    }
    EXPECT_FALSE(storage.has_plain_text());
    EXPECT_TRUE(storage.check_invariant());
    TokenStorage whole(SP<SyntaxLexer>(storage.syntax()), nullptr);
    ustring all = storage.text();
    whole.insert(0, usubstring(all));
    auto tokens = [](const TokenStorage& s) {
        std::vector<std::tuple<ustring, const interned_scope*, const LexerState*>> out;
        for (TokenStorage::node* n = s.first_node(); n; n = n->next) {
            for (uint32_t i = 0; i < n->token_count; ++i) {
                const TokenRecord* t = n->tokens[i];
                out.emplace_back(ustring(t->chars(), t->length), t->scope, t->start_state());
            }
        }
        return out;
    };
    EXPECT_TRUE(tokens(storage) == tokens(whole));
}

TEST_F(FileLoad, FirstLineCallbackChoosesTheSyntax) {
    write_bytes(folder.path() / "script", "\n\n#!/bin/sh\necho hi\n");
    SP<SyntaxLexer> shell = make_sp<buffer_test::plain_lexer>();
    std::string seen;
    SP<TextBuffer> buffer = buffer_test::make_buffer();
    auto source = std::make_unique<FileBufferSource>((folder.path() / "script").string(), 0);
    source->set_first_line_callback(
        [&](usubstring line, std::string& name, SP<SyntaxLexer>& syntax) {
            seen = usubstring_to_string(line);
            name = "Shell";
            syntax = shell;
        });
    buffer->load_from_source(std::move(source));
    start_file_reading(4);
    ASSERT_TRUE(pump.pump_until([&] { return !buffer->loading(); }));
    EXPECT_EQ(seen, "#!/bin/sh");
    EXPECT_EQ(buffer->storage().syntax(), shell.get());
    EXPECT_EQ(buffer_text(*buffer), "\n\n#!/bin/sh\necho hi\n");
}

// A syntax whose compile waits until the test opens its gate (a compile that takes long on a
// loaded machine). The lexing itself is plain_lexer's.
class gated_lexer final : public SyntaxLexer {
public:
    ~gated_lexer() override { open(); }
    void open() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_open = true;
        m_opened.notify_all();
    }
    void enter_lexing() override {}
    void leave_lexing() override {}
    bool is_compiled() const override { return m_compiled.load(); }
    // A compile has begun (and waits for the gate unless it is open).
    bool entered() const { return m_entered.load(); }
    void compile() override {
        m_entered = true;
        std::unique_lock<std::mutex> guard(m_lock);
        m_opened.wait(guard, [this] { return m_open; });
        m_inner.compile();
        m_compiled = true;
    }
    const LexerState* initial_state() const override { return m_inner.initial_state(); }
    const interned_scope* main_scope() const override { return m_inner.main_scope(); }
    const interned_scope* intern_scope(substring path) override {
        return m_inner.intern_scope(path);
    }
    LexScratch* new_scratch() override { return nullptr; }
    void free_scratch(LexScratch*) override {}
    const LexerState* lex_line(LexScratch* scratch, const LexerState* state, const char32_t* begin,
                               const char32_t* end, std::vector<LexToken>& spans) override {
        return m_inner.lex_line(scratch, state, begin, end, spans);
    }

private:
    buffer_test::plain_lexer m_inner;
    std::mutex m_lock;
    std::condition_variable m_opened;
    bool m_open = false;
    std::atomic<bool> m_entered{false};
    std::atomic<bool> m_compiled{false};
};

// The text of a file never waits for its syntax to be compiled: it comes with the buffer's
// plain-text syntax, and the syntax follows when the reader has compiled it. Also when the first
// line chose the syntax.
TEST_F(FileLoad, TextArrivesBeforeItsSyntaxIsCompiled) {
    write_bytes(folder.path() / "main.c", "int main(void) {\n    return 0;\n}\n");
    write_bytes(folder.path() / "script", "#!/bin/sh\necho hi\n");
    start_file_reading(4);
    for (bool by_first_line : {false, true}) {
        SCOPED_TRACE(by_first_line ? "chosen by the first line" : "chosen by the name");
        SP<SyntaxLexer> plain = make_sp<buffer_test::plain_lexer>();
        plain->compile();
        SP<gated_lexer> gated = make_sp<gated_lexer>();
        SP<TextBuffer> buffer = make_sp<TextBuffer>(plain, nullptr);
        std::string file = by_first_line ? "script" : "main.c";
        auto source = std::make_unique<FileBufferSource>((folder.path() / file).string(), 0);
        if (by_first_line) {
            source->set_first_line_callback(
                [&](usubstring, std::string& name, SP<SyntaxLexer>& syntax) {
                    name = "Shell";
                    syntax = gated;
                });
        } else {
            buffer->storage().set_syntax(gated);
        }
        buffer->load_from_source(std::move(source));
        // Bounded only against a broken run: before, the load waited for the gate.
        bool loaded = pump.pump_until([&] { return !buffer->loading(); }, 20000);
        EXPECT_TRUE(loaded) << "the text waited for the compile";
        EXPECT_FALSE(gated->is_compiled());
        EXPECT_EQ(buffer_text(*buffer), read_bytes(folder.path() / file));
        EXPECT_EQ(buffer->storage().syntax(), plain.get());
        EXPECT_EQ(buffer->syntax_to_follow(), gated.get());
        gated->open();
        ASSERT_TRUE(pump.pump_until([&] { return buffer->syntax_to_follow() == nullptr; }));
        EXPECT_EQ(buffer->storage().syntax(), gated.get());
        EXPECT_EQ(buffer_text(*buffer), read_bytes(folder.path() / file));
        EXPECT_FALSE(buffer->loading());
    }
    // A synchronous load has nobody to compile afterwards: it lexes with its syntax at once.
    SP<SyntaxLexer> plain = make_sp<buffer_test::plain_lexer>();
    plain->compile();
    SP<TextBuffer> buffer = make_sp<TextBuffer>(plain, nullptr);
    SP<gated_lexer> gated = make_sp<gated_lexer>();
    gated->open();
    buffer->storage().set_syntax(gated);
    auto source = std::make_unique<FileBufferSource>((folder.path() / "main.c").string(), 0);
    source->set_load_synchronously(true);
    buffer->load_from_source(std::move(source));
    EXPECT_EQ(buffer->storage().syntax(), gated.get());
    EXPECT_EQ(buffer_text(*buffer), read_bytes(folder.path() / "main.c"));

    // Larger texts keep their syntax's road. One loaded as plain text is lexed later anyway
    // (taking the syntax afterwards would cut the whole text once more, doubling the peak).
    SP<TextBuffer> large = make_sp<TextBuffer>(plain, nullptr);
    SP<gated_lexer> later = make_sp<gated_lexer>();
    later->open();
    large->storage().set_syntax(later);
    set_plain_load_threshold_for_testing(8);
    large->load_from_source(
        std::make_unique<FileBufferSource>((folder.path() / "main.c").string(), 0));
    bool loaded = pump.pump_until([&] { return !large->loading(); });
    set_plain_load_threshold_for_testing(0);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(large->storage().has_plain_text());
    EXPECT_EQ(large->storage().syntax(), later.get());
    EXPECT_EQ(large->syntax_to_follow(), nullptr);
    EXPECT_EQ(buffer_text(*large), read_bytes(folder.path() / "main.c"));
    // One over the limit would be lexed on the UI thread for longer than a frame: the reader
    // compiles before it lexes (a stand-in would have posted the text before compiling).
    std::string lines;
    while (lines.size() <= file_load_job::stand_in_limit)
        lines += "int x;\n";
    write_bytes(folder.path() / "over.c", lines);
    SP<TextBuffer> over = make_sp<TextBuffer>(plain, nullptr);
    SP<gated_lexer> compiled_first = make_sp<gated_lexer>();
    over->storage().set_syntax(compiled_first);
    over->load_from_source(
        std::make_unique<FileBufferSource>((folder.path() / "over.c").string(), 0));
    ASSERT_TRUE(pump.pump_until([&] { return compiled_first->entered(); }));
    pump.pump_until([] { return ui_work_queue.size() == 0; }, 5000);
    EXPECT_TRUE(over->loading());
    compiled_first->open();
    ASSERT_TRUE(pump.pump_until([&] { return !over->loading(); }));
    EXPECT_FALSE(over->storage().has_plain_text());
    EXPECT_EQ(over->storage().syntax(), compiled_first.get());
    EXPECT_EQ(over->syntax_to_follow(), nullptr);
    EXPECT_EQ(buffer_text(*over), lines);
}

std::atomic<bool> g_reads_held{false};

long read_when_let(int fd, void* buffer, unsigned long count) {
    while (g_reads_held.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return static_cast<long>(::read(fd, buffer, count));
}

// While the text waits for its syntax: a reload keeps it waiting and the syntax still comes
// (also when it is compiled while the file is being read again), and a syntax chosen meanwhile
// stays.
TEST_F(FileLoad, TheFollowingSyntaxOutlivesAReloadAndYieldsToOneChosenMeanwhile) {
    start_file_reading(4);
    set_file_read_function_for_testing(read_when_let);
    struct let_reads {
        ~let_reads() {
            g_reads_held = false;
            set_file_read_function_for_testing(nullptr);
        }
    } let_at_end;
    enum class meanwhile { reload, reload_while_compiling, another_syntax };
    for (meanwhile step :
         {meanwhile::reload, meanwhile::reload_while_compiling, meanwhile::another_syntax}) {
        SCOPED_TRACE(static_cast<int>(step));
        const std::filesystem::path path = folder.path() / "main.c";
        write_bytes(path, "int main(void) {\n    return 0;\n}\n");
        SP<SyntaxLexer> plain = make_sp<buffer_test::plain_lexer>();
        plain->compile();
        SP<gated_lexer> gated = make_sp<gated_lexer>();
        SP<TextBuffer> buffer = make_sp<TextBuffer>(plain, nullptr);
        buffer->storage().set_syntax(gated);
        buffer->load_from_source(std::make_unique<FileBufferSource>(path.string(), 0));
        ASSERT_TRUE(pump.pump_until([&] { return !buffer->loading(); }, 20000));
        ASSERT_EQ(buffer->syntax_to_follow(), gated.get());
        if (step == meanwhile::another_syntax) {
            SP<SyntaxLexer> other = make_sp<buffer_test::plain_lexer>();
            other->compile();
            buffer->storage().set_syntax(other);
            EXPECT_EQ(buffer->syntax_to_follow(), nullptr);
            gated->open();
            ASSERT_TRUE(pump.pump_until([&] { return gated->is_compiled(); }));
            pump.pump_until([] { return ui_work_queue.size() == 0; }, 5000);
            EXPECT_EQ(buffer->storage().syntax(), other.get());
            continue;
        }
        write_bytes(path, "int main(void) {\n    return 1;\n}\n");
        if (step == meanwhile::reload_while_compiling)
            g_reads_held = true;
        buffer->reload();
        ASSERT_TRUE(buffer->loading());
        if (step == meanwhile::reload_while_compiling) {
            gated->open();
            ASSERT_TRUE(pump.pump_until([&] { return gated->is_compiled(); }));
            pump.pump_until([] { return ui_work_queue.size() == 0; }, 5000);
            EXPECT_TRUE(buffer->loading());
            g_reads_held = false;
        } else {
            ASSERT_TRUE(pump.pump_until([&] { return !buffer->loading(); }, 20000));
            EXPECT_EQ(buffer->storage().syntax(), plain.get());
            EXPECT_EQ(buffer->syntax_to_follow(), gated.get());
            gated->open();
        }
        ASSERT_TRUE(pump.pump_until(
            [&] { return !buffer->loading() && buffer->syntax_to_follow() == nullptr; }));
        EXPECT_EQ(buffer->storage().syntax(), gated.get());
        EXPECT_EQ(buffer_text(*buffer), read_bytes(path));
    }
}

TEST_F(FileLoad, CancelledAndClosedLoadsLoseAndLeakNothing) {
    std::string text(2 * 1024 * 1024, 'z');
    write_bytes(folder.path() / "first", text);
    write_bytes(folder.path() / "second", "second\n");
    SP<TextBuffer> buffer = buffer_test::make_buffer();
    buffer->load_from_source(
        std::make_unique<FileBufferSource>((folder.path() / "first").string(), 0));
    // Cancelling and starting another load at once: the first job still completes, later, and
    // only frees what it filled.
    buffer->load_from_source(
        std::make_unique<FileBufferSource>((folder.path() / "second").string(), 0));

    // A buffer closed while its file loads: nobody holds it but its job.
    weak_ref<TextBuffer> closed;
    {
        SP<TextBuffer> doomed = buffer_test::make_buffer();
        closed = weak_ref<TextBuffer>(doomed.get());
        doomed->load_from_source(
            std::make_unique<FileBufferSource>((folder.path() / "first").string(), 0));
        doomed->cancel_load();
    }
    EXPECT_FALSE(closed.expired()); // the job keeps it alive until its completion

    start_file_reading(4);
    ASSERT_TRUE(pump.pump_until([&] {
        file_reader_pool_state s = file_reader_pool_snapshot();
        return !buffer->loading() && closed.expired() && s.running == 0 && s.pending == 0 &&
               ui_work_queue.size() == 0;
    }));
    EXPECT_EQ(buffer_text(*buffer), "second\n");
    // Nothing else was lost: the file itself is untouched.
    EXPECT_EQ(read_bytes(folder.path() / "first"), text);
}
