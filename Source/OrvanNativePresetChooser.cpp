/*
 * Opens the platform file dialog asynchronously for a preset request, then hands the callback the
 * chosen path, or an empty path when nothing was chosen.
 */
#include "OrvanNativePresetChooser.h"

void OrvanNativePresetChooser::choose (const Request& request, Callback chosen)
{
    // An empty name leaves the start location to the dialog; otherwise the dialog starts at that
    // name inside the user's documents folder.
    const auto initial = request.initialFileName.empty()
                           ? juce::File()
                           : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                                 .getChildFile (juce::String::fromUTF8 (request.initialFileName.c_str()));
    chooser = std::make_unique<juce::FileChooser> (juce::String::fromUTF8 (request.title.c_str()), initial,
                                                   juce::String::fromUTF8 (request.pattern.c_str()), true);
    const int flags = (request.forSaving ? juce::FileBrowserComponent::saveMode : juce::FileBrowserComponent::openMode)
                    | juce::FileBrowserComponent::canSelectFiles;

    chooser->launchAsync (flags, [this, chosen] (const juce::FileChooser& fc) {
        const auto result = fc.getResult();
        // Released once this callback has returned to the dialog's own code.
        std::shared_ptr<juce::FileChooser> finished (chooser.release());
        juce::MessageManager::callAsync ([finished] {});
        if (chosen)
            chosen (result == juce::File() ? std::filesystem::path() : std::filesystem::path (result.getFullPathName().toStdString()));
    });
}
