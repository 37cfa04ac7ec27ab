#pragma once
// The handler of fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT). It runs
// on an alternate stack, appends a report with the application's identity, the
// build information, the signal and a symbolised backtrace to "crashreport.log"
// in the current directory, tells the user on standard error, and then lets the
// signal's default action end the process. Installed once by the application on
// the main thread.
#include <cstdint>
#include <string>

void installCrashHandler();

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
