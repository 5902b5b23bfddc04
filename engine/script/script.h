#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/core/array.h"
#include "engine/core/string.h"
#include "engine/script/script_value.h"

class cTarvelSavegame;
struct tScriptRegister;

// An exported script function: takes the call frame, returns 0 or -1.
using tScriptLibraryFunction = int32_t (*)(tScriptFrame* frame);

// One entry of the library-function cache.
struct tLibraryFunction {
    cTarvelString name;
    tScriptLibraryFunction address = nullptr;
};

// Records of a script image, as stored (text fields keep their full width).
struct tScriptImport {
    char name[64];
    uint32_t argumentCount;
    uint32_t resultKind;
    uint32_t resolvedIndex; // index into gLibraryFunctions, 0xFFFFFFFF until resolved
};
struct tScriptFunctionRecord {
    char name[136];
    uint32_t codeOffset;
};
struct tScriptEntryRecord {
    uint8_t bytes[8];
};

struct tScriptHeader {
    uint32_t codeSize = 0;
    uint32_t globalCount = 0;
    uint32_t importCount = 0;
    uint32_t functionCount = 0;
    uint32_t entryCount = 0;
};

// Sizes of the stored records.
constexpr uint32_t kScriptHeaderSize = 20;
constexpr uint32_t kScriptGlobalSize = 200;
constexpr uint32_t kScriptImportSize = 76;
constexpr uint32_t kScriptFunctionSize = 140;
constexpr uint32_t kScriptEntrySize = 8;

// The source file the machine's fatal errors name.
#define TARVEL_SOURCE_SCRIPT ".\\source\\class_script"

// A script machine: one loaded image, its globals, a byte stack and the run
// states of nested and suspended runs. pc and sp are kept as offsets into
// the code and the stack, which is what savegames store.
class cTarvelScript {
public:
    // The name is normally given by ReadSymbolTable; owners that have no
    // image yet name the machine here.
    explicit cTarvelScript(const char* name = "");
    ~cTarvelScript();
    cTarvelScript(const cTarvelScript&) = delete;
    cTarvelScript& operator=(const cTarvelScript&) = delete;

    // Loads an image from the open slot's current position. 0; a damaged
    // image is a fatal error naming the resource.
    int ReadSymbolTable(int slot, const cTarvelString& name);
    // The same from memory (tests, tools and the fuzz entry point).
    int LoadImage(const uint8_t* data, size_t size, const cTarvelString& name);

    cTarvelScriptValue* FindSymbol(const char* name, const char* className);
    cTarvelScriptValue* FindGlobal(const char* name);
    bool HasFunction(const char* name) const;
    bool FindQualified(const cTarvelScriptValue* object, const char* event) const;
    // True while the machine is in gLiveScripts.
    static bool IsLive(const cTarvelScript* script);

    // Run states. A run that waits with its state kept (Suspend(true): a
    // walk or a movie outside a cinematic) takes its values off the stack
    // into a state of its own: where it goes on, and the bytes it held.
    // Going on puts them back on top of the stack (at the floor, or above
    // the outer run of a nested call), so no waiting run holds any of the
    // shared stack and every fresh call starts at its floor. The walk's
    // legs name the state by its id, never given again by this machine:
    // two runs waiting at one call site each take their own. Other label
    // calls (a movie's, a timer's) take the newest state of that code
    // offset. Legs read from an older savegame name only the label: they
    // take, or drop, only the newest state of it loaded without an id
    // (older), which no walk names and which is saved again without one.
    // Whoever holds a label and lets it go uncalled drops its state
    // (DropState). No return pops one: a nested run goes back to its outer
    // run as Run's own frame kept it. A cinematic keeps what its script
    // holds across a wait in a state of its own, not on this list:
    // cinematics are not saved. A savegame keeps each state's code offset,
    // the depth it goes on at, its values and its id, which a loaded walk
    // names again; a state of an older savegame, which kept no values, takes
    // the bytes below its depth from the stack it is loaded into, and a new
    // id.
    struct tRunState {
        uint32_t pc = 0;
        uint64_t id = 0;
        std::vector<uint8_t> values;
        bool older = false;
    };

    // 0 when the entered code returned; -1 when the machine is not live or
    // the run ended at the end marker (suspended); -10 for no such function.
    int CallFunction(const char* name, cTarvelScriptValue* thisValue);
    int CallEvent(cTarvelScriptValue* object, const char* event);
    // CallFunction for a cinematic's script, whose waits keep no run state
    // here: it takes none, and goes on with the values in kept (its code
    // offset unused) when given.
    int CallDetached(const char* name, cTarvelScriptValue* thisValue, const tRunState* kept = nullptr);
    // Goes on at a wait's label with the run state that wait made (its id,
    // from Suspend or a savegame; 0 for the newest older state of the
    // label); a state dropped meanwhile, or one a savegame named and did not
    // hold, leaves the run none.
    int CallWaiting(const char* label, uint64_t state, cTarvelScriptValue* thisValue);
    // The continuation label of the current pc: "#" and the code offset.
    cTarvelString MakeTempName() const;
    // A wait given up without its label being called: its run state goes,
    // and with it the values its run held. By id, or the newest state of
    // that label loaded without an id (a callback read from an older
    // savegame knows none).
    void DropState(uint64_t state);
    void DropLabelState(const char* label);
    // Ends the current run at the next instruction fetch. With saveState,
    // the run's values go into a new run state, whose id is returned (else
    // 0).
    uint64_t Suspend(bool saveState);
    // The values the current run holds on the stack, bottom first.
    std::vector<uint8_t> RunValues() const;
    // A run state's id as a savegame keeps it: 0 (none) for one past what
    // its integers hold.
    static int32_t SavedStateId(uint64_t id) { return id <= uint64_t(INT32_MAX) ? int32_t(id) : 0; }
    // Inside Run: the caller is the machine's own code or a call made from it.
    bool InRun() const { return mRunDepth > 0; }

