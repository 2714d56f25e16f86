#pragma once

// The resident memory of this process, as the kernel counts it, for the
// benchmarks that measure a peak in a process of their own; and the processor
// time of a running process, for the benchmarks and tests that measure a
// helper kept between jobs (getrusage counts only the children that ended).

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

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

// The processor time process `pid` has used so far, in seconds: user and
// system time, fields 14 and 15 of /proc/PID/stat (counted from 1; the second
// is the command name in brackets). 0 when it cannot be read.
inline double processorSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), {});
    const auto name = stat.rfind(')');
    if (name == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(name + 1));
    std::string field;
    for (int i = 3; i <= 13; ++i)
        fields >> field;
    long user = 0, system = 0;
    if (!(fields >> user >> system))
        return 0;
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

} // namespace quillora::bench
