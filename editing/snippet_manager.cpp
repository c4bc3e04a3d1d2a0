/*
 * Parses snippet files and keeps the results in a map from resource path to snippet. A full load
 * finds the files by pattern, has the loader read each one, parses the bytes in the read callback
 * and gathers the snippets in a heap object that counts outstanding reads. When the count reaches
 * zero the map goes to replace_all, which also registers for resource changes; from then on single
 * entries are dropped or read again synchronously. The lookups and the menu walk this map, so
 * their results come in path order, and the snippet pointers they give out last only until the
 * entry is reloaded or the map replaced.
 */
#include "snippet_manager.h"

#include <rapidxml/rapidxml.hpp>

#include <cstring>
#include <unordered_map>

#include "char_buffer.h"
#include "file_pattern.h"
#include "parse_exception.h"
#include "path.h"
#include "plist.h"
#include "resource_loader.h"
#include "scope_selector.h"
#include "unicode.h"

namespace {

constexpr uint64_t snippet_read_limit = 1073741824;
// rapidxml descends into nested elements by recursion, so the depth is checked before parsing to
// bound the stack it uses.
constexpr int snippet_xml_max_depth = 512;
// Shared by load_all and is_snippet_path, so that a full load and the change notices go by one
// list.
const char* const snippet_patterns[] = {"*.lumarin-snippet", "*.tmSnippet"};

void report(notification_target* errors, const std::string& text) {
    if (!errors)
        errors = notification_manager();
    if (errors)
        errors->show_error(text);
}

// The length test comes first so that `text.end - n` cannot point before the start of a short
// text.
bool ends_with_nocase(substring text, const char* suffix) {
    size_t n = std::strlen(suffix);
    if (text.size() < n)
        return false;
    return strncasecmp(text.end - n, suffix, n) == 0;
}

bool is_snippet_path(substring path) {
    for (const char* pattern : snippet_patterns)
        if (file_pattern_matches(substring(pattern), false, path))
            return true;
    return false;
}

// The number of the line holding `at`: LF bytes before it, plus 1.
int line_of(const char* text, const char* at) {
    int line = 1;
    // Stops at the terminator too, should `at` lie beyond it. In "a\nb", the position of 'b' gives
    // 2.
    for (const char* p = text; p < at && *p; ++p)
        line += *p == '\n';
    return line;
}

// rapidxml gives an element the value of its first plain text node, but not of a CDATA section,
// which is only a child node. So `<content><![CDATA[x]]></content>` has an empty value and the
// text comes from the first child. A missing element and an empty one both give an empty string.
std::string element_text(rapidxml::xml_node<char>* parent, const char* name) {
    rapidxml::xml_node<char>* element = parent->first_node(name);
    if (!element)
        return std::string();
    if (element->value_size() > 0)
        return std::string(element->value(), element->value_size());
    if (rapidxml::xml_node<char>* child = element->first_node())
        return std::string(child->value(), child->value_size());
    return std::string();
}

// CR, CRLF and LFCR each become one LF; then one leading and one trailing LF go.
ustring normalise_content(const ustring& text) {
    ustring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c == U'\r' || c == U'\n') {
            // Only the opposite character completes a pair: "\n\n" stays two line ends, while
            // "\r\n" and "\n\r" become one.
            char32_t pair = c == U'\r' ? U'\n' : U'\r';
            if (i + 1 < text.size() && text[i + 1] == pair)
                ++i;
            out.push_back(U'\n');
        } else {
            out.push_back(c);
        }
    }
    if (!out.empty() && out.front() == U'\n')
        out.erase(0, 1);
    // Tested for emptiness again because the step above may have removed the only character: "\n"
    // ends up empty, and "\n\nx\n\n" becomes "\nx\n".
    if (!out.empty() && out.back() == U'\n')
        out.pop_back();
    return out;
}

