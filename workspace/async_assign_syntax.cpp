#include "async_assign_syntax.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "file_buffer_source.h"
#include "syntax_lexer.h"
#include "ustring.h"
#include "work_queue.h"

namespace {

// Shared by the waiting reader and the item on the UI queue, so that either may go first.
struct syntax_answer {
    std::mutex lock;
    std::condition_variable ready;
    bool done = false;
    bool chosen = false;
    std::string name;
    SP<SyntaxLexer> syntax;
};

} // namespace

void async_assign_syntax(FileBufferSource& source, syntax_chooser chooser, int32_t wait_ms) {
    std::string path = source.path();
    auto shared_chooser = std::make_shared<syntax_chooser>(std::move(chooser));
    source.set_first_line_callback([path, shared_chooser, wait_ms](usubstring first_line,
                                                                   std::string& syntax_name,
                                                                   SP<SyntaxLexer>& syntax) {
        std::string line = usubstring_to_string(first_line);
        if (is_ui_thread()) {
            (*shared_chooser)(path, line, syntax_name, syntax);
            return;
        }
        auto answer = std::make_shared<syntax_answer>();
        ui_work_queue.post_function(
            [answer, shared_chooser, path, line] {
                std::string name;
                SP<SyntaxLexer> chosen;
                bool ok = (*shared_chooser)(path, line, name, chosen);
                std::lock_guard<std::mutex> guard(answer->lock);
                answer->done = true;
                answer->chosen = ok && chosen;
                answer->name = std::move(name);
                answer->syntax = std::move(chosen);
                answer->ready.notify_all();
            },
            0);
        std::unique_lock<std::mutex> guard(answer->lock);
        answer->ready.wait_for(guard, std::chrono::milliseconds(wait_ms),
                               [&] { return answer->done; });
        if (answer->done && answer->chosen) {
            syntax_name = answer->name;
            syntax = answer->syntax;
        }
    });
}
