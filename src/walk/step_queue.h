// Where a walk's steps take their draws from: queued ahead of the steps, or made as they go.
#pragma once

#include <cstdint>

#include "random.h"
#include "step_tables.h"

namespace dla {

// The draws of a walk's steps, made depth steps before the steps are taken, with their table
// entries asked for from memory right then. The table is larger than a core's own cache, and a
// step that waits for its entries costs a fifth to a third more than one that finds them there.
template <int depth>
class step_queue {
public:
    step_queue(const table_stepper& step, uint64_t state) : step_(step), ahead_(state) {
        for (int i = 0; i < depth; ++i) {
            a_[i] = next();
            b_[i] = next();
        }
    }
    [[gnu::always_inline]] void operator()(double& x, double& y, double& z) {
        const step_entry* ea = a_[head_];
        const step_entry* eb = b_[head_];
        a_[head_] = next();
        b_[head_] = next();
        head_ = (head_ + 1) % depth;
        table_stepper::apply(*ea, *eb, x, y, z);
    }
    // The entries of the next step's two draws, for a walk that takes the step its own way.
    [[gnu::always_inline]] void pop(const step_entry*& ea, const step_entry*& eb) {
        ea = a_[head_];
        eb = b_[head_];
        a_[head_] = next();
        b_[head_] = next();
        head_ = (head_ + 1) % depth;
    }
    // The state of the draws made so far; stateAt gives, from it, the state after the steps
    // taken, which lag depth steps behind.
    uint64_t ahead() const { return ahead_; }
    static uint64_t stateAt(uint64_t ahead) { return behind.multiplier * (ahead - queued.increment); }

private:
    static constexpr rand_jump queued = randJump(2 * depth);
    static constexpr rand_jump behind{inverseModulo64(queued.multiplier), 0};

    [[gnu::always_inline]] const step_entry* next() {
        const step_entry* e = step_.entry(ahead_);
        __builtin_prefetch(e);
        return e;
    }

    const table_stepper step_;
    uint64_t ahead_;
    const step_entry* a_[depth];
    const step_entry* b_[depth];
    unsigned head_ = 0;
};

// Draws made as the steps are taken, for a stepper with no table to ask for.
template <typename Stepper>
struct step_draws {
    const Stepper step;
    uint64_t state;
    void operator()(double& x, double& y, double& z) { step(state, x, y, z); }
    uint64_t ahead() const { return state; }
    static uint64_t stateAt(uint64_t ahead) { return ahead; }
};

// The draws a walk takes its steps from: queued eight steps ahead from a table, made as the
// steps are taken otherwise.
inline step_queue<8> drawsFor(const table_stepper& step, uint64_t state) { return step_queue<8>(step, state); }
template <typename Stepper>
step_draws<Stepper> drawsFor(const Stepper& step, uint64_t state) {
    return step_draws<Stepper>{step, state};
}

}  // namespace dla
