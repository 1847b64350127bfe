// The CPUs this process may use: those of its affinity mask (taskset, cpusets), lowered by a
// cgroup v2 CPU quota (cpu.max, as containers and batch schedulers set) on its cgroup or any
// cgroup above it. A run takes a thread for each by default: more threads than CPUs only wait
// for one another.
#pragma once

#include <string>
#include <string_view>

namespace dla {

// At least 1.
int usableCpus();

// The pieces, for the tests.
// A cgroup v2 cpu.max ("QUOTA PERIOD", or "max PERIOD" for none): the CPUs it allows, rounded
// up; 0 when it sets no limit or cannot be read.
int cpusOfQuota(std::string_view cpu_max);
// The cgroup v2 path in /proc/self/cgroup's text (its "0::PATH" line); empty when there is none.
std::string cgroupPathOf(std::string_view proc_self_cgroup);
// The least quota among the cgroup at path under root (a cgroup v2 mount) and those above it;
// 0 when none sets one.
int quotaCpus(const std::string& root, const std::string& path);

}  // namespace dla
