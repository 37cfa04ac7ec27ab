#pragma once
// The handler of fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP)
// and of C++ exceptions nobody caught. It runs on an alternate stack, appends a
// report with the application's identity, the build information, the exception
// and a symbolised backtrace to "crashreport.log" in the current directory
// (written with async-signal-safe calls only, before anything else), tells the
// user on standard error, and then lets the signal's default action end the
// process. Installed once by the application on the main thread.
#include <cstdint>
#include <string>

void installCrashHandler();
// Gives the calling thread an alternate signal stack of its own, so that a stack
// overflow on it is reported too (the main thread gets one from
// installCrashHandler). For long-lived threads, called once at their start.
void prepareCrashHandlerThread();

// The application's identity as the report shows it; copied into fixed buffers so
// that the handler touches no heap object.
void setCrashReportIdentity(const std::string& name, const std::string& version, const std::string& revision,
                            const std::string& commit);

// Build information fixed when this file is compiled.
std::string getBuildCompiler();
std::string getBuildDate(); // "Mmm dd yyyy", the day padded with a blank
std::string getBuildType();
std::string getBuildArch();

// The exception name and code the report gives a signal (signal number and the
// si_code of its siginfo), in the terms the report has always used.
struct CrashException
{
    const char* name;
    uint32_t code;
};
CrashException describeCrashSignal(int signal, int code);
// The same with the fault's context: a segmentation fault next to the stack
// pointer is a stack overflow, and the abort that follows an uncaught C++
// exception is reported with that exception's code.
CrashException describeCrash(int signal, int code, uintptr_t faultAddress, uintptr_t stackPointer,
                             bool uncaughtException);
