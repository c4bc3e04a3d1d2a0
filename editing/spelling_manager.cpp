/*
 * Keeps the lists of added and ignored words in step with a preferences layer and hands out one
 * Hunspell checker for each dictionary path. Dictionaries are read through the resource loader and
 * copied to real files in the cache folder, which the checkers then load. The lists change from
 * two sides, the settings layer and the add and ignore calls; both notify the listeners, and the
 * calls also write the lists back to the layer. The commands at the end reach the manager through
 * their host, or work on the misspelled regions stored with the buffer.
 */
#include "spelling_manager.h"

#include <algorithm>
#include <cstdio>

#include "char_buffer.h"
#include "file_system.h"
#include "log.h"
#include "murmur_hash.h"
#include "path.h"
#include "resource_loader.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "view_editing.h"

namespace {

// 256 MiB, applied to the dictionary and the affix file separately.
constexpr uint64_t dictionary_limit = 256u << 20;

// A missing layer, a missing key and a value that is no array all give an empty list; elements
// that are not strings are skipped. The order is kept.
std::vector<std::string> string_list(const settings* layer, const char* key) {
    std::vector<std::string> out;
    const value* v = layer ? layer->get(substring(key)) : nullptr;
    if (!v || !v->is_array())
        return out;
    for (const value& element : v->as_array())
        if (element.is_string())
            out.push_back(element.as_string());
    return out;
}

value to_value(const std::vector<std::string>& words) {
    std::vector<value> elements;
    for (const std::string& w : words)
        elements.push_back(value::construct_from_string(w));
    return value::construct_array_move(std::move(elements));
}

} // namespace

SpellingManager::SpellingManager(resource_loader& loader, std::string cache_folder)
    : m_loader(loader), m_cache_folder(std::move(cache_folder)) {}

// The layer is shared and may outlive the manager, while the registered callback captures `this`.
SpellingManager::~SpellingManager() {
    if (m_layer)
        m_layer->remove_change_listener(this);
}

// The old layer is released from its listener before the pointer changes. The update at the end
// runs even for a null layer, which empties both lists.
void SpellingManager::set_preferences(SP<settings> layer) {
    if (m_layer)
        m_layer->remove_change_listener(this);
    m_layer = std::move(layer);
    if (m_layer)
        m_layer->add_change_listener(this, [this] { on_settings_changed(); });
    on_settings_changed();
}

// Returns the path of the ".dic" copy, with the ".aff" copy beside it under the same stem, or an
// empty string when a file is missing or cannot be read or written.
std::string SpellingManager::real_file(const std::string& dictionary) {
    const std::string affix = path_replace_extension(substring(dictionary), substring("aff"));
    file_info dic_info;
    file_info aff_info;
    if (!m_loader.stat_file(substring(dictionary), dic_info) ||
        !m_loader.stat_file(substring(affix), aff_info))
        return std::string();
    // Keyed by the path, sizes and times: an edited or replaced dictionary gets a new copy.
    const int64_t stamp[4] = {dic_info.size, dic_info.modification_time, aff_info.size,
                              aff_info.modification_time};
    // The path's hash seeds the hash over the sizes and times, so the second half of the name
    // depends on all of them. Two times eight hex digits and the terminator take 17 of the 32
    // bytes.
    const uint32_t h1 = murmur_hash2(dictionary.data(), int32_t(dictionary.size()), 0x5eed);
    const uint32_t h2 = murmur_hash2(stamp, int32_t(sizeof stamp), h1);
    char name[32];
    std::snprintf(name, sizeof name, "%08x%08x", h1, h2);
    const std::string folder = m_cache_folder + "/Dictionaries";
    const std::string stem = folder + "/" + name;
    create_directories(substring(folder));
    for (const auto& [resource, file] :
         {std::pair(dictionary, stem + ".dic"), std::pair(affix, stem + ".aff")}) {
        // The name already stands for the path, sizes and times, so an existing file is reused
        // without comparing contents. If only the second copy fails, the next call keeps the first
        // and tries the other again.
        if (path_is_file(substring(file)))
            continue;
        char_buffer bytes;
        if (!m_loader.read_file(substring(resource), bytes, dictionary_limit) ||
            !write_bytes_to_file(substring(file), bytes.data(), bytes.size(), write_atomic))
            return std::string();
    }
    return stem + ".dic";
}

