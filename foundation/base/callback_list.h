#pragma once
// Listener lists that may change while they are being walked.
//
// iteration_safe_vector<T>: a vector whose live iterators are registered with it, so that an erase
// moves every iterator past the erased index back by one and an append never invalidates them.
// Walking with for_each_safe therefore has these guarantees, which every listener of the system
// relies on:
//   - elements are visited in order;
//   - an element appended during the walk is not visited by it;
//   - an element erased before its turn is not visited;
//   - the visited element may erase itself or an earlier element without the next one being
//     skipped or visited twice;
//   - clear() during the walk ends the walk after the element being visited.
//
// callback_list: (owner key, function) entries over such a vector. An entry removed while the list
// fires is never called afterwards, and its function is destroyed only when the outermost firing
// ends, so a callback may remove (and so destroy) its own entry while it runs.
//
// Thread-safety: one thread at a time, the thread that owns the list's owner. Changes from inside
// callbacks on that thread are safe.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

template <class T> class iteration_safe_vector {
public:
    // A position registered with the vector for its lifetime. `steps_back_on_erase` decides what
    // an erase at exactly the iterator's position does: a walking iterator (set) steps back so
    // that advancing reaches the element that moved into the place; an end marker (clear) stays.
    class iterator {
    public:
        iterator(iteration_safe_vector& v, size_t position, bool steps_back_on_erase)
            : m_vector(v), m_position(static_cast<std::ptrdiff_t>(position)),
              m_steps_back_on_erase(steps_back_on_erase) {
            m_vector.m_live.push_back(this);
        }
        ~iterator() {
            auto& live = m_vector.m_live;
            live.erase(std::find(live.begin(), live.end(), this));
        }
        iterator(const iterator&) = delete;
        iterator& operator=(const iterator&) = delete;

        size_t position() const { return static_cast<size_t>(m_position); }
        void advance() { ++m_position; }
        bool operator==(const iterator& other) const { return m_position == other.m_position; }

    private:
        friend class iteration_safe_vector;
        iteration_safe_vector& m_vector;
        // May sit at -1 after the first element erased itself, until advanced.
        std::ptrdiff_t m_position;
        bool m_steps_back_on_erase;
    };

    iteration_safe_vector() = default;
    iteration_safe_vector(const iteration_safe_vector&) = delete;
    iteration_safe_vector& operator=(const iteration_safe_vector&) = delete;

    size_t size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }
    T& operator[](size_t i) { return m_items[i]; }
    const T& operator[](size_t i) const { return m_items[i]; }
    const std::vector<T>& items() const { return m_items; }

    void push_back(T item) { m_items.push_back(std::move(item)); }

    // Erases index k, first fixing the live iterators. Returns the erased element.
    T erase_at(size_t k) {
        auto pos = static_cast<std::ptrdiff_t>(k);
        for (iterator* it : m_live) {
            if (it->m_position > pos || (it->m_position == pos && it->m_steps_back_on_erase))
                --it->m_position;
        }
        T item = std::move(m_items[k]);
        m_items.erase(m_items.begin() + pos);
        return item;
    }

    // Erases the first element equal to `item`; false when there is none.
    bool erase_value(const T& item) {
        auto found = std::find(m_items.begin(), m_items.end(), item);
        if (found == m_items.end())
            return false;
        erase_at(static_cast<size_t>(found - m_items.begin()));
        return true;
    }

    // Empties the vector (returning the elements) and sets every live iterator back to the start:
    // a walking iterator just before it, so that its next advance meets the end marker.
    std::vector<T> clear() {
        for (iterator* it : m_live)
            it->m_position = it->m_steps_back_on_erase ? -1 : 0;
        return std::exchange(m_items, {});
    }

    // Calls visit(element) for each element present when the walk began, with the guarantees
    // above. The element is passed by reference into the vector, valid until visit changes it.
    template <class F> void for_each_safe(F&& visit) {
        iterator it(*this, 0, true);
        iterator end(*this, m_items.size(), false);
        while (it.m_position < end.m_position) {
            visit(m_items[it.position()]);
            it.advance();
        }
    }

private:
    std::vector<T> m_items;
    std::vector<iterator*> m_live;
};

// One listener registration: the owner key it is removed by (only compared, never dereferenced)
// and the function it runs.
template <class... Args> struct basic_callback_entry {
    basic_callback_entry(const void* owner, std::function<void(Args...)> callback)
        : owner(owner), callback(std::move(callback)) {}

    const void* owner;
    std::function<void(Args...)> callback;
};

template <class... Args> class basic_callback_list {
public:
    using entry = basic_callback_entry<Args...>;

    basic_callback_list() = default;
    basic_callback_list(const basic_callback_list&) = delete;
    basic_callback_list& operator=(const basic_callback_list&) = delete;

    void add(const void* owner, std::function<void(Args...)> callback) {
        m_entries.push_back(std::make_unique<entry>(owner, std::move(callback)));
    }

    // Calls every entry present when the firing began, in registration order. An entry without a
    // function is a program error (std::bad_function_call).
    template <class... CallArgs> void fire(CallArgs&&... args) {
        ++m_firing;
        struct leave {
            basic_callback_list* list;
            ~leave() {
                if (--list->m_firing == 0)
                    list->m_retired.clear();
            }
        } guard{this};
        m_entries.for_each_safe([&](const std::unique_ptr<entry>& e) {
            // The entry object does not move while it runs, even if the vector reallocates.
            entry* running = e.get();
            running->callback(args...);
        });
    }

    // Removes every entry registered under the owner, from the last to the first.
    void remove_owner(const void* owner) {
        for (size_t i = m_entries.size(); i-- > 0;) {
            if (m_entries[i]->owner == owner)
                retire(m_entries.erase_at(i));
        }
    }

    // Removes every entry; a firing in progress ends after the running callback.
    void clear() {
        for (std::unique_ptr<entry>& e : m_entries.clear())
            retire(std::move(e));
    }

    size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    bool has_owner(const void* owner) const {
        for (const auto& e : m_entries.items()) {
            if (e->owner == owner)
                return true;
        }
        return false;
    }

private:
    // A removed entry may be the one running: keep it until the outermost firing ends.
    void retire(std::unique_ptr<entry> e) {
        if (m_firing > 0)
            m_retired.push_back(std::move(e));
    }

    iteration_safe_vector<std::unique_ptr<entry>> m_entries;
    std::vector<std::unique_ptr<entry>> m_retired;
    int m_firing = 0;
};

using callback_list_entry = basic_callback_entry<>;
using callback_list = basic_callback_list<>;
