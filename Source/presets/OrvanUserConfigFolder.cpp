/*
 * Finds the per-user configuration folder. The home folder comes from HOME if it is set and not
 * empty, else from the password database, else "/". Then the first XDG_CONFIG_HOME line in
 * home/.config/user-dirs.dirs is used if, after $HOME expansion, trimming and unquoting, it names
 * an existing absolute folder; otherwise home/.config is returned.
 */
#include "OrvanUserConfigFolder.h"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace OrvanUserConfigFolder
{
namespace
{
const std::string configKey = "XDG_CONFIG_HOME";

bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool isQuote (char c) { return c == '"' || c == '\''; }

std::string trimmed (std::string s)
{
    while (! s.empty() && isSpace (s.back()))
        s.pop_back();
    size_t start = 0;
    while (start < s.size() && isSpace (s[start]))
        ++start;
    return s.substr (start);
}

// A leading quote goes, and a trailing one with it.
std::string unquoted (std::string s)
{
    if (s.empty() || ! isQuote (s.front()))
        return s;
    s.erase (0, 1);
    // The trailing quote need not match the leading one: '"a' becomes "a".
    if (! s.empty() && isQuote (s.back()))
        s.pop_back();
    return s;
}

void replaceAll (std::string& s, const std::string& what, const std::string& with)
{
    // The search continues after the inserted text, so a replacement that itself contains `what`
    // is not expanded again.
    for (size_t at = s.find (what); at != std::string::npos; at = s.find (what, at + with.size()))
        s.replace (at, what.size(), with);
}
} // namespace

std::filesystem::path home()
{
    if (const char* h = std::getenv ("HOME"); h != nullptr && *h != '\0')
        return h;
    if (const auto* pw = getpwuid (getuid()); pw != nullptr && pw->pw_dir != nullptr)
        return pw->pw_dir;
    return "/";
}

std::filesystem::path resolve()
{
    const auto homeFolder = home();
    std::ifstream dirs (homeFolder / ".config" / "user-dirs.dirs");
    for (std::string line; std::getline (dirs, line);)
    {
        size_t start = 0;
        while (start < line.size() && isSpace (line[start]))
            ++start;
        // Leading whitespace is allowed before the key; lines that do not start with it are
        // skipped.
        if (line.compare (start, configKey.size(), configKey) != 0)
            continue;

        // $HOME is expanded across the whole line before the split at '='. Example:
        // XDG_CONFIG_HOME="$HOME/cfg" becomes home/cfg once the quotes are removed.
        replaceAll (line, "$HOME", homeFolder.string());
        const auto eq = line.find ('=');
        const std::filesystem::path folder = unquoted (trimmed (eq == std::string::npos ? std::string() : line.substr (eq + 1)));
        std::error_code ec;
        if (folder.is_absolute() && std::filesystem::is_directory (folder, ec))
            return folder;
        // Only the first matching line counts: if its folder is unusable, later lines are not
        // tried and the default is used.
        break;
    }
    return homeFolder / ".config";
}
} // namespace OrvanUserConfigFolder
