/*
 * Adapts a texture_table to the ViewTextureTable interface and registers the adapter, so the view
 * model's loads and pending-read queries end up at that table.
 */
#include "view_texture_table.h"

#include <map>
#include <memory>

#include "texture_table.h"
#include "view_services.h"

namespace {

class texture_table_services final : public ViewTextureTable {
public:
    explicit texture_table_services(texture_table& table) : m_table(&table) {}
    int32_t load(const char* path, loaded_fn fn, void* user) override {
        return m_table->load(path, fn, user);
    }
    int32_t pending_reads(int32_t id) override {
        texture_entry* e = m_table->entry(id);
        // An id without an entry gives -1, distinct from 0 for an entry with no reads pending.
        return e ? e->pending_reads : -1;
    }

private:
    texture_table* m_table;
};

} // namespace

void install_view_texture_table(texture_table& table) {
    // Adapters live in a static map because set_view_texture_table gets a raw pointer; installing
    // a table again reuses its adapter.
    static std::map<texture_table*, std::unique_ptr<texture_table_services>> services;
    std::unique_ptr<texture_table_services>& s = services[&table];
    if (!s)
        s = std::make_unique<texture_table_services>(table);
    set_view_texture_table(s.get());
}

void install_view_texture_table() {
    install_view_texture_table(texture_table::global());
}
