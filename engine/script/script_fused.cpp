/*
 * Turns a straight stretch of bytecode at a pc into a fused run of integer stores, increments,
 * decrements and at most one closing compare-and-branch or jump. Decoder reads the bytes step by
 * step into a tDecoded list of items and steps, and records each global that must hold an integer.
 * Compile then lays these out on numbered slots and emits tFusedOp ops, ending with End.
 * DecodeFusedRun drives both and records how many instructions the run stands for, the stack
 * height it reaches, the pc after it and whether it jumps back to its start. It refuses runs of
 * fewer than two instructions and runs that overflow any limit.
 */
#include "engine/script/script_fused.h"

#include "engine/script/script_value.h"

namespace {

// A run as decoded, before it is laid out on slots.
struct tItem {
    enum tWhat : uint8_t { Global, Constant, Add, Mul, Div };
    tWhat what;
    // Global: its index; Constant: the integer's bits.
    uint32_t value;
};

// One decoded statement; Store and Branch own the items firstItem to firstItem+itemCount-1 in
// tDecoded::items, which are kept in postfix order.
struct tStep {
    // Store: `push ref global`, the items, `store`. Step: inc or dec of an
    // integer global. Branch: the items leave two integers, `eq`, then a
    // conditional jump to target. Jump: to target.
    enum : uint8_t { Store, Step, Branch, Jump } what;
    uint8_t firstItem;
    uint8_t itemCount;
    // Store: the expression sets R (it is not one constant). Step: inc.
    // Branch: the jump is taken on equality (jump-if-true).
    bool flag;
    // Store and Step: the global's index; Branch and Jump leave it zero.
    uint32_t global;
    // Branch and Jump: a byte offset already checked to be below the code size.
    uint32_t target;
};

struct tDecoded {
    uint32_t instructions = 0;
    // Most stack bytes the run pushes above where it starts, five per value (four bytes and a kind
    // byte).
    uint32_t height = 0;
    uint8_t stepCount = 0;
    uint8_t itemCount = 0;
    uint8_t checkCount = 0;
    uint32_t checks[tFusedRun::kMaxChecks];
    tStep steps[tFusedRun::kMaxSteps];
    tItem items[tFusedRun::kMaxItems];
};

// Opcodes a run is made of.
constexpr uint8_t kPush = 1, kLoad = 2, kAdd = 3, kStore = 4, kMul = 7, kDiv = 8, kInc = 17,
                  kDec = 18, kJump = 19, kJumpFalse = 20, kJumpTrue = 22, kEqual = 24;

// Little-endian, as operands are written into the code.
uint32_t ReadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

class Decoder {
public:
    Decoder(const uint8_t* code, uint32_t size, uint32_t globalCount, tDecoded& run)
        : mCode(code), mSize(size), mGlobalCount(globalCount), mRun(run)
    {
    }

    // One step at pc; false leaves the run as it was.
    bool Step(uint32_t& pc)
    {
        // A failed decode may already have appended items and checks; these counts let Step drop
        // them so a later step starts from clean tables.
        const uint8_t itemsBefore = mRun.itemCount;
        const uint8_t checksBefore = mRun.checkCount;
        uint32_t at = pc;
        tStep step{};
        uint32_t instructions = 0;
        uint32_t height = 0;
        if (Decode(at, step, instructions, height)) {
            mRun.steps[mRun.stepCount++] = step;
            mRun.instructions += instructions;
            if (height > mRun.height)
                mRun.height = height;
            pc = at;
            return true;
        }
        mRun.itemCount = itemsBefore;
        mRun.checkCount = checksBefore;
        return false;
    }

private:
    // A reference operand (kind byte and index) at `at` to a global that exists.
    bool Reference(uint32_t at, uint32_t& global) const
    {
        // Five bytes: the kind byte and a four-byte index; an index past the globals refuses the
        // step.
        if (at >= mSize || mSize - at < 5 || mCode[at] != kScriptReference)
            return false;
        global = ReadU32(mCode + at + 1);
        return global < mGlobalCount;
    }

    bool Target(uint32_t at, uint32_t& target) const
    {
        if (at >= mSize || mSize - at < 4)
            return false;
        target = ReadU32(mCode + at);
        // A target at or past the end refuses the step, so a fused jump never leaves the code.
        return target < mSize;
    }