// Every null result has been reported exactly once, so callers need not add a message of their
// own.
std::unique_ptr<Snippet> parse_xml_snippet(substring path, char* text,
                                           notification_target* errors) {
    // Counts lines in `text` itself, so it may only be used before the parser starts writing
    // there; the catch block below counts in the copy.
    auto fail = [&](const char* message, const char* where) {
        std::string line = "Error parsing snippet xml: ";
        line += message;
        line += " in file ";
        line.append(path.begin, path.size());
        if (where)
            line += " on line: " + std::to_string(line_of(text, where));
        report(errors, line);
        return nullptr;
    };
    if (const char* at = xml_nested_too_deep(text, snippet_xml_max_depth))
        return fail("elements nested too deeply", at);
    // The parser writes over the text; positions of errors are counted in a copy.
    std::string original(text);
    rapidxml::xml_document<char> document;
    try {
        // With flags 0 the parser expands entities in place and puts terminators into `text`. The
        // nodes point into that buffer, so it must stay alive while they are read.
        document.parse<0>(text);
    } catch (const rapidxml::parse_error& e) {
        const char* where = e.where<char>();
        std::string message = e.what();
        std::string line = "Error parsing snippet xml: " + message + " in file ";
        line.append(path.begin, path.size());
        // The error's offset in the parsed buffer is carried over to the copy. An offset equal to
        // the size is valid, since an error at the end of data points at the terminator.
        if (where && where >= text && where <= text + original.size())
            line += " on line: " +
                    std::to_string(line_of(original.c_str(), original.c_str() + (where - text)));
        report(errors, line);
        return nullptr;
    }
    rapidxml::xml_node<char>* root = document.first_node();
    while (root && root->type() != rapidxml::node_element)
        root = root->next_sibling();
    // The document has no "content" child in this case, so an empty file ends in the "No content"
    // message and not in an XML error.
    if (!root) {
        // No element at all: nothing to read, as an empty file.
        root = &document;
    }
    auto snippet = std::make_unique<Snippet>();
    snippet->description = element_text(root, "description");
    if (snippet->description.empty()) {
        substring stem = path_stem(path);
        snippet->description.assign(stem.begin, stem.size());
    }
    std::string raw = element_text(root, "content");
    ustring content = normalise_content(utf8_to_u32string(substring(raw)));
    // An empty body is an error in this format, whereas the property list format accepts one.
    if (content.empty()) {
        report(errors, "No content for snippet " + std::string(path.begin, path.size()));
        return nullptr;
    }
    snippet->content = utf32_to_string(content);
    std::string trigger = element_text(root, "tabTrigger");
    snippet->tab_trigger = utf8_to_u32string(substring(trigger));
    snippet->scope = element_text(root, "scope");
    snippet->path.assign(path.begin, path.size());
    return snippet;
}

// Differs from the XML format in three ways: the caption is under "name", the content is kept
// unchanged with its outer line breaks, and errors carry no line number. A malformed list and a
// root that is no dictionary both arrive in the one catch block.
std::unique_ptr<Snippet> parse_plist_snippet(substring path, char* text,
                                             notification_target* errors) {
    try {
        plist_document document;
        plist_value root;
        parse_plist_xml(path, text, root, document);
        if (!root.is_dict())
            throw_expected_dictionary();
        const plist_dict& dict = root.dict();
        // Copies the text out, because the snippet outlives the document. An absent key gives an
        // empty string.
        auto optional = [&](const char* key) {
            return dict.get_optional_string(document.atoms().intern(substring(key))).to_string();
        };
        auto snippet = std::make_unique<Snippet>();
        snippet->description = optional("name");
        if (snippet->description.empty()) {
            substring stem = path_stem(path);
            snippet->description.assign(stem.begin, stem.size());
        }
        snippet->content = optional("content");
        snippet->tab_trigger = utf8_to_u32string(substring(optional("tabTrigger")));
        snippet->scope = optional("scope");
        snippet->path.assign(path.begin, path.size());
        return snippet;
    } catch (const ParseException& e) {
        std::string line = std::string("Error parsing snippet: ") + e.what() + " in file ";
        line.append(path.begin, path.size());
        report(errors, line);
        return nullptr;
    }
}

// Each distinct selector is evaluated once per lookup.
class scope_verdicts {
public:
    explicit scope_verdicts(substring scope) : m_scope(scope) {}
    // An empty selector accepts every scope and never reaches the matcher or the cache.
    bool accepts(const std::string& selector) {
        if (selector.empty())
            return true;
        auto found = m_verdicts.find(selector);
        if (found != m_verdicts.end())
            return found->second;
        bool verdict = scope_selector_matches(substring(selector), m_scope);
        m_verdicts.emplace(selector, verdict);
        return verdict;
    }

private:
    substring m_scope;
    std::unordered_map<std::string, bool> m_verdicts;
};

