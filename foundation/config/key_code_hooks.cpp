/*
 * Keeps two process-wide function pointers, one from key name to code and one back, and answers
 * lookups through whichever functions are installed.
 */
#include "key_code_hooks.h"

#include <atomic>

#include "log.h"

namespace {

// The release stores pair with the acquire loads, so a thread that sees a function also sees what
// was written before its installation.
std::atomic<key_code_from_name_function> g_from_name{nullptr};
std::atomic<key_code_name_function> g_name{nullptr};

} // namespace

void set_key_code_name_functions(key_code_from_name_function from_name,
                                 key_code_name_function name) {
    g_from_name.store(from_name, std::memory_order_release);
    g_name.store(name, std::memory_order_release);
}

int32_t lookup_key_code(substring name) {
    // Loaded once, so the null test and the call use the same pointer.
    if (auto f = g_from_name.load(std::memory_order_acquire))
        return f(name);
    log_line() << "error: no key names installed; key \"" << name.view() << "\" not read";
    return 0;
}

const char* lookup_key_code_name(int32_t code, char (&buffer)[5]) {
    if (auto f = g_name.load(std::memory_order_acquire))
        return f(code, buffer);
    log_line() << "error: no key names installed; key code " << code << " not named";
    return "unknown";
}
