#include "cpu_count.h"

#include <sched.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <thread>

namespace dla {

namespace {

std::string fileText(const std::string& name) {
    std::ifstream in(name);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The CPUs of the affinity mask; 0 when it cannot be read.
int cpusInMask() {
    // A mask big enough for any machine this runs on: the kernel refuses a set smaller than its own.
    for (int size = 1024; size <= 65536; size *= 4) {
        cpu_set_t* set = CPU_ALLOC(size);
        if (set == nullptr) return 0;
        const std::size_t bytes = CPU_ALLOC_SIZE(size);
        CPU_ZERO_S(bytes, set);
        const bool got = ::sched_getaffinity(0, bytes, set) == 0;
        const int n = got ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (got) return n;
    }
    return 0;
}

bool readNumber(std::string_view text, long long& n) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

int cpusOfQuota(std::string_view cpu_max) {
    while (!cpu_max.empty() && (cpu_max.back() == '\n' || cpu_max.back() == ' ')) cpu_max.remove_suffix(1);
    const std::size_t space = cpu_max.find(' ');
    if (space == std::string_view::npos) return 0;
    long long quota = 0, period = 0;
    if (!readNumber(cpu_max.substr(0, space), quota) || !readNumber(cpu_max.substr(space + 1), period)) return 0;
    if (quota <= 0 || period <= 0) return 0;
    const long long cpus = (quota + period - 1) / period;
    return cpus > 1 << 20 ? 1 << 20 : static_cast<int>(cpus);
}

std::string cgroupPathOf(std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        if (line.substr(0, 3) == "0::") return std::string(line.substr(3));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return {};
}

int quotaCpus(const std::string& root, const std::string& path) {
    int least = 0;
    std::string at = path;
    for (;;) {
        const int cpus = cpusOfQuota(fileText(root + at + "/cpu.max"));
        if (cpus > 0 && (least == 0 || cpus < least)) least = cpus;
        if (at.empty() || at == "/") break;
        const std::size_t slash = at.rfind('/');
        at = slash == std::string::npos || slash == 0 ? std::string() : at.substr(0, slash);
    }
    return least;
}

int usableCpus() {
    int cpus = cpusInMask();
    if (cpus <= 0) cpus = static_cast<int>(std::thread::hardware_concurrency());
    if (cpus <= 0) cpus = 1;
    const std::string path = cgroupPathOf(fileText("/proc/self/cgroup"));
    if (!path.empty()) {
        const int quota = quotaCpus("/sys/fs/cgroup", path);
        if (quota > 0 && quota < cpus) cpus = quota;
    }
    return cpus;
}

}  // namespace dla
