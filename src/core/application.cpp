#include "core/application.h"

#include <chrono>
#include <clocale>
#include <csignal>
#include <malloc.h>
#include <thread>

#include "core/configmanager.h"
#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/modulemanager.h"
#include "core/resourcemanager.h"
#include "core/clock.h"
#include "core/threadpool.h"
#include "net/connection.h"
#include "net/proxymanager.h"
#include "platform/crashhandler.h"
#include "platform/platform.h"
#include "script/luainterface.h"

namespace {
std::atomic<bool> s_exitSignalPending{false};
std::atomic<bool> s_exitSignalSeen{false};
std::thread s_proxyThread;
std::atomic<bool> s_proxyThreadStarted{false};
// How long the proxy thread may go on after the proxies and sessions were told to end.
constexpr std::chrono::milliseconds ProxyDrainTime{100};
} // namespace

Application::Application() = default;

void Application::setCompactName(std::string name)
{
    g_resources.setCompactName(name);
    m_compactName = std::move(name);
}

void Application::setOrganizationName(std::string name)
{
    g_resources.setOrganizationName(name);
    m_organizationName = std::move(name);
}
Application::~Application() = default;

std::string Application::buildStartupOptions(const std::vector<std::string>& args)
{
    std::string options;
    for (size_t i = 1; i < args.size(); ++i)
        options += " " + args[i];
    return options;
}

std::string Application::redactStartupOptions(const std::vector<std::string>& args)
{
    // "--encrypt <password>" (and "--encrypt=<password>") carry a secret.
    static const std::string secret = "--encrypt";
    std::string options;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (i > 1 && args[i - 1] == secret)
            options += " ***";
        else if (arg.rfind(secret + "=", 0) == 0)
            options += " " + secret + "=***";
        else
            options += " " + arg;
    }
    return options;
}

void Application::exitSignalHandler(int sig)
{
    // Only an async-signal-safe store here: the main loop posts the close request.
    if (sig != SIGINT && sig != SIGTERM)
        return;
    if (!s_exitSignalSeen.exchange(true))
        s_exitSignalPending.store(true);
}

bool Application::takeExitSignal() { return s_exitSignalPending.exchange(false); }

void Application::handleExitSignal()
{
    if (!takeExitSignal() || m_stopping || m_terminated)
        return;
    g_dispatcher.addEventEx("Event", [this] { close(); });
}

namespace {
// Free heap memory the process keeps rather than hands back (see init).
constexpr int HeapTrimThreshold = 64 << 20;
} // namespace

void Application::init(std::vector<std::string>& args, ApplicationContext* context)
{
    m_context.reset(context);

    // A drawn frame takes and gives back some megabytes of the main heap (the
    // software GL driver's per-frame buffers among them). With the C library's own
    // threshold the heap's top is handed back to the system after each frame and
    // taken again, page by page, in the next: most of the main thread's time on a
    // software renderer. Free memory up to this much stays with the process.
    mallopt(M_TRIM_THRESHOLD, HeapTrimThreshold);

    struct sigaction sa {};
    sa.sa_handler = &Application::exitSignalHandler;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // A write to a socket the peer has closed must give the writer its error (EPIPE),
    // never end the process: not every library sends with MSG_NOSIGNAL (a TLS layer
    // writes to its socket directly). Kept for the whole process, past the teardown.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    installCrashHandler();

    std::setlocale(LC_ALL, "C");

    g_dispatcher.init();
    g_mapDispatcher.init();
    g_mainDispatcher.init();

    const std::string options = buildStartupOptions(args);
    if (!options.empty())
        g_logger.info("Startup options: {}", redactStartupOptions(args));
    m_startupOptions = options;
    m_startupArgs = args;

    if (options.size() >= 7 && options.find("-mobile") != std::string::npos)
        g_platform.setDevice({DeviceType::Mobile, OperatingSystem::Android});

    g_configs.init();

    g_lua.init();
    registerLuaFunctions();

    startProxyThread();
}

void Application::startProxyThread()
{
    if (s_proxyThreadStarted.exchange(true))
        return;
    s_proxyThread = std::thread([] { g_proxy.runIoThread(); });
}

void Application::stopProxyThread()
{
    if (!s_proxyThreadStarted.exchange(false))
        return;
    // Every session and proxy is told to end; their endings run on the proxy thread
    // in the next moments, and what is still pending after that is abandoned.
    g_proxy.clear();
    g_proxy.releaseKeepAlive();
    std::this_thread::sleep_for(ProxyDrainTime);
    g_proxy.stop();
    if (s_proxyThread.joinable())
        s_proxyThread.join();

    // Abandoned proxy work holds sessions, and a session's callbacks hold the
    // protocol it carries: released now (see teardown).
    g_proxy.discardPendingWork();
}

void Application::poll()
{
    g_clock.update();
    Connection::poll();
    g_dispatcher.poll();
    Connection::poll();
    g_clock.update();
}

void Application::terminate()
{
    raiseScriptEvent("onTerminate");

    poll();
    Application::poll();

    g_mapDispatcher.shutdown();
    g_dispatcher.shutdown();
    g_mainDispatcher.shutdown();

    g_modules.unloadModules();
    g_modules.clear();

    g_lua.collectFully();
}

void Application::teardown()
{
    Connection::terminate();
    g_configs.terminate();
    // Work handed to the pool in the last moments (a screenshot being encoded, a
    // file being saved) still needs the file system: let it finish first.
    if (g_threadPool)
        g_threadPool->waitForTasks();
    g_resources.terminate();
    g_lua.terminate();
    stopProxyThread();
    // An ended relay session hands its protocol to the network I/O service to be
    // released there, and a protocol's destructor ends its session through g_proxy:
    // what that service still holds goes now, while g_proxy exists, and not when the
    // static I/O services are destroyed after main has returned.
    g_ioService.discardPendingWork();
    destroyThreadPool();

    m_terminated = true;
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
}

bool Application::exit()
{
    const bool answer = raiseScriptEvent("onExit");
    m_stopping = true;
    return answer;
}

bool Application::close()
{
    if (!raiseScriptEvent("onClose"))
        return exit();
    return true;
}

void Application::restart()
{
    raiseScriptEvent("onRestart");
    g_platform.spawnProcess(g_resources.getExecutablePath().string(), m_startupArgs);
    exit();
}
