#pragma once
// What a peer tool printed: benchmarks run the peer (a node script, a command-line tool) in the
// same run and read its figures from its standard output.

#include <cstdio>
#include <string>

// The command's standard output; empty when it could not start or exited with an error.
inline std::string bench_command_output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    return pclose(pipe) == 0 ? out : std::string();
}
