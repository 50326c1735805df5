#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

// A fresh folder under the working directory (the build tree) that stands in for the home
// folder, and for XDG_CONFIG_HOME, while it lives; removed with everything in it afterwards.
class TempHome
{
public:
    TempHome()
    {
        std::string pattern = (std::filesystem::current_path() / "temp-home-XXXXXX").string();
        if (mkdtemp (pattern.data()) == nullptr)
            throw std::runtime_error ("cannot make " + pattern);
        root = pattern;
        keep ("HOME", oldHome);
        keep ("XDG_CONFIG_HOME", oldConfig);
        setenv ("HOME", root.c_str(), 1);
        // Set, so that a reader of the variable would go astray: the folder rule ignores it.
        setenv ("XDG_CONFIG_HOME", (root / "xdg-config-home-variable").c_str(), 1);
    }

    ~TempHome()
    {
        restore ("HOME", oldHome);
        restore ("XDG_CONFIG_HOME", oldConfig);
        std::error_code ec;
        for (auto& e : std::filesystem::recursive_directory_iterator (root, ec))
            std::filesystem::permissions (e.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all (root, ec);
    }

    TempHome (const TempHome&) = delete;
    TempHome& operator= (const TempHome&) = delete;

    const std::filesystem::path& path() const { return root; }
    std::filesystem::path operator/ (const std::string& relative) const { return root / relative; }

private:
    struct Saved
    {
        bool set = false;
        std::string value;
    };

    static void keep (const char* name, Saved& into)
    {
        if (const char* v = std::getenv (name))
            into = { true, v };
    }

    static void restore (const char* name, const Saved& saved)
    {
        if (saved.set)
            setenv (name, saved.value.c_str(), 1);
        else
            unsetenv (name);
    }

    std::filesystem::path root;
    Saved oldHome, oldConfig;
};
