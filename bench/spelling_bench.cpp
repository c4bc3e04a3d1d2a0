// Misspelling masks over 5 MB of comment and prose tokens (lines of at most 16 words, as the
// text model checks them) beside Debian's `hunspell -d en_US -l` on the same text, in the same run.
// Both sides load the en_US dictionary. Goal: the masks within 1.2 times hunspell's time.
//
// Usage: spelling_bench [MEGABYTES [ROUNDS]]   (default 5 MB, 5 rounds)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "hunspell_checker.h"
#include "unicode.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Words of the dictionary itself (flags cut off), lower-case ASCII ones only, so that the text
// reads as prose; one in twenty gets two letters swapped (mostly a misspelling).
std::vector<std::string> prose_lines(size_t bytes) {
    std::ifstream dic("/usr/share/hunspell/en_US.dic");
    std::vector<std::string> words;
    std::string line;
    std::getline(dic, line);
    while (std::getline(dic, line)) {
        std::string w = line.substr(0, line.find('/'));
        bool plain = !w.empty();
        for (char c : w)
            plain = plain && c >= 'a' && c <= 'z';
        if (plain)
            words.push_back(w);
    }
    std::mt19937 random(1234);
    std::vector<std::string> lines;
    size_t total = 0;
    while (total < bytes) {
        std::string text;
        const int count = 4 + int(random() % 12);
        for (int i = 0; i < count; ++i) {
            std::string w = words[random() % words.size()];
            if (random() % 20 == 0 && w.size() > 3)
                std::swap(w[1], w[2]);
            text += (i ? " " : "") + w;
        }
        total += text.size() + 1;
        lines.push_back(std::move(text));
    }
    return lines;
}

} // namespace

int main(int argc, char** argv) {
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 5.0;
    const std::vector<std::string> lines = prose_lines(size_t(megabytes * 1024 * 1024));
    std::vector<ustring> tokens;
    for (const std::string& l : lines)
        tokens.push_back(utf8_to_u32string(substring(l)));
    const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                             "/lumarin_spelling_bench.txt";
    {
        std::ofstream out(path, std::ios::binary);
        for (const std::string& l : lines)
            out << l << "\n";
    }

    // Rounds back to back, each side once per round; every round is printed and the ranges
    // follow.
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::vector<double> ours, theirs, ratios;
    size_t misspelled = 0;
    for (int run = 0; run < rounds; ++run) {
        auto start = std::chrono::steady_clock::now();
        SP<HunspellChecker> checker = make_sp<HunspellChecker>();
        checker->load(substring("/usr/share/hunspell/en_US.dic"), {});
        size_t bits = 0;
        for (const ustring& t : tokens)
            bits += size_t(__builtin_popcount(checker->misspelled_word_mask(usubstring(t))));
        ours.push_back(seconds_since(start));
        misspelled = bits;

        start = std::chrono::steady_clock::now();
        const std::string command = "hunspell -i utf-8 -d en_US -l < '" + path + "' > /dev/null";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "hunspell failed\n");
            return 1;
        }
        theirs.push_back(seconds_since(start));
        ratios.push_back(ours.back() / theirs.back());
        std::printf("round %d: masks (load + check) %.3f s   hunspell -l %.3f s   ratio %.2f\n",
                    run + 1, ours.back(), theirs.back(), ratios.back());
        std::fflush(stdout);
    }
    std::remove(path.c_str());
    std::printf("%zu lines, %.1f MB, %zu misspelled words marked\n", lines.size(), megabytes,
                misspelled);
    auto range = [](const std::vector<double>& v) {
        return std::make_pair(*std::min_element(v.begin(), v.end()),
                              *std::max_element(v.begin(), v.end()));
    };
    std::printf("%d rounds: masks %.3f-%.3f s   hunspell -l %.3f-%.3f s   ratio %.2f-%.2f "
                "(goal <= 1.2)\n",
                rounds, range(ours).first, range(ours).second, range(theirs).first,
                range(theirs).second, range(ratios).first, range(ratios).second);
    return 0;
}
