#pragma once
// SpellingManager: one per application, shared by all buffers. It owns a HunspellChecker per
// dictionary path, and the user's added and ignored words, which live in the preferences layer
// ("added_words", "ignored_words") and are written back when a command changes them.
//
// Hunspell reads only real files, while dictionaries are resources that may sit inside zipped
// packages: a dictionary's ".dic" and ".aff" are copied into the cache folder under a name made
// from the resource path, size and time, and loaded from there.
//
// UI thread only.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "hunspell_checker.h"
#include "ref_counted.h"
#include "settings.h"
#include "spelling_listener.h"
#include "substring.h"
#include "text_buffer_view.h"
#include "text_command.h"

class resource_loader;

class SpellingManager final : public SpellingRegistry {
public:
    // `loader` must outlive the manager; copies of dictionaries go below `cache_folder`.
    SpellingManager(resource_loader& loader, std::string cache_folder);
    ~SpellingManager();
    SpellingManager(const SpellingManager&) = delete;
    SpellingManager& operator=(const SpellingManager&) = delete;

    // The preferences layer the words are read from and written to; read at once.
    void set_preferences(SP<settings> layer);
    // Asked to write the preferences after the words were stored.
    void set_save_hook(std::function<void()> hook) { m_save_hook = std::move(hook); }

    // The checker of a dictionary resource ("Packages/Language - English/en_US.dic"); null when it
    // cannot be loaded (cached until the next settings change).
    SP<HunspellChecker> checker_for(substring dictionary_path);

    // Reads the words from the layer: anything but an array of strings counts as no words, and
    // the non-string elements of an array are skipped.
    void on_settings_changed();
    // Add or ignore a word: a word already in the list is not stored again (false). The checkers
    // reload (added words), the buffers re-check and the words are saved.
    bool add_word(const std::string& word);
    bool ignore_word(const std::string& word);
    const std::vector<std::string>& added_words() const { return m_added; }
    const std::vector<std::string>& ignored_words() const { return m_ignored; }

    void add_buffer(SpellingListener* listener) override;
    void remove_buffer(SpellingListener* listener) override;
    SP<SpellChecker> dictionary(substring path) override { return checker_for(path); }
    void notify_listeners();

private:
    // The cached copy of a dictionary resource (".dic", its ".aff" beside it), or "".
    std::string real_file(const std::string& resource);
    void save_words();

    resource_loader& m_loader;
    std::string m_cache_folder;
    SP<settings> m_layer;
    std::function<void()> m_save_hook;
    std::map<std::string, SP<HunspellChecker>> m_checkers;
    std::vector<std::string> m_added;
    std::vector<std::string> m_ignored; // sorted by byte order
    std::vector<SpellingListener*> m_listeners;
};

// "correct_spelling": replaces [begin, end) by the correction, with begin and end clamped into the
// buffer and put in order first.
void view_correct_spelling(TextBufferView& view, int64_t begin, int64_t end,
                           const ustring& correction);

// "correct_spelling" ("begin", "end", "correction"), "add_word" and "ignore_word" ("word", through
// the host's spelling manager), "next_misspelling" and "prev_misspelling" (wrapping; enabled
// while the buffer has misspelled words).
command* make_correct_spelling_command(text_command_host& host);
command* make_add_word_command(text_command_host& host);
command* make_ignore_word_command(text_command_host& host);
command* make_next_misspelling_command(text_command_host& host);
command* make_prev_misspelling_command(text_command_host& host);
