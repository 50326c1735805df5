/*
 * Turns a plug-in version string into one comparable number and brings presets saved by earlier
 * versions up to the current envelope laws. migrate erases the old envelope times, which apply
 * then replaces with defaults, and scales the filter envelope depth by a fixed factor.
 */
#include "OrvanPresetMigration.h"

#include <algorithm>
#include <climits>

namespace OrvanPresetMigration
{
namespace
{
// Leading decimal digits, saturating well above any real version part.
long long leadingNumber (std::string_view part)
{
    constexpr long long cap = INT_MAX;
    long long v = 0;
    for (char c : part)
    {
        if (c < '0' || c > '9')
            break;
        // The cap keeps a long run of digits from overflowing.
        v = std::min (cap, v * 10 + (c - '0'));
    }
    return v;
}
} // namespace

int versionNumber (std::string_view version)
{
    long long parts[3] {};
    int count = 0;
    for (size_t start = 0;;)
    {
        const auto dot = version.find ('.', start);
        if (count < 3)
            parts[count] = leadingNumber (version.substr (start, dot == std::string_view::npos ? dot : dot - start));
        ++count;
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    if (count < 3)
        return -1;
    // Example: "0.9.27" gives 0 + 900 + 27 = 927, the first version on the new envelope scale, and
    // "1.0.0" gives 1000. Minor and patch are not bounded, so "0.10.0" also gives 1000.
    return (int) std::min<long long> (INT_MAX, 1000 * parts[0] + 100 * parts[1] + parts[2]);
}

std::vector<std::string> migrate (brolt::Preset& preset, const std::string& entryName)
{
    std::vector<std::string> lines;
    const int v = versionNumber (preset.pluginVersion);
    const auto savedBy = "[PRESETS] \"" + entryName + "\" was saved by v" + preset.pluginVersion;

    // A missing or malformed version gives -1, so both migrations run for it.
    if (v < firstNewEnvelopeScale)
    {
        int removed = 0;
        for (auto* id : envelopeTimeIds)
            removed += (int) preset.values.erase (id);
        if (removed > 0)
            lines.push_back (savedBy + " (pre-0.9.27 envelope scale): " + std::to_string (removed) + " envelope times reset to defaults");
    }
    if (v < firstNewEnvDepthLaw)
    {
        if (auto it = preset.values.find (envDepthId); it != preset.values.end())
        {
            it->second *= envDepthOldLawFactor;
            lines.push_back (savedBy + " (pre-1.0.0 Env Depth law): Env_Depth x 0.454404");
        }
    }
    return lines;
}
} // namespace OrvanPresetMigration
