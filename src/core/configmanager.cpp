/*
 * Owns the settings document, the list of further documents and the start-up values read from the
 * INI file. init has to come first: without a settings document loadSettings returns null and
 * saveSettings does nothing. Listed documents are shared by file name, since load asks get before
 * it reads a file and create goes through load; they leave the list through unload or terminate.
 */
#include "core/configmanager.h"

#include <algorithm>
#include <exception>

#include "core/logger.h"
#include "core/resourcemanager.h"

ConfigManager g_configs;

void ConfigManager::init()
{
    m_settings = std::make_shared<Config>();
    loadPublicConfig("config.ini");
}

void ConfigManager::terminate()
{
    if (m_settings) {
        // save() keeps a settings file that could not be read at start-up as it is.
        if (!m_settings->getFileName().empty())
            m_settings->save();
        // Unloaded explicitly, because a caller may still hold the shared pointer and the reset
        // below only drops this reference.
        m_settings->unload();
        m_settings.reset();
    }
    for (const ConfigPtr& config : m_configs)
        config->unload();
    m_configs.clear();
}

ConfigPtr ConfigManager::loadSettings(const std::string& fileName)
{
    if (fileName.empty()) {
        g_logger.error("Must provide a configuration file to load.");
        return nullptr;
    }
    if (!m_settings)
        return nullptr;
    // On success this is the same object getSettings returns, not a new document, and it does not
    // join m_configs.
    return m_settings->load(fileName) ? m_settings : nullptr;
}

ConfigPtr ConfigManager::load(const std::string& fileName)
{
    if (fileName.empty()) {
        g_logger.error("Must provide a configuration file to load.");
        return nullptr;
    }
    // A second load of the same name returns the listed object without reading the file again, so
    // its callers share their changes.
    if (ConfigPtr loaded = get(fileName))
        return loaded;

    auto config = std::make_shared<Config>();
    if (!config->load(fileName))
        return nullptr;
    m_configs.push_back(config);
    return config;
}

ConfigPtr ConfigManager::create(const std::string& fileName)
{
    if (ConfigPtr loaded = load(fileName))
        return loaded;

    auto config = std::make_shared<Config>();
    // load has already failed for this name, so this result is ignored and the document is listed
    // either way. The save below is skipped when the file exists, which keeps an unreadable file
    // from being overwritten.
    config->load(fileName);
    if (!config->getFileName().empty() && !g_resources.fileExists(fileName))
        config->save();
    m_configs.push_back(config);
    return config;
}

bool ConfigManager::unload(const std::string& fileName)
{
    const ConfigPtr config = get(fileName);
    if (!config)
        return false;
    config->unload();
    // Compares pointers, not names; the local copy keeps the object alive until the return.
    std::erase(m_configs, config);
    return true;
}

void ConfigManager::saveSettings()
{
    if (m_settings && !m_settings->getFileName().empty())
        m_settings->save();
}

ConfigPtr ConfigManager::get(const std::string& fileName) const
{
    const auto it = std::find_if(m_configs.begin(), m_configs.end(),
                                 [&](const ConfigPtr& config) { return config->getFileName() == fileName; });
    return it == m_configs.end() ? nullptr : *it;
}

void ConfigManager::loadPublicConfig(const std::string& fileName)
{
    try {
        const std::string text = g_resources.readFileContents(fileName);
        if (m_startup.apply(text) < 0)
            g_logger.error("Failed to read config qxml '{}''", fileName);
    } catch (const std::exception& e) {
        g_logger.error("Failed to parse public config '{}': {}", fileName, e.what());
    }
}
