/*
 * Turns a descriptor node into a module and drives its life in the Lua state. discover fills the
 * settings, script paths and hook code. load then registers the sandbox table in package.loaded,
 * loads the dependencies, runs the scripts and the onLoad code, and finally loads the load-later
 * modules. unload runs the onUnload code, empties the sandbox and takes the registration back. The
 * constructor makes one sandbox table per module, which repeated loads reuse, and load and unload
 * both have g_modules reorder its list.
 */
#include "core/module.h"

#include <algorithm>
#include <chrono>

#include <lua.hpp>

#include "core/logger.h"
#include "core/modulemanager.h"
#include "core/resourcemanager.h"
#include "core/stdext/exception.h"
#include "core/stdext/path.h"
#include "core/stdext/string.h"
#include "script/luainterface.h"

namespace {

std::string childTextOr(const QXMLNodePtr& node, std::string_view tag)
{
    return node->childValueOr(tag, "none");
}

std::vector<std::string> childValues(const QXMLNodePtr& node, std::string_view tag)
{
    std::vector<std::string> values;
    if (const QXMLNodePtr list = node->get(tag)) {
        for (const QXMLNodePtr& child : list->children())
            values.push_back(child->value());
    }
    return values;
}

// The path without the extension of its last component.
std::string withoutExtension(std::string path)
{
    // A dot before the last slash belongs to a folder name and is kept: "/my.mod/init" stays as it
    // is, while "/my.mod/init.lua" becomes "/my.mod/init".
    const auto dot = path.rfind('.');
    const auto slash = path.rfind('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        path.erase(dot);
    return path;
}

bool contains(const std::vector<std::string>& list, const std::string& value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

Module::Module(const std::string& name) : m_name(name)
{
    if (!g_lua.isInitialized())
        return;
    // Reads of names the sandbox lacks fall through to the shared globals; writes stay.
    lua_State* L = g_lua.getLuaState();
    lua_newtable(L);
    lua_newtable(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, g_lua.getGlobalEnvRef());
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    m_sandboxRef = g_lua.ref();
    // Reference numbers have meaning within one state, so the generation is kept to tell later
    // whether m_sandboxRef still belongs to the running one.
    m_sandboxStateGeneration = g_lua.getStateGeneration();
}

Module::~Module()
{
    // A reference taken in a state that has since closed means nothing any more.
    if (m_sandboxRef >= 0 && g_lua.isInitialized() && m_sandboxStateGeneration == g_lua.getStateGeneration())
        g_lua.unref(m_sandboxRef);
}

DeviceType Module::deviceTypeFromName(const std::string& name)
{
    if (name == "desktop")
        return DeviceType::Desktop;
    if (name == "mobile")
        return DeviceType::Mobile;
    if (name == "console")
        return DeviceType::Console;
    return DeviceType::Unknown;
}

OperatingSystem Module::operatingSystemFromName(const std::string& name)
{
    if (name == "windows")
        return OperatingSystem::Windows;
    if (name == "linux")
        return OperatingSystem::Linux;
    if (name == "macos")
        return OperatingSystem::MacOS;
    if (name == "android")
        return OperatingSystem::Android;
    if (name == "ios")
        return OperatingSystem::IOS;
    return OperatingSystem::Unknown;
}

void Module::discover(const QXMLNodePtr& moduleNode)
{
    m_description = childTextOr(moduleNode, "description");
    m_author = childTextOr(moduleNode, "author");
    m_website = childTextOr(moduleNode, "website");
    m_version = childTextOr(moduleNode, "version");

    m_enabled = moduleNode->childValueOr<bool>("enabled", true);
    m_autoLoad = moduleNode->childValueOr<bool>("autoload", false);
    m_reloadable = moduleNode->childValueOr<bool>("reloadable", true);
    m_sandboxed = moduleNode->childValueOr<bool>("sandboxed", false);
    m_autoLoadPriority = moduleNode->childValueOr<int>("autoload-priority", 9999);

    for (const std::string& entry : childValues(moduleNode, "devices")) {
        const std::vector<std::string> parts = stdext::split(entry, ":");
        const DeviceType type = parts.empty() ? DeviceType::Unknown : deviceTypeFromName(parts[0]);
        const OperatingSystem os = parts.size() < 2 ? OperatingSystem::Unknown : operatingSystemFromName(parts[1]);
        m_devices.emplace_back(type, os);
    }

    for (std::string& name : childValues(moduleNode, "dependencies"))
        m_dependencies.push_back(std::move(name));

    if (const QXMLNodePtr scripts = moduleNode->get("scripts")) {
        for (const QXMLNodePtr& child : scripts->children()) {
            // Relative entries are resolved against the descriptor's own path. The extension goes
            // because runScriptsAndHook has guessFilePath work out the file from the bare path;
            // this also turns "*.lua" into "*".
            std::string path = withoutExtension(stdext::resolve_path(child->value(), scripts->source()));
            if (!path.ends_with('*')) {
                m_scripts.push_back(std::move(path));
                continue;
            }
            path.pop_back();
            if (path.ends_with('/'))
                path.pop_back();
            for (const std::string& file : g_resources.listDirectoryFiles(path, true, false, true)) {
                if (!g_resources.isFileType(file, "lua"))
                    continue;
                std::string script = file.substr(0, file.size() - 4);
                // A script listed before the wildcard keeps its earlier place and is not added
                // again: "init" followed by "*" runs init first, then the other files.
                if (!contains(m_scripts, script))
                    m_scripts.push_back(std::move(script));
            }
        }
    }

    for (std::string& name : childValues(moduleNode, "load-later"))
        m_loadLaterModules.push_back(std::move(name));

    if (const QXMLNodePtr hook = moduleNode->get("@onLoad")) {
        m_onLoadCode = hook->value();
        // A chunk name starting with "@" makes Lua print the rest as a file name, so errors in the
        // hook point to the descriptor and the tag.
        m_onLoadName = "@" + hook->source() + ":[" + hook->tag() + "]";
    }
    if (const QXMLNodePtr hook = moduleNode->get("@onUnload")) {
        m_onUnloadCode = hook->value();
        m_onUnloadName = "@" + hook->source() + ":[" + hook->tag() + "]";
    }
}

bool Module::matchesDevice() const
{
    if (m_devices.empty())
        return true;
    const Device current = g_platform.getDevice();
    // One matching filter is enough, and an Unknown half matches anything: an entry "mobile"
    // becomes (Mobile, Unknown) and admits a mobile device whatever its system.
    return std::any_of(m_devices.begin(), m_devices.end(), [&](const DeviceFilter& filter) {
        return (filter.first == DeviceType::Unknown || filter.first == current.type) &&
               (filter.second == OperatingSystem::Unknown || filter.second == current.os);
    });
}

bool Module::load()
{
    // True means no failure rather than loaded: a disabled module, or one for another device, also
    // answers true and so does not stop a module that depends on it.
    if (m_loaded || !m_enabled)
        return true;
    if (!matchesDevice())
        return true;

    const auto start = std::chrono::steady_clock::now();
    const ModulePtr self = std::static_pointer_cast<Module>(shared_from_this());
    g_modules.setCurrentModule(self);
    // Registered before the scripts run, so that a require of this module's name yields the
    // sandbox table instead of searching for a file.
    setPackageLoaded(true);

    try {
        loadDependencies();
        runScriptsAndHook();
    } catch (const stdext::exception& e) {
        setPackageLoaded(false);
        // The exception may have skipped the reset at the end of runScriptsAndHook; without this,
        // later scripts would run in this module's sandbox.
        if (m_sandboxed)
            g_lua.setThreadEnvironment(g_lua.getGlobalEnvRef());
        g_logger.error("Unable to load module '{}': {}", m_name, e.what());
        g_modules.setCurrentModule(nullptr);
        return false;
    }

    // Set before updateModuleLoadOrder, which reads it to choose the end of the list, and before
    // the load-later modules, which may depend on this one and would otherwise load it again.
    m_loaded = true;
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    g_logger.debug("Loaded module '{}' ({:.2f}s)", m_name, millis.count() / 1000.0);
    g_modules.updateModuleLoadOrder(self);

    for (const std::string& name : m_loadLaterModules) {
        const ModulePtr module = g_modules.getModule(name);
        if (!module)
            g_logger.error("Unable to find module '{}' required by '{}'", name, m_name);
        else if (!module->isLoaded())
            module->load();
    }

    g_modules.setCurrentModule(nullptr);
    return true;
}

void Module::loadDependencies()
{
    for (const std::string& name : m_dependencies) {
        if (name == m_name)
            throw stdext::exception("cannot depend on itself");
        const ModulePtr dependency = g_modules.getModule(name);
        if (!dependency)
            throw stdext::exception("dependency '{}' was not found", name);
        // Checked before loading: m_loaded stays false until the scripts have run, so with A
        // needing B and B needing A the two load calls would recurse without end.
        if (dependency->isDependingOn(m_name, true))
            throw stdext::exception("dependency '{}' is recursively depending on itself", name);
        if (!dependency->isLoaded() && !dependency->load())
            throw stdext::exception("dependency '{}' has failed to load", name);
    }
}

void Module::runScriptsAndHook()
{
    if (m_sandboxed)
        g_lua.setThreadEnvironment(m_sandboxRef);
    for (const std::string& script : m_scripts) {
        g_lua.loadScriptFile(g_resources.guessFilePath(script, "lua"));
        g_lua.protectedCall(0, 0);
    }
    if (!m_onLoadCode.empty())
        runHook(m_onLoadCode, m_onLoadName);
    if (m_sandboxed)
        g_lua.setThreadEnvironment(g_lua.getGlobalEnvRef());
}

void Module::runHook(const std::string& code, const std::string& chunkName)
{
    g_lua.loadBuffer(code, chunkName);
    if (m_sandboxed) {
        lua_State* L = g_lua.getLuaState();
        // lua_setfenv pops the table and makes it the environment of the compiled chunk below it,
        // leaving the chunk on top for protectedCall.
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_sandboxRef);
        lua_setfenv(L, -2);
    }
    g_lua.protectedCall(0, 0);
}

void Module::setPackageLoaded(bool toSandbox)
{
    lua_State* L = g_lua.getLuaState();
    const int top = lua_gettop(L);
    // The catch block of load can arrive here with the sandbox still in place; lua_getglobal
    // honours __index, so package is found in the shared globals all the same.
    lua_getglobal(L, "package");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "loaded");
        if (lua_istable(L, -1)) {
            if (toSandbox)
                lua_rawgeti(L, LUA_REGISTRYINDEX, m_sandboxRef);
            else
                lua_pushnil(L);
            lua_setfield(L, -2, m_name.c_str());
        }
    }
    lua_settop(L, top);
}

