/*
 * Loads preference property lists into an index from setting name to the documents that set it,
 * and answers scope queries from that index. A load lists the files, stamps them and takes the
 * values from the summary cache when the stamps agree, otherwise from the files themselves.
 * reload() then rebuilds the index, whose pointers lead into m_values, and tells listeners when
 * the digest differs. Queries look up the setting, score the selectors of the documents that have
 * it and pick or merge values by score.
 */
#include "meta_info_manager.h"

#include <algorithm>
#include <cstring>

#include "arena.h"
#include "byte_buffer.h"
#include "byte_reader.h"
#include "cache_file.h"
#include "char_buffer.h"
#include "file_system.h"
#include "log.h"
#include "md5.h"
#include "notification_manager.h"
#include "parse_exception.h"
#include "plist_resource.h"
#include "resource_loader.h"
#include "resource_volume.h"

namespace {

constexpr const char* preferences_pattern = "*.tmPreferences";

notification_target* target_or_application(notification_target* target) {
    return target ? target : notification_manager();
}

} // namespace

cache_key meta_info_summary_key() {
    cache_key key;
    // The body format goes above the low 16 bits and the property-list version into them, so
    // raising either changes the key; format version 1 gives 0x10000 | plist_cache_version.
    key.version = (meta_info_summary_format_version << 16) | plist_cache_version;
    return key;
}

std::vector<uint64_t> meta_info_stamps(resource_loader& loader,
                                       const std::vector<file_info>& files) {
    // Two numbers for a file, in listing order: files with (time 7, tag 9) and (time 8, tag 0)
    // give {7, 9, 8, 0}.
    std::vector<uint64_t> stamps;
    stamps.reserve(2 * files.size());
    for (const file_info& f : files) {
        stamps.push_back(static_cast<uint64_t>(f.modification_time));
        stamps.push_back(loader.content_tag(f.path, f));
    }
    return stamps;
}

bool read_meta_info_summary_body(substring body, const std::vector<uint64_t>& stamps,
                                 plist_document& document, std::vector<plist_value>& values) {
    byte_reader in(body);
    const uint32_t time_count = in.read_u32();
    // The count is compared with the bytes left by division, which cannot overflow as count * 8
    // could in 32 bits.
    if (in.overran() || time_count != stamps.size() || time_count > in.remaining() / 8)
        return false;
    for (uint64_t t : stamps)
        if (in.read_u64() != t)
            return false;
    const uint32_t value_count = in.read_u32();
    // Every value takes at least its 4-byte kind.
    if (in.overran() || value_count > in.remaining() / 4)
        return false;
    std::vector<plist_value> read;
    // The check above bounds this reservation, so a damaged count cannot ask for more elements
    // than the body has room for.
    read.reserve(value_count);
    for (uint32_t i = 0; i < value_count; ++i) {
        read.emplace_back();
        if (!read.back().read_cache(in, document))
            return false;
    }
    if (in.overran() || !in.at_end())
        return false;
    values = std::move(read);
    return true;
}

void load_meta_info_summary(resource_loader& loader, plist_document& document,
                            std::vector<plist_value>& values, uint64_t& digest,
                            notification_target* notifications) {
    arena paths;
    std::vector<file_info> files;
    loader.find_files(substring(preferences_pattern), files, paths);
    // The stamps are taken before any file is parsed, so a file rewritten meanwhile leaves a
    // summary with its earlier stamps, and a later listing with new ones will not match it.
    const std::vector<uint64_t> times = meta_info_stamps(loader, files);

    char_buffer cached;
    if (read_cache_file(loader, substring(meta_info_summary_path), meta_info_summary_magic,
                        meta_info_summary_key(), cached) &&
        read_meta_info_summary_body(cached.str(), times, document, values)) {
        // Hashed over the same kind of body that the generating path below hashes, so the digest
        // does not depend on which path supplied the values.
        digest = md5_le64(cached.data(), cached.size());
        return;
    }

    log_line() << "generating meta info summary";
    values.clear();
    for (const file_info& f : files) {
        plist_value root;
        try {
            load_plist_resource(loader, f.path, root, document, false);
        } catch (const ParseException& e) {
            if (notification_target* target = target_or_application(notifications))
                target->show_error("error loading meta info from " + f.path.to_string() + ": " +
                                   e.what());
            // The broken file keeps its stamps in the summary but adds no value: seven files of
            // which one fails to parse give 14 stamps and 6 values. While that summary matches,
            // the file is not parsed again.
            continue;
        }
        values.push_back(std::move(root));
    }
    byte_buffer body;
    body.write_u32(static_cast<uint32_t>(times.size()));
    for (uint64_t t : times)
        body.write_u64(t);
    body.write_u32(static_cast<uint32_t>(values.size()));
    for (const plist_value& v : values)
        v.write_cache(body);
    // The stamps are part of the hashed bytes, so a file whose time changes gives a new digest
    // even when its settings are the same.
    digest = md5_le64(body.data(), body.size());
    write_cache_file(loader, substring(meta_info_summary_path), meta_info_summary_magic,
                     meta_info_summary_key(), body.str());
}

MetaInfoManager::MetaInfoManager(resource_loader& loader, notification_target* notifications)
    : m_loader(loader), m_notifications(notifications),
      m_document(std::make_unique<plist_document>()) {
    // The callback captures this, so the destructor has to take the listener off again.
    m_loader.add_change_listener(this, std::make_unique<coalesced_change_listener>(
                                           substring(preferences_pattern), [this] { reload(); }));
    reload();
}

