#pragma once
// MetaInfoManager: the preference metadata of every installed package. Each ".tmPreferences"
// property list is a document {scope selector, settings dictionary}; a query asks for the best
// value of one setting at a scope path (indentation patterns, switches, an icon) or for the merged
// shell variables of a scope (comment markers and the like).
//
// Everything is loaded at construction and again whenever a ".tmPreferences" file changes. While
// no preference file has a new modification time or content tag (resource_loader::content_tag:
// what a zip member or a just-changed loose file is known by besides its time), the values come
// from the summary cache "Cache/Default/Meta Info Summary.cache" (binary property lists) instead
// of the XML. The change value is the digest of that summary; dependants observe it and drop what
// they derived.
//
// Thread-safety: none. Reloads and queries happen on the thread that delivers resource changes.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "indent_rules.h"
#include "plist.h"
#include "scope_selector.h"
#include "stream_source.h"
#include "string_hash_map.h"
#include "substring.h"

class char_buffer;
class notification_target;
class resource_loader;

// The summary cache: where it lives, its magic, and its body:
//   u32 count, count x u64 stamps (meta_info_stamps),
//   u32 value count, that many values in the binary property-list form.
// Its maker version (meta_info_summary_key) carries the body's version and the property-list
// reader's (plist_cache_version), so a summary made by older code is a miss.
constexpr const char* meta_info_summary_path = "Cache/Default/Meta Info Summary.cache";
constexpr uint32_t meta_info_summary_magic = 0x49EFCA76;
constexpr uint32_t meta_info_summary_format_version = 1;

struct cache_key;
struct file_info;
cache_key meta_info_summary_key();
// The stamps of the preference files in listing order: for each, its modification time and then
// its content tag.
std::vector<uint64_t> meta_info_stamps(resource_loader& loader,
                                       const std::vector<file_info>& files);

// The values of every ".tmPreferences" file of `loader` (in listing order, broken files left out),
// read into `document`, and the digest of the summary body (the first 8 bytes of its MD5, read
// little-endian). Reads the summary cache when its stamps equal the files' current ones;
// otherwise logs "generating meta info summary", reads every file (a broken one is reported as
// "error loading meta info from " + path + ": " + the error through `notifications`) and writes
// the cache again.
void load_meta_info_summary(resource_loader& loader, plist_document& document,
                            std::vector<plist_value>& values, uint64_t& digest,
                            notification_target* notifications);

// Reads a summary body against the current stamps: false (a miss) when the stamps differ or the
// body is damaged in any way (every count and length is checked against the bytes left, trailing
// bytes included). `values` is replaced only on success.
bool read_meta_info_summary_body(substring body, const std::vector<uint64_t>& stamps,
                                 plist_document& document, std::vector<plist_value>& values);

class MetaInfoManager final : public MetaInfoSource {
public:
    struct document_entry {
        std::string scope;
        // The document's settings dictionary; valid until the next reload.
        const plist_value* settings = nullptr;
    };

    // Loads at once and registers for changes of "*.tmPreferences". `notifications` shows load
    // errors; null uses the application's notification manager, when there is one. The loader
    // must outlive the manager.
    explicit MetaInfoManager(resource_loader& loader, notification_target* notifications = nullptr);
    ~MetaInfoManager() override;
    MetaInfoManager(const MetaInfoManager&) = delete;
    MetaInfoManager& operator=(const MetaInfoManager&) = delete;

    void reload();

    // The value of `setting` whose selector scores best for `scope` (the first of equal scores),
    // or null when no document sets it or no selector matches. Valid until the next reload.
    const plist_value* best_setting_for_scope(substring setting, substring scope) const override;
    // The variables ("name"/"value" dictionaries of the array values of `setting`) of every
    // matching document, the best match last, so that it wins. A document that defines
    // TM_COMMENT_START (_2, _3) removes the TM_COMMENT_END (_2, _3) of less specific ones first.
    std::map<std::string, std::string> shell_variables_for_scope(substring setting,
                                                                 substring scope) const;

    const std::vector<document_entry>& documents() const { return m_documents; }
    uint64_t change_value_now() const { return m_change.get(); }
    stream_source_base& change_value() override { return m_change; }

private:
    // One setting: the documents that set it, in load order, with their values (pointers into
    // m_values). A document's selector is parsed once for all its settings.
    struct entry {
        std::vector<uint32_t> documents;
        std::vector<const plist_value*> values;
    };

    // The positions in `e` of the documents whose selector matches `scope`, by ascending score
    // and, for equal scores, ascending position.
    void match_all(const entry& e, substring scope, std::vector<int>& out) const;

    void report(const std::string& text) const;

    resource_loader& m_loader;
    notification_target* m_notifications;
    std::unique_ptr<plist_document> m_document;
    std::vector<plist_value> m_values;
    string_hash_map<entry> m_entries;
    std::vector<document_entry> m_documents;
    // The parsed selector of each document, by its index in m_documents.
    std::vector<std::unique_ptr<selector_node>> m_selectors;
    observable<uint64_t> m_change{0};
};
