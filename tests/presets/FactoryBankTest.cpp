// The embedded factory bank against the blocks' own control declarations and the
// bank list: every document loads, covers every parameter inside its range, is laid
// out as the bank's files are (not as the serializer writes), and survives a
// serialize round trip.

#include "BroltPresetEngine.h"
#include "OrvandeliumBinaryData.h"

// The blocks are header-only; this target does not link orvan_dsp, so reach them directly.
#include "OrvanChorus501DSP.h"
#include "OrvanEnsPostDSP.h"
#include "OrvanEnsPreDSP.h"
#include "OrvanGlobalsDSP.h"
#include "OrvanMasterDSP.h"
#include "OrvanNebulaMixDSP.h"
#include "OrvanNebulaSpringDSP.h"
#include "OrvanNebulaTape96DSP.h"
#include "OrvanNebulaTapeDSP.h"
#include "OrvanVoiceADSP.h"
#include "OrvanVoiceBDSP.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Every registry path and preset key starts with this. changesFromInit and the layout test strip
// it or add it back using prefix.size().
const std::string prefix = "/Orvandelium/";

// A parameter as the registry makes it: path, range and kind of its first declaration.
struct Declared
{
    // This is the full path after sanitising, always beginning with prefix, and it is the key
    // looked up in Preset::values.
    std::string path;
    // The slider's declared range and step. Buttons and check buttons record 0 to 1 with step 0,
    // so a step of 1 or more marks a whole-number slider.
    float min = 0, max = 0, step = 0;
    // True only for buttons and check buttons. The range test then demands whole values.
    bool toggle = false;
    std::vector<double> menuValues; // empty unless declared with a "menu{...}" style
};

// Collects a block's parameters by the path rules the processor uses.
class ParamCollector : public UI
{
public:
    // Holds one entry per visible widget, in the order the block builds its interface. Paths
    // repeated across blocks are left for registry to drop.
    std::vector<Declared> params;

    // Each open pushes its label with slashes replaced, and closeBox pops it. boxes is therefore
    // the chain of enclosing group labels that prefixes each parameter path.
    void openTabBox (const char* label) override { push (label); }
    void openHorizontalBox (const char* label) override { push (label); }
    void openVerticalBox (const char* label) override { push (label); }
    // Pops without a check, so it relies on the block's buildUserInterface balancing every open
    // with a close.
    void closeBox() override { boxes.pop_back(); }

    // Both kinds of button are recorded as 0-to-1 toggles, so a preset may hold only whole values
    // for them.
    void addButton (const char* label, FAUSTFLOAT* zone) override { add (label, zone, 0, 1, 0, true); }
    void addCheckButton (const char* label, FAUSTFLOAT* zone) override { add (label, zone, 0, 1, 0, true); }
    // The initial value is dropped; only the range and step matter for range checks. The preset
    // defaults come from the Init table instead.
    void addVerticalSlider (const char* l, FAUSTFLOAT* z, FAUSTFLOAT, FAUSTFLOAT lo, FAUSTFLOAT hi, FAUSTFLOAT st) override
    {
        add (l, z, lo, hi, st, false);
    }
    void addHorizontalSlider (const char* l, FAUSTFLOAT* z, FAUSTFLOAT, FAUSTFLOAT lo, FAUSTFLOAT hi, FAUSTFLOAT st) override
    {
        add (l, z, lo, hi, st, false);
    }
    void addNumEntry (const char* l, FAUSTFLOAT* z, FAUSTFLOAT, FAUSTFLOAT lo, FAUSTFLOAT hi, FAUSTFLOAT st) override
    {
        add (l, z, lo, hi, st, false);
    }
    // Bargraphs and soundfiles are not settable, so they produce no parameter.
    void addHorizontalBargraph (const char*, FAUSTFLOAT*, FAUSTFLOAT, FAUSTFLOAT) override {}
    void addVerticalBargraph (const char*, FAUSTFLOAT*, FAUSTFLOAT, FAUSTFLOAT) override {}
    void addSoundfile (const char*, const char*, Soundfile**) override {}

