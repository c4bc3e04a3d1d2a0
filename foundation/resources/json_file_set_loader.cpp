/*
 * Finds the files that match a pattern, reads and parses them asynchronously, and passes all the
 * values to the owner's function in one call. A load_operation collects the values: each
 * read_callback fills its own slot and then gives up its share of the pending count, and the last
 * share hands the vector to finish_load. The loader and its operations share a pointer that the
 * destructor clears, so reads that end later drop their results. A start during a load only sets a
 * flag, which finish_load turns into one more load.
 */
#include "json_file_set_loader.h"

#include <string>
#include <utility>

#include "async_file_system.h"
#include "json.h"
#include "load_error.h"
#include "log.h"
#include "resource_loader.h"
#include "resource_volume.h"
#include "value.h"

// The values of one load, one slot each; deletes itself when the last read is handled.
struct json_file_set_loader::load_operation {
    std::shared_ptr<json_file_set_loader*> loader;
    std::vector<value> files;
    // Starts at one for start_load itself, so reads that finish while others are still being
    // issued cannot end the operation. With two reads it climbs to 3 and reaches 0 only after both
    // reads and start_load have called finish_one.
    int32_t pending = 1;

    void finish_one() {
        if (--pending > 0)
            return;
        if (json_file_set_loader* l = *loader)
            l->finish_load(std::move(files));
        delete this;
    }
};

class json_file_set_loader::read_callback final : public read_file_callback {
public:
    read_callback(load_operation* op, size_t slot) : m_op(op), m_slot(slot) {}

    // Runs on an I/O worker, so it touches only this callback's members; reporting waits for
    // on_read. Null bytes leave m_read false, which on_read tells apart from a parse failure.
    void on_read_async(substring, const char* bytes, size_t size) override {
        if (!bytes)
            return;
        m_read = true;
        m_parsed =
            parse_json(substring(bytes, bytes + size), m_value, &m_line, &m_column, &m_message);
    }
    void on_read(substring path, const char*, size_t) override {
        if (json_file_set_loader* l = *m_op->loader) {
            if (m_read && !m_parsed) {
                l->report(path, m_line, m_column, m_message);
                // Drops whatever the failed parse left, so that the slot holds null.
                m_value = value();
            } else if (!m_read) {
                // A file that outgrew the limit since it was listed is refused like one listed
                // so; one that went away adds nothing.
                file_info info;
                if (l->m_resources.stat_file(path, info) &&
                    uint64_t(info.size) > l->m_max_file_size)
                    l->report_too_large(path);
            }
        }
        // The slot is filled even if the loader is gone. finish_one comes last because it may
        // delete the operation.
        m_op->files[m_slot] = std::move(m_value);
        m_op->finish_one();
    }

private:
    load_operation* m_op;
    size_t m_slot;
    value m_value;
    bool m_read = false;
    bool m_parsed = false;
    int32_t m_line = -1;
    int32_t m_column = -1;
    const char* m_message = nullptr;
};

json_file_set_loader::json_file_set_loader(resource_loader& resources, const char* file_pattern,
                                           uint64_t max_file_size, const char* error_prefix,
                                           apply_function apply)
    : m_resources(resources), m_file_pattern(file_pattern), m_max_file_size(max_file_size),
      m_error_prefix(error_prefix), m_apply(std::move(apply)),
      m_alive(std::make_shared<json_file_set_loader*>(this)) {}

json_file_set_loader::~json_file_set_loader() {
    *m_alive = nullptr;
    if (m_watching)
        m_resources.remove_and_delete_change_listener(this);
}

void json_file_set_loader::report(substring path, int32_t line, int32_t column,
                                  const char* message) const {
    load_error error;
    error.operation = "parse file";
    error.message = message ? message : "";
    error.add_location(path, line, column);
    log_line() << m_error_prefix << error.to_string();
}

void json_file_set_loader::report_too_large(substring path) const {
    std::string message = "the file is larger than " + std::to_string(m_max_file_size) + " bytes";
    report(path, -1, -1, message.c_str());
}

void json_file_set_loader::watch() {
    if (m_watching)
        return;
    m_watching = true;
    m_resources.add_change_listener(this, std::make_unique<coalesced_change_listener>(
                                              substring(m_file_pattern), [this] { start(); }));
}

void json_file_set_loader::start() {
    if (m_loading) {
        m_stale = true;
        return;
    }
    start_load();
}

void json_file_set_loader::start_load() {
    m_loading = true;
    // Cleared before the search, so a change reported from here on marks this load stale.
    m_stale = false;
    arena paths;
    std::vector<file_info> found;
    m_resources.find_files(substring(m_file_pattern), found, paths);
    auto* op = new load_operation{m_alive, {}, 1};
    // Sized before any read starts, since callbacks index into it; a refused file keeps its
    // default value and the others keep their positions.
    op->files.resize(found.size());
    for (size_t i = 0; i < found.size(); ++i) {
        // The sign test comes first because a negative size cast to unsigned would be huge and
        // refused as too large.
        if (found[i].size >= 0 && uint64_t(found[i].size) > m_max_file_size) {
            report_too_large(found[i].path);
            continue;
        }
        // Counted before the read is issued: a read that completed at once would otherwise take
        // the last share and delete the operation in mid-loop.
        ++op->pending;
        m_resources.read_file_async(found[i].path, std::make_unique<read_callback>(op, i),
                                    m_max_file_size);
    }
    op->finish_one();
}

void json_file_set_loader::finish_load(std::vector<value> files) {
    // m_loading is still set here, so a start() from within m_apply only marks the load stale and
    // is served below.
    m_apply(files);
    m_loading = false;
    ++m_loads_applied;
    if (m_stale)
        start_load();
}