    // The global must hold an integer whenever the run is taken.
    bool Check(uint32_t global)
    {
        // Each global is listed once, so its slot is the same in every op that names it.
        for (uint32_t i = 0; i < mRun.checkCount; ++i)
            if (mRun.checks[i] == global)
                return true;
        if (mRun.checkCount == tFusedRun::kMaxChecks)
            return false;
        mRun.checks[mRun.checkCount++] = global;
        return true;
    }

    bool Decode(uint32_t& at, tStep& step, uint32_t& instructions, uint32_t& height)
    {
        if (at >= mSize)
            return false;
        const uint8_t op = mCode[at];
        uint32_t global = 0;
        if (op == kInc || op == kDec) {
            if (!Reference(at + 1, global) || !Check(global))
                return false;
            step.what = tStep::Step;
            step.global = global;
            step.flag = op == kInc;
            // Opcode, kind byte and four-byte index.
            at += 6;
            instructions = 1;
            return true;
        }
        if (op == kJump) {
            if (!Target(at + 1, step.target))
                return false;
            step.what = tStep::Jump;
            at += 5;
            instructions = 1;
            return true;
        }
        // A store starts with its target pushed.
        const bool store = op == kPush && Reference(at + 1, global);
        uint32_t below = 0;
        if (store) {
            step.global = global;
            at += 6;
            instructions = 1;
            // The target's own five bytes lie below the expression, e.g. `push ref X; load ref X;
            // push int 3; add; store` reaches 5 + 2*5 = 15.
            below = 5;
        }
        step.firstItem = mRun.itemCount;
        uint32_t depth = 0;
        uint32_t deepest = 0;
        tItem::tWhat last = tItem::Constant;
        // Items are taken while they form a postfix integer expression; the first other byte ends
        // it and decides below whether the step is complete.
        while (at < mSize && mRun.itemCount < tFusedRun::kMaxItems) {
            const uint8_t code = mCode[at];
            tItem item{};
            uint32_t index = 0;
            if (code == kLoad && Reference(at + 1, index)) {
                if (!Check(index))
                    return false;
                item = {tItem::Global, index};
                at += 6;
                ++depth;
            } else if (code == kPush && mSize - at >= 6 && mCode[at + 1] == kScriptInteger) {
                item = {tItem::Constant, ReadU32(mCode + at + 2)};
                at += 6;
                ++depth;
            } else if ((code == kAdd || code == kMul || code == kDiv) && depth >= 2) {
                item.what = code == kAdd ? tItem::Add : code == kMul ? tItem::Mul : tItem::Div;
                at += 1;
                --depth;
            } else {
                break;
            }
            last = item.what;
            mRun.items[mRun.itemCount++] = item;
            ++instructions;
            if (depth > deepest)
                deepest = depth;
        }
        step.itemCount = uint8_t(mRun.itemCount - step.firstItem);
        // The items limit can cut the loop short; the checks below then refuse the step unless the
        // expression is already complete.
        height = below + deepest * 5;
        if (store) {
            if (depth != 1 || at >= mSize || mCode[at] != kStore)
                return false;
            step.what = tStep::Store;
            // One constant alone is pushed without passing through R.
            step.flag = last != tItem::Constant;
            at += 1;
            instructions += 1;
            return true;
        }
        // A branch needs exactly two values, then `eq` and a conditional jump with its four-byte
        // target: six bytes that count as two instructions.
        if (depth != 2 || at >= mSize || mSize - at < 6 || mCode[at] != kEqual ||
            (mCode[at + 1] != kJumpFalse && mCode[at + 1] != kJumpTrue) || !Target(at + 2, step.target))
            return false;
        step.what = tStep::Branch;
        step.flag = mCode[at + 1] == kJumpTrue;
        at += 6;
        instructions += 2;
        return true;
    }

