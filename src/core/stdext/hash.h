#pragma once
// Hash combining for the draw hashes and similar keys. Values hash as FNV-1a over
// their bytes, so results do not depend on the standard library's own hashes.
#include <concepts>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

namespace stdext {

inline constexpr uint64_t fnv1a_offset_basis = 0xcbf29ce484222325ULL;
inline constexpr uint64_t fnv1a_prime = 0x100000001b3ULL;

inline uint64_t fnv1a(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    uint64_t h = fnv1a_offset_basis;
    for (std::size_t i = 0; i < size; ++i) {
        h ^= bytes[i];
        h *= fnv1a_prime;
    }
    return h;
}

// FNV-1a over the value's bytes (lowest first); -0.0 hashes like 0.0. Texts hash
// over their characters; other types use std::hash.
template<typename T>
uint64_t hash_value(const T& value)
{
    if constexpr (std::is_floating_point_v<T>) {
        const T v = value == T(0) ? T(0) : value;
        return fnv1a(&v, sizeof(v));
    } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T> || std::is_pointer_v<T>) {
        return fnv1a(&value, sizeof(value));
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        const std::string_view text = value;
        return fnv1a(text.data(), text.size());
    } else {
        return static_cast<uint64_t>(std::hash<T>{}(value));
    }
}

// seed = seed XOR (h + 0x9e3779b9 + (seed << 6) + (seed >> 2)), wrapping.
template<typename T>
void hash_combine(uint64_t& seed, const T& value)
{
    seed ^= hash_value(value) + 0x9e3779b9ULL + (seed << 6) + (seed >> 2);
}

} // namespace stdext
