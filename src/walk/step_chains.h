// Where a walk's steps take their draws from, off the critical chain: two generator chains.
#pragma once

#include <cstdint>

#include "random.h"
#include "step_tables.h"

namespace dla {

// The draws of a walk's steps, queued depth steps ahead as remainders, from two generator chains:
// the first draws of the steps from one, the second draws from the other, each jumped two draws
// at a time, so that neither waits for the other. The draws are those of the one generator, in
// its order. The entries a draw will use are asked for from memory when it is made: the tables
// are larger than a core's own cache.
class step_chains {
public:
    static constexpr int depth = 8;

    step_chains(const step_tables& tables, uint64_t state) : mod_(tables.step_mod) {
        a_ = state * rand_multiplier + rand_increment;
        b_ = a_ * rand_multiplier + rand_increment;
        for (unsigned i = 0; i < depth; ++i) push(i, tables.steps.data(), tables.steps.data());
    }
    // The remainders of the next step's two draws; the draw made in their place asks for its
    // entries in the tables given, those of the steps now being taken (they change rarely).
    template <typename Entry>
    [[gnu::always_inline]] void pop(uint32_t& ra, uint32_t& rb, const Entry* table_a, const Entry* table_b) {
        ra = ra_[head_], rb = rb_[head_];
        push(head_, table_a, table_b);
        head_ = (head_ + 1) % depth;
    }
    // The state after the second draw of the last step taken.
    uint64_t state() const { return behind.multiplier * b_ + behind.increment; }

private:
    static constexpr rand_jump two = randJump(2);
    static constexpr rand_jump queued = randJump(2 * depth + 2);
    // The inverse of the queue's jump: s = m^-1 (s' - c).
    static constexpr rand_jump behind{inverseModulo64(queued.multiplier),
                                      0 - inverseModulo64(queued.multiplier) * queued.increment};

    [[gnu::always_inline]] static uint32_t bitsOf(uint64_t s) {
        return static_cast<uint32_t>((s >> 21) & static_cast<uint64_t>(rand_max));
    }
    template <typename Entry>
    [[gnu::always_inline]] void push(unsigned at, const Entry* table_a, const Entry* table_b) {
        ra_[at] = mod_(bitsOf(a_));
        rb_[at] = mod_(bitsOf(b_));
        __builtin_prefetch(table_a + ra_[at]);
        __builtin_prefetch(table_b + rb_[at]);
        a_ = two.multiplier * a_ + two.increment;
        b_ = two.multiplier * b_ + two.increment;
    }

    const fast_modulus mod_;
    uint64_t a_, b_;  // the states for the next draws to queue
    uint32_t ra_[depth], rb_[depth];
    unsigned head_ = 0;
};


}  // namespace dla
