// The loop with its fused runs against the same loop taking every
// instruction on its own: each case runs both ways and must give the same
// result, error, pc, sp, budget, stack bytes and globals. R is seen through
// `load int 0`, which pushes R as it stands.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/fatal.h"
#include "engine/core/tarvel.h"
#include "engine/script/script.h"
#include "engine/script/script_fused.h"
#include "engine/script/script_test_support.h"

namespace {

// Carries a fatal error's text out of the machine as a C++ exception. A case whose instructions
// fail therefore ends its run with the message kept in the outcome, and the test goes on to the
// next case instead of stopping.
struct tFatal {
    std::string text;
};

// Installed as the fatal error hook only around Run's calls. Since it throws, control never comes
// back into the machine after the error, and Run's catch keeps the text.
[[noreturn]] void ThrowFatal(const char* text)
{
    throw tFatal{text};
}

// One global as the comparison sees it: every representation a value carries side by side. The
// float is kept as its bit pattern, so outcomes compare floats bit for bit rather than by float
// equality.
struct tGlobal {
    uint32_t kind;
    int32_t integer;
    uint32_t floatBits;
    uint8_t boolean;
    uint32_t object;
    std::string string;
    bool operator==(const tGlobal&) const = default;
};

// Everything a run leaves that the plain and the fused loop must agree on; the defaulted ==
// compares all fields at once. When live is false the machine destroyed itself, and only results,
// fatal and budget are filled.
struct tOutcome {
    std::vector<int> results;
    std::string fatal;
    uint32_t pc = 0;
    uint32_t sp = 0;
    int64_t budget = 0;
    std::vector<uint8_t> stack;
    std::vector<tGlobal> globals;
    bool live = true;
    bool operator==(const tOutcome&) const = default;
};

// Lets EXPECT_EQ print two outcomes that differ. The stack bytes are left out of the text, though
// == still compares them.
std::ostream& operator<<(std::ostream& out, const tOutcome& o)
{
    out << "fatal \"" << o.fatal << "\" pc " << o.pc << " sp " << o.sp << " budget " << o.budget
        << " live " << o.live << " results";
    for (int r : o.results)
        out << " " << r;
    for (const tGlobal& g : o.globals)
        out << " [" << g.kind << " " << g.integer << " " << g.floatBits << " " << int(g.boolean) << " \""
            << g.string << "\"]";
    return out;
}

// Globals by index: 0 I, 1 Acc, 2 F, 3 S, 4 N, 5 Me; the tests read them back as globals[0] and
// globals[1]. Run gives F, S and N values before each case, so a run reading them meets a float, a
// string and a nonzero integer.
const char* const kGlobals = "global I int\nglobal Acc int\nglobal F float\nglobal S string\n"
                             "global N int\nglobal Me result class=cSystem\n";

class ScriptFusedTest : public ScriptTestBase {
protected:
    // Puts both switches and the budget back to their resting values, so a case that fails half
    // way leaves none of them set for the next test.
    void TearDown() override
    {
        gScriptFusedRuns = true;
        gScriptFusedShortRuns = false;
        cTarvelScript::sInstructionBudget = -1;
        ScriptTestBase::TearDown();
    }

