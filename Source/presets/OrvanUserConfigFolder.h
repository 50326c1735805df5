#pragma once

#include <filesystem>

// The per-user configuration folder, resolved from the desktop's user-dirs file.
namespace OrvanUserConfigFolder
{
// The home folder: $HOME, else the account's home.
std::filesystem::path home();

// The first "XDG_CONFIG_HOME" line of ~/.config/user-dirs.dirs when it names an existing
// folder, else ~/.config. The environment variable of that name is deliberately not read.
std::filesystem::path resolve();
} // namespace OrvanUserConfigFolder