    void declare (FAUSTFLOAT* zone, const char* key, const char* value) override
    {
        // Only "hidden" and "menu{" styles are kept, and both are keyed by zone. add consults
        // these sets, so a zone's declarations must arrive before its widget is added.
        if (std::strcmp (key, "hidden") == 0)
            hidden.insert (zone);
        else if (std::strcmp (key, "style") == 0 && std::strncmp (value, "menu{", 5) == 0)
            menus[zone] = value;
    }

private:
    // The stack of open group labels, already stripped of slashes.
    std::vector<std::string> boxes;
    // Zones marked hidden; add skips them entirely.
    std::set<FAUSTFLOAT*> hidden;
    // The raw style text of each menu zone, parsed into menuValues in add.
    std::map<FAUSTFLOAT*, std::string> menus;

    // A slash inside a label would otherwise add a path level, so "A/B" becomes "A_B".
    static std::string slashless (std::string s)
    {
        std::replace (s.begin(), s.end(), '/', '_');
        return s;
    }

    void push (const char* label) { boxes.push_back (slashless (label)); }

    void add (const char* label, FAUSTFLOAT* zone, float lo, float hi, float step, bool toggle)
    {
        const std::string l = label;
        // Skips hidden zones and the freq, gain and gate labels that Faust polyphony reserves for
        // note pitch, velocity and gate, whatever box they are in.
        if (hidden.count (zone) != 0 || l == "freq" || l == "gain" || l == "gate")
            return;
        // The path is "/" followed by each open box and then the label. For example, box "VCF" and
        // label "Env Depth" give "/VCF/Env Depth" before sanitising.
        std::string p = "/";
        for (const auto& b : boxes)
            p += b + "/";
        p += slashless (l);
        // Each listed character becomes '_', so "/VCF/Env Depth" becomes "/VCF/Env_Depth".
        for (auto& c : p)
            if (std::strchr (" #*,?[]{}()", c) != nullptr)
                c = '_';
        // A path already under the top-level group is kept as it is. Any other path gets
        // "/Orvandelium" in front; no extra slash is needed because p starts with "/".
        if (p.rfind (prefix, 0) != 0)
            p = "/Orvandelium" + p;

        Declared d { p, lo, hi, step, toggle, {} };
        // Each ':' starts a number read by strtod, which stops at the next separator. A style
        // "menu{'A':0;'B':1}" would give {0, 1}.
        if (auto m = menus.find (zone); m != menus.end())
            for (auto pos = m->second.find (':'); pos != std::string::npos; pos = m->second.find (':', pos + 1))
                d.menuValues.push_back (std::strtod (m->second.c_str() + pos + 1, nullptr));
        // Duplicates within one block are kept here; registry removes them by path.
        params.push_back (d);
    }
};

// Every parameter, first declaration winning, walked in the processor's block order.
std::vector<Declared> registry()
{
    // The order matters, because when several blocks declare the same path, the earliest block's
    // range and kind win.
    std::vector<std::unique_ptr<dsp>> blocks;
    blocks.emplace_back (new OrvanVoiceADSP());
    blocks.emplace_back (new OrvanEnsPreDSP());
    blocks.emplace_back (new OrvanVoiceBDSP());
    blocks.emplace_back (new OrvanGlobalsDSP());
    blocks.emplace_back (new OrvanEnsPostDSP());
    blocks.emplace_back (new OrvanChorus501DSP());
    blocks.emplace_back (new OrvanNebulaTapeDSP());
    blocks.emplace_back (new OrvanNebulaTape96DSP());
    blocks.emplace_back (new OrvanNebulaSpringDSP());
    blocks.emplace_back (new OrvanNebulaMixDSP());
    blocks.emplace_back (new OrvanMasterDSP());

    std::vector<Declared> all;
    std::set<std::string> seen;
    for (auto& b : blocks)
    {
        // Each block gets a fresh collector, so box stacks and hidden or menu zones cannot leak
        // from one block into the next.
        ParamCollector c;
        b->buildUserInterface (&c);
        for (auto& d : c.params)
            if (seen.insert (d.path).second)
                all.push_back (d);
    }
    return all;
}

// The bank list: file number, name, tags, and how many values differ from Init.
struct BankEntry
{
    // This is the file name's two-digit prefix and also the entry's index. The fully-given test
    // reads bankList[c.number], so number must equal position.
    int number;
    const char* name;
    const char* tags;
    // The expected size of changesFromInit for this file; a key missing from Init also counts.
    int changed;
};

