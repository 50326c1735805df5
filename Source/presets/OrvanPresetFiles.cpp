/*
 * Reads preset files into memory and replaces files on disk without leaving a half-written one.
 * readText accepts only a regular file no larger than maxFileBytes and drops a leading byte-order
 * mark. withCrLf turns every line feed into a carriage return plus line feed. writeReplacing
 * creates a hidden, randomly named temporary file beside the target, writes it fully, syncs it to
 * disk and renames it over the target, so the target ends up holding either the old or the new
 * bytes.
 */
#include "OrvanPresetFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <unistd.h>

namespace OrvanPresetFiles
{
namespace
{
const std::string utf8Bom = "\xEF\xBB\xBF";
// Only a name collision (EEXIST) leads to another attempt with a fresh random name; after 16
// collisions in a row the write gives up.
constexpr int temporaryNameAttempts = 16;

std::string temporaryName (const std::filesystem::path& target)
{
    // Seeded once and shared by every call; each name uses one draw, cut into eight hex digits of
    // four bits each, lowest bits first.
    static std::minstd_rand random { std::random_device {}() };
    static const char* hex = "0123456789abcdef";
    std::string tag;
    auto bits = random();
    for (int i = 0; i < 8; ++i, bits >>= 4)
        tag += hex[bits & 15];
    // Hidden and without the preset extension, so a listing never shows it.
    return "." + target.filename().string() + "." + tag + ".tmp";
}

bool writeAll (int fd, std::string_view bytes)
{
    while (! bytes.empty())
    {
        // A short write leaves the rest of `bytes` for the next pass. EINTR retries; any other
        // error, or a write of zero bytes, returns false.
        const auto n = ::write (fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix ((size_t) n);
    }
    return true;
}
} // namespace

bool readText (const std::filesystem::path& file, std::string& text, std::string& error)
{
    std::error_code ec;
    if (! std::filesystem::is_regular_file (file, ec))
    {
        error = "not a file";
        return false;
    }
    const auto size = std::filesystem::file_size (file, ec);
    if (ec || size > maxFileBytes)
    {
        error = ec ? "cannot read file" : "file too large";
        return false;
    }
    std::ifstream in (file, std::ios::binary);
    // The buffer is sized from the reported size and then cut to what was actually read, so a file
    // that shrank in between yields only its real bytes.
    std::string content ((size_t) size, '\0');
    if (! in.read (content.data(), (std::streamsize) size) && ! in.eof())
    {
        error = "cannot read file";
        return false;
    }
    content.resize ((size_t) in.gcount());
    if (content.compare (0, utf8Bom.size(), utf8Bom) == 0)
        content.erase (0, utf8Bom.size());
    text = std::move (content);
    return true;
}

std::string withCrLf (std::string_view text)
{
    std::string out;
    out.reserve (text.size() + text.size() / 16);
    for (char c : text)
    {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

bool writeReplacing (const std::filesystem::path& target, std::string_view bytes)
{
    std::error_code ec;
    if (target.filename().empty() || std::filesystem::is_directory (target, ec))
        return false;

    for (int attempt = 0; attempt < temporaryNameAttempts; ++attempt)
    {
        const auto temporary = target.parent_path() / temporaryName (target);
        // O_EXCL makes creation fail rather than open a file that already exists, so the temporary
        // file is always a new one.
        const int fd = ::open (temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;
            return false;
        }
        const bool written = writeAll (fd, bytes) && ::fsync (fd) == 0;
        const bool closed = ::close (fd) == 0;
        if (written && closed && ::rename (temporary.c_str(), target.c_str()) == 0)
            return true;
        ::unlink (temporary.c_str());
        return false;
    }
    return false;
}
} // namespace OrvanPresetFiles
