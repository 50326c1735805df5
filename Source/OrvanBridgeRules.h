#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <string>

// The page bridge's value rules and statement texts, free of any window.
namespace OrvanBridgeRules
{
constexpr const char* nebulaModePath = "/Orvandelium/Nebula/Mode";
constexpr const char* bpmPath = "/Orvandelium/Master/BPM";
constexpr int nebulaModeCount = 12;

// Per menu parameter, the page's option labels in index order.
const std::map<juce::String, juce::StringArray>& menuOptionsInOrder();

// The page's Nebula mode menu differs from the blocks' one; neither mapping is a bijection.
int nebulaModeUiIndexToFaustIndex (int uiIndex);
int nebulaModeFaustIndexToUiIndex (int faustIndex);

// The plain value for what the page sent for `path`: a menu label becomes its index
// (0 when unknown), anything else counts as a number. Nothing for a non-finite number.
std::optional<float> valueFromPage (const juce::String& path, const juce::var& raw);
// The value the page shows for a plain parameter value.
float valueForPage (const juce::String& path, float value);

juce::String decimals (double value, int places);

// True when a JSON text holds a number whose integer part or exponent has more digits
// than the framework's JSON reader can hold (it keeps them in a 64-bit and a 32-bit
// integer, and overflows). No page of ours sends one; such a post is refused whole.
// Reads bytes, so text that is not valid UTF-8 is read safely too.
bool hasOverlongNumber (const std::string& json);
// Whether an event post may reach the JSON reader: strict UTF-8 (the reader trusts lead
// bytes) and no overlong number.
bool isReadablePost (const std::string& body);

juce::String setParamStatement (const juce::String& path, float pageValue);
juce::String presetStateStatement (const juce::var& state);
juce::String buildInfoStatement (const juce::String& buildText);

inline juce::String text (const juce::String& s) { return s; }
inline juce::String text (const std::string& s) { return juce::String::fromUTF8 (s.c_str(), (int) s.size()); }

// The object the page's preset strip and browser show. `Entries` holds rows with
// name, author, tags (text) and isFactory.
template <typename View, typename Entries>
juce::var presetState (const View& view, const Entries& entries)
{
    juce::Array<juce::var> list;
    int index = 0;
    for (const auto& e : entries)
    {
        auto* row = new juce::DynamicObject();
        row->setProperty ("index", index++);
        row->setProperty ("tier", e.isFactory ? "factory" : "user");
        row->setProperty ("name", text (e.name));
        row->setProperty ("author", text (e.author));
        row->setProperty ("tags", text (e.tags));
        list.add (juce::var (row));
    }
    auto* state = new juce::DynamicObject();
    state->setProperty ("name", text (view.name));
    state->setProperty ("author", text (view.author));
    state->setProperty ("tags", text (view.tags));
    state->setProperty ("modified", view.modified);
    state->setProperty ("list", list);
    return juce::var (state);
}
}