// Failures are remembered as null entries, so a missing dictionary is not searched for and logged
// at each call. on_settings_changed removes those entries, after which the next request tries
// again.
SP<HunspellChecker> SpellingManager::checker_for(substring dictionary_path) {
    std::string path = dictionary_path.to_string();
    auto found = m_checkers.find(path);
    if (found != m_checkers.end())
        return found->second;
    SP<HunspellChecker> checker;
    std::string file = real_file(path);
    if (!file.empty()) {
        // The checker gets the address of the ignored list but receives the added words with each
        // load. That is why a change to the added words reloads the checkers and a change to the
        // ignored words does not.
        checker = make_sp<HunspellChecker>(&m_ignored);
        checker->load(substring(file), m_added);
        if (!checker->has_dictionary())
            checker = nullptr;
    } else {
        log_line() << "dictionary " << path << " not found";
    }
    m_checkers[path] = checker;
    return checker;
}

void SpellingManager::on_settings_changed() {
    std::vector<std::string> added = string_list(m_layer.get(), "added_words");
    std::vector<std::string> ignored = string_list(m_layer.get(), "ignored_words");
    // ignore_word searches this list by bisection, so it must be sorted. Sorting before the
    // comparison below also means that a mere change of order in the settings is no change.
    std::sort(ignored.begin(), ignored.end());
    bool changed = false;
    if (added != m_added) {
        m_added = std::move(added);
        // Reloaded in place, so those who already hold a checker see the new words.
        for (auto& [path, checker] : m_checkers)
            if (checker)
                checker->load(substring(real_file(path)), m_added);
        changed = true;
    }
    if (ignored != m_ignored) {
        m_ignored = std::move(ignored);
        changed = true;
    }
    // Runs even when neither list changed, to give dictionaries that failed before another chance.
    for (auto it = m_checkers.begin(); it != m_checkers.end();)
        it = it->second ? std::next(it) : m_checkers.erase(it);
    if (changed)
        notify_listeners();
}

// Returns false for an empty or known word and then changes nothing. The list keeps its insertion
// order, hence the linear search.
bool SpellingManager::add_word(const std::string& word) {
    if (word.empty() || std::find(m_added.begin(), m_added.end(), word) != m_added.end())
        return false;
    m_added.push_back(word);
    for (auto& [path, checker] : m_checkers)
        if (checker)
            checker->load(substring(real_file(path)), m_added);
    notify_listeners();
    save_words();
    return true;
}

bool SpellingManager::ignore_word(const std::string& word) {
    auto at = std::lower_bound(m_ignored.begin(), m_ignored.end(), word);
    if (word.empty() || (at != m_ignored.end() && *at == word))
        return false;
    // Inserting at the lower bound keeps the list sorted: "baz" goes between "bar" and "foo".
    m_ignored.insert(at, word);
    notify_listeners();
    save_words();
    return true;
}

void SpellingManager::save_words() {
    // Without a layer the words last only as long as the manager, and the save hook is not called.
    if (!m_layer)
        return;
    // Written without telling our own listener: the lists already hold what is written.
    m_layer->remove_change_listener(this);
    // An empty list is not written, so the layer's key stays as it was.
    if (!m_added.empty())
        m_layer->set(substring("added_words"), to_value(m_added));
    if (!m_ignored.empty())
        m_layer->set(substring("ignored_words"), to_value(m_ignored));
    m_layer->add_change_listener(this, [this] { on_settings_changed(); });
    if (m_save_hook)
        m_save_hook();
}

void SpellingManager::add_buffer(SpellingListener* listener) {
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void SpellingManager::remove_buffer(SpellingListener* listener) {
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener),
                      m_listeners.end());
}

void SpellingManager::notify_listeners() {
    // Iterates over a copy, because a listener may add or remove entries while it is being called.
    // One removed during the round is still called, so it must stay alive until the round ends.
    std::vector<SpellingListener*> listeners = m_listeners;
    for (SpellingListener* l : listeners)
        l->on_dictionary_changed();
}

