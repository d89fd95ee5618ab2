// The handler runs in a signal context, so everything it needs is made beforehand and it calls only
// async-signal-safe functions. The line holds the program, the process id, the time and the cause
// only: nothing the program held in memory.

#include "platform/fault_report.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace tarvos::platform {
namespace {

// The faults that get a crash line; the handler runs once per signal and then lets the signal take
// its default course.
constexpr std::array<int, 5> kFatalSignals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Filled by InstallFaultReport before any fault, since the handler cannot allocate; an empty path
// makes WriteCrashLine do nothing.
char g_logFile[4096];
char g_program[256];
// Set by the first crash line, so a later fault writes nothing more. One such fault is the SIGABRT
// that OnTerminate's abort raises after writing its own line.
volatile sig_atomic_t g_lineWritten = 0;
// A 64 KiB stack of its own lets the handler run even when a SIGSEGV comes from an exhausted
// thread stack.
std::array<char, 1 << 16> g_alternateStack;

// A small fixed buffer that signal handlers fill without allocating.
struct LineBuffer {
    char text[512];
    size_t used = 0;

    void Add(const char* s) {
        // Keeps one byte free and drops whatever does not fit, so a long program name shortens the
        // line instead of overrunning it.
        while (*s != '\0' && used + 1 < sizeof(text))
            text[used++] = *s++;
    }
    void AddNumber(unsigned long long value, int minDigits = 1) {
        char digits[24];
        int count = 0;
        // Digits are collected least significant first and copied back reversed; minDigits pads
        // with zeros, so AddNumber(7, 2) gives "07".
        do {
            digits[count++] = char('0' + value % 10);
            value /= 10;
        } while (value != 0 || count < minDigits);
        while (count > 0 && used + 1 < sizeof(text))
            text[used++] = digits[--count];
    }
};

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(long long days, long long& year, unsigned& month, unsigned& day) {
    // Counts from 0000-03-01 in 400-year eras of 146097 days, with March as month 0 so the leap
    // day ends the year. Example: day 0 becomes 719468, giving era 4, dayOfEra 135080, yearOfEra
    // 369, dayOfYear 306 and monthIndex 10. That yields day 1, month 1 and year 369 + 1600 + 1 =
    // 1970.
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = unsigned(days - era * 146097);
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    year = (long long)yearOfEra + era * 400 + (month <= 2);
}

void WriteCrashLine(const char* cause) {
    if (g_lineWritten != 0 || g_logFile[0] == '\0') return;
    g_lineWritten = 1;
    // errno is saved and restored so the interrupted code does not see it changed by open, write
    // or close.
    const int savedErrno = errno;
    LineBuffer line;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    long long year = 0;
    unsigned month = 0, day = 0;
    const long long seconds = now.tv_sec;
    CivilFromDays(seconds / 86400, year, month, day);
    const long long secondOfDay = seconds % 86400;
    line.AddNumber((unsigned long long)year, 4);
    line.Add("-");
    line.AddNumber(month, 2);
    line.Add("-");
    line.AddNumber(day, 2);
    line.Add(" ");
    line.AddNumber((unsigned long long)(secondOfDay / 3600), 2);
    line.Add(":");
    line.AddNumber((unsigned long long)(secondOfDay / 60 % 60), 2);
    line.Add(":");
    line.AddNumber((unsigned long long)(secondOfDay % 60), 2);
    line.Add(" UTC ");
    line.Add(g_program);
    line.Add(" pid ");
    line.AddNumber((unsigned long long)::getpid());
    line.Add(": ");
    line.Add(cause);
    line.Add("\r\n");
    // The file is opened for each line rather than kept open, and the line goes out in a single
    // append write.
    const int fd = ::open(g_logFile, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(fd, line.text, line.used);
        ::close(fd);
    }
    errno = savedErrno;
}

const char* CauseOfSignal(int signal) {
    switch (signal) {
        case SIGSEGV:
            return "crashed: invalid memory access (SIGSEGV)";
        case SIGBUS:
            return "crashed: bus error (SIGBUS)";
        case SIGFPE:
            return "crashed: arithmetic fault (SIGFPE)";
        case SIGILL:
            return "crashed: illegal instruction (SIGILL)";
        default:
            return "crashed: aborted (SIGABRT)";
    }
}

void OnFatalSignal(int signal) {
    WriteCrashLine(CauseOfSignal(signal));
    // The handler was reset on entry: the signal now ends the process as it would have.
    ::raise(signal);
}

void OnTerminate() {
    WriteCrashLine("crashed: uncaught exception");
    std::abort();
}

void CopyText(char* target, size_t size, const std::string& text) {
    // Copies at most size - 1 bytes and always terminates, so an over-long path or name is cut
    // short.
    const size_t count = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(target, text.data(), count);
    target[count] = '\0';
}

}  // namespace

void InstallFaultReport(const std::filesystem::path& logFile) {
    CopyText(g_logFile, sizeof(g_logFile), logFile.string());
    CopyText(g_program, sizeof(g_program), program_invocation_short_name);

    stack_t alternate{};
    alternate.ss_sp = g_alternateStack.data();
    alternate.ss_size = g_alternateStack.size();
    ::sigaltstack(&alternate, nullptr);

    struct sigaction action {};
    action.sa_handler = OnFatalSignal;
    // SA_RESETHAND restores the default action on entry. SA_NODEFER lets the raise in
    // OnFatalSignal be delivered at once from inside the handler. SA_ONSTACK puts the handler on
    // the alternate stack.
    action.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : kFatalSignals)
        ::sigaction(signal, &action, nullptr);
    std::set_terminate(OnTerminate);
}

}  // namespace tarvos::platform
