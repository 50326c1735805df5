/*
 * Saves and restores plugin state as a binary frame: four magic bytes, a little-endian 32-bit
 * length, the UTF-8 XML text and a trailing zero byte. Saving takes the parameter tree's XML and
 * stamps the preset identity, DSP build, depth law and state version on its root. Loading checks
 * the frame and the text, parses them, requires the root tag to match the tree's type, then writes
 * each PARAM by id into a copy of the tree. It migrates old values, clamps them to range and swaps
 * the copy in as one step. Everything skipped is logged as dropped, and any exception is caught
 * and logged.
 */
#include "PluginProcessor.h"
#include "OrvanStateTextCheck.h"
#include "OrvanPresetMigration.h"

namespace
{
// setStateInformation rejects any data whose first four bytes differ from these.
const char stateMagic[4] = { 'V', 'C', '2', '!' };
const juce::Identifier presetNameAttr ("orvanPresetName"), presetAuthorAttr ("orvanPresetAuthor"),
    presetTagsAttr ("orvanPresetTags"), dspBuildAttr ("orvanDspBuild"), envDepthLawAttr ("orvanEnvDepthLaw"),
    stateVersionAttr ("orvanStateVersion");

// True only for the six root attributes written here; every other root attribute is logged as
// dropped.
bool isOwnAttribute (const juce::String& name)
{
    for (auto& a : { presetNameAttr, presetAuthorAttr, presetTagsAttr, dspBuildAttr, envDepthLawAttr, stateVersionAttr })
        if (name == a.toString())
            return true;
    return false;
}

// A number as String::getDoubleValue reads it. JUCE gathers the exponent in an
// int, which a crafted "1e99999999999" overflows; past four significant
// digits every exponent gives infinity or zero, so a longer one is read as
// 9999, which gives the same.
double doubleFromText (const juce::String& text)
{
    auto s = text.toStdString();
    const auto e = s.find_first_of ("eE");
    // An e counts as an exponent only after a digit or a point, so an e inside other text is left
    // alone.
    if (e != std::string::npos && e > 0 && (juce::CharacterFunctions::isDigit (s[e - 1]) || s[e - 1] == '.'))
    {
        // Steps past one sign; in "1e-000123456", digits points at the first 0 after the '-'.
        auto digits = e + 1 + (e + 1 < s.size() && (s[e + 1] == '+' || s[e + 1] == '-') ? 1 : 0);
        auto significant = digits;
        // Leading zeros do not change the exponent, so they are not counted toward the four
        // digits.
        while (significant < s.size() && s[significant] == '0')
            ++significant;
        auto end = significant;
        while (end < s.size() && juce::CharacterFunctions::isDigit (s[end]))
            ++end;
        // In "1e-000123456" the six digits 123456 exceed four, so everything from after the sign
        // to the end becomes 9999, giving "1e-9999". That reads as zero, just as the longer
        // exponent would.
        if (end - significant > 4)
            s.replace (digits, end - digits, "9999");
    }
    return juce::String (s).getDoubleValue();
}

int intAttribute (const juce::XmlElement& e, const juce::Identifier& name, int fallback)
{
    // An attribute that is missing gives the fallback, while one that is present is parsed even if
    // it holds no number.
    return e.hasAttribute (name.toString()) ? e.getStringAttribute (name).getIntValue() : fallback;
}
} // namespace

OrvandeliumAudioProcessor::PresetView OrvandeliumAudioProcessor::getPresetView() const
{
    // The lock keeps a concurrent replacePresetView from producing a half-copied view.
    const juce::ScopedLock sl (presetLock);
    return presetView;
}

void OrvandeliumAudioProcessor::replacePresetView (const PresetView& view)
{
    {
        const juce::ScopedLock sl (presetLock);
        presetView = view;
        presetView.modified = false;
    }
    // Counted after the lock is released, so a reader that sees the new count and then locks gets
    // the new view.
    ++presetRevision;
}

void OrvandeliumAudioProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    try
    {
        auto xml = parameters->copyState().createXml();
        // With no XML nothing is written, and destination keeps its earlier contents.
        if (xml == nullptr)
            return;

        const auto view = getPresetView();
        xml->setAttribute (presetNameAttr, view.name);
        xml->setAttribute (presetAuthorAttr, view.author);
        xml->setAttribute (presetTagsAttr, view.tags);
        // A stored -1 later parses as dspBuild <= 926, so reloading such a state resets the
        // envelope times.
        xml->setAttribute (dspBuildAttr, versionZone != nullptr ? juce::String ((int) std::lroundf (*versionZone)) : juce::String ("-1"));
        // Writing the current formats means a reload takes neither the depth-law nor the legacy
        // path.
        xml->setAttribute (envDepthLawAttr, "2");
        xml->setAttribute (stateVersionAttr, "2");

        // The header is added by hand because toString is told to leave it out.
        const auto text = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> ")
                        + xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
        const auto utf8 = text.toRawUTF8();
        // The length in UTF-8 bytes, not in characters.
        const auto length = (uint32_t) std::strlen (utf8);

        juce::MemoryBlock blob;
        blob.append (stateMagic, 4);
        // Least significant byte first: a length of 300 (0x12C) is stored as 2C 01 00 00.
        const uint8_t le[4] = { uint8_t (length), uint8_t (length >> 8), uint8_t (length >> 16), uint8_t (length >> 24) };
        blob.append (le, 4);
        blob.append (utf8, length);
        // The trailing zero ends the text as a C string; the loader cuts at the first zero anyway.
        blob.append ("", 1);
        // destination is replaced only after the whole frame is built, so a throw leaves it
        // untouched.
        destination = std::move (blob);
    }
    catch (...)
    {
        log ("[STATE] getStateInformation threw; nothing written");
    }
}

