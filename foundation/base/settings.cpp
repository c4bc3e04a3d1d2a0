/*
 * Resolves a key by walking a stack of layers, and spreads change notices the opposite way, from a
 * layer to those stacked on it. Lookups return the layer together with the value, and the typed
 * getters use that layer to read and convert the entry. Attaching and detaching update both the
 * parent list and the parent's child list, which must agree for notices to reach each stacked
 * layer.
 */
#include "settings.h"

settings::~settings() {
    remove_all_parents();
}

SP<settings> settings::settings_from_map(value_object map) {
    SP<settings> layer = make_sp<settings>();
    layer->assign_map(std::move(map));
    return layer;
}

settings::hit settings::find(substring key) const {
    auto it = m_map.find(key);
    if (it != m_map.end())
        return {this, &it->second};
    // Counts down so that the newest parent wins: with two parents, index 1 is searched before 0.
    for (size_t i = m_parents.size(); i-- > 0;) {
        hit h = m_parents[i]->find(key);
        // The layer is tested, not the value, so a key stored as null also ends the search.
        if (h.layer)
            return h;
    }
    return {};
}

const value* settings::get(substring key) const {
    return find(key).found;
}

bool settings::has(substring key) const {
    // True for a key stored as null as well.
    return find_layer(key) != nullptr;
}

value* settings::set(substring key, value v) {
    auto it = m_map.find(key);
    // The key string is built just for a new entry; replacing a value reuses the stored key.
    if (it == m_map.end())
        it = m_map.emplace(key.to_string(), value()).first;
    it->second = std::move(v);
    return &it->second;
}

bool settings::erase(substring key) {
    auto it = m_map.find(key);
    if (it == m_map.end())
        return false;
    m_map.erase(it);
    return true;
}

void settings::clear() {
    m_map.clear();
}

void settings::assign_map(value_object map) {
    clear();
    for (auto& [key, v] : map)
        set(substring(key), std::move(v));
}

value_object settings::to_map() const {
    return m_map;
}

settings::hit settings::find_accepting(substring key, bool (*accept)(const value&)) const {
    auto it = m_map.find(key);
    // With a string here and the integer 5 in a parent, get_int passes over the string and finds
    // 5. A null here is returned at once and hides the 5.
    if (it != m_map.end() && (it->second.is_null() || accept(it->second)))
        return {this, &it->second};
    for (size_t i = m_parents.size(); i-- > 0;) {
        hit h = m_parents[i]->find_accepting(key, accept);
        if (h.layer)
            return h;
    }
    return {};
}

namespace {

// Integers and reals both pass, so get_int can meet a stored real and get_double a stored integer.
bool is_number(const value& v) {
    return v.is_integer() || v.is_real();
}
bool is_string(const value& v) {
    return v.is_string();
}
bool is_bool(const value& v) {
    return v.is_bool();
}
bool is_object(const value& v) {
    return v.is_object();
}

} // namespace

bool settings::get_int(substring key, int32_t& out) const {
    const settings* layer = find_accepting(key, is_number).layer;
    return layer && value_object_get_int(layer->m_map, key, out);
}

bool settings::get_string(substring key, substring& out) const {
    const settings* layer = find_accepting(key, is_string).layer;
    return layer && value_object_get_string(layer->m_map, key, out);
}

bool settings::get_bool(substring key, bool& out) const {
    const settings* layer = find_accepting(key, is_bool).layer;
    return layer && value_object_get_bool(layer->m_map, key, out);
}

bool settings::get_double(substring key, double& out) const {
    const settings* layer = find_accepting(key, is_number).layer;
    return layer && value_object_get_double(layer->m_map, key, out);
}

bool settings::get_object(substring key, value_object& out) const {
    const value* v = find_accepting(key, is_object).found;
    // The search also stops at a null value, so the kind has to be checked again.
    if (!v || !v->is_object())
        return false;
    // The caller may pass the stored map itself, which then needs no copy.
    if (&v->as_object() != &out)
        out = v->as_object();
    return true;
}

void settings::add_change_listener(const void* owner, std::function<void()> callback) {
    m_listeners.add(owner, std::move(callback));
}

void settings::remove_change_listener(const void* owner) {
    m_listeners.remove_owner(owner);
}

// With a count of 0 no guard is taken: a temporary SP would raise it to 1, drop it to 0 and delete
// the layer on return. A layer reachable by two paths is notified once per path: if D is stacked
// on B and C, and both on A, a notice from A reaches D twice.
void settings::notify_changed() {
    // A listener may drop the last outside reference to this layer (closing the view that held
    // it): keep it alive until the walk is over.
    SP<settings> keep_alive = ref_count() > 0 ? SP<settings>(this) : nullptr;
    m_listeners.fire();
    m_children.for_each_safe([](settings* child) { child->notify_changed(); });
}

void settings::add_parent(SP<settings> parent) {
    // A second entry for the same parent would list this layer twice as its child and double each
    // notice.
    if (!parent || has_parent(parent))
        return;
    // Must come before the move, which leaves parent null.
    parent->m_children.push_back(this);
    m_parents.push_back(std::move(parent));
}

bool settings::has_parent(const SP<settings>& parent) const {
    for (const SP<settings>& p : m_parents) {
        if (p == parent)
            return true;
    }
    return false;
}

void settings::remove_all_parents() {
    // The parents are still held here, so each child list is alive while this layer is taken out
    // of it.
    for (const SP<settings>& p : m_parents)
        p->m_children.erase_value(this);
    // Released after the vector is emptied: a parent's destructor must not see us half-detached.
    std::vector<SP<settings>> released = std::move(m_parents);
    m_parents.clear();
}
