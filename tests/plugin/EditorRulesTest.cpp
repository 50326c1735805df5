/*
 * Checks the editor's window-free rules: the size policy that corrects host sizes to the 1651 by
 * 922 stage, the bounds constrainer, the page-load loop guard, and the bridge rules that translate
 * menu values, write script statements, build the preset JSON and vet incoming posts. Most tests
 * loop over a table of cases under SCOPED_TRACE, so a failure names its case. The size policy
 * keeps state, so its cases replay timed resizes in order through run. Only the menu test needs a
 * processor, which it takes from ProcessorFixture.
 */
#include "ProcessorFixture.h"

#include "OrvanBridgeRules.h"
#include "OrvanLoopGuard.h"
#include "OrvanSizeConstrainer.h"

#include <cmath>
#include <limits>

namespace
{
// The polarity label that maps to 1, and a character inside an author name that must survive the
// JSON round trip.
const juce::String minus = juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92"));   // U+2212

// One resize as the policy sees it; at is the host clock value, so the spacing between entries
// drives the storm window.
struct Resize
{
    int w, h;
    bool drag = false;
    juce::uint32 at = 0;   // milliseconds
};

// When made is false the size stays 0, and the uncorrected cases compare against that.
struct Correction
{
    bool made;
    int w = 0, h = 0;
};

// Runs the resizes in order and returns what each one asked for.
std::vector<Correction> run (OrvanSizePolicy& policy, const std::vector<Resize>& resizes)
{
    std::vector<Correction> out;
    for (const auto& r : resizes)
    {
        // Each call changes the policy's state, so the results depend on the order given.
        const auto o = policy.resized (r.w, r.h, r.at, r.drag);
        out.push_back ({ o.correct, o.correctedWidth, o.correctedHeight });
    }
    return out;
}
}

