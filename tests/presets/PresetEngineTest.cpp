/*
 * Tests the preset engine: parse, serialize, the text helpers esc and safeFilename, and capture
 * and apply against a small set of parameter definitions. parse takes a text view, a Preset and an
 * optional error slot; the tests expect a failed parse to return false, leave the Preset exactly
 * as it was and set one known message. serialize writes a fixed two-space layout with keys in
 * unsigned byte order and numbers at ten significant digits, and several tests check that writing,
 * reading and writing again gives the same text. parseExact, sentinel and serializedNumber are
 * shared helpers, and a seeded Mutator drives the random and fuzz cases.
 */
#include "BroltPresetEngine.h"
#include "Mutator.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

using brolt::ParamDef;
using brolt::Preset;
using brolt::PresetEngine;
using brolt::ValueMap;

namespace
{
// Only presets built in code can hold this: the parse cases reject both 1e999 and -1e999. The
// apply tests use it to check that infinities clamp to the range ends.
const double inf = std::numeric_limits<double>::infinity();

// Parameter order deliberately differs from key order.
PresetEngine makeEngine()
{
    // Each definition reads id, default, minimum, maximum, as the apply tests bear out: Attack
    // defaults to 0.828 and 12 is clamped to 10. Four parameters here is the count that the report
    // and default tests expect.
    return PresetEngine ("Orvandelium", "1.0.0",
                         { { "/Orvandelium/VCF/Cutoff", 0.7274, 0.0, 1.0 },
                           { "/Orvandelium/Env1/Attack", 0.828, 0.0, 10.0 },
                           { "/Orvandelium/VCO1/Range", 1.0, 0.0, 3.0 },
                           { "/Orvandelium/Chorus/On", 0.0, 0.0, 1.0 } });
}

// A preset no parse result can equal by accident, to see whether a failed parse touched it.
Preset sentinel()
{
    // Each field holds a value that no accepted document could produce, for example a negative
    // format with a non-default plugin. An EXPECT_EQ against a fresh sentinel therefore catches
    // even a partial write by a failed parse.
    Preset p;
    p.plugin = "sentinel";
    p.pluginVersion = "9";
    p.format = -77;
    p.name = "keep me";
    p.notes = "untouched";
    p.values = { { "/keep", 42.5 } };
    return p;
}

// Parses from a heap block of exactly the text's size, so a read past the end is a real
// out-of-bounds access (visible to the address sanitizer), not a read of the terminator.
bool parseExact (const std::string& text, Preset& p, std::string* error)
{
    // The copy has no terminating NUL, so the parser must respect the view's length. The
    // empty-document case gives a zero-length block.
    std::unique_ptr<char[]> block (new char[text.size()]);
    std::copy (text.begin(), text.end(), block.get());
    return PresetEngine::parse (std::string_view (block.get(), text.size()), p, error);
}

bool isKnownMessage (const std::string& m)
{
    // These are the exact rejection messages that the failure cases list. The fuzz test requires
    // every rejection to produce one of them.
    static const char* exact[] = { "expected {", "missing plugin", "bad key", "expected :", "values not object",
                                   "bad value key", "expected : in values", "bad format" };
    for (auto* e : exact)
        if (m == e)
            return true;
    // These two families carry the offending key after the prefix; for example "bad number for a"
    // or "bad string for extra".
    return m.rfind ("bad number for ", 0) == 0 || m.rfind ("bad string for ", 0) == 0;
}

std::string serializedNumber (double v)
{
    // A one-value preset means that "a" is both the first and the last value line, so the line has
    // no trailing comma to strip.
    Preset p;
    p.values["a"] = v;
    const auto text = PresetEngine::serialize (p);
    const std::string head = "    \"a\": ";
    // The four-space indent matches value lines in the fixed layout. The number runs from there to
    // the end of its line, for example "0.3333333333".
    const auto at = text.find (head) + head.size();
    return text.substr (at, text.find ('\n', at) - at);
}
} // namespace

