#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "drawrules.h"
#include "test_support.h"

namespace dla {
namespace {

drawrule makeRule(int32_t when, char type, float radius, int32_t a, int32_t b, int32_t c,
                  const char* style) {
    drawrule r{};
    r.when = when;
    r.type = type;
    r.radius = radius;
    r.order[0] = a;
    r.order[1] = b;
    r.order[2] = c;
    std::strncpy(r.style, style, sizeof r.style - 1);
    return r;
}

// A scene file in a scratch folder, the rules as the variable file lists them (the list holds
// them last first, as the parser leaves it) and an adjacency list oldest first.
class DrawRulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        file_ = (dir_ / "scene.pov").string();
        scene_ = std::make_unique<povout>(file_.c_str());
        ASSERT_TRUE(scene_->isOpen());
    }
    void TearDown() override { scene_.reset(); }

    void addRule(const drawrule& r) { rules_.insert(r, false); }

    // Fresh adjacency lists of the given sizes share these particles, oldest first.
    std::unique_ptr<LList<particle>> adjacency(int size) {
        auto list = std::make_unique<LList<particle>>();
        for (int i = 0; i < size; ++i) list->insert(touched_[i], true);
        return list;
    }

    std::vector<std::string> lines() {
        std::ifstream in(file_);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

    dla_test::scratch_dir dir_;
    std::string file_;
    std::unique_ptr<povout> scene_;
    LList<drawrule> rules_;
    const particle glider_{2, 0.5f, -1};
    const particle touched_[3] = {{1, 0, 0}, {0.25f, 1, 0}, {0, 0, 1.5f}};
};

TEST_F(DrawRulesTest, GetParticleNamesTheGliderOrTheNthTouchedParticle) {
    auto list = adjacency(3);
    const struct {
        int number;
        particle expected;
    } cases[] = {
        {0, glider_},      {1, touched_[0]},  {2, touched_[1]}, {3, touched_[2]},
        {-1, touched_[0]}, {-3, touched_[0]}, {INT_MIN, touched_[0]},
    };
    for (const auto& c : cases) {
        const particle p = getParticle(c.number, *list, glider_);
        EXPECT_EQ(p.x, c.expected.x) << "number " << c.number;
        EXPECT_EQ(p.y, c.expected.y) << "number " << c.number;
        EXPECT_EQ(p.z, c.expected.z) << "number " << c.number;
    }
}

TEST_F(DrawRulesTest, LaterRulesOfTheFileComeFirstAndWhenMustMatchExactly) {
    addRule(makeRule(1, 's', 0.5f, 0, 0, 0, "pigment { color Red }"));  // A
    addRule(makeRule(2, 't', 0, 0, 1, 2, "pigment { color Green }"));
    addRule(makeRule(1, 'c', 0.1f, 0, 1, 0, "pigment { color Blue }"));  // B, same when as A
    addRule(makeRule(0, 's', 1, 0, 0, 0, "never"));
    addRule(makeRule(-1, 's', 1, 0, 0, 0, "never"));
    addRule(makeRule(3, 's', 0.25f, 1, 0, 0, "three"));

    auto one = adjacency(1);
    auto two = adjacency(2);
    auto three = adjacency(3);
    applyRules(*scene_, rules_, *one, glider_);
    applyRules(*scene_, rules_, *two, particle(-2, 0, 0.5f));
    applyRules(*scene_, rules_, *three, particle(9, 9, 9));

    const std::vector<std::string> expected = {
        "cylinder { <2, 0.5, -1>, <1, 0, 0>, 0.1 pigment { color Blue } }",
        "sphere { <2, 0.5, -1>, 0.5 pigment { color Red } }",
        "polygon { 4, <-2, 0, 0.5>, <1, 0, 0>, <0.25, 1, 0>, <-2, 0, 0.5> pigment { color Green } }",
        "sphere { <1, 0, 0>, 0.25 three }",
    };
    EXPECT_EQ(lines(), expected);
}

TEST_F(DrawRulesTest, PicksPointsInOrderAndIgnoresFieldsTheTypeDoesNotUse) {
    auto list = adjacency(3);
    // The unused order entries hold numbers the list does not have: they must not be read.
    draw(*scene_, makeRule(3, 's', 2, -3, 99, 99, "s"), *list, glider_);
    draw(*scene_, makeRule(3, 'c', 0.3f, 3, -7, 99, "c"), *list, glider_);
    draw(*scene_, makeRule(3, 't', 0.5f, 2, 0, 3, "t"), *list, glider_);
    draw(*scene_, makeRule(3, 't', 7, 2, 0, 3, "t"), *list, glider_);  // radius makes no difference
    const std::vector<std::string> expected = {
        "sphere { <1, 0, 0>, 2 s }",
        "cylinder { <0, 0, 1.5>, <1, 0, 0>, 0.3 c }",
        "polygon { 4, <0.25, 1, 0>, <2, 0.5, -1>, <0, 0, 1.5>, <0.25, 1, 0> t }",
        "polygon { 4, <0.25, 1, 0>, <2, 0.5, -1>, <0, 0, 1.5>, <0.25, 1, 0> t }",
    };
    EXPECT_EQ(lines(), expected);
}

TEST_F(DrawRulesTest, OnlyTheThreeLowerCaseLettersDraw) {
    auto list = adjacency(1);
    for (char type : {'S', 'C', 'T', 'x', ' ', '\0', '1'}) {
        draw(*scene_, makeRule(1, type, 1, 0, 1, 0, "x"), *list, glider_);
        addRule(makeRule(1, type, 1, 0, 1, 0, "x"));
    }
    applyRules(*scene_, rules_, *list, glider_);
    EXPECT_TRUE(lines().empty());
}

// Point numbers above the list's size name no particle: the primitive is left out, and
// nothing past the list is read.
TEST_F(DrawRulesTest, PointNumberBeyondTheListDrawsNothing) {
    auto list = adjacency(1);
    draw(*scene_, makeRule(1, 's', 1, 2, 0, 0, "x"), *list, glider_);
    draw(*scene_, makeRule(1, 'c', 1, 0, 2, 0, "x"), *list, glider_);
    draw(*scene_, makeRule(1, 't', 1, 0, 1, 5, "x"), *list, glider_);
    EXPECT_EQ(getParticle(INT_MAX, *list, glider_).x, glider_.x);  // the walk ends at the list's end
    LList<particle> none;
    draw(*scene_, makeRule(0, 's', 1, 1, 0, 0, "x"), none, glider_);
    draw(*scene_, makeRule(0, 's', 1, 0, 0, 0, "on the glider"), none, glider_);
    const std::vector<std::string> expected = {"sphere { <2, 0.5, -1>, 1 on the glider }"};
    EXPECT_EQ(lines(), expected);
}

// Both ends on the glider make a cylinder POV-Ray refuses: the writer leaves it out.
TEST_F(DrawRulesTest, CylinderFromTheGliderToItselfIsLeftOut) {
    auto list = adjacency(1);
    addRule(makeRule(1, 'c', 0.1f, 0, 0, 0, "x"));
    addRule(makeRule(1, 'c', 0.1f, 1, -1, 0, "x"));
    applyRules(*scene_, rules_, *list, glider_);
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(scene_->skippedCylinders(), 2);
}

}  // namespace
}  // namespace dla
