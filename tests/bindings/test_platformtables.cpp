// g_platform, g_window and g_mouse as scripts see them: the device record, files
// and processes with script arguments, the opener's refusals, the window's
// accessors, the key and button codes scripts may pass, and poll's thread.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

#include "bindings/bindingstest.h"
#include "core/eventdispatcher.h"
#include "platform/mouse.h"
#include "platform/platform.h"
#include "platform/platformwindow.h"

namespace fs = std::filesystem;

namespace {
// A directory of the test's own under the system's temporary directory.
class ScratchDir
{
public:
    ScratchDir()
    {
        // mkdtemp replaces the X characters in place, so it needs a writable string, and that
        // string then holds the final name.
        std::string pattern = (fs::temp_directory_path() / "velmora-platformtables-XXXXXX").string();
        // A failed creation leaves the path empty, and the tests assert on that before they use
        // it.
        m_path = ::mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
    }
    ~ScratchDir()
    {
        // The overload with an error code reports a failure without throwing, which a destructor
        // must not do.
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    const fs::path& path() const { return m_path; }
    // The path as a quoted script string.
    std::string lua(const std::string& name = {}) const { return "'" + (name.empty() ? m_path : m_path / name).string() + "'"; }

private:
    // Empty when the directory could not be made.
    fs::path m_path;
};

// Waits for a started program's work, for at most ten seconds.
bool eventually(const std::function<bool()>& done)
{
    // The steady clock keeps the limit right even if the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The condition is tested before the deadline, so work that is already done returns true
    // without any sleep.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
} // namespace

class PlatformTables : public BindingsTest
{
protected:
    void SetUp() override
    {
        // Both dispatchers are ready before the script state, since tests here poll each of them.
        g_dispatcher.init();
        g_mainDispatcher.init();
        BindingsTest::SetUp();
        // Saved because the device test overwrites the record in the shared g_platform.
        m_device = g_platform.getDevice();
        // An opener that starts and does nothing; it stays for the whole run, since
        // a deferred open may still wait in the dispatcher after its test.
        g_platform.setOpener("/bin/true");
    }
    void TearDown() override
    {
        g_platform.setDevice(m_device);
        g_platform.setOpener("/bin/true");
        // Tests leave keys pressed in the shared window object, and without this the next test
        // would start with them held.
        g_window.releaseAllKeys();
        g_dispatcher.poll(); // the released buttons clear there
        BindingsTest::TearDown();
    }

