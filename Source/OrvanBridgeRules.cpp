/*
 * Converts parameter values between the page's form and the blocks' form, screens posted JSON
 * before the framework's reader parses it, and builds the JavaScript statements sent to the page.
 * Menu labels come from one static table keyed by parameter path. The Nebula mode menu also passes
 * through two index tables, because the page and the blocks order it differently. The statement
 * builders run every text through the JSON writer, so paths and names become string literals.
 */
#include "OrvanBridgeRules.h"
#include "OrvanStrictUtf8.h"

#include <cmath>

namespace OrvanBridgeRules
{
namespace
{
constexpr int uiToFaust[nebulaModeCount] = { 0, 1, 2, 7, 9, 3, 10, 10, 10, 4, 7, 11 };
constexpr int faustToUi[nebulaModeCount] = { 0, 1, 2, 5, 9, 9, 9, 10, 10, 10, 8, 11 };

// An out-of-range index is pulled to the nearest end first; for example, -3 reads entry 0 and 40
// reads entry 11.
int clampMode (int i) { return juce::jlimit (0, nebulaModeCount - 1, i); }

// Every integer of up to 18 digits fits a signed 64-bit integer.
constexpr int maxIntegerDigits = 18;
// The reader gathers an exponent in a 32-bit int; any exponent past four
// digits is out of a double's range anyway.
constexpr int maxExponentDigits = 4;
}

const std::map<juce::String, juce::StringArray>& menuOptionsInOrder()
{
    // Built once on first call. The position of a label within its row is the index it maps to, so
    // reordering a row changes which index each label means.
    static const std::map<juce::String, juce::StringArray> table {
        { "/Orvandelium/LFO/Wave", { "Sin", "Saw", "Sqr", "Rnd" } },
        { "/Orvandelium/Pitch/LFO_Target", { "VCO1", "VCO2", "Both" } },
        { "/Orvandelium/VCO1/Range", { "16'", "8'", "4'", "2'" } },
        { "/Orvandelium/VCO1/Wave", { "Saw", "Pulse", "Tri", "Square" } },
        { "/Orvandelium/VCO2/Range", { "16'", "8'", "4'", "2'", "LOW" } },
        { "/Orvandelium/VCO2/Wave", { "Saw", "Pulse", "Tri", "Noise" } },
        { "/Orvandelium/PWM/Source", { "Manual", "LFO", "ENV-1" } },
        { "/Orvandelium/Mixer/Sub_Type", { "Sq-1oct", "Sq-2oct", "Pulse-2oct" } },
        { "/Orvandelium/Mixer/Noise_Src", { "Noise", "Ring Mod" } },
        { "/Orvandelium/HPF/Position", { "Boost", "Flat", "Step2", "Step3" } },
        { "/Orvandelium/VCF/Mode", { "LP", "BP", "HP" } },
        { "/Orvandelium/VCF/Env_Polarity", { "+", juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92")) } },   // U+2212
        { "/Orvandelium/VCF/Slope", { "24dB", "12dB" } },
        { "/Orvandelium/Env1/Type", { "RC analog", "Stepped firmware" } },
        { "/Orvandelium/Env2/Type", { "RC analog", "Stepped firmware" } },
        { "/Orvandelium/VCA/Mode", { "Env", "Gate" } },
        { "/Orvandelium/Ensemble/Position", { "Off", "Pre-filt", "Post-filt" } },
        { "/Orvandelium/Chorus/Direct", { "Vibrato", "Chorus" } },
        { "/Orvandelium/Nebula/Sync_Div", { "1/1", "1/2.", "1/2", "1/4.", "1/2T", "1/4", "1/8.", "1/4T", "1/8",
                                            "1/16.", "1/8T", "1/16", "1/16T", "1/32", "1/32T" } },
        { "/Orvandelium/Play/Mode", { "POLY-1", "POLY-2", "UNISON", "SOLO" } },
        { nebulaModePath, { "H1", "H2", "H3", "H12", "H13", "H23", "H123", "ALL", "ALL+R", "H1+R", "H12+R", "R" } },
    };
    return table;
}

int nebulaModeUiIndexToFaustIndex (int uiIndex) { return uiToFaust[clampMode (uiIndex)]; }
int nebulaModeFaustIndexToUiIndex (int faustIndex) { return faustToUi[clampMode (faustIndex)]; }

std::optional<float> valueFromPage (const juce::String& path, const juce::var& raw)
{
    if (raw.isString())
    {
        // An unknown path or label gives index 0; for example, "Tri" for "/Orvandelium/VCO1/Wave"
        // gives 2.
        int position = 0;
        const auto& table = menuOptionsInOrder();
        if (auto row = table.find (path); row != table.end())
            position = juce::jmax (0, row->second.indexOf (raw.toString()));   // StringArray::indexOf is case-sensitive
        // Only the Nebula mode index is remapped into the blocks' order.
        return (float) (path == nebulaModePath ? nebulaModeUiIndexToFaustIndex (position) : position);
    }
    // Any var that is not a string is read through its double conversion.
    const double number = (double) raw;
    // A finite double beyond float range would turn into infinity on the cast, so it is refused
    // like NaN.
    if (! std::isfinite (number) || std::abs (number) > std::numeric_limits<float>::max())
        return std::nullopt;
    return (float) number;
}

float valueForPage (const juce::String& path, float value)
{
    if (path == nebulaModePath)
        return (float) nebulaModeFaustIndexToUiIndex ((int) std::lround (value));   // halves away from zero
    return value;
}

juce::String decimals (double value, int places)
{
    // Fixed-point text with `places` decimals rather than scientific notation.
    return juce::String (value, places, false);
}

bool hasOverlongNumber (const std::string& json)
{
    // A scanner over digit runs: part records which piece of a number the current run belongs to.
    // Strings are skipped with escape handling, so digits inside them never count.
    enum class Part { none, integer, fraction, exponent };
    Part part = Part::none;
    bool inString = false, escaped = false;
    int digits = 0;
    const auto isDigit = [] (char c) { return c >= '0' && c <= '9'; };
    const auto isE = [] (char c) { return c == 'e' || c == 'E'; };
    char before = 0, beforeThat = 0;
    for (const char c : json)
    {
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
        {
            inString = true;
            part = Part::none;
        }
        else if (isDigit (c))
        {
            // A new digit run starts here; the character before it, and the one before that for a
            // signed exponent, decides the run's kind.
            if (! isDigit (before))
            {
                digits = 0;
                // For example, "1.2345" counts "1" as integer and "2345" as an unlimited fraction,
                // while "1e-0005" counts only the exponent's final 5. A run after a '+' that does
                // not follow an e keeps part as none and goes uncounted.
                if (before == '.')
                    part = Part::fraction;
                else if (isE (before) || ((before == '+' || before == '-') && isE (beforeThat)))
                    part = Part::exponent;
                else if (before != '+')
                    part = Part::integer;
            }
            // The reader's exponent counter skips leading zeros.
            if (part == Part::integer && ++digits > maxIntegerDigits)
                return true;
            // For example, a 19-digit integer part trips the check above, and "1e12345" trips this
            // one on its fifth exponent digit.
            if (part == Part::exponent && (digits > 0 || c != '0') && ++digits > maxExponentDigits)
                return true;
        }
        else
        {
            // Any other character ends the current run.
            part = Part::none;
        }
        // Updated for characters inside strings too, so a digit right after a closing quote starts
        // an integer run.
        beforeThat = before;
        before = c;
    }
    return false;
}

bool isReadablePost (const std::string& body)
{
    // The UTF-8 check runs first, and the number scan runs only on text that passed it.
    return OrvanStrictUtf8::isValid (body) && ! hasOverlongNumber (body);
}

juce::String setParamStatement (const juce::String& path, float pageValue)
{
    // The path goes through the JSON writer, so quotes or backslashes in it stay inside the string
    // literal; the value is written with six decimals.
    return "window.setParam(" + juce::JSON::toString (path) + ", " + decimals (pageValue, 6) + ");";
}

juce::String presetStateStatement (const juce::var& state)
{
    // The typeof guard makes the statement a no-op when the page has not defined the function; the
    // state is written on a single line.
    return "if (typeof window.setPresetState === 'function') window.setPresetState("
           + juce::JSON::toString (state, true) + ");";
}

juce::String buildInfoStatement (const juce::String& buildText)
{
    // Uses the same typeof guard and JSON quoting as presetStateStatement.
    return "if (typeof window.setBuildInfo === 'function') window.setBuildInfo(" + juce::JSON::toString (buildText) + ");";
}
}
