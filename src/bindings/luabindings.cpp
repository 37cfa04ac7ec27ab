/*
 * Fills the script environment with the framework's tables and classes by running the luabindings
 * registration functions in one fixed sequence. The calls exchange no values; what links them is
 * the environment they add to, so a new call is placed by what must already exist there.
 */
#include "bindings/luabindings.h"

#include "core/application.h"

// Every script base before the classes naming it, every table before its functions.
void Application::registerLuaFunctions()
{
    using namespace luabindings;

    registerGlobalFunctions();

    registerApplicationTable();
    registerCryptTable();
    registerClockTable();
    registerConfigsTable();
    registerLoggerTable();

    registerModulesTable();
    registerDispatcherTable();
    registerResourcesTable();
    registerStatsTable();

    registerConfigClass();
    registerModuleClass();
    registerEventClasses();
    registerLoginHttpClass();

    registerHttpTable();
    registerProxyTable();

    registerGraphicalApplicationTable();

    registerNetClasses();
    registerPlatformTable();
    registerWindowTable();
    registerMouseTable();
    registerFontsTable();
    registerGraphicsTables();
    registerShadersTable();
    registerShaderClasses();
    registerUIWidgetClass();
    registerUIManagerTable();
    registerUILayoutClasses();
    registerTextEditAndParticleClasses();
    registerHtmlTable();
    // Creates g_sounds, which the client extends through registerSoundSnapshotFunction, a function
    // not called in this sequence.
    registerSoundTables();
}
