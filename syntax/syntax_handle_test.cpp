// Syntax handles over a finder and a resource tree: sharing, compiling once, dropping handles when
// their files or the set of syntaxes change, and failures.

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "compiled_syntax.h"
#include "lexer.h"
#include "syntax_finder.h"
#include "syntax_finder_test_support.h"
#include "syntax_loader.h"

using finder_test::syntax_text;

namespace {

class SyntaxHandles : public ::testing::Test {
protected:
    // Mounts the packages and makes the finder and the loader over them.
    void start() {
        files.mount();
        finder = std::make_unique<SyntaxFinder>(&files.tree);
        loader = std::make_unique<SyntaxLoader>(&files.tree, finder.get(), &target);
    }
    // The compile-on-first-use protocol of every holder.
    static CompiledSyntax* first_use(const SP<Syntax>& handle) {
        if (!handle->is_compiled()) {
            lexing_guard guard(handle.get());
            if (!handle->is_compiled())
                handle->compile();
        }
        return handle->compiled();
    }
    static std::string main_scope(const SP<Syntax>& handle) {
        first_use(handle);
        return handle->main_scope()->text().to_string();
    }

    void TearDown() override {
        loader.reset();
        finder.reset();
    }

    finder_test::packages files;
    finder_test::recording_target target;
    std::unique_ptr<SyntaxFinder> finder;
    std::unique_ptr<SyntaxLoader> loader;
};

syntax_text including(const std::string& name, const std::string& reference) {
    syntax_text s(name, "source." + name, {name});
    s.main = "    - include: " + reference + "\n    - match: y\n      scope: y\n";
    return s;
}

} // namespace

TEST_F(SyntaxHandles, EightThreadsMakingFirstUseCompileOnce) {
    files.syntax("Packages/One/One.lumarin-syntax", {"One", "source.one", {"one"}});
    start();
    SP<Syntax> handle = loader->get_syntax("Packages/One/One.lumarin-syntax");
    EXPECT_EQ(handle->name(), "One");
    std::vector<CompiledSyntax*> seen(8);
    std::vector<SP<Syntax>> fetched(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            fetched[t] = loader->get_syntax("Packages/One/One.lumarin-syntax");
            seen[t] = first_use(fetched[t]);
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(loader->compile_count(), 1u);
    for (int t = 0; t < 8; ++t) {
        EXPECT_EQ(fetched[t], handle);
        EXPECT_EQ(seen[t], seen[0]);
    }
    EXPECT_EQ(main_scope(handle), "source.one ");
    EXPECT_TRUE(target.errors.empty());
}

TEST_F(SyntaxHandles, TwinsShareAHandle) {
    files.syntax("Packages/Twin/Twin.tmLanguage", {"Old", "source.twin.old", {"twin"}});
    files.syntax("Packages/Twin/Twin.lumarin-syntax", {"Twin", "source.twin", {"twin"}});
    start();
    SP<Syntax> a = loader->get_syntax("Packages/Twin/Twin.tmLanguage");
    SP<Syntax> b = loader->get_syntax("Packages/Twin/Twin.lumarin-syntax");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->path(), "Packages/Twin/Twin.lumarin-syntax");
    EXPECT_EQ(a->name(), "Twin");
    EXPECT_EQ(main_scope(a), "source.twin ");
    EXPECT_EQ(loader->syntax_scope("Packages/Twin/Twin.lumarin-syntax"), "source.twin");
}

// The finder's fallback path gives the built-in plain text while no such syntax is registered,
// without an error report; once one is, its own handle.
TEST_F(SyntaxHandles, PlainTextFallbackPathWithoutThatSyntax) {
    start();
    SP<Syntax> plain = loader->get_syntax(finder->syntax_for_file_name("README"));
    EXPECT_EQ(plain, loader->plain_text_syntax());
    EXPECT_TRUE(plain->is_compiled());
    EXPECT_EQ(loader->compile_count(), 0u);
    EXPECT_TRUE(target.errors.empty());

    files.syntax(SyntaxFinder::plain_text_path, {"Plain Text", "text.plain", {"txt"}});
    files.tree.rescan();
    SP<Syntax> registered = loader->get_syntax(SyntaxFinder::plain_text_path);
    EXPECT_NE(registered, loader->plain_text_syntax());
    EXPECT_EQ(registered->name(), "Plain Text");
}

