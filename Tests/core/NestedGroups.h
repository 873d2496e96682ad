#pragma once

#include <string>

// An INI group header `levels` groups deep, "[a/a/.../a]" with `separator`
// between the names and `lead` before the bracket, followed by one entry.
inline std::string nestedGroup(int levels, const std::string& separator = "/", const std::string& lead = "")
{
    std::string text = lead + "[a";
    for (int i = 1; i < levels; ++i)
        text += separator + "a";
    return text + "]\nKey=1\n";
}
