/*
 * Builds the plug-in's host parameters by walking the UI description of each DSP block and merging
 * controls that share a path into one binding, whose value is then written to every matching zone.
 * Voice blocks are walked first, then globals, effects and master. That order sets the order of
 * the parameters and decides which control's init and range a shared path takes. The same walk
 * collects each voice's freq, gain and gate zones and the hidden host zones. The last three
 * functions convert between the parameters and a path-to-plain-value map used for presets.
 */
#include "PluginProcessor.h"
#include "OrvanPresetMigration.h"

#include "FaustPathWalker.h"

namespace
{
// A range whose ends coincide (a menu with a single item) would divide by zero
// when normalised; such a parameter simply always sits at its one value.
juce::NormalisableRange<float> rangeFor (float min, float max, float step)
{
    // Steps below 1 are dropped, so such controls are continuous. A step of 1 or more, such as 1
    // on a menu, makes the range snap to whole steps.
    const float interval = step >= 1.0f ? step : 0.0f;
    if (max > min)
        return { min, max, interval };

    // Here the to-normalised conversion always gives 0, and the from-normalised and snapping
    // lambdas always give min, so any stored value reads back as min.
    return { min, max,
             [] (float start, float, float) { return start; },
             [] (float, float, float) { return 0.0f; },
             [] (float start, float, float) { return start; } };
}
} // namespace

void OrvandeliumAudioProcessor::walkBlock (dsp& block, juce::AudioProcessorValueTreeState::ParameterLayout& layout, FaustPathWalker& walker)
{
    block.buildUserInterface (&walker);

    for (auto& c : walker.controls)
    {
        // A path already seen, such as the same control in each voice, only adds its zone, so one
        // parameter drives every copy.
        if (auto found = bindingIndex.find (c.path); found != bindingIndex.end())
        {
            bindings[(size_t) found->second].zones.push_back (c.zone);
            continue;
        }

        bindingIndex[c.path] = (int) bindings.size();
        bindings.push_back ({ c.path, { c.zone }, nullptr });
        paramDefs.push_back ({ c.path, (double) c.init, (double) c.min, (double) c.max });

        // The path serves as both parameter ID and name. Toggles become bool parameters that start
        // on when init is at least 0.5.
        const juce::ParameterID id { c.path, 1 };
        if (c.toggle)
            layout.add (std::make_unique<juce::AudioParameterBool> (id, c.path, c.init >= 0.5f));
        else
            layout.add (std::make_unique<juce::AudioParameterFloat> (id, c.path, rangeFor (c.min, c.max, c.step), c.init));
    }
}

void OrvandeliumAudioProcessor::buildRegistry (juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    for (int i = 0; i < numVoices; ++i)
    {
        auto& v = voice (i);
        for (auto* block : v.blocks())
        {
            FaustPathWalker w;
            walkBlock (*block, layout, w);
            // A block without a freq, gain or gate control adds nothing to that list.
            auto take = [&w] (const char* label, std::vector<float*>& into) {
                if (auto it = w.voiceControls.find (label); it != w.voiceControls.end())
                    into.push_back (it->second);
            };
            take ("freq", v.freqZones);
            take ("gain", v.gainZones);
            take ("gate", v.gateZones);
        }
    }

    const auto shared = graph->sharedBlocks();
    {
        FaustPathWalker w;
        walkBlock (*shared.globals, layout, w);
        noteOnCountZone = w.hiddenZone ("/Orvandelium/Host/Note_On_Count");
        keysHeldZone = w.hiddenZone ("/Orvandelium/Host/Keys_Held");
    }

    for (auto* block : shared.effects)
    {
        FaustPathWalker w;
        walkBlock (*block, layout, w);
    }

    {
        FaustPathWalker w;
        walkBlock (*shared.master, layout, w);
        versionZone = w.hiddenZone ("/Orvandelium/Meta/Version");
    }

    // tempoBinding points into bindings, so it stays valid only while that vector is not grown
    // again.
    if (auto it = bindingIndex.find ("/Orvandelium/Master/BPM"); it != bindingIndex.end())
    {
        tempoZones = bindings[(size_t) it->second].zones;
        tempoBinding = &bindings[(size_t) it->second];
    }
}

// Values are plain rather than normalised, keyed by parameter ID (the DSP path). Parameters that
// are not ranged are skipped.
std::map<std::string, double> OrvandeliumAudioProcessor::captureCurrentValues() const
{
    std::map<std::string, double> values;
    for (auto* p : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            values[ranged->getParameterID().toStdString()] = (double) ranged->convertFrom0to1 (ranged->getValue());
    return values;
}

void OrvandeliumAudioProcessor::applyValues (const std::map<std::string, double>& values)
{
    for (auto* p : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (auto it = values.find (ranged->getParameterID().toStdString()); it != values.end() && std::isfinite (it->second))
            {
                // Paths missing from the map and non-finite values leave the parameter as it is.
                // The rest are snapped first; for example, 1.6 on a 0 to 3 range with step 1
                // becomes 2.
                const auto& range = ranged->getNormalisableRange();
                const float plain = range.snapToLegalValue ((float) it->second);
                ranged->setValueNotifyingHost (ranged->convertTo0to1 (plain));
            }
}

const std::vector<juce::String>& OrvandeliumAudioProcessor::envelopeTimeParamIds()
{
    static const std::vector<juce::String> ids (OrvanPresetMigration::envelopeTimeIds.begin(),
                                                OrvanPresetMigration::envelopeTimeIds.end());
    return ids;
}
