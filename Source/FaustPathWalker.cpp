/*
 * Builds parameter paths while a Faust UI walk opens and closes boxes, and files each widget's
 * zone into one of three places: the hidden controls, the voice's freq/gain/gate, or the ordinary
 * control list. A zone must be declared hidden before its widget is added, since addWidget checks
 * the set at that moment.
 */
#include "FaustPathWalker.h"

#include <cstring>

static std::string safeText (const char* s) { return s != nullptr ? s : ""; }

void FaustPathWalker::pushBox (const char* label)
{
    // A slash inside a label stays one path component.
    pushLabel (replaceCharList (safeText (label), { '/' }, '_'));
}

// An unmatched close on an empty label stack leaves the stack unchanged.
void FaustPathWalker::closeBox()
{
    if (! fControlsLevel.empty())
        popLabel();
}

std::string FaustPathWalker::fullPath (const std::string& label)
{
    // A path that already starts with "/Orvandelium/" is kept as it is; any other path gets
    // "/Orvandelium" put in front of it.
    auto p = buildPath (replaceCharList (label, { '/' }, '_'));
    static const std::string root = "/Orvandelium/";
    if (p.compare (0, root.size(), root) != 0)
        p = "/Orvandelium" + p;
    return p;
}

float* FaustPathWalker::hiddenZone (const std::string& path) const
{
    for (auto& [p, z] : hiddenControls)
        if (p == path)
            return z;
    return nullptr;
}

void FaustPathWalker::declare (float* zone, const char* key, const char*)
{
    if (zone != nullptr && key != nullptr && std::strcmp (key, "hidden") == 0)
        hiddenZones.insert (zone);
}

void FaustPathWalker::addWidget (const char* label, float* zone, float init, float min, float max, float step, bool toggle)
{
    const auto l = safeText (label);

    // Hidden is checked before the voice names, so a hidden "gate" lands only in hiddenControls.
    if (hiddenZones.count (zone) != 0)
    {
        hiddenControls.emplace_back (fullPath (l), zone);
        return;
    }

    if (l == "freq" || l == "gain" || l == "gate")
    {
        // Keyed by the bare label, not the path, so a repeated name keeps the last zone.
        voiceControls[l] = zone;
        return;
    }

    controls.push_back ({ fullPath (l), zone, init, min, max, step, toggle });
}
