#include "fallback_warning.h"

#include <string>

namespace dla {

void warnAboutFallbacks(messages& say, const parallel_report& report, int threads) {
    const long workers = threads - 1;
    const std::string advice =
        " (the output is the same, only slower); allow the run more memory, or ask for fewer threads with -j";
    if (report.workers_unavailable)
        say.warn(-1,
                 "the " + count(workers, "worker", "workers") +
                     " could not start for lack of memory or threads, so the run went on one thread" + advice,
                 "the workers could not start");
    else if (report.workers_gave_up > 0)
        say.warn(-1,
                 std::to_string(report.workers_gave_up) + " of " + count(workers, "worker", "workers") +
                     " gave up for lack of memory, and the run went on without " +
                     (report.workers_gave_up == 1 ? "it" : "them") + advice,
                 count(static_cast<long>(report.workers_gave_up), "worker gave up", "workers gave up"));
}

}  // namespace dla
