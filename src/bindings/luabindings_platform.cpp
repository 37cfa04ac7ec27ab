// g_platform, g_window and g_mouse. Scripts run on the logic thread while the
// window belongs to the main thread: every window operation that changes it posts
// its work there itself, and poll is posted here.
#include "bindings/luabindings.h"
#include "core/eventdispatcher.h"
#include "platform/mouse.h"
#include "platform/platform.h"
#include "platform/platformwindow.h"
#include "script/luabinder.h"

// The device record reaches scripts as {type = n, os = n}.
int luavalue_push(const Device& device)
{
    // Both pushes below go to the stack of this one shared state, and the finished table is left
    // on top of it for the caller.
    lua_State* L = g_lua.getLuaState();
    // Room for no array entries and two named ones, matching the two lua_setfield calls. The
    // numbers are only a size hint, so a third field would still work, at the cost of the table
    // growing. A new table is made on each call, so a script that edits its copy leaves the C++
    // record alone.
    lua_createtable(L, 0, 2);
    // Scripts get the numeric value and no name, so renumbering the values behind type or os
    // changes what existing scripts compare against.
    lua_pushinteger(L, static_cast<lua_Integer>(device.type));
    // The number is on top at -1, which puts the table at -2. lua_setfield pops the number, so the
    // table is on top again for the next field.
    lua_setfield(L, -2, "type");
    lua_pushinteger(L, static_cast<lua_Integer>(device.os));
    lua_setfield(L, -2, "os");
    // The count of values left for the caller: just the table, since each lua_setfield took its
    // own value off.
    return 1;
}

