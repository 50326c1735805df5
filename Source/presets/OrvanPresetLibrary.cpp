/*
 * Keeps the list of presets the browser shows and carries out its actions. rebuildList lists the
 * embedded factory bank first, in natural file-name order, then the user folder's own documents in
 * path order, and keeps the current entry current wherever it lands. Loading reads and parses an
 * entry, migrates it, applies the values through the Session and replaces its identity. Saving
 * captures the Session's values and writes them atomically with CRLF line ends. Import and export
 * go through a chooser whose answer may come later, so their callbacks first check the `alive`
 * flag.
 */
#include "OrvanPresetLibrary.h"

#include "OrvanPresetFiles.h"
#include "OrvanPresetMigration.h"
#include "OrvanUserConfigFolder.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace fs = std::filesystem;

namespace
{
const char* const importTitle = "Import Orvandelium preset...";
const char* const exportTitle = "Export current Orvandelium preset...";
const char* const presetPattern = "*.broltpreset";

bool endsWith (const std::string& text, const std::string& end, bool ignoreCase)
{
    if (text.size() < end.size())
        return false;
    // Compares the last end.size() characters of text with end, folding letter case only when
    // ignoreCase is set.
    return std::equal (end.begin(), end.end(), text.end() - (long) end.size(), [ignoreCase] (char a, char b) {
        return ignoreCase ? std::tolower ((unsigned char) a) == std::tolower ((unsigned char) b) : a == b;
    });
}

std::string trimmed (const std::string& s)
{
    const char* space = " \t\r\n\v\f";
    const auto first = s.find_first_not_of (space);
    // Cuts the same whitespace set from both ends; a string made only of whitespace becomes empty.
    return first == std::string::npos ? std::string() : s.substr (first, s.find_last_not_of (space) - first + 1);
}

bool isDigit (char c) { return c >= '0' && c <= '9'; }

// Runs of digits compare by value, everything else byte by byte ignoring letter case;
// names that only differ in case or leading zeros fall back to plain byte order.
bool naturalLess (const std::string& a, const std::string& b)
{
    // Example: "a2" sorts before "a10" because the digit runs "2" and "10" differ in length.
    // "x007" and "x7" compare equal as numbers, so the final byte comparison puts "x007" first.
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size())
    {
        if (isDigit (a[i]) && isDigit (b[j]))
        {
            auto runEnd = [] (const std::string& s, size_t at) { while (at < s.size() && isDigit (s[at])) ++at; return at; };
            // Leading zeros are skipped, but the last digit of a run is always kept, so "00"
            // compares as "0".
            auto skipZeros = [] (const std::string& s, size_t at, size_t end) { while (at + 1 < end && s[at] == '0') ++at; return at; };
            const auto ea = runEnd (a, i), eb = runEnd (b, j);
            const auto sa = skipZeros (a, i, ea), sb = skipZeros (b, j, eb);
            if (ea - sa != eb - sb)
                return ea - sa < eb - sb;
            if (const int c = a.compare (sa, ea - sa, b, sb, eb - sb); c != 0)
                return c < 0;
            i = ea;
            j = eb;
            continue;
        }
        const int ca = std::tolower ((unsigned char) a[i]), cb = std::tolower ((unsigned char) b[j]);
        if (ca != cb)
            return ca < cb;
        ++i;
        ++j;
    }
    // One name is a prefix of the other here, and the one with less left over sorts first: "ab"
    // before "abc".
    if (a.size() - i != b.size() - j)
        return a.size() - i < b.size() - j;
    return a < b;
}
// Listed files are folder / name; their parent must compare equal to the folder.
fs::path withoutTrailingSeparator (fs::path p)
{
    // Example: "/a/b/" has an empty file name after normalizing, so its parent "/a/b" is kept;
    // that is the form a listed file's parent_path() has.
    p = p.lexically_normal();
    return p.has_filename() || ! p.has_parent_path() ? p : p.parent_path();
}
} // namespace

