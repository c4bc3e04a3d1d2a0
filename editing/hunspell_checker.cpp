#include "hunspell_checker.h"

#include <algorithm>

#include <hunspell.hxx>

#include "file_system.h"
#include "log.h"
#include "path.h"
#include "unicode.h"

bool spell_check_word(Hunspell& hunspell, const std::vector<std::string>* ignored,
                      usubstring word) {
    std::string utf8 = utf32_to_string(word);
    // Words come from next_spelling_word, which never takes a surrogate or an out-of-range value;
    // a word that cannot be encoded all the same is left unmarked.
    if (utf8.empty())
        return true;
    // std::string orders by unsigned bytes, which is the order the list is kept in.
    if (ignored && std::binary_search(ignored->begin(), ignored->end(), utf8))
        return true;
    return hunspell.spell(utf8);
}

HunspellChecker::HunspellChecker(const std::vector<std::string>* ignored_words)
    : m_ignored_words(ignored_words) {}

HunspellChecker::~HunspellChecker() = default;

void HunspellChecker::load(substring dictionary_path, const std::vector<std::string>& added_words) {
    m_hunspell.reset();
    std::string dictionary(dictionary_path.begin, dictionary_path.size());
    std::string affix = path_replace_extension(dictionary_path, substring("aff"));
    if (!path_is_file(dictionary) && !path_is_file(affix)) {
        log_line() << "dictionary " << dictionary << " not found";
        return;
    }
    log_line() << "loading dictionary " << dictionary;
    m_hunspell = std::make_unique<Hunspell>(affix.c_str(), dictionary.c_str());
    // Hunspell's add lifts a forbidden flag on the word and adds its capitalised form as well.
    for (const std::string& word : added_words)
        m_hunspell->add(word);
}

bool HunspellChecker::is_correct_word(usubstring word) {
    return spell_check_word(*m_hunspell, m_ignored_words, word);
}

void HunspellChecker::suggest(const std::string& word, std::vector<std::string>& out) {
    if (!m_hunspell || word.empty())
        return;
    std::vector<std::string> found = m_hunspell->suggest(word);
    out.insert(out.end(), found.begin(), found.end());
}