    void SaveSharedVariables();
    void LoadSharedVariables();

    static int GetLibraryFunctionAddress(const char* name);
    static int AddLibraryFunction(const char* name, tScriptLibraryFunction address);

    // Runs from a code offset, going on with the values of resumed when
    // given; entered only through CallFunction.
    int Run(uint32_t offset, cTarvelScriptValue* thisValue, const tRunState* resumed = nullptr);

    void SaveState(cTarvelSavegame& savegame) const;
    void LoadState(cTarvelSavegame& savegame);

    // Every run on every machine counts its instructions against this
    // budget when it is not negative; at 0 the run ends as if it had been
    // suspended without state. Fuzzing and tests bound their work with it.
    static int64_t sInstructionBudget;
    // The most run states a machine holds from a savegame.
    static constexpr uint32_t kMaxSavedStates = 4096;
    // Tests observe every CallFunction through this hook.
    static void (*sCallObserver)(cTarvelScript*, const char*);

    // State, read by the script API and by tests.
    uint32_t mPc = 0;
    uint32_t mSp = 0;
    // Where the current run's values start.
    uint32_t mRunBase = 0;
    std::unique_ptr<uint8_t[]> mStack;
    std::vector<tRunState> mStates; // newest last
    bool mRunning = false;
    cTarvelScriptValue* mThis = nullptr;
    tScriptHeader mHeader;
    std::vector<cTarvelScriptValue> mGlobals;
    std::vector<tScriptImport> mImports;
    std::vector<tScriptFunctionRecord> mFunctions;
    std::vector<tScriptEntryRecord> mEntries;
    std::vector<uint8_t> mCode;
    cTarvelString mName;
    // Never given to another machine, unlike the address: what a timer or a
    // walk's callback keeps to find its machine again.
    const uint64_t mSerial;

private:
    // CallFunction's work: a label call takes its run state when claim is
    // set and kept is not given.
    int Enter(const char* name, cTarvelScriptValue* thisValue, const tRunState* kept, bool claim);
    // Removes the newest run state which picks (of that code offset, of
    // that id, or older of that label) into taken; false when there is none.
    template <class Which>
    bool TakeStateWhere(Which which, tRunState& taken);
    bool TakeState(uint32_t offset, tRunState& taken);
    bool TakeStateById(uint64_t id, tRunState& taken);
    bool TakeOlderState(const char* label, tRunState& taken);
    // body holds every record and the code; its size was checked.
    bool ParseImage(const tScriptHeader& header, const uint8_t* body, const char** error);
    [[noreturn]] void Damaged(const char* why);
    [[noreturn]] void RunError(const char* message);
    void Push(const cTarvelScriptValue& value);
    // Working registers skip the string of numbers until an instruction
    // reads it; arguments of library calls get every field.
    void Pop(cTarvelScriptValue& out, bool withString = false);
    // Deferred strings of globals (see DeferString); empty outside Run.
    void DeferString(uint32_t global, uint32_t kind, uint32_t bits);
    void WritePendingString(uint32_t global);
    void WritePendingStrings();
    void WriteCallPendingStrings();
    // The instruction loop of Run; kSwitchLoop asks for the other build.
    static constexpr int kSwitchLoop = -2;
    template <bool kCounted>
    int Loop(tScriptRegister& R, tScriptRegister& H);
    // False when the called function destroyed this machine.
    bool CallLibraryFunction(uint32_t importIndex, cTarvelScriptValue* thisValue);
    bool ValidOffsets(int64_t pc, int64_t sp) const;

    // Frames reused by nested library calls, one per depth, with the
    // temporary that holds a this popped from the stack.
    struct tCallSlot {
        tScriptFrame frame;
        cTarvelScriptValue poppedThis;
    };
    std::vector<std::unique_ptr<tCallSlot>> mCallSlots;
    uint32_t mCallDepth = 0;
    // Per global: the kind (bits 32 to 39) and bits of the number whose text
    // the global's string still has to take, or 0 for none, with
    // kPendingListed set while the global is in the list of them. The
    // list's first mPendingKept entries are private numbers, which a
    // library call never needs written (nothing turns a private variable
    // into a shared one or changes its kind while a run is under way).
    static constexpr uint64_t kPendingListed = uint64_t(1) << 40;
    std::vector<uint64_t> mPendingStrings;
    std::vector<uint32_t> mPendingList;
    size_t mPendingKept = 0;
    void ForgetPendingStrings();
    uint32_t mRunDepth = 0;
    // Images loaded into this machine: a loop running on it reads its
    // code and globals again when a library call loaded another.
    uint32_t mImageLoads = 0;
    // The id of the next run state.
    uint64_t mNextStateId = 1;
};

// Engine-wide tables of the script machine: the shared variables (first
// entries "PC" and "OFF") and the cache of resolved exported functions.
extern tArray<cTarvelScriptValue> gSharedSymbols;
extern tArray<tLibraryFunction> gLibraryFunctions;

// The call trace, a test control ("script.trace=1" in the platform's
// settings): one line per library call with the game time, the calling
// machine and the arguments. The engine starts it with "script-trace.log".
extern FILE* gScriptTrace;
void StartScriptTrace(const char* path);
void StopScriptTrace();