// Entry i has number i, from 0 to 76. Tags are compared byte for byte with each file, comma or
// space separated as written here.
const BankEntry bankList[] = {
    { 0, "Init", "init", 0 },
    { 1, "Sereth Drift", "pad,ensemble,warm", 18 },
    { 2, "Ganymede Haze", "pad,pwm,soft", 23 },
    { 3, "Io Glass", "pad,bright,keys-ish", 21 },
    { 4, "Callisto Deep", "pad,dark,sub", 22 },
    { 5, "Europa Shimmer", "pad,tape,reverb", 21 },
    { 6, "Thebe Strings", "pad,strings,slow", 18 },
    { 7, "Amalthea Breath", "pad,noise,airy", 23 },
    { 8, "Himalia Cold", "pad,square,hollow", 20 },
    { 9, "Metis Wash", "pad,wide,unison", 21 },
    { 10, "Adrastea Slow", "pad,lfo,evolving", 21 },
    { 11, "Zeus Cry", "lead,mono,sync", 21 },
    { 12, "Thunderhead", "lead,xmod,metallic", 18 },
    { 13, "Olympus Saw", "lead,classic,glide", 17 },
    { 14, "Ares Pulse", "lead,pwm,aggressive", 19 },
    { 15, "Hermes Quick", "lead,fast,bright", 16 },
    { 16, "Apollo Square", "lead,square,hollow", 18 },
    { 17, "Hades Scream", "lead,resonant,dark", 15 },
    { 18, "Artemis Bell", "lead,bell,xmod", 17 },
    { 19, "Dionysus Wobble", "lead,lfo,wobble", 19 },
    { 20, "Electric Tines-ish", "keys,ep,soft", 20 },
    { 21, "Funk Keys Bite", "keys,funk,pluck", 17 },
    { 22, "Organ Stack", "keys,organ,square", 22 },
    { 23, "Harpsi Pluck", "keys,pluck,bright", 19 },
    { 24, "Chorus Keys", "keys,chorus,wide", 18 },
    { 25, "Piano-ish", "keys,piano,velocity", 16 },
    { 26, "Glass Keys", "keys,glass,bright", 19 },
    { 27, "Reed Piano Warm", "keys,ep,warm", 18 },
    { 28, "Tape Keys", "keys,tape,echo", 22 },
    { 29, "Stringer Homage", "strings,ensemble,classic", 17 },
    { 30, "Cello Section", "strings,low,dark", 19 },
    { 31, "Violin High", "strings,high,bright", 19 },
    { 32, "Pizzicato", "strings,pluck,short", 18 },
    { 33, "Chamber Pulse", "strings,pwm,rich", 22 },
    { 34, "Wide Strings", "strings,unison,huge", 22 },
    { 35, "Tremolo Strings", "strings,tremolo,lfo", 20 },
    { 36, "Tape Strings", "strings,tape,echo", 21 },
    { 37, "Vintage Strings", "strings,aged,lofi", 22 },
    { 38, "Brass Stab", "synth,brass,stab", 14 },
    { 39, "Poly Sync", "synth,sync,bright", 15 },
    { 40, "Chorus Synth", "synth,chorus,80s", 15 },
    { 41, "Noise Sweep", "synth,noise,sweep", 14 },
    { 42, "Sub Square", "synth,square,sub", 15 },
    { 43, "XMod Poly", "synth,xmod,metal", 16 },
    { 44, "PWM Poly", "synth,pwm,moving", 18 },
    { 45, "Dub Stab", "synth,dub,echo", 20 },
    { 46, "Random Mod", "synth,random,lfo", 17 },
    { 47, "Ladder-ish Sub", "bass,sub,fat", 17 },
    { 48, "Square Bass", "bass,square,round", 16 },
    { 49, "Acid Line", "bass,acid,resonant", 17 },
    { 50, "Pluck Bass", "bass,pluck,short", 18 },
    { 51, "Reese", "bass,reese,detuned", 18 },
    { 52, "PWM Bass", "bass,pwm,growl", 18 },
    { 53, "Sync Bass", "bass,sync,edgy", 20 },
    { 54, "Driven Bass", "bass,drive,dirty", 18 },
    { 55, "Tape Bass", "bass,tape,dub", 22 },
    { 56, "Metis Clang", "ring keys", 26 },
    { 57, "Amalthea Furnace", "ring bass drone", 21 },
    { 58, "Io Vibrato Keys", "keys vibrato", 24 },
    { 59, "Europa Runaway", "dub stab fx", 24 },
    { 60, "Ganymede Gate", "perc rhythmic", 22 },
    { 61, "Callisto Cathedral", "pad", 29 },
    { 62, "Thebe Random", "synth sequence", 27 },
    { 63, "Leda Thump Bass", "bass", 21 },
    { 64, "Himalia Cross Bell", "keys bell", 24 },
    { 65, "Elara Width", "lead unison", 30 },
    { 66, "Pasiphae Swell", "pad swell", 24 },
    { 67, "Sinope Acid", "bass acid", 25 },
    { 68, "Carme Drone", "ring drone chaos", 29 },
    { 69, "Ananke Wobble Keys", "keys tape", 25 },
    { 70, "Lysithea Sync", "lead sync", 26 },
    { 71, "Themisto Gated Pad", "pad rhythmic", 26 },
    { 72, "Praxidike Formant", "pluck", 24 },
    { 73, "Kalyke Dub Chord", "dub", 27 },
    { 74, "Aitne Sweep", "fx noise", 22 },
    { 75, "Orthosie Poly Strings", "strings", 25 },
    { 76, "Taygete Engine", "chaos", 38 },
};

