#pragma once
// HunspellChecker: the spell checker of one dictionary, on Hunspell. The text model asks it for
// the misspelling masks of token texts (SpellChecker, text/spelling.h); the spelling manager
// creates one per dictionary path and loads it again when the user's added words change.
//
// UI thread only: Hunspell instances are not safe to share between threads.

#include <memory>
#include <string>
#include <vector>

#include "spelling.h"
#include "substring.h"

class Hunspell;

// `utf8` in the dictionary's encoding; false when that encoding cannot hold it.
bool to_dictionary_encoding(const Hunspell& hunspell, const std::string& utf8, std::string& out);

// Whether `word` is spelled correctly: it is when `ignored` (sorted by byte order; may be null)
// holds its UTF-8 form, otherwise Hunspell decides on
// it in the dictionary's encoding. A word that encoding cannot hold is misspelled.
bool spell_check_word(Hunspell& hunspell, const std::vector<std::string>* ignored, usubstring word);

class HunspellChecker final : public SpellChecker {
public:
    // `ignored_words` is the spelling manager's list of ignored words (UTF-8, kept sorted by byte
    // order); it is referenced, not owned, and must outlive the checker. May be null.
    explicit HunspellChecker(const std::vector<std::string>* ignored_words = nullptr);
    ~HunspellChecker() override;

    // Drops the loaded dictionary and loads the one at `dictionary_path` (a ".dic" file; the affix
    // file is the same path with the extension "aff"), adding each of `added_words` (UTF-8) to it.
    // When neither file exists the checker stays without a dictionary. Logs "loading dictionary "
    // or "dictionary " ... " not found" followed by the path.
    void load(substring dictionary_path, const std::vector<std::string>& added_words);

    bool has_dictionary() const override { return m_hunspell != nullptr; }
    // Hunspell's suggestions, best first; none without a dictionary.
    void suggest(const std::string& word, std::vector<std::string>& out) override;

protected:
    bool is_correct_word(usubstring word) override;

private:
    std::unique_ptr<Hunspell> m_hunspell;
    const std::vector<std::string>* m_ignored_words;
};
