#pragma once
// Sanitized builds run many times slower. Long tests take the same path there with
// fewer repetitions: every case still runs, only the count of random rounds or
// rendered seconds shrinks.

namespace orvantest
{
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool sanitized = true;
#else
inline constexpr bool sanitized = false;
#endif
#else
inline constexpr bool sanitized = false;
#endif

// `full` in ordinary builds, `full / divisor` (at least 1) under the sanitizers.
template <typename T>
constexpr T shortenedUnderSanitizers (T full, T divisor)
{
    return sanitized ? (full / divisor > T (1) ? full / divisor : T (1)) : full;
}
} // namespace orvantest