// The folder is normalized once here so that isDeletable can compare a file's parent with it
// directly.
OrvanPresetLibrary::OrvanPresetLibrary (Session& s, const brolt::PresetEngine& e, const OrvanResourceTable& r,
                                        fs::path userFolder, Log l)
    : session (s), engine (e), resources (r), folder (withoutTrailingSeparator (std::move (userFolder))), log (std::move (l))
{
}

// The shared flag is released with this member just after; that is what makes the weak pointers
// held by pending chooser callbacks expire.
OrvanPresetLibrary::~OrvanPresetLibrary()
{
    *alive = false;
}

fs::path OrvanPresetLibrary::defaultUserFolder()
{
    return OrvanUserConfigFolder::resolve() / "Quellmark" / "Orvandelium" / "Presets";
}

// Creation errors are ignored: the path is returned either way, and a folder that cannot be made
// simply lists nothing.
fs::path OrvanPresetLibrary::userFolder() const
{
    std::error_code ec;
    fs::create_directories (folder, ec);
    return folder;
}

OrvanPresetLibrary::Outcome OrvanPresetLibrary::refresh()
{
    rebuildList();
    return { false, false, true };
}

void OrvanPresetLibrary::rebuildList()
{
    // The current entry keeps being current wherever the rebuilt list puts it.
    const Entry previous = current >= 0 && current < (int) presets.size() ? presets[(size_t) current] : Entry {};
    const bool hadCurrent = current >= 0 && current < (int) presets.size();

    presets.clear();
    scanFactory();
    scanUserFolder();

    current = -1;
    if (! hadCurrent)
        return;
    for (size_t i = 0; i < presets.size(); ++i)
    {
        const auto& e = presets[i];
        // Factory entries match by resource name and user entries by file path; names are not
        // used, since two entries may share one.
        if (e.isFactory == previous.isFactory
            && (e.isFactory ? std::strcmp (e.resourceName, previous.resourceName) == 0 : e.file == previous.file))
        {
            current = (int) i;
            return;
        }
    }
}

void OrvanPresetLibrary::scanFactory()
{
    struct FactoryHit
    {
        std::string fileName;
        const char* resourceName;
    };
    std::vector<FactoryHit> hits;
    // Factory file names match the extension in any letter case, while user files in
    // scanUserFolder must match it exactly.
    for (int i = 0; i < resources.size; ++i)
        if (endsWith (resources.fileNames[i], fileExtension, true))
            hits.push_back ({ resources.fileNames[i], resources.resourceNames[i] });
    // stable_sort keeps the table order for file names that compare equal.
    std::stable_sort (hits.begin(), hits.end(), [] (const FactoryHit& a, const FactoryHit& b) { return naturalLess (a.fileName, b.fileName); });

    for (auto& hit : hits)
    {
        int size = 0;
        const char* data = resources.lookup (hit.resourceName, size);
        brolt::Preset preset;
        std::string error;
        // A missing resource is logged with an empty reason; either failure leaves the entry out
        // of the list.
        if (data == nullptr || ! brolt::PresetEngine::parse ({ data, (size_t) size }, preset, &error))
        {
            log ("[PRESETS] FAILED to parse factory " + hit.fileName + ": " + error);
            continue;
        }
        // Factory entries keep the document's name as it is, even when empty; user entries fall
        // back to the file stem instead.
        presets.push_back ({ preset.name, preset.author, preset.tags, true, {}, hit.resourceName });
    }
}

void OrvanPresetLibrary::scanUserFolder()
{
    std::vector<fs::path> files;
    std::error_code ec;
    // Iteration stops at the first error, keeping whatever was found up to then.
    for (fs::directory_iterator it (userFolder(), ec), end; ! ec && it != end; it.increment (ec))
    {
        std::error_code typeError;
        if (endsWith (it->path().filename().string(), fileExtension, false) && it->is_regular_file (typeError))
            files.push_back (it->path());
    }
    // Plain byte order of the full path, unlike the natural order used for the factory bank.
    std::sort (files.begin(), files.end(), [] (const fs::path& a, const fs::path& b) { return a.string() < b.string(); });

    for (auto& file : files)
    {
        brolt::Preset preset;
        std::string error;
        // A document counts as foreign when its plugin field differs from the engine's plugin
        // name.
        if (! readDocument (file, preset, error) || ! isOwnDocument (preset))
        {
            log ("[PRESETS] skipping invalid/foreign user preset " + file.string());
            continue;
        }
        auto name = preset.name.empty() ? file.stem().string() : preset.name;
        presets.push_back ({ std::move (name), preset.author, preset.tags, false, file, nullptr });
    }
}

