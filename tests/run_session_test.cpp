#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "exit_status.h"
#include "messages.h"
#include "povout.h"
#include "run_observer.h"
#include "run_session.h"

namespace dla {
namespace {

// What a sink sees of the scene at each join: the spheres drawn so far.
struct scene_at_joins : run_observer {
    explicit scene_at_joins(const povout& scene) : scene_(scene) {}
    void joined(int32_t count, particle, LList<particle>&, const walk_counters&) override {
        counts.push_back(count);
        spheres.push_back(scene_.spheres());
    }
    const povout& scene_;
    std::vector<int32_t> counts;
    std::vector<long> spheres;
};


// One session on text, its scene in memory: at each join the glider's sphere is drawn before the
// sink hears of it, on every walk, and the walks of the exact model give the same scene.
TEST(RunSession, DrawsEachJoinBeforeItsSinksHearOfIt) {
    const std::string text = "randomize 3\ndo 40\nseed 0 0 0\nrule 1 s 0.5 0 x\n";
    const walk_choice walks[] = {{.kind = walker_kind::plain},
                                 {.kind = walker_kind::indexed, .threads = 1},
                                 {.kind = walker_kind::indexed, .threads = 3},
                                 {.kind = walker_kind::indexed, .jumps = true}};
    std::string exact_scene;
    for (const walk_choice& walk : walks) {
        SCOPED_TRACE(std::to_string(static_cast<int>(walk.kind)) + " " + std::to_string(walk.threads) +
                     (walk.jumps ? " jumps" : ""));
        std::FILE* errors = std::tmpfile();
        messages say(errors, "t.dla");
        run_session session;
        ASSERT_EQ(session.prepare(say, text, {}, nullptr), status_ok);
        session.seed();
        povout scene;
        session.setUpScene(scene);
        scene_at_joins sink(scene);
        session.construct(scene, sink, walk);
        session.warnAtEnd(say, scene, "t.pov");
        EXPECT_EQ(std::ftell(errors), 0) << "no warning for a scene with spheres in it";
        std::fclose(errors);
        ASSERT_EQ(sink.counts.size(), 40u);
        for (size_t i = 0; i < sink.counts.size(); ++i) {
            EXPECT_EQ(sink.counts[i], static_cast<int32_t>(i + 1));
            EXPECT_EQ(sink.spheres[i], static_cast<long>(i + 1));
        }
        EXPECT_EQ(session.cluster.size, 41);
        if (walk.jumps) continue;
        if (exact_scene.empty()) exact_scene = scene.text();
        EXPECT_EQ(scene.text(), exact_scene);
    }
}

// A text no run can use gives its status after the message, and nothing grows.
TEST(RunSession, ARefusedTextGivesItsStatus) {
    std::FILE* errors = std::tmpfile();
    messages say(errors, "t.dla");
    run_session session;
    EXPECT_EQ(session.prepare(say, "do 20\nrule 1 s 0.5 0 x\n", {}, nullptr), status_cannot_grow);
    EXPECT_GT(std::ftell(errors), 0);
    EXPECT_EQ(session.cluster.size, 0);
    std::fclose(errors);
}

}  // namespace
}  // namespace dla
