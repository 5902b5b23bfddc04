// The guard against real faults, each in a child process run with the
// sanitizers' own fault handling off.
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win32/seh.h"
#include "platform/win32/seh_test_faults.h"
#include "platform/win32/test_support.h"
#include "platform/win32/win32.h"

namespace pt = platform::testing;

namespace {

// Passed to every child so AddressSanitizer installs no handler of its own for SIGSEGV, SIGILL and
// SIGFPE, leaving those signals to the guard and its filter.
constexpr const char* kNoSanitizerHandlers = "ASAN_OPTIONS=handle_segv=0:handle_sigill=0:handle_sigfpe=0";

// The PROT_NONE page each child maps before faulting; the read and write kinds fault on it, and
// the filter compares the faulting address against it.
char* g_page = nullptr;

// Prints what the filter saw and what a crash report reads from it.
LONG ReportFilter(EXCEPTION_POINTERS* p, void* ctx) {
  const EXCEPTION_RECORD* r = p->ExceptionRecord;
  const CONTEXT* c = p->ContextRecord;
  unsigned char code[16];
  SIZE_T read = 0;
  // Reads 16 bytes at the instruction pointer the context reports; a full read shows the context
  // points at mapped code, which a crash report dumping the bytes there needs.
  BOOL readable = ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<LPCVOID>(c->Rip), code, sizeof code, &read);
  // Each field is a flag or value the parent searches for: rw is the first exception parameter (0
  // for the read case, 1 for the writes), or 99 when there are none; eip_low checks that Eip
  // mirrors the low half of Rip and that the record's address equals Rip.
  std::printf("FAULT code=%08x params=%u rw=%lu addr_is_page=%d addr_is_null=%d eip_low=%d readable=%d rsp_in_stack=%d\n",
              r->ExceptionCode, r->NumberParameters, r->NumberParameters ? static_cast<unsigned long>(r->ExceptionInformation[0]) : 99ul,
              r->NumberParameters > 1 && r->ExceptionInformation[1] == reinterpret_cast<ULONG_PTR>(g_page),
              r->NumberParameters > 1 && r->ExceptionInformation[1] == 0,
              c->Eip == static_cast<DWORD>(c->Rip) && r->ExceptionAddress == reinterpret_cast<PVOID>(c->Rip),
              readable && read == sizeof code, [&] {
                // Whether the saved stack pointer lies within this thread's stack; the overflow
                // case does not require it.
                ULONG_PTR low, high;
                GetCurrentThreadStackLimits(&low, &high);
                return c->Rsp >= low && c->Rsp < high;
              }());
  std::fflush(stdout);
  // The verdict travels in the context pointer as an integer: 1 has the guard run the handler, 0
  // passes the fault on, as the two parent tests expect.
  return static_cast<LONG>(reinterpret_cast<intptr_t>(ctx));
}

// Prints a marker and ends the child with status 3 at once, without unwinding or exit handlers, so
// the parent can tell a handled fault from a normal exit.
int Exit3(void*) {
  std::printf("HANDLER\n");
  std::fflush(stdout);
  std::_Exit(3);
}

int Faulting(void* arg) {
  // Dispatches on the kind name; an unknown name faults nowhere and returns 0, as does a write,
  // null or ill branch that did not fault.
  std::string kind = static_cast<const char*>(arg);
  if (kind == "read") return seh_test::ReadFrom(g_page);
  if (kind == "write") seh_test::WriteTo(g_page);
  if (kind == "null") seh_test::WriteTo(nullptr);
  if (kind == "ill") seh_test::IllegalInstruction();
  if (kind == "div") return seh_test::DivideByZero();
  if (kind == "overflow") return seh_test::Recurse(0);
  return 0;
}

