// A fixed-capacity ring buffer with value semantics.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#define RING_ASSERT(cond) \
    do { if (!(cond)) throw std::logic_error(#cond); } while (0)

namespace util {

template <typename T, std::size_t N>
class RingBuffer final {
    static_assert(N > 0, "a ring needs room for one element");

public:
    using value_type = T;
    using size_type = std::size_t;

    constexpr RingBuffer() noexcept = default;
    RingBuffer(std::initializer_list<T> items) {
        for (const auto& item : items) push(item);
    }

    [[nodiscard]] constexpr bool empty() const noexcept { return count_ == 0; }
    [[nodiscard]] constexpr size_type size() const noexcept { return count_; }
    static constexpr size_type capacity() noexcept { return N; }

    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U, T>>>
    bool push(U&& value) {
        if (count_ == N) return false;
        slots_[(head_ + count_) % N] = std::forward<U>(value);
        ++count_;
        return true;
    }

    std::optional<T> pop() {
        if (empty()) return std::nullopt;
        T value = std::move(slots_[head_]);
        head_ = (head_ + 1) % N;
        --count_;
        return value;
    }

    const T& operator[](size_type i) const {
        RING_ASSERT(i < count_);
        return slots_[(head_ + i) % N];
    }

    auto operator<=>(const RingBuffer&) const = default;

private:
    std::array<T, N> slots_{};
    size_type head_ = 0;
    size_type count_ = 0;
};

}  // namespace util

inline int ring_demo() {
    util::RingBuffer<int, 4> ring{1, 2, 3};
    auto sum = 0;
    while (auto v = ring.pop()) sum += *v * 0x10 + 'a' - 1.5e2;
    const char* raw = R"(a "raw" string\n)";
    std::string_view label = u8"ring";
    return sum + static_cast<int>(label.size()) + (raw != nullptr ? 1 : 0);
}