// The reference sound in document order: path (without prefix) and value.
const std::pair<const char*, double> initTable[] = {
    { "VCA/Mode", 0 }, { "VCA/Vel_Depth", 0 }, { "Env1/Attack", 0.828 }, { "Env1/Decay", 4.285 },
    { "Env1/Sustain", 0.6098 }, { "Env1/Release", 3.679 }, { "Env1/Curve", 0 }, { "Env1/Type", 0 },
    { "Master/Age", 0.25 }, { "Master/Bend_Range", 2 }, { "Master/Bend_VCF", 0 }, { "Pitch/LFO_Depth", 0 },
    { "Pitch/LFO_Target", 2 }, { "Pitch/Env_Depth", 0 }, { "Ensemble/Position", 0 }, { "Ensemble/Rate", 0.313 },
    { "Ensemble/Depth", 1 }, { "Ensemble/Mix", 0.9 }, { "Play/Mode", 0 }, { "Play/Glide", 0.001 },
    { "Play/Uni_Detune", 12 }, { "Play/Uni_Spread", 0.6 }, { "Settings/VCA_Thump", 0 }, { "Perform/Bend", 0 },
    { "Perform/Mod", 0 }, { "Perform/Mod_VCF", 0 }, { "VCO1/Range", 1 }, { "VCO1/Wave", 0 }, { "VCO2/Range", 1 },
    { "VCO2/Wave", 0 }, { "VCO2/Fine", 0 }, { "VCO2/Sync", 0 }, { "VCO2/Sub_Range", 0 }, { "XMod/Depth", 0 },
    { "PWM/PW", 0.492 }, { "PWM/Depth", 0 }, { "PWM/Source", 0 }, { "Mixer/VCO1", 0.8 }, { "Mixer/VCO2", 0 },
    { "Mixer/Sub", 0 }, { "Mixer/Sub_Type", 0 }, { "Mixer/Noise", 0 }, { "Mixer/Noise_Src", 0 },
    { "HPF/Position", 1 }, { "VCF/Cutoff", 0.7274 }, { "VCF/Resonance", 0.2708 }, { "VCF/Mode", 0 },
    { "VCF/Drive", 0.2 }, { "VCF/Env_Depth", 0.136321 }, { "VCF/Env_Polarity", 0 }, { "VCF/LFO_Depth", 0 },
    { "VCF/Key_Track", 0.5 }, { "VCF/Vel_Depth", 0 }, { "VCF/Slope", 0 }, { "Env2/Attack", 1.354 },
    { "Env2/Decay", 3.89 }, { "Env2/Sustain", 0.1883 }, { "Env2/Release", 3.89 }, { "Env2/Curve", 0 },
    { "Env2/Type", 0 }, { "Master/BPM", 120 }, { "LFO/Rate", 1 }, { "LFO/Delay", 0 }, { "LFO/Wave", 0 },
    { "LFO/Sync", 0 }, { "LFO/Key_Trig", 0 }, { "Perform/Mod_Rate", 5.7 }, { "Master/Volume", 0.8 },
    { "Chorus/On", 0 }, { "Chorus/Intensity", 0.5 }, { "Chorus/Rate_Trim", 1 }, { "Chorus/Direct", 1 },
    { "Chorus/Width", 1 }, { "Nebula/On", 0 }, { "Nebula/Bass_EQ", 0 }, { "Nebula/Treble_EQ", 0 },
    { "Nebula/Wow_Rate", 1 }, { "Nebula/Wow_Depth", 0.3 }, { "Nebula/Flutter_Depth", 0.15 },
    { "Nebula/Tape_Condition", 0.5 }, { "Nebula/Reverb_Tone", 0.5 }, { "Nebula/Reverb_Size", 0.5 },
    { "Nebula/Mode", 10 }, { "Nebula/Repeat_Rate", 375 }, { "Nebula/Intensity", 0.4 }, { "Nebula/Echo_Vol", 0.7 },
    { "Nebula/Reverb_Vol", 0.6 }, { "Nebula/Mix", 0.5 }, { "Nebula/Input_Drive", 0.3 }, { "Nebula/Sync", 0 },
    { "Nebula/Sync_Div", 6 }, { "Settings/Echo_To_Tank", 0 }, { "Settings/Osc_Character", 0 },
    { "Settings/Filter_Model", 0 },
};
// Keyed without the prefix. A map loses the document order, so the layout test walks initTable
// itself.
const std::map<std::string, double> initValues (std::begin (initTable), std::end (initTable));

