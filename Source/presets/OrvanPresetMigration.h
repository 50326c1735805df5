#pragma once

#include "BroltPreset.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

// Brings documents written by earlier versions to the current envelope laws.
namespace OrvanPresetMigration
{
// Envelope times saved before 0.9.27 used another scale.
inline const std::array<const char*, 6> envelopeTimeIds {
    "/Orvandelium/Env1/Attack", "/Orvandelium/Env1/Decay", "/Orvandelium/Env1/Release",
    "/Orvandelium/Env2/Attack", "/Orvandelium/Env2/Decay", "/Orvandelium/Env2/Release",
};

// Filter envelope depths saved before 1.0.0 followed a law this factor steeper.
inline const char* const envDepthId = "/Orvandelium/VCF/Env_Depth";
constexpr double envDepthOldLawFactor = 0.454404;

constexpr int firstNewEnvelopeScale = 927;
constexpr int firstNewEnvDepthLaw = 1000;

// 1000 * major + 100 * minor + patch from "major.minor.patch[...]"; each part's leading
// digits, 0 without any. Fewer than three parts give -1: older than every threshold.
int versionNumber (std::string_view version);

// Migrates `preset` in place; returns one log line per migration that changed something.
std::vector<std::string> migrate (brolt::Preset& preset, const std::string& entryName);
} // namespace OrvanPresetMigration
