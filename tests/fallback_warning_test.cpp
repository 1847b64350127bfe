// The warnings of a run that went on with fewer threads, word for word; nothing when the
// workers all ran.
#include "fallback_warning.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace dla {
namespace {

TEST(FallbackWarning, SaysWhyTheRunWentOnWithFewerThreads) {
    // Shared tail of the three non-empty messages. It carries the final newline, so the comparison
    // also checks that the warning ends its line.
    const std::string advice =
        " (the output is the same, only slower); allow the run more memory, or ask for fewer threads with -j\n";
    // The reports are told apart by the one field each sets; `none` keeps its defaults and must
    // produce no warning.
    parallel_report none, unavailable, one_gave_up, three_gave_up;
    unavailable.workers_unavailable = true;
    one_gave_up.workers_gave_up = 1;
    three_gave_up.workers_gave_up = 3;
    // `threads` includes the thread that is not a worker, so 8 threads give "7 workers" and 15
    // give "3 of 14". With 2 threads the total is 1, which covers the singular "worker" and
    // "without it".
    const struct {
        const char* name;
        const parallel_report* report;
        int threads;
        std::string said, brief;
    } cases[] = {
        {"AllRan", &none, 8, "", ""},
        {"NoneStarted", &unavailable, 8,
         "dla: warning: the 7 workers could not start for lack of memory or threads, so the run went on one thread" +
             advice,
         "the workers could not start"},
        {"OneOfOne", &one_gave_up, 2, "dla: warning: 1 of 1 worker gave up for lack of memory, and the run went on without it" + advice,
         "1 worker gave up"},
        {"ThreeOfFourteen", &three_gave_up, 15,
         "dla: warning: 3 of 14 workers gave up for lack of memory, and the run went on without them" + advice,
         "3 workers gave up"},
    };
    // A fresh capture and `messages` for each case keep earlier warnings out, so entry 0 belongs
    // to this case. An empty list is compared as "", which avoids indexing it.
    for (const auto& c : cases) {
        dla_test::console_capture errors;
        messages say(errors.file(), "f.dla");
        warnAboutFallbacks(say, *c.report, c.threads);
        EXPECT_EQ(errors.text(), c.said) << c.name;
        EXPECT_EQ(say.warnings().empty() ? "" : say.warnings()[0], c.brief) << c.name;
    }
}

}  // namespace
}  // namespace dla