TEST (PresetParse, FailuresGiveTheirMessageAndLeaveThePresetAlone)
{
    struct Case
    {
        std::string doc, message;
    };
    // Each case pairs a document with the one message expected. Missing input, wrong types,
    // truncation anywhere and numbers whose conversion overflows are all rejected. This includes
    // 1.797693135e+308, which lies just above the largest double and so reads as infinity.
    const Case cases[] = {
        { "", "expected {" },
        { "  \r\n\t", "expected {" },
        { "[]", "expected {" },
        { "\xEF\xBB\xBF{\"plugin\":\"X\"}", "expected {" }, // a byte-order mark is not white space
        { "{}", "missing plugin" },
        { "{\"plugin\":\"\"}", "missing plugin" },
        { "{\"name\":\"N\",\"values\":{\"a\":1}}", "missing plugin" },
        { "{", "bad key" },
        { "{\"plugin\":\"X\"", "bad key" },
        { "{\"plugin\":\"X\",", "bad key" },
        { "{\"plug", "bad key" },
        { "{,\"plugin\":\"X\"}", "bad key" },
        { "{plugin:\"X\"}", "bad key" },
        { "{\"plugin\":\"X\" junk}", "bad key" },
        { "{\"plugin\"", "expected :" },
        { "{\"plugin\" \"X\"}", "expected :" },
        { "{\"plugin\"=\"X\"}", "expected :" },
        { "{\"plugin\":\"X\",\"values\":[1,2]}", "values not object" },
        { "{\"plugin\":\"X\",\"values\":\"a\"}", "values not object" },
        { "{\"plugin\":\"X\",\"values\":", "values not object" },
        { "{\"plugin\":\"X\",\"values\":{", "bad value key" },
        { "{\"plugin\":\"X\",\"values\":{\"a\":1", "bad value key" },
        { "{\"plugin\":\"X\",\"values\":{\"a", "bad value key" },
        { "{\"plugin\":\"X\",\"values\":{a:1}}", "bad value key" },
        { "{\"plugin\":\"X\",\"values\":{\"a\":0x10}}", "bad value key" }, // "0" read, then "x" is no key
        { "{\"plugin\":\"X\",\"values\":{\"a\" 1}}", "expected : in values" },
        { "{\"plugin\":\"X\",\"values\":{\"a\"", "expected : in values" },
        { "{\"plugin\":\"X\",\"values\":{\"a\":true}}", "bad number for a" },
        { "{\"plugin\":\"X\",\"values\":{\"a\":\"1\"}}", "bad number for a" },
        { "{\"plugin\":\"X\",\"values\":{\"a\":NaN}}", "bad number for a" },
        { "{\"plugin\":\"X\",\"values\":{\"a\":Infinity}}", "bad number for a" },
        { "{\"plugin\":\"X\",\"values\":{\"a\":{\"b\":1}}}", "bad number for a" },
        { "{\"plugin\":\"X\",\"values\":{\"a\":", "bad number for a" },
        { "{\"plugin\":\"X\",\"values\":{\"a\\\"b\":null}}", "bad number for a\"b" },
        // an exponent out of range reads as infinity, which no document could hold again
        { "{\"plugin\":\"X\",\"values\":{\"a\":1e999}}", "bad number for a" },
        { "{\"plugin\":\"X\",\"values\":{\"a\":-1e999}}", "bad number for a" },
        { "{\"plugin\":\"X\",\"values\":{\"a\":1.797693135e+308}}", "bad number for a" },
        { "{\"plugin\":\"X\",\"format\":-1e999}", "bad format" },
        { "{\"plugin\":\"X\",\"format\":\"1\"}", "bad format" },
        { "{\"plugin\":\"X\",\"format\":}", "bad format" },
        { "{\"plugin\":\"X\",\"format\":", "bad format" },
        { "{\"plugin\":\"X\",\"extra\":5}", "bad string for extra" },
        { "{\"plugin\":\"X\",\"extra\":{\"a\":\"b\"}}", "bad string for extra" },
        { "{\"plugin\":\"X\",\"extra\":[\"a\"]}", "bad string for extra" },
        { "{\"plugin\":\"X\",\"name\":null}", "bad string for name" },
        { "{\"plugin\":\"X", "bad string for plugin" },
        { "{\"plugin\":\"X\\", "bad string for plugin" }, // backslash as the last byte
        { "{\"plugin\":\"X\\\"}", "bad string for plugin" }, // the quote is escaped
        { "{\"notes\":", "bad string for notes" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("document: " + c.doc);
        Preset p = sentinel();
        std::string error = "unset";
        // The same document is run twice: once with an error slot, which must hold exactly the
        // message, and once without one.
        EXPECT_FALSE (parseExact (c.doc, p, &error));
        EXPECT_EQ (error, c.message);
        EXPECT_EQ (p, sentinel());
        Preset q = sentinel();
        // A null error slot must change only the return value; the preset must still equal the
        // sentinel.
        EXPECT_FALSE (parseExact (c.doc, q, nullptr)); // no error slot: still just false
        EXPECT_EQ (q, sentinel());
    }
}

TEST (PresetParse, LenientDocumentsParse)
{
    struct Case
    {
        std::string what, doc;
        Preset expected;
    };
    // Builds the expected preset with author, pluginVersion, tags and notes left empty, so each
    // case also checks that absent members stay empty. Where no format is given, the expected
    // format is 1.
    auto preset = [] (std::string plugin, std::string name, int format, ValueMap values) {
        Preset p;
        p.plugin = std::move (plugin);
        p.name = std::move (name);
        p.format = format;
        p.values = std::move (values);
        return p;
    };
    // Commas between members are optional and trailing commas are allowed. Anything after the
    // closing brace is ignored, and unknown string members are skipped. A repeated key overwrites
    // its earlier value, while repeated "values" objects merge. Format is truncated toward zero
    // and saturated at the int limits, so 1e10 becomes INT_MAX.
    const Case cases[] = {
        { "only a plugin", "{\"plugin\":\"X\"}", preset ("X", "", 1, {}) },
        { "no commas, odd white space", "\r\n{ \"plugin\" :\t\"X\"\n\"name\"\r:\"N\" \"values\" : { \"a\" : 1 \"b\":2 } }",
          preset ("X", "N", 1, { { "a", 1 }, { "b", 2 } }) },
        { "trailing commas", "{\"plugin\":\"X\",\"values\":{\"a\":1,},}", preset ("X", "", 1, { { "a", 1 } }) },
        { "text after the closing brace", "{\"plugin\":\"X\"} {{{ \"garbage\" \x01\xFF", preset ("X", "", 1, {}) },
        { "unknown string members skipped", "{\"extra\":\"x\",\"plugin\":\"X\",\"more\":\"\"}", preset ("X", "", 1, {}) },
        { "repeated keys keep the last, values merge",
          "{\"plugin\":\"A\",\"plugin\":\"B\",\"name\":\"1\",\"name\":\"2\",\"values\":{\"a\":1,\"a\":2},\"values\":{\"b\":3}}",
          preset ("B", "2", 1, { { "a", 2 }, { "b", 3 } }) },
        { "format truncated toward zero", "{\"plugin\":\"X\",\"format\":2.9}", preset ("X", "", 2, {}) },
        { "negative format truncated toward zero", "{\"plugin\":\"X\",\"format\":-2.9}", preset ("X", "", -2, {}) },
        { "format beyond int saturates", "{\"plugin\":\"X\",\"format\":1e10}", preset ("X", "", INT_MAX, {}) },
        { "format below int saturates", "{\"plugin\":\"X\",\"format\":-1e300}", preset ("X", "", INT_MIN, {}) },
        { "values key may be escaped", "{\"plugin\":\"X\",\"val\\ues\":{\"a\":1}}", preset ("X", "", 1, { { "a", 1 } }) },
        { "empty values object", "{\"values\":{},\"plugin\":\"X\"}", preset ("X", "", 1, {}) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Preset p = sentinel();
        std::string error = "untouched";
        ASSERT_TRUE (parseExact (c.doc, p, &error));
        EXPECT_EQ (p, c.expected);
        // A successful parse must not write to the error slot.
        EXPECT_EQ (error, "untouched");
    }
}

TEST (PresetParse, StringsCopyBytesAndResolveOnlyTabAndLineFeedEscapes)
{
    struct Case
    {
        std::string written, read;
    };
    const Case cases[] = {
        { "a\\\"b", "a\"b" },
        { "back\\\\slash", "back\\slash" },
        { "\\/", "/" },
        { "\\t|\\n", "\t|\n" },
        { "\\r\\b\\f", "rbf" },
        { "\\u00e9", "u00e9" },
        { "\\\\u0041", "\\u0041" },
        { "raw\ttab\rcr\nlf\x01", "raw\ttab\rcr\nlf\x01" },
        { "caf\xC3\xA9 \xFF\xFE", "caf\xC3\xA9 \xFF\xFE" },
        { std::string ("nul\0inside", 10), std::string ("nul\0inside", 10) },
        { "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("written: " + c.written);
        Preset p;
        // The same text is used both as the name and as a key inside "values", so both string
        // readers are held to the same rules.
        ASSERT_TRUE (parseExact ("{\"plugin\":\"X\",\"name\":\"" + c.written + "\",\"values\":{\"" + c.written + "\":1}}", p, nullptr));
        EXPECT_EQ (p.name, c.read);
        ASSERT_EQ (p.values.size(), 1u);
        EXPECT_EQ (p.values.begin()->first, c.read);
    }
}

TEST (PresetParse, NumbersFollowTheCConversionOfTheLongestNumericRun)
{
    struct Case
    {
        std::string run;
        double value;
    };
    // The parser takes a whole run of number-like characters, converts it the way strtod does and
    // drops any unconverted tail. "1-2" therefore reads 1, and "." reads 0. Underflow such as
    // 1e-999 is accepted as 0, unlike overflow, which the failure cases reject.
    const Case cases[] = {
        { "0.828", 0.828 },
        { "+5", 5.0 },
        { "-0.25", -0.25 },
        { "1.5E+3", 1500.0 },
        { "  \n 7", 7.0 },
        { "1-2", 1.0 },     // only the convertible head counts
        { "1e", 1.0 },
        { "1e+", 1.0 },
        { "5.", 5.0 },
        { ".5", 0.5 },
        { ".", 0.0 },       // nothing convertible reads 0
        { "-", 0.0 },
        { "+-1", 0.0 },
        { "e5", 0.0 },
        { "--5", 0.0 },
        { "1e-999", 0.0 },
        { "4.9406564584124654e-324", std::numeric_limits<double>::denorm_min() },
        { "1.7976931348623157e308", std::numeric_limits<double>::max() },
        { "00012", 12.0 },
        { "123456789012345678901234567890", 1.2345678901234568e29 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("run: " + c.run);
        Preset p;
        ASSERT_TRUE (parseExact ("{\"plugin\":\"X\",\"values\":{\"a\":" + c.run + "}}", p, nullptr));
        EXPECT_EQ (p.values.at ("a"), c.value);
    }

    Preset p;
    // EXPECT_EQ treats -0 and 0 as equal, so the sign bit is checked on its own.
    ASSERT_TRUE (parseExact ("{\"plugin\":\"X\",\"values\":{\"a\":-0}}", p, nullptr));
    EXPECT_TRUE (std::signbit (p.values.at ("a")));
}

TEST (PresetParse, NumbersIgnoreTheProcessLocale)
{
    // Hosts may set a locale whose decimal separator is a comma; documents always use ".".
    const char* old = std::setlocale (LC_NUMERIC, nullptr);
    // The name is copied because the pointer setlocale returns may be overwritten by the next
    // setlocale call.
    const std::string saved = old != nullptr ? old : "C";
    bool switched = false;
    // Tries a few common spellings of comma-decimal locales. If none is installed, switched stays
    // false.
    for (const char* name : { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8" })
        if (std::setlocale (LC_NUMERIC, name) != nullptr)
        {
            switched = true;
            break;
        }
    Preset p;
    p.plugin = "X";
    p.values = { { "a", 0.5 }, { "b", 1234.125 } };
    const auto text = PresetEngine::serialize (p);
    Preset q;
    const bool ok = PresetEngine::parse (text, q, nullptr);
    // Restored before any assertion, so an early ASSERT return cannot leave the process in the
    // switched locale.
    std::setlocale (LC_NUMERIC, saved.c_str());
    if (! switched)
        GTEST_SKIP() << "no comma-decimal locale installed";
    ASSERT_TRUE (ok);
    // Written with a point even under a comma locale, and parsed back to the same two values.
    EXPECT_NE (text.find ("\"a\": 0.5"), std::string::npos);
    EXPECT_EQ (q, p);
}

TEST (PresetParse, ReadsTheFactoryLayoutAndCrLfLineEnds)
{
    // Uses one-space indentation, as the bank files do, unlike the two spaces that serialize
    // writes. It also uses an exponent-free value, 0.136321, that must read back exactly.
    const std::string factory = "{\n \"format\": 1,\n \"plugin\": \"Orvandelium\",\n \"pluginVersion\": \"1.0.0\",\n"
                                " \"name\": \"Init\",\n \"author\": \"Someone\",\n \"tags\": \"init\",\n"
                                " \"notes\": \"Clean starting point: one saw, filter open, short envelopes.\",\n"
                                " \"values\": {\n  \"/Orvandelium/VCA/Mode\": 0,\n  \"/Orvandelium/VCF/Env_Depth\": 0.136321\n }\n}\n";
    std::string crlf;
    for (char c : factory)
        crlf += c == '\n' ? std::string ("\r\n") : std::string (1, c);

    for (const auto& text : { factory, crlf })
    {
        Preset p;
        ASSERT_TRUE (parseExact (text, p, nullptr));
        EXPECT_EQ (p.plugin, "Orvandelium");
        EXPECT_EQ (p.pluginVersion, "1.0.0");
        EXPECT_EQ (p.name, "Init");
        EXPECT_EQ (p.tags, "init");
        EXPECT_EQ (p.notes, "Clean starting point: one saw, filter open, short envelopes.");
        EXPECT_EQ (p.values, (ValueMap { { "/Orvandelium/VCA/Mode", 0.0 }, { "/Orvandelium/VCF/Env_Depth", 0.136321 } }));
    }
}

TEST (PresetSerialize, WritesTheFixedLayout)
{
    Preset p;
    p.plugin = "Orvandelium";
    p.pluginVersion = "1.0.0";
    p.name = "Init";
    p.author = "Quellmark";
    p.tags = "init";
    p.values = { { "/Orvandelium/Env1/Attack", 0.828 }, { "/Orvandelium/Chorus/On", 0.0 } };
    // The layout has two-space members and four-space values, keys sorted (Chorus/On before
    // Env1/Attack), and empty notes still written. Zero is written as "0", not "0.0".
    EXPECT_EQ (PresetEngine::serialize (p), "{\n"
                                            "  \"format\": 1,\n"
                                            "  \"plugin\": \"Orvandelium\",\n"
                                            "  \"pluginVersion\": \"1.0.0\",\n"
                                            "  \"name\": \"Init\",\n"
                                            "  \"author\": \"Quellmark\",\n"
                                            "  \"tags\": \"init\",\n"
                                            "  \"notes\": \"\",\n"
                                            "  \"values\": {\n"
                                            "    \"/Orvandelium/Chorus/On\": 0,\n"
                                            "    \"/Orvandelium/Env1/Attack\": 0.828\n"
                                            "  }\n"
                                            "}\n");

    Preset empty;
    empty.format = -3;
    // With no values, the object's closing brace follows directly on its own two-space line. A
    // negative format is written as given.
    EXPECT_EQ (PresetEngine::serialize (empty), "{\n  \"format\": -3,\n  \"plugin\": \"\",\n  \"pluginVersion\": \"\",\n"
                                                "  \"name\": \"\",\n  \"author\": \"\",\n  \"tags\": \"\",\n  \"notes\": \"\",\n"
                                                "  \"values\": {\n  }\n}\n");
}

TEST (PresetSerialize, KeysAreOrderedByUnsignedBytes)
{
    Preset p;
    // Expected order by unsigned bytes: "B" (0x42), "a", "a/b" ('/' is 0x2F), "a_b" ('_' is 0x5F),
    // "b", then "\xC3\xA9". The last one sorts after 'b' only when 0xC3 is compared as unsigned.
    p.values = { { "b", 1 }, { "a", 2 }, { "B", 3 }, { "\xC3\xA9", 4 }, { "a/b", 5 }, { "a_b", 6 } };
    const auto text = PresetEngine::serialize (p);
    std::vector<std::size_t> at;
    // Each key is searched for with its quotes, so that "a" does not match inside "a/b" or "a_b".
    for (const char* k : { "\"B\"", "\"a\"", "\"a/b\"", "\"a_b\"", "\"b\"", "\"\xC3\xA9\"" })
        at.push_back (text.find (k));
    for (std::size_t i = 1; i < at.size(); ++i)
        EXPECT_LT (at[i - 1], at[i]) << "key " << i;
}

TEST (PresetSerialize, NumbersUseTenSignificantDigits)
{
    struct Case
    {
        double value;
        const char* text;
    };
    // The cases expect %.10g-style output. Plain notation is used down to 0.0001, and 0.00001
    // switches to "1e-05". 99999999995 rounds up to "1e+11", and the fraction 1/3 is cut at ten
    // digits. Near the largest double, the output is held at 1.797693134e+308 even for
    // 1.7976931345e308.
    const Case cases[] = {
        { 0.1, "0.1" },
        { 120.0, "120" },
        { 0.0000001, "1e-07" },
        { 12345678901.0, "1.23456789e+10" },
        { 0.0001, "0.0001" },
        { 0.00001, "1e-05" },
        { 0.0, "0" },
        { -0.0, "-0" },
        { -2.5, "-2.5" },
        { 1.0 / 3.0, "0.3333333333" },
        { 2.0 / 3.0, "0.6666666667" },
        { 9999999999.0, "9999999999" },
        { 99999999995.0, "1e+11" },
        { 1e10, "1e+10" },
        { 1e100, "1e+100" },
        { 0.136321, "0.136321" },
        { 375.0, "375" },
        { std::numeric_limits<double>::denorm_min(), "4.940656458e-324" },
        // rounding these to ten digits would pass the largest double and read back infinite
        { std::numeric_limits<double>::max(), "1.797693134e+308" },
        { -std::numeric_limits<double>::max(), "-1.797693134e+308" },
        { 1.7976931345e308, "1.797693134e+308" },
        { 1.7976931344e308, "1.797693134e+308" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (serializedNumber (c.value), c.text) << c.value;
}

TEST (PresetSerialize, RoundTripsThroughParse)
{
    Preset p;
    p.plugin = "Orvandelium";
    p.pluginVersion = "0.9.26";
    p.format = 7;
    p.name = "Quote\" back\\slash\nline\ttab\rcr \\u0041 \\n";
    // The author holds every byte value from 0 to 255, including NUL, quote, backslash and LF, so
    // esc and the string reader must pair up on all of them.
    for (int b = 0; b < 256; ++b)
        p.author += static_cast<char> (b);
    p.tags = "pad,warm";
    p.notes = "{\"values\": {\"a\": 1}}";
    // Includes an empty key, a key with escapes and raw bytes, a value written in exponent form
    // and a negative zero. EXPECT_EQ on presets does not tell -0 from 0.
    p.values = { { "/Orvandelium/VCF/Cutoff", 0.7274 }, { "key \"with\" \\ odd\nbytes\x01\xFF", -12.5 },
                 { "", 1e-07 }, { "big", 1.23456789e+10 }, { "neg zero", -0.0 } };
    Preset q;
    ASSERT_TRUE (PresetEngine::parse (PresetEngine::serialize (p), q, nullptr));
    EXPECT_EQ (q, p);

    // Random texts and values of at most ten significant digits survive exactly.
    orvantest::Mutator rng (7);
    for (int i = 0; i < 300; ++i)
    {
        Preset r;
        // The "P" prefix keeps plugin non-empty; an empty plugin would be rejected as "missing
        // plugin".
        r.plugin = "P" + rng.randomBytes (12);
        r.pluginVersion = rng.randomBytes (12);
        r.format = static_cast<int> (rng.next());
        r.name = rng.randomBytes (40);
        r.author = rng.randomBytes (12);
        r.tags = rng.randomBytes (12);
        r.notes = rng.randomBytes (80);
        for (int k = 0; k < 10; ++k)
        {
            // A whole mantissa of up to ten digits, scaled by a power of ten, stays within the ten
            // significant digits that serialize writes. The value therefore reads back equal, not
            // merely close.
            const double mantissa = static_cast<double> (static_cast<std::int64_t> (rng.below (2000000000)) - 1000000000);
            r.values[rng.randomBytes (16)] = mantissa / std::pow (10.0, static_cast<double> (rng.below (12)));
        }
        Preset back;
        ASSERT_TRUE (PresetEngine::parse (PresetEngine::serialize (r), back, nullptr)) << i;
        EXPECT_EQ (back, r) << i;
    }
}

// Any finite value, written and read back, is finite and writes the same text again:
// a saved document always loads, and saving it again changes nothing.
TEST (PresetSerialize, EveryFiniteValueSurvivesWriteReadWrite)
{
    const double max = std::numeric_limits<double>::max(), tiny = std::numeric_limits<double>::denorm_min();
    // These are hand-picked edges: the largest doubles and values just under the rounding
    // boundary, the smallest normal and denormal values, zeros of both signs, and values whose
    // tenth digit rounds up a decade.
    std::vector<double> values = { max, -max, std::nextafter (max, 0.0), 1.7976931345e308, 1.7976931344999e308,
                                   1.797693134e308, 1e308, std::numeric_limits<double>::min(), tiny, -tiny, 3 * tiny,
                                   2.2250738585072009e-308, 0.0, -0.0, 9999999999.5, 99999999995.0, 0.000099999999995,
                                   1e-5, 123456789.0123, -987654321987654321.0 };
    orvantest::Mutator rng (20261213);
    for (int i = 0; i < 100000; ++i)
    {
        // Random bit patterns cover every exponent and sign; non-finite ones are skipped.
        const uint64_t bits = rng.next();
        double v;
        // The random bits are reinterpreted as a double; memcpy avoids aliasing rules. Values that
        // are infinite or NaN are dropped.
        std::memcpy (&v, &bits, sizeof v);
        if (std::isfinite (v))
            values.push_back (v);
    }
    for (const double v : values)
    {
        const auto once = serializedNumber (v);
        Preset p;
        ASSERT_TRUE (PresetEngine::parse ("{\"plugin\":\"X\",\"values\":{\"a\":" + once + "}}", p, nullptr)) << once;
        const double read = p.values.at ("a");
        ASSERT_TRUE (std::isfinite (read)) << once;
        // Ten significant digits bound the relative error by about 5e-10, so 1e-9 times |v| holds
        // with a margin. For denormals the bound is looser in relative terms, yet v itself is
        // tiny.
        EXPECT_LE (std::abs (read - v), std::abs (v) * 1e-9) << once;
        // Writing the read value must give the same text again, so saving a loaded document twice
        // changes nothing.
        EXPECT_EQ (serializedNumber (read), once) << v;
    }
}

TEST (PresetText, EscapeTouchesOnlyQuoteBackslashAndLineFeed)
{
    struct Case
    {
        std::string in, out;
    };
    // Only quote, backslash and LF are escaped. Tab, CR, control bytes, DEL, UTF-8 and NUL pass
    // through raw, which the string reader accepts back as bytes.
    const Case cases[] = {
        { "", "" },
        { "plain", "plain" },
        { "a\"b", "a\\\"b" },
        { "a\\b", "a\\\\b" },
        { "a\nb", "a\\nb" },
        { "\\n", "\\\\n" },
        { "tab\tcr\r", "tab\tcr\r" },
        { "/\x01\x7F\xC3\xA9", "/\x01\x7F\xC3\xA9" },
        { std::string ("\0", 1), std::string ("\0", 1) },
    };
    for (const auto& c : cases)
        EXPECT_EQ (PresetEngine::esc (c.in), c.out) << c.in;
}

TEST (PresetText, SafeFilenames)
{
    struct Case
    {
        std::string name, file;
    };
    // The cases expect bytes outside letters, digits, space, dot, underscore and hyphen to become
    // '_', one per byte, so "\xC3\xA9" becomes "__". Trailing dots and spaces are trimmed, while
    // leading ones are kept. A name that trims to nothing becomes "Untitled".
    const Case cases[] = {
        { "Bass: Deep/Low...", "Bass_ Deep_Low.broltpreset" },
        { "...", "Untitled.broltpreset" },
        { "", "Untitled.broltpreset" },
        { " . . ", "Untitled.broltpreset" },
        { "\xC3\xA9t\xC3\xA9", "__t__.broltpreset" },
        { "  Pad", "  Pad.broltpreset" },
        { "Pad . ", "Pad.broltpreset" },
        { "x_y-z.1", "x_y-z.1.broltpreset" },
        { "a\tb\\c*?\"<>|", "a_b_c______.broltpreset" },
        { "..hidden", "..hidden.broltpreset" },
        { "___", "___.broltpreset" },
        { std::string ("a\0b", 3), "a_b.broltpreset" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (PresetEngine::safeFilename (c.name), c.file) << c.name;
}

TEST (PresetEngineValues, CaptureTakesOneValuePerParameter)
{
    const auto engine = makeEngine();
    // The third path is not a defined parameter. Capture must drop it, and it must fill the two
    // parameters missing from current with their defaults.
    const ValueMap current = { { "/Orvandelium/VCF/Cutoff", 0.25 }, { "/Orvandelium/Chorus/On", 1.0 },
                               { "/Orvandelium/Not/A_Param", 3.0 } };
    const auto p = engine.capture (current, "My Pad", "Me", "pad,warm");

    EXPECT_EQ (p.plugin, "Orvandelium");
    EXPECT_EQ (p.pluginVersion, "1.0.0");
    EXPECT_EQ (p.format, 1);
    EXPECT_EQ (p.name, "My Pad");
    EXPECT_EQ (p.author, "Me");
    EXPECT_EQ (p.tags, "pad,warm");
    EXPECT_EQ (p.notes, "");
    EXPECT_EQ (p.values, (ValueMap { { "/Orvandelium/VCF/Cutoff", 0.25 }, { "/Orvandelium/Env1/Attack", 0.828 },
                                     { "/Orvandelium/VCO1/Range", 1.0 }, { "/Orvandelium/Chorus/On", 1.0 } }));

    // The document lists every parameter, sorted by path, and applies back to the same values.
    const auto text = PresetEngine::serialize (p);
    // serialize sorts by path, not by definition order, so Chorus/On precedes Env1/Attack although
    // the definitions list it last.
    const auto chorus = text.find ("Chorus/On"), env = text.find ("Env1/Attack"), vcf = text.find ("VCF/Cutoff"),
               vco = text.find ("VCO1/Range");
    ASSERT_NE (vco, std::string::npos);
    EXPECT_TRUE (chorus < env && env < vcf && vcf < vco);
    EXPECT_EQ (text.find ("Not/A_Param"), std::string::npos);

    Preset loaded;
    ASSERT_TRUE (PresetEngine::parse (text, loaded, nullptr));
    PresetEngine::ApplyReport report;
    // Applying the parsed document back gives exactly the captured values, with all four counted
    // as applied.
    EXPECT_EQ (engine.apply (loaded, &report), p.values);
    EXPECT_EQ (report.applied, 4);
    EXPECT_EQ (report.defaulted, 0);
    EXPECT_EQ (report.ignored, 0);
    EXPECT_TRUE (report.messages.empty());
}

TEST (PresetEngineValues, ApplyClampsDefaultsAndReports)
{
    const auto engine = makeEngine();
    Preset p;
    p.plugin = "Orvandelium";
    // Two keys are out of range, and two are unknown to the definitions. Cutoff and Chorus/On are
    // absent and must fall back to their defaults.
    p.values = { { "/Orvandelium/Env1/Attack", 12.0 },   // above the maximum
                 { "/Orvandelium/VCO1/Range", -inf },    // only code can build this; parse refuses it
                 { "/Orvandelium/Zed/Gone", 1.0 },
                 { "/Orvandelium/Old/Thing", 2.0 } };

    PresetEngine::ApplyReport report;
    // Filled with stale counts and a message, so that apply is shown to reset the report rather
    // than add to it.
    report.applied = 99;
    report.messages = { "stale" };
    const auto values = engine.apply (p, &report);

    // 12 clamps to Attack's maximum of 10, and negative infinity clamps to Range's minimum of 0.
    // The two absent parameters get their defaults.
    EXPECT_EQ (values, (ValueMap { { "/Orvandelium/VCF/Cutoff", 0.7274 }, { "/Orvandelium/Env1/Attack", 10.0 },
                                   { "/Orvandelium/VCO1/Range", 0.0 }, { "/Orvandelium/Chorus/On", 0.0 } }));
    // Clamped values still count as applied. Defaulted counts the definitions without a value, and
    // ignored counts the keys without a definition.
    EXPECT_EQ (report.applied, 2);
    EXPECT_EQ (report.defaulted, 2);
    EXPECT_EQ (report.ignored, 2);
    // Defaults in parameter order, then ignored keys in key order.
    EXPECT_EQ (report.messages, (std::vector<std::string> { "default: /Orvandelium/VCF/Cutoff", "default: /Orvandelium/Chorus/On",
                                                            "ignored: /Orvandelium/Old/Thing", "ignored: /Orvandelium/Zed/Gone" }));

    // Without a report the values are the same.
    EXPECT_EQ (engine.apply (p), values);
}

TEST (PresetEngineValues, ApplyClampsEachValueIntoItsRange)
{
    const PresetEngine engine ("Orvandelium", "1.0.0", { { "p", 0.5, -1.0, 2.0 } });
    struct Case
    {
        double in, out;
    };
    // Values exactly at the ends pass unchanged, and anything beyond, including infinities, takes
    // the nearer end. 2.0000001 becomes 2.
    const Case cases[] = { { 0.25, 0.25 }, { -1.0, -1.0 }, { 2.0, 2.0 }, { 2.0000001, 2.0 }, { -7.0, -1.0 },
                           { inf, 2.0 }, { -inf, -1.0 }, { -0.0, -0.0 } };
    for (const auto& c : cases)
    {
        Preset p;
        p.values["p"] = c.in;
        EXPECT_EQ (engine.apply (p).at ("p"), c.out) << c.in;
    }

    // Apply ignores identity and format: accepting a document is the caller's decision.
    Preset foreign;
    foreign.plugin = "Someone Else";
    foreign.format = 99;
    foreign.values["p"] = 1.5;
    // Plugin name and format are not checked; 1.5 is applied as it is.
    EXPECT_EQ (engine.apply (foreign).at ("p"), 1.5);
}

TEST (PresetEngineValues, EmptyDocumentAppliesAllDefaults)
{
    const auto engine = makeEngine();
    PresetEngine::ApplyReport report;
    const auto values = engine.apply (Preset {}, &report);
    // Even with no values, one entry per definition is returned, each equal to its default.
    ASSERT_EQ (values.size(), engine.params.size());
    for (const auto& d : engine.params)
        EXPECT_EQ (values.at (d.id), d.def) << d.id;
    EXPECT_EQ (report.defaulted, 4);
    EXPECT_EQ (report.applied + report.ignored, 0);
    EXPECT_EQ (report.messages.size(), 4u);
}

TEST (PresetParseFuzz, MutatedAndRandomDocumentsNeverCorruptTheOutput)
{
    const auto engine = makeEngine();
    // The base document comes from capture with a quoted name, so the mutations start from
    // serializer output, including escapes.
    const std::string base = PresetEngine::serialize (
        engine.capture ({ { "/Orvandelium/VCF/Cutoff", 0.5 } }, "Fuzz \"Pad\"", "Tester", "pad,fuzz"));
    // The second base uses the factory's one-space layout and an exponent value, so mutations also
    // start from hand-written text.
    const std::string factory = "{\n \"format\": 1,\n \"plugin\": \"Orvandelium\",\n \"name\": \"F\",\n \"values\": {\n"
                                "  \"/Orvandelium/VCF/Cutoff\": 0.5,\n  \"/Orvandelium/Env1/Attack\": 1e-3\n }\n}\n";
    // The dictionary holds tokens for the mutator to splice in: structural characters, member
    // keys, overflowing and underflowing numbers, non-number literals and nested objects.
    orvantest::Mutator mutator (20240613, { "\"values\"", "\"format\"", "\"plugin\"", "\"name\"", "{", "}", "\"", "\\",
                                            "\\u", ":", ",", "1e999", "-1e999", "1e-999", "-0", ".", "true", "null", "[1]",
                                            "{\"a\":1}", "\"plugin\": \"X\"", "}}}", "\r\n" });

    int accepted = 0, rejected = 0;
    // A rejection must leave the sentinel untouched and give a known message. An accepted document
    // must have a plugin and only finite values. It must then reach a fixed point: serialize,
    // parse and serialize again give the same text. Apply must also run on it.
    auto check = [&] (const std::string& text) {
        Preset p = sentinel();
        std::string error;
        if (! parseExact (text, p, &error))
        {
            ++rejected;
            EXPECT_EQ (p, sentinel()) << text;
            EXPECT_TRUE (isKnownMessage (error)) << error;
            return;
        }
        ++accepted;
        EXPECT_FALSE (p.plugin.empty());
        // Writing what was read gives a document that reads back the same, once normalised.
        for (const auto& v : p.values)
            ASSERT_TRUE (std::isfinite (v.second)) << text;
        const auto once = PresetEngine::serialize (p);
        Preset again;
        ASSERT_TRUE (PresetEngine::parse (once, again, nullptr)) << once;
        EXPECT_EQ (PresetEngine::serialize (again), once);
        engine.apply (p); // must not fail on anything parse accepts
    };

    for (int i = 0; i < 20000; ++i)
        check (mutator.mutate (i % 2 == 0 ? base : factory, 6));
    for (int i = 0; i < 5000; ++i)
        check (mutator.randomBytes (300));
    for (int i = 0; i < 5000; ++i)
        check ("{\"plugin\":\"X\"," + mutator.randomBytes (64));

    // Both outcomes must be well exercised, or the mutations are not reaching the parser.
    EXPECT_GT (accepted, 1000);
    // Both counts must pass 1000. Otherwise the inputs are landing almost entirely on one side of
    // the parser.
    EXPECT_GT (rejected, 1000);
}
