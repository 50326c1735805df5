/*
 * Accepts a text only if it is strict UTF-8 and one forward scan finds nothing but the allowed
 * markup. Scanner keeps a position and a nesting depth over the text. run hands each '<' to markup
 * and each '&' to reference, and advances past any other byte. markup skips comments and CDATA,
 * refuses declarations and instructions, and passes element tags on. The first failure ends the
 * scan with false. Start tags raise the depth; self-closing and end tags lower it.
 */
#include "OrvanStateTextCheck.h"
#include "OrvanStrictUtf8.h"

#include <cstdint>

namespace OrvanStateTextCheck
{
namespace
{
using OrvanStrictUtf8::maxScalar;
using OrvanStrictUtf8::isSurrogate;
// These bounds also keep the accumulated value far inside 64 bits: at most 0xFFFFFFFF in hex, or
// just under 10^12 in decimal.
constexpr int maxHexDigits = 8;      // what the parser itself reads at most
constexpr int maxDecimalDigits = 12;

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
        // The declaration is taken only when whitespace or '?' follows "<?xml". Any other "<?"
        // reaches markup and is refused there.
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
        // The search starts after the opener, so the opener's own bytes cannot close it. For
        // example, "<!-->" does not end at its own "--".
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
            // An end tag that closes more than was opened fails. Its name is not read; everything
            // up to the next '>' is skipped.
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
        // The name must follow '<' directly, so "< a>" fails. The depth is raised before the limit
        // is tested.
        if (! name() || ++depth > maxDepth)
            return false;
        for (int attributes = 0;; ++attributes)
        {
            skipSpace();
            if (startsWith ("/>"))
            {
                pos += 2;
                // A self-closing element opens nothing, so the depth it took is given back.
                --depth;
                return true;
            }
            if (startsWith (">"))
            {
                ++pos;
                return true;
            }
            // Once maxAttributesPerElement attributes have been read, any further attribute fails
            // the tag.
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
            // reference advances past a valid reference itself, so the position is only stepped
            // here for other bytes.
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
        // For example, "&#x41;" yields 65 and is accepted. "&#;" fails on zero digits, "&#0;"
        // fails on value zero, and "&#xD800;" fails as a surrogate.
        for (; pos < text.size() && text[pos] != ';'; ++pos, ++digits)
        {
            const int d = hex ? hexValue (text[pos]) : (text[pos] >= '0' && text[pos] <= '9' ? text[pos] - '0' : -1);
            if (d < 0 || digits == maxDigits)
                return false;
            value = value * (uint64_t) base + (uint64_t) d;
        }
        // A position at the end means no ';' was found before the text ran out.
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
    // The UTF-8 check runs first, so the byte walk only ever sees well-formed sequences.
    return OrvanStrictUtf8::isValid (text) && Scanner (text).run();
}
} // namespace OrvanStateTextCheck
