// Test helper of save_kill_test.py: builds a buffer of SIZE megabytes of known text for TARGET and
// says "ready"; then, for every "go" it reads, starts a child process that saves the buffer over
// and over as a sheet's save does (the view's settings say nothing of "atomic_save", so the
// default applies), the first character alternating between '0' and '1', announcing each save
// with "saving N". The test kills the child at a random moment and checks that the target
// holds the old content or one of the two new ones, never a mix.
//
// The text: line i (from 0) is "%09d " of i modulo 1000 (so that the storage shares its tokens)
// followed by the letters a-z repeated to 99 characters, then
// LF; the first character of the text is replaced by the save's digit.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "file_buffer_source.h"
#include "settings.h"
#include "text_buffer.h"
#include "text_buffer_test_support.h"
#include "text_sheet_save.h"
#include "token_storage.h"
#include "ustring.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: save_kill_probe TARGET SIZE_MB\n");
        return 2;
    }
    std::string target = argv[1];
    long long total = std::atoll(argv[2]) * 1024 * 1024;

    SP<settings> view = make_sp<settings>();
    SP<TextBuffer> buffer = buffer_test::make_buffer();
    buffer->set_source(std::make_unique<FileBufferSource>(target, 0));
    TokenStorage& storage = buffer->storage();
    storage.line_endings = line_ending_unix;
    storage.encoding = encoding_utf8;
    ustring piece;
    char line[128];
    for (long long i = 0, written = 0; written < total; ++i) {
        std::snprintf(line, sizeof line, "%09lld ", i % 1000);
        std::string text = line;
        while (text.size() < 99)
            text += static_cast<char>('a' + text.size() % 26);
        text += '\n';
        if (written + static_cast<long long>(text.size()) > total)
            text.resize(static_cast<size_t>(total - written));
        written += static_cast<long long>(text.size());
        piece.append(text.begin(), text.end());
        if (piece.size() >= 1 << 20 || written == total) {
            storage.insert(storage.size(), usubstring(piece));
            piece.clear();
        }
    }
    std::printf("ready\n");
    std::fflush(stdout);
    // Each "go" on stdin starts a child that saves until it is killed; its exit is reported with
    // "reaped", after which the next "go" may come. The text is built once for every child.
    char input[64];
    while (std::fgets(input, sizeof input, stdin)) {
        if (std::string(input) != "go\n")
            break;
        pid_t child = fork();
        if (child < 0)
            return 1;
        if (child == 0) {
            for (int n = 0;; ++n) {
                char32_t digit = n % 2 ? U'1' : U'0';
                storage.replace(0, 1, usubstring(&digit, &digit + 1));
                std::printf("saving %d\n", n);
                std::fflush(stdout);
                if (!save_buffer_reporting(*buffer, view.get(), nullptr, 0)) {
                    std::fprintf(stderr, "save failed\n");
                    _exit(1);
                }
            }
        }
        std::printf("child %d\n", static_cast<int>(child));
        std::fflush(stdout);
        int status = 0;
        waitpid(child, &status, 0);
        std::printf("reaped\n");
        std::fflush(stdout);
    }
    return 0;
}
