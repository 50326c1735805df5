// The preset library driven as the editor drives it, against a stand-in processor, the embedded
// factory bank and a temporary home folder: list building, the user folder rule, loading with
// migrations, stepping, saving, deleting, import and export, and the failures that must never
// cost the user a file.

#include "OrvanPresetLibrary.h"
#include "OrvanPresetMigration.h"
#include "OrvanUserConfigFolder.h"
#include "OrvanEmbeddedResources.h"
#include "OrvandeliumBinaryData.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <fstream>
#include <functional>
#include <linux/capability.h>
#include <map>
#include <optional>
#include <set>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Library = OrvanPresetLibrary;

namespace
{
// Migration id of the envelope depth parameter; the migration test sets it to 1.0 and checks
// whether the load scales it.
const std::string envDepth = OrvanPresetMigration::envDepthId;
// Every parameter of the test engine gets this default, so a value the migration reset shows up as
// 0.25 rather than the 3.0 the document held.
constexpr double paramDefault = 0.25;

// Reads the whole file as raw bytes, so the save tests can check CR LF pairs and byte order marks
// exactly; a missing file yields an empty string.
std::string readFile (const fs::path& file)
{
    std::ifstream in (file, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

// Parent folders are created first, so tests can write into `Downloads`, `sub` or a path under a
// would-be preset file, which turns that file's place into a folder.
void writeFile (const fs::path& file, const std::string& text)
{
    fs::create_directories (file.parent_path());
    std::ofstream (file, std::ios::binary) << text;
}

// A document as a hand-written file would hold it.
std::string document (const std::string& name, const std::string& version = "1.0.0", const std::string& plugin = "Orvandelium",
                      const brolt::ValueMap& values = { { "/Orvandelium/VCF/Cutoff", 0.5 } })
{
    // Author and tags are fixed so the list tests can check that they come from the document; only
    // plugin, version, name and values vary per test.
    brolt::Preset p;
    p.plugin = plugin;
    p.pluginVersion = version;
    p.name = name;
    p.author = "Someone";
    p.tags = "pad, test";
    p.values = values;
    return brolt::PresetEngine::serialize (p);
}

// Every parameter the start preset names, with one default and a wide range.
brolt::PresetEngine makeEngine()
{
    // Builds the engine from the embedded start preset: one parameter per value id it names, so
    // `engine.params.size()` is that preset's value count and the load logs compare against it.
    int size = 0;
    const char* data = Orvandelium_BinaryData::getNamedResource ("_00_Init_broltpreset", size);
    brolt::Preset init;
    brolt::PresetEngine::parse ({ data, (size_t) size }, init);
    std::vector<brolt::ParamDef> defs;
    for (auto& [id, value] : init.values)
        defs.push_back ({ id, paramDefault, -100.0, 100.0 });
    // Plugin name and version of the engine; documents of any other plugin string are treated as
    // foreign by the library.
    return { "Orvandelium", "1.0.0", defs };
}

// The processor as the library sees it, counting what happens to it.
struct FakeSession : public Library::Session
{
    // The sound the library captures on save and export, and replaces on load.
    brolt::ValueMap values;
    // Starts as the identity of factory entry 0, which the list test checks independently.
    Library::Identity identity { "Init", "Quellmark", "init" };
    // Counts identity replacements; tests compare it before and after an operation to prove the
    // operation did or did not rename the current preset.
    int revision = 0;
    // Counts value replacements, so deleting can be shown to keep the sound without re-applying
    // it.
    int applyCount = 0;

    brolt::ValueMap captureValues() const override { return values; }
    void applyValues (const brolt::ValueMap& v) override
    {
        values = v;
        ++applyCount;
    }
    Library::Identity presetIdentity() const override { return identity; }
    void replacePresetIdentity (const Library::Identity& i) override
    {
        identity = i;
        ++revision;
    }
};

} // namespace

// Lets gtest print an Identity in failure messages; it is found by argument-dependent lookup
// because Identity is nested in a class at global scope.
void PrintTo (const OrvanPresetLibrary::Identity& i, std::ostream* os)
{
    *os << "{\"" << i.name << "\", \"" << i.author << "\", \"" << i.tags << "\"}";
}

namespace
{
// Answers the dialog at once with a prepared file and records what it was asked.
struct FakeChooser : public OrvanPresetFileChooser
{
    // Handed straight to the callback; an empty path stands for a cancelled dialog.
    fs::path answer;
    // Last request made, so tests can check the title, suggested file name, pattern and save flag.
    Request asked;
    // Number of dialogs opened; the action test uses it to tell which actions ask for a file.
    int requests = 0;

    // Answers synchronously, so the library's callback has already run when `importPreset` or
    // `exportPreset` returns.
    void choose (const Request& request, Callback chosen) override
    {
        asked = request;
        ++requests;
        chosen (answer);
    }
};

// Everything in a folder tree with its bytes, to see that nothing else was touched.
std::map<std::string, std::string> snapshot (const fs::path& root)
{
    // Keys are full path strings and folders get a `<dir>` marker, so comparing two snapshots
    // catches added, removed or changed files and folders, including temporary files left behind.
    std::map<std::string, std::string> files;
    for (auto& e : fs::recursive_directory_iterator (root))
        files[e.path().string()] = e.is_regular_file() ? readFile (e.path()) : std::string ("<dir>");
    return files;
}

// Members are built in declaration order: `home` before `library`, so the library's default user
// folder already lies under the temporary home, and `session` and `engine` exist before the
// library keeps references to them.
struct PresetLibraryTest : public ::testing::Test
{
    TempHome home;
    FakeSession session;
    brolt::PresetEngine engine = makeEngine();
    std::vector<std::string> logLines;
    // The folder the library is expected to use when the home has no user-dirs file.
    fs::path folder = home / ".config/Quellmark/Orvandelium/Presets";
    // The log callback appends every line, so tests can check exact messages and their count.
    Library library { session, engine, embeddedResourceTable(), Library::defaultUserFolder(), [this] (const std::string& l) { logLines.push_back (l); } };
    FakeChooser chooser;

    // Counts embedded files whose name contains `.broltpreset` (case-sensitive); tests take this
    // as the number of factory entries at the head of the list.
    static int factoryCount()
    {
        int n = 0;
        for (int i = 0; i < Orvandelium_BinaryData::namedResourceListSize; ++i)
            n += std::string (Orvandelium_BinaryData::originalFilenames[i]).find (".broltpreset") != std::string::npos;
        return n;
    }

    // Whole-line match, so a message with extra text does not count.
    bool logged (const std::string& line) const { return std::find (logLines.begin(), logLines.end(), line) != logLines.end(); }

    // Names of user entries in list order, skipping the factory block.
    std::vector<std::string> userNames() const
    {
        std::vector<std::string> names;
        for (auto& e : library.entries())
            if (! e.isFactory)
                names.push_back (e.name);
        return names;
    }

    // Returns -1 when no entry has that exact path; factory entries carry an empty path.
    int indexOfFile (const fs::path& file) const
    {
        const auto& list = library.entries();
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].file == file)
                return (int) i;
        return -1;
    }

    fs::path addUserPreset (const std::string& fileName, const std::string& text)
    {
        writeFile (folder / fileName, text);
        return folder / fileName;
    }
};

// The user folder ---------------------------------------------------------------------------

TEST (UserConfigFolder, FollowsTheFirstConfigLineOfUserDirsOnly)
{
    // One scenario of user-dirs content and the config folder it should resolve to.
    struct Case
    {
        const char* what;
        const char* userDirs; // null: no user-dirs.dirs
        const char* expected; // relative to the home folder
    };
    // The rules these cases pin down. Only the XDG_CONFIG_HOME key counts, and only on its first
    // line, even when that line names a missing folder. Quotes are optional and `$HOME` is
    // expanded. Leading blanks, blanks around `=` and CR LF are tolerated. A relative or missing
    // path falls back to `.config`.
    const Case cases[] = {
        { "no user-dirs file", nullptr, ".config" },
        { "double quotes and $HOME", "XDG_CONFIG_HOME=\"$HOME/cfg\"\n", "cfg" },
        { "leading white space, single quotes", "# comment\n   XDG_CONFIG_HOME='$HOME/cfg'\n", "cfg" },
        { "no quotes, CR LF", "XDG_MUSIC_DIR=\"$HOME/Music\"\r\nXDG_CONFIG_HOME=$HOME/cfg\r\n", "cfg" },
        { "spaces around the value", "XDG_CONFIG_HOME =   \"$HOME/cfg\"  \n", "cfg" },
        { "missing folder", "XDG_CONFIG_HOME=\"$HOME/missing\"\n", ".config" },
        { "only the first matching line counts", "XDG_CONFIG_HOME=\"$HOME/missing\"\nXDG_CONFIG_HOME=\"$HOME/cfg\"\n", ".config" },
        { "a relative path is no folder", "XDG_CONFIG_HOME=\"cfg\"\n", ".config" },
        { "no key", "XDG_DOCUMENTS_DIR=\"$HOME/cfg\"\n", ".config" },
    };
    for (auto& c : cases)
    {
        // A fresh home per case, so no user-dirs file leaks from one case into the next; `cfg`
        // exists in every case, so only the missing-folder case points nowhere.
        TempHome home;
        fs::create_directories (home / "cfg");
        if (c.userDirs != nullptr)
            writeFile (home / ".config/user-dirs.dirs", c.userDirs);
        EXPECT_EQ (OrvanUserConfigFolder::resolve(), home / c.expected) << c.what;
        // The preset folder is always the resolved config folder plus
        // `Quellmark/Orvandelium/Presets`.
        EXPECT_EQ (Library::defaultUserFolder(), home / c.expected / "Quellmark/Orvandelium/Presets") << c.what;
    }
}

TEST (UserConfigFolder, AnAbsoluteFolderIsTakenAsWritten)
{
    TempHome home;
    fs::create_directories (home / "elsewhere");
    // The value carries no `$HOME`, so the absolute path must be used unchanged.
    writeFile (home / ".config/user-dirs.dirs", "XDG_CONFIG_HOME=\"" + (home / "elsewhere").string() + "\"\n");
    EXPECT_EQ (OrvanUserConfigFolder::resolve(), home / "elsewhere");
}

TEST_F (PresetLibraryTest, UserFolderIsCreatedOnUse)
{
    // Constructing the library must not create the folder; the first `userFolder()` call does.
    EXPECT_FALSE (fs::exists (folder));
    EXPECT_EQ (library.userFolder(), folder);
    EXPECT_TRUE (fs::is_directory (folder));
}

// The list -----------------------------------------------------------------------------------

TEST_F (PresetLibraryTest, FactoryInNaturalOrderThenUserFilesByCodePoint)
{
    // File names, not document names, set the user order. Sorting by code point gives `10` < `9` <
    // `B` < `My Pad` < `_x` < `a` < `b` < `Ä` (0x31, 0x39, 0x42, 0x4D, 0x5F, 0x61, 0x62, 0xC3).
    for (auto* name : { "b", "B", "a", "\xC3\x84rger", "_x", "10", "9" })
        addUserPreset (std::string (name) + ".broltpreset", document (std::string ("doc ") + name));
    // A document with an empty name is listed under its file stem, `My Pad`.
    addUserPreset ("My Pad.broltpreset", document (""));
    // Not preset files of this folder: never listed, never logged.
    addUserPreset ("upper.BROLTPRESET", document ("upper"));
    addUserPreset ("notes.txt", document ("notes"));
    // Subfolders are not scanned, and a folder with a preset extension is not a file.
    addUserPreset ("sub/deep.broltpreset", document ("deep"));
    fs::create_directories (folder / "folder.broltpreset");

    EXPECT_TRUE (library.refresh().list);
    const auto& list = library.entries();
    const int factory = factoryCount();
    // Eight user entries: the seven named files plus `My Pad`.
    ASSERT_EQ ((int) list.size(), factory + 8);

    for (int i = 0; i < factory; ++i)
    {
        const auto& e = list[(size_t) i];
        EXPECT_TRUE (e.isFactory);
        EXPECT_TRUE (e.file.empty());
        const std::string file = Orvandelium_BinaryData::getNamedResourceOriginalFilename (e.resourceName);
        // `std::stoi` reads the leading number of the embedded file name, so entry i must come
        // from file number i: natural numeric order, with 10 after 9.
        EXPECT_EQ (std::stoi (file), i) << file;
    }
    EXPECT_EQ (list[0].name, "Init");
    EXPECT_EQ (list[0].author, "Quellmark");
    EXPECT_EQ (list[0].tags, "init");

    const std::vector<std::string> expected { "doc 10", "doc 9", "doc B", "My Pad", "doc _x", "doc a", "doc b", "doc \xC3\x84rger" };
    EXPECT_EQ (userNames(), expected);
    const auto& user = list[(size_t) factory];
    EXPECT_FALSE (user.isFactory);
    // User entries carry no resource name; factory entries carry no file.
    EXPECT_EQ (user.resourceName, nullptr);
    EXPECT_EQ (user.file, folder / "10.broltpreset");
    EXPECT_EQ (user.author, "Someone");
    EXPECT_EQ (user.tags, "pad, test");
    // Skipped non-preset files are not logged; only the bad preset files below are.
    EXPECT_TRUE (logLines.empty());
}

TEST_F (PresetLibraryTest, BrokenAndForeignFilesAreSkippedLoggedAndLeftAlone)
{
    // Invalid text, an empty file, plugin `orvandelium` in the wrong case, another plugin and a
    // missing plugin field are all rejected.
    const std::pair<const char*, std::string> files[] = {
        { "broken.broltpreset", "not a preset" },
        { "empty.broltpreset", "" },
        { "plugin case.broltpreset", document ("case", "1.0.0", "orvandelium") },
        { "other synth.broltpreset", document ("other", "1.0.0", "SomethingElse") },
        { "no plugin.broltpreset", "{ \"name\": \"x\" }" },
    };
    for (auto& [name, text] : files)
        addUserPreset (name, text);
    addUserPreset ("good.broltpreset", document ("good"));
    const auto before = snapshot (folder);

    library.refresh();
    EXPECT_EQ (userNames(), std::vector<std::string> { "good" });
    for (auto& [name, text] : files)
        EXPECT_TRUE (logged ("[PRESETS] skipping invalid/foreign user preset " + (folder / name).string())) << name;
    // Exactly one log line per rejected file, and none for the good one.
    EXPECT_EQ (logLines.size(), std::size (files));
    // Rejected files are neither deleted nor rewritten.
    EXPECT_EQ (snapshot (folder), before);
}

// A small table of its own: numbering, letter case, a document that does not parse, a file
// that is no preset, and an entry that disappears after listing.
const char* const customNames[] = { "page_js", "_10_Ten_broltpreset", "_2_two_BROLTPRESET", "_1_bad_broltpreset", "_3_Gone_broltpreset" };
// Parallel to `customNames`: same index, same resource.
const char* const customFiles[] = { "page.js", "10 Ten.broltpreset", "2 two.BROLTPRESET", "1 bad.broltpreset", "3 Gone.broltpreset" };
// When set, the lookup hides the Gone resource, so it can vanish after it was listed.
bool goneHidden = false;

// Same contract as the generated resource lookup: nullptr and size 0 for an unknown or hidden
// name.
const char* customLookup (const char* name, int& size)
{
    // Static, so the returned pointers stay valid after the call returns.
    static const std::map<std::string, std::string> data {
        { "page_js", "{}" },
        { "_10_Ten_broltpreset", document ("Ten") },
        { "_2_two_BROLTPRESET", document ("two") },
        { "_1_bad_broltpreset", "[1]" },
        { "_3_Gone_broltpreset", document ("Gone") },
    };
    auto it = data.find (name);
    if (it == data.end() || (goneHidden && it->first == "_3_Gone_broltpreset"))
    {
        size = 0;
        return nullptr;
    }
    size = (int) it->second.size();
    return it->second.data();
}

// In the embedded table the extension match ignores case (`2 two.BROLTPRESET` is listed) and
// entries sort by leading number: 2, 3, then 10. `page.js` is skipped without a log.
TEST_F (PresetLibraryTest, FactoryScanOfAnOddTable)
{
    goneHidden = false;
    // Table fields: names, original file names, count and lookup function.
    Library custom (session, engine, { customNames, customFiles, 5, customLookup }, folder, [this] (const std::string& l) { logLines.push_back (l); });
    custom.refresh();
    ASSERT_EQ (custom.entries().size(), 3u);
    EXPECT_EQ (custom.entries()[0].name, "two");
    EXPECT_EQ (custom.entries()[1].name, "Gone");
    EXPECT_EQ (custom.entries()[2].name, "Ten");
    // The parser's own error text follows the file name.
    EXPECT_EQ (logLines, std::vector<std::string> { "[PRESETS] FAILED to parse factory 1 bad.broltpreset: expected {" });

    goneHidden = true;
    // Copies the whole fake session, counters included, for comparison after the failed load.
    const auto before = session;
    // Index 1 is Gone; the resource is now hidden, so the load finds no data.
    const auto outcome = custom.loadPreset (1);
    goneHidden = false;
    EXPECT_FALSE (outcome.values || outcome.identity || outcome.list);
    EXPECT_TRUE (logged ("[PRESETS] FAILED to load \"Gone\": "));
    EXPECT_EQ (session.applyCount, before.applyCount);
    EXPECT_EQ (session.revision, before.revision);
    // Nothing was loaded before, so the index stays -1 rather than moving to Gone.
    EXPECT_EQ (custom.currentIndex(), -1);
}

TEST_F (PresetLibraryTest, SyncByNameFindsTheFirstEntryOfThatName)
{
    addUserPreset ("Init.broltpreset", document ("Init"));
    addUserPreset ("Mine.broltpreset", document ("Mine"));
    library.refresh();
    const int mine = indexOfFile (folder / "Mine.broltpreset");

    // A user Init duplicates factory Init, and the first match, index 0, wins. The match is
    // case-sensitive, and an empty name finds nothing.
    const std::pair<const char*, int> cases[] = { { "Init", 0 }, { "Mine", mine }, { "mine", -1 }, { "", -1 } };
    for (auto& [name, index] : cases)
    {
        session.identity.name = name;
        library.syncPresetIndexFromName();
        EXPECT_EQ (library.currentIndex(), index) << name;
    }
}

// Loading --------------------------------------------------------------------------------------

TEST_F (PresetLibraryTest, LoadAppliesTheEntryAndReportsIt)
{
    library.refresh();
    const auto outcome = library.loadPreset (3);
    // A load reports new values and a new identity but no list change.
    EXPECT_TRUE (outcome.values && outcome.identity && ! outcome.list);
    const auto& entry = library.entries()[3];
    EXPECT_EQ (library.currentIndex(), 3);
    EXPECT_EQ (session.identity, (Library::Identity { entry.name, entry.author, entry.tags }));
    // One load replaces the identity exactly once.
    EXPECT_EQ (session.revision, 1);
    // Every engine parameter is applied, not just those the document names.
    EXPECT_EQ (session.values.size(), engine.params.size());
    EXPECT_TRUE (logged ("[PRESETS] loaded \"" + entry.name + "\" (index 3, applied=" + std::to_string (engine.params.size()) + " defaulted=0 ignored=0)"));

    // Out of range: nothing at all.
    for (int bad : { -1, (int) library.entries().size(), INT_MAX, INT_MIN })
    {
        const auto o = library.loadPreset (bad);
        EXPECT_FALSE (o.values || o.identity || o.list) << bad;
    }
    // None of the out-of-range calls touched the session or the current index.
    EXPECT_EQ (session.revision, 1);
    EXPECT_EQ (library.currentIndex(), 3);
}

TEST_F (PresetLibraryTest, LoadOfAFileBrokenSinceListingChangesNothing)
{
    const auto file = addUserPreset ("Later.broltpreset", document ("Later"));
    library.refresh();
    library.loadPreset (0);
    // Rewritten after listing: the load reads the file again at load time rather than using what
    // the listing saw.
    writeFile (file, "{ \"plugin\": \"Orvandelium\", \"values\": [");
    const auto before = session;

    const auto outcome = library.loadPreset (indexOfFile (file));
    EXPECT_FALSE (outcome.values || outcome.identity);
    EXPECT_TRUE (logged ("[PRESETS] FAILED to load \"Later\": values not object"));
    EXPECT_EQ (session.values, before.values);
    EXPECT_EQ (session.revision, before.revision);
    // The earlier load of entry 0 stays current after the failed load.
    EXPECT_EQ (library.currentIndex(), 0);
}

TEST_F (PresetLibraryTest, OldDocumentsAreMigratedOnLoadOnly)
{
    struct Case
    {
        const char* version;
        bool envelopeTimesReset, envDepthScaled;
    };
    // Versions are compared as numbers (see VersionNumbers). `0.10.0` gives 1000, so it is not
    // older than 1.0.0. `1.0` and the empty string give -1, so both migrations apply. The envelope
    // reset applies only below 927.
    const Case cases[] = {
        { "0.9.26", true, true }, { "0.9.27", false, true }, { "1.0.0", false, false },
        { "0.10.0", false, false }, { "", true, true }, { "1.0", true, true },
    };
    // Env depth at 1.0 and every envelope time at 3.0, so both the reset and the scaling are
    // visible after loading.
    brolt::ValueMap values { { envDepth, 1.0 }, { "/Orvandelium/VCF/Cutoff", 0.5 } };
    for (auto* id : OrvanPresetMigration::envelopeTimeIds)
        values[id] = 3.0;

    for (auto& c : cases)
    {
        // Cleared per case so `logLines.back()` is this case's load line.
        logLines.clear();
        const auto text = document ("Old", c.version, "Orvandelium", values);
        // Same file each round; the refresh picks up the new text.
        const auto file = addUserPreset ("Old.broltpreset", text);
        library.refresh();
        library.loadPreset (indexOfFile (file));

        for (auto* id : OrvanPresetMigration::envelopeTimeIds)
            EXPECT_EQ (session.values[id], c.envelopeTimesReset ? paramDefault : 3.0) << c.version << " " << id;
        EXPECT_DOUBLE_EQ (session.values[envDepth], c.envDepthScaled ? 0.454404 : 1.0) << c.version;

        const std::string savedBy = std::string ("[PRESETS] \"Old\" was saved by v") + c.version;
        EXPECT_EQ (logged (savedBy + " (pre-0.9.27 envelope scale): 6 envelope times reset to defaults"), c.envelopeTimesReset) << c.version;
        EXPECT_EQ (logged (savedBy + " (pre-1.0.0 Env Depth law): Env_Depth x 0.454404"), c.envDepthScaled) << c.version;
        // The document names 8 parameters: env depth, cutoff and six envelope times. The rest
        // default, and reset times count as defaulted too. With P parameters that is P-8, or P-2
        // after a reset.
        const int defaulted = (int) engine.params.size() - 8 + (c.envelopeTimesReset ? 6 : 0);
        EXPECT_NE (logLines.back().find ("defaulted=" + std::to_string (defaulted) + " "), std::string::npos) << logLines.back();
        // Migration applies to the loaded values only.
        EXPECT_EQ (readFile (file), text) << "the file itself is never rewritten";
    }
}

TEST (PresetMigration, VersionNumbers)
{
    const std::pair<const char*, int> cases[] = {
        { "1.0.0", 1000 }, { "0.9.26", 926 }, { "0.9.27", 927 }, { "0.10.0", 1000 }, { "1.2.3.4", 1203 },
        { "0.9.26-beta", 926 }, { "v1.0.0", 0 }, { "..", 0 }, { "1.0", -1 }, { "", -1 }, { "99999999999.0.0", INT_MAX },
    };
    for (auto& [text, number] : cases)
        EXPECT_EQ (OrvanPresetMigration::versionNumber (text), number) << text;
}

TEST (PresetMigration, MigrationsOnlyLogWhatTheyChanged)
{
    brolt::Preset p;
    p.pluginVersion = "0.9.0";
    p.values = { { "/Orvandelium/Env1/Attack", 1.0 } };
    // Version 0.9.0 is also below 1.0.0, but no env depth value is present, so only the envelope
    // line appears.
    EXPECT_EQ (OrvanPresetMigration::migrate (p, "P"),
               std::vector<std::string> { "[PRESETS] \"P\" was saved by v0.9.0 (pre-0.9.27 envelope scale): 1 envelope times reset to defaults" });
    // A reset removes the value, leaving the engine default to apply.
    EXPECT_TRUE (p.values.empty());
    // The version is unchanged but nothing is left to change, so nothing is logged.
    EXPECT_TRUE (OrvanPresetMigration::migrate (p, "P").empty());
}

// Stepping ---------------------------------------------------------------------------------------

TEST_F (PresetLibraryTest, PreviousAndNextStopAtTheEnds)
{
    library.refresh();
    const int last = (int) library.entries().size() - 1;
    struct Case
    {
        int start; // -1: no current preset
        int step, expected;
    };
    // With no current preset the step starts from index 0: +1 gives 1 and -1 clamps to 0. At the
    // ends the index clamps. The cases need at least seven entries.
    const Case cases[] = {
        { -1, +1, 1 }, { -1, -1, 0 }, { 0, -1, 0 }, { 0, +1, 1 }, { 5, -1, 4 }, { 5, +1, 6 }, { last, +1, last }, { last, -1, last - 1 },
    };
    for (auto& c : cases)
    {
        if (c.start < 0)
        {
            // A name no entry has makes the sync set the current index to -1.
            session.identity.name = "no such preset";
            library.syncPresetIndexFromName();
        }
        else
            library.loadPreset (c.start);
        const int revision = session.revision;
        EXPECT_TRUE (library.loadNeighbour (c.step).values);
        EXPECT_EQ (library.currentIndex(), c.expected) << c.start << " " << c.step;
        // Clamping still reloads, so the identity is replaced once per step.
        EXPECT_EQ (session.revision, revision + 1) << "the same preset at an end is loaded again";
    }
}

TEST_F (PresetLibraryTest, SteppingAnEmptyListDoesNothing)
{
    // An empty resource table and a folder without preset files give an empty list.
    Library empty (session, engine, {}, folder, [this] (const std::string& l) { logLines.push_back (l); });
    empty.refresh();
    for (int step : { -1, +1 })
    {
        const auto o = empty.loadNeighbour (step);
        EXPECT_FALSE (o.values || o.identity || o.list);
    }
    // No load happened, so the shared session was never touched.
    EXPECT_EQ (session.revision, 0);
    EXPECT_TRUE (logLines.empty());
}

// Saving ------------------------------------------------------------------------------------------

TEST_F (PresetLibraryTest, SavingAFactoryPresetWritesAUserCopy)
{
    library.refresh();
    library.loadPreset (0);
    session.values["/Orvandelium/VCF/Cutoff"] = 0.123;

    // Saving a factory preset writes a user file named after it and reports identity and list
    // changes but no new values.
    const auto outcome = library.save();
    EXPECT_TRUE (outcome.identity && outcome.list && ! outcome.values);
    const auto file = folder / "Init.broltpreset";
    ASSERT_TRUE (fs::is_regular_file (file));
    // Two entries are named Init; the current index must point at the file just written.
    EXPECT_EQ (library.currentIndex(), indexOfFile (file)) << "the user copy, not the factory entry of that name";
    EXPECT_FALSE (library.entries()[(size_t) library.currentIndex()].isFactory);
    EXPECT_EQ (session.identity, (Library::Identity { "Init", "Quellmark", "init" }));
    // One replacement from the load and one from the save.
    EXPECT_EQ (session.revision, 2);
    EXPECT_TRUE (logged ("[PRESETS] saved \"Init\" to " + file.string()));

    const auto text = readFile (file);
    // No UTF-8 byte order mark.
    EXPECT_EQ (text.find ("\xEF\xBB\xBF"), std::string::npos);
    size_t lineFeeds = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n')
        {
            ++lineFeeds;
            // Every line ends in CR LF.
            EXPECT_TRUE (i > 0 && text[i - 1] == '\r') << "bare line feed at byte " << i;
        }
    EXPECT_EQ (lineFeeds, engine.params.size() + 11);

    // The saved file loads again, with the same sound.
    const auto saved = session.values;
    session.values.clear();
    // Clearing first proves the values come back from the file.
    EXPECT_TRUE (library.loadPreset (indexOfFile (file)).values);
    EXPECT_EQ (session.values, saved);
}

TEST_F (PresetLibraryTest, SaveAsNamesAndFiles)
{
    struct Case
    {
        std::string name, fileName;
    };
    // The file name is trimmed of white space, `:` and `/` become `_`, trailing dots are dropped,
    // `../` cannot leave the folder, and a blank name gives Untitled.
    const Case cases[] = {
        { " Pad ", "Pad.broltpreset" },
        { "\tLead\n", "Lead.broltpreset" },
        { "Bass: Deep/Low...", "Bass_ Deep_Low.broltpreset" },
        { "../../outside", ".._.._outside.broltpreset" },
        { "   ", "Untitled.broltpreset" },
    };
    library.refresh();
    for (auto& c : cases)
    {
        // Each save-as reports a list change.
        EXPECT_TRUE (library.saveAs (c.name, "me", "t1, t2").list) << c.name;
        const auto file = folder / c.fileName;
        ASSERT_TRUE (fs::is_regular_file (file)) << c.fileName;
        EXPECT_EQ (session.identity, (Library::Identity { c.name, "me", "t1, t2" }));
        const int index = library.currentIndex();
        ASSERT_EQ (index, indexOfFile (file));
        EXPECT_EQ (library.entries()[(size_t) index].name, c.name) << "the document keeps the name as given";
    }
    // Exactly one file per case: none outside the folder and no temporary files left.
    EXPECT_EQ ((int) std::distance (fs::directory_iterator (folder), fs::directory_iterator()), (int) std::size (cases))
        << "nothing outside the folder, no temporary files left";
}

TEST_F (PresetLibraryTest, SaveReplacesAFileOfTheSameName)
{
    const auto file = addUserPreset ("Pad.broltpreset", document ("Pad"));
    library.refresh();
    session.values = { { "/Orvandelium/VCF/Cutoff", 0.75 } };
    // Same name, so the file is replaced rather than given a second name.
    library.saveAs ("Pad", "", "");
    brolt::Preset p;
    ASSERT_TRUE (brolt::PresetEngine::parse (readFile (file), p));
    EXPECT_EQ (p.values["/Orvandelium/VCF/Cutoff"], 0.75);
    // Still one entry after the replace.
    EXPECT_EQ (userNames(), std::vector<std::string> { "Pad" });
}

// Writing must never cost the old file: a read-only folder, a folder where the file should go,
// a full disk.
struct WithoutDacOverride
{
    // Version 3 of the capability interface uses two data words, hence two saved structs.
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct saved[2] {};

