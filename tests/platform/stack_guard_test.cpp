// The stack guard end to end.  A buffer overrun in a function built with the
// stack protector reaches the filter's own __stack_chk_fail (linked from the
// filter's code), which asks the host's tomplex what to do:
//
//   answer nonzero  the structured exception 0xC0000409, not continuable.
//                   Windows: a vectored handler sees code and flags.
//                   POSIX: the process is killed by SIGABRT.
//   answer zero     the process ends with the status 0xC0000409.
//                   POSIX: exit status 9 (0xC0000409 & 0xFF).
//
// Natively each case is a death test.  Under Windows (wine) the test starts
// this same executable again as a child that does the overrun, and judges the
// child's exit code.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "stack_overrun.h"
#include "tomplex.h"

#ifdef _WIN32
#include <windows.h>

#include "support/process_start.h"
#else
#include <csignal>
#endif

namespace {

// Far enough past the buffer to reach the guard word whatever padding lies
// between them.  volatile keeps the count out of the compiler's sight.
volatile int overrunCount = sdb::testing::kStackBufferSize + 24;

enum class Outcome { kStructuredException, kProcessEnd };

struct AnswerCase {
    int32_t answer;
    Outcome outcome;
};

// Only zero ends the process; every other 32-bit answer raises.
constexpr AnswerCase kAnswerCases[] = {
    {1, Outcome::kStructuredException},
    {-1, Outcome::kStructuredException},
    {0x10000, Outcome::kStructuredException},
    {0, Outcome::kProcessEnd},
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << "answer " << c.answer << (c.outcome == Outcome::kProcessEnd ? ", process end" : ", structured exception");
}

std::string CaseName(const ::testing::TestParamInfo<AnswerCase>& info) {
    const int32_t a = info.param.answer;
    char name[32];
    std::snprintf(name, sizeof name, "Answer%s%X", a < 0 ? "Minus" : "", static_cast<unsigned>(a < 0 ? -a : a));
    return name;
}

void OverrunWithAnswer(int32_t answer) {
    Win32VSetUseNewSBOHandler(answer);
    sdb::testing::FillStackBuffer(overrunCount, 'x');
}

TEST(StackGuard, FillingTheBufferExactlyReturnsNormally) {
    for (const int32_t answer : {0, 1}) {
        Win32VSetUseNewSBOHandler(answer);
        EXPECT_EQ(sdb::testing::FillStackBuffer(sdb::testing::kStackBufferSize, 'q'), 'q');
    }
    Win32VSetUseNewSBOHandler(0);
}

class StackGuardAnswer : public ::testing::TestWithParam<AnswerCase> {};

#ifndef _WIN32

TEST_P(StackGuardAnswer, OverrunEndsTheProcessAsTheHostAnswered) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const AnswerCase c = GetParam();
    if (c.outcome == Outcome::kStructuredException) {
        EXPECT_EXIT(OverrunWithAnswer(c.answer), ::testing::KilledBySignal(SIGABRT), "");
    } else {
        EXPECT_EXIT(OverrunWithAnswer(c.answer), ::testing::ExitedWithCode(9), "");
    }
}

#else

// Exit codes of the child, distinct from any status Windows itself uses.
constexpr DWORD kSawOverrunException = 0x5EB0;    // code 0xC0000409, flags 1, no parameters
constexpr DWORD kSawOtherOverrunRecord = 0x5EB1;  // code 0xC0000409 with other flags or parameters
constexpr DWORD kUnhandledException = 0x5EB2;
constexpr DWORD kOverrunReturned = 0x5EB3;
constexpr DWORD kStatusStackBufferOverrun = 0xC0000409;
constexpr char kChildFlag[] = "--overrun-child=";

// Ends the child at once when it sees the overrun exception.  The process is
// ended with TerminateProcess: ExitProcess from inside exception dispatch
// hangs under wine.
LONG WINAPI SeeOverrun(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    if (record->ExceptionCode != kStatusStackBufferOverrun) return EXCEPTION_CONTINUE_SEARCH;
    const bool asExpected = record->ExceptionFlags == EXCEPTION_NONCONTINUABLE && record->NumberParameters == 0;
    TerminateProcess(GetCurrentProcess(), asExpected ? kSawOverrunException : kSawOtherOverrunRecord);
    return EXCEPTION_CONTINUE_SEARCH;
}

LONG WINAPI EndOnUnhandled(EXCEPTION_POINTERS*) {
    TerminateProcess(GetCurrentProcess(), kUnhandledException);
    return EXCEPTION_CONTINUE_SEARCH;
}

int RunOverrunChild(int32_t answer) {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(EndOnUnhandled);
    AddVectoredExceptionHandler(1, SeeOverrun);
    OverrunWithAnswer(answer);
    return static_cast<int>(kOverrunReturned);
}

// Starts this executable as an overrun child and waits for its exit code.
bool RunChild(int32_t answer, DWORD* exitCode) {
    char exe[MAX_PATH] = {};
    if (GetModuleFileNameA(nullptr, exe, MAX_PATH) == 0) return false;
    char commandLine[MAX_PATH + 64];
    std::snprintf(commandLine, sizeof commandLine, "\"%s\" %s%ld", exe, kChildFlag, static_cast<long>(answer));
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    DWORD failure = 0;
    if (!sdb::testing::StartTryingAgain(
            [&] {
                return CreateProcessA(exe, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                      &process);
            },
            &failure)) {
        ADD_FAILURE() << "CreateProcess failed, error " << failure;
        return false;
    }
    bool finished = WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0;
    if (!finished) {
        ADD_FAILURE() << "the overrun child did not end within two minutes";
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, 10000);
    }
    finished = GetExitCodeProcess(process.hProcess, exitCode) != 0 && finished;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return finished;
}

const char* Describe(DWORD code) {
    switch (code) {
        case kSawOverrunException:
            return "the overrun exception with flags 1 and no parameters";
        case kSawOtherOverrunRecord:
            return "code 0xC0000409 with other flags or parameters";
        case kUnhandledException:
            return "an unhandled exception";
        case kOverrunReturned:
            return "the overrun went unnoticed and returned";
        case kStatusStackBufferOverrun:
            return "the process ended with status 0xC0000409";
        default:
            return "an unexpected exit code";
    }
}

TEST_P(StackGuardAnswer, OverrunEndsTheProcessAsTheHostAnswered) {
    const AnswerCase c = GetParam();
    const DWORD expected =
        c.outcome == Outcome::kStructuredException ? kSawOverrunException : kStatusStackBufferOverrun;
    DWORD exitCode = 0;
    ASSERT_TRUE(RunChild(c.answer, &exitCode));
    EXPECT_EQ(exitCode, expected) << "child exit 0x" << std::hex << exitCode << ": " << Describe(exitCode)
                                  << "; expected " << Describe(expected);
}

#endif

INSTANTIATE_TEST_SUITE_P(Answers, StackGuardAnswer, ::testing::ValuesIn(kAnswerCases), CaseName);

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kChildFlag, sizeof kChildFlag - 1) == 0) {
            return RunOverrunChild(static_cast<int32_t>(std::strtol(argv[i] + sizeof kChildFlag - 1, nullptr, 10)));
        }
    }
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
