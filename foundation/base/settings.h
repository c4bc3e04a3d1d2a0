#pragma once
// settings: one layer of configuration, an ordered key-to-value map plus parent layers to fall
// back on, and change listeners.
//
// Lookup: the layer's own map, then its parents from the last added to the first, each searched
// the same way (depth first, no de-duplication, no cache). A key present with a null value hides
// every value below it. The typed lookups pass over a value of another kind as if its layer did
// not hold the key.
//
// Change propagation: notify_changed calls the layer's listeners, then notify_changed on every
// layer stacked on it (its children), in the order they were stacked, so a change of the global
// preferences reaches every view's layer above it. Walking is iteration-safe: listeners and layers
// removed during a notification are not called afterwards; listeners added are first called by
// the next one. Writers set, erase or assign, then notify once.
//
// Ownership: a layer holds an SP to each parent; a parent keeps only a plain pointer to each
// child, which the child removes when it is detached or destroyed. Parent chains must not form a
// cycle (not checked: layers are only stacked on layers built before them).
//
// Thread-safety: none; layers belong to the UI thread.

#include <cstdint>
#include <functional>
#include <vector>

#include "callback_list.h"
#include "ref_counted.h"
#include "substring.h"
#include "value.h"

class settings : public ref_counted {
public:
    settings() = default;
    ~settings() override;

    static SP<settings> settings_from_map(value_object map);

    // The value found for the key in this layer or below, or null. Valid until the layer that
    // holds it changes that key.
    const value* get(substring key) const;
    bool has(substring key) const;

    // Stores the value under the key in this layer (replacing an older one) and returns the
    // stored value. No notification.
    value* set(substring key, value v);
    // Removes the key from this layer; true when it was there. No notification.
    bool erase(substring key);
    // Removes every key of this layer; parents, children and listeners stay. No notification.
    void clear();
    // clear(), then set every member of the map in key order (the values are moved out).
    void assign_map(value_object map);
    // A copy of this layer's own keys and values (parents not included).
    value_object to_map() const;

    // Typed lookups through the layers; false with `out` untouched when the key is missing. A value
    // of another kind counts as missing in its layer, so a lower layer's value of the right kind
    // is found instead (a null still hides everything below it). get_int: an integer's low 32
    // bits, a real truncated toward zero. get_string: a substring over the stored string, valid as
    // get's pointer is.
    bool get_int(substring key, int32_t& out) const;
    bool get_string(substring key, substring& out) const;
    bool get_bool(substring key, bool& out) const;
    bool get_double(substring key, double& out) const;
    // When the value found is an object, replaces `out` with a copy of its members.
    bool get_object(substring key, value_object& out) const;

    void add_change_listener(const void* owner, std::function<void()> callback);
    void remove_change_listener(const void* owner);
    void notify_changed();

    // Stacks this layer on `parent` (searched before every older parent). Stacking on a parent
    // already present changes nothing.
    void add_parent(SP<settings> parent);
    bool has_parent(const SP<settings>& parent) const;
    void remove_all_parents();

    const std::vector<SP<settings>>& parents() const { return m_parents; }
    size_t child_count() const { return m_children.size(); }

private:
    // The value and the layer whose own map holds the key (this one or one below), or nulls.
    struct hit {
        const settings* layer = nullptr;
        const value* found = nullptr;
    };
    hit find(substring key) const;
    // As find, passing over values that are neither null nor taken by `accept`.
    hit find_accepting(substring key, bool (*accept)(const value&)) const;
    const settings* find_layer(substring key) const { return find(key).layer; }

    value_object m_map;
    callback_list m_listeners;
    std::vector<SP<settings>> m_parents;
    iteration_safe_vector<settings*> m_children;
};
