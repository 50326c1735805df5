/*
 * Reads and writes preset documents in a small JSON-like text form, and maps presets to and from
 * the plugin's parameter list. parse runs parseInto on a fresh Preset and assigns it to the
 * caller's preset only on success. serialize writes the header fields and then the values in map
 * key order, using esc and formatNumber so that Reader can read them back. capture builds a preset
 * from live values, taking defaults for absent ids. apply goes the other way: it clamps each known
 * parameter to its range and reports the ids that were defaulted or ignored.
 */
#include "BroltPresetEngine.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <new>
#include <stdlib.h>

namespace brolt
{
namespace
{
// strtod, but always with "." as the decimal point: hosts may switch the process locale.
double toDouble (const char* s)
{
#if defined(__GLIBC__)
    // The C locale is created once, on the first call; if newlocale fails, every call falls back
    // to strtod under the current process locale.
    static const locale_t cLocale = newlocale (LC_ALL_MASK, "C", (locale_t) 0);
    if (cLocale != (locale_t) 0)
        return strtod_l (s, nullptr, cLocale);
#endif
    return std::strtod (s, nullptr);
}

// A double outside int's range has no defined conversion; saturate instead.
int truncateToInt (double v)
{
    // NaN is the only value unequal to itself, and every ordered comparison with it is false, so
    // it must be caught here and mapped to 0.
    if (v != v)
        return 0;
    // Example: 3e9 gives INT_MAX, and -1e12 gives INT_MIN; values inside the range truncate toward
    // zero, so -2.7 gives -2.
    if (v >= 2147483647.0)
        return INT_MAX;
    if (v <= -2147483648.0)
        return INT_MIN;
    return static_cast<int> (v);
}

// Ten digits round the largest doubles up past the range (1.797693135e+308 reads back
// as infinity, which has no written form); those get the largest ten digits that fit.
const std::string largestTenDigitNumber = "1.797693134e+308";

std::string formatNumber (double v)
{
    char buf[64];
    // Ten significant digits in general notation: 0.1 is written as "0.1" and 1e20 as "1e+20",
    // always well inside the 64-byte buffer.
    const auto r = std::to_chars (buf, buf + sizeof (buf), v, std::chars_format::general, 10);
    std::string text (buf, r.ptr);
    // Only a finite value whose text reads back as infinity is replaced, keeping its sign.
    if (std::isfinite (v) && ! std::isfinite (toDouble (text.c_str())))
        return (v < 0 ? "-" : "") + largestTenDigitNumber;
    return text;
}

bool isNumberByte (char c)
{
    // This only gathers candidate bytes; the conversion then uses the longest valid prefix of the
    // run, so a run such as "1-2" reads as 1.
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

bool isFilenameByte (char c)
{
    // Any other byte, including each byte of a multi-byte UTF-8 character, is replaced by one
    // underscore.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || c == ' ' || c == '-' || c == '.' || c == '_';
}

// A cursor over the text; every read checks the end first.
class Reader
{
public:
    explicit Reader (std::string_view t) : text (t) {}

    void skipWhitespace()
    {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r'))
            ++pos;
    }

    bool consume (char c)
    {
        if (pos < text.size() && text[pos] == c)
        {
            ++pos;
            return true;
        }
        return false;
    }

    bool readString (std::string& out)
    {
        skipWhitespace();
        if (! consume ('"'))
            return false;
        out.clear();
        while (pos < text.size())
        {
            const char c = text[pos++];
            if (c == '"')
                return true;
            if (c != '\\')
            {
                out += c;
                continue;
            }
            if (pos >= text.size())
                return false;
            const char e = text[pos++];
            out += e == 't' ? '\t' : e == 'n' ? '\n' : e;
        }
        return false;
    }

    bool readNumber (double& out)
    {
        skipWhitespace();
        const auto start = pos;
        while (pos < text.size() && isNumberByte (text[pos]))
            ++pos;
        // An empty run means there is no number here, so the caller reports a failure rather than
        // reading zero.
        if (pos == start)
            return false;
        // The copy is zero-terminated, so the conversion cannot run past the run.
        const std::string run (text.substr (start, pos - start));
        out = toDouble (run.c_str());
        // An exponent out of range reads as infinity, which no document can hold again.
        return std::isfinite (out);
    }

private:
    std::string_view text;
    std::size_t pos = 0;
};

// Fills `p` (a fresh preset) from the text; returns the failure message, empty on success.
std::string parseInto (std::string_view text, Preset& p)
{
    // Keys may appear in any order, and a repeated key overwrites the earlier one. Unknown keys
    // must still carry a string, which is read and then dropped. Commas are optional because the
    // result of consume is ignored. Success needs the closing brace and a non-empty plugin, and
    // text after that brace is never examined.
    Reader r (text);
    r.skipWhitespace();
    if (! r.consume ('{'))
        return "expected {";

    std::string key, valueKey, s;
    for (;;)
    {
        r.skipWhitespace();
        if (r.consume ('}'))
            return p.plugin.empty() ? "missing plugin" : "";

        if (! r.readString (key))
            return "bad key";
        r.skipWhitespace();
        if (! r.consume (':'))
            return "expected :";

        if (key == "values")
        {
            r.skipWhitespace();
            if (! r.consume ('{'))
                return "values not object";
            for (;;)
            {
                r.skipWhitespace();
                if (r.consume ('}'))
                    break;
                if (! r.readString (valueKey))
                    return "bad value key";
                r.skipWhitespace();
                if (! r.consume (':'))
                    return "expected : in values";
                double v = 0.0;
                if (! r.readNumber (v))
                    return "bad number for " + valueKey;
                // A repeated value key keeps its last number.
                p.values[valueKey] = v;
                r.skipWhitespace();
                r.consume (',');
            }
        }
        else if (key == "format")
        {
            double v = 0.0;
            if (! r.readNumber (v))
                return "bad format";
            // The number is truncated, so 1.9 gives format 1.
            p.format = truncateToInt (v);
        }
        else
        {
            if (! r.readString (s))
                return "bad string for " + key;
            if (key == "plugin")
                p.plugin = s;
            else if (key == "pluginVersion")
                p.pluginVersion = s;
            else if (key == "name")
                p.name = s;
            else if (key == "author")
                p.author = s;
            else if (key == "tags")
                p.tags = s;
            else if (key == "notes")
                p.notes = s;
        }

        r.skipWhitespace();
        r.consume (',');
    }
}

// Writes one line such as   "name": "Lead \"A\"",  which always ends in a comma because the values
// object is written after every text field.
void appendTextField (std::string& out, const char* key, const std::string& value)
{
    out += "  \"";
    out += key;
    out += "\": \"";
    out += PresetEngine::esc (value);
    out += "\",\n";
}
} // namespace

PresetEngine::PresetEngine (std::string name, std::string version, std::vector<ParamDef> defs)
    : pluginName (std::move (name)), pluginVersion (std::move (version)), params (std::move (defs))
{
    for (const auto& d : params)
        knownIds.insert (d.id);
}

bool PresetEngine::parse (std::string_view text, Preset& preset, std::string* error)
{
    try
    {
        Preset fresh;
        auto message = parseInto (text, fresh);
        if (message.empty())
        {
            // Only a full success replaces the caller's preset, so a failed parse leaves it
            // exactly as it was.
            preset = std::move (fresh);
            return true;
        }
        if (error != nullptr)
            *error = std::move (message);
    }
    catch (...) // only allocation can fail here, and only on absurd input
    {
        if (error != nullptr)
        {
            try { *error = "out of memory"; }
            catch (...) {}
        }
    }
    return false;
}

std::string PresetEngine::serialize (const Preset& preset)
{
    std::string out = "{\n";
    out += "  \"format\": " + std::to_string (preset.format) + ",\n";
    appendTextField (out, "plugin", preset.plugin);
    appendTextField (out, "pluginVersion", preset.pluginVersion);
    appendTextField (out, "name", preset.name);
    appendTextField (out, "author", preset.author);
    appendTextField (out, "tags", preset.tags);
    appendTextField (out, "notes", preset.notes);
    out += "  \"values\": {\n";
    std::size_t left = preset.values.size();
    for (const auto& [key, value] : preset.values)
    {
        out += "    \"";
        out += esc (key);
        out += "\": ";
        out += formatNumber (value);
        // left counts down so that only the last entry goes without a trailing comma; an empty map
        // writes an empty object.
        if (--left > 0)
            out += ',';
        out += '\n';
    }
    out += "  }\n}\n";
    return out;
}

// Only the quote, the backslash and the newline are escaped; tabs and every other byte are copied
// raw, and Reader reads them back unchanged.
std::string PresetEngine::esc (std::string_view text)
{
    std::string out;
    out.reserve (text.size());
    for (const char c : text)
    {
        if (c == '"')
            out += "\\\"";
        else if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string PresetEngine::safeFilename (std::string_view name)
{
    std::string out (name);
    for (auto& c : out)
        if (! isFilenameByte (c))
            c = '_';
    // Trailing dots and spaces are stripped after replacement: "Pad.." becomes "Pad.broltpreset",
    // and "..." becomes "Untitled.broltpreset".
    while (! out.empty() && (out.back() == '.' || out.back() == ' '))
        out.pop_back();
    if (out.empty())
        out = "Untitled";
    return out + ".broltpreset";
}

Preset PresetEngine::capture (const ValueMap& values, const std::string& name, const std::string& author,
                              const std::string& tags) const
{
    Preset p;
    p.plugin = pluginName;
    p.pluginVersion = pluginVersion;
    p.format = 1;
    p.name = name;
    p.author = author;
    p.tags = tags;
    // Only ids listed in params are stored, so extra entries in values are dropped; notes stays
    // empty.
    for (const auto& d : params)
    {
        const auto it = values.find (d.id);
        p.values[d.id] = it != values.end() ? it->second : d.def;
    }
    return p;
}

ValueMap PresetEngine::apply (const Preset& preset, ApplyReport* report) const
{
    ValueMap result;
    ApplyReport r;
    for (const auto& d : params)
    {
        const auto it = preset.values.find (d.id);
        if (it != preset.values.end())
        {
            // The value is clamped to the parameter's range: with min 0 and max 1, a stored 1.5 is
            // applied as 1.
            result[d.id] = std::min (std::max (it->second, d.min), d.max);
            ++r.applied;
        }
        else
        {
            result[d.id] = d.def;
            ++r.defaulted;
            r.messages.push_back ("default: " + d.id);
        }
    }
    // Second pass: each preset key that is not a known parameter is counted and reported. Messages
    // therefore list the defaults in params order, followed by the ignored ids in key order.
    for (const auto& entry : preset.values)
    {
        if (knownIds.count (entry.first) == 0)
        {
            ++r.ignored;
            r.messages.push_back ("ignored: " + entry.first);
        }
    }
    // The report is built in every case but handed over only when the caller asked for one.
    if (report != nullptr)
        *report = std::move (r);
    return result;
}
} // namespace brolt
