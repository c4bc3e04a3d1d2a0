#include "async_assign_syntax.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "digest_test_support.h"
#include "file_buffer_source.h"
#include "file_reader_pool.h"
#include "glib_work_queue_runner.h"
#include "main_loop_test_util.h"
#include "text_buffer.h"
#include "text_buffer_test_support.h"
#include "token_storage.h"

namespace {

class AsyncAssignSyntax : public ::testing::Test {
protected:
    void SetUp() override {
        px_init_ui_services(loop.context());
        std::ofstream(folder.path() / "script") << "\n#!/bin/sh\necho hello\n";
        path = (folder.path() / "script").string();
    }
    void TearDown() override {
        EXPECT_TRUE(reset_file_reader_pool_for_testing());
        loop.pump_until([] { return ui_work_queue.size() == 0; }, 5000);
        px_shutdown_ui_services();
    }

    // Loads the script with a chooser that picks `shell` for a "#!" line.
    SP<TextBuffer> load(bool synchronously, int32_t wait_ms) {
        SP<TextBuffer> buffer = buffer_test::make_buffer();
        auto source = std::make_unique<FileBufferSource>(path, 0);
        source->set_load_synchronously(synchronously);
        handshake = async_assign_syntax::install(
            *source,
            [this](const std::string& file, const std::string& first_line, std::string& name,
                   SP<SyntaxLexer>& syntax) {
                chooser_thread = std::this_thread::get_id();
                chooser_file = file;
                chooser_line = first_line;
                if (first_line.rfind("#!", 0) != 0)
                    return false;
                name = "Shell";
                syntax = shell;
                return true;
            },
            wait_ms);
        buffer->load_from_source(std::move(source));
        return buffer;
    }

    test_main_loop loop;
    digest_test::temp_folder folder;
    std::string path;
    SP<SyntaxLexer> shell = make_sp<buffer_test::plain_lexer>();
    SP<async_assign_syntax> handshake;
    std::thread::id chooser_thread;
    std::string chooser_file;
    std::string chooser_line;
};

} // namespace

TEST_F(AsyncAssignSyntax, TheUiThreadChoosesWhileTheReaderWaits) {
    SP<TextBuffer> buffer = load(false, 30000);
    start_file_reading(4);
    ASSERT_TRUE(loop.pump_until([&] { return !buffer->loading(); }));
    EXPECT_EQ(chooser_thread, std::this_thread::get_id());
    EXPECT_EQ(chooser_file, path);
    EXPECT_EQ(chooser_line, "#!/bin/sh");
    EXPECT_EQ(buffer->storage().syntax(), shell.get());
}

TEST_F(AsyncAssignSyntax, ALoadOnTheUiThreadAsksDirectly) {
    SP<TextBuffer> buffer = load(true, 30000);
    EXPECT_FALSE(buffer->loading());
    EXPECT_EQ(chooser_line, "#!/bin/sh");
    EXPECT_EQ(buffer->storage().syntax(), shell.get());
}

TEST_F(AsyncAssignSyntax, ALateAnswerIsDroppedAndTheSyntaxKept) {
    SP<TextBuffer> buffer = load(false, 50);
    SyntaxLexer* before = buffer->storage().syntax();
    start_file_reading(4);
    // The UI loop does not run while the reader waits: the reader gives up and finishes.
    while (file_reader_pool_snapshot().running != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(loop.pump_until([&] { return !buffer->loading(); }));
    // The reader lexed with the old syntax: a view switched now would disagree with its tokens,
    // so the chooser is not asked at all.
    EXPECT_EQ(chooser_line, "");
    EXPECT_EQ(buffer->storage().syntax(), before);
}

namespace {

// Waits (without running the UI loop) until no reader runs; false after `ms`.
bool readers_end_within(int32_t ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (file_reader_pool_snapshot().running != 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace

TEST_F(AsyncAssignSyntax, AWaitingReaderIsReleasedAtOnceWhenTheQuestionCannotBeAnswered) {
    // The wait bound is far beyond the test's deadline: only the release can end the reader.
    const std::vector<std::string> ways = {"cancel", "queue dropped"};
    for (const std::string& way : ways) {
        SCOPED_TRACE(way);
        chooser_line.clear();
        SP<TextBuffer> buffer = load(false, 600000);
        SyntaxLexer* before = buffer->storage().syntax();
        start_file_reading(4);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (ui_work_queue.size() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(file_reader_pool_snapshot().running != 0);
        if (way == "cancel")
            handshake->cancel();
        else
            ui_work_queue.clear(); // what leaving the UI loop does to the question
        ASSERT_TRUE(readers_end_within(20000));
        ASSERT_TRUE(loop.pump_until([&] { return !buffer->loading(); }));
        EXPECT_EQ(chooser_line, "");
        EXPECT_EQ(buffer->storage().syntax(), before);
        EXPECT_TRUE(handshake->answered());
    }
}
