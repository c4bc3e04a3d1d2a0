/*
 * Carries the question of a file's syntax from the thread that read its first line to the UI
 * thread, and brings the answer back. The installed hook asks the chooser directly on the UI
 * thread; elsewhere it queues a question_item and waits on m_ready. The chooser's result, cancel()
 * and a dropped item all go through answer(), where the first to set m_answered wins. The answer's
 * fields are guarded by m_lock, which is not held while the chooser runs.
 */
#include "async_assign_syntax.h"

#include <chrono>
#include <memory>

#include "file_buffer_source.h"
#include "syntax_lexer.h"
#include "ustring.h"
#include "work_queue.h"

// The question on the UI queue. Dropped unrun (the queue cleared when the UI loop ends), it
// answers "keep the syntax", so that the reader goes on at once.
class async_assign_syntax::question_item final : public work_item {
public:
    question_item(SP<async_assign_syntax> owner, std::string path, std::string line)
        : m_owner(std::move(owner)), m_path(std::move(path)), m_line(std::move(line)) {}
    // Also reached after run(); the answer is set by then, so cancel() changes nothing.
    ~question_item() override { m_owner->cancel(); }
    void run() override { m_owner->assign_from_first_line(m_path, m_line); }

private:
    SP<async_assign_syntax> m_owner;
    std::string m_path;
    std::string m_line;
};

async_assign_syntax::async_assign_syntax(syntax_chooser chooser, int32_t wait_ms)
    : m_chooser(std::move(chooser)), m_wait_ms(wait_ms) {}

SP<async_assign_syntax> async_assign_syntax::install(FileBufferSource& source,
                                                     syntax_chooser chooser, int32_t wait_ms) {
    SP<async_assign_syntax> handshake(new async_assign_syntax(std::move(chooser), wait_ms));
    std::string path = source.path();
    // The callback keeps its own reference, so the handshake lives on even if the caller drops the
    // returned one.
    source.set_first_line_callback([handshake, path](usubstring first_line,
                                                     std::string& syntax_name,
                                                     SP<SyntaxLexer>& syntax) {
        handshake->first_line_hook(path, usubstring_to_string(first_line), syntax_name, syntax);
    });
    return handshake;
}

void async_assign_syntax::cancel() {
    answer(false, std::string(), nullptr);
}

bool async_assign_syntax::answered() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_answered;
}

void async_assign_syntax::answer(bool chosen, std::string name, SP<SyntaxLexer> syntax) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_answered)
        return;
    m_answered = true;
    // A chooser that returns true with a null syntax counts as no choice.
    m_chosen = chosen && syntax;
    m_name = std::move(name);
    m_syntax = std::move(syntax);
    m_ready.notify_all();
}

void async_assign_syntax::assign_from_first_line(const std::string& path, const std::string& line) {
    if (answered())
        return;
    std::string name;
    SP<SyntaxLexer> chosen;
    bool ok = m_chooser && m_chooser(path, line, name, chosen);
    answer(ok, std::move(name), std::move(chosen));
}

void async_assign_syntax::first_line_hook(const std::string& path, const std::string& line,
                                          std::string& syntax_name, SP<SyntaxLexer>& syntax) {
    if (is_ui_thread()) {
        assign_from_first_line(path, line);
    } else if (!answered()) {
        // Pushed before m_lock is taken, because the item's destructor takes that lock through
        // cancel().
        ui_work_queue.push(
            std::make_unique<question_item>(SP<async_assign_syntax>(this), path, line), 0);
        std::unique_lock<std::mutex> guard(m_lock);
        // The predicate catches an answer given before the wait began, and wakeups without one.
        if (!m_ready.wait_for(guard, std::chrono::milliseconds(m_wait_ms),
                              [&] { return m_answered; })) {
            // Given up: whatever comes later is dropped.
            m_answered = true;
            m_chosen = false;
        }
    }
    // The waiting guard's scope has ended, so this thread can lock again. Without a choice both
    // outputs stay as the caller passed them.
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_chosen) {
        syntax_name = m_name;
        syntax = m_syntax;
    }
}
