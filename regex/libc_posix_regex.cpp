// The C library's POSIX regular expressions, put back in front for every program that links the
// regex library.
//
// Debian's libonig also exports regcomp, regexec, regerror and regfree (Oniguruma's POSIX layer,
// which we never call), and a program linking it searches libonig before libc for every symbol. So
// any library the program loads that uses <regex.h> as glibc declares it binds those names to
// Oniguruma, whose regex_t is a different, smaller structure: Mesa's driver configuration, reached
// by GTK's OpenGL probe when a display opens, then hangs on a lock read out of Oniguruma's data.
//
// The program itself is searched before every library, so these definitions, linked into each
// program (see CMakeLists.txt), take the names back and forward to the C library's own functions.
// Ordering the libraries instead would not hold: the link order is CMake's, and the sanitizer
// runtime intercepts these functions and looks up the "real" ones as the next definition after
// itself, which can again be Oniguruma's. A version script cannot help either: it shapes what the
// object being linked exports, not what libonig does.

#include <dlfcn.h>
#include <gnu/lib-names.h>
#include <regex.h>

#include <cstdio>

namespace {

struct libc_posix_regex {
    decltype(&::regcomp) comp = nullptr;
    decltype(&::regexec) exec = nullptr;
    decltype(&::regerror) error = nullptr;
    decltype(&::regfree) free = nullptr;
};

template <typename F> void find(void* libc, const char* name, F& to) {
    // On a handle, dlsym returns the default version of a versioned symbol (regexec@@GLIBC_2.3.4,
    // not the old regexec@GLIBC_2.2.5): the one <regex.h> binds code built today to.
    to = reinterpret_cast<F>(dlsym(libc, name));
}

// Resolved once, thread-safely; libc is always loaded, so RTLD_NOLOAD only finds it.
const libc_posix_regex& libc() {
    static const libc_posix_regex found = [] {
        libc_posix_regex api;
        if (void* handle = dlopen(LIBC_SO, RTLD_NOLOAD | RTLD_LAZY)) {
            find(handle, "regcomp", api.comp);
            find(handle, "regexec", api.exec);
            find(handle, "regerror", api.error);
            find(handle, "regfree", api.free);
        }
        if (!api.comp || !api.exec || !api.error || !api.free) {
            std::fprintf(stderr, "lumarin: the C library's POSIX regex functions were not found\n");
        }
        return api;
    }();
    return found;
}

} // namespace

// Without the C library's functions nothing can compile a pattern, so nothing reaches the others
// with a regex_t of ours; they still answer sanely.
extern "C" int regcomp(regex_t* __restrict preg, const char* __restrict pattern, int cflags) {
    auto comp = libc().comp;
    return comp ? comp(preg, pattern, cflags) : REG_ESPACE;
}

extern "C" int regexec(const regex_t* __restrict preg, const char* __restrict string, size_t nmatch,
                       regmatch_t pmatch[], int eflags) {
    auto exec = libc().exec;
    return exec ? exec(preg, string, nmatch, pmatch, eflags) : REG_NOMATCH;
}

extern "C" size_t regerror(int errcode, const regex_t* __restrict preg, char* __restrict errbuf,
                           size_t errbuf_size) {
    if (auto error = libc().error) {
        return error(errcode, preg, errbuf, errbuf_size);
    }
    static const char message[] = "POSIX regular expressions unavailable";
    if (errbuf_size > 0) {
        std::snprintf(errbuf, errbuf_size, "%s", message);
    }
    return sizeof message;
}

extern "C" void regfree(regex_t* preg) {
    if (auto release = libc().free) {
        release(preg);
    }
}
