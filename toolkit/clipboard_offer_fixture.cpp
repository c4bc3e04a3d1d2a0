// Another program on the clipboard: offers the text of its first argument's file and, when a
// second is given, that file's bytes as the editor's record, says "offering" and serves them
// until it is ended.
#include <gtk/gtk.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "px_clipboard.h"
#include "px_runtime.h"

namespace {

std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !px_init())
        return 2;
    std::string text = read_file(argv[1]);
    std::string record = argc > 2 ? read_file(argv[2]) : std::string();
    px_set_clipboard_unframed(text, "lumarin-text-extra", record);
    std::printf("offering\n");
    std::fflush(stdout);
    gtk_main();
    return 0;
}