// Quotes and backslashes get a backslash, so that a path can stand inside the menu command's
// arguments: a"b becomes "a\"b".
std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else
            out += c;
    }
    return out + "\"";
}

} // namespace

// Only the end of the name decides, in any letter case: "p.TMSNIPPET" is a property list,
// "p.tmSnippet.xml" is XML.
std::unique_ptr<Snippet> parse_snippet_file(substring path, char* text,
                                            notification_target* errors) {
    if (ends_with_nocase(path, ".tmSnippet"))
        return parse_plist_snippet(path, text, errors);
    return parse_xml_snippet(path, text, errors);
}

// State shared by the reads of one full load. It belongs to no one and deletes itself at the last
// finish_one. The count is a plain integer, so finish_one must stay on the UI thread.
struct SnippetManager::load_operation {
    std::shared_ptr<SnippetManager*> manager;
    notification_target* errors;
    int32_t outstanding = 1;
    snippet_map snippets;

    void finish_one() {
        if (--outstanding > 0)
            return;
        // The shared cell holds null once the manager is destroyed; the gathered snippets are then
        // freed with the operation.
        if (SnippetManager* m = *manager)
            m->replace_all(std::move(snippets));
        delete this;
    }
};

namespace {

// Splits one read in two: on_read_async parses on a worker, on_read hands the result over on the
// UI thread. m_snippet carries it across without a lock, which relies on the second call following
// the first.
class snippet_read_callback final : public read_file_callback {
public:
    snippet_read_callback(std::function<void(std::unique_ptr<Snippet>)> done,
                          notification_target* errors)
        : m_done(std::move(done)), m_errors(errors) {}

    void on_read_async(substring path, const char* bytes, size_t size) override {
        // The parser needs writable text with a terminator, so it works on a copy.
        std::vector<char> text(bytes ? bytes : "", (bytes ? bytes : "") + size);
        text.push_back(0);
        m_snippet = parse_snippet_file(path, text.data(), m_errors);
    }
    // Runs with a null snippet after a failed parse as well, since the load must still count this
    // read.
    void on_read(substring, const char*, size_t) override { m_done(std::move(m_snippet)); }

private:
    std::function<void(std::unique_ptr<Snippet>)> m_done;
    notification_target* m_errors;
    std::unique_ptr<Snippet> m_snippet;
};

} // namespace

SnippetManager::SnippetManager(resource_loader& loader, notification_target* errors)
    : m_loader(loader), m_errors(errors), m_alive(std::make_shared<SnippetManager*>(this)) {}

// Load operations share the cell and may outlive the manager; the null tells them to drop their
// result.
SnippetManager::~SnippetManager() {
    *m_alive = nullptr;
    m_loader.remove_change_listener(this);
}

void SnippetManager::load_all() {
    // The count starts at 1 on behalf of this function. Reads that finish inside the loop then
    // move it 1, 2, 1, 2, 1 and cannot delete `op` while it is still in use.
    auto* op = new load_operation{m_alive, m_errors, 1, {}};
    arena paths;
    std::vector<file_info> found;
    found.reserve(1024);
    for (const char* pattern : snippet_patterns)
        m_loader.find_files(substring(pattern), found, paths);
    for (const file_info& file : found) {
        ++op->outstanding;
        auto done = [op](std::unique_ptr<Snippet> snippet) {
            if (snippet) {
                std::string key = snippet->path;
                op->snippets[key] = std::move(snippet);
            }
            // Must come last, as it may delete `op`.
            op->finish_one();
        };
        m_loader.read_file_async(file.path, std::make_unique<snippet_read_callback>(done, m_errors),
                                 snippet_read_limit);
    }
    // Gives up this function's own share. When no file was found, this call installs an empty map.
    op->finish_one();
}

void SnippetManager::replace_all(snippet_map snippets) {
    // Removing first keeps a single registration when load_all runs more than once.
    m_loader.remove_change_listener(this);
    m_loader.add_unowned_change_listener(this, this);
    m_snippets = std::move(snippets);
    if (m_on_loaded) {
        // The captions and commands live in the arena, so the receiver gets both and has to keep
        // them together.
        auto root = std::make_unique<menu_item>();
        auto strings = std::make_unique<arena>(4096);
        build_menu(*root, *strings);
        m_on_loaded(std::move(root), std::move(strings));
    }
}

