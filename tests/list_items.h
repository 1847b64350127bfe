// A list's items in traversal order, for comparing lists in tests.
#pragma once

#include <vector>

#include "llist.h"

namespace dla_test {

template <typename T>
std::vector<T> items(dla::LList<T>& list) {
    std::vector<T> out;
    for (dla::LListIter<T> it(list); !it.atEnd(); it.step()) out.push_back(it.item());
    return out;
}

// A query's list, or none: no items.
template <typename T>
std::vector<T> items(dla::LList<T>* list) {
    return list == nullptr ? std::vector<T>{} : items(*list);
}

}  // namespace dla_test