    WithoutDacOverride()
    {
        // If the current set cannot be read, nothing is changed.
        if (syscall (SYS_capget, &header, saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = { saved[0], saved[1] };
        // Capabilities 0 to 31 live in word 0. Without DAC override even root is bound by folder
        // permissions, so the read-only case can fail as intended.
        reduced[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
        syscall (SYS_capset, &header, reduced);
    }
    // Restores the capabilities read at construction.
    ~WithoutDacOverride() { syscall (SYS_capset, &header, saved); }
};

// Writes beyond a few bytes fail as on a full disk.
struct FileSizeLimit
{
    // Previous file size limit and SIGXFSZ handler, restored on destruction.
    rlimit saved {};
    void (*oldHandler) (int) = SIG_DFL;

    FileSizeLimit()
    {
        getrlimit (RLIMIT_FSIZE, &saved);
        // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
        // process.
        oldHandler = std::signal (SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered; the hard limit stays as it was.
        rlimit small { 64, saved.rlim_max };
        setrlimit (RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &saved);
        std::signal (SIGXFSZ, oldHandler);
    }
};

TEST_F (PresetLibraryTest, FailedWritesLoseNothingAndChangeNothing)
{
    enum class Failure { readOnlyFolder, targetIsFolder, fullDisk };
    const std::pair<const char*, Failure> cases[] = {
        { "read-only folder", Failure::readOnlyFolder },
        { "target is a folder", Failure::targetIsFolder },
        { "full disk", Failure::fullDisk },
    };
    for (auto& [what, failure] : cases)
    {
        // A fresh folder per case, so one case's file or folder cannot affect the next.
        fs::remove_all (folder);
        const auto target = folder / "Pad.broltpreset";
        if (failure == Failure::targetIsFolder)
            writeFile (target / "inside.txt", "kept");
        else
            writeFile (target, document ("Pad"));
        library.refresh();
        // Loading entry 2 sets the current index and revision the failure must leave unchanged.
        library.loadPreset (2);
        const auto entriesBefore = library.entries().size();
        const int revision = session.revision;
        const auto identity = session.identity;
        const auto before = snapshot (folder);
        logLines.clear();

        Library::Outcome outcome;
        {
            // The guards live in this inner block, so permissions and limits are back to normal
            // before the checks and the next case.
            std::unique_ptr<WithoutDacOverride> noOverride;
            std::unique_ptr<FileSizeLimit> limit;
            if (failure == Failure::readOnlyFolder)
            {
                // Read and search only, no write.
                fs::permissions (folder, fs::perms::owner_read | fs::perms::owner_exec);
                noOverride = std::make_unique<WithoutDacOverride>();
                // If a file can still be created, for example because the capability change did
                // not take effect, the case cannot be run; the probe is removed and the case
                // reported.
                if (std::ofstream (folder / "probe").is_open())
                {
                    fs::permissions (folder, fs::perms::owner_all);
                    fs::remove (folder / "probe");
                    ADD_FAILURE() << "cannot make a folder read-only here; case skipped";
                    // `continue` leaves the block, so both guards are still destroyed.
                    continue;
                }
            }
            if (failure == Failure::fullDisk)
                limit = std::make_unique<FileSizeLimit>();

            outcome = library.saveAs ("Pad", "me", "");
            // For the folder case export targets the blocking folder itself; otherwise it writes a
            // new file in the folder that cannot be written.
            chooser.answer = failure == Failure::targetIsFolder ? target : folder / "Exported.broltpreset";
            library.exportPreset (chooser, {});
        }
        // Restores writing so the snapshot and the next case's `remove_all` work.
        fs::permissions (folder, fs::perms::owner_all);

        EXPECT_FALSE (outcome.values || outcome.identity || outcome.list) << what;
        EXPECT_TRUE (logged ("[PRESETS] FAILED to write " + target.string())) << what;
        EXPECT_TRUE (logged ("[PRESETS] FAILED to write " + chooser.answer.string())) << what;
        // The old preset is intact and no temporary file is left beside it.
        EXPECT_EQ (snapshot (folder), before) << what << ": old file intact, no temporary file left";
        EXPECT_EQ (session.revision, revision) << what;
        EXPECT_EQ (session.identity, identity) << what;
        EXPECT_EQ (library.entries().size(), entriesBefore) << what;
        // A failed save leaves the list and the current entry as they were.
        EXPECT_EQ (library.currentIndex(), 2) << what;
    }
}

// Deleting ----------------------------------------------------------------------------------------

TEST_F (PresetLibraryTest, DeletingTheCurrentPresetKeepsTheSound)
{
    const auto file = addUserPreset ("Mine.broltpreset", document ("Mine"));
    library.refresh();
    const int index = indexOfFile (file);
    library.loadPreset (index);
    // Edited after loading, so the check shows that deleting keeps the edited sound, not the saved
    // one.
    session.values["/Orvandelium/VCF/Cutoff"] = 0.9; // edited after loading
    const auto sound = session.values;
    const int applied = session.applyCount;
    const int revision = session.revision;

    const auto outcome = library.deletePreset (index);
    EXPECT_TRUE (outcome.identity && outcome.list && ! outcome.values);
    EXPECT_FALSE (fs::exists (file));
    // The deleted entry was current, so no entry is current any more.
    EXPECT_EQ (library.currentIndex(), -1);
    // The identity is renamed to Untitled with empty author and tags, counting one revision.
    EXPECT_EQ (session.identity, (Library::Identity { "Untitled", "", "" }));
    EXPECT_EQ (session.revision, revision + 1);
    EXPECT_EQ (session.values, sound);
    // No values were applied during the delete.
    EXPECT_EQ (session.applyCount, applied);
    EXPECT_TRUE (userNames().empty());
    EXPECT_TRUE (logged ("[PRESETS] deleted index " + std::to_string (index)));
}

TEST_F (PresetLibraryTest, DeletingAnotherEntryKeepsTheCurrentOne)
{
    const auto a = addUserPreset ("A.broltpreset", document ("A"));
    const auto b = addUserPreset ("B.broltpreset", document ("B"));
    library.refresh();
    library.loadPreset (indexOfFile (b));
    const auto identity = session.identity;
    const int revision = session.revision;

    // A sorts before B, so B moves up one place when A is removed.
    const auto outcome = library.deletePreset (indexOfFile (a));
    EXPECT_TRUE (outcome.list && ! outcome.identity);
    EXPECT_FALSE (fs::exists (a));
    EXPECT_EQ (session.identity, identity);
    EXPECT_EQ (session.revision, revision);
    // The current entry moved up with the list.
    EXPECT_EQ (library.currentIndex(), indexOfFile (b)) << "the current entry moved up with the list";
}

TEST_F (PresetLibraryTest, DeleteReachesNothingButAUserFileOfTheList)
{
    // A file outside the folder named as a crafted document name would lead to, and a link
    // from inside the folder to another outside file.
    const auto outside = home / ".config/Quellmark/outside.broltpreset";
    const auto linked = home / "linked.broltpreset";
    writeFile (outside, document ("outside"));
    writeFile (linked, document ("linked"));
    // The deletion must follow the listed file path, not a path built from the document name.
    addUserPreset ("crafted.broltpreset", document ("../outside"));
    // A link in the folder to a file outside it.
    fs::create_symlink (linked, folder / "link.broltpreset");
    library.refresh();
    library.loadPreset (0);
    const auto everything = snapshot (home.path());

    // Out-of-range indexes and factory indexes (0, 5 and the last factory entry) must do nothing;
    // this needs more than five factory entries.
    for (int bad : { -1, (int) library.entries().size(), INT_MAX, INT_MIN, 0, 5, factoryCount() - 1 })
    {
        const auto o = library.deletePreset (bad);
        EXPECT_FALSE (o.values || o.identity || o.list) << bad;
    }
    EXPECT_EQ (snapshot (home.path()), everything);
    // Only the load was logged.
    EXPECT_TRUE (logLines.size() == 1) << "only the load was logged";

    library.deletePreset (indexOfFile (folder / "crafted.broltpreset"));
    library.deletePreset (indexOfFile (folder / "link.broltpreset"));
    EXPECT_TRUE (userNames().empty());
    // Removing the crafted entry's file leaves the file its name points to.
    EXPECT_EQ (readFile (outside), document ("outside"));
    // Removing the link leaves its target.
    EXPECT_EQ (readFile (linked), document ("linked"));
    EXPECT_EQ ((int) library.entries().size(), factoryCount());
}

TEST_F (PresetLibraryTest, DeleteNeverRemovesAFolderThatTookAFilesPlace)
{
    const auto file = addUserPreset ("Swap.broltpreset", document ("Swap"));
    library.refresh();
    // Swapped after listing: the entry's path now names a folder.
    fs::remove (file);
    writeFile (file / "inside.txt", "kept");
    library.deletePreset (indexOfFile (file));
    // Delete removes only a regular file, so the folder and its content stay.
    EXPECT_EQ (readFile (file / "inside.txt"), "kept");
}

// Import and export ------------------------------------------------------------------------------

TEST_F (PresetLibraryTest, ImportCopiesValidFilesIntoTheFolderWithoutLoadingThem)
{
    library.refresh();
    library.loadPreset (1);
    const auto identity = session.identity;
    const int revision = session.revision;
    const auto source = home / "Downloads/Shared Pad.broltpreset";
    writeFile (source, document ("Shared"));

    chooser.answer = source;
    std::optional<Library::Outcome> outcome;
    // The fake chooser answers at once, so the outcome is set before `importPreset` returns.
    library.importPreset (chooser, [&] (const Library::Outcome& o) { outcome = o; });
    EXPECT_EQ (chooser.asked.title, "Import Orvandelium preset...");
    EXPECT_EQ (chooser.asked.initialFileName, "");
    EXPECT_EQ (chooser.asked.pattern, "*.broltpreset");
    EXPECT_FALSE (chooser.asked.forSaving);

    ASSERT_TRUE (outcome && outcome->list && ! outcome->identity && ! outcome->values);
    // The copy keeps the source file name and bytes.
    EXPECT_EQ (readFile (folder / "Shared Pad.broltpreset"), readFile (source));
    // Import copies; it does not move.
    EXPECT_TRUE (fs::exists (source));
    EXPECT_EQ (userNames(), std::vector<std::string> { "Shared" });
    EXPECT_EQ (session.identity, identity);
    EXPECT_EQ (session.revision, revision);
    // The new user entry sorts after the factory block, so the current index 1 is unchanged.
    EXPECT_EQ (library.currentIndex(), 1);
    EXPECT_TRUE (logged ("[PRESETS] imported " + source.string()));
}

TEST_F (PresetLibraryTest, ImportRejectsWhatIsNotAPresetOfThisPlugin)
{
    struct Case
    {
        const char* fileName;
        std::string text;
        const char* reason;
    };
    // The reason in brackets is empty for a foreign plugin and the parser's error text for a
    // document that does not parse.
    const Case cases[] = {
        { "foreign.broltpreset", document ("x", "1.0.0", "Orvandelium2"), "" },
        { "broken.broltpreset", "{ \"plugin\": 3 }", "bad string for plugin" },
        { "empty.broltpreset", "", "expected {" },
    };
    library.refresh();
    for (auto& c : cases)
    {
        chooser.answer = home / "Downloads" / c.fileName;
        writeFile (chooser.answer, c.text);
        std::optional<Library::Outcome> outcome;
        library.importPreset (chooser, [&] (const Library::Outcome& o) { outcome = o; });
        ASSERT_TRUE (outcome);
        EXPECT_FALSE (outcome->list) << c.fileName;
        EXPECT_TRUE (logged ("[PRESETS] import REJECTED (not a valid Orvandelium preset): " + chooser.answer.string() + " (" + c.reason + ")"))
            << c.fileName;
    }
    // Nothing rejected reaches the folder.
    EXPECT_TRUE (fs::is_empty (folder));
}

TEST_F (PresetLibraryTest, ImportOfNothingOrOfAFileAlreadyThere)
{
    const auto inFolder = addUserPreset ("Here.broltpreset", document ("Here"));
    library.refresh();
    const auto before = snapshot (folder);

    struct Case
    {
        const char* what;
        fs::path answer;
        bool refreshed;
    };
    const Case cases[] = {
        { "nothing chosen", {}, false },
        { "missing path", home / "nothing.broltpreset", false },
        { "a folder", home.path(), false },
        { "the very file in the folder", inFolder, true },
    };
    for (auto& c : cases)
    {
        logLines.clear();
        chooser.answer = c.answer;
        std::optional<Library::Outcome> outcome;
        library.importPreset (chooser, [&] (const Library::Outcome& o) { outcome = o; });
        // The callback runs in every case, including a cancelled dialog.
        ASSERT_TRUE (outcome) << c.what;
        EXPECT_EQ (outcome->list, c.refreshed) << c.what;
        EXPECT_EQ (logLines.size(), c.refreshed ? 1u : 0u) << c.what;
        EXPECT_EQ (snapshot (folder), before) << c.what;
    }
}

TEST_F (PresetLibraryTest, ImportNeverReplacesADifferentUserFileOfTheSameName)
{
    const auto mine = addUserPreset ("Pad.broltpreset", document ("My own pad"));
    const auto source = home / "Downloads/Pad.broltpreset";
    writeFile (source, document ("Their pad"));
    library.refresh();

    chooser.answer = source;
    library.importPreset (chooser, {});
    EXPECT_EQ (readFile (mine), document ("My own pad"));
    // A different file of the same name gets the next free name, `Pad 2`.
    EXPECT_EQ (readFile (folder / "Pad 2.broltpreset"), document ("Their pad"));
    // Space (0x20) sorts before dot (0x2E), so `Pad 2.broltpreset` is listed before
    // `Pad.broltpreset`.
    EXPECT_EQ (userNames(), (std::vector<std::string> { "Their pad", "My own pad" }));

    // The same file again is already there: nothing more is copied.
    library.importPreset (chooser, {});
    EXPECT_EQ (userNames().size(), 2u);
}

TEST_F (PresetLibraryTest, ExportWritesExactlyTheChosenPath)
{
    library.refresh();
    library.loadPreset (4);
    // An identity with characters a file name cannot hold, to check the suggested name.
    session.identity = { "Name: with/odd", "A", "T" };
    const int revision = session.revision;
    const auto listBefore = library.entries().size();

    // Any extension is kept; the file goes exactly where the dialog answered.
    chooser.answer = home / "exports/out.txt";
    fs::create_directories (chooser.answer.parent_path());
    bool done = false;
    // The outcome reports no change of list, identity or values.
    library.exportPreset (chooser, [&] (const Library::Outcome& o) { done = ! (o.list || o.identity || o.values); });
    EXPECT_TRUE (done);
    EXPECT_EQ (chooser.asked.title, "Export current Orvandelium preset...");
    // The suggested file name is the current name made safe, with `:` and `/` turned into `_`.
    EXPECT_EQ (chooser.asked.initialFileName, "Name_ with_odd.broltpreset");
    EXPECT_TRUE (chooser.asked.forSaving);

    // Only the chosen file appears in that folder, with no temporary file beside it.
    EXPECT_EQ ((int) std::distance (fs::directory_iterator (chooser.answer.parent_path()), fs::directory_iterator()), 1);
    brolt::Preset p;
    const auto text = readFile (chooser.answer);
    ASSERT_TRUE (brolt::PresetEngine::parse (text, p));
    // The expected text is the engine's serialization of the current values and identity, with
    // every LF turned into CR LF.
    EXPECT_EQ (text, [&] {
        std::string crlf;
        for (char c : brolt::PresetEngine::serialize (engine.capture (session.values, "Name: with/odd", "A", "T")))
            crlf += c == '\n' ? std::string ("\r\n") : std::string (1, c);
        return crlf;
    }());
    EXPECT_TRUE (logged ("[PRESETS] exported to " + chooser.answer.string()));
    EXPECT_EQ (session.revision, revision);
    EXPECT_EQ (library.currentIndex(), 4);
    EXPECT_EQ (library.entries().size(), listBefore);

    // Nothing chosen: nothing written, nothing logged.
    logLines.clear();
    // An empty answer stands for a cancelled dialog.
    chooser.answer.clear();
    library.exportPreset (chooser, {});
    EXPECT_TRUE (logLines.empty());
}

TEST_F (PresetLibraryTest, AnAnswerAfterTheLibraryIsGoneIsIgnored)
{
    struct LateChooser : public OrvanPresetFileChooser
    {
        Callback pending;
        // Keeps the callback instead of answering, so the answer can come after the library is
        // gone.
        void choose (const Request&, Callback chosen) override { pending = std::move (chosen); }
    } late;
    bool called = false;
    {
        Library shortLived (session, engine, embeddedResourceTable(), folder, [] (const std::string&) {});
        shortLived.importPreset (late, [&] (const Library::Outcome&) { called = true; });
    }
    // Answers after `shortLived` is destroyed; the outcome callback must not run.
    late.pending (home / "whatever.broltpreset");
    EXPECT_FALSE (called);
}

TEST_F (PresetLibraryTest, ActionsByName)
{
    library.refresh();
    chooser.answer = home / "chosen.broltpreset";
    writeFile (chooser.answer, document ("Chosen"));
    // Computed before any action runs, from the name of entry 3, which the save-as with no name
    // will reuse.
    const auto copyOf3 = folder / brolt::PresetEngine::safeFilename (library.entries()[3].name);
    struct Case
    {
        Library::Action action;
        std::function<int()> current;
        const char* logStart;
    };
    // Expected indexes are functions, because some, such as file positions, are only known once
    // the action has changed the list.
    const auto index = [] (int i) { return [i] { return i; }; };
    const auto fileIndex = [this] (fs::path f) { return [this, f] { return indexOfFile (f); }; };
    // The cases run in order and build on each other: load 3, step to 4 and back, refresh, then
    // save-as (no name means the current name) and save. Save-as Zed and delete at
    // factoryCount()+1 leave no current entry. Import and export open the two dialogs. Action
    // names are case-sensitive, so `Load` and the empty name do nothing.
    const Case cases[] = {
        { { "load", 3 }, index (3), "[PRESETS] loaded \"" },
        { { "next" }, index (4), "[PRESETS] loaded \"" },
        { { "prev" }, index (3), "[PRESETS] loaded \"" },
        { { "refresh" }, index (3), nullptr },
        { { "saveAs", -1, std::nullopt, "a", "t" }, fileIndex (copyOf3), "[PRESETS] saved \"" }, // the current name
        { { "save" }, fileIndex (copyOf3), "[PRESETS] saved \"" },
        { { "saveAs", -1, "Zed" }, fileIndex (folder / "Zed.broltpreset"), "[PRESETS] saved \"Zed\"" },
        { { "delete", factoryCount() + 1 }, index (-1), "[PRESETS] deleted index " },
        { { "import" }, index (-1), "[PRESETS] imported " },
        { { "export" }, index (-1), "[PRESETS] exported to " },
        { { "Load", 1 }, index (-1), nullptr },
        { { "" }, index (-1), nullptr },
    };
    for (auto& c : cases)
    {
        logLines.clear();
        const int requests = chooser.requests;
        bool answered = false;
        library.perform (c.action, chooser, [&] (const Library::Outcome&) { answered = true; });
        EXPECT_EQ (library.currentIndex(), c.current()) << c.action.name;
        // The outcome callback runs exactly for the actions that open a dialog.
        EXPECT_EQ (answered, chooser.requests > requests) << c.action.name;
        if (c.logStart == nullptr)
            EXPECT_TRUE (logLines.empty()) << c.action.name;
        else
            EXPECT_TRUE (! logLines.empty() && logLines.back().rfind (c.logStart, 0) == 0) << c.action.name;
    }
    EXPECT_EQ (chooser.requests, 2);
    // The final current entry was deleted, so the identity is Untitled.
    EXPECT_EQ (session.identity.name, "Untitled");
}

// The current preset identity and revision after each operation.
TEST_F (PresetLibraryTest, IdentityAndRevisionAfterEachOperation)
{
    const auto other = addUserPreset ("Other.broltpreset", document ("Other"));
    library.refresh();
    // A name no operation produces, marking cases whose identity must stay as before.
    const Library::Identity unchanged { "\x01unchanged", "", "" };
    struct Case
    {
        const char* operation;
        std::function<void()> run;
        Library::Identity identity;
        int revisionStep;
    };
    // Entry 7 is read when the cases are built, so the list needs at least eight entries.
    const auto& list = library.entries();
    // The cases run in order on shared state. Import picks the file the save-as just wrote, which
    // is already in the folder, so it only refreshes. The final delete removes the entry the
    // preceding save made current.
    const Case cases[] = {
        { "load", [&] { library.loadPreset (7); }, { list[7].name, list[7].author, list[7].tags }, 1 },
        { "save as", [&] { library.saveAs ("S", "a", "t"); }, { "S", "a", "t" }, 1 },
        { "save", [&] { session.identity = { "T", "b", "u" }; library.save(); }, { "T", "b", "u" }, 1 },
        { "delete of another entry", [&] { library.deletePreset (indexOfFile (other)); }, unchanged, 0 },
        { "refresh", [&] { library.refresh(); }, unchanged, 0 },
        { "import", [&] { chooser.answer = folder / "S.broltpreset"; library.importPreset (chooser, {}); }, unchanged, 0 },
        { "export", [&] { chooser.answer = home / "e.broltpreset"; library.exportPreset (chooser, {}); }, unchanged, 0 },
        { "delete of the current entry", [&] { library.deletePreset (library.currentIndex()); }, { "Untitled", "", "" }, 1 },
    };
    for (auto& c : cases)
    {
        const auto identity = session.identity;
        const int revision = session.revision;
        c.run();
        // Compares against the identity before the step when the case expects no change.
        EXPECT_EQ (session.identity, c.identity.name == unchanged.name ? identity : c.identity) << c.operation;
        EXPECT_EQ (session.revision, revision + c.revisionStep) << c.operation;
    }
}
} // namespace