// Performance strips, tempo and global calibration: no factory sound moves them.
const char* const keptEverywhere[] = {
    "Master/Bend_Range", "Master/Bend_VCF", "Ensemble/Rate", "Perform/Bend", "Perform/Mod", "Perform/Mod_VCF",
    "VCF/Env_Polarity", "Master/BPM", "Perform/Mod_Rate", "Nebula/Input_Drive", "Settings/Osc_Character",
    "Settings/Filter_Model",
};

std::string fileName (const BankEntry& e)
{
    // "%02d " needs at most four bytes for numbers from 0 to 99, so 7 becomes "07 ".
    char num[8];
    std::snprintf (num, sizeof num, "%02d ", e.number);
    // For example, {3, "Io Glass"} gives "03 Io Glass.broltpreset", which must match the embedded
    // resource's original file name exactly.
    return num + std::string (e.name) + ".broltpreset";
}

bool isPresetFile (std::string name)
{
    const std::string ext = ".broltpreset";
    // Lowers a copy, so the match ignores case; the cast to unsigned char keeps tolower defined
    // for bytes above 127.
    std::transform (name.begin(), name.end(), name.begin(), [] (unsigned char c) { return std::tolower (c); });
    // The size check guards compare, so a name shorter than the extension is simply not a preset
    // file.
    return name.size() >= ext.size() && name.compare (name.size() - ext.size(), ext.size(), ext) == 0;
}

// The embedded bytes of a factory file, looked up by its original file name.
std::string embedded (const std::string& file)
{
    namespace bd = Orvandelium_BinaryData;
    // A linear search of the generated resource tables by original file name.
    for (int i = 0; i < bd::namedResourceListSize; ++i)
        if (file == bd::originalFilenames[i])
        {
            int size = 0;
            const char* data = bd::getNamedResource (bd::namedResourceList[i], size);
            // A null resource and a name that matches nothing both give an empty string. Parsing
            // that fails with "expected {" through load's check.
            return data == nullptr ? std::string() : std::string (data, static_cast<size_t> (size));
        }
    return {};
}

brolt::Preset load (const BankEntry& e)
{
    // Returned even if parsing fails, so a broken file shows up as a reported failure plus default
    // values instead of a crash.
    brolt::Preset p;
    std::string error;
    // EXPECT rather than ASSERT, because ASSERT can only return from functions that return void.
    // The message names the file and the parser's error.
    EXPECT_TRUE (brolt::PresetEngine::parse (embedded (fileName (e)), p, &error)) << fileName (e) << ": " << error;
    return p;
}

std::map<std::string, double> changesFromInit (const brolt::Preset& p)
{
    std::map<std::string, double> changed;
    for (const auto& [path, value] : p.values)
    {
        // Every key is taken to begin with prefix, which substr cuts off by length.
        const auto init = initValues.find (path.substr (prefix.size()));
        // A key that Init does not have also counts as a change. The comparison is exact, so any
        // difference in the last digit counts.
        if (init == initValues.end() || init->second != value)
            changed[path.substr (prefix.size())] = value;
    }
    return changed;
}
std::vector<std::string> linesOf (const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t a = 0; a < text.size();)
    {
        // find returns npos when no newline follows, and min clamps that to the text size, so the
        // last unterminated line is kept whole.
        const size_t e = std::min (text.find ('\n', a), text.size());
        lines.push_back (text.substr (a, e - a));
        // The loop stops once a reaches the size, so a final '\n' adds no empty line: "a\nb\n"
        // gives {"a", "b"}, while "a\n\nb" keeps the empty middle line.
        a = e + 1;
    }
    return lines;
}

