#include "platform/platform.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <absl/container/flat_hash_map.h>

#include "core/eventdispatcher.h"
#include "platform/x11/x11windowlookup.h"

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

namespace {

// Starts a program; searchPath looks it up in PATH (for the opener only).
bool startProcess(const Platform::ChildrenPtr& children, const std::string& program,
                  const std::vector<std::string>& args, bool searchPath)
{
    if (program.empty())
        return false;
    std::vector<std::string> owned;
    owned.reserve(args.size() + 1);
    owned.push_back(program);
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(owned.size() + 1);
    for (auto& arg : owned)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    // glibc's posix_spawn reports a failed exec (missing or non-executable file) as
    // its result, so a zero result means the program really started. The child is
    // recorded before anyone can ask to end it.
    // The client ignores SIGPIPE for its own sockets; a started program gets the
    // default action back, as it would have from a shell.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    {
        std::lock_guard lock(children->mutex);
        const int result =
            searchPath ? posix_spawnp(&pid, program.c_str(), nullptr, &attributes, argv.data(), environ)
                       : posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        if (result != 0)
            return false;
        children->running.insert(pid);
    }

    // The caller does not wait for the child; it is reaped when it ends, so that no
    // zombie stays behind. It is forgotten before it is reaped, so its id, once
    // free for reuse, is never taken for it.
    try {
        std::thread([children, pid] {
            siginfo_t info{};
            while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
            }
            {
                std::lock_guard lock(children->mutex);
                children->running.erase(pid);
            }
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // The program runs; only its exit status stays uncollected.
    }
    return true;
}

bool startOpener(const Platform::ChildrenPtr& children, const std::string& target)
{
    std::string opener;
    {
        std::lock_guard lock(children->mutex);
        opener = children->opener;
    }
    return startProcess(children, opener, {target}, true);
}

} // namespace

bool Platform::spawnProcess(const std::string& process, const std::vector<std::string>& args)
{
    return startProcess(m_children, process, args, false);
}

uint32_t Platform::getProcessId() const
{
    return static_cast<uint32_t>(getpid());
}

bool Platform::isProcessRunning(const std::string& name) const { return !findWindowsOfClass(name).empty(); }

bool Platform::killProcess(const std::string& name)
{
    // Only a program this client started may be ended: a script naming a window
    // class must not reach the user's other programs.
    for (const WindowOwner& owner : findWindowsOfClass(name)) {
        std::lock_guard lock(m_children->mutex);
        if (owner.processId <= 0 || !m_children->running.contains(owner.processId))
            continue;
        return ::kill(static_cast<pid_t>(owner.processId), SIGKILL) == 0;
    }
    return false;
}

std::optional<std::string> Platform::webAddressOf(const std::string& url)
{
    std::string address = url;
    if (address.find("http://") == std::string::npos && address.find("https://") == std::string::npos)
        address.insert(0, "http://");

    auto beginsWith = [&address](std::string_view scheme) {
        if (address.size() < scheme.size())
            return false;
        for (size_t i = 0; i < scheme.size(); ++i) {
            if (std::tolower(static_cast<unsigned char>(address[i])) != scheme[i])
                return false;
        }
        return true;
    };
    if (!beginsWith("http://") && !beginsWith("https://"))
        return std::nullopt;
    for (const char c : address) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 0x20 || code == 0x7F)
            return std::nullopt;
    }
    return address;
}

void Platform::setOpener(std::string opener)
{
    std::lock_guard lock(m_children->mutex);
    m_children->opener = std::move(opener);
}

bool Platform::openUrl(const std::string& url, bool now)
{
    const auto address = webAddressOf(url);
    if (!address)
        return false;
    if (now)
        return startOpener(m_children, *address);
    g_dispatcher.scheduleEvent([children = m_children, target = *address] { startOpener(children, target); }, 50);
    return true;
}

bool Platform::openDir(const std::string& path, bool now)
{
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_directory(path, ec))
        return false;
    // Absolute, so that the opener never reads the path as one of its options.
    std::string directory = std::filesystem::absolute(path, ec).string();
    if (ec || directory.empty())
        return false;
    if (now)
        return startOpener(m_children, directory);
    g_dispatcher.scheduleEvent([children = m_children, directory] { startOpener(children, directory); }, 50);
    return true;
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
