/*
 * Checks the generated binary-resource tables against the files they were built from, once for a
 * fixture set and once for the plugin's own set. expectTableMatchesSources walks a source list
 * that ends with a null resourceName entry. For each entry it compares the table's parallel arrays
 * of resource names and original filenames, re-reads the file from disk and compares its bytes
 * with what getNamedResource returns. The remaining tests cover the renaming rule, the
 * null-and-zero answer for unknown names, the order of page files before numbered presets, and
 * that each embedded preset parses through brolt::PresetEngine as an "Orvandelium" preset.
 */
#include "BroltPresetEngine.h"
#include "OrvanFixtureBinaryData.h"
#include "OrvanResourceSources.h"
#include "OrvandeliumBinaryData.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace
{
// Reads the whole file in binary mode so bytes compare exactly. A file that fails to open records
// a non-fatal failure and yields an empty string, so the size check that follows fails too.
std::string readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    EXPECT_TRUE (in.good()) << path;
    return std::string (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
}

// Keeps what follows the last '/'. With no slash, npos + 1 wraps to 0 and the whole string is
// returned: "dir/a.txt" and "a.txt" both give "a.txt".
std::string baseName (const std::string& path) { return path.substr (path.find_last_of ('/') + 1); }

bool endsWith (const std::string& s, const std::string& tail)
{
    // The size test comes first so the start offset of compare cannot underflow; an empty tail
    // always matches.
    return s.size() >= tail.size() && s.compare (s.size() - tail.size(), tail.size(), tail) == 0;
}

// Each table entry's names and exact bytes against the file it was made from.
template <typename Lookup>
void expectTableMatchesSources (const orvantest::ResourceSource* sources, int count, const char* const* names,
                                const char* const* originals, Lookup lookup)
{
    // n counts entries up to the null terminator. ASSERT_LT stops indexing names and originals
    // past count, and the final check catches a table with more entries than the source list.
    int n = 0;
    for (; sources[n].resourceName != nullptr; ++n)
    {
        SCOPED_TRACE (sources[n].path);
        ASSERT_LT (n, count);
        EXPECT_STREQ (names[n], sources[n].resourceName);
        EXPECT_EQ (originals[n], baseName (sources[n].path));
        const auto expected = readFile (sources[n].path);
        // Starts at -1 so a lookup that never writes the size fails the size check.
        int size = -1;
        const char* data = lookup (names[n], size);
        ASSERT_NE (data, nullptr);
        ASSERT_EQ (size, static_cast<int> (expected.size()));
        // Compares expected.size() bytes; for an empty file this compares nothing and passes,
        // leaving the size check to do the work.
        EXPECT_EQ (std::memcmp (data, expected.data(), expected.size()), 0);
    }
    EXPECT_EQ (n, count);
}
} // namespace

// Pins every fixture entry to its file, resource name, position and size, then checks the content
// of the all-bytes file byte by byte.
TEST (FixtureResources, NamesOrderAndBytesMatchTheFiles)
{
    namespace bd = OrvanFixture_BinaryData;
    struct Case
    {
        const char* file;
        const char* resource;
        int size;
    };
    // The naming rule: "." and " " become "_", "-" is dropped, a leading digit gets "_".
    const Case cases[] = {
        { "page-runtime.min.js", "pageruntime_min_js", 80 },
        { "all bytes.bin", "all_bytes_bin", 512 },
        { "empty.txt", "empty_txt", 0 },
        { "09 Glass-Harp Pad.broltpreset", "_09_GlassHarp_Pad_broltpreset", 289 },
        { "10 Deep.broltpreset", "_10_Deep_broltpreset", 188 },
    };
    // Exactly five entries are required, so the loop below cannot index past the end of cases.
    ASSERT_EQ (bd::namedResourceListSize, 5);
    for (int i = 0; i < bd::namedResourceListSize; ++i)
    {
        EXPECT_STREQ (bd::originalFilenames[i], cases[i].file);
        EXPECT_STREQ (bd::namedResourceList[i], cases[i].resource);
        // The reverse lookup, from resource name back to the original filename.
        EXPECT_STREQ (bd::getNamedResourceOriginalFilename (cases[i].resource), cases[i].file);
        int size = -1;
        EXPECT_NE (bd::getNamedResource (cases[i].resource, size), nullptr);
        EXPECT_EQ (size, cases[i].size) << cases[i].file;
    }
    expectTableMatchesSources (orvantest::fixtureResourceSources, bd::namedResourceListSize, bd::namedResourceList,
                               bd::originalFilenames, bd::getNamedResource);

    // Every byte value, zero included, survives; the named handles point at the same bytes.
    ASSERT_EQ (bd::all_bytes_binSize, 512);
    // The file holds 0..255 ascending followed by 255..0, so positions i and 511 - i both hold i;
    // for i = 0 this checks bytes 0 and 511.
    for (int i = 0; i < 256; ++i)
    {
        EXPECT_EQ (static_cast<unsigned char> (bd::all_bytes_bin[i]), i);
        EXPECT_EQ (static_cast<unsigned char> (bd::all_bytes_bin[511 - i]), i);
    }
    int size = -1;
    // Pointer equality: the lookup returns the named array itself, not a copy of its bytes.
    EXPECT_EQ (bd::getNamedResource ("all_bytes_bin", size), bd::all_bytes_bin);
    EXPECT_EQ (bd::empty_txtSize, 0);
    // An empty resource still yields a non-null pointer with size 0, which tells it apart from an
    // unknown name.
    EXPECT_NE (bd::getNamedResource ("empty_txt", size), nullptr);
    EXPECT_EQ (size, 0);
}