TEST (EditorSizePolicy, CorrectsAnOffAspectHostSizeOnceAfterConstruction)
{
    struct Case
    {
        const char* name;
        int w, h;
        Correction expected;
    };
    // The expected sizes keep 1651:922 and fit inside the host size, with the scale held between
    // 0.25 and 2. 1000x1000 is limited by width: 1000*922/1651 = 558.4 gives 558. 1651x900 is
    // limited by height: 900*1651/922 = 1611.6 gives 1612. 412 wide gives a scale of 0.2495,
    // raised to 0.25, so 412.75 and 230.5 become 413 and 230. 5000 square would need 3.03, so it
    // is held at 2, giving 3302x1844.
    const Case cases[] = {
        { "square", 1000, 1000, { true, 1000, 558 } },
        { "too short", 1651, 900, { true, 1612, 900 } },
        { "narrow and tall: scale raised to 0.25, 230.5 rounds to even", 412, 1000, { true, 413, 230 } },
        { "wide and flat: scale raised to 0.25", 3302, 100, { true, 413, 230 } },
        { "huge: scale held at 2", 5000, 5000, { true, 3302, 1844 } },
        { "within tolerance", 1651, 915, { false } },
        { "exact stage", 1651, 922, { false } },
        { "half stage", 826, 461, { false } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        OrvanSizePolicy policy;
        // The first resize stands for the size set during construction; the second, 10 ms later,
        // is the host's.
        const auto got = run (policy, { { c.w, c.h }, { c.w, c.h, false, 10 } });
        EXPECT_FALSE (got[0].made) << "the constructor's size is never corrected";
        EXPECT_EQ (got[1].made, c.expected.made);
        EXPECT_EQ (got[1].w, c.expected.w);
        EXPECT_EQ (got[1].h, c.expected.h);
    }
}

TEST (EditorSizePolicy, NoSecondCorrectionUntilAUserDragEnds)
{
    OrvanSizePolicy policy;
    // Only the second call is corrected. Later host sizes and the drag are left alone until
    // userDragEnded re-arms one correction.
    auto got = run (policy, { { 1651, 922 }, { 1000, 1000 }, { 1000, 1000 }, { 900, 300 }, { 700, 700, true } });
    EXPECT_TRUE (got[1].made);
    EXPECT_FALSE (got[2].made);
    EXPECT_FALSE (got[3].made);
    EXPECT_FALSE (got[4].made) << "sizes during a drag are the user's";
    policy.userDragEnded();
    got = run (policy, { { 1000, 1000 } });
    EXPECT_TRUE (got[0].made);
}

TEST (EditorSizePolicy, ResizeStormStopsCorrectionsForGood)
{
    struct Case
    {
        const char* name;
        int hostResizes;
        int dragResizes;
        juce::uint32 spacingMs;
        bool trips;
    };
    // Fifty host resizes 10 ms apart span 490 ms and trip. At 50 ms apart they span 2450 ms, past
    // the two-second window. Drag resizes are not counted, so 30 drags plus 49 host resizes stay
    // under fifty.
    const Case cases[] = {
        { "fifty within two seconds", 50, 0, 10, true },
        { "forty-nine", 49, 0, 10, false },
        { "drags do not count", 49, 30, 10, false },
        { "fifty spread over more than two seconds", 50, 0, 50, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        OrvanSizePolicy policy;
        int trips = 0;
        juce::uint32 now = 5000;
        for (int i = 0; i < c.dragResizes; ++i, now += c.spacingMs)
            trips += policy.resized (1651, 922, now, true).stormTripped;
        for (int i = 0; i < c.hostResizes; ++i, now += c.spacingMs)
            trips += policy.resized (1651, 922, now, false).stormTripped;
        EXPECT_EQ (trips, c.trips ? 1 : 0);
        EXPECT_EQ (policy.isStormStopped(), c.trips);
        // Once tripped it stays tripped: sixty more resizes never report it again, and an
        // off-aspect size gets no correction.
        if (c.trips)
        {
            for (int i = 0; i < 60; ++i, now += c.spacingMs)
                EXPECT_FALSE (policy.resized (1000, 1000, now, false).stormTripped) << "reported once";
            EXPECT_FALSE (policy.resized (1000, 1000, now, false).correct);
        }
    }
}

TEST (EditorSizePolicy, StormWindowSurvivesTheMillisecondCounterWrapping)
{
    OrvanSizePolicy policy;
    // Starting 200 ms before the maximum, the twenty-first step wraps to 9. The fifty calls span
    // 490 ms only if elapsed time is measured across the wrap.
    juce::uint32 now = std::numeric_limits<juce::uint32>::max() - 200;
    policy.resized (1651, 922, now, false);   // opens a window just before the wrap
    bool tripped = false;
    for (int i = 0; i < 49; ++i)
        tripped |= policy.resized (1651, 922, now += 10, false).stormTripped;
    EXPECT_TRUE (tripped);
}

TEST (EditorSizePolicy, WebViewRelayoutSkipsChangesUnderTwoPixels)
{
    struct Case
    {
        int lastW, lastH, w, h;
        bool relayout;
    };
    // A change under 2 pixels in both width and height is skipped, and 2 pixels in either is
    // enough. A previous dimension of 0 forces a relayout even for a 1-pixel change.
    const Case cases[] = {
        { 0, 0, 1651, 922, true },
        { 1651, 922, 1652, 923, false },
        { 1651, 922, 1653, 922, true },
        { 1651, 922, 1651, 920, true },
        { 1651, 0, 1651, 1, true },
    };
    for (const Case& c : cases)
        EXPECT_EQ (OrvanSizePolicy::isWorthRelayout (c.lastW, c.lastH, c.w, c.h), c.relayout)
            << c.lastW << "x" << c.lastH << " -> " << c.w << "x" << c.h;
}

TEST (EditorSizeConstrainer, HoldsTheStageAspectOnlyWhileTheUserDrags)
{
    OrvanSizeConstrainer constrainer;
    constrainer.setSizeLimits (412, 230, 3302, 1844);
    constrainer.lockedAspect = 1651.0 / 922.0;
    int ends = 0;
    constrainer.onResizeEnd = [&] { ++ends; };

    juce::Rectangle<int> host (0, 0, 1000, 1000);
    // Outside a drag, a host size within the limits passes unchanged, with no aspect enforced.
    constrainer.checkBounds (host, { 0, 0, 1651, 922 }, {}, false, false, true, true);
    EXPECT_EQ (host, juce::Rectangle<int> (0, 0, 1000, 1000));

    juce::Rectangle<int> tiny (0, 0, 100, 100);
    // A size below the limits is raised to the 412 by 230 minimum.
    constrainer.checkBounds (tiny, { 0, 0, 1651, 922 }, {}, false, false, true, true);
    EXPECT_EQ (tiny.getWidth(), 412);
    EXPECT_EQ (tiny.getHeight(), 230);

    // During a drag the aspect is held through lockedAspect, while the base class's fixed ratio
    // stays 0. resizeEnd clears inUserDrag and fires onResizeEnd once.
    constrainer.resizeStart();
    juce::Rectangle<int> dragged (0, 0, 1000, 1000);
    constrainer.checkBounds (dragged, { 0, 0, 1651, 922 }, {}, false, false, false, true);
    EXPECT_NEAR (dragged.getWidth() / (double) dragged.getHeight(), 1651.0 / 922.0, 0.01);
    EXPECT_EQ (constrainer.getFixedAspectRatio(), 0.0);
    constrainer.resizeEnd();
    EXPECT_FALSE (constrainer.inUserDrag);
    EXPECT_EQ (ends, 1);
}

TEST (EditorLoopGuard, AllowsThreeAndReportsOnlyTheFirstRefusal)
{
    OrvanLoopGuard guard (3);
    // With a cap of 3, steps 1 to 3 are allowed. Step 4 is refused and flagged as the first
    // refusal; later refusals are not flagged, so one report is made.
    const OrvanLoopGuard::Step expected[] = {
        { 1, true, false }, { 2, true, false }, { 3, true, false }, { 4, false, true }, { 5, false, false }, { 6, false, false },
    };
    for (const auto& e : expected)
    {
        const auto s = guard.next();
        EXPECT_EQ (s.number, e.number);
        EXPECT_EQ (s.allowed, e.allowed) << e.number;
        EXPECT_EQ (s.firstRefusal, e.firstRefusal) << e.number;
    }
}

TEST (EditorBridgeRules, NebulaModeTablesBothWays)
{
    const int uiToFaust[] = { 0, 1, 2, 7, 9, 3, 10, 10, 10, 4, 7, 11 };
    const int faustToUi[] = { 0, 1, 2, 5, 9, 9, 9, 10, 10, 10, 8, 11 };
    // The tables are not inverses: UI indexes 6, 7 and 8 all map to 10, and 3 and 10 both map to
    // 7, so the reverse table picks one UI index for each Faust index. Out-of-range input clamps
    // to 0 or 11 in both directions.
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ (OrvanBridgeRules::nebulaModeUiIndexToFaustIndex (i), uiToFaust[i]) << i;
        EXPECT_EQ (OrvanBridgeRules::nebulaModeFaustIndexToUiIndex (i), faustToUi[i]) << i;
    }
    EXPECT_EQ (OrvanBridgeRules::nebulaModeUiIndexToFaustIndex (-5), 0);
    EXPECT_EQ (OrvanBridgeRules::nebulaModeUiIndexToFaustIndex (12), 11);
    EXPECT_EQ (OrvanBridgeRules::nebulaModeFaustIndexToUiIndex (-1), 0);
    EXPECT_EQ (OrvanBridgeRules::nebulaModeFaustIndexToUiIndex (99), 11);

    const juce::String mode = OrvanBridgeRules::nebulaModePath;
    struct Case
    {
        float dspValue, pageValue;
    };
    // The expected values match rounding to the nearest index and clamping before the table
    // lookup: 2.5 gives 3 and so UI 5, 2.49 gives 2, 14 clamps to 11, and 10 gives UI 8.
    const Case pushed[] = { { 10, 8 }, { 7, 10 }, { 2.5f, 5 }, { 2.49f, 2 }, { -0.5f, 0 }, { 14, 11 } };
    for (const auto& c : pushed)
        EXPECT_EQ (OrvanBridgeRules::valueForPage (mode, c.dspValue), c.pageValue) << c.dspValue;
    // Paths other than the Nebula mode pass the DSP value through unchanged.
    EXPECT_EQ (OrvanBridgeRules::valueForPage ("/Orvandelium/VCF/Mode", 2.5f), 2.5f);
}

using EditorMenus = ProcessorFixture;

TEST_F (EditorMenus, EveryLabelOfEveryMenuRowGivesItsValue)
{
    const auto& table = OrvanBridgeRules::menuOptionsInOrder();
    // Twenty-one menu rows. Each label's position is its value, except on the Nebula row, where
    // the position goes through the UI-to-Faust table and the range ends at 11 rather than at the
    // label count minus one.
    EXPECT_EQ (table.size(), 21u);
    for (const auto& [path, labels] : table)
    {
        SCOPED_TRACE (path);
        const bool nebula = path == OrvanBridgeRules::nebulaModePath;
        auto* parameter = proc->getParameterTree().getParameter (path);
        ASSERT_NE (parameter, nullptr) << "a row for a parameter that does not exist";
        const auto range = parameter->getNormalisableRange();
        EXPECT_EQ (range.end, nebula ? 11.0f : (float) (labels.size() - 1)) << "row length against the block's menu";
        for (int i = 0; i < labels.size(); ++i)
        {
            const auto value = OrvanBridgeRules::valueFromPage (path, labels[i]);
            ASSERT_TRUE (value.has_value());
            EXPECT_EQ (*value, (float) (nebula ? OrvanBridgeRules::nebulaModeUiIndexToFaustIndex (i) : i)) << labels[i];
        }
    }
}

TEST (EditorBridgeRules, PageValuesBecomePlainValues)
{
    const juce::String polarity = "/Orvandelium/VCF/Env_Polarity";
    struct Case
    {
        const char* name;
        juce::String path;
        juce::var raw;
        std::optional<float> expected;
    };
    // A label maps to its row index; an unknown label, or a label for a path without a row, gives
    // 0. Numbers and booleans pass through unclamped, and a missing value gives 0. Non-finite
    // values, and values beyond float range such as 1e300, give no value.
    const Case cases[] = {
        { "minus sign", polarity, minus, 1.0f },
        { "hyphen is not the minus sign", polarity, "-", 0.0f },
        { "plus", polarity, "+", 0.0f },
        { "page ALL shares the DSP mode ALL+R", OrvanBridgeRules::nebulaModePath, "ALL", 10.0f },
        { "page H12", OrvanBridgeRules::nebulaModePath, "H12", 7.0f },
        { "unknown Nebula label is page index 0", OrvanBridgeRules::nebulaModePath, "H4", 0.0f },
        { "labels are case-sensitive", "/Orvandelium/VCF/Mode", "hp", 0.0f },
        { "label for a path without a row", "/Orvandelium/VCF/Cutoff", "HP", 0.0f },
        { "number", "/Orvandelium/VCF/Cutoff", 0.7274, 0.7274f },
        { "numeric menu index passes as is", "/Orvandelium/VCF/Mode", 2, 2.0f },
        { "out of range passes on to the parameter's clamp", "/Orvandelium/VCF/Cutoff", 5, 5.0f },
        { "boolean", "/Orvandelium/Chorus/On", true, 1.0f },
        { "missing value", "/Orvandelium/VCF/Cutoff", juce::var(), 0.0f },
        { "infinite", "/Orvandelium/VCF/Cutoff", std::numeric_limits<double>::infinity(), std::nullopt },
        { "beyond float", "/Orvandelium/VCF/Cutoff", 1e300, std::nullopt },
        { "not a number", "/Orvandelium/VCF/Cutoff", std::numeric_limits<double>::quiet_NaN(), std::nullopt },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto got = OrvanBridgeRules::valueFromPage (c.path, c.raw);
        ASSERT_EQ (got.has_value(), c.expected.has_value());
        if (got)
        {
            EXPECT_FLOAT_EQ (*got, *c.expected);
        }
    }
}

TEST (EditorBridgeRules, StatementTexts)
{
    struct Case
    {
        juce::String path;
        float value;
        const char* expected;
    };
    // Values are written with six decimals, so 1e-7 prints as 0.000000. Quotes and backslashes in
    // the path are escaped with a backslash.
    const Case cases[] = {
        { "/Orvandelium/VCF/Cutoff", 0.7274f, "window.setParam(\"/Orvandelium/VCF/Cutoff\", 0.727400);" },
        { "/Orvandelium/Master/Level", -12.0f, "window.setParam(\"/Orvandelium/Master/Level\", -12.000000);" },
        { "/Orvandelium/Master/BPM", 120.0f, "window.setParam(\"/Orvandelium/Master/BPM\", 120.000000);" },
        { "/Orvandelium/VCF/Mode", 0.0f, "window.setParam(\"/Orvandelium/VCF/Mode\", 0.000000);" },
        { "/Orvandelium/VCF/Cutoff", 20000.0f, "window.setParam(\"/Orvandelium/VCF/Cutoff\", 20000.000000);" },
        { "/Orvandelium/VCF/Cutoff", 1.0e-7f, "window.setParam(\"/Orvandelium/VCF/Cutoff\", 0.000000);" },
        { "/a\"b\\c", 1.5f, "window.setParam(\"/a\\\"b\\\\c\", 1.500000);" },
    };
    for (const Case& c : cases)
        EXPECT_EQ (OrvanBridgeRules::setParamStatement (c.path, c.value), c.expected);

    EXPECT_EQ (OrvanBridgeRules::buildInfoStatement ("v1.0.0"),
               "if (typeof window.setBuildInfo === 'function') window.setBuildInfo(\"v1.0.0\");");
    // decimals rounds to the requested number of places and keeps trailing zeros.
    EXPECT_EQ (OrvanBridgeRules::decimals (0.12345, 4), "0.1235");
    EXPECT_EQ (OrvanBridgeRules::decimals (1.0, 2), "1.00");
}

TEST (EditorBridgeRules, PresetStateIsOneJsonObjectInItsKeyOrder)
{
    struct View
    {
        juce::String name, author, tags;
        bool modified;
    };
    struct Row
    {
        std::string name, author, tags;
        bool isFactory;
    };
    // Quotes, a non-ASCII minus and a closing script tag here, and a newline in a row name below,
    // must all survive the JSON round trip while the statement stays on one line.
    const View view { "Brass \"Stab\"", "Q" + minus + "M", "warm, </script>", true };
    const std::vector<Row> rows = { { "00 Init", "", "", true }, { "Mine\nTwo", "me", "pad", false } };

    const juce::String statement = OrvanBridgeRules::presetStateStatement (OrvanBridgeRules::presetState (view, rows));
    const juce::String head = "if (typeof window.setPresetState === 'function') window.setPresetState(";
    ASSERT_TRUE (statement.startsWith (head));
    ASSERT_TRUE (statement.endsWith (");"));
    EXPECT_FALSE (statement.containsChar ('\n')) << "one line";

    // Strips the call head and the trailing ); so that only the argument is parsed.
    const juce::var state = juce::JSON::parse (statement.substring (head.length(), statement.length() - 2));
    auto* object = state.getDynamicObject();
    ASSERT_NE (object, nullptr);
    juce::StringArray keys;
    for (const auto& p : object->getProperties())
        keys.add (p.name.toString());
    // The parsed object keeps properties in text order, so this checks the written key order.
    EXPECT_EQ (keys.joinIntoString (","), "name,author,tags,modified,list");
    EXPECT_EQ (state["name"].toString(), view.name);
    EXPECT_EQ (state["author"].toString(), view.author);
    EXPECT_EQ (state["tags"].toString(), view.tags);
    EXPECT_TRUE (state["modified"].isBool());
    EXPECT_TRUE ((bool) state["modified"]);

    const auto* list = state["list"].getArray();
    ASSERT_NE (list, nullptr);
    ASSERT_EQ (list->size(), 2);
    const char* tiers[] = { "factory", "user" };
    for (int i = 0; i < 2; ++i)
    {
        const auto& e = (*list)[i];
        // Each list entry carries its position as index and takes its tier from isFactory.
        EXPECT_EQ ((int) e["index"], i);
        EXPECT_EQ (e["tier"].toString(), tiers[i]);
        EXPECT_EQ (e["name"].toString(), juce::String (rows[(size_t) i].name));
        EXPECT_EQ (e["author"].toString(), juce::String (rows[(size_t) i].author));
        EXPECT_EQ (e["tags"].toString(), juce::String (rows[(size_t) i].tags));
    }

    const View empty { "Untitled", "", "", false };
    // With no rows, list is still an empty array rather than missing.
    const auto none = OrvanBridgeRules::presetState (empty, std::vector<Row>());
    EXPECT_TRUE (none["list"].isArray());
    EXPECT_EQ (none["list"].size(), 0);
}

TEST (BridgeRules, PostsWithNumbersTooLongForTheJsonReaderAreSpotted)
{
    struct Case
    {
        const char* json;
        bool overlong;
    };
    // The expected flags match a limit of 18 integer digits: 999999999999999999 passes and
    // 1000000000000000000 does not. Exponents may have up to four digits after leading zeros:
    // 1e9999 passes and 1e10000 does not. Fraction digits are not limited. Digits inside a string
    // are ignored, including after an escaped quote, but not after an escaped backslash that ends
    // the string.
    const Case cases[] = {
        { R"([{"name":"uiParamChange","payload":{"path":"/Orvandelium/VCF/Cutoff","value":0.731}}])", false },
        { R"({"value":999999999999999999})", false },
        { R"({"value":-999999999999999999})", false },
        { R"({"value":1000000000000000000})", true },
        { R"({"value":-1000000000000000000})", true },
        { R"({"author":3333333333333333333333333333333})", true },
        { R"([2222222222222222222222,1])", true },
        { R"({"value":0.12345678901234567890123})", false },
        { R"({"value":1.5e0000000000000000000001})", false },
        { R"({"value":1e-0000000000000000000001})", false },
        { R"({"value":1e9999,"x":2.5E-0009999})", false },
        { R"({"value":1e10000})", true },
        { R"({"value":-2.5E-00012345})", true },
        { R"({"author":31e309333333333333333333333333333})", true },
        { R"({"name":"12345678901234567890123"})", false },
        { R"({"name":"a\"12345678901234567890123"})", false },
        { R"({"name":"a\\"} 12345678901234567890123)", true },
    };
    for (const Case& c : cases)
        EXPECT_EQ (OrvanBridgeRules::hasOverlongNumber (c.json), c.overlong) << c.json;
}

TEST (BridgeRules, OnlyStrictUtf8PostsWithoutOverlongNumbersReachTheJsonReader)
{
    struct Case
    {
        std::string body;
        bool readable;
    };
    // A post is readable when it is strict UTF-8 and has no overlong number; the last case is
    // valid UTF-8 but is rejected for its 19-digit number.
    const Case cases[] = {
        { R"([{"name":"uiPresetAction","payload":{"action":"load","index":3}}])", true },
        { "[{\"name\":\"Gr\xc3\xbcn \xe2\x80\x94 \xf0\x9f\x8e\xb9\"}]", true },
        { "[{\"payload\":\xb3\xb3{\"index\":3}}]", false },       // stray continuation bytes
        { "[{\"name\":\"a\xe1\x80", false },                        // lead byte cut off at the end
        { "[{\"name\":\"\xc0\xaf\"}]", false },                     // overlong
        { "[{\"name\":\"\xed\xa0\x80\"}]", false },                 // surrogate
        { "[{\"name\":\"\xf4\x90\x80\x80\"}]", false },             // above U+10FFFF
        { R"({"value":1000000000000000000})", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ (OrvanBridgeRules::isReadablePost (c.body), c.readable) << c.body;
}
