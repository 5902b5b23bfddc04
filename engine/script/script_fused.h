#pragma once

// Runs of integer statements decoded once from a machine's code and taken
// whole by the interpreter's loop: `x = a + b * 3`, `inc i`, `if i == n`
// and a jump, as scripts compile them. A run stands for the instructions it
// was decoded from and leaves what they would leave one by one: the stack
// below sp, the globals, R, pc and the budget. It makes no library call and
// raises no error; where one of its conditions does not hold (a global that
// does not hold an integer, too little stack or budget) the loop runs the
// instructions themselves. Nothing a script, a savegame or an error sees
// tells a decoded run from its instructions read afresh, and the code does
// not change under a loaded image (a new image empties the cache), so the
// code is decoded once rather than at every execution.
//
// A run is kept as operations on slots of 32-bit integers: the integers of
// the globals it reads, its constants and the partial results of its
// expressions. The loop loads the globals' slots when it takes the run and
// writes every change through to the globals at once, so a run that jumps
// back to its own start can go round again without leaving.

#include <cstdint>

struct tFusedOp {
    enum tWhat : uint8_t {
        // slot dst := slot a (op) slot b
        Add, Mul, Div,
        // global := slot a (and its slot dst, when it has one); StoreR also
        // sets R, as a statement whose value is not one constant does
        Store, StoreR,
        // slot dst and its global, one up or down
        Inc, Dec,
        // compares slot a with slot b; the run goes on at target when the
        // result is flag (jz: false, jnz: true)
        BranchFalse, BranchTrue,
        // the run goes on at target
        Jump,
        // the last operation: the run is over
        End,
    };
    tWhat what;
    uint8_t dst;
    uint8_t a;
    uint8_t b;
    // Store, Inc, Dec: the global; Jump, Branch*: the target.
    uint32_t value;
};

struct tFusedRun {
    // Bounds of what one run holds.
    static constexpr uint32_t kMaxSteps = 8;
    static constexpr uint32_t kMaxItems = 24;
    static constexpr uint32_t kMaxChecks = 8;
    static constexpr uint32_t kMaxOps = kMaxItems + kMaxSteps + 1;
    static constexpr uint32_t kMaxSlots = kMaxChecks + 2 * kMaxItems;
    static constexpr uint8_t kNoSlot = 0xFF;
    // Instructions it stands for, counted against the budget.
    uint32_t instructions = 0;
    // Bytes the instructions push above sp at most.
    uint32_t height = 0;
    // pc after the run when its last step does not jump.
    uint32_t next = 0;
    uint8_t checkCount = 0;
    uint8_t constantCount = 0;
    uint8_t opCount = 0;
    // Its last step jumps back to its first (a loop's whole body).
    bool loops = false;
    // Globals that must hold integers for the run to be taken; global
    // checks[i] has slot i. The constants follow in the slots, then the
    // partial results.
    uint32_t checks[kMaxChecks];
    int32_t constants[kMaxItems];
    tFusedOp ops[kMaxOps];
};

// The run that starts at pc, or false when none does (it would stand for
// fewer than two instructions). Operands are checked as the loop checks
// them: a run holds only instructions that cannot fail.
bool DecodeFusedRun(const uint8_t* code, uint32_t size, uint32_t globalCount, uint32_t pc,
                    tFusedRun& run);

// Whether machines take fused runs; tests turn it off to run every
// instruction one by one and compare.
extern bool gScriptFusedRuns;

// Below this many instructions a run that does not loop costs more to
// enter (its globals checked and loaded) than it saves: the loop's own
// combined instructions run such code faster.
constexpr uint32_t kFusedMinimumInstructions = 10;
// Whether such short runs are taken all the same; tests turn it on so the
// operations of short runs are compared too.
extern bool gScriptFusedShortRuns;

// Whether a machine takes the decoded run.
inline bool WorthTaking(const tFusedRun& run)
{
    return run.loops || run.instructions >= kFusedMinimumInstructions || gScriptFusedShortRuns;
}