void OrvandeliumAudioProcessor::setStateInformation (const void* data, int size)
{
    try
    {
        std::unique_ptr<juce::XmlElement> root;
        const auto* bytes = static_cast<const uint8_t*> (data);
        // Nine bytes is the minimum: four of magic, four of length and at least one byte of text.
        if (bytes != nullptr && size >= 9 && std::memcmp (bytes, stateMagic, 4) == 0)
        {
            const uint32_t stored = uint32_t (bytes[4]) | uint32_t (bytes[5]) << 8 | uint32_t (bytes[6]) << 16 | uint32_t (bytes[7]) << 24;
            // A stored length of zero is rejected.
            if (stored >= 1)
            {
                // Capped at the bytes present after the eight-byte header; a stored 1000 with 50
                // bytes in all gives 42.
                const auto length = (size_t) std::min<uint64_t> (stored, (uint64_t) size - 8);
                std::string_view text (reinterpret_cast<const char*> (bytes + 8), length);
                text = text.substr (0, text.find ('\0')); // the parser reads no further
                if (OrvanStateTextCheck::isAcceptable (text))
                    root = juce::XmlDocument::parse (juce::String::fromUTF8 (text.data(), (int) text.size()));
            }
        }
        // Anything that fails to frame, pass the text check, parse or match the tree's tag leaves
        // every parameter and the preset view unchanged.
        if (root == nullptr || ! root->getTagName().equalsIgnoreCase (parameters->state.getType().toString()))
        {
            log ("[STATE] setStateInformation ignored: not a Orvandelium state (" + juce::String (size) + " bytes)");
            return;
        }

        // Missing attributes give every migration: version 0 is legacy, build 0 is at most 926,
        // and law 1 is the old depth law.
        const int stateVersion = intAttribute (*root, stateVersionAttr, 0);
        const int dspBuild = intAttribute (*root, dspBuildAttr, 0);
        const int envDepthLaw = intAttribute (*root, envDepthLawAttr, 1);
        const bool legacy = stateVersion < 2;

        auto view = getPresetView();
        PresetView next;
        // Without a name attribute the current name is kept.
        next.name = root->hasAttribute (presetNameAttr.toString()) ? root->getStringAttribute (presetNameAttr) : view.name;
        // A legacy state clears author and tags even when it holds them; a newer one falls back to
        // the current values.
        next.author = legacy ? juce::String() : root->getStringAttribute (presetAuthorAttr, view.author);
        next.tags = legacy ? juce::String() : root->getStringAttribute (presetTagsAttr, view.tags);
        next.modified = false;

        juce::StringArray dropped;
        for (int i = 0; i < root->getNumAttributes(); ++i)
            if (! isOwnAttribute (root->getAttributeName (i)))
                dropped.add ("@" + root->getAttributeName (i));
        if (legacy)
        {
            if (root->hasAttribute (presetAuthorAttr.toString()))
                dropped.add ("@orvanPresetAuthor (legacy)");
            if (root->hasAttribute (presetTagsAttr.toString()))
                dropped.add ("@orvanPresetTags (legacy)");
        }

        const auto& envelopeIds = envelopeTimeParamIds();
        // Writing into a copy means the live tree changes once, in replaceState, rather than
        // parameter by parameter.
        auto copy = parameters->copyState();
        int restored = 0;
        for (auto* child : root->getChildIterator())
        {
            if (! child->getTagName().equalsIgnoreCase ("PARAM"))
            {
                dropped.add ("<" + child->getTagName() + ">");
                continue;
            }
            const auto id = child->getStringAttribute ("id");
            auto* param = parameters->getParameter (id);
            if (param == nullptr || ! child->hasAttribute ("value"))
            {
                dropped.add ("PARAM " + id);
                continue;
            }
            // doubleFromText keeps an oversized exponent from overflowing while it is read.
            double v = doubleFromText (child->getStringAttribute ("value"));
            // NaN and infinity are dropped instead of being clamped.
            if (! std::isfinite (v))
            {
                dropped.add ("PARAM " + id + " (non-finite)");
                continue;
            }
            // Envelope times saved before build 927 used another scale.
            if (dspBuild <= 926 && std::find (envelopeIds.begin(), envelopeIds.end(), id) != envelopeIds.end())
                v = param->convertFrom0to1 (param->getDefaultValue());
            if (envDepthLaw < 2 && id == OrvanPresetMigration::envDepthId)
                v *= OrvanPresetMigration::envDepthOldLawFactor;

            const auto& range = param->getNormalisableRange();
            // Clamped in plain units; a saved value beyond the range's end becomes range.end.
            v = juce::jlimit ((double) range.start, (double) range.end, v);
            auto target = copy.getChildWithProperty ("id", id);
            // A known id that has no child in the copy is skipped and not counted as restored.
            if (target.isValid())
            {
                target.setProperty ("value", v, nullptr);
                ++restored;
            }
        }

        // Parameters that the saved state lacks keep their current values, since the copy started
        // from the current state.
        parameters->replaceState (copy);

        replacePresetView (next);

        auto line = "[STATE] restored " + (legacy ? juce::String ("LEGACY") : "v" + juce::String (stateVersion)) + " state ("
                  + juce::String (size) + " bytes): " + juce::String (restored) + " params by ID, preset \"" + next.name + "\"";
        if (! dropped.isEmpty())
            line << "; dropped: " << dropped.joinIntoString (", ");
        log (line);
    }
    catch (...)
    {
        log ("[STATE] setStateInformation threw; current state kept");
    }
}
