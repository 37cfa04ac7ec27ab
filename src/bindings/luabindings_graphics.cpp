// g_graphics, g_atlas, g_textures, g_shaders and the shader program classes.
#include <string>

#include "bindings/luabindings.h"
#include "core/eventdispatcher.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/graphics.h"
#include "graphics/paintershaderprogram.h"
#include "graphics/shadermanager.h"
#include "graphics/texturemanager.h"
#include "script/luabinder.h"

namespace luabindings {

using luabinder::bind_fun;

// Gives scripts access to the graphics services through four tables and to shader programs through
// two classes. Each table is created before its functions are bound, and nearly all of them go
// directly to a member of a shared native object. The exception is clearing the shaders, which
// only queues an event for the main thread and returns.
void registerGraphicsTables()
{
    g_lua.registerGlobalTable("g_graphics");
    g_lua.bindSingletonFunction("g_graphics", "getViewportSize", &Graphics::getViewportSize, &g_graphics);
    g_lua.bindSingletonFunction("g_graphics", "getVendor", &Graphics::getVendor, &g_graphics);
    g_lua.bindSingletonFunction("g_graphics", "getRenderer", &Graphics::getRenderer, &g_graphics);
    g_lua.bindSingletonFunction("g_graphics", "getVersion", &Graphics::getVersion, &g_graphics);

    // The statistics of the map pool's atlas, then of the foreground pool's.
    g_lua.registerGlobalTable("g_atlas");
    // No atlas object stands behind this table: both functions go to the draw pool manager, so
    // changes to these statistics belong in DrawPoolManager.
    g_lua.bindSingletonFunction("g_atlas", "getStats", &DrawPoolManager::getStats, &g_drawPools);
    g_lua.bindSingletonFunction("g_atlas", "getObjectCount", &DrawPoolManager::getObjectCount, &g_drawPools);

    g_lua.registerGlobalTable("g_textures");
    g_lua.bindSingletonFunction("g_textures", "preload", &TextureManager::preload, &g_textures);
    g_lua.bindSingletonFunction("g_textures", "clearCache", &TextureManager::clearCache, &g_textures);
    g_lua.bindSingletonFunction("g_textures", "liveReload", &TextureManager::liveReload, &g_textures);
}

void registerShadersTable()
{
    g_lua.registerGlobalTable("g_shaders");
    g_lua.bindSingletonFunction("g_shaders", "createShader", &ShaderManager::createShader, &g_shaders);
    g_lua.bindSingletonFunction("g_shaders", "createFragmentShader", &ShaderManager::createFragmentShader, &g_shaders);
    g_lua.bindSingletonFunction("g_shaders", "createFragmentShaderFromCode", &ShaderManager::createFragmentShaderFromCode, &g_shaders);
    g_lua.bindSingletonFunction("g_shaders", "setupMapShader", &ShaderManager::setupMapShader, &g_shaders);
    g_lua.bindSingletonFunction("g_shaders", "setupTextShader", &ShaderManager::setupTextShader, &g_shaders);
    g_lua.bindSingletonFunction("g_shaders", "setupItemShader", &ShaderManager::setupItemShader, &g_shaders);
    g_lua.bindSingletonFunction("g_shaders", "setupOutfitShader", &ShaderManager::setupOutfitShader, &g_shaders);
    g_lua.bindSingletonFunction("g_shaders", "setupMountShader", &ShaderManager::setupMountShader, &g_shaders);
    g_lua.bindSingletonFunction("g_shaders", "addMultiTexture", &ShaderManager::addMultiTexture, &g_shaders);
    g_lua.bindSingletonFunction("g_shaders", "setScreenShader", &ShaderManager::setScreenShader, &g_shaders);
    g_lua.bindSingletonFunction("g_shaders", "getShader", &ShaderManager::getShader, &g_shaders);
    // The programs own GL objects: they are dropped on the main thread, which owns
    // the context, at its next poll.
    g_lua.bindSingletonFunction("g_shaders", "clear", bind_fun([] {
        // The script goes on before the event has run, so a getShader call right after clear can
        // still find an old program. What counts is the state of g_shaders when the event runs,
        // not when clear was called. The lambda captures nothing, since g_shaders is global, so no
        // script value has to outlive the call.
        g_mainDispatcher.addEventEx("Event", [] { g_shaders.terminate(); });
    }));
}

void registerShaderClasses()
{
    // Without functions of its own: so that programs of this class can be handed over.
    g_lua.registerClass<ShaderProgram>("ShaderProgram");

    g_lua.registerClass<PainterShaderProgram>("PainterShaderProgram");
    // The cast picks the overload that takes a single string. Without it the name stands for a set
    // of overloads, and the template can't deduce which member type to bind. Keep the cast in step
    // with the native signature: if that overload changes, this line stops compiling.
    g_lua.bindClassMemberFunction<PainterShaderProgram>(
        "addMultiTexture", static_cast<void (PainterShaderProgram::*)(const std::string&)>(&PainterShaderProgram::addMultiTexture));
}

} // namespace luabindings