TEST (FixtureResources, UnknownNamesGiveNullAndZero)
{
    namespace bd = OrvanFixture_BinaryData;
    // Each entry differs from a real resource name by case, a trailing space, a missing suffix, an
    // extra underscore or a kept "-", or is an original filename; the final nullptr checks that a
    // null name is accepted.
    const char* unknown[] = { "", "all bytes.bin", "ALL_BYTES_BIN", "all_bytes_bin ", "all_bytes", "_all_bytes_bin",
                              "09 Glass-Harp Pad.broltpreset", "_09_Glass-Harp_Pad_broltpreset", nullptr };
    for (const char* name : unknown)
    {
        // SCOPED_TRACE cannot take a null pointer, so a placeholder label is used.
        SCOPED_TRACE (name != nullptr ? name : "(null)");
        // Starts nonzero to show that a failed lookup resets the size to 0.
        int size = 1234;
        EXPECT_EQ (bd::getNamedResource (name, size), nullptr);
        EXPECT_EQ (size, 0);
        EXPECT_EQ (bd::getNamedResourceOriginalFilename (name), nullptr);
    }
}

// The same byte-for-byte check, applied to the table embedded in the plugin.
TEST (EmbeddedResources, TableMatchesTheSourceFiles)
{
    namespace bd = Orvandelium_BinaryData;
    expectTableMatchesSources (orvantest::embeddedResourceSources, bd::namedResourceListSize, bd::namedResourceList,
                               bd::originalFilenames, bd::getNamedResource);
}

TEST (EmbeddedResources, PageFilesFirstThenPresetsByNumber)
{
    namespace bd = Orvandelium_BinaryData;
    // The page files in table order, with the names the web view's resource provider asks for.
    // A checkout may lack some of them; those present must keep this order and these names.
    struct PageFile
    {
        const char* file;
        const char* resource;
    };
    const PageFile pageFiles[] = {
        { "Orvandelium.dc.html", "Orvandelium_dc_html" },
        { "support.js", "support_js" },
        { "bg.jpg", "bg_jpg" },
        { "knob.png", "knob_png" },
        { "slider02.png", "slider02_png" },
        { "react.production.min.js", "react_production_min_js" },
        { "react-dom.production.min.js", "reactdom_production_min_js" },
        { "babel.min.js", "babel_min_js" },
    };
    // nextPage only moves forward. The while loop skips page files that are absent, so any subset
    // kept in the listed order passes.
    std::size_t nextPage = 0;
    int lastNumber = -1;
    bool inPresets = false;
    for (int i = 0; i < bd::namedResourceListSize; ++i)
    {
        const std::string file = bd::originalFilenames[i];
        const bool isPreset = endsWith (file, ".broltpreset");
        // Once a preset has been seen, any later non-preset entry fails.
        EXPECT_TRUE (isPreset || ! inPresets) << file << " follows a preset";
        inPresets = inPresets || isPreset;
        if (isPreset)
        {
            // atoi reads the leading number ("09 Glass-Harp Pad.broltpreset" gives 9); preset
            // numbers must strictly increase.
            const int number = std::atoi (file.c_str());
            EXPECT_GT (number, lastNumber) << file;
            lastNumber = number;
            continue;
        }
        while (nextPage < std::size (pageFiles) && file != pageFiles[nextPage].file)
            ++nextPage;
        if (nextPage == std::size (pageFiles))
        {
            ADD_FAILURE() << file << " is no page file, or is out of order";
            // After a failure the scan restarts from the first page file, so the remaining files
            // are still checked against the whole list.
            nextPage = 0;
            continue;
        }
        EXPECT_STREQ (bd::namedResourceList[i], pageFiles[nextPage].resource) << file;
        ++nextPage;
    }
}

// Lookups accept only generated resource names: original filenames, the wrong case, an empty
// string and unknown names all give null and size 0.
TEST (EmbeddedResources, LookupByResourceNameOnly)
{
    namespace bd = Orvandelium_BinaryData;
    EXPECT_STREQ (bd::getNamedResourceOriginalFilename ("_00_Init_broltpreset"), "00 Init.broltpreset");

    for (const char* name : { "00 Init.broltpreset", "bg.jpg", "_00_init_broltpreset", "", "nothing_here" })
    {
        int size = 99;
        EXPECT_EQ (bd::getNamedResource (name, size), nullptr) << name;
        EXPECT_EQ (size, 0) << name;
        EXPECT_EQ (bd::getNamedResourceOriginalFilename (name), nullptr) << name;
    }
}

TEST (EmbeddedResources, FactoryPresetsParseAsThisPlugin)
{
    namespace bd = Orvandelium_BinaryData;
    int presets = 0;
    for (int i = 0; i < bd::namedResourceListSize; ++i)
    {
        const std::string file = bd::originalFilenames[i];
        if (! endsWith (file, ".broltpreset"))
            continue;
        SCOPED_TRACE (file);
        ++presets;
        int size = 0;
        const char* data = bd::getNamedResource (bd::namedResourceList[i], size);
        brolt::Preset p;
        std::string error;
        // The parser gets exactly size bytes through a string_view and fills error when it fails,
        // which the failure message then shows.
        ASSERT_TRUE (brolt::PresetEngine::parse (std::string_view (data, static_cast<std::size_t> (size)), p, &error)) << error;
        EXPECT_EQ (p.plugin, "Orvandelium");
        // The document's name is the file name without number, space and extension.
        const auto space = file.find (' ');
        // For "00 Init.broltpreset" (19 chars) the space is at 2, so this takes substr(3, 19 - 2 -
        // 1 - 12) = "Init".
        EXPECT_EQ (p.name, file.substr (space + 1, file.size() - space - 1 - std::strlen (".broltpreset")));
    }
    // Fails when no preset is embedded, so the loop cannot pass by checking nothing.
    EXPECT_GT (presets, 0);
}