void Module::unload()
{
    if (!m_loaded)
        return;

    try {
        if (m_sandboxed)
            g_lua.setThreadEnvironment(m_sandboxRef);
        if (!m_onUnloadCode.empty())
            runHook(m_onUnloadCode, m_onUnloadName);
        if (m_sandboxed)
            g_lua.setThreadEnvironment(g_lua.getGlobalEnvRef());
    } catch (const stdext::exception& e) {
        if (m_sandboxed)
            g_lua.setThreadEnvironment(g_lua.getGlobalEnvRef());
        g_logger.error("Unable to unload module '{}': {}", m_name, e.what());
    }

    // Empty the sandbox; setting an existing field to nil is allowed while traversing.
    lua_State* L = g_lua.getLuaState();
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_sandboxRef);
    lua_pushnil(L);
    // lua_next leaves key and value. The value is dropped and the key copied for lua_rawset, which
    // consumes the copy and the nil, so the original key remains for the next step.
    while (lua_next(L, -2) != 0) {
        lua_pop(L, 1);
        lua_pushvalue(L, -1);
        lua_pushnil(L);
        lua_rawset(L, -4);
    }
    // lua_next has popped the last key, so just the table is left. Its metatable is untouched, and
    // the next load can use the same table with the shared globals still reachable.
    lua_pop(L, 1);

    setPackageLoaded(false);
    m_loaded = false;
    g_modules.updateModuleLoadOrder(std::static_pointer_cast<Module>(shared_from_this()));
}