    // Runs "Go" (then, while it suspends, its label) with fused runs on or
    // off. The globals start from values every case can read.
    tOutcome Run(const std::string& body, int64_t budget, bool fused, bool resumeFromSave = false)
    {
        // The loop reads this switch each time it could take a run, so it must be set before the
        // machine is entered.
        gScriptFusedRuns = fused;
        const std::string source = kGlobals + body;
        auto m = Machine(source.c_str());
        m->mGlobals[2].floatValue = 2.5f;
        m->mGlobals[3].string = "s";
        m->mGlobals[4].integer = 5;
        // -1 is the value the tests rest at. Any other budget is counted down per instruction, and
        // the run stops where it reaches zero.
        cTarvelScript::sInstructionBudget = budget;
        tOutcome out;
        cTarvelScript* raw = m.get();
        // Set only around the calls and cleared right after, so fatal errors elsewhere take their
        // usual path.
        SetFatalErrorHook(ThrowFatal);
        try {
            // -1 is what a call returns when the script stops before returning: at a wait, when
            // the budget runs out, or when the machine destroys itself. Only a live machine with a
            // wait label is resumed.
            int result = raw->CallFunction("Go", nullptr);
            out.results.push_back(result);
            // A waiting script goes on from its label, at most a few times;
            // with resumeFromSave a fresh machine takes its saved state first.
            for (int i = 0; i < 8 && result == -1 && cTarvelScript::IsLive(raw) && !WaitLabel().empty(); ++i) {
                // Saves, loads into a fresh machine built from the same source, and goes on there,
                // so the comparison also covers a state that passed through a savegame.
                if (resumeFromSave) {
                    std::string xml;
                    {
                        SavegameScope save;
                        raw->SaveState(gTarvel.mSavegame);
                        xml = save.Xml();
                    }
                    auto next = Machine(source.c_str());
                    // Private variables are not saved: carry them by hand.
                    next->mGlobals = raw->mGlobals;
                    {
                        SavegameScope load(xml);
                        next->LoadState(gTarvel.mSavegame);
                    }
                    // Replacing m destroys the old machine. raw follows m, so the label call and
                    // the checks below use the loaded machine.
                    m = std::move(next);
                    raw = m.get();
                }
                const std::string label = WaitLabel();
                result = raw->CallFunction(label.c_str(), nullptr);
                out.results.push_back(result);
            }
        } catch (const tFatal& fatal) {
            // Keeps only the message before "File:", so the two runs are compared on the error
            // itself and not on what follows it in the text.
            out.fatal = fatal.text.substr(0, fatal.text.find("File:"));
        }
        SetFatalErrorHook(nullptr);
        // Read before the reset to -1, which would otherwise hide how much each way used.
        out.budget = cTarvelScript::sInstructionBudget;
        cTarvelScript::sInstructionBudget = -1;
        // A machine that destroyed itself must be neither read nor deleted again. Its pointer is
        // released, and only the fields gathered so far are returned.
        out.live = cTarvelScript::IsLive(raw);
        if (!out.live) {
            (void)m.release(); // deleted by the script
            return out;
        }
        out.pc = raw->mPc;
        out.sp = raw->mSp;
        // Stack bytes are gathered only when the run ended without a fatal error; pc, sp and the
        // globals are compared either way. The copy starts one byte past the stack's base and
        // takes sp bytes.
        if (out.fatal.empty())
            out.stack.assign(raw->mStack.get() + 1, raw->mStack.get() + 1 + raw->mSp);
        for (const cTarvelScriptValue& g : raw->mGlobals) {
            // floatBits starts at zero and then takes the float's four bytes by memcpy, which
            // copies the bits with no conversion.
            tGlobal v{g.kind, g.integer, 0, g.boolean, g.object, g.string.c_str()};
            std::memcpy(&v.floatBits, &g.floatValue, 4);
            out.globals.push_back(v);
        }
        return out;
    }

