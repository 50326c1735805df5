#pragma once

#include "BroltPresetEngine.h"
#include "OrvanPresetFileChooser.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A table of embedded files: names and file names index-aligned, and the lookup by name.
struct OrvanResourceTable
{
    const char* const* resourceNames = nullptr;
    const char* const* fileNames = nullptr;
    int size = 0;
    const char* (*lookup) (const char* resourceName, int& dataSizeInBytes) = nullptr;
};

// Every preset the user can choose (the embedded factory bank, then the user's files) and the
// browser's operations on it. Runs on the message thread; owns no UI.
class OrvanPresetLibrary
{
public:
    struct Entry
    {
        std::string name, author, tags;
        bool isFactory = false;
        std::filesystem::path file;         // user entries only
        const char* resourceName = nullptr; // factory entries only
    };

    struct Identity
    {
        std::string name, author, tags;

        friend bool operator== (const Identity& a, const Identity& b) { return a.name == b.name && a.author == b.author && a.tags == b.tags; }
    };

    // The processor's side: its parameter values and the identity of its current preset.
    class Session
    {
    public:
        virtual ~Session() = default;
        virtual brolt::ValueMap captureValues() const = 0;
        virtual void applyValues (const brolt::ValueMap& values) = 0;
        virtual Identity presetIdentity() const = 0;
        // Replaces the identity (not modified) and counts one more preset revision.
        virtual void replacePresetIdentity (const Identity& identity) = 0;
    };

    // What an operation changed, so the page can be brought up to date.
    struct Outcome
    {
        bool values = false;   // parameter values were applied
        bool identity = false; // the current preset identity was replaced
        bool list = false;     // the list was rebuilt
    };

    // One browser action as the page sends it ("refresh", "load", "prev", "next", "save", "saveAs",
    // "delete", "import", "export"), with the payload fields it may use.
    struct Action
    {
        std::string name;
        int index = -1;
        std::optional<std::string> presetName; // "saveAs": the current preset's name when absent
        std::string author, tags;
    };

    using Log = std::function<void (const std::string& line)>;
    using Done = std::function<void (const Outcome&)>;

    static constexpr const char* fileExtension = ".broltpreset";
    static constexpr const char* untitledName = "Untitled";

    OrvanPresetLibrary (Session& session, const brolt::PresetEngine& engine, const OrvanResourceTable& resources,
                        std::filesystem::path userFolder, Log log);
    ~OrvanPresetLibrary();

    // Per-user configuration folder / "Quellmark" / "Orvandelium" / "Presets".
    static std::filesystem::path defaultUserFolder();

    // The user folder, created (with its parents) when missing.
    std::filesystem::path userFolder() const;

    const std::vector<Entry>& entries() const { return presets; }
    int currentIndex() const { return current; }

    Outcome refresh();
    void syncPresetIndexFromName();
    Outcome loadPreset (int index);
    // Steps through the list without wrapping around; `step` is -1 or +1.
    Outcome loadNeighbour (int step);
    // Writes the current sound under the current preset's name.
    Outcome save();
    Outcome saveAs (const std::string& name, const std::string& author, const std::string& tags);
    // Only user entries of this list; factory entries and bad indices are ignored.
    Outcome deletePreset (int index);

    // `done` runs once the chooser has answered, unless the library is gone by then.
    void importPreset (OrvanPresetFileChooser& chooser, Done done);
    void exportPreset (OrvanPresetFileChooser& chooser, Done done);

    // Runs an action by name; unknown names do nothing. Import and export answer through `done`.
    Outcome perform (const Action& action, OrvanPresetFileChooser& chooser, Done done);

private:
    void rebuildList();
    void scanFactory();
    void scanUserFolder();
    bool readDocument (const std::filesystem::path& file, brolt::Preset& preset, std::string& error) const;
    bool isOwnDocument (const brolt::Preset& preset) const;
    bool isDeletable (const Entry& entry) const;
    void importChosen (const std::filesystem::path& chosen, Outcome& outcome);
    std::filesystem::path importTarget (const std::filesystem::path& chosen, const std::string& text) const;
    std::string serializedCurrent (const Identity& identity) const;

    Session& session;
    const brolt::PresetEngine& engine;
    const OrvanResourceTable resources;
    const std::filesystem::path folder;
    const Log log;

    std::vector<Entry> presets;
    int current = -1;
    // Chooser callbacks check this, so an answer after the library is gone does nothing.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
