#pragma once
// Operating-system services: processes, real files, directories and system facts,
// and the device record by which interface files and modules pick their variants.
// Every operation runs on the caller's thread; the device is set once before
// scripts run.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

enum class DeviceType : int32_t {
    Unknown = 0,
    Desktop = 1,
    Mobile = 2,
    Browser = 3,
    Console = 4,
};

enum class OperatingSystem : int32_t {
    Unknown = 0,
    Windows = 1,
    Linux = 2,
    MacOS = 3,
    Android = 4,
    IOS = 5,
};

struct Device
{
    DeviceType type = DeviceType::Unknown;
    OperatingSystem os = OperatingSystem::Unknown;

    bool operator==(const Device&) const = default;
};

class Platform
{
public:
    void setDevice(Device device) { m_device = device; }
    Device getDevice() const { return m_device; }
    bool isDesktop() const { return m_device.type == DeviceType::Desktop; }
    bool isMobile() const { return m_device.type == DeviceType::Mobile; }
    bool isBrowser() const { return m_device.type == DeviceType::Browser; }
    bool isConsole() const { return m_device.type == DeviceType::Console; }
    // Type 0 (Unknown) names the own device; a value without a name gives "".
    std::string getDeviceShortName(DeviceType type = DeviceType::Unknown) const;
    std::string getOsShortName(OperatingSystem os = OperatingSystem::Unknown) const;

    // Starts the program with these arguments (no shell: each argument reaches it
    // exactly as given) and does not wait for it; true when it started.
    bool spawnProcess(const std::string& process, const std::vector<std::string>& args);
    uint32_t getProcessId() const;
    // Whether a top-level window of this window class exists: programs are
    // recognised by their window, not their file name.
    bool isProcessRunning(const std::string& name) const;
    // Ends the program that shows a window of this class, when it is one this
    // client started and that still runs; true when it was ended.
    bool killProcess(const std::string& name);

    // Opens a web address in the desktop's browser. Text without "http://" or
    // "https://" gets "http://" in front; only text that then begins with one of
    // them (and holds no control character) is opened, as one argument of the
    // opener. With now false the opening runs 50 ms later on the logic thread and
    // true comes back at once for an address that is accepted.
    bool openUrl(const std::string& url, bool now = false);
    // Opens an existing directory in the desktop's file manager, as openUrl does.
    bool openDir(const std::string& path, bool now = false);
    // The address openUrl opens for a text, or nothing when it refuses it.
    static std::optional<std::string> webAddressOf(const std::string& url);
    // The program that opens addresses and directories ("xdg-open", looked up in
    // PATH).
    void setOpener(std::string opener);

    // The process's current directory with a "/" appended.
    std::string getCurrentDir() const;
    // The system's temporary directory with a "/" appended.
    std::string getTempPath() const;
    bool fileExists(const std::string& path) const;
    bool copyFile(const std::string& source, const std::string& destination) const;
    bool removeFile(const std::string& path) const;
    // Last-write time in 100-nanosecond units since 1601-01-01 UTC; 0 when unreadable.
    int64_t getFileModificationTime(const std::string& path) const;

    // These two feed the installation key of the crypt functions: they must give the
    // same text on every start of one installation.
    std::string getCPUName() const;
    std::string getOSName() const;
    double getTotalSystemMemory() const;
    double getMemoryUsage() const;

    // The processes this client started that have not ended, and the opener.
    // Shared with the threads that wait for the children and the deferred opens.
    struct Children
    {
        std::mutex mutex; // guards the fields below
        std::set<int64_t> running;
        std::string opener = "xdg-open";
    };
    using ChildrenPtr = std::shared_ptr<Children>;

private:
    Device m_device;
    ChildrenPtr m_children = std::make_shared<Children>();
};

extern Platform g_platform;