MetaInfoManager::~MetaInfoManager() {
    m_loader.remove_and_delete_change_listener(this);
}

void MetaInfoManager::report(const std::string& text) const {
    if (notification_target* target = target_or_application(m_notifications))
        target->show_error(text);
}

void MetaInfoManager::reload() {
    // A fresh document restarts its atoms from the global table; the old one (and every value the
    // entries point to) goes only once the new one is in place.
    auto document = std::make_unique<plist_document>();
    std::vector<plist_value> values;
    uint64_t digest = 0;
    load_meta_info_summary(m_loader, *document, values, digest, m_notifications);

    // The index and the document list point into m_values, so they are emptied before the values
    // are replaced; the old values in turn go before the old document they were read into.
    m_entries.clear();
    m_documents.clear();
    m_selectors.clear();
    m_values = std::move(values);
    m_document = std::move(document);

    const startup_key_atoms& keys = startup_keys();
    for (const plist_value& v : m_values) {
        if (!v.is_dict())
            continue;
        try {
            const plist_value* settings = v.dict().find_settings();
            if (!settings)
                throw ParseException("No settings key");
            if (!settings->is_dict())
                throw ParseException("Settings must be dictionaries");
            // Read before anything is added to the index, so a document without a scope is
            // reported and leaves no entry behind.
            substring scope = v.dict().get_string(keys.scope);
            const auto index = static_cast<uint32_t>(m_documents.size());
            settings->dict().for_each([&](const plist_dict::entry& member) {
                entry& e = m_entries.find_or_insert(member.key->text());
                e.documents.push_back(index);
                e.values.push_back(&member.value);
            });
            m_documents.push_back(document_entry{scope.to_string(), settings});
            m_selectors.push_back(parse_scope_selector(scope));
        } catch (const ParseException& e) {
            report(std::string("Error loading meta info: ") + e.what());
        }
    }

    if (digest != m_change.get()) {
        // The new index is complete by now and the digest is set before the call, so a listener
        // can query the manager at once.
        m_change.set(digest);
        m_change.notify_listeners();
    }
}

const plist_value* MetaInfoManager::best_setting_for_scope(substring setting,
                                                           substring scope) const {
    const entry* e = m_entries.find_value(setting);
    if (!e)
        return nullptr;
    scope_atom_range atoms[max_scope_atoms];
    const size_t count = split_scope_atoms(scope, atoms);
    // The highest score wins, the first of equal ones.
    uint64_t best_score = 0;
    const plist_value* best = nullptr;
    for (size_t i = 0; i < e->documents.size(); ++i) {
        const uint64_t score = m_selectors[e->documents[i]]->score(atoms, count);
        // Starting from zero with a strict comparison does two things: a selector that scores 0,
        // which is no match, is not picked, and a later document with an equal score does not
        // displace an earlier one.
        if (score > best_score) {
            best_score = score;
            best = e->values[i];
        }
    }
    return best;
}

void MetaInfoManager::match_all(const entry& e, substring scope, std::vector<int>& out) const {
    scope_atom_range atoms[max_scope_atoms];
    const size_t count = split_scope_atoms(scope, atoms);
    std::vector<std::pair<uint64_t, int>> scored;
    for (size_t i = 0; i < e.documents.size(); ++i) {
        const uint64_t score = m_selectors[e.documents[i]]->score(atoms, count);
        if (score > 0)
            scored.emplace_back(score, static_cast<int>(i));
    }
    // Pairs compare by score and then by position: (5, 0), (3, 1), (5, 2) become (3, 1), (5, 0),
    // (5, 2). A caller that lets later ones overwrite thus favours the last of equal scores,
    // unlike best_setting_for_scope.
    std::sort(scored.begin(), scored.end());
    out.clear();
    for (const auto& [score, index] : scored)
        out.push_back(index);
}

std::map<std::string, std::string>
MetaInfoManager::shell_variables_for_scope(substring setting, substring scope) const {
    std::map<std::string, std::string> result;
    const entry* e = m_entries.find_value(setting);
    if (!e)
        return result;
    std::vector<int> matching;
    match_all(*e, scope, matching);
    const startup_key_atoms& keys = startup_keys();
    static const char* const starts[3] = {"TM_COMMENT_START", "TM_COMMENT_START_2",
                                          "TM_COMMENT_START_3"};
    static const char* const ends[3] = {"TM_COMMENT_END", "TM_COMMENT_END_2", "TM_COMMENT_END_3"};
    // A document takes two passes over its array: first its start markers erase the matching end
    // markers gathered so far, then its own pairs are stored. In a single pass, an end marker
    // listed before its start would be erased by its own document.
    for (int index : matching) {
        const plist_value& v = *e->values[static_cast<size_t>(index)];
        if (!v.is_array())
            continue;
        for (const plist_value& element : v.as_array()) {
            if (!element.is_dict())
                continue;
            const plist_value* name = element.dict().find(keys.name);
            if (!name || !name->is_string())
                continue;
            // The index k ties a start to its end, so TM_COMMENT_START_2 drops only
            // TM_COMMENT_END_2.
            for (int k = 0; k < 3; ++k)
                if (name->string() == substring(starts[k]))
                    result.erase(ends[k]);
        }
        for (const plist_value& element : v.as_array()) {
            if (!element.is_dict())
                continue;
            const plist_value* name = element.dict().find(keys.name);
            const plist_value* value = element.dict().find(keys.value);
            if (name && value && name->is_string() && value->is_string())
                result[name->string().to_string()] = value->string().to_string();
        }
    }
    return result;
}