bool OrvanPresetLibrary::readDocument (const fs::path& file, brolt::Preset& preset, std::string& error) const
{
    std::string text;
    return OrvanPresetFiles::readText (file, text, error) && brolt::PresetEngine::parse (text, preset, &error);
}

bool OrvanPresetLibrary::isOwnDocument (const brolt::Preset& preset) const
{
    return preset.plugin == engine.pluginName;
}

void OrvanPresetLibrary::syncPresetIndexFromName()
{
    // The first entry with the same name wins, so a factory preset is chosen over a user preset of
    // the same name; no match leaves current at -1.
    const auto name = session.presetIdentity().name;
    current = -1;
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].name == name)
        {
            current = (int) i;
            return;
        }
}

OrvanPresetLibrary::Outcome OrvanPresetLibrary::loadPreset (int index)
{
    if (index < 0 || index >= (int) presets.size())
        return {};
    const Entry entry = presets[(size_t) index];
    const auto failed = [&] (const std::string& reason) {
        log ("[PRESETS] FAILED to load \"" + entry.name + "\": " + reason);
        return Outcome {};
    };

    brolt::Preset preset;
    std::string error;
    if (entry.isFactory)
    {
        int size = 0;
        const char* data = resources.lookup (entry.resourceName, size);
        if (data == nullptr)
            return failed ({});
        if (! brolt::PresetEngine::parse ({ data, (size_t) size }, preset, &error))
            return failed (error);
    }
    else
    {
        if (! readDocument (entry.file, preset, error))
            return failed (error);
        // The file may have changed since it was listed.
        if (! isOwnDocument (preset))
            return failed ("not a " + engine.pluginName + " preset");
    }

    // Migration runs before apply, so values it erased are then filled with defaults by
    // engine.apply.
    for (auto& line : OrvanPresetMigration::migrate (preset, entry.name))
        log (line);

    brolt::PresetEngine::ApplyReport report;
    // apply yields a value for every parameter, so anything the document lacks is reset to its
    // default rather than kept.
    session.applyValues (engine.apply (preset, &report));
    current = index;
    session.replacePresetIdentity ({ entry.name, entry.author, entry.tags });

    log ("[PRESETS] loaded \"" + entry.name + "\" (index " + std::to_string (index) + ", applied=" + std::to_string (report.applied)
         + " defaulted=" + std::to_string (report.defaulted) + " ignored=" + std::to_string (report.ignored) + ")");
    // Values and identity changed; the list itself was not rebuilt.
    return { true, true, false };
}

OrvanPresetLibrary::Outcome OrvanPresetLibrary::loadNeighbour (int step)
{
    if (presets.empty())
        return {};
    // With no current entry, max(current, 0) treats it as index 0. Example with 3 presets: from
    // index 2, +1 clamps back to 2 and reloads the last preset; with none current, -1 loads index
    // 0 and +1 loads index 1.
    const int target = std::clamp (std::max (current, 0) + (step < 0 ? -1 : 1), 0, (int) presets.size() - 1);
    return loadPreset (target);
}

OrvanPresetLibrary::Outcome OrvanPresetLibrary::save()
{
    const auto identity = session.presetIdentity();
    return saveAs (identity.name, identity.author, identity.tags);
}

std::string OrvanPresetLibrary::serializedCurrent (const Identity& identity) const
{
    const auto document = engine.capture (session.captureValues(), identity.name, identity.author, identity.tags);
    return OrvanPresetFiles::withCrLf (brolt::PresetEngine::serialize (document));
}

