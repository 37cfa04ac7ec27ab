// g_app: the Application half first (before the services), the GraphicalApplication
// half after the framework classes, into the same table.
#include "bindings/buildinfo.h"
#include "bindings/luabindings.h"
#include "core/graphicalapplication.h"
#include "script/luabinder.h"

namespace luabindings {

using luabinder::bind_fun;

// Fills the script table g_app in two steps that share one table and one native object. The first
// step creates the table and binds the Application functions; the second adds the
// GraphicalApplication ones and creates nothing, so it has to run later. Functions that need the
// application are bound as members together with &g_app, and those that don't go through bind_fun
// alone. A script calls both kinds in the same way and never passes the application itself.
void registerApplicationTable()
{
    g_lua.registerGlobalTable("g_app");
    g_lua.bindSingletonFunction("g_app", "setName", &Application::setName, &g_app);
    g_lua.bindSingletonFunction("g_app", "setCompactName", &Application::setCompactName, &g_app);
    g_lua.bindSingletonFunction("g_app", "setOrganizationName", &Application::setOrganizationName, &g_app);
    g_lua.bindSingletonFunction("g_app", "isRunning", &Application::isRunning, &g_app);
    g_lua.bindSingletonFunction("g_app", "isStopping", &Application::isStopping, &g_app);
    g_lua.bindSingletonFunction("g_app", "getName", &Application::getName, &g_app);
    g_lua.bindSingletonFunction("g_app", "getCompactName", &Application::getCompactName, &g_app);
    g_lua.bindSingletonFunction("g_app", "getVersion", bind_fun(&Application::getVersion));
    // Build facts come from two places: compiler, date, type and arch from buildinfo, revision and
    // commit from Application. Scripts see them side by side in one flat table, so moving a
    // function between the two sources changes nothing for them as long as the script name stays.
    g_lua.bindSingletonFunction("g_app", "getBuildCompiler", bind_fun(&buildinfo::compiler));
    g_lua.bindSingletonFunction("g_app", "getBuildDate", bind_fun(&buildinfo::date));
    g_lua.bindSingletonFunction("g_app", "getBuildRevision", bind_fun(&Application::getBuildRevision));
    g_lua.bindSingletonFunction("g_app", "getBuildCommit", bind_fun(&Application::getBuildCommit));
    g_lua.bindSingletonFunction("g_app", "getBuildType", bind_fun(&buildinfo::type));
    g_lua.bindSingletonFunction("g_app", "getBuildArch", bind_fun(&buildinfo::arch));
    g_lua.bindSingletonFunction("g_app", "getOs", bind_fun(&Application::getOs));
    g_lua.bindSingletonFunction("g_app", "getStartupOptions", bind_fun([] { return g_app.getStartupOptions(); }));
    // The call is made on g_app itself, so the lookup of exit starts at that object's own type and
    // finds a redeclared version there before the one in Application. The lambda returns nothing,
    // so the script gets no result. The restart entry works the same way.
    g_lua.bindSingletonFunction("g_app", "exit", bind_fun([] { g_app.exit(); }));
    g_lua.bindSingletonFunction("g_app", "restart", bind_fun([] { g_app.restart(); }));
}

// Relies on registerApplicationTable having created g_app; the entries here join the ones already
// in it.
void registerGraphicalApplicationTable()
{
    g_lua.bindSingletonFunction("g_app", "isOnInputEvent", &GraphicalApplication::isOnInputEvent, &g_app);
    g_lua.bindSingletonFunction("g_app", "optimize", &GraphicalApplication::optimize, &g_app);
    g_lua.bindSingletonFunction("g_app", "forceEffectOptimization", &GraphicalApplication::forceEffectOptimization, &g_app);
    g_lua.bindSingletonFunction("g_app", "setDrawEffectOnTop", &GraphicalApplication::setDrawEffectOnTop, &g_app);
    g_lua.bindSingletonFunction("g_app", "getFps", &GraphicalApplication::getFps, &g_app);
    // A second script name for getFps: both entries call the same member, so a change to getFps
    // shows under both. The processing rate below has a member of its own.
    g_lua.bindSingletonFunction("g_app", "getGraphicsFps", &GraphicalApplication::getFps, &g_app);
    g_lua.bindSingletonFunction("g_app", "getProcessingFps", &GraphicalApplication::getProcessingFps, &g_app);
    g_lua.bindSingletonFunction("g_app", "getFramesDrawn", &GraphicalApplication::getFramesDrawn, &g_app);
    g_lua.bindSingletonFunction("g_app", "getMaxFps", &GraphicalApplication::getMaxFps, &g_app);
    g_lua.bindSingletonFunction("g_app", "setMaxFps", &GraphicalApplication::setMaxFps, &g_app);
    g_lua.bindSingletonFunction("g_app", "getTargetFps", &GraphicalApplication::getTargetFps, &g_app);
    g_lua.bindSingletonFunction("g_app", "setTargetFps", &GraphicalApplication::setTargetFps, &g_app);
    g_lua.bindSingletonFunction("g_app", "resetTargetFps", &GraphicalApplication::resetTargetFps, &g_app);
    g_lua.bindSingletonFunction("g_app", "isDrawingTexts", &GraphicalApplication::isDrawingTexts, &g_app);
    g_lua.bindSingletonFunction("g_app", "setDrawTexts", &GraphicalApplication::setDrawTexts, &g_app);
    g_lua.bindSingletonFunction("g_app", "setLoadingAsyncTexture", &GraphicalApplication::setLoadingAsyncTexture, &g_app);
    // The one entry in this half that comes from Application and is bound without the object.
    // Scripts see it only once this second step has run.
    g_lua.bindSingletonFunction("g_app", "isEncrypted", bind_fun(&Application::isEncrypted));
    g_lua.bindSingletonFunction("g_app", "isScaled", &GraphicalApplication::isScaled, &g_app);
    g_lua.bindSingletonFunction("g_app", "setHUDScale", &GraphicalApplication::setHUDScale, &g_app);
    g_lua.bindSingletonFunction("g_app", "setCreatureInformationScale", &GraphicalApplication::setCreatureInformationScale, &g_app);
    g_lua.bindSingletonFunction("g_app", "setAnimatedTextScale", &GraphicalApplication::setAnimatedTextScale, &g_app);
    g_lua.bindSingletonFunction("g_app", "setStaticTextScale", &GraphicalApplication::setStaticTextScale, &g_app);
    g_lua.bindSingletonFunction("g_app", "doScreenshot", &GraphicalApplication::doScreenshot, &g_app);
    g_lua.bindSingletonFunction("g_app", "doMapScreenshot", &GraphicalApplication::doMapScreenshot, &g_app);
}

} // namespace luabindings
