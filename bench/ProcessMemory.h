#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace tx5::bench
{

/** A "VmRSS" or "VmHWM" line of this process's status, in bytes. */
inline double processStatusBytes (const std::string& field)
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind (field + ":", 0) == 0)
            return std::strtod (line.c_str() + field.size() + 1, nullptr) * 1024.0;
    return 0.0;
}

/** Makes VmHWM start again from the current resident size, so it reads the peak of what runs next. */
inline void resetPeakResidentSize()
{
    std::ofstream ("/proc/self/clear_refs") << "5";
}

} // namespace tx5::bench
