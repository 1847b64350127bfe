// The singly linked list that holds the cluster, the adjacency lists and the draw rules.
#pragma once

#include <cstdint>

namespace dla {

template <typename T>
struct node {
    T item;
    node* next;
    node() : next(nullptr) {}
};

template <typename T>
struct LList {
    int32_t size;
    node<T>* head;

    LList() : size(0), head(nullptr) {}
    LList(const LList&) = delete;
    LList& operator=(const LList&) = delete;

    // A loop, not a recursion, so that a list of any length is released in constant stack depth.
    ~LList() {
        node<T>* n = head;
        while (n != nullptr) {
            node<T>* following = n->next;
            delete n;
            n = following;
        }
    }

    // type false prepends, type true appends (walking the whole list: there is no tail pointer).
    void insert(T item, bool type) {
        node<T>* fresh = new node<T>();
        fresh->item = item;
        if (!type || head == nullptr) {
            fresh->next = type ? nullptr : head;
            head = fresh;
        } else {
            node<T>* last = head;
            while (last->next != nullptr) last = last->next;
            last->next = fresh;
        }
        ++size;
    }
};

// Read-only forward cursor. Callers test atEnd() before step() or item().
template <typename T>
struct LListIter {
    node<T>* current;
    node<T>* head;

    explicit LListIter(LList<T>& target) : current(target.head), head(target.head) {}
    bool atEnd() const { return current == nullptr; }
    void step() { current = current->next; }
    T item() const { return current->item; }
};

}  // namespace dla