// A plain decimal: optional minus, digits, and at most six decimals only when the value is
// not whole. No exponent, no leading plus, no bare point.
bool isPlainDecimal (const std::string& t)
{
    // Only a leading minus is allowed; '+' fails the digit check below.
    size_t i = t.size() > 0 && t[0] == '-' ? 1 : 0;
    const size_t intStart = i;
    while (i < t.size() && std::isdigit (static_cast<unsigned char> (t[i])))
        ++i;
    // At least one integer digit is required, so "-", ".5" and "" are rejected.
    if (i == intStart)
        return false;
    // Whole numbers end here, so "12", "0" and "-0" pass.
    if (i == t.size())
        return true;
    // Anything other than a point after the digits is rejected, including an exponent such as
    // "1e-07".
    if (t[i] != '.')
        return false;
    // fracStart points past the point; the fraction's digits are counted from there.
    const size_t fracStart = ++i;
    while (i < t.size() && std::isdigit (static_cast<unsigned char> (t[i])))
        ++i;
    const size_t decimals = i - fracStart;
    const double x = std::strtod (t.c_str(), nullptr);
    // The fraction must use the whole string, with 1 to 6 digits, and the value must not be whole.
    // "0.136321" passes, while "5.0", "5." and "0.1234567" fail.
    return i == t.size() && decimals >= 1 && decimals <= 6 && x != std::round (x);
}
} // namespace

TEST (FactoryBank, EmbedsExactlyTheListedFilesWithTheirNamesAndTags)
{
    namespace bd = Orvandelium_BinaryData;
    // Only resources with the preset extension are compared, so other embedded files do not affect
    // the bank check.
    std::set<std::string> embeddedFiles, listed;
    for (int i = 0; i < bd::namedResourceListSize; ++i)
        if (isPresetFile (bd::originalFilenames[i]))
            embeddedFiles.insert (bd::originalFilenames[i]);
    for (const auto& e : bankList)
        listed.insert (fileName (e));
    // Set equality catches both an unlisted embedded file and a listed file that is not embedded.
    EXPECT_EQ (embeddedFiles, listed);

    // Init's author becomes the reference, and every file must carry the same non-empty author.
    const std::string author = load (bankList[0]).author;
    EXPECT_FALSE (author.empty());
    for (const auto& e : bankList)
    {
        SCOPED_TRACE (fileName (e));
        const auto p = load (e);
        EXPECT_EQ (p.format, 1);
        EXPECT_EQ (p.plugin, "Orvandelium");
        EXPECT_EQ (p.pluginVersion, "1.0.0");
        EXPECT_EQ (p.name, e.name);
        EXPECT_EQ (p.tags, e.tags);
        EXPECT_EQ (p.author, author);
        EXPECT_FALSE (p.notes.empty());
    }
}

TEST (FactoryBank, EveryDocumentSetsEachParameterOnceInsideItsDeclaredRange)
{
    const auto params = registry();
    // The number of distinct paths across all blocks after hiding and de-duplication. Adding or
    // removing a control anywhere changes it.
    ASSERT_EQ (params.size(), 94u);

    for (const auto& e : bankList)
    {
        SCOPED_TRACE (fileName (e));
        const auto p = load (e);
        // Keys are unique, so an equal count together with every path being found means no extra
        // key.
        EXPECT_EQ (p.values.size(), params.size());
        for (const auto& d : params)
        {
            SCOPED_TRACE (d.path);
            const auto v = p.values.find (d.path);
            ASSERT_NE (v, p.values.end());
            const double x = v->second;
            // Host parameters hold floats: a value counts as the range end it rounds to.
            EXPECT_GE (static_cast<float> (x), d.min);
            EXPECT_LE (static_cast<float> (x), d.max);
            // Menus, switches and whole-step sliders only hold whole numbers; a menu only its items.
            if (d.toggle || d.step >= 1 || ! d.menuValues.empty())
            {
                EXPECT_EQ (x, std::round (x));
            }
            if (! d.menuValues.empty())
            {
                // The comparison is exact against the numbers read from the menu's style text.
                const bool isItem = std::find (d.menuValues.begin(), d.menuValues.end(), x) != d.menuValues.end();
                EXPECT_TRUE (isItem) << x << " is no item of the menu";
            }
        }
    }
}