    // The device record as it was before the test; TearDown puts it back.
    Device m_device;
};

TEST_F(PlatformTables, DeviceIsATableAndExactlyOneKindAnswers)
{
    // One device record with the answers expected for it: kind is the name of the only predicate
    // that may return true.
    struct Case
    {
        Device device;
        const char* kind;
        const char* deviceName;
        const char* osName;
    };
    // Type and system are paired freely, since each is answered on its own. The browser type has
    // an empty short name.
    const Case cases[] = {
        {{DeviceType::Desktop, OperatingSystem::Windows}, "isDesktop", "desktop", "windows"},
        {{DeviceType::Mobile, OperatingSystem::Android}, "isMobile", "mobile", "android"},
        {{DeviceType::Browser, OperatingSystem::Linux}, "isBrowser", "", "linux"},
        {{DeviceType::Console, OperatingSystem::IOS}, "isConsole", "console", "ios"},
    };
    for (const Case& c : cases) {
        g_platform.setDevice(c.device);
        // Each predicate that holds adds its own name, so a mobile device must give exactly
        // "isMobile ". A second true answer would lengthen the text and none would leave it empty.
        const std::string kinds = eval<std::string>(
            "(g_platform.isDesktop() and 'isDesktop ' or '') .. (g_platform.isMobile() and 'isMobile ' or '') .. "
            "(g_platform.isBrowser() and 'isBrowser ' or '') .. (g_platform.isConsole() and 'isConsole ' or '')");
        EXPECT_EQ(kinds, std::string(c.kind) + " ");
        EXPECT_EQ(eval<int>("g_platform.getDevice().type"), static_cast<int>(c.device.type));
        EXPECT_EQ(eval<int>("g_platform.getDevice().os"), static_cast<int>(c.device.os));
        // 0 (or nothing) names the own device.
        EXPECT_EQ(eval<std::string>("g_platform.getDeviceShortName(0)"), c.deviceName);
        EXPECT_EQ(eval<std::string>("g_platform.getOsShortName()"), c.osName);
    }
    // After the loop the own device is a console with iOS, so "mobile" and "macos" can only come
    // from the number passed. A number that names no system gives an empty string.
    EXPECT_EQ(eval<std::string>("g_platform.getDeviceShortName(2)"), "mobile");
    EXPECT_EQ(eval<std::string>("g_platform.getOsShortName(3)"), "macos");
    EXPECT_EQ(eval<std::string>("g_platform.getOsShortName(9)"), "");
}

TEST_F(PlatformTables, FilesAndProcessesTakeScriptArguments)
{
    ScratchDir dir;
    // With an empty path the file names below would be relative to the working directory.
    ASSERT_FALSE(dir.path().empty());
    // The temporary stream closes at the end of the statement, so the data is written before the
    // script looks for it.
    std::ofstream(dir.path() / "a.txt") << "data";

    EXPECT_TRUE(eval<bool>("g_platform.fileExists(" + dir.lua("a.txt") + ")"));
    EXPECT_FALSE(eval<bool>("g_platform.fileExists(" + dir.lua() + ")")) << "a directory is no file";
    EXPECT_TRUE(eval<bool>("g_platform.copyFile(" + dir.lua("a.txt") + ", " + dir.lua("b.txt") + ")"));
    // Script numbers are doubles: the 100-ns count arrives rounded to one.
    EXPECT_EQ(eval<double>("g_platform.getFileModificationTime(" + dir.lua("b.txt") + ")"),
              static_cast<double>(g_platform.getFileModificationTime((dir.path() / "b.txt").string())));
    // A missing file gives 0, not a script error.
    EXPECT_EQ(eval<int64_t>("g_platform.getFileModificationTime(" + dir.lua("none") + ")"), 0);
    EXPECT_TRUE(eval<bool>("g_platform.removeFile(" + dir.lua("b.txt") + ")"));
    // The second removal fails because the file is already gone. The directory is refused too, and
    // must still exist afterwards.
    EXPECT_FALSE(eval<bool>("g_platform.removeFile(" + dir.lua("b.txt") + ")"));
    EXPECT_FALSE(eval<bool>("g_platform.removeFile(" + dir.lua() + ")"));
    EXPECT_TRUE(fs::exists(dir.path()));

    EXPECT_EQ(eval<int64_t>("g_platform.getProcessId()"), static_cast<int64_t>(::getpid()));
    EXPECT_EQ(eval<std::string>("g_platform.getTempPath():sub(-1)"), "/");
    EXPECT_GT(eval<double>("g_platform.getTotalSystemMemory()"), eval<double>("g_platform.getMemoryUsage()"));
    EXPECT_EQ(eval<std::string>("g_platform.getOSName()"), g_platform.getOSName());

    // Each list element is one argument as written: no shell reads the text.
    EXPECT_TRUE(eval<bool>("g_platform.spawnProcess('/usr/bin/touch', {" + dir.lua("one two;three") + ", " +
                           dir.lua("$(four)") + "})"));
    // spawnProcess returns without waiting for touch to finish, so the files may appear a moment
    // later.
    EXPECT_TRUE(eventually([&] { return fs::exists(dir.path() / "one two;three") && fs::exists(dir.path() / "$(four)"); }));
    // A shell would have split the first argument at the space and created "one".
    EXPECT_FALSE(fs::exists(dir.path() / "one"));
    EXPECT_FALSE(eval<bool>("g_platform.spawnProcess(" + dir.lua("missing-program") + ", {})"));
    EXPECT_FALSE(eval<bool>("g_platform.spawnProcess('', {})"));
    // Only programs this client started can be ended.
    EXPECT_FALSE(eval<bool>("g_platform.killProcess('no-such-window-class')"));
}

TEST_F(PlatformTables, OpenerGetsOnlyWebAddressesAndExistingDirectories)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.path().empty());
    // The opener always starts: what comes back is the text check alone.
    struct Case
    {
        const char* url;
        bool opened;
    };
    const Case cases[] = {
        {"https://example.org/a?b=c", true},
        {"example.org", true}, // "http://" is put in front
        {"HTTP://EXAMPLE.ORG", true},
        {"file:///etc/passwd?http://x", false},
        {"javascript:alert(1)//https://x", false},
        {"http://a\\nb", false},
        {"", true}, // becomes "http://"
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval<bool>(std::string("g_platform.openUrl('") + c.url + "', true)"), c.opened) << c.url;

