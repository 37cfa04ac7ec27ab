#pragma once
// The framework's script API, one function per table family, called in registration
// order by Application::registerLuaFunctions (main thread, before any script runs).
namespace luabindings {

void registerGlobalFunctions();

void registerApplicationTable();
void registerGraphicalApplicationTable();

void registerCryptTable();
void registerClockTable();
void registerLoggerTable();
void registerDispatcherTable();
void registerStatsTable();
void registerEventClasses();

void registerConfigsTable();
void registerConfigClass();

void registerResourcesTable();

void registerModulesTable();
void registerModuleClass();

void registerNetClasses();
void registerLoginHttpClass();
void registerHttpTable();
void registerProxyTable();
void registerPlatformTable();
void registerWindowTable();
void registerMouseTable();
void registerFontsTable();
void registerGraphicsTables();
void registerShadersTable();
void registerShaderClasses();
void registerUIWidgetClass();
void registerUIWidgetPropertyFunctions();
void registerUIManagerTable();
void registerUILayoutClasses();
void registerTextEditAndParticleClasses();
void registerHtmlTable();

void registerSoundTables();
// The client's addition to g_sounds: getDebugSnapshot, the sound state as nested tables.
void registerSoundSnapshotFunction();

} // namespace luabindings
