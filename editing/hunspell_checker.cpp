#include "hunspell_checker.h"

#include <iconv.h>
#include <strings.h>

#include <algorithm>
#include <map>
#include <utility>

#include <hunspell.hxx>

#include "file_system.h"
#include "log.h"
#include "path.h"
#include "unicode.h"

namespace {

bool is_utf8_name(const std::string& encoding) {
    return strcasecmp(encoding.c_str(), "UTF-8") == 0 || strcasecmp(encoding.c_str(), "UTF8") == 0;
}

// Hunspell compares bytes in the dictionary's own encoding (its affix file's SET), so a word is
// converted before Hunspell sees it. False when the encoding cannot hold the word (or is unknown
// and the word is not ASCII). One converter per encoding and thread, kept for the thread's life.
bool convert_text(const std::string& from, const std::string& to, const std::string& text,
                  std::string& out) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; })) {
        out = text;
        return true;
    }
    struct converter_cache {
        std::map<std::pair<std::string, std::string>, iconv_t> map;
        ~converter_cache() {
            for (auto& [key, cd] : map)
                if (cd != reinterpret_cast<iconv_t>(-1))
                    iconv_close(cd);
        }
    };
    thread_local converter_cache converters;
    auto key = std::make_pair(from, to);
    auto found = converters.map.find(key);
    if (found == converters.map.end())
        found = converters.map.emplace(key, iconv_open(to.c_str(), from.c_str())).first;
    iconv_t cd = found->second;
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    out.assign(text.size() * 4 + 8, '\0');
    char* in = const_cast<char*>(text.data());
    size_t in_left = text.size();
    char* dest = out.data();
    size_t out_left = out.size();
    if (iconv(cd, &in, &in_left, &dest, &out_left) == size_t(-1) || in_left != 0)
        return false;
    out.resize(out.size() - out_left);
    return true;
}

} // namespace

bool to_dictionary_encoding(const Hunspell& hunspell, const std::string& utf8, std::string& out) {
    const std::string& encoding = hunspell.get_dict_encoding();
    if (encoding.empty() || is_utf8_name(encoding)) {
        out = utf8;
        return true;
    }
    return convert_text("UTF-8", encoding, utf8, out);
}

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
    std::string encoded;
    if (!to_dictionary_encoding(hunspell, utf8, encoded))
        return false;
    return hunspell.spell(encoded);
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
    for (const std::string& word : added_words) {
        std::string encoded;
        if (to_dictionary_encoding(*m_hunspell, word, encoded))
            m_hunspell->add(encoded);
    }
}

bool HunspellChecker::is_correct_word(usubstring word) {
    return spell_check_word(*m_hunspell, m_ignored_words, word);
}

void HunspellChecker::suggest(const std::string& word, std::vector<std::string>& out) {
    if (!m_hunspell || word.empty())
        return;
    std::string encoded;
    if (!to_dictionary_encoding(*m_hunspell, word, encoded))
        return;
    const std::string& encoding = m_hunspell->get_dict_encoding();
    for (const std::string& found : m_hunspell->suggest(encoded)) {
        std::string utf8;
        if (encoding.empty() || is_utf8_name(encoding))
            out.push_back(found);
        else if (convert_text(encoding, "UTF-8", found, utf8))
            out.push_back(utf8);
    }
}
