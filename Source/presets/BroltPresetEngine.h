#pragma once

#include "BroltParamDef.h"
#include "BroltPreset.h"

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace brolt
{
// Reads, writes, captures and applies preset documents. Immutable after construction,
// so any thread may use it. Failures are reported by result and message, never thrown.
class PresetEngine
{
public:
    struct ApplyReport
    {
        int applied = 0;
        int defaulted = 0;
        int ignored = 0;
        std::vector<std::string> messages;
    };

    PresetEngine (std::string pluginName, std::string pluginVersion, std::vector<ParamDef> params);

    // Lenient parse. On success `preset` holds exactly the document; on failure it is left
    // untouched and `error` (when given) receives the reason.
    static bool parse (std::string_view text, Preset& preset, std::string* error = nullptr);

    // The fixed layout: two-space indent, "\n" line ends, values in key order.
    static std::string serialize (const Preset& preset);

    // Escapes only what the parser cannot read raw: quote, backslash, line feed.
    static std::string esc (std::string_view text);

    static std::string safeFilename (std::string_view name);

    // One entry per parameter: the given value where there is one, else the default.
    Preset capture (const ValueMap& values, const std::string& name, const std::string& author,
                    const std::string& tags) const;

    // A value for every parameter: the document's, clamped to range, else the default.
    ValueMap apply (const Preset& preset, ApplyReport* report = nullptr) const;

    const std::string pluginName;
    const std::string pluginVersion;
    const std::vector<ParamDef> params;

private:
    std::unordered_set<std::string> knownIds;
};
} // namespace brolt
