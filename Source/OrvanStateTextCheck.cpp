#include "OrvanStateTextCheck.h"

#include <cstdint>

namespace OrvanStateTextCheck
{
namespace
{
constexpr uint32_t maxScalar = 0x10FFFF;
constexpr int maxHexDigits = 8;      // what the parser itself reads at most
constexpr int maxDecimalDigits = 12;

bool isSurrogate (uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Length of the well-formed UTF-8 sequence starting at `pos`, 0 if there is none:
// no truncated, overlong or surrogate sequences, nothing above U+10FFFF.
std::size_t sequenceLength (std::string_view t, std::size_t pos)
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

bool isStrictUtf8 (std::string_view t)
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

bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Any byte that cannot end or break a name; multi-byte characters pass whole.
bool isNameByte (char c)
{
    return ! isSpace (c) && c != '<' && c != '>' && c != '/' && c != '=' && c != '"' && c != '\'' && c != '&'
        && c != '!' && c != '?' && c != '\0';
}

int hexValue (char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Walks the markup byte by byte (valid UTF-8 never hides an ASCII byte inside a
// longer character). Every '<' outside comments and character data is markup here,
// as it is to the parser, so the parser never nests deeper than this walk counts.
class Scanner
{
public:
    explicit Scanner (std::string_view t) : text (t) {}

    bool run()
    {
        while (pos < text.size() && isSpace (text[pos]))
            ++pos;
        if (startsWith ("<?xml") && pos + 5 < text.size() && (isSpace (text[pos + 5]) || text[pos + 5] == '?')
            && ! skipPast ("?>", 5))
            return false;

        while (pos < text.size())
        {
            const char c = text[pos];
            const bool ok = c == '<' ? markup() : c == '&' ? reference() : (++pos, true);
            if (! ok)
                return false;
        }
        return true;
    }

private:
    bool startsWith (std::string_view s) const { return text.compare (pos, s.size(), s) == 0; }

    bool skipPast (std::string_view terminator, std::size_t openerLength)
    {
        const auto end = text.find (terminator, pos + openerLength);
        if (end == std::string_view::npos)
            return false;
        pos = end + terminator.size();
        return true;
    }

    bool markup()
    {
        if (startsWith ("<!--"))
            return skipPast ("-->", 4);
        if (startsWith ("<![CDATA["))
            return skipPast ("]]>", 9);
        if (startsWith ("<!") || startsWith ("<?"))
            return false; // document types, entity declarations, processing instructions
        if (startsWith ("</"))
        {
            if (--depth < 0)
                return false;
            return skipPast (">", 2);
        }
        return startTag();
    }

    bool name()
    {
        const auto start = pos;
        while (pos < text.size() && isNameByte (text[pos]))
            ++pos;
        return pos > start;
    }

    void skipSpace()
    {
        while (pos < text.size() && isSpace (text[pos]))
            ++pos;
    }

    bool startTag()
    {
        ++pos;
        if (! name() || ++depth > maxDepth)
            return false;
        for (int attributes = 0;; ++attributes)
        {
            skipSpace();
            if (startsWith ("/>"))
            {
                pos += 2;
                --depth;
                return true;
            }
            if (startsWith (">"))
            {
                ++pos;
                return true;
            }
            if (attributes == maxAttributesPerElement || ! name())
                return false;
            skipSpace();
            if (! startsWith ("="))
                return false;
            ++pos;
            skipSpace();
            if (! attributeValue())
                return false;
        }
    }

    bool attributeValue()
    {
        if (pos >= text.size() || (text[pos] != '"' && text[pos] != '\''))
            return false;
        const char quote = text[pos++];
        while (pos < text.size())
        {
            const char c = text[pos];
            if (c == quote)
            {
                ++pos;
                return true;
            }
            if (c == '<' || (c == '&' && ! reference()))
                return false;
            if (c != '&')
                ++pos;
        }
        return false;
    }

    bool reference()
    {
        for (std::string_view predefined : { "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" })
            if (startsWith (predefined))
            {
                pos += predefined.size();
                return true;
            }
        if (! startsWith ("&#"))
            return false;
        pos += 2;
        const bool hex = pos < text.size() && (text[pos] == 'x' || text[pos] == 'X');
        if (hex)
            ++pos;
        const int base = hex ? 16 : 10;
        const int maxDigits = hex ? maxHexDigits : maxDecimalDigits;
        uint64_t value = 0;
        int digits = 0;
        for (; pos < text.size() && text[pos] != ';'; ++pos, ++digits)
        {
            const int d = hex ? hexValue (text[pos]) : (text[pos] >= '0' && text[pos] <= '9' ? text[pos] - '0' : -1);
            if (d < 0 || digits == maxDigits)
                return false;
            value = value * (uint64_t) base + (uint64_t) d;
        }
        if (pos >= text.size() || digits == 0 || value == 0 || value > maxScalar || isSurrogate ((uint32_t) value))
            return false;
        ++pos;
        return true;
    }

    std::string_view text;
    std::size_t pos = 0;
    int depth = 0;
};
} // namespace

bool isAcceptable (std::string_view text)
{
    return isStrictUtf8 (text) && Scanner (text).run();
}
} // namespace OrvanStateTextCheck
