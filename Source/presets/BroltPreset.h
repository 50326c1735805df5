#pragma once

#include <map>
#include <string>

namespace brolt
{
// Parameter path to plain value. std::less<std::string> compares as unsigned bytes,
// which is the key order documents are written in.
using ValueMap = std::map<std::string, double>;

// One preset document. Texts are raw bytes (UTF-8 by convention, never validated).
struct Preset
{
    std::string plugin;
    std::string pluginVersion;
    int format = 1;
    std::string name;
    std::string author;
    std::string tags;
    std::string notes;
    ValueMap values;

    friend bool operator== (const Preset& a, const Preset& b)
    {
        return a.plugin == b.plugin && a.pluginVersion == b.pluginVersion && a.format == b.format
            && a.name == b.name && a.author == b.author && a.tags == b.tags && a.notes == b.notes
            && a.values == b.values;
    }
    friend bool operator!= (const Preset& a, const Preset& b) { return ! (a == b); }
};
} // namespace brolt
