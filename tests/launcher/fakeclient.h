#pragma once
// A launcher folder for tests: a temporary directory where fake client programs
// record how they were started (their argv and working directory, one line per
// start) into a file of the test's, and wait helpers for that record.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <sys/stat.h>

namespace launchertest {

// Writes an executable script at path that appends "argv0|argument count|args|cwd"
// to record.
inline void writeFakeClient(const std::filesystem::path& path, const std::filesystem::path& record)
{
    std::ofstream out(path);
    out << "#!/bin/sh\n"
        << "printf '%s|%s|%s|%s\\n' \"$0\" \"$#\" \"$*\" \"$(pwd)\" >> '" << record.string() << "'\n";
    out.close();
    ::chmod(path.c_str(), 0755);
}

inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The record once it has at least `lines` lines, or what it has after the time-out.
inline std::string waitForRecord(const std::filesystem::path& record, size_t lines = 1, int timeoutMs = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::string text = readFile(record);
        size_t count = 0;
        for (char c : text)
            count += c == '\n';
        if (count >= lines || std::chrono::steady_clock::now() > deadline)
            return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace launchertest
