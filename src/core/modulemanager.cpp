/*
 * Finds module descriptors, keeps the list of modules and loads, unloads and reloads them. Loaded
 * modules stand at the front of m_modules, the latest first, and the others go to the back; Module
 * reports its changes through updateModuleLoadOrder, so a walk from the front meets loaded
 * dependants before what they depend on. With live reload on, a timer on the logic thread hands
 * file checks to a pool thread, which posts the reload of a changed module back through
 * g_dispatcher.
 */
#include "core/modulemanager.h"

#include <algorithm>

#include "core/eventdispatcher.h"
#include "core/graphicalapplication.h"
#include "core/logger.h"
#include "core/qxmldocument.h"
#include "core/resourcemanager.h"
#include "core/threadpool.h"
#include "platform/platform.h"
#include "platform/platformwindow.h"

ModuleManager g_modules;

namespace {

// At most one live-reload file check exists at a time: set by the cycle on the
// logic thread, cleared by the check task when it ends.
std::atomic<bool> s_reloadCheckRunning{false};

// What a check task holds. Weak pointers: a module is never released (and its script
// references never touched) on a pool thread.
struct CheckedModule
{
    std::weak_ptr<Module> module;
    // Shared with m_watchedModules, so a time stored by one check is what the next check compares
    // with.
    std::vector<ModuleManager::FileInfoPtr> files;
};

int64_t currentFileTime(const std::string& path)
{
    return g_platform.getFileModificationTime(g_resources.getRealPath(path));
}

// Pool thread: finds the first changed file, records its time and posts the reload
// of its module to the logic thread.
void checkModuleFiles(const std::vector<CheckedModule>& modules)
{
    for (const CheckedModule& watched : modules) {
        for (const ModuleManager::FileInfoPtr& file : watched.files) {
            const int64_t time = currentFileTime(file->path);
            if (time <= file->lastWriteTime.load())
                continue;
            // Stored before the event is posted, so the next check does not report the same write
            // again.
            file->lastWriteTime.store(time);
            g_dispatcher.addEventEx("Event", [module = watched.module] {
                const ModulePtr target = module.lock();
                if (!target)
                    return;
                g_logger.info("Reloading " + target->getName());
                target->unload();
                target->load();
            });
            // One reload per check. Other changed files keep their old recorded times, so later
            // checks find them.
            return;
        }
    }
}

} // namespace

void ModuleManager::discoverModules()
{
    m_autoLoadModules.clear();
    for (const std::string& entry : g_resources.listDirectoryFiles("/")) {
        for (const std::string& name : g_resources.listDirectoryFiles("/" + entry)) {
            if (!g_resources.isFileType(name, "qxmod"))
                continue;
            const ModulePtr module = discoverModule("/" + entry + "/" + name);
            // emplace on a multimap goes after equal keys: discovery order is kept.
            if (module && module->isAutoLoad())
                m_autoLoadModules.emplace(module->getAutoLoadPriority(), module);
        }
    }
}

ModulePtr ModuleManager::discoverModule(const std::string& moduleFile)
{
    ModulePtr module;
    try {
        const QXMLDocumentPtr document = QXMLDocument::parse(moduleFile);
        const QXMLNodePtr moduleNode = document->at("Module");
        const std::string name = moduleNode->at("name")->value();

        // A known name gets its existing object refilled, so pointers held elsewhere stay valid.
        module = getModule(name);
        const bool isNew = !module;
        if (isNew)
            module = std::make_shared<Module>(name);
        module->discover(moduleNode);
        if (isNew)
            m_modules.push_back(module);
    } catch (const std::exception& e) {
        g_logger.error("Unable to discover module from file '{}': {}", moduleFile, e.what());
    }
    return module;
}

void ModuleManager::autoLoadModules(int maxPriority)
{
    // The multimap runs in ascending priority, so the first one above the limit ends the walk:
    // with 10, 50 and 9999 and a limit of 99, the first two are loaded.
    for (const auto& [priority, module] : m_autoLoadModules) {
        if (priority > maxPriority)
            break;
        module->load();
    }
}

void ModuleManager::ensureModuleLoaded(const std::string& moduleName)
{
    const ModulePtr module = getModule(moduleName);
    if (!module || !module->load())
        g_logger.fatal("Unable to load '{}' module", moduleName);
}