// Runs only in the child: the fault named by TARVEL_SEH_FAULT, with the
// filter's verdict from TARVEL_SEH_VERDICT.
TEST(SehChild, DISABLED_Fault) {
  // Set only by the parent through RunSelf; an ordinary run of this case skips it.
  const char* kind = std::getenv("TARVEL_SEH_FAULT");
  if (!kind) GTEST_SKIP() << "runs only as a child";
  // One page with no access at all, so every read or write through g_page faults.
  g_page = static_cast<char*>(mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  // The verdict from the parent's environment is passed to the guard as its context argument and
  // reaches ReportFilter as ctx.
  intptr_t verdict = std::atoi(std::getenv("TARVEL_SEH_VERDICT"));
  SehGuard(Faulting, const_cast<char*>(kind), ReportFilter, Exit3, reinterpret_cast<void*>(verdict));
  // Reached only if the guard returned, which a handled fault prevents because Exit3 ends the
  // process; the parent checks this marker is absent.
  std::printf("NOFAULT\n");
}

// One expected outcome per fault kind: the exception code text, the parameter fragment the filter
// prints, whether the address must be g_page, and whether the stack pointer must still lie in the
// stack.
struct FaultCase {
  const char* kind;
  const char* code;
  const char* rw;
  bool atPage;
  // Only the stack-overflow case clears this, where the saved stack pointer is not required to lie
  // inside the thread's stack limits.
  bool stackIntact = true;
};

TEST(SehTest, GuardTranslatesRealFaults) {
  const FaultCase cases[] = {
      {"read", "c0000005", "rw=0", true},
      {"write", "c0000005", "rw=1", true},
      {"null", "c0000005", "rw=1", false},
      {"ill", "c000001d", "params=0", false},
      {"div", "c0000094", "params=0", false},
      {"overflow", "c00000fd", "params=2", false, false},
  };
  // Each kind runs in its own child, so a fault the guard does not catch ends only that child.
  for (const FaultCase& c : cases) {
    pt::ChildResult child = pt::RunSelf("SehChild.DISABLED_Fault", {kNoSanitizerHandlers, std::string("TARVEL_SEH_FAULT=") + c.kind,
                                                           "TARVEL_SEH_VERDICT=1"});
    SCOPED_TRACE(std::string(c.kind) + "\n" + child.output);
    // A death by signal would mean the guard never turned the fault into a call of the handler.
    ASSERT_TRUE(WIFEXITED(child.status));
    EXPECT_EQ(WEXITSTATUS(child.status), 3);
    EXPECT_NE(child.output.find(std::string("FAULT code=") + c.code), std::string::npos);
    EXPECT_NE(child.output.find(c.rw), std::string::npos);
    if (c.atPage) {
      EXPECT_NE(child.output.find("addr_is_page=1"), std::string::npos);
    }
    if (std::string(c.kind) == "null") {
      EXPECT_NE(child.output.find("addr_is_null=1"), std::string::npos);
    }
    // eip_low and readable are required for every kind; rsp_in_stack only where stackIntact holds.
    EXPECT_NE(child.output.find(c.stackIntact ? "eip_low=1 readable=1 rsp_in_stack=1" : "eip_low=1 readable=1"),
              std::string::npos);
    EXPECT_NE(child.output.find("HANDLER"), std::string::npos);
    EXPECT_EQ(child.output.find("NOFAULT"), std::string::npos);
  }
}

TEST(SehTest, ContinueSearchLetsTheSignalEndTheProcess) {
  pt::ChildResult child = pt::RunSelf("SehChild.DISABLED_Fault", {kNoSanitizerHandlers, "TARVEL_SEH_FAULT=write",
                                                         "TARVEL_SEH_VERDICT=0"});
  SCOPED_TRACE(child.output);
  // With verdict 0 the filter declines, so the signal's default action must end the child; the
  // filter still ran and printed before that, and the handler never did.
  ASSERT_TRUE(WIFSIGNALED(child.status));
  EXPECT_EQ(WTERMSIG(child.status), SIGSEGV);
  EXPECT_NE(child.output.find("FAULT code=c0000005"), std::string::npos);
  EXPECT_EQ(child.output.find("HANDLER"), std::string::npos);
}

// In this process: no fault returns the body's value; a handled fault
// returns the handler's, and a second guard afterwards still works.
int Returns7(void*) { return 7; }
int Returns9(void*) { return 9; }
LONG Execute(EXCEPTION_POINTERS*, void*) { return EXCEPTION_EXECUTE_HANDLER; }

TEST(SehChild, DISABLED_Nested) {
  if (!std::getenv("TARVEL_SEH_NESTED")) GTEST_SKIP() << "runs only as a child";
  g_page = static_cast<char*>(mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  // No fault: the body's 7 comes back, not the handler's 9.
  std::printf("plain=%d\n", SehGuard(Returns7, nullptr, Execute, Returns9, nullptr));
  // The read of the unmapped page faults, and the handler's 9 replaces the body's result.
  std::printf("first=%d\n", SehGuard(Faulting, const_cast<char*>("read"), Execute, Returns9, nullptr));
  // The inner guard declines; the outer one handles it.
  auto inner = [](void*) -> int {
    // This filter returns 0, so the inner guard passes the divide fault on and its handler
    // Returns7 never runs; the outer guard's Execute takes it and returns 9.
    return SehGuard(Faulting, const_cast<char*>("div"), [](EXCEPTION_POINTERS*, void*) -> LONG { return 0; },
                    Returns7, nullptr);
  };
  std::printf("outer=%d\n", SehGuard(inner, nullptr, Execute, Returns9, nullptr));
  // A further guard after the handled faults must still catch an illegal instruction and return
  // its handler's 9.
  std::printf("again=%d\n", SehGuard(Faulting, const_cast<char*>("ill"), Execute, Returns9, nullptr));
}

TEST(SehTest, GuardsReturnAndNest) {
  pt::ChildResult child = pt::RunSelf("SehChild.DISABLED_Nested", {kNoSanitizerHandlers, "TARVEL_SEH_NESTED=1"});
  SCOPED_TRACE(child.output);
  ASSERT_TRUE(WIFEXITED(child.status));
  EXPECT_EQ(WEXITSTATUS(child.status), 0);
  // All four results must appear in this order, so a fault that escaped any guard would end the
  // child before the line is complete.
  EXPECT_NE(child.output.find("plain=7\nfirst=9\nouter=9\nagain=9\n"), std::string::npos);
}

}  // namespace
