#pragma once
// The framework's application base: names, start-up options, exit-signal handling,
// the order in which the framework's services start and stop, and the exit, close
// and restart requests. init/terminate/teardown run on the main thread; exit, close
// and restart on the logic thread (scripts).
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/applicationcontext.h"
#include "script/luainterface.h"
#include "script/luacallouts.h"

class Application
{
public:
    Application();
    virtual ~Application();

    virtual void init(std::vector<std::string>& args, ApplicationContext* context);
    virtual void terminate();
    virtual void teardown();
    virtual void run() = 0;
    virtual void poll();
    virtual bool exit();
    virtual bool close();
    virtual void restart();

    void setName(std::string name) { m_appName = std::move(name); }
    // The resource manager names the per-user directory after these.
    void setCompactName(std::string name);
    void setOrganizationName(std::string name);

    bool isRunning() const { return m_running.load(); }
    bool isStopping() const { return m_stopping.load(); }
    bool isTerminated() const { return m_terminated.load(); }
    const std::string& getName() const { return m_appName; }
    const std::string& getCompactName() const { return m_compactName; }
    const std::string& getOrganizationName() const { return m_organizationName; }
    const std::string& getCharset() const { return m_charset; }
    const std::string& getStartupOptions() const { return m_startupOptions; }
    const std::vector<std::string>& getStartupArgs() const { return m_startupArgs; }
    ApplicationContext* getContext() const { return m_context.get(); }

    static std::string getOs() { return "windows"; }
    static std::string getVersion() { return "4.x"; }
    static std::string getBuildCommit() { return "desenv"; }
    static std::string getBuildRevision() { return "0.000"; }
    static bool isEncrypted() { return false; }

    // The options text of the start-up arguments: each argument after the first as
    // a blank followed by the argument.
    static std::string buildStartupOptions(const std::vector<std::string>& args);
    // The same text as it may be logged: values of secret options are hidden.
    static std::string redactStartupOptions(const std::vector<std::string>& args);

    // Set (once) by the SIGINT/SIGTERM handler; the main loop turns it into a close
    // request on the logic thread.
    static bool takeExitSignal();
    static void exitSignalHandler(int sig);

protected:
    void registerLuaFunctions();
    // Posts the close request for a pending exit signal (main thread).
    void handleExitSignal();
    // Calls the script field of g_app by name; its boolean answer (false when the
    // field is missing or answers nothing).
    template<typename... T>
    bool raiseScriptEvent(const std::string& field, const T&... args);
    void startProxyThread();
    void stopProxyThread();

    std::string m_charset = "cp1252";
    std::string m_organizationName = "dade";
    std::string m_appName = "Velmora - Solace";
    std::string m_compactName = "velmora";
    std::string m_startupOptions;
    std::vector<std::string> m_startupArgs;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_terminated{false};
    std::atomic<bool> m_stopping{false};
    std::unique_ptr<ApplicationContext> m_context;
};

template<typename... T>
bool Application::raiseScriptEvent(const std::string& field, const T&... args)
{
    // The application may run without an interpreter (tests, early start-up failures).
    if (!g_lua.isInitialized())
        return false;
    return g_lua.callGlobalField<bool>("g_app", field, args...);
}
