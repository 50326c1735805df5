#pragma once

#include <cmath>

// The play modes, numbered as the Play/Mode menu; `unknown` stands for any
// other value, under which notes start nothing.
enum class OrvanPlayMode
{
    poly1 = 0,
    poly2 = 1,
    unison = 2,
    solo = 3,
    unknown,
};

inline OrvanPlayMode playModeFromPlain (float plain)
{
    const long number = std::lround (plain);
    return number >= 0 && number <= (long) OrvanPlayMode::solo ? (OrvanPlayMode) number : OrvanPlayMode::unknown;
}
