// Every library a program linking the regex library loads must get the C library's POSIX regular
// expressions: Mesa's driver configuration, reached by GTK's OpenGL probe when a display opens,
// compiles and runs patterns with <regex.h> as glibc declares it. The functions are looked up the
// way such a library binds them (the first definition in the program's global search order).

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <regex.h>

#include <iterator>
#include <string>
#include <vector>

#include "python_re_oracle.h"
#include "unicode.h"

namespace {

struct posix_regex_api {
    decltype(&::regcomp) comp;
    decltype(&::regexec) exec;
    decltype(&::regerror) error;
    decltype(&::regfree) free;
};

template <typename F> F global_definition(const char* name) {
    void* found = dlsym(RTLD_DEFAULT, name);
    EXPECT_NE(found, nullptr) << name;
    return reinterpret_cast<F>(found);
}

const posix_regex_api& as_loaded_libraries_bind() {
    static const posix_regex_api api{
        global_definition<decltype(&::regcomp)>("regcomp"),
        global_definition<decltype(&::regexec)>("regexec"),
        global_definition<decltype(&::regerror)>("regerror"),
        global_definition<decltype(&::regfree)>("regfree"),
    };
    return api;
}

// The spans of every group of the first match of an extended pattern, in the form of the Python
// oracle's answers ("NONE" without a match, "ERR" when the pattern does not compile).
std::string spans(const char* pattern, const char* text) {
    const posix_regex_api& api = as_loaded_libraries_bind();
    regex_t compiled{};
    if (api.comp(&compiled, pattern, REG_EXTENDED) != 0) {
        return "ERR";
    }
    std::vector<regmatch_t> groups(compiled.re_nsub + 1);
    std::string out;
    if (api.exec(&compiled, text, groups.size(), groups.data(), 0) != 0) {
        out = "NONE";
    } else {
        for (const regmatch_t& g : groups) {
            out +=
                (out.empty() ? "" : " ") + std::to_string(g.rm_so) + " " + std::to_string(g.rm_eo);
        }
    }
    api.free(&compiled);
    return out;
}

} // namespace

// Runs first: with a foreign regex_t the C library's regexec can deadlock.
TEST(LibcPosixRegex, LayoutAndMessagesAreTheCLibrarys) {
    const posix_regex_api& api = as_loaded_libraries_bind();
    regex_t compiled{};
    ASSERT_EQ(api.comp(&compiled, "(a)(b(c))", REG_EXTENDED), 0);
    // Oniguruma's regex_t keeps its group count elsewhere; calling on would hang on its lock.
    ASSERT_EQ(compiled.re_nsub, 3u);
    char message[128];
    EXPECT_EQ(api.exec(&compiled, "abd", 0, nullptr, 0), REG_NOMATCH);
    api.error(REG_NOMATCH, &compiled, message, sizeof message);
    EXPECT_STREQ(message, "No match");
    api.free(&compiled);

    regex_t broken{};
    int code = api.comp(&broken, "[a", REG_EXTENDED);
    EXPECT_EQ(code, REG_EBRACK);
    const char expected[] = "Unmatched [, [^, [:, [., or [=";
    EXPECT_EQ(api.error(code, &broken, message, sizeof message), sizeof expected);
    EXPECT_STREQ(message, expected);

    // Nothing the program resolves for these names may come from Oniguruma.
    for (const char* name : {"regcomp", "regexec", "regerror", "regfree"}) {
        Dl_info info{};
        ASSERT_NE(dladdr(dlsym(RTLD_DEFAULT, name), &info), 0) << name;
        EXPECT_EQ(std::string(info.dli_fname).find("libonig"), std::string::npos)
            << name << " resolves into " << info.dli_fname;
    }
}

// Patterns on which POSIX extended syntax and Python's re agree (ASCII, so byte offsets are code
// points); the group count comes from the C library's regex_t, so a foreign layout shows here too.
TEST(LibcPosixRegex, ExtendedMatchesAgreeWithPython) {
    struct posix_case {
        const char* pattern;
        const char* text;
    };
    const posix_case cases[] = {
        {"([a-z]+)([0-9]+)", "xx ab12 cd"},
        {"(a|b)*c", "xabac"},
        {"x(y)?z", "axz"},
        {"[0-9]+", "ab 123 4"},
        {"^(ab|cd)$", "cd"},
        {"a{2,3}", "aaaa"},
        {"q", "abc"},
    };
    std::vector<std::string> questions;
    for (const auto& c : cases) {
        questions.push_back(python_re::search_question(0, 0, utf8_to_u32string(c.pattern),
                                                       utf8_to_u32string(c.text)));
    }
    std::vector<std::string> answers = python_re::ask(questions);
    ASSERT_EQ(answers.size(), std::size(cases));
    for (size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(std::string(cases[i].pattern) + " / " + cases[i].text);
        ASSERT_NE(answers[i], "ERR");
        EXPECT_EQ(spans(cases[i].pattern, cases[i].text), answers[i]);
    }
}

// What only a POSIX engine does: the longest of the leftmost matches, not the first alternative.
TEST(LibcPosixRegex, AlternationTakesTheLongestMatch) {
    EXPECT_EQ(spans("a|ab", "xabc"), "1 3");
    EXPECT_EQ(spans("(foo|foobar)", "foobar"), "0 6 0 6");
}