namespace luabindings {

using luabinder::bind_fun;

namespace {
// Key and button numbers come from scripts as plain numbers: they are checked
// before they narrow to the 8-bit codes, so 300 is no alias of key 44 and no
// button shifts a bit past the mask.
bool isKeyCode(int key) { return key >= 0 && key < PlatformWindow::KeyCount; }
// Button 31 is the last that fits a 32-bit mask; 32 and -1 are refused. The button tests of
// g_window and g_mouse share this function, so both tables accept the same range.
bool isButtonCode(int button) { return button >= 0 && button < 32; }
} // namespace

// Makes the g_platform table and fills it, each entry pairing the name scripts call with a member
// pointer and the address of the global object to call it on. The string is the contract with
// scripts: a C++ method can be renamed freely as long as its string stays. A plain &Platform::name
// also needs the method to have a single overload, or the compiler can't tell which one is meant.
void registerPlatformTable()
{
    // Comes before the bindings, which refer to the table by its name. The compiler doesn't
    // compare these strings, so a misspelt table name on one line would still build.
    g_lua.registerGlobalTable("g_platform");
    g_lua.bindSingletonFunction("g_platform", "spawnProcess", &Platform::spawnProcess, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "getProcessId", &Platform::getProcessId, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "isProcessRunning", &Platform::isProcessRunning, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "copyFile", &Platform::copyFile, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "fileExists", &Platform::fileExists, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "removeFile", &Platform::removeFile, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "killProcess", &Platform::killProcess, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "getTempPath", &Platform::getTempPath, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "openUrl", &Platform::openUrl, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "getCPUName", &Platform::getCPUName, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "getTotalSystemMemory", &Platform::getTotalSystemMemory, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "getMemoryUsage", &Platform::getMemoryUsage, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "getOSName", &Platform::getOSName, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "getFileModificationTime", &Platform::getFileModificationTime, &g_platform);
    // A Device result becomes a script table through the luavalue_push at the top, so scripts read
    // device.type and device.os as fields rather than calling methods on an object.
    g_lua.bindSingletonFunction("g_platform", "getDevice", &Platform::getDevice, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "getDeviceShortName", &Platform::getDeviceShortName, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "getOsShortName", &Platform::getOsShortName, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "isDesktop", &Platform::isDesktop, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "isMobile", &Platform::isMobile, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "isBrowser", &Platform::isBrowser, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "isConsole", &Platform::isConsole, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "openDir", &Platform::openDir, &g_platform);
}

// The virtual operations are bound through their member pointers, so each call
// runs the window backend's own.
void registerWindowTable()
{
    // The table has to exist before the entries below are added. Most of them are direct member
    // pointers; a lambda stands in where the thread or the range of an argument must be dealt with
    // first.
    g_lua.registerGlobalTable("g_window");
    g_lua.bindSingletonFunction("g_window", "move", &PlatformWindow::move, &g_window);
    g_lua.bindSingletonFunction("g_window", "resize", &PlatformWindow::resize, &g_window);
    g_lua.bindSingletonFunction("g_window", "show", &PlatformWindow::show, &g_window);
    g_lua.bindSingletonFunction("g_window", "hide", &PlatformWindow::hide, &g_window);
    // The message pump and the key state belong to the main thread: a script on the
    // logic thread gets its poll run there (at once when it is the main thread).
    g_lua.bindSingletonFunction("g_window", "poll", bind_fun([] { g_mainDispatcher.addEvent([] { g_window.poll(); }); }));
    // Needs no dispatcher call around it, unlike poll: the operations that change the window post
    // their own work to the main thread, and wrapping them here would only queue them twice.
    g_lua.bindSingletonFunction("g_window", "maximize", &PlatformWindow::maximize, &g_window);
    g_lua.bindSingletonFunction("g_window", "restoreMouseCursor", &PlatformWindow::restoreMouseCursor, &g_window);
    g_lua.bindSingletonFunction("g_window", "setSystemCursor", &PlatformWindow::setSystemCursor, &g_window);
    g_lua.bindSingletonFunction("g_window", "showMouse", &PlatformWindow::showMouse, &g_window);
    g_lua.bindSingletonFunction("g_window", "hideMouse", &PlatformWindow::hideMouse, &g_window);
    g_lua.bindSingletonFunction("g_window", "setTitle", &PlatformWindow::setTitle, &g_window);
    g_lua.bindSingletonFunction("g_window", "setMouseCursor", &PlatformWindow::setMouseCursor, &g_window);
    g_lua.bindSingletonFunction("g_window", "setMinimumSize", &PlatformWindow::setMinimumSize, &g_window);
    g_lua.bindSingletonFunction("g_window", "setFullscreen", &PlatformWindow::setFullscreen, &g_window);
    g_lua.bindSingletonFunction("g_window", "setVerticalSync", &PlatformWindow::setVerticalSync, &g_window);
    g_lua.bindSingletonFunction("g_window", "setIcon", &PlatformWindow::setIcon, &g_window);
    g_lua.bindSingletonFunction("g_window", "setClipboardText", &PlatformWindow::setClipboardText, &g_window);
    // The getters are called directly and not posted: an event put in a dispatcher runs later and
    // has no way to hand its result back to the script that asked.
    g_lua.bindSingletonFunction("g_window", "getDisplaySize", &PlatformWindow::getDisplaySize, &g_window);
    g_lua.bindSingletonFunction("g_window", "getClipboardText", &PlatformWindow::getClipboardText, &g_window);
    g_lua.bindSingletonFunction("g_window", "getPlatformType", &PlatformWindow::getPlatformType, &g_window);
    g_lua.bindSingletonFunction("g_window", "getDisplayWidth", &PlatformWindow::getDisplayWidth, &g_window);
    g_lua.bindSingletonFunction("g_window", "getDisplayHeight", &PlatformWindow::getDisplayHeight, &g_window);
    g_lua.bindSingletonFunction("g_window", "getUnmaximizedSize", &PlatformWindow::getUnmaximizedSize, &g_window);
    g_lua.bindSingletonFunction("g_window", "getSize", &PlatformWindow::getSize, &g_window);
    g_lua.bindSingletonFunction("g_window", "getWidth", &PlatformWindow::getWidth, &g_window);
    g_lua.bindSingletonFunction("g_window", "getHeight", &PlatformWindow::getHeight, &g_window);
    g_lua.bindSingletonFunction("g_window", "getUnmaximizedPos", &PlatformWindow::getUnmaximizedPos, &g_window);
    g_lua.bindSingletonFunction("g_window", "getPosition", &PlatformWindow::getPosition, &g_window);
    g_lua.bindSingletonFunction("g_window", "getX", &PlatformWindow::getX, &g_window);
    g_lua.bindSingletonFunction("g_window", "getY", &PlatformWindow::getY, &g_window);
    g_lua.bindSingletonFunction("g_window", "getMousePosition", &PlatformWindow::getMousePosition, &g_window);
    g_lua.bindSingletonFunction("g_window", "getKeyboardModifiers", &PlatformWindow::getKeyboardModifiers, &g_window);
    // The parameter is a plain int and not Fw::Key, so the script's number is still whole when it
    // is tested. Were it already narrowed to 8 bits, -1 would have become 255 and could pass as a
    // real key.
    g_lua.bindSingletonFunction("g_window", "isKeyPressed", bind_fun([](int key) {
        // The && stops at the first false, so a number out of range answers false without the cast
        // being made or the window being asked. For -1 the test key >= 0 fails and the script
        // simply sees a key that isn't pressed.
        return isKeyCode(key) && g_window.isKeyPressed(static_cast<Fw::Key>(key));
    }));
    // As with keys, the number is taken as an int and tested before the cast. Button 40 fails
    // button < 32 and gives false; button 0 passes and its state is looked up.
    g_lua.bindSingletonFunction("g_window", "isMouseButtonPressed", bind_fun([](int button) {
        return isButtonCode(button) && g_window.isMouseButtonPressed(static_cast<Fw::MouseButton>(button));
    }));
    g_lua.bindSingletonFunction("g_window", "isVisible", &PlatformWindow::isVisible, &g_window);
    g_lua.bindSingletonFunction("g_window", "isFullscreen", &PlatformWindow::isFullscreen, &g_window);
    g_lua.bindSingletonFunction("g_window", "isMaximized", &PlatformWindow::isMaximized, &g_window);
    g_lua.bindSingletonFunction("g_window", "hasFocus", &PlatformWindow::hasFocus, &g_window);
    g_lua.bindSingletonFunction("g_window", "getDisplayDensity", &PlatformWindow::getDisplayDensity, &g_window);
    // Returns nothing, so a key out of range is ignored without the script being told. Only the
    // key is tested here: the delay is already a uint8_t when the lambda gets it, which limits it
    // to 0 to 255.
    g_lua.bindSingletonFunction("g_window", "setKeyDelay", bind_fun([](int key, uint8_t delay) {
        if (isKeyCode(key))
            g_window.setKeyDelay(static_cast<Fw::Key>(key), delay);
    }));
}

// Builds g_mouse in the same way as the other two tables. Only isPressed needs a lambda, because
// it is the one entry that takes a button number from the script.
void registerMouseTable()
{
    g_lua.registerGlobalTable("g_mouse");
    g_lua.bindSingletonFunction("g_mouse", "loadCursors", &Mouse::loadCursors, &g_mouse);
    g_lua.bindSingletonFunction("g_mouse", "addCursor", &Mouse::addCursor, &g_mouse);
    g_lua.bindSingletonFunction("g_mouse", "pushCursor", &Mouse::pushCursor, &g_mouse);
    g_lua.bindSingletonFunction("g_mouse", "popCursor", &Mouse::popCursor, &g_mouse);
    g_lua.bindSingletonFunction("g_mouse", "isCursorChanged", &Mouse::isCursorChanged, &g_mouse);
    g_lua.bindSingletonFunction("g_mouse", "setUseNativeCursor", &Mouse::setUseNativeCursor, &g_mouse);
    g_lua.bindSingletonFunction("g_mouse", "isUsingNativeCursor", &Mouse::isUsingNativeCursor, &g_mouse);
    g_lua.bindSingletonFunction("g_mouse", "isPressed", bind_fun([](int button) {
        // Button 31 is passed on to g_mouse, while 32 or -1 gives false without reaching it, the
        // same answers g_window.isMouseButtonPressed gives for those numbers out of range.
        return isButtonCode(button) && g_mouse.isPressed(static_cast<Fw::MouseButton>(button));
    }));
    g_lua.bindSingletonFunction("g_mouse", "getCursorId", &Mouse::getCursorId, &g_mouse);
}

} // namespace luabindings
