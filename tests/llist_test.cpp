#include "llist.h"

#include <gtest/gtest.h>

#include <vector>

#include "particle.h"
#include "test_support.h"

namespace dla {
namespace {

using dla_test::items;

TEST(LList, NewListIsEmpty) {
    LList<int> list;
    EXPECT_EQ(0, list.size);
    EXPECT_EQ(nullptr, list.head);
    LListIter<int> i(list);
    EXPECT_TRUE(i.atEnd());
    EXPECT_EQ(nullptr, i.head);
}

TEST(LList, InsertOrders) {
    struct orderCase {
        const char* name;
        std::vector<std::pair<int, bool>> inserts;  // value, append
        std::vector<int> traversal;
    };
    for (const orderCase& c : std::vector<orderCase>{
             {"prepend a b c", {{1, false}, {2, false}, {3, false}}, {3, 2, 1}},
             {"append a b c", {{1, true}, {2, true}, {3, true}}, {1, 2, 3}},
             {"prepend a, append b, prepend c", {{1, false}, {2, true}, {3, false}}, {3, 1, 2}},
             {"append a, prepend b, append c, append d",
              {{1, true}, {2, false}, {3, true}, {4, true}},
              {2, 1, 3, 4}},
             {"one prepend", {{7, false}}, {7}},
             {"one append", {{7, true}}, {7}},
         }) {
        SCOPED_TRACE(c.name);
        LList<int> list;
        for (auto [value, append] : c.inserts) list.insert(value, append);
        EXPECT_EQ(static_cast<int32_t>(c.traversal.size()), list.size);
        EXPECT_EQ(c.traversal, items(list));
        // The last node ends the chain.
        node<int>* last = list.head;
        while (last->next != nullptr) last = last->next;
        EXPECT_EQ(c.traversal.back(), last->item);
    }
}

TEST(LList, IteratorMadeBeforeAPrependKeepsTheOldHead) {
    LList<int> list;
    list.insert(1, false);
    list.insert(2, false);
    LListIter<int> before(list);
    list.insert(3, false);
    EXPECT_EQ(before.head, before.current);
    EXPECT_NE(list.head, before.head);
    std::vector<int> seen;
    for (; !before.atEnd(); before.step()) seen.push_back(before.item());
    EXPECT_EQ((std::vector<int>{2, 1}), seen);
    EXPECT_EQ((std::vector<int>{3, 2, 1}), items(list));
}

TEST(LList, ItemsAreCopies) {
    LList<drawrule> list;
    drawrule r{};
    r.when = 2;
    r.type = 'c';
    r.style[0] = 'a';
    list.insert(r, false);
    r.when = 9;
    r.style[0] = 'z';
    LListIter<drawrule> i(list);
    drawrule got = i.item();
    EXPECT_EQ(2, got.when);
    EXPECT_EQ('a', got.style[0]);
    got.when = 5;
    got.style[0] = 'q';
    EXPECT_EQ(2, i.item().when);
    EXPECT_EQ('a', i.item().style[0]);
    EXPECT_EQ('c', list.head->item.type);

    LList<particle> points;
    particle p(1, 2, 3);
    points.insert(p, true);
    p.x = 9;
    LListIter<particle> j(points);
    particle q = j.item();
    q.y = 8;
    EXPECT_EQ(8.0f, q.y);
    EXPECT_EQ(1.0f, j.item().x);
    EXPECT_EQ(2.0f, j.item().y);
}

// A recursive release would overflow the stack long before a million nodes (and under
// AddressSanitizer far sooner).
TEST(LList, MillionNodesReleasedWithoutRecursion) {
    auto* list = new LList<particle>();
    for (int i = 0; i < 1000000; ++i) list->insert(particle(static_cast<float>(i), 0, 0), false);
    EXPECT_EQ(1000000, list->size);
    EXPECT_EQ(999999.0f, list->head->item.x);
    delete list;
}

}  // namespace
}  // namespace dla
