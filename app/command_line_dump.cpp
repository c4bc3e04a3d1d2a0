// Parses its arguments as the editor does and writes the hand-off record to standard output, for
// an independent reader. Usage: lumarin_command_line_dump CWD [ARGUMENT...]
#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: lumarin_command_line_dump CWD [ARGUMENT...]\n", stderr);
        return 2;
    }
    std::vector<const char*> args{"lumarin"};
    for (int i = 2; i < argc; ++i)
        args.push_back(argv[i]);
    command_line record;
    command_line_parse(int(args.size()), args.data(), record, argv[1]);
    std::string bytes = command_line_serialize(record);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    return 0;
}
