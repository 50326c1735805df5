#pragma once

#include <filesystem>
#include <functional>
#include <string>

// Asks the user for one file. The plug-in shows the platform's dialog; tests answer directly.
class OrvanPresetFileChooser
{
public:
    struct Request
    {
        std::string title;
        std::string initialFileName; // empty: no initial file
        std::string pattern;
        bool forSaving = false;
    };

    // The chosen file, or an empty path when nothing was chosen.
    using Callback = std::function<void (const std::filesystem::path&)>;

    virtual ~OrvanPresetFileChooser() = default;

    // May answer later, on the message thread; a new request replaces one still open.
    virtual void choose (const Request& request, Callback chosen) = 0;
};
