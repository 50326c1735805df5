/*
 * Reads the tab-separated host parameter list into one row per line that is neither blank nor
 * starts with '#', and keeps one parsed copy for the whole test process. readParameterTable parses
 * a file at any path and fails loudly rather than skip a bad row. parameterTable reads the
 * project's own list on its first call, and every later call returns that same vector.
 */
#pragma once
// The host parameter list (Source/parameters.tsv), read the same way by every
// test that needs it.

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvantest
{
struct ParameterRow
{
    std::string path; // below "/Orvandelium/"
    std::string widget; // slider, entry or check
    float def = 0, min = 0, max = 0, step = 0;
    std::string sortKey;
    std::map<std::string, std::string> declares; // style, unit, scale

    std::string fullPath() const { return "/Orvandelium/" + path; }
};

inline std::vector<ParameterRow> readParameterTable (const std::string& file)
{
    std::ifstream in (file);
    if (! in)
        throw std::runtime_error ("cannot read " + file);
    std::vector<ParameterRow> rows;
    std::string line;
    while (std::getline (in, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> cells;
        std::stringstream cellStream (line);
        // Cells are split on tabs only. The first seven are fixed (path, widget, default, min,
        // max, step, sort key), so a row with fewer fails the whole read.
        for (std::string cell; std::getline (cellStream, cell, '\t');)
            cells.push_back (cell);
        if (cells.size() < 7)
            throw std::runtime_error ("short row in " + file + ": " + line);
        // std::stof throws on a cell that is not a number, which also ends the read. The declares
        // map starts empty and is filled from the trailing cells.
        ParameterRow r { cells[0], cells[1], std::stof (cells[2]), std::stof (cells[3]), std::stof (cells[4]), std::stof (cells[5]), cells[6], {} };
        for (size_t i = 7; i < cells.size(); ++i)
        {
            const auto eq = cells[i].find ('=');
            // Each trailing cell is name=value, so 'unit=Hz' gives declares["unit"] = "Hz". A cell
            // without '=' maps its whole text to an empty value, and a repeated name keeps its
            // last value.
            r.declares[cells[i].substr (0, eq)] = eq == std::string::npos ? "" : cells[i].substr (eq + 1);
        }
        rows.push_back (r);
    }
    return rows;
}

inline const std::vector<ParameterRow>& parameterTable()
{
    // A function-local static, so the file is parsed on the first call only; if that read throws,
    // the next call tries again.
    static const auto rows = readParameterTable (ORVAN_SOURCE_DIR "/Source/parameters.tsv");
    return rows;
}
} // namespace orvantest
