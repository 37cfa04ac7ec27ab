#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <thread>

#include "platform/platform.h"
#include "support/tempdir.h"

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;
namespace fs = std::filesystem;

namespace {

TEST(PlatformTest, FileModificationTimeIn100NanosecondsSince1601)
{
    TempDir dir;
    const std::string file = (dir / "known.txt").string();
    writeFile(file, "x");
    // 2020-01-01 00:00:00.5 UTC.
    const timespec times[2] = {{1577836800, 500000000}, {1577836800, 500000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

    EXPECT_EQ(g_platform.getFileModificationTime(file), (1577836800LL + 11644473600LL) * 10000000LL + 5000000LL);
    EXPECT_EQ(g_platform.getFileModificationTime((dir / "missing.txt").string()), 0);
    EXPECT_EQ(g_platform.getFileModificationTime(""), 0);
}

TEST(PlatformTest, SpawnProcessPassesArgumentsWithoutAShell)
{
    TempDir dir;
    EXPECT_TRUE(g_platform.spawnProcess("/bin/true", {"a \"quoted\" arg", "it's", "$(touch pwned)", ""}));

    // cp receives both names exactly as given: quotes, blanks and "$(...)" are no syntax.
    const std::string source = (dir / "src \"q\" $(touch pwned).txt").string();
    const std::string target = (dir / "dst 'q' ; echo.txt").string();
    writeFile(source, "copied");
    ASSERT_TRUE(g_platform.spawnProcess("/bin/cp", {source, target}));

    // Wait for the child to finish its copy (bounded; the copy itself takes microseconds).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(fs::exists(target) && fs::file_size(target) == 6) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(fs::exists(target));
    EXPECT_EQ(readFile(target), "copied");
    EXPECT_FALSE(fs::exists(dir / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST(PlatformTest, SpawnProcessReportsAFailedStart)
{
    TempDir dir;
    EXPECT_FALSE(g_platform.spawnProcess((dir / "no-such-program").string(), {}));
    writeFile(dir / "not-executable", "#!/bin/sh\n");
    chmod((dir / "not-executable").c_str(), 0644);
    EXPECT_FALSE(g_platform.spawnProcess((dir / "not-executable").string(), {}));
    EXPECT_FALSE(g_platform.spawnProcess("", {}));
}

TEST(PlatformTest, Directories)
{
    const std::string current = g_platform.getCurrentDir();
    ASSERT_FALSE(current.empty());
    EXPECT_EQ(current.back(), '/');
    EXPECT_EQ(current, fs::current_path().generic_string() + "/");
    const std::string temp = g_platform.getTempPath();
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.back(), '/');
}

TEST(PlatformTest, RealFiles)
{
    TempDir dir;
    const std::string file = (dir / "f.txt").string();
    writeFile(file, "data");
    EXPECT_TRUE(g_platform.fileExists(file));
    EXPECT_FALSE(g_platform.fileExists(dir.path().string()));
    EXPECT_TRUE(g_platform.copyFile(file, (dir / "g.txt").string()));
    writeFile(dir / "h.txt", "old");
    EXPECT_TRUE(g_platform.copyFile(file, (dir / "h.txt").string()));
    EXPECT_EQ(readFile(dir / "h.txt"), "data");
    EXPECT_FALSE(g_platform.copyFile((dir / "none").string(), (dir / "x").string()));
    EXPECT_TRUE(g_platform.removeFile(file));
    EXPECT_FALSE(g_platform.removeFile(file));
    EXPECT_FALSE(g_platform.removeFile(dir.path().string()));
}

TEST(PlatformTest, DeviceRecordAndShortNames)
{
    Platform platform;
    EXPECT_EQ(platform.getDevice(), Device{});
    platform.setDevice({DeviceType::Desktop, OperatingSystem::Windows});
    EXPECT_TRUE(platform.isDesktop());
    EXPECT_FALSE(platform.isMobile());
    EXPECT_EQ(platform.getDeviceShortName(), "desktop");
    EXPECT_EQ(platform.getOsShortName(), "windows");
    EXPECT_EQ(platform.getDeviceShortName(DeviceType::Browser), "");
    EXPECT_EQ(platform.getDeviceShortName(DeviceType::Console), "console");
    EXPECT_EQ(platform.getOsShortName(OperatingSystem::Android), "android");
    EXPECT_EQ(platform.getOsShortName(static_cast<OperatingSystem>(9)), "");
}

TEST(PlatformTest, SystemNamesAreStable)
{
    // Both feed an installation key: the same text on every call, and no kernel release.
    EXPECT_EQ(g_platform.getCPUName(), g_platform.getCPUName());
    const std::string os = g_platform.getOSName();
    EXPECT_FALSE(os.empty());
    EXPECT_EQ(os, g_platform.getOSName());
    EXPECT_EQ(os.find('"'), std::string::npos);
    utsname system{};
    ASSERT_EQ(uname(&system), 0);
    EXPECT_EQ(os.find(system.release), std::string::npos);
    EXPECT_GT(g_platform.getTotalSystemMemory(), 0.0);
    EXPECT_GT(g_platform.getMemoryUsage(), 0.0);
    EXPECT_GT(g_platform.getProcessId(), 0u);
}

} // namespace