void view_correct_spelling(TextBufferView& view, int64_t begin, int64_t end,
                           const ustring& correction) {
    TextBuffer& buffer = *view.buffer;
    const int64_t size = buffer.size();
    // Positions may come from outside and be out of date. In a buffer of size 10, the pair 12 and
    // 4 is clamped to 10 and 4, then swapped to 4 and 10.
    begin = std::clamp<int64_t>(begin, 0, size);
    end = std::clamp<int64_t>(end, 0, size);
    if (begin > end)
        std::swap(begin, end);
    view_replace(view, SelectionRegion(begin, end), correction);
    view_show_point(view, end, false, true);
}

namespace {

class correct_spelling_command final : public text_command {
public:
    using text_command::text_command;
    const char* name() const override { return "correct_spelling"; }
    void run_on_view(const SP<TextBufferView>& view, const value& args) override {
        int64_t begin = 0;
        int64_t end = 0;
        ustring correction;
        value_get_member_int64(args, "begin", begin);
        value_get_member_int64(args, "end", end);
        value_get_member_ustring(args, "correction", correction);
        view_correct_spelling(*view, begin, end, correction);
    }
};

// Serves both word commands; m_add chooses the list. The name is kept as a pointer, so it has to
// be a literal or otherwise outlive the command.
class word_command final : public text_command {
public:
    word_command(text_command_host* host, const char* name, bool add)
        : text_command(host), m_name(name), m_add(add) {}
    const char* name() const override { return m_name; }
    void run_on_view(const SP<TextBufferView>&, const value& args) override {
        SpellingManager* manager = host()->spelling_manager();
        substring word;
        // Does nothing unless the host has a manager and the arguments hold a string "word".
        if (!manager || !args.is_object() || !args.get_string("word", word))
            return;
        if (m_add)
            manager->add_word(word.to_string());
        else
            manager->ignore_word(word.to_string());
    }

private:
    const char* m_name;
    bool m_add;
};

class misspelling_command final : public text_command {
public:
    misspelling_command(text_command_host* host, const char* name, bool forward)
        : text_command(host), m_name(name), m_forward(forward) {}
    const char* name() const override { return m_name; }
    bool is_enabled(const value&) override {
        SP<TextBufferView> view = current_view();
        return view && view->buffer->storage().misspelled_count() > 0;
    }
    void run_on_view(const SP<TextBufferView>& view, const value&) override {
        RegionSet words;
        view->buffer->storage().misspelled_regions(words);
        const RegionSet& selection = view->selection->selection;
        // Needed before the indexing below: with an empty set, `size() - 1` would wrap around.
        if (words.empty() || selection.empty())
            return;
        const int64_t from = selection[selection.size() - 1].a;
        // Starts with the wrap-around choice, which stands unless a word beyond `from` is found.
        // With words at 5-8 and 20-24, going forward from 10 selects 20-24, while from 20 it
        // returns to 5-8, since the comparison is strict.
        SelectionRegion chosen = m_forward ? words[0] : words[words.size() - 1];
        if (m_forward) {
            for (const SelectionRegion& w : words)
                if (w.begin() > from) {
                    chosen = w;
                    break;
                }
        } else {
            // Counts down without letting the unsigned index wrap: for two words it visits 1, then
            // 0. Going backward from 10 in the same example, 20-24 is passed over and 5-8 is
            // chosen.
            for (size_t i = words.size(); i-- > 0;)
                if (words[i].end() < from) {
                    chosen = words[i];
                    break;
                }
        }
        // The new set holds the chosen word alone, so several selections collapse into one.
        RegionSet next;
        next.add(SelectionRegion(chosen.begin(), chosen.end()));
        view_set_selection(*view, next);
        view_show_region(*view, next[0], true);
    }

private:
    const char* m_name;
    bool m_forward;
};

} // namespace

// Each of these factories returns a newly allocated command that nothing here keeps or deletes, so
// it passes to the caller.
command* make_correct_spelling_command(text_command_host& host) {
    return new correct_spelling_command(&host);
}
command* make_add_word_command(text_command_host& host) {
    return new word_command(&host, "add_word", true);
}
command* make_ignore_word_command(text_command_host& host) {
    return new word_command(&host, "ignore_word", false);
}
command* make_next_misspelling_command(text_command_host& host) {
    return new misspelling_command(&host, "next_misspelling", true);
}
command* make_prev_misspelling_command(text_command_host& host) {
    return new misspelling_command(&host, "prev_misspelling", false);
}