// Saving a file that a compiled syntax read drops that syntax's handle and announces it once
// per batch; a file nobody read announces nothing.
TEST_F(SyntaxHandles, SavingAnIncludedFileDropsTheHandleOncePerBatch) {
    files.syntax("Packages/Lib/Lib.lumarin-syntax", {"Lib", "source.lib", {"lib"}});
    files.syntax("Packages/ByScope/ByScope.lumarin-syntax",
                 including("byscope", "scope:source.lib"));
    files.syntax("Packages/ByName/ByName.lumarin-syntax",
                 including("byname", "Lib.lumarin-syntax"));
    files.syntax("Packages/Alone/Alone.lumarin-syntax", {"Alone", "source.alone", {"alone"}});
    files.write("Packages/Other/notes.txt", "x");
    start();
    SP<Syntax> by_scope = loader->get_syntax("Packages/ByScope/ByScope.lumarin-syntax");
    SP<Syntax> by_name = loader->get_syntax("Packages/ByName/ByName.lumarin-syntax");
    SP<Syntax> alone = loader->get_syntax("Packages/Alone/Alone.lumarin-syntax");
    for (const SP<Syntax>& h : {by_scope, by_name, alone})
        ASSERT_NE(first_use(h), nullptr);
    ASSERT_EQ(main_scope(by_scope), "source.byscope ");
    finder_test::event_counter reloads("reload_file_settings");

    files.write("Packages/Other/notes.txt", "y", 5);
    files.tree.rescan();
    EXPECT_EQ(reloads.count, 0);

    // One batch with two changes the handles depend on.
    files.write("Packages/Lib/Lib.lumarin-settings", "{}", 5);
    files.syntax("Packages/Lib/Lib.lumarin-syntax", {"Lib", "source.lib", {"lib", "lb"}}, 5);
    files.syntax("Packages/ByScope/ByScope.lumarin-syntax",
                 including("byscope", "scope:source.lib"), 5);
    files.tree.rescan();
    EXPECT_EQ(reloads.count, 1);
    EXPECT_NE(loader->get_syntax("Packages/ByScope/ByScope.lumarin-syntax"), by_scope);
    EXPECT_NE(loader->get_syntax("Packages/ByName/ByName.lumarin-syntax"), by_name);
    EXPECT_EQ(loader->get_syntax("Packages/Alone/Alone.lumarin-syntax"), alone);
    // Holders keep their old, compiled handles.
    EXPECT_EQ(main_scope(by_scope), "source.byscope ");

    // A change outside any batch announces itself at once.
    SP<Syntax> again = loader->get_syntax("Packages/ByScope/ByScope.lumarin-syntax");
    first_use(again);
    loader->on_resource_changed("Packages/Lib/Lib.lumarin-syntax");
    EXPECT_EQ(reloads.count, 2);
    EXPECT_NE(loader->get_syntax("Packages/ByScope/ByScope.lumarin-syntax"), again);
}

// A definition that fails is reported once, tokenises as plain text, and is built again once
// the file is fixed.
TEST_F(SyntaxHandles, AFailingSyntaxIsReportedOnceAndFallsBackToPlainText) {
    files.write("Packages/Bad/Bad.lumarin-syntax",
                "%YAML 1.2\n---\nscope: source.bad\nfile_extensions: [bad]\ncontexts:\n"
                "  main:\n    - match: '(unclosed'\n");
    start();
    SP<Syntax> bad = loader->get_syntax("Packages/Bad/Bad.lumarin-syntax");
    EXPECT_EQ(main_scope(bad), "text.plain ");
    ASSERT_EQ(target.errors.size(), 1u);
    EXPECT_TRUE(target.errors[0].starts_with(
        "Error loading syntax file \"Packages/Bad/Bad.lumarin-syntax\": "))
        << target.errors[0];
    EXPECT_GT(target.errors[0].size(),
              std::string("Error loading syntax file \"\": ").size() + bad->path().size());
    first_use(loader->get_syntax("Packages/Bad/Bad.lumarin-syntax"));
    EXPECT_EQ(target.errors.size(), 1u);

    files.syntax("Packages/Bad/Bad.lumarin-syntax", {"Bad", "source.bad", {"bad"}}, 9);
    files.tree.rescan();
    EXPECT_EQ(main_scope(loader->get_syntax("Packages/Bad/Bad.lumarin-syntax")), "source.bad ");
    EXPECT_EQ(target.errors.size(), 1u);
}

