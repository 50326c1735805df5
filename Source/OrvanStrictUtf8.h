#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The framework's UTF-8 reader trusts lead bytes, so outside text is checked before it
// is converted: no truncated, overlong or surrogate sequences, nothing above U+10FFFF.
namespace OrvanStrictUtf8
{
inline constexpr uint32_t maxScalar = 0x10FFFF;

inline bool isSurrogate (uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Length of the well-formed sequence starting at `pos`, 0 if there is none.
inline std::size_t sequenceLength (std::string_view t, std::size_t pos)
{
    const auto lead = (unsigned char) t[pos];
    if (lead < 0x80)
        return 1;
    std::size_t length;
    uint32_t value, smallest;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, value = lead & 0x1Fu, smallest = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, value = lead & 0x0Fu, smallest = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, value = lead & 0x07u, smallest = 0x10000;
    else
        return 0;
    if (t.size() - pos < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i)
    {
        const auto b = (unsigned char) t[pos + i];
        if ((b & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (b & 0x3Fu);
    }
    return value < smallest || value > maxScalar || isSurrogate (value) ? 0 : length;
}

inline bool isValid (std::string_view t)
{
    for (std::size_t pos = 0; pos < t.size();)
    {
        const auto n = sequenceLength (t, pos);
        if (n == 0)
            return false;
        pos += n;
    }
    return true;
}
} // namespace OrvanStrictUtf8
