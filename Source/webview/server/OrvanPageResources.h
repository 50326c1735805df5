#pragma once

#include <cstddef>
#include <string>

// The page's files as the web view asks for them: path below the server root ->
// embedded resource and MIME type. Preset documents are deliberately absent.
namespace OrvanPageResources
{
struct Entry
{
    const char* path;
    const char* resourceName;
    const char* mimeType;
};

constexpr const char* pageResourceName = "Orvandelium_dc_html";

// The served table, in the order the page needs its files.
const Entry* begin();
const Entry* end();

// Exact, case-sensitive match; the empty path is the page. Null when not served.
const Entry* find (const std::string& path);

// The page with `script` run before any of its own scripts: placed right after the
// opening head tag, else after the html tag, else at the very start.
std::string withScriptFirst (const char* page, std::size_t size, const std::string& script);
}