// A change of the finder's set of syntaxes drops every handle: a new scope, and a scope that now
// belongs to another file (same names, another path); a rescan that changes nothing does not.
TEST_F(SyntaxHandles, ChangedScopesDropEveryHandle) {
    files.syntax("Packages/A/X.lumarin-syntax", {"XA", "source.x", {"xa"}});
    files.syntax("Packages/B/X.lumarin-syntax", {"XB", "source.x", {"xb"}});
    files.syntax("Packages/Other/Other.lumarin-syntax", {"Other", "source.other", {"other"}});
    start();
    finder_test::event_counter reloads("reload_file_settings");
    SP<Syntax> other = loader->get_syntax("Packages/Other/Other.lumarin-syntax");
    first_use(other);

    finder->rescan();
    EXPECT_EQ(reloads.count, 0);
    EXPECT_EQ(loader->get_syntax("Packages/Other/Other.lumarin-syntax"), other);

    // source.x moves from B's file to A's.
    std::filesystem::remove(files.disk("Packages/B/X.lumarin-syntax"));
    files.tree.rescan();
    EXPECT_EQ(finder->scope_table().find_value("source.x")->c_str(),
              std::string("Packages/A/X.lumarin-syntax"));
    EXPECT_EQ(reloads.count, 1);
    SP<Syntax> fresh = loader->get_syntax("Packages/Other/Other.lumarin-syntax");
    EXPECT_NE(fresh, other);
    first_use(fresh);

    // A package with a new scope.
    files.syntax("Packages/New/New.lumarin-syntax", {"New", "source.new", {"new"}});
    files.tree.rescan();
    EXPECT_EQ(reloads.count, 2);
    EXPECT_NE(loader->get_syntax("Packages/Other/Other.lumarin-syntax"), fresh);
}

namespace {

// Holds the thread that reports an error until released: a compile that fails stands still
// inside the loader for as long as the test wants.
class held_target : public notification_target {
public:
    void show_error(const std::string&) override {
        std::unique_lock<std::mutex> guard(m_lock);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait(guard, [this] { return m_released; });
    }
    bool wait_entered() {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::seconds(60), [this] { return m_entered; });
    }
    void release() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_released = false;
};

} // namespace

// While one thread compiles a syntax, another gets handles, compiles another syntax and delivers
// resource changes without waiting for it; a change to the file being compiled meanwhile drops
// the handle once it is built, so the next request builds it again.
TEST_F(SyntaxHandles, ACompileHoldsNoLockOtherThreadsNeed) {
    files.write("Packages/Bad/Bad.lumarin-syntax",
                "%YAML 1.2\n---\nscope: source.bad\nfile_extensions: [bad]\ncontexts:\n"
                "  main:\n    - match: '(unclosed'\n");
    files.syntax("Packages/Good/Good.lumarin-syntax", {"Good", "source.good", {"good"}});
    files.mount();
    finder = std::make_unique<SyntaxFinder>(&files.tree);
    held_target held;
    loader = std::make_unique<SyntaxLoader>(&files.tree, finder.get(), &held);

    SP<Syntax> bad = loader->get_syntax("Packages/Bad/Bad.lumarin-syntax");
    std::thread compiling([&] { first_use(bad); });
    ASSERT_TRUE(held.wait_entered());
    std::future<std::string> other = std::async(std::launch::async, [&] {
        std::string scope = main_scope(loader->get_syntax("Packages/Good/Good.lumarin-syntax"));
        files.syntax("Packages/Bad/Bad.lumarin-syntax", {"Bad", "source.bad", {"bad"}}, 9);
        files.tree.rescan();
        return scope;
    });
    const bool done = other.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    held.release();
    compiling.join();
    ASSERT_TRUE(done) << "waited for the compile of another syntax";
    EXPECT_EQ(other.get(), "source.good ");

    EXPECT_EQ(bad->main_scope()->text().to_string(), "text.plain ");
    SP<Syntax> again = loader->get_syntax("Packages/Bad/Bad.lumarin-syntax");
    EXPECT_NE(again, bad);
    EXPECT_EQ(main_scope(again), "source.bad ");
    loader.reset();
}