OrvanPresetLibrary::Outcome OrvanPresetLibrary::saveAs (const std::string& name, const std::string& author, const std::string& tags)
{
    // The file name comes from the trimmed name, while the identity stored below keeps the name
    // exactly as given. An existing file of that name is replaced.
    const auto file = userFolder() / brolt::PresetEngine::safeFilename (trimmed (name));
    if (! OrvanPresetFiles::writeReplacing (file, serializedCurrent ({ name, author, tags })))
    {
        log ("[PRESETS] FAILED to write " + file.string());
        return {};
    }

    rebuildList();
    // Current is chosen again by the written file, replacing the one rebuildList kept; it is -1
    // when the rescan does not list that file.
    current = -1;
    for (size_t i = 0; i < presets.size(); ++i)
        if (! presets[i].isFactory && presets[i].file == file)
        {
            current = (int) i;
            break;
        }
    session.replacePresetIdentity ({ name, author, tags });
    log ("[PRESETS] saved \"" + name + "\" to " + file.string());
    // Values are reported unchanged: saving only writes them out.
    return { false, true, true };
}

bool OrvanPresetLibrary::isDeletable (const Entry& entry) const
{
    // Only a file listed directly in the user folder; never a folder, never a path elsewhere.
    std::error_code ec;
    const auto status = fs::symlink_status (entry.file, ec);
    // symlink_status inspects a link itself rather than its target, so a link is accepted and
    // fs::remove removes only the link.
    return ! entry.isFactory && ! ec && entry.file.parent_path() == folder
        && endsWith (entry.file.filename().string(), fileExtension, false)
        && (fs::is_regular_file (status) || fs::is_symlink (status));
}

OrvanPresetLibrary::Outcome OrvanPresetLibrary::deletePreset (int index)
{
    if (index < 0 || index >= (int) presets.size() || presets[(size_t) index].isFactory)
        return {};

    // The list is rebuilt even when nothing was removed, so it always shows what is actually on
    // disk.
    Outcome outcome { false, false, true };
    if (const auto& entry = presets[(size_t) index]; isDeletable (entry))
    {
        std::error_code ec;
        fs::remove (entry.file, ec);
    }
    // Compared before the rebuild, while index still refers to the old list.
    if (index == current)
    {
        current = -1;
        session.replacePresetIdentity ({ untitledName, {}, {} });
        outcome.identity = true;
    }
    // If the deleted entry was current, current is already -1 and stays so; any other current
    // entry is found again even though the indices shift.
    rebuildList();
    log ("[PRESETS] deleted index " + std::to_string (index));
    return outcome;
}

void OrvanPresetLibrary::importPreset (OrvanPresetFileChooser& chooser, Done done)
{
    // The chooser may answer on the message thread after this object is gone; a weak pointer
    // detects that without keeping the object alive.
    std::weak_ptr<bool> living = alive;
    chooser.choose ({ importTitle, {}, presetPattern, false }, [this, living, done] (const fs::path& chosen) {
        if (living.expired())
            return;
        Outcome outcome;
        try
        {
            // Exceptions are caught so none escape into the chooser's callback. `done` still runs
            // with whatever the outcome held so far.
            importChosen (chosen, outcome);
        }
        catch (...)
        {
            log ("[PRESETS] import failed with an exception (state kept)");
        }
        if (done)
            done (outcome);
    });
}

