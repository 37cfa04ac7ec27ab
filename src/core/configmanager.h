#pragma once
// The settings document, the further loaded settings documents and the values of
// "config.ini". Scripts use it on the logic thread; init and terminate run on the
// main thread while no script runs. No locks.
#include <string>
#include <vector>

#include "core/config.h"
#include "core/startupconfig.h"

class ConfigManager
{
public:
    // Application start-up: a new, empty settings document, then "config.ini".
    void init();
    // Application teardown, before the virtual file system goes: saves the settings
    // document under its name when it has one, then forgets every document.
    void terminate();

    const ConfigPtr& getSettings() const { return m_settings; }
    ConfigPtr loadSettings(const std::string& fileName);
    ConfigPtr load(const std::string& fileName);
    ConfigPtr create(const std::string& fileName);
    bool unload(const std::string& fileName);
    void saveSettings();
    // The loaded document of that file name, or empty.
    ConfigPtr get(const std::string& fileName) const;
    const std::vector<ConfigPtr>& getConfigs() const { return m_configs; }

    // Reads the start-up values from an INI file of the virtual file system; keeps
    // the present values on any failure (logged) and never throws.
    void loadPublicConfig(const std::string& fileName);
    const StartupConfig& getStartupConfig() const { return m_startup; }
    uint16_t getMaxAtlasSize() const { return m_startup.maxAtlasSize; }
    int16_t getMapAtlasSize() const { return m_startup.mapAtlasSize; }
    int16_t getForegroundAtlasSize() const { return m_startup.foregroundAtlasSize; }

private:
    ConfigPtr m_settings;
    std::vector<ConfigPtr> m_configs;
    StartupConfig m_startup;
};

extern ConfigManager g_configs;
