#include "platform/platform.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <absl/container/flat_hash_map.h>

extern char** environ;

Platform g_platform;

namespace {
const absl::flat_hash_map<DeviceType, std::string> s_deviceShortNames = {
    {DeviceType::Desktop, "desktop"},
    {DeviceType::Mobile, "mobile"},
    {DeviceType::Console, "console"},
};

const absl::flat_hash_map<OperatingSystem, std::string> s_osShortNames = {
    {OperatingSystem::Windows, "windows"},
    {OperatingSystem::Linux, "linux"},
    {OperatingSystem::MacOS, "macos"},
    {OperatingSystem::Android, "android"},
    {OperatingSystem::IOS, "ios"},
};

// Seconds between 1601-01-01 and 1970-01-01, the offset of the file-time scale.
constexpr int64_t FileTimeEpochOffset = 11644473600LL;

std::string trim(std::string text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}
} // namespace

std::string Platform::getDeviceShortName(DeviceType type) const
{
    if (type == DeviceType::Unknown)
        type = m_device.type;
    auto it = s_deviceShortNames.find(type);
    return it == s_deviceShortNames.end() ? std::string() : it->second;
}

std::string Platform::getOsShortName(OperatingSystem os) const
{
    if (os == OperatingSystem::Unknown)
        os = m_device.os;
    auto it = s_osShortNames.find(os);
    return it == s_osShortNames.end() ? std::string() : it->second;
}

bool Platform::spawnProcess(const std::string& process, const std::vector<std::string>& args)
{
    if (process.empty())
        return false;
    std::vector<std::string> owned;
    owned.reserve(args.size() + 1);
    owned.push_back(process);
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(owned.size() + 1);
    for (auto& arg : owned)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    // glibc's posix_spawn reports a failed exec (missing or non-executable file) as
    // its result, so a zero result means the program really started.
    pid_t pid = 0;
    if (posix_spawn(&pid, process.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return false;

    // The child is not waited for by the caller; reap it when it ends so that no
    // zombie stays behind.
    try {
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // The program runs; only its exit status stays uncollected.
    }
    return true;
}

uint32_t Platform::getProcessId() const
{
    return static_cast<uint32_t>(getpid());
}

std::string Platform::getCurrentDir() const
{
    std::error_code ec;
    auto dir = std::filesystem::current_path(ec);
    if (ec)
        return "/";
    std::string text = dir.generic_string();
    if (text.empty() || text.back() != '/')
        text += '/';
    return text;
}

std::string Platform::getTempPath() const
{
    std::error_code ec;
    std::string text = std::filesystem::temp_directory_path(ec).generic_string();
    if (ec)
        text = "/tmp";
    if (text.empty() || text.back() != '/')
        text += '/';
    return text;
}

bool Platform::fileExists(const std::string& path) const
{
    std::error_code ec;
    return std::filesystem::exists(path, ec) && !std::filesystem::is_directory(path, ec);
}

bool Platform::copyFile(const std::string& source, const std::string& destination) const
{
    std::error_code ec;
    return std::filesystem::copy_file(source, destination, std::filesystem::copy_options::overwrite_existing, ec) && !ec;
}

bool Platform::removeFile(const std::string& path) const
{
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        return false;
    return std::filesystem::remove(path, ec) && !ec;
}

int64_t Platform::getFileModificationTime(const std::string& path) const
{
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return 0;
    return (static_cast<int64_t>(info.st_mtim.tv_sec) + FileTimeEpochOffset) * 10000000LL +
           static_cast<int64_t>(info.st_mtim.tv_nsec) / 100;
}

std::string Platform::getCPUName() const
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) != 0)
            continue;
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = trim(line.substr(colon + 1));
        // The same bound the name had where it came from a 1024-byte buffer.
        if (name.size() > 1023)
            name.resize(1023);
        return name;
    }
    return {};
}

std::string Platform::getOSName() const
{
    // PRETTY_NAME stays the same across kernel and point updates, unlike the kernel
    // release, so the texts keyed by it stay readable.
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("PRETTY_NAME=", 0) != 0)
                continue;
            std::string value = trim(line.substr(12));
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            return value;
        }
    }
    return "Linux";
}

double Platform::getTotalSystemMemory() const
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages < 0 || pageSize < 0)
        return 0.0;
    return static_cast<double>(pages) * static_cast<double>(pageSize);
}

double Platform::getMemoryUsage() const
{
    // Resident set size, the working set's counterpart.
    std::ifstream in("/proc/self/statm");
    long total = 0, resident = 0;
    if (!(in >> total >> resident))
        return 0.0;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}
