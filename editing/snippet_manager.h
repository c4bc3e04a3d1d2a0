#pragma once
// Snippet files and the snippet manager. Every ".lumarin-snippet" (XML) and ".tmSnippet" (property
// list) file of the resource tree is kept parsed in memory, keyed by its resource path. A full load
// reads them all in the background and swaps the new map in at once on the UI thread; afterwards
// package-file changes are followed one file at a time. The manager answers the lookups of
// tab-trigger completion and of "insert_snippet", and builds the snippet menu.
//
// UI thread only, except parse_snippet_file, which runs on the reading workers and touches nothing
// shared but the error target.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "arena.h"
#include "menus.h"
#include "notification_manager.h"
#include "resource_volume.h"
#include "substring.h"
#include "usubstring.h"

class resource_loader;

// One parsed snippet file; immutable once built.
struct Snippet {
    std::string description; // caption in menus and completion lists
    std::string content;     // the body in the snippet content grammar
    std::string path;        // resource path; the manager's key
    ustring tab_trigger;     // may be empty
    std::string scope;       // scope selector; empty: everywhere
};

// The bytes of one file (NUL-terminated, changed in place by the XML parser) as a snippet, or none.
// Errors go to `errors` (the application's manager when null; dropped when there is neither):
//   "No content for snippet " + path
//   "Error parsing snippet: " + message + " in file " + path
//   "Error parsing snippet xml: " + message + " in file " + path [+ " on line: " + line]
std::unique_ptr<Snippet> parse_snippet_file(substring path, char* text,
                                            notification_target* errors = nullptr);

class SnippetManager final : public resource_change_listener {
public:
    using snippet_map = std::map<std::string, std::unique_ptr<Snippet>, std::less<>>;
    using loaded_function = std::function<void(std::unique_ptr<menu_item>, std::unique_ptr<arena>)>;

    // `loader` must outlive the manager; `errors` as for parse_snippet_file.
    explicit SnippetManager(resource_loader& loader, notification_target* errors = nullptr);
    ~SnippetManager() override;
    SnippetManager(const SnippetManager&) = delete;
    SnippetManager& operator=(const SnippetManager&) = delete;

    // Starts a full load: every snippet file is read asynchronously and parsed on the workers;
    // when the last read is handled the new map replaces the old one (replace_all). With a
    // resource tree without file system it finishes before returning. A manager destroyed while
    // a load is in flight drops the load's result.
    void load_all();
    // Installs a full load's result, registers for changes and, when set, builds the menu for
    // on_loaded.
    void replace_all(snippet_map snippets);
    // Drops the path's snippet and, when `read`, reads and parses the file again synchronously.
    void reload_snippet(substring path, bool read);
    std::unique_ptr<Snippet> read_snippet(substring path);

    // One item per snippet, grouped by package and folders; snippets of the package "Default" and
    // paths of fewer than three components have none. Leaves run "insert_snippet" with the path.
    void build_menu(menu_item& root, arena& strings) const;
    // Snippets whose tab trigger ends `text` (the line before the caret), holds at least one of
    // `separators` and whose scope selector accepts `scope`, in path order.
    void snippets_ending_text(usubstring text, usubstring separators, substring scope,
                              std::vector<const Snippet*>& out) const;
    // Snippets whose tab trigger equals `prefix` (exact) or begins with it, accepted by scope.
    void snippets_for_trigger(usubstring prefix, substring scope, bool exact,
                              std::vector<const Snippet*>& out) const;
    const Snippet* find(substring path) const;
    const snippet_map& snippets() const { return m_snippets; }

    void set_on_loaded(loaded_function f) { m_on_loaded = std::move(f); }

    void on_resource_added(substring path) override;
    void on_resource_modified(substring path) override { on_resource_added(path); }
    void on_resource_removed(substring path) override;

private:
    struct load_operation;

    resource_loader& m_loader;
    notification_target* m_errors;
    snippet_map m_snippets;
    loaded_function m_on_loaded;
    std::shared_ptr<SnippetManager*> m_alive;
};