    // Fused with the runs worth taking, and with every run.
    void ExpectSame(const std::string& body, int64_t budget, bool resumeFromSave = false)
    {
        // The plain run is the reference. The fused run is checked twice: once with WorthTaking's
        // own choice, once with every decoded run taken. The short-run switch is put back after
        // each.
        const tOutcome plain = Run(body, budget, false, resumeFromSave);
        for (const bool shortRuns : {false, true}) {
            gScriptFusedShortRuns = shortRuns;
            const tOutcome fused = Run(body, budget, true, resumeFromSave);
            gScriptFusedShortRuns = false;
            EXPECT_EQ(fused, plain) << "budget " << budget << (shortRuns ? ", every run fused" : "");
        }
    }
};

// x = x + i * 3 and a loop on i, the shape the benchmark measures.
const char* const kLoop = "function Go\n"
                          "loop:\n"
                          "push ref Acc\nload ref Acc\nload ref I\npush int 3\nmul\nadd\nstore\n"
                          "inc ref I\n"
                          "load ref I\npush int 7\neq\njz loop\n"
                          "load int 0\nret\n";

struct tCase {
    const char* name;
    std::string body;
};

// Each case drives the decoder or the loop to a condition it must meet exactly as the instructions
// do. These include operations at their limits, globals that are not integers, R after a store,
// jumps to odd targets, the end of the code, a deep stack, waits, nested runs and a machine
// destroyed inside a loop.
const tCase kCases[] = {
    {"loop", kLoop},
    {"every operation, both jumps, dec",
     "function Go\nloop:\n"
     "push ref Acc\nload ref N\nload ref Acc\npush int -2\nmul\nadd\npush int 3\ndiv\nstore\n"
     "dec ref N\nload ref N\npush int 0\neq\njnz done\njmp loop\ndone:\nload int 0\nret\n"},
    {"a constant alone keeps R",
     "function Go\nload ref F\npush ref I\npush int 9\nstore\nload int 0\nret\n"},
    {"a load alone sets R", "function Go\nload ref F\npush ref I\nload ref N\nstore\nload int 0\nret\n"},
    {"a compare sets R",
     "function Go\nload ref I\npush int 0\neq\njnz over\npush int 1\nover:\nload int 0\nret\n"},
    {"division by zero and the one division that overflows",
     "function Go\npush ref I\npush int -2147483648\npush int -1\ndiv\nstore\n"
     "push ref Acc\nload ref N\npush int 0\ndiv\nstore\n"
     "push ref N\nload ref N\npush int 2147483647\nmul\npush int 9\nadd\nstore\nret\n"},
    {"a float read by a statement", "function Go\npush ref I\nload ref F\npush int 2\nmul\nstore\nret\n"},
    {"a store into a string takes the integer's text",
     "function Go\npush ref S\nload ref N\npush int 2\nadd\nstore\ninc ref I\nret\n"},
    {"an increment of a string", "function Go\ninc ref I\ninc ref S\ndec ref N\nload ref I\nload ref N\neq\njz x\nx:\nret\n"},
    {"a jump outside the code, not taken",
     "function Go\nload ref I\npush int 1\neq\n.byte 22 159 134 1 0\ninc ref I\ninc ref I\nret\n"},
    {"a jump outside the code, taken", "function Go\nload ref I\npush int 0\neq\n.byte 22 159 134 1 0\nret\n"},
    {"a jump into a statement",
     "function Go\npush ref Acc\nagain:\nload ref Acc\npush int 2\nadd\nstore\ninc ref I\n"
     "push ref Acc\nload ref I\npush int 4\neq\njz again\nret\n"},
    {"a jump into an operand", "function Go\ninc ref I\nload ref I\npush int 3\neq\n.byte 20 2 0 0 0\nret\n"},
    {"a run ending on a bad opcode", "function Go\ninc ref I\ninc ref Acc\n.byte 5\n"},
    {"a run ending at the end marker", "function Go\ninc ref I\ninc ref Acc\n"},
    {"a run on a stack below the values under it",
     "function Go\npush int 11\npush string \"under\"\ninc ref I\ninc ref I\npush ref Acc\nload ref I\nstore\n"
     "load ref I\npush int 0\neq\njz x\nx:\nret\n"},
    {"a suspension inside a loop",
     "import test__wait 0 none\nfunction Go\nloop:\n"
     "push ref Acc\nload ref Acc\nload ref I\nadd\nstore\ninc ref I\npush int 0\ncall test__wait\n"
     "load ref I\npush int 4\neq\njz loop\nret\n"},
    {"a nested run that decodes runs of its own",
     "import test__callInner 0 none\nfunction Go\nloop:\n"
     "push ref Acc\nload ref Acc\npush int 1\nadd\nstore\npush int 0\ncall test__callInner\n"
     "inc ref I\nload ref I\npush int 3\neq\njz loop\nret\n"
     "function Inner\n"
     "push ref N\nload ref N\npush int 1\nadd\nstore\ninc ref N\n"
     "push ref N\nload ref N\npush int 2\nmul\nstore\ninc ref N\n"
     "push ref N\nload ref N\npush int 3\nadd\nstore\ninc ref N\n"
     "push ref N\nload ref N\npush int 4\nmul\nstore\ninc ref N\n"
     "push ref N\nload ref N\npush int 5\nadd\nstore\ninc ref N\n"
     "push ref N\nload ref N\npush int 6\nmul\nstore\ninc ref N\nret\n"},
    {"a loop reading what it stored, on the slots it goes round on",
     "function Go\nloop:\n"
     "push ref N\nload ref N\npush int 3\nadd\nstore\n"
     "push ref Acc\nload ref N\nload ref Acc\npush int 7\ndiv\nadd\nstore\n"
     "dec ref N\ninc ref I\nload ref I\npush int 6\neq\njz loop\nload int 0\nret\n"},
    {"a loop storing into a string and a float it never reads",
     "function Go\nloop:\n"
     "push ref S\nload ref I\npush int 2\nmul\nstore\npush ref F\npush int 4\nstore\n"
     "inc ref I\nload ref I\npush int 5\neq\njz loop\nload int 0\nret\n"},
    {"a loop whose test is taken on equality",
     "function Go\nloop:\n"
     "push ref Acc\nload ref Acc\npush int 5\nmul\nstore\ndec ref N\nload ref N\npush int 0\neq\n"
     "jnz done\njmp loop\ndone:\nload int 0\nret\n"},
    {"a call that destroys the machine inside a loop",
     "import test__destroy 0 none\nfunction Go\nloop:\ninc ref I\ninc ref Acc\n"
     "load ref I\npush int 3\neq\njz loop\npush int 0\ncall test__destroy\ninc ref I\nret\n"},
};

// Each case runs unbounded and with a budget of 1000, so both counting the budget and running
// without one are compared.
TEST_F(ScriptFusedTest, EveryCaseRunsAsTheInstructionsOneByOne)
{
    for (const tCase& c : kCases) {
        SCOPED_TRACE(c.name);
        ExpectSame(c.body, -1);
        ExpectSame(c.body, 1000);
    }
}

// A bounded run ends at the same instruction whatever instruction of a run
// the budget runs out on.
TEST_F(ScriptFusedTest, TheBudgetEndsARunWhereItEndsTheInstructions)
{
    // kLoop takes 7 rounds of 12 instructions, then load and ret: 86 in all. Budgets 0 to 90
    // therefore stop it at every instruction and after its end. The loop stops at the first
    // failure to keep the output short.
    for (int64_t budget = 0; budget <= 90 && !HasFailure(); ++budget)
        ExpectSame(kLoop, budget);
    const tOutcome done = Run(kLoop, 1000, true);
    EXPECT_EQ(done.results, std::vector<int>{0});
    EXPECT_EQ(done.budget, 1000 - 7 * 12 - 2) << "every instruction counted";
    EXPECT_EQ(done.globals[1].integer, 3 * (0 + 1 + 2 + 3 + 4 + 5 + 6));
}

// A run that jumps back to its own start goes round without leaving the
// loop's run; it still stops wherever the budget runs out.
TEST_F(ScriptFusedTest, ARunGoingRoundForeverStopsWhereTheBudgetEnds)
{
    // Seven instructions a round and no way out, so only the budget ends it.
    const char* const body = "function Go\nloop:\n"
                             "inc ref I\npush ref Acc\nload ref Acc\nload ref I\nadd\nstore\njmp loop\n";
    for (int64_t budget = 0; budget <= 40 && !HasFailure(); ++budget)
        ExpectSame(body, budget);
    // 100001 is 7 × 14285 + 6, so the budget runs out one instruction before a round's jump,
    // inside a run that is going round.
    ExpectSame(body, 100001);
    const tOutcome fused = Run(body, 7000, true);
    EXPECT_EQ(fused.results, std::vector<int>{-1});
    EXPECT_EQ(fused.globals[0].integer, 1000) << "seven instructions a round";
    EXPECT_EQ(fused.globals[1].integer, 1000 * 1001 / 2);
}

// Near the top of the stack a run is not taken; its instructions overflow
// the stack at the same push.
TEST_F(ScriptFusedTest, AStackTooFullForARunOverflowsAtTheSamePush)
{
    // The string pushed first takes more of the stack at each length. Across this range, the room
    // left above it moves past what the following run needs. Each length is compared on its own,
    // with no budget.
    for (int length = 16355; length <= 16372 && !HasFailure(); ++length) {
        SCOPED_TRACE("string of " + std::to_string(length));
        const std::string body = "function Go\npush string \"" + std::string(size_t(length), 'x') +
                                 "\"\npush ref Acc\nload ref N\nload ref N\npush int 3\nmul\nadd\nstore\n"
                                 "load ref N\npush int 5\neq\n.byte 20 0 0 0 0\nret\n";
        ExpectSame(body, -1);
    }
}

// A machine saved while its loop waits, loaded into a fresh machine and
// resumed there, goes on as it would have.
TEST_F(ScriptFusedTest, AMachineSavedInsideALoopResumesTheSame)
{
    // Four waits, one per round. With resumeFromSave, each resumption goes through a savegame into
    // a fresh machine.
    const std::string body = "import test__wait 0 none\nfunction Go\nloop:\n"
                             "push ref Acc\nload ref Acc\nload ref I\npush int 3\nmul\nadd\nstore\n"
                             "inc ref I\npush int 0\ncall test__wait\n"
                             "load ref I\npush int 4\neq\njz loop\nret\n";
    ExpectSame(body, -1, true);
    const tOutcome fused = Run(body, -1, true, true);
    EXPECT_EQ(fused.results, (std::vector<int>{-1, -1, -1, -1, 0}));
    EXPECT_EQ(fused.globals[1].integer, 3 * (0 + 1 + 2 + 3));
}

} // namespace
