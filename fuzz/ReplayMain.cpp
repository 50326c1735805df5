// Runs a fuzz target over files and folders of inputs without libFuzzer, so the seed
// corpus and every past finding replay in ordinary (and sanitized) test runs.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t*, size_t);

namespace
{
int replay (const std::filesystem::path& file)
{
    std::ifstream in (file, std::ios::binary);
    const std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput (reinterpret_cast<const uint8_t*> (bytes.data()), bytes.size());
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    LLVMFuzzerInitialize (&argc, &argv);
    int count = 0;
    for (int i = 1; i < argc; ++i)
    {
        const std::filesystem::path path (argv[i]);
        if (! std::filesystem::exists (path))
        {
            std::fprintf (stderr, "no such input: %s\n", argv[i]);
            return 1;
        }
        if (std::filesystem::is_directory (path))
        {
            for (const auto& entry : std::filesystem::recursive_directory_iterator (path))
                if (entry.is_regular_file())
                    count += replay (entry.path());
        }
        else
        {
            count += replay (path);
        }
    }
    std::printf ("%d inputs replayed\n", count);
    return count > 0 ? 0 : 1;
}
