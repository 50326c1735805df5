/*
 * Maps request paths to the page's embedded resource names and MIME types, and builds the page
 * text with a script placed ahead of its own. Lookups scan one fixed table. The same table also
 * backs begin and end, so iteration follows the table's order. Script placement looks for an
 * opening head tag first, then an html tag, and falls back to offset zero. The search ignores
 * case, but the returned offset indexes the unchanged page text.
 */
#include "OrvanPageResources.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace OrvanPageResources
{
namespace
{
// Shared by the four script entries, so their MIME type is spelled once.
constexpr const char* javascript = "application/javascript";

// Order here is the order begin/end yield; find takes the first matching entry, so each path
// should appear once.
constexpr Entry table[] = {
    { "/", pageResourceName, "text/html" },
    { "/support.js", "support_js", javascript },
    { "/assets/bg.jpg", "bg_jpg", "image/jpeg" },
    { "/assets/knob.png", "knob_png", "image/png" },
    { "/assets/slider02.png", "slider02_png", "image/png" },
    { "/vendor/react.production.min.js", "react_production_min_js", javascript },
    { "/vendor/react-dom.production.min.js", "reactdom_production_min_js", javascript },
    { "/vendor/babel.min.js", "babel_min_js", javascript },
};

// Position just past the first opening tag `name` (case-insensitive), or npos.
std::size_t afterOpeningTag (const std::string& text, const std::string& name)
{
    // The lowercased copy has the same length as text, so any position found here is also a valid
    // position in the original.
    std::string lower (text.size(), ' ');
    // The unsigned char parameter keeps std::tolower defined for bytes above 127.
    std::transform (text.begin(), text.end(), lower.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    // Restarting one past each hit visits every occurrence, so a "<header" before "<head>" is
    // passed over rather than ending the search.
    for (std::size_t at = lower.find ("<" + name); at != std::string::npos; at = lower.find ("<" + name, at + 1))
    {
        // The character after the name decides the match; past the end it is '\0', which is
        // neither '>' nor space, so a trailing "<head" is rejected.
        const char next = at + 1 + name.size() < lower.size() ? lower[at + 1 + name.size()] : '\0';
        if (next == '>' || std::isspace ((unsigned char) next))
        {
            // Attributes are skipped by jumping to the next '>', e.g. "<head lang=x>" yields the
            // index just after its '>'; an unclosed tag yields npos.
            const std::size_t close = lower.find ('>', at);
            return close == std::string::npos ? std::string::npos : close + 1;
        }
    }
    return std::string::npos;
}
}

// Together with end, exposes the table as a pointer range for range-for loops.
const Entry* begin() { return std::begin (table); }
const Entry* end() { return std::end (table); }

const Entry* find (const std::string& path)
{
    // An empty path is looked up as "/", so it finds the page entry.
    const std::string key = path.empty() ? "/" : path;
    for (const Entry& e : table)
        if (key == e.path)
            return &e;
    return nullptr;
}

std::string withScriptFirst (const char* page, std::size_t size, const std::string& script)
{
    // The bytes are copied, so the embedded page itself is never altered; size need not end at a
    // terminator.
    std::string text (page, size);
    std::size_t at = afterOpeningTag (text, "head");
    if (at == std::string::npos)
        at = afterOpeningTag (text, "html");
    if (at == std::string::npos)
        at = 0;
    // The script text is placed between the tags as given, without escaping.
    return text.insert (at, "<script>" + script + "</script>");
}
}
