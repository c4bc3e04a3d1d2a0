#pragma once
// async_assign_syntax: lets the window choose the syntax of a file from its first line while the
// file is still being read.
//
// The reader thread hands the first non-empty line of the file to the UI thread, where `chooser`
// decides, and waits for the answer; the reader then lexes the whole file with the syntax chosen.
// A load that runs on the UI thread itself (synchronously) asks the chooser directly.
//
// A waiting reader is never left waiting on a UI thread that will not answer: cancel() (the sheet
// closed or the load was cancelled) and the UI queue dropping the question unrun (the UI loop
// ended) answer it at once with "keep the syntax". The wait is also bounded by `wait_ms` as a last
// resort; an answer that comes after the reader gave up is dropped. Each lock is taken and
// released by one thread within one scope.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "ref_counted.h"

class FileBufferSource;
class SyntaxLexer;

// Runs on the UI thread; it may be destroyed on the reader thread. Given the file's path and its
// first line (UTF-8, without the line feed), stores the syntax to use (and its name) and returns
// true, or returns false to keep the current one.
using syntax_chooser = std::function<bool(const std::string& path, const std::string& first_line,
                                          std::string& syntax_name, SP<SyntaxLexer>& syntax)>;

class async_assign_syntax : public ref_counted {
public:
    // Installs the first-line callback of the source's next load and returns the handshake, which
    // the caller keeps to cancel it. UI thread.
    static SP<async_assign_syntax> install(FileBufferSource& source, syntax_chooser chooser,
                                           int32_t wait_ms = 10000);

    // Answers a waiting (or a later) reader with "keep the syntax" and never asks the chooser
    // again. Any thread.
    void cancel();
    // True once the reader had its answer or the handshake was cancelled.
    bool answered() const;

private:
    class question_item;

    async_assign_syntax(syntax_chooser chooser, int32_t wait_ms);
    // Reader thread (or the UI thread for a synchronous load).
    void first_line_hook(const std::string& path, const std::string& line, std::string& syntax_name,
                         SP<SyntaxLexer>& syntax);
    // UI thread: asks the chooser unless the question was answered meanwhile.
    void assign_from_first_line(const std::string& path, const std::string& line);
    // The first answer wins; later ones are dropped.
    void answer(bool chosen, std::string name, SP<SyntaxLexer> syntax);

    syntax_chooser m_chooser;
    int32_t m_wait_ms;
    mutable std::mutex m_lock;
    std::condition_variable m_ready;
    bool m_answered = false;
    bool m_chosen = false;
    std::string m_name;
    SP<SyntaxLexer> m_syntax;
};