void OrvanPresetLibrary::importChosen (const fs::path& chosen, Outcome& outcome)
{
    std::error_code ec;
    // An empty path means the user chose nothing.
    if (chosen.empty() || ! fs::exists (chosen, ec) || fs::is_directory (chosen, ec))
        return;

    std::string text, error;
    brolt::Preset preset;
    if (! OrvanPresetFiles::readText (chosen, text, error) || ! brolt::PresetEngine::parse (text, preset, &error) || ! isOwnDocument (preset))
    {
        // parse leaves `preset` untouched on failure, so an empty plugin field means reading or
        // parsing failed and `error` holds the reason; for a foreign document no reason is given.
        log ("[PRESETS] import REJECTED (not a valid Orvandelium preset): " + chosen.string() + " (" + (preset.plugin.empty() ? error : std::string()) + ")");
        return;
    }

    // The text as read, with its byte-order mark already dropped, is written back unchanged rather
    // than serialized again.
    const auto target = importTarget (chosen, text);
    // An empty target means the file is already in the folder; the list is still rebuilt and
    // reported.
    if (! target.empty() && ! OrvanPresetFiles::writeReplacing (target, text))
    {
        log ("[PRESETS] FAILED to write " + target.string());
        return;
    }
    rebuildList();
    outcome.list = true;
    log ("[PRESETS] imported " + chosen.string());
}

// Where an imported file goes: its own name in the user folder, with the preset extension.
// Empty when the file already is there. A different file of that name is never replaced:
// the copy takes the first free numbered name instead.
fs::path OrvanPresetLibrary::importTarget (const fs::path& chosen, const std::string& text) const
{
    // Example: "Pad.broltpreset" gives stem "Pad", and the candidates are "Pad.broltpreset", "Pad
    // 2.broltpreset", "Pad 3.broltpreset", and so on. A name without the exact extension keeps it
    // all and gets the extension added.
    auto stem = chosen.filename().string();
    if (endsWith (stem, fileExtension, false))
        stem.resize (stem.size() - std::strlen (fileExtension));

    const auto inFolder = userFolder();
    for (int number = 1;; ++number)
    {
        const auto candidate = inFolder / (number == 1 ? stem + fileExtension : stem + " " + std::to_string (number) + fileExtension);
        std::error_code ec;
        if (! fs::exists (candidate, ec))
            return candidate;
        // The chosen file is already this candidate, so there is nothing to copy.
        if (fs::equivalent (chosen, candidate, ec))
            return {};
        std::string existing, error;
        // A candidate with identical content counts as the same preset, so no further numbered
        // copy is made.
        if (OrvanPresetFiles::readText (candidate, existing, error) && existing == text)
            return {};
    }
}

void OrvanPresetLibrary::exportPreset (OrvanPresetFileChooser& chooser, Done done)
{
    std::weak_ptr<bool> living = alive;
    // The suggested name uses the identity at request time, but the content is captured when the
    // chooser answers, from the values and identity at that moment.
    const auto initialName = brolt::PresetEngine::safeFilename (session.presetIdentity().name);
    chooser.choose ({ exportTitle, initialName, presetPattern, true }, [this, living, done] (const fs::path& chosen) {
        if (living.expired())
            return;
        try
        {
            // On an empty path nothing is written, but `done` is still called with an empty
            // Outcome.
            if (! chosen.empty())
            {
                if (OrvanPresetFiles::writeReplacing (chosen, serializedCurrent (session.presetIdentity())))
                    log ("[PRESETS] exported to " + chosen.string());
                else
                    log ("[PRESETS] FAILED to write " + chosen.string());
            }
        }
        catch (...)
        {
            log ("[PRESETS] export failed with an exception");
        }
        if (done)
            done ({});
    });
}

// Synchronous actions return their Outcome directly. Import and export return an empty Outcome at
// once and report only through `done`, which the other actions never call.
OrvanPresetLibrary::Outcome OrvanPresetLibrary::perform (const Action& action, OrvanPresetFileChooser& chooser, Done done)
{
    const auto& a = action.name;
    if (a == "refresh")
        return refresh();
    if (a == "load")
        return loadPreset (action.index);
    if (a == "prev" || a == "next")
        return loadNeighbour (a == "prev" ? -1 : 1);
    if (a == "save")
        return save();
    if (a == "saveAs")
        return saveAs (action.presetName.value_or (session.presetIdentity().name), action.author, action.tags);
    if (a == "delete")
        return deletePreset (action.index);
    if (a == "import")
        importPreset (chooser, std::move (done));
    else if (a == "export")
        exportPreset (chooser, std::move (done));
    return {};
}
