#pragma once
// The script modules of the client (g_modules): discovery of ".qxmod" descriptors,
// loading in auto-load order, the load-order list (most recently loaded first, so
// that unloading from the front unloads dependants before their dependencies),
// reloads and live reload. Logic thread; only the live-reload file check runs on a
// pool worker, which hands each reload back to g_dispatcher.
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/module.h"

class ModuleManager
{
public:
    // A watched file of live reload and the last write time seen for it (platform
    // file-time units). Shared by every copy of the watch list.
    struct FileInfo
    {
        FileInfo(std::string p, int64_t t) : path(std::move(p)), lastWriteTime(t) {}
        std::string path;
        std::atomic<int64_t> lastWriteTime;
    };
    using FileInfoPtr = std::shared_ptr<FileInfo>;
    struct WatchedModule
    {
        ModulePtr module;
        std::vector<FileInfoPtr> files;
    };

    void discoverModules();
    ModulePtr discoverModule(const std::string& moduleFile);
    void autoLoadModules(int maxPriority);
    void ensureModuleLoaded(const std::string& moduleName);
    void unloadModules();
    void reloadModules();
    ModulePtr getModule(const std::string& moduleName);
    std::deque<ModulePtr> getModules() { return m_modules; }
    ModulePtr getCurrentModule() { return m_currentModule; }
    void enableAutoReload();
    bool isAutoReloadEnabled() const { return m_autoReloadEnabled; }

    // Moves the module to the front of the list when it is loaded, else to the back.
    void updateModuleLoadOrder(const ModulePtr& module);
    void setCurrentModule(const ModulePtr& module) { m_currentModule = module; }
    // Forgets every module, the auto-load order and the watch list (at termination,
    // before the script state closes).
    void clear();

    // The modules of the auto-load order, lowest priority first.
    std::vector<ModulePtr> getAutoLoadModules() const;
    const std::vector<WatchedModule>& getWatchedModules() const { return m_watchedModules; }
    // What each live-reload cycle does: starts one file check on the pool unless one
    // is running. False when a check was still running.
    bool startAutoReloadCheck();
    // Whether a file check is queued or running.
    static bool isAutoReloadCheckRunning();

private:
    std::deque<ModulePtr> m_modules;
    std::multimap<int32_t, ModulePtr> m_autoLoadModules;
    ModulePtr m_currentModule;
    bool m_autoReloadEnabled = false;
    std::vector<WatchedModule> m_watchedModules;
};

extern ModuleManager g_modules;
