// Process entry of the client: start-up in a fixed order, the main loop, and the
// shutdown of every subsystem in a fixed order. Everything here runs on the main
// thread; the global service objects already exist when main starts.
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "core/graphicalapplication.h"
#include "core/logger.h"
#include "core/resourcemanager.h"
#include "core/usage.h"
#include "game/map/map.h"
#include "game/map/minimap.h"
#include "game/session/client.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/things/attachedeffectmanager.h"
#include "game/things/paperdollmanager.h"
#include "game/things/spriteappearances.h"
#include "game/things/spritemanager.h"
#include "game/things/thingtypemanager.h"
#include "graphics/shadermanager.h"
#include "net/http.h"
#include "platform/platform.h"
#include "script/luainterface.h"

namespace {
std::string startTimeText()
{
    char buffer[64];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) && std::strftime(buffer, sizeof(buffer), "%b %d %Y %H:%M:%S", &local) > 0)
        return buffer;
    return "unknown";
}

const std::string& userDirOptionName()
{
    static const std::string name = "--user-dir=";
    return name;
}

// Runs the start script; on failure answers the script's own error, which names the
// file and the line ("/init.lua:12: ..."), without its call trace and prefix.
bool runStartScript(std::string& error)
{
    try {
        g_lua.loadScriptFile("init.lua");
        g_lua.protectedCall(0, 0);
        return true;
    } catch (const stdext::exception& e) {
        error = e.what();
        g_logger.error("Failed to load script 'init.lua': {}", error);
        const size_t trace = error.find("\nstack traceback:");
        if (trace != std::string::npos)
            error.resize(trace);
        const std::string_view prefix = "LUA ERROR:";
        if (error.compare(0, prefix.size(), prefix) == 0)
            error.erase(0, error.find_first_not_of(" \n", prefix.size()));
        return false;
    }
}
} // namespace

int main(int argc, char* argv[])
{
    std::vector<std::string> args(argv, argv + argc);

    g_logger.info("Application started at {}", startTimeText());

    g_platform.setDevice({DeviceType::Desktop, OperatingSystem::Windows});

    g_resources.init(args.empty() ? nullptr : args[0].c_str());
    if (!g_resources.loadExecutablePath()) {
        g_logger.error("Unable to find the path of the executable.");
        return 0;
    }

    for (const auto& arg : args) {
        if (arg.rfind(userDirOptionName(), 0) == 0) {
            const std::string dir = arg.substr(userDirOptionName().size());
            if (!dir.empty())
                g_resources.setUserDirOption(dir);
            break;
        }
    }

    // A newer copy of the executable beside this one takes over.
    if (g_resources.launchNewestExecutable(args))
        return 0;

    if (!g_resources.discoverWorkDir("init.lua"))
        g_logger.fatal(workDirNotFoundText("init.lua", g_resources.workDirCandidates()));

    for (const auto& arg : args) {
        if (arg == "--help" || arg == "-h" || arg == "/?") {
            const std::string text = usageText(args.empty() ? std::string() : args[0]);
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fflush(stdout);
            return 0;
        }
    }

    // g_client is a static object: the shared pointer must never delete it.
    std::shared_ptr<ApplicationDrawEvents> drawEvents(&g_client, [](ApplicationDrawEvents*) {});
    auto* context = new GraphicalApplicationContext(g_gameConfig.getSpriteSize(), drawEvents);

    g_app.init(args, context);

    Client::registerLuaFunctions();
    g_gameConfig.init();
    g_map.init();
    g_game.resetGameStates();
    g_spriteAppearances.reserveSheets(4000);
    g_things.init();
    g_http.init();

    if (std::string error; !runStartScript(error))
        g_logger.fatal("Unable to run script init.lua!\n{}\n(work directory {})", error, g_resources.getWorkDir());

    g_app.run();

    g_app.terminate();
    g_client.clearMapPanel();
    g_game.resetGameStates();
    g_game.dropProtocolGame();
    g_map.clean();
    g_minimap.clean();
    g_things.terminate();
    g_sprites.terminate();
    g_spriteAppearances.unload();
    g_shaders.terminate();
    g_paperdolls.clear();
    g_attachedEffects.clear();
    g_gameConfig.terminate();
    g_app.teardown();
    g_http.terminate();

    drawEvents.reset();
    args.clear();
    return 0;
}
