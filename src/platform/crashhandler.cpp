/*
 * Turns a fatal signal into a text report on standard error and in crashreport.log, then lets the
 * default action end the process. installCrashHandler fills the static buffers and registers
 * crashHandler, which builds the report once, writes it out and raises the signal again. An
 * uncaught C++ exception takes the same path: terminateHandler sets a flag, and the abort that
 * follows arrives as SIGABRT. Alternate signal stacks belong to single threads, so each thread
 * that should survive its own stack overflow long enough to report it needs
 * prepareCrashHandlerThread.
 */
#include "platform/crashhandler.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <ctime>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>
#include <ucontext.h>

#include "core/threadpool.h"

namespace {

constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr size_t AlternateStackSize = 64 * 1024;
// How near the stack pointer a fault counts as running out of stack.
constexpr uintptr_t StackOverflowReach = 64 * 1024;
// The code of a C++ exception that reached no handler.
constexpr uint32_t UncaughtExceptionCode = 0xE06D7363;
// Includes the terminating zero, so longer texts are cut to 255 bytes.
constexpr size_t IdentityLength = 256;
constexpr int MaxFrames = 64;

struct Identity
{
    char name[IdentityLength] = {};
    char version[IdentityLength] = {};
    char revision[IdentityLength] = {};
    char commit[IdentityLength] = {};
};
Identity s_identity;

struct BuildInfo
{
    char compiler[IdentityLength] = {};
    char arch[IdentityLength] = {};
    char date[IdentityLength] = {};
    char type[IdentityLength] = {};
};
BuildInfo s_buildInfo;

// Everything the handler needs is allocated before a crash can happen.
alignas(16) char s_alternateStack[AlternateStackSize];
// Set by terminateHandler, read by buildReport to tell an uncaught exception from a plain abort.
std::atomic<bool> s_uncaughtException{false};
std::terminate_handler s_previousTerminate = nullptr;
// Not zero-terminated: s_reportLength says how much is valid, and put drops what no longer fits.
char s_report[64 * 1024];
size_t s_reportLength = 0;
// The spare 32 bytes hold the file name that saveReport appends.
char s_path[4096 + 32];
char s_executablePath[4096] = {};
char* s_demangleBuffer = nullptr;
size_t s_demangleLength = 0;
// Taken by the first crashing thread and never released, so the static buffers have one writer.
std::atomic<bool> s_handling{false};

void copyText(char* target, const std::string& text)
{
    const size_t length = std::min(text.size(), IdentityLength - 1);
    std::memcpy(target, text.data(), length);
    target[length] = '\0';
}

// Formatting without the heap: the report is built in s_report.
void put(const char* text)
{
    while (*text && s_reportLength < sizeof(s_report) - 1)
        s_report[s_reportLength++] = *text++;
}

// Collects digits from the lowest up, pads with zeros and reverses: 0x1A with minDigits 8 and
// upper set becomes 0000001A. minDigits must not exceed 16, or the buffers overflow.
void putHex(uint64_t value, int minDigits, bool upper)
{
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char buffer[17];
    int count = 0;
    // The do loop gives zero its one digit.
    do {
        buffer[count++] = digits[value & 0xF];
        value >>= 4;
    } while (value != 0 && count < 16);
    while (count < minDigits)
        buffer[count++] = '0';
    char text[17];
    for (int i = 0; i < count; ++i)
        text[i] = buffer[count - 1 - i];
    text[count] = '\0';
    put(text);
}

void putDecimal(uint64_t value)
{
    // The largest 64-bit value has 20 digits; the other byte is for the terminator.
    char buffer[21];
    int count = 0;
    do {
        buffer[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    char text[21];
    for (int i = 0; i < count; ++i)
        text[i] = buffer[count - 1 - i];
    text[count] = '\0';
    put(text);
}

void writeAll(int fd, const char* data, size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        // write may take only part of the data, so the loop goes on with the rest. A failure gives
        // up quietly, as the handler has nowhere to report it.
        if (written <= 0)
            return;
        data += written;
        length -= static_cast<size_t>(written);
    }
}

void writeText(int fd, const char* text) { writeAll(fd, text, std::strlen(text)); }

// Writes one backtrace line. With number 0, a function that starts at 0x1000 and address 0x1024,
// the line has the module, then (name+0x24) and [0x0000000000001024]. When dladdr finds no symbol,
// the part in parentheses is left out.
void putFrame(int number, void* address)
{
    put("    ");
    putDecimal(static_cast<uint64_t>(number));
    put(": ");
    Dl_info info{};
    const bool found = dladdr(address, &info) != 0;
    const char* module = found && info.dli_fname && *info.dli_fname ? info.dli_fname : "Unknown";
    // The loader names the main program as it was started; the report gives full paths.
    if (found && module[0] != '/' && std::strcmp(module, "Unknown") != 0 && s_executablePath[0])
        module = s_executablePath;
    put(module);
    if (found && info.dli_sname) {
        int status = -1;
        // The function may enlarge the buffer with realloc, so it must come from malloc, and the
        // returned pointer has to replace the old one.
        char* demangled = abi::__cxa_demangle(info.dli_sname, s_demangleBuffer, &s_demangleLength, &status);
        if (status == 0 && demangled)
            s_demangleBuffer = demangled;
        put("(");
        put(status == 0 && demangled ? demangled : info.dli_sname);
        put("+0x");
        putHex(reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(info.dli_saddr), 1, false);
        put(")");
    }
    put(" [0x");
    putHex(reinterpret_cast<uintptr_t>(address), 16, true);
    put("]\n");
}

void buildReport(int signal, const siginfo_t* info, void* context)
{
    s_reportLength = 0;

    uintptr_t faultAddress = 0;
    uintptr_t stackPointer = 0;
#if defined(__x86_64__)
    if (context) {
        const auto& registers = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
        // This is the address of the faulting instruction, which the report prints and the
        // backtrace is searched for. The memory address a SIGSEGV touched is dataAddress below.
        faultAddress = static_cast<uintptr_t>(registers[REG_RIP]);
        stackPointer = static_cast<uintptr_t>(registers[REG_RSP]);
    }
#else
    (void)context;
#endif
    // Zero for other signals, which makes describeCrash skip its stack test.
    const uintptr_t dataAddress = info && signal == SIGSEGV ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
    const CrashException exception = describeCrash(signal, info ? info->si_code : 0, dataAddress, stackPointer,
                                                   s_uncaughtException.load());

    char date[128] = {};
    const time_t now = std::time(nullptr);
    struct tm local{};
    if (localtime_r(&now, &local))
        std::strftime(date, sizeof(date), "%b %d %Y %H:%M:%S", &local);

    put("== application crashed\n");
    put("app name: "); put(s_identity.name); put("\n");
    put("app version: "); put(s_identity.version); put("\n");
    put("build compiler: "); put(s_buildInfo.compiler); put(" - "); put(s_buildInfo.arch); put("\n");
    put("build date: "); put(s_buildInfo.date); put("\n");
    put("build type: "); put(s_buildInfo.type); put("\n");
    put("build revision: "); put(s_identity.revision); put(" ("); put(s_identity.commit); put(")\n");
    put("crash date: "); put(date); put("\n");
    put("exception: "); put(exception.name); put(" (0x"); putHex(exception.code, 8, true); put(")\n");
    put("exception address: 0x"); putHex(faultAddress, 8, true); put("\n");
    put("  backtrace:\n");

    void* frames[MaxFrames];
    const int count = backtrace(frames, MaxFrames);
    // Start at the faulting frame; the frames above it belong to this handler.
    int first = 0;
    // If no frame matches, first stays 0 and the whole trace is printed, the handler's frames
    // included. With a match at index 3, that frame is printed as number 0.
    for (int i = 0; i < count; ++i) {
        if (reinterpret_cast<uintptr_t>(frames[i]) == faultAddress) {
            first = i;
            break;
        }
    }
    for (int i = first; i < count; ++i)
        putFrame(i - first, frames[i]);
    put("\n");
}

void saveReport()
{
    // The smaller size keeps room for the 16 characters of /crashreport.log and the terminator, so
    // the strcat cannot overrun.
    if (!getcwd(s_path, sizeof(s_path) - 32)) {
        writeText(STDERR_FILENO, "Failed to get current directory for crash report\n");
        return;
    }
    std::strcat(s_path, "/crashreport.log");
    // Appending keeps the reports of earlier crashes.
    const int fd = ::open(s_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        writeAll(fd, s_report, s_reportLength);
        ::close(fd);
        writeText(STDERR_FILENO, "Crash report saved to file ");
    } else {
        writeText(STDERR_FILENO, "Failed to save crash report to ");
    }
    writeText(STDERR_FILENO, s_path);
    writeText(STDERR_FILENO, "\nThe application has crashed.\n\nA crash report has been written to:\n");
    writeText(STDERR_FILENO, s_path);
    writeText(STDERR_FILENO, "\n");
}

void crashHandler(int signal, siginfo_t* info, void* context)
{
    // A second thread crashing meanwhile meets the default action (the handler
    // was reset on entry) once it returns to its faulting instruction.
    if (!s_handling.exchange(true)) {
        // Standard error comes before the file, so the report is out even when saving fails.
        buildReport(signal, info, context);
        // The logger is not safe inside a signal handler; standard error takes its place.
        writeAll(STDERR_FILENO, s_report, s_reportLength);
        saveReport();
    }
    // Pending until this handler returns, then the default action ends the process.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Marks the abort that follows as an uncaught exception, then lets the standard
// handler name the exception on standard error and abort.
[[noreturn]] void terminateHandler()
{
    s_uncaughtException.store(true);
    // The standard handler aborts and so enters crashHandler through SIGABRT; the abort below
    // serves when there is no previous handler or it returns.
    if (s_previousTerminate)
        s_previousTerminate();
    std::abort();
}

// Owns one thread's signal stack. After a stack overflow the normal stack has no room left for the
// handler to run on.
struct ThreadAlternateStack
{
    ThreadAlternateStack()
    {
        stack_t stack{};
        stack.ss_sp = memory;
        stack.ss_size = sizeof(memory);
        installed = sigaltstack(&stack, nullptr) == 0;
    }
    ~ThreadAlternateStack()
    {
        if (!installed)
            return;
        stack_t stack{};
        // The kernel must forget the memory before it is freed with this object.
        stack.ss_flags = SS_DISABLE;
        sigaltstack(&stack, nullptr);
    }
    alignas(16) char memory[AlternateStackSize];
    bool installed = false;
};

} // namespace

void prepareCrashHandlerThread()
{
    // Freed when the thread ends. The heap keeps 64 KiB out of every thread's local storage, and a
    // second call on the same thread changes nothing.
    thread_local std::unique_ptr<ThreadAlternateStack> stack;
    if (!stack)
        stack = std::make_unique<ThreadAlternateStack>();
}

void installCrashHandler()
{
    // Load the unwinder and the time zone now: neither may allocate in the handler.
    void* warmup[1];
    backtrace(warmup, 1);
    tzset();
    // readlink adds no terminator, so a byte is kept for it. On failure the path is empty and
    // putFrame keeps the loader's name.
    const ssize_t length = ::readlink("/proc/self/exe", s_executablePath, sizeof(s_executablePath) - 1);
    s_executablePath[length > 0 ? length : 0] = '\0';
    copyText(s_buildInfo.compiler, getBuildCompiler());
    copyText(s_buildInfo.arch, getBuildArch());
    copyText(s_buildInfo.date, getBuildDate());
    copyText(s_buildInfo.type, getBuildType());
    // The guard keeps a repeated install from leaking the buffer.
    if (!s_demangleBuffer) {
        s_demangleLength = 4096;
        s_demangleBuffer = static_cast<char*>(std::malloc(s_demangleLength));
    }

    stack_t stack{};
    stack.ss_sp = s_alternateStack;
    stack.ss_size = sizeof(s_alternateStack);
    // Covers the calling thread only.
    sigaltstack(&stack, nullptr);

    struct sigaction action{};
    action.sa_sigaction = crashHandler;
    // SA_SIGINFO passes the fault details and registers, SA_ONSTACK uses the alternate stack, and
    // SA_RESETHAND restores the default action on entry.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    // Other crash signals stay deliverable: one raised while reporting enters crashHandler again,
    // finds s_handling set and goes straight to the default action.
    sigemptyset(&action.sa_mask);
    for (const int signal : CrashSignals)
        sigaction(signal, &action, nullptr);

    const std::terminate_handler previous = std::set_terminate(terminateHandler);
    // On a second install the previous handler is terminateHandler itself; storing it would make
    // it call itself without end.
    if (previous != terminateHandler)
        s_previousTerminate = previous;

    // The pool's workers (the logic loop runs on one) get their stacks too.
    ThreadPool::setWorkerStartHook(&prepareCrashHandlerThread);
}

// Copies the texts into fixed buffers, so the handler touches no std::string. Until this is called
// the report shows these fields empty.
void setCrashReportIdentity(const std::string& name, const std::string& version, const std::string& revision,
                            const std::string& commit)
{
    copyText(s_identity.name, name);
    copyText(s_identity.version, version);
    copyText(s_identity.revision, revision);
    copyText(s_identity.commit, commit);
}

std::string getBuildCompiler()
{
#if defined(__clang__)
    return "Clang " __clang_version__;
#elif defined(__GNUC__)
    return "GCC " __VERSION__;
#else
    return "unknown compiler";
#endif
}

// The day this source file was compiled, which can be older than the rest of the program.
std::string getBuildDate() { return __DATE__; }

std::string getBuildType()
{
#ifdef NDEBUG
    return "RelWithDebInfo";
#else
    return "Debug";
#endif
}

std::string getBuildArch() { return "x64"; }

// Tests the special cases before the plain signal table. With the stack pointer at 0x7ffc00010000,
// a fault at 0x7ffc0000fff8 is 8 bytes away and counts as a stack overflow; one at 0x10 is far off
// and stays an access violation. Zero in either address means unknown and skips the test, so a
// null dereference is an access violation too.
CrashException describeCrash(int signal, int code, uintptr_t faultAddress, uintptr_t stackPointer,
                             bool uncaughtException)
{
    if (signal == SIGSEGV && stackPointer != 0 && faultAddress != 0) {
        const uintptr_t distance = faultAddress > stackPointer ? faultAddress - stackPointer : stackPointer - faultAddress;
        if (distance < StackOverflowReach)
            return {"Stack overflow", 0xC00000FD};
    }
    // An abort without an exception falls through to the table and is reported with the signal's
    // number, 0x00000006.
    if (signal == SIGABRT && uncaughtException)
        return {"Unknown exception", UncaughtExceptionCode};
    return describeCrashSignal(signal, code);
}

// Uses the signal's si_code to pick the finer name where there is one: an integer division by zero
// arrives as SIGFPE with FPE_INTDIV.
CrashException describeCrashSignal(int signal, int code)
{
    switch (signal) {
    case SIGTRAP:
        return {"Breakpoint", 0x80000003};
    case SIGSEGV:
        return {"Access violation", 0xC0000005};
    case SIGBUS:
        if (code == BUS_ADRALN)
            return {"Datatype misalignment", 0x80000002};
        return {"In page error", 0xC0000006};
    case SIGILL:
        if (code == ILL_PRVOPC || code == ILL_PRVREG)
            return {"Privileged instruction", 0xC0000096};
        return {"Illegal instruction", 0xC000001D};
    case SIGFPE:
        switch (code) {
        case FPE_INTDIV: return {"Integer divide by zero", 0xC0000094};
        case FPE_INTOVF: return {"Integer overflow", 0xC0000095};
        case FPE_FLTDIV: return {"Float divide by zero", 0xC000008E};
        case FPE_FLTOVF: return {"Float overflow", 0xC0000091};
        case FPE_FLTUND: return {"Float underflow", 0xC0000093};
        case FPE_FLTRES: return {"Float inexact result", 0xC000008F};
        case FPE_FLTINV: return {"Float invalid operation", 0xC0000090};
        case FPE_FLTSUB: return {"Array bounds exceeded", 0xC000008C};
        default: break;
        }
        break;
    default:
        break;
    }
    // Reached by signals without a case and by SIGFPE codes not listed above; the code is then the
    // signal number itself.
    return {"Unknown exception", static_cast<uint32_t>(signal)};
}