TEST (FactoryBank, InitIsTheReferenceAndEveryOtherSoundAVariationOfIt)
{
    const auto init = load (bankList[0]);
    EXPECT_EQ (init.notes, "Clean starting point: one saw, filter open, short envelopes.");
    // The same size plus every key being found means Init has exactly the table's keys.
    ASSERT_EQ (init.values.size(), initValues.size());
    for (const auto& [path, value] : initValues)
    {
        const auto v = init.values.find (prefix + path);
        ASSERT_NE (v, init.values.end()) << path;
        EXPECT_EQ (v->second, value) << path;
    }

    for (const auto& e : bankList)
    {
        SCOPED_TRACE (fileName (e));
        const auto p = load (e);
        // The count is checked against bankList.changed.
        EXPECT_EQ (static_cast<int> (changesFromInit (p).size()), e.changed);
        for (const char* kept : keptEverywhere)
        {
            const auto v = p.values.find (prefix + kept);
            ASSERT_NE (v, p.values.end()) << kept;
            EXPECT_EQ (v->second, initValues.at (kept)) << kept;
        }
    }
}

TEST (FactoryBank, FullyGivenSoundsChangeExactlyTheirListedValues)
{
    struct Case
    {
        int number;
        std::map<std::string, double> changes;
    };
    // Each case gives a file number and every value that differs from Init.
    const Case cases[] = {
        { 1, { { "Env1/Attack", 9.815 }, { "Env1/Decay", 7.325 }, { "Env1/Sustain", 0.6703 }, { "Env1/Release", 8.6 },
               { "Env1/Curve", 0.8 }, { "Ensemble/Position", 2 }, { "Ensemble/Mix", 0.5 }, { "VCO2/Fine", 8 },
               { "Mixer/VCO2", 0.7 }, { "VCF/Cutoff", 0.5819 }, { "VCF/Resonance", 0.38 },
               { "VCF/Env_Depth", 0.159041 }, { "Env2/Attack", 10 }, { "Env2/Decay", 8.102 },
               { "Env2/Sustain", 0.2582 }, { "Env2/Release", 8.6 }, { "Env2/Curve", 0.7 },
               { "Master/Volume", 0.839 } } },
        { 29, { { "Env1/Attack", 7.724 }, { "Env1/Decay", 5.899 }, { "Env1/Sustain", 0.7399 }, { "Env1/Release", 6.28 },
                { "Env1/Curve", 0.6 }, { "Ensemble/Position", 2 }, { "Ensemble/Mix", 0.6 }, { "VCO2/Fine", 9 },
                { "Mixer/VCO2", 0.75 }, { "VCF/Cutoff", 0.6546 }, { "VCF/Resonance", 0.34 },
                { "VCF/Env_Depth", 0.113601 }, { "VCF/Key_Track", 0.6 }, { "Env2/Attack", 8.126 },
                { "Env2/Sustain", 0.4148 }, { "Env2/Release", 6.28 }, { "Master/Volume", 0.822 } } },
        { 51, { { "Env1/Sustain", 0.7399 }, { "Env1/Release", 3.089 }, { "Play/Mode", 3 }, { "Play/Glide", 0.02 },
                { "VCO1/Range", 0 }, { "VCO2/Range", 0 }, { "VCO2/Fine", 16 }, { "Mixer/VCO1", 0.9 },
                { "Mixer/VCO2", 0.9 }, { "HPF/Position", 0 }, { "VCF/Cutoff", 0.4728 }, { "VCF/Resonance", 0.4 },
                { "VCF/Env_Depth", 0.227202 }, { "VCF/Key_Track", 0.3 }, { "Env2/Attack", 0.828 },
                { "Env2/Sustain", 0.1223 }, { "Env2/Release", 3.089 }, { "Master/Volume", 0.939 } } },
        { 56, { { "Env1/Attack", 0.8 }, { "Env1/Decay", 7.5 }, { "Env1/Sustain", 0 }, { "Env1/Release", 7.5 },
                { "VCO1/Wave", 2 }, { "VCO2/Wave", 2 }, { "VCO2/Fine", 37 }, { "VCO2/Sub_Range", 7 },
                { "Mixer/VCO1", 0 }, { "Mixer/Noise", 0.793636 }, { "Mixer/Noise_Src", 1 }, { "HPF/Position", 2 },
                { "VCF/Cutoff", 0.76 }, { "VCF/Resonance", 0.42 }, { "VCF/Env_Depth", 0.159041 },
                { "Env2/Attack", 0 }, { "Env2/Decay", 5 }, { "Env2/Sustain", 0 }, { "Env2/Release", 5 },
                { "Env2/Type", 1 }, { "Nebula/On", 1 }, { "Nebula/Mode", 4 }, { "Nebula/Intensity", 0.45 },
                { "Nebula/Echo_Vol", 0.8 }, { "Nebula/Reverb_Vol", 0.9 }, { "Settings/Echo_To_Tank", 1 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (fileName (bankList[c.number]));
        // Map equality catches a wrong value, a missing change and an unexpected extra change
        // alike.
        EXPECT_EQ (changesFromInit (load (bankList[c.number])), c.changes);
    }
}

TEST (FactoryBank, FilesUseTheBankLayoutWithValuesInPanelOrder)
{
    using E = brolt::PresetEngine;
    const size_t valueCount = std::size (initTable);
    for (const auto& e : bankList)
    {
        SCOPED_TRACE (fileName (e));
        const auto text = embedded (fileName (e));
        ASSERT_FALSE (text.empty());
        // The file must end in a newline and contain no CR, so the bank is compared byte for byte
        // in LF form.
        EXPECT_EQ (text.back(), '\n');
        EXPECT_EQ (text.find ('\r'), std::string::npos);
        const auto p = load (e);

        // One bad file must not hide the next: report and move on rather than assert.
        const auto lines = linesOf (text);
        // One line for the open brace, eight header lines, one per value, then " }" and "}".
        // linesOf drops the empty line after the last newline.
        if (lines.size() != 1 + 8 + valueCount + 2)
        {
            ADD_FAILURE() << lines.size() << " lines";
            continue;
        }
        // The expected header uses a one-space indent, unlike serialize, which writes two. Each
        // field is put back through esc, so the file's strings must be escaped exactly as esc does
        // it.
        const std::string head[] = {
            "{",
            " \"format\": 1,",
            " \"plugin\": \"" + E::esc (p.plugin) + "\",",
            " \"pluginVersion\": \"" + E::esc (p.pluginVersion) + "\",",
            " \"name\": \"" + E::esc (p.name) + "\",",
            " \"author\": \"" + E::esc (p.author) + "\",",
            " \"tags\": \"" + E::esc (p.tags) + "\",",
            " \"notes\": \"" + E::esc (p.notes) + "\",",
            " \"values\": {",
        };
        for (size_t i = 0; i < std::size (head); ++i)
            EXPECT_EQ (lines[i], head[i]);

        for (size_t j = 0; j < valueCount; ++j)
        {
            const auto& line = lines[std::size (head) + j];
            // The values are in initTable order with a two-space indent, not in the key order that
            // serialize writes. Each line starts with its quoted full path, a colon and a space.
            const std::string key = "  \"" + prefix + initTable[j].first + "\": ";
            if (line.compare (0, key.size(), key) != 0)
            {
                ADD_FAILURE() << line << " (expected " << key << ")";
                continue;
            }
            std::string number = line.substr (key.size());
            // Every value line but the last must end in a comma, which is removed before the
            // number is checked.
            if (j + 1 < valueCount)
            {
                if (number.empty() || number.back() != ',')
                {
                    ADD_FAILURE() << line << " (expected a comma)";
                    continue;
                }
                number.pop_back();
            }
            EXPECT_TRUE (isPlainDecimal (number)) << line;
            // The written number must read back to the very value the parser produced for that
            // key.
            EXPECT_EQ (std::strtod (number.c_str(), nullptr), p.values.at (prefix + initTable[j].first)) << line;
        }
        EXPECT_EQ (lines[lines.size() - 2], " }");
        EXPECT_EQ (lines[lines.size() - 1], "}");
    }
}

TEST (FactoryBank, EveryFileSurvivesASerializeRoundTrip)
{
    for (const auto& e : bankList)
    {
        SCOPED_TRACE (fileName (e));
        const auto p = load (e);
        brolt::Preset again;
        std::string error;
        // A file laid out by hand must survive serialize and parse and still compare equal as a
        // whole Preset.
        ASSERT_TRUE (brolt::PresetEngine::parse (brolt::PresetEngine::serialize (p), again, &error)) << error;
        EXPECT_TRUE (again == p);
    }
}