    // The deferred form answers at once for an accepted address and refuses the rest.
    EXPECT_TRUE(eval<bool>("g_platform.openUrl('https://example.org')"));
    EXPECT_FALSE(eval<bool>("g_platform.openUrl('file:///x?http://y')"));

    EXPECT_TRUE(eval<bool>("g_platform.openDir(" + dir.lua() + ", true)"));
    // An existing path that is a plain file, to show that openDir asks for a directory and not
    // just for something that exists.
    std::ofstream(dir.path() / "file") << "x";
    EXPECT_FALSE(eval<bool>("g_platform.openDir(" + dir.lua("file") + ", true)"));
    EXPECT_FALSE(eval<bool>("g_platform.openDir(" + dir.lua("missing") + ", true)"));
    // nil is answered with false here, not with a script error.
    EXPECT_FALSE(eval<bool>("g_platform.openDir(nil, true)"));

    // The address itself is acceptable, so the false result can only come from the start. The
    // second argument matters: the deferred form answers before the opener runs. TearDown sets the
    // harmless opener again.
    g_platform.setOpener((dir.path() / "no-such-opener").string());
    EXPECT_FALSE(eval<bool>("g_platform.openUrl('https://example.org', true)")) << "a failed start is no success";
}

TEST_F(PlatformTables, WindowAccessorsAgreeWithTheWindowState)
{
    // The state is fed in as window messages, so the expected numbers are known without moving a
    // real window.
    WindowMessage move;
    move.kind = WindowMessage::Move;
    move.x = 40;
    move.y = 50;
    g_window.processMessage(move);
    WindowMessage size;
    size.kind = WindowMessage::Size;
    size.sizeKind = WindowMessage::Restored;
    // In a Size message x and y carry the width and the height.
    size.x = 640;
    size.y = 400;
    g_window.processMessage(size);

    EXPECT_EQ(eval<int>("g_window.getX()"), 40);
    EXPECT_EQ(eval<int>("g_window.getY()"), 50);
    EXPECT_TRUE(eval<bool>("g_window.getPosition().x == g_window.getX() and g_window.getPosition().y == g_window.getY()"));
    EXPECT_EQ(eval<int>("g_window.getWidth()"), 640);
    EXPECT_EQ(eval<int>("g_window.getHeight()"), 400);
    EXPECT_TRUE(eval<bool>("g_window.getSize().width == g_window.getWidth() and g_window.getSize().height == g_window.getHeight()"));
    EXPECT_TRUE(eval<bool>("g_window.isVisible()"));
    EXPECT_TRUE(eval<bool>("g_window.getDisplaySize().width == g_window.getDisplayWidth() and "
                           "g_window.getDisplaySize().height == g_window.getDisplayHeight()"));
    // Compared with a small tolerance, since the value passes through a script number on its way
    // back.
    EXPECT_FLOAT_EQ(eval<float>("g_window.getDisplayDensity()"), g_window.getDisplayDensity());
    // The backend's own override answers.
    EXPECT_EQ(eval<std::string>("g_window.getPlatformType()"), g_window.getPlatformType());

    // Operations called on the main thread act at once.
    run("g_window.setTitle('Velmora title')");
    EXPECT_EQ(g_window.getTitle(), "Velmora title");
    run("g_window.setVerticalSync(true)");
    EXPECT_TRUE(g_window.isVerticalSync());
    // Vertical sync and fullscreen are both switched back off because g_window is shared; the poll
    // test asserts that the window is not fullscreen.
    run("g_window.setVerticalSync(false) g_window.setFullscreen(true)");
    EXPECT_TRUE(eval<bool>("g_window.isFullscreen()"));
    run("g_window.setFullscreen(false)");
    EXPECT_FALSE(eval<bool>("g_window.isFullscreen()"));
}

