#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// Reading and writing preset files without ever leaving a half-written one behind.
namespace OrvanPresetFiles
{
// Preset files are a few kilobytes; anything far larger is not one, and is not read whole.
constexpr std::uintmax_t maxFileBytes = 1 << 20;

// The whole content of a regular file (a leading UTF-8 byte-order mark dropped).
// False, with the reason in `error`, for a missing, unreadable, special or oversized file.
bool readText (const std::filesystem::path& file, std::string& text, std::string& error);

// Line feeds become carriage return plus line feed.
std::string withCrLf (std::string_view text);

// Writes `bytes` to a temporary file beside `target`, flushes it to disk and renames it over
// `target`. On any failure the temporary file is removed and `target` is left as it was.
bool writeReplacing (const std::filesystem::path& target, std::string_view bytes);
} // namespace OrvanPresetFiles
