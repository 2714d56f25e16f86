#pragma once

// The resident memory of this process, as the kernel counts it, for the
// benchmarks that measure a peak in a process of their own.

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/resource.h>

namespace quillora::bench {

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when missing.
inline long statusKiB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return -1;
}

// The peak resident size of the whole process in KiB (getrusage ru_maxrss).
inline long maxRssKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Sets the peak mark (VmHWM) back to the current resident size; false when the
// kernel refuses.
inline bool resetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return static_cast<bool>(out);
}

} // namespace quillora::bench