    const uint8_t* mCode;
    uint32_t mSize;
    uint32_t mGlobalCount;
    tDecoded& mRun;
};

// Lays the decoded run out on slots: the checked globals first, then the
// constants, then one slot per partial result. False when it does not fit.
bool Compile(const tDecoded& d, tFusedRun& run)
{
    run.checkCount = d.checkCount;
    for (uint32_t i = 0; i < d.checkCount; ++i)
        run.checks[i] = d.checks[i];
    auto slotOf = [&](uint32_t global) -> uint8_t {
        for (uint32_t i = 0; i < d.checkCount; ++i)
            if (d.checks[i] == global)
                return uint8_t(i);
        return tFusedRun::kNoSlot;
    };
    // Constants are listed in item order, so walking the items again below in the same order gives
    // constant n the slot checkCount + n.
    for (uint32_t i = 0; i < d.itemCount; ++i)
        if (d.items[i].what == tItem::Constant)
            run.constants[run.constantCount++] = int32_t(d.items[i].value);
    uint32_t constant = 0;
    // Each operator result gets a fresh slot after the checked globals and the constants; slots
    // are not reused, so kMaxSlots bounds the operators in the run.
    uint32_t temporary = uint32_t(run.checkCount) + run.constantCount;
    auto emit = [&](tFusedOp op) {
        if (run.opCount == tFusedRun::kMaxOps)
            return false;
        run.ops[run.opCount++] = op;
        return true;
    };
    for (uint32_t s = 0; s < d.stepCount; ++s) {
        const tStep& step = d.steps[s];
        if (step.what == tStep::Step) {
            const uint8_t slot = slotOf(step.global);
            // Inc and dec only act on checked globals; Decode checks them, so a missing slot would
            // refuse the run.
            if (slot == tFusedRun::kNoSlot ||
                !emit({step.flag ? tFusedOp::Inc : tFusedOp::Dec, slot, 0, 0, step.global}))
                return false;
            continue;
        }
        if (step.what == tStep::Jump) {
            if (!emit({tFusedOp::Jump, 0, 0, 0, step.target}))
                return false;
            continue;
        }
        uint8_t stack[tFusedRun::kMaxItems];
        uint32_t depth = 0;
        for (uint32_t i = step.firstItem; i < uint32_t(step.firstItem) + step.itemCount; ++i) {
            const tItem& item = d.items[i];
            switch (item.what) {
            case tItem::Global:
                stack[depth] = slotOf(item.value);
                if (stack[depth++] == tFusedRun::kNoSlot)
                    return false;
                break;
            case tItem::Constant:
                stack[depth++] = uint8_t(run.checkCount + constant++);
                break;
            default: {
                if (depth < 2 || temporary >= tFusedRun::kMaxSlots)
                    return false;
                const tFusedOp::tWhat what = item.what == tItem::Add   ? tFusedOp::Add
                                             : item.what == tItem::Mul ? tFusedOp::Mul
                                                                       : tFusedOp::Div;
                // E.g. with one checked global and one constant, the first operator writes slot 2
                // from the two slots on top of the stack, which it then replaces.
                const uint8_t result = uint8_t(temporary++);
                if (!emit({what, result, stack[depth - 2], stack[depth - 1], 0}))
                    return false;
                --depth;
                stack[depth - 1] = result;
                break;
            }
            }
        }
        if (step.what == tStep::Store) {
            // The store target is never checked, so its slot is kNoSlot unless the target is also
            // read or stepped; the global index travels with the op as well.
            if (depth != 1 ||
                !emit({step.flag ? tFusedOp::StoreR : tFusedOp::Store, slotOf(step.global), stack[0], 0,
                       step.global}))
                return false;
        } else if (depth != 2 || !emit({step.flag ? tFusedOp::BranchTrue : tFusedOp::BranchFalse, 0,
                                        stack[0], stack[1], step.target})) {
            return false;
        }
    }
    // Fails when the ops are full, so every accepted run ends with End.
    return emit({tFusedOp::End, 0, 0, 0, 0});
}

} // namespace

bool DecodeFusedRun(const uint8_t* code, uint32_t size, uint32_t globalCount, uint32_t pc,
                    tFusedRun& run)
{
    const uint32_t start = pc;
    // Reset so that nothing from an earlier decode into the same run is left over.
    run = tFusedRun();
    tDecoded decoded;
    Decoder decoder(code, size, globalCount, decoded);
    // Steps are taken until one fails or the step table is full; a branch or jump is kept and then
    // stops the run, since what follows it is not reached in order.
    while (decoded.stepCount < tFusedRun::kMaxSteps && decoder.Step(pc)) {
        const auto what = decoded.steps[decoded.stepCount - 1].what;
        if (what == tStep::Branch || what == tStep::Jump)
            break;
    }
    run.instructions = decoded.instructions;
    run.height = decoded.height;
    run.next = pc;
    if (decoded.stepCount > 0) {
        const tStep& last = decoded.steps[decoded.stepCount - 1];
        // E.g. `inc ref I; load ref I; push int 10; eq; jf start` is five instructions that branch
        // back to their own start, so loops is true.
        run.loops = (last.what == tStep::Branch || last.what == tStep::Jump) && last.target == start;
    }
    // A single instruction is refused; in the loop example the ops are Inc on slot 0, BranchFalse
    // comparing slot 0 with constant slot 1, and End.
    return decoded.instructions >= 2 && Compile(decoded, run);
}
