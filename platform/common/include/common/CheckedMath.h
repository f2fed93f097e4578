#pragma once
// Sizes worked out from numbers a file or a peer supplies. A product or sum that does not fit its
// type comes back as nothing, so a crafted header cannot wrap it below a limit and slip past.
#include <optional>
#include <type_traits>

// a * b, or nothing when it does not fit in T.
template <typename T> std::optional<T> CheckedMul(T a, T b) {
    static_assert(std::is_integral_v<T>);
    T product{};
    if (__builtin_mul_overflow(a, b, &product)) {
        return std::nullopt;
    }
    return product;
}

// a + b, or nothing when it does not fit in T.
template <typename T> std::optional<T> CheckedAdd(T a, T b) {
    static_assert(std::is_integral_v<T>);
    T sum{};
    if (__builtin_add_overflow(a, b, &sum)) {
        return std::nullopt;
    }
    return sum;
}