void ModuleManager::unloadModules()
{
    // A copy, because unload calls updateModuleLoadOrder, which moves entries of m_modules during
    // the walk. The latest loaded comes first, so dependants run their onUnload code while their
    // dependencies are still loaded.
    const auto modules = m_modules;
    for (const ModulePtr& module : modules)
        module->unload();
}

void ModuleManager::reloadModules()
{
    std::deque<ModulePtr> toLoad;
    // Each pass frees the dependencies whose dependants went in the pass before.
    for (int pass = 0; pass < 10; ++pass) {
        const auto modules = m_modules;
        for (const ModulePtr& module : modules) {
            if (module->isLoaded() && module->canReload()) {
                module->unload();
                // Pushing to the front reverses the unload order: if C needs B and B needs A, they
                // unload as C, B, A and load as A, B, C.
                toLoad.push_front(module);
            }
        }
    }
    for (const ModulePtr& module : toLoad)
        module->load();
}

ModulePtr ModuleManager::getModule(const std::string& moduleName)
{
    for (const ModulePtr& module : m_modules) {
        if (module->getName() == moduleName)
            return module;
    }
    return nullptr;
}

void ModuleManager::updateModuleLoadOrder(const ModulePtr& module)
{
    // The caller updates its loaded flag first, as that decides the end. It also passes a pointer
    // of its own rather than a reference into m_modules, whose element the erase destroys.
    const auto it = std::find(m_modules.begin(), m_modules.end(), module);
    if (it != m_modules.end())
        m_modules.erase(it);
    if (module->isLoaded())
        m_modules.push_front(module);
    else
        m_modules.push_back(module);
}

void ModuleManager::clear()
{
    m_modules.clear();
    m_autoLoadModules.clear();
    m_watchedModules.clear();
    m_currentModule.reset();
}

std::vector<ModulePtr> ModuleManager::getAutoLoadModules() const
{
    std::vector<ModulePtr> modules;
    for (const auto& entry : m_autoLoadModules)
        modules.push_back(entry.second);
    return modules;
}

void ModuleManager::enableAutoReload()
{
    // A second call would start a second timer and watch the same files twice.
    if (m_autoReloadEnabled)
        return;
    g_window.setTitle(g_app.getName() + " (LIVE RELOAD ENABLED)");
    m_autoReloadEnabled = true;

    for (const ModulePtr& module : m_modules) {
        if (!module->isReloadble())
            continue;
        // The folder is the module's name; files created later are not watched.
        WatchedModule watched{module, {}};
        for (const std::string& file : g_resources.listDirectoryFiles("/" + module->getName(), true, false, true)) {
            const int64_t time = currentFileTime(file);
            if (time > 0)
                watched.files.push_back(std::make_shared<FileInfo>(file, time));
        }
        if (watched.files.empty())
            g_logger.warning("ERROR: unable to find any file for module(" + module->getName() + ")");
        else
            m_watchedModules.push_back(std::move(watched));
    }

    g_dispatcher.cycleEvent([this] { startAutoReloadCheck(); }, 500);
}

bool ModuleManager::startAutoReloadCheck()
{
    // exchange sets the flag and answers its old value in one step; if the last check is still
    // running, this cycle is skipped instead of queuing another.
    if (s_reloadCheckRunning.exchange(true))
        return false;

    // The pool thread gets its own list, so it does not read m_watchedModules while the logic
    // thread may change it.
    std::vector<CheckedModule> modules;
    modules.reserve(m_watchedModules.size());
    for (const WatchedModule& watched : m_watchedModules)
        modules.push_back({watched.module, watched.files});

    if (!g_threadPool) {
        // The flag was claimed above and no task will clear it, so it is released here; otherwise
        // later cycles would be skipped.
        s_reloadCheckRunning.store(false);
        return true;
    }
    try {
        g_threadPool->detach([modules = std::move(modules)] {
            // Cleared however the check ends, so that later cycles can start another.
            struct ClearFlag
            {
                ~ClearFlag() { s_reloadCheckRunning.store(false); }
            } clearFlag;
            checkModuleFiles(modules);
        });
    } catch (const std::exception& e) {
        // The pool refuses work once it is being destroyed.
        s_reloadCheckRunning.store(false);
        g_logger.error("Unable to start the module file check: {}", e.what());
    }
    return true;
}

bool ModuleManager::isAutoReloadCheckRunning()
{
    return s_reloadCheckRunning.load();
}
