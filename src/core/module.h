#pragma once
// A script module: a folder of scripts described by a ".qxmod" file. Loads its
// dependencies first, runs its scripts (optionally inside a private global table,
// the sandbox, that falls back to the shared globals) and unloads again.
// Logic thread (it owns the script state); created by g_modules' discovery.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/qxmlnode.h"
#include "platform/platform.h"
#include "script/luaobject.h"

class LuaInterface;
class Module;
using ModulePtr = std::shared_ptr<Module>;

class Module : public LuaObject
{
public:
    using DeviceFilter = std::pair<DeviceType, OperatingSystem>;

    // Needs a running script state: the sandbox table is made here.
    explicit Module(const std::string& name);
    ~Module() override;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    bool load();
    void unload();
    bool reload();

    bool canUnload() { return m_loaded && m_reloadable && !hasDependants(); }
    bool canReload() { return m_reloadable && !hasDependants(); }
    bool isLoaded() const { return m_loaded; }
    bool isEnabled() const { return m_enabled; }
    bool isReloadble() const { return m_reloadable; }
    bool isSandboxed() const { return m_sandboxed; }
    bool isAutoLoad() const { return m_autoLoad; }
    int getAutoLoadPriority() const { return m_autoLoadPriority; }

    std::string getName() const { return m_name; }
    std::string getDescription() const { return m_description; }
    std::string getAuthor() const { return m_author; }
    std::string getWebsite() const { return m_website; }
    std::string getVersion() const { return m_version; }

    const std::vector<std::string>& getDependencies() const { return m_dependencies; }
    const std::vector<std::string>& getScripts() const { return m_scripts; }
    const std::vector<std::string>& getLoadLaterModules() const { return m_loadLaterModules; }
    const std::vector<DeviceFilter>& getDevices() const { return m_devices; }

    // Pushes the sandbox table; one result.
    int getSandbox(LuaInterface* lua);
    int getSandboxRef() const { return m_sandboxRef; }

    // Fills the module from the "Module" node of its descriptor. Lists are appended to.
    void discover(const QXMLNodePtr& moduleNode);
    // Whether the devices list admits the current device of g_platform.
    bool matchesDevice() const;
    // Some loaded module lists this one among its dependencies.
    bool hasDependants();
    // The name is among the dependencies, or (recursive) among theirs. Each module is
    // visited once, so a cycle elsewhere in the graph ends the search.
    bool isDependingOn(const std::string& name, bool recursive);

    // Device and operating-system codes of descriptor names; 0 for any other name.
    static DeviceType deviceTypeFromName(const std::string& name);
    static OperatingSystem operatingSystemFromName(const std::string& name);

private:
    bool isDependingOn(const std::string& name, std::set<const Module*>& visited);
    void loadDependencies();
    void runScriptsAndHook();
    void setPackageLoaded(bool toSandbox);
    void runHook(const std::string& code, const std::string& chunkName);

    bool m_enabled = true;
    bool m_loaded = false;
    bool m_autoLoad = false;
    bool m_reloadable = false;
    bool m_sandboxed = false;
    int32_t m_autoLoadPriority = 0;
    int m_sandboxRef = -1;
    uint32_t m_sandboxStateGeneration = 0;
    std::string m_onLoadName;
    std::string m_onLoadCode;
    std::string m_onUnloadName;
    std::string m_onUnloadCode;
    std::string m_name;
    std::string m_description;
    std::string m_author;
    std::string m_website;
    std::string m_version;
    std::vector<std::string> m_dependencies;
    std::vector<std::string> m_scripts;
    std::vector<std::string> m_loadLaterModules;
    std::vector<DeviceFilter> m_devices;
};