TEST_F(PlatformTables, KeyAndButtonCodesOutsideTheTablesAreNotAliases)
{
    // Key 44 is held so that a code wrongly reduced to 44 would be reported as pressed.
    g_window.processKeyDown(static_cast<Fw::Key>(44));
    EXPECT_TRUE(eval<bool>("g_window.isKeyPressed(44)"));
    // 300 and -212 narrow to 44 as bytes: they name no key.
    for (const char* key : {"150", "151", "200", "300", "-212", "-1"})
        EXPECT_FALSE(eval<bool>(std::string("g_window.isKeyPressed(") + key + ")")) << key;
    // Only the first code fits in a byte. The calls have no result to compare; they must simply
    // return without raising an error.
    run("g_window.setKeyDelay(200, 10) g_window.setKeyDelay(300, 10) g_window.setKeyDelay(-1, 10)");

    WindowMessage down;
    down.kind = WindowMessage::ButtonDown;
    down.button = Fw::MouseLeftButton;
    g_window.processMessage(down);
    EXPECT_TRUE(eval<bool>("g_window.isMouseButtonPressed(0)")) << "0 asks for any button";
    EXPECT_TRUE(eval<bool>("g_window.isMouseButtonPressed(1)"));
    EXPECT_TRUE(eval<bool>("g_mouse.isPressed(1)"));
    // The left button has code 1. 2 is a different button, 33 would match it if a bit shift
    // wrapped at 32, and 257 and -255 both narrow to 1 as bytes.
    for (const char* button : {"2", "33", "40", "257", "-255"}) {
        EXPECT_FALSE(eval<bool>(std::string("g_window.isMouseButtonPressed(") + button + ")")) << button;
        EXPECT_FALSE(eval<bool>(std::string("g_mouse.isPressed(") + button + ")")) << button;
    }

    // The copy keeps the button, so only the kind of message changes.
    WindowMessage up = down;
    up.kind = WindowMessage::ButtonUp;
    g_window.processMessage(up);
    // The release takes effect in the dispatcher, so the button may still count as pressed until
    // this poll.
    g_dispatcher.poll();
    EXPECT_FALSE(eval<bool>("g_window.isMouseButtonPressed(0)"));
    EXPECT_FALSE(eval<bool>("g_mouse.isPressed(0)"));
}

TEST_F(PlatformTables, PollFromAnotherThreadRunsOnTheMainThread)
{
    WindowMessage move;
    move.kind = WindowMessage::Move;
    move.x = 11;
    move.y = 22;
    g_window.processMessage(move);
    // The position is kept only for a window in its normal state, so the test would prove nothing
    // otherwise.
    ASSERT_FALSE(g_window.isMaximized() || g_window.isFullscreen());
    // The move alone must not have stored the position yet, or the later comparison could not tell
    // whether the poll ran.
    ASSERT_NE(g_window.getUnmaximizedPos(), Point(11, 22));

    // A poll keeps the unmaximized position with the current one.
    std::thread logic([this] { run("g_window.poll()"); });
    // Joining first means that the script call has returned before the window is read, so an
    // unchanged position shows that the work was queued, not that it was late.
    logic.join();
    EXPECT_NE(g_window.getUnmaximizedPos(), Point(11, 22)) << "the poll waits for the main thread";
    g_mainDispatcher.poll();
    EXPECT_EQ(g_window.getUnmaximizedPos(), Point(11, 22));
}

TEST_F(PlatformTables, MouseCursorNamesAndTheNativeFlag)
{
    // An unknown name gives -1, and pushing it is refused. Popping it must leave the cursor state
    // unchanged.
    EXPECT_EQ(eval<int>("g_mouse.getCursorId('never-added')"), -1);
    EXPECT_FALSE(eval<bool>("g_mouse.pushCursor('never-added')"));
    run("g_mouse.popCursor('never-added')");
    EXPECT_FALSE(eval<bool>("g_mouse.isCursorChanged()"));
    run("g_mouse.setUseNativeCursor(true)");
    EXPECT_TRUE(eval<bool>("g_mouse.isUsingNativeCursor()"));
    // Switched off again because g_mouse outlives the test.
    run("g_mouse.setUseNativeCursor(false)");
    EXPECT_FALSE(g_mouse.isUsingNativeCursor());
}

TEST_F(PlatformTables, WrongArgumentsAreScriptErrors)
{
    // Each call passes one value that cannot be converted: a table, text or a function for a
    // number, nil for the argument list, and text for a point.
    for (const char* call : {"g_window.isKeyPressed({})", "g_window.setKeyDelay('x', 1)", "g_mouse.isPressed(print)",
                             "g_platform.getDeviceShortName({})", "g_platform.spawnProcess('/bin/true', nil)",
                             "g_window.move('not a point')"}) {
        EXPECT_THROW(run(call), LuaException) << call;
    }
}
