#pragma once
// Seeded, deterministic input mutation for fuzz-style tests of parsers and readers.
// The same seed gives the same sequence of inputs on every platform (own generator and
// own bounded draws; no standard distributions, whose results differ between libraries).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orvantest
{
class Mutator
{
public:
    // `tokens` are byte strings worth splicing in: the syntax of the format under test,
    // magic numbers, troublesome values.
    explicit Mutator (std::uint64_t seed, std::vector<std::string> tokens = {})
        : state (seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull), dictionary (std::move (tokens))
    {
    }

    // splitmix64
    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // Uniform-enough in [0, n); 0 when n is 0.
    std::size_t below (std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t> (next() % n); }

    std::string randomBytes (std::size_t maxLength)
    {
        std::string s (below (maxLength + 1), '\0');
        for (auto& c : s)
            c = static_cast<char> (next());
        return s;
    }

    // Applies 1 to maxEdits random edits to a copy of `input`.
    std::string mutate (const std::string& input, int maxEdits = 4)
    {
        std::string s = input;
        const int edits = 1 + static_cast<int> (below (static_cast<std::size_t> (maxEdits > 0 ? maxEdits : 1)));
        for (int i = 0; i < edits; ++i)
            edit (s);
        return s;
    }

private:
    void edit (std::string& s)
    {
        static const unsigned char interesting[] = { 0x00, 0x01, 0x7F, 0x80, 0xFF, '"', '\\', '{', '}',
                                                     '[', ']', ':', ',', '\n', '\r', '\t', ' ', '-', '.', 'e' };
        switch (below (10))
        {
            case 0: // flip one bit
                if (! s.empty())
                    s[below (s.size())] ^= static_cast<char> (1u << below (8));
                break;
            case 1: // one byte: random or interesting
                if (! s.empty())
                    s[below (s.size())] = below (2) == 0 ? static_cast<char> (next())
                                                         : static_cast<char> (interesting[below (sizeof (interesting))]);
                break;
            case 2: // insert a few random bytes
                s.insert (below (s.size() + 1), randomBytes (8));
                break;
            case 3: // erase a range
                if (! s.empty())
                {
                    const auto at = below (s.size());
                    s.erase (at, 1 + below (std::min<std::size_t> (s.size() - at, 32)));
                }
                break;
            case 4: // duplicate a range in place
                if (! s.empty())
                {
                    const auto at = below (s.size());
                    const auto piece = s.substr (at, 1 + below (std::min<std::size_t> (s.size() - at, 64)));
                    s.insert (below (s.size() + 1), piece);
                }
                break;
            case 5: // truncate
                s.resize (below (s.size() + 1));
                break;
            case 6: // splice in a token, inserted or overwriting
                if (! dictionary.empty())
                {
                    const auto& t = dictionary[below (dictionary.size())];
                    const auto at = below (s.size() + 1);
                    if (below (2) == 0)
                        s.insert (at, t);
                    else
                        s.replace (at, std::min (t.size(), s.size() - at), t);
                }
                break;
            case 7: // overwrite four bytes with a little-endian boundary integer (length fields)
                if (s.size() >= 4)
                {
                    static const std::uint32_t values[] = { 0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu };
                    const std::uint32_t v = below (6) == 5 ? static_cast<std::uint32_t> (s.size())
                                                           : values[below (5)];
                    const auto at = below (s.size() - 3);
                    for (int b = 0; b < 4; ++b)
                        s[at + static_cast<std::size_t> (b)] = static_cast<char> ((v >> (8 * b)) & 0xFF);
                }
                break;
            case 8: // swap two bytes
                if (s.size() >= 2)
                    std::swap (s[below (s.size())], s[below (s.size())]);
                break;
            default: // repeat one byte many times (long runs, deep nesting)
            {
                const char c = s.empty() ? '{' : s[below (s.size())];
                s.insert (below (s.size() + 1), std::string (1 + below (256), c));
                break;
            }
        }
    }

    std::uint64_t state;
    std::vector<std::string> dictionary;
};
} // namespace orvantest
