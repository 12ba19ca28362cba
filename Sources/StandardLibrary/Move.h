#pragma once
// Hand-over helpers of the driver's own types. kstd::move passes a reference on
// without touching any count; the receiver takes over what the source held.
#include <type_traits>

namespace kstd {

template <typename T>
constexpr std::remove_reference_t<T>&& move(T&& value) noexcept
{
    return static_cast<std::remove_reference_t<T>&&>(value);
}

template <typename T>
constexpr T&& forward(std::remove_reference_t<T>& value) noexcept
{
    return static_cast<T&&>(value);
}

template <typename T>
constexpr T&& forward(std::remove_reference_t<T>&& value) noexcept
{
    static_assert(!std::is_lvalue_reference_v<T>, "an rvalue cannot be forwarded as an lvalue");
    return static_cast<T&&>(value);
}

}  // namespace kstd
