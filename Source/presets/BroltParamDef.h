#pragma once

#include <string>

namespace brolt
{
// One host parameter as the preset engine sees it: its path and its plain-value range.
struct ParamDef
{
    std::string id;
    double def = 0.0;
    double min = 0.0;
    double max = 0.0;
};
} // namespace brolt
