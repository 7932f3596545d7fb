// Runs a shell command for a test and returns what it printed on standard
// output; a failing command adds "[exit status N]" at the end.
#pragma once

#include <cstdio>
#include <string>

inline std::string shell(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, got);
    const int status = pclose(pipe);
    if (status != 0) output += "\n[exit status " + std::to_string(status) + "]";
    return output;
}