std::unique_ptr<Snippet> SnippetManager::read_snippet(substring path) {
    char_buffer bytes;
    if (!m_loader.read_file(path, bytes, snippet_read_limit))
        return nullptr;
    std::vector<char> text(bytes.data(), bytes.data() + bytes.size());
    text.push_back(0);
    return parse_snippet_file(path, text.data(), m_errors);
}

// The old entry goes first, so a file that can no longer be read or parsed leaves no outdated
// snippet behind.
void SnippetManager::reload_snippet(substring path, bool read) {
    auto found = m_snippets.find(path.to_string());
    if (found != m_snippets.end())
        m_snippets.erase(found);
    if (!read)
        return;
    if (std::unique_ptr<Snippet> snippet = read_snippet(path)) {
        std::string key = snippet->path;
        m_snippets[key] = std::move(snippet);
    }
}

void SnippetManager::on_resource_added(substring path) {
    if (is_snippet_path(path))
        reload_snippet(path, true);
}

void SnippetManager::on_resource_removed(substring path) {
    if (is_snippet_path(path))
        reload_snippet(path, false);
}

const Snippet* SnippetManager::find(substring path) const {
    // The map's transparent comparison allows a lookup by view, without building a string.
    auto found = m_snippets.find(std::string_view(path.begin, path.size()));
    return found == m_snippets.end() ? nullptr : found->second.get();
}

void SnippetManager::build_menu(menu_item& root, arena& strings) const {
    for (const auto& [path, snippet] : m_snippets) {
        std::vector<std::string> components;
        size_t start = 0;
        for (size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1)
            components.push_back(path.substr(start, slash - start));
        components.push_back(path.substr(start));
        if (components.size() < 3 || components[1] == "Default")
            continue;
        menu_item* item = &root;
        // Skips the first component and the file name: "Packages/A/B/one.lumarin-snippet" gives
        // the folders A and B, with the leaf under B.
        for (size_t i = 1; i + 1 < components.size(); ++i) {
            menu_item* child = nullptr;
            for (menu_item& c : item->children)
                if (components[i] == c.caption)
                    child = &c;
            if (!child) {
                item->children.emplace_back();
                child = &item->children.back();
                child->caption = arena_copy_cstring(substring(components[i]), strings);
            }
            item = child;
        }
        menu_item leaf;
        leaf.caption = arena_copy_cstring(substring(snippet->description), strings);
        std::string command = "insert_snippet {\"name\": " + json_string(path) + "}";
        leaf.command = arena_copy_cstring(substring(command), strings);
        item->children.push_back(std::move(leaf));
    }
}

// Appends to `out`. With separators " <>." the text "x = a<t" finds the trigger "<t", but "x =
// one" does not find "one", which holds no separator.
void SnippetManager::snippets_ending_text(usubstring text, usubstring separators, substring scope,
                                          std::vector<const Snippet*>& out) const {
    scope_verdicts verdicts(scope);
    for (const auto& [path, snippet] : m_snippets) {
        const ustring& trigger = snippet->tab_trigger;
        if (trigger.empty() || trigger.size() > text.size())
            continue;
        if (!std::equal(trigger.begin(), trigger.end(), text.end - trigger.size()))
            continue;
        bool has_separator = false;
        for (char32_t c : trigger)
            has_separator |= std::find(separators.begin, separators.end, c) != separators.end;
        if (has_separator && verdicts.accepts(snippet->scope))
            out.push_back(snippet.get());
    }
}

// The size test also keeps the comparison within the trigger. An empty prefix matches every
// non-empty trigger when not exact, and none when exact.
void SnippetManager::snippets_for_trigger(usubstring prefix, substring scope, bool exact,
                                          std::vector<const Snippet*>& out) const {
    scope_verdicts verdicts(scope);
    for (const auto& [path, snippet] : m_snippets) {
        const ustring& trigger = snippet->tab_trigger;
        if (trigger.empty() || trigger.size() < prefix.size())
            continue;
        if (exact && trigger.size() != prefix.size())
            continue;
        if (!std::equal(prefix.begin, prefix.end, trigger.begin()))
            continue;
        if (verdicts.accepts(snippet->scope))
            out.push_back(snippet.get());
    }
}
