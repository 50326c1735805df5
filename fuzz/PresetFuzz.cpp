// Any bytes as a preset document. A refused document changes nothing; a read one applies
// within every parameter's range and survives write -> read -> write unchanged.

#include "FuzzSupport.h"

#include "BroltPresetEngine.h"

#include <cmath>

namespace
{
// Fills every field it sets with recognisable content, so a refused parse that touched any of them
// would no longer compare equal to a fresh sentinel.
brolt::Preset sentinel()
{
    brolt::Preset p;
    p.plugin = "sentinel";
    p.name = "untouched";
    p.values = { { "x", 1.5 } };
    return p;
}

// Exact equality comes first because the relative bound is zero when a is 0; otherwise 1000 and
// 1000.0000005 pass, since their difference 5e-7 is within 1000 × 1e-9 = 1e-6.
bool close (double a, double b) { return a == b || std::abs (a - b) <= std::abs (a) * 1e-9; }
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    orvanfuzz::Plugin::get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using brolt::PresetEngine;
    auto& plugin = orvanfuzz::Plugin::get();
    // Static, so the engine is built from the processor's parameter definitions on the first input
    // and reused by every later one.
    static const PresetEngine engine ("Orvandelium", "1.0.0", plugin.processor().getParamDefs());

    const std::string_view text (reinterpret_cast<const char*> (data), size);
    auto preset = sentinel();
    std::string error;
    // On refusal, the checks below require that preset is left as the sentinel and that error
    // holds a reason.
    if (! PresetEngine::parse (text, preset, &error))
    {
        ORVAN_FUZZ_CHECK (preset == sentinel(), "a refused document changed the preset");
        ORVAN_FUZZ_CHECK (! error.empty(), "a refused document gave no reason");
        return 0;
    }
    for (const auto& v : preset.values)
        ORVAN_FUZZ_CHECK (std::isfinite (v.second), "a non-finite value was read");

    // Must give one value per engine parameter, each within that parameter's min and max, whatever
    // ids or values the document held.
    const auto applied = engine.apply (preset);
    ORVAN_FUZZ_CHECK (applied.size() == engine.params.size(), "apply missed a parameter");
    for (const auto& d : engine.params)
    {
        const double v = applied.at (d.id);
        ORVAN_FUZZ_CHECK (v >= d.min && v <= d.max, "apply left a parameter's range");
    }
    // Starting from defaults keeps one input's values from carrying over into the next.
    plugin.restoreDefaults();
    plugin.processor().applyValues (applied);
    plugin.checkParametersInRange();

    // The written text is what must be stable: serializing the preset read back has to give the
    // same text again, while the raw input may differ from it.
    const auto written = PresetEngine::serialize (preset);
    brolt::Preset back;
    ORVAN_FUZZ_CHECK (PresetEngine::parse (written, back, &error), "a written document did not read back");
    ORVAN_FUZZ_CHECK (PresetEngine::serialize (back) == written, "writing a document read back changed it");
    ORVAN_FUZZ_CHECK (back.plugin == preset.plugin && back.pluginVersion == preset.pluginVersion && back.format == preset.format
                          && back.name == preset.name && back.author == preset.author && back.tags == preset.tags
                          && back.notes == preset.notes && back.values.size() == preset.values.size(),
                      "a document read back differs");
    // Values must come back under the same key, compared within close's relative tolerance rather
    // than bit for bit.
    for (const auto& v : preset.values)
        ORVAN_FUZZ_CHECK (back.values.count (v.first) == 1 && close (v.second, back.values.at (v.first)), "a value read back differs");

    // Whatever the name, the derived file name must hold no slash and no NUL.
    const auto file = PresetEngine::safeFilename (preset.name);
    ORVAN_FUZZ_CHECK (file.find ('/') == std::string::npos && file.find ('\0') == std::string::npos, "a preset name escapes its folder");
    return 0;
}