bool Module::reload()
{
    // load returns at once while m_loaded is set, so unload has to come first. For a module that
    // was not loaded, unload does nothing and this is a plain load.
    unload();
    return load();
}

int Module::getSandbox(LuaInterface* lua)
{
    lua->getRef(m_sandboxRef);
    return 1;
}

bool Module::hasDependants()
{
    // Unloaded dependants do not count, nor do indirect ones: with C needing B and B needing A, A
    // is held by B alone.
    for (const ModulePtr& module : g_modules.getModules()) {
        if (module->isLoaded() && contains(module->getDependencies(), m_name))
            return true;
    }
    return false;
}

bool Module::isDependingOn(const std::string& name, bool recursive)
{
    if (contains(m_dependencies, name))
        return true;
    if (!recursive)
        return false;
    std::set<const Module*> visited;
    return isDependingOn(name, visited);
}

bool Module::isDependingOn(const std::string& name, std::set<const Module*>& visited)
{
    visited.insert(this);
    if (contains(m_dependencies, name))
        return true;
    for (const std::string& dependencyName : m_dependencies) {
        const ModulePtr dependency = g_modules.getModule(dependencyName);
        if (dependency && !visited.contains(dependency.get()) && dependency->isDependingOn(name, visited))
            return true;
    }
    return false;
}
