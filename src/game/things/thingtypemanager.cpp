/*
 * Fills and empties the thing type tables from a binary dat stream and answers lookups on them.
 * loadDat opens and caches the file, then hands the stream to loadDatFromStream, which sizes the
 * tables first and then replaces their placeholder entries with parsed types. Lookups make one
 * range check and index straight into a table, so they rely on init or a loader having filled it.
 * Pool texture builds share this data, so both replacing and emptying the tables wait for them
 * first.
 */
#include "game/things/thingtypemanager.h"

#include <memory>

#include <nlohmann/json.hpp>

#include "core/filestream.h"
#include "core/logger.h"
#include "core/resourcemanager.h"
#include "core/stdext/exception.h"
#include "script/luacallouts.h"

ThingTypeManager g_things;

ThingTypeManager::ThingTypeManager() = default;
ThingTypeManager::~ThingTypeManager() = default;

void ThingTypeManager::init()
{
    m_nullThingType = std::make_shared<ThingType>();
    for (auto& types : m_thingTypes)
        types.assign(1, m_nullThingType);
}

void ThingTypeManager::terminate()
{
    // Pool texture builds may still read the types and the sprite sheets.
    ThingType::waitForBuilds();
    for (auto& types : m_thingTypes)
        types.clear();
    m_nullThingType.reset();
    m_proficienciesFile.clear();
    m_proficiencyThings.clear();
    m_proficiencyThingsDirty = true;
    m_catalogKey.clear();
    m_catalog.reset();
}

bool ThingTypeManager::loadDat(std::string file)
{
    // Cleared before the file is opened, so a failed open doesn't leave the previous file's
    // identity behind. loadDatFromStream clears these again because it can be called on its own.
    m_datLoaded = false;
    m_datSignature = 0;
    m_contentRevision = 0;
    file = g_resources.guessFilePath(file, "dat");
    FileStreamPtr stream;
    try {
        stream = g_resources.openFile(file);
        stream->cache();
    } catch (const std::exception& e) {
        g_logger.error("Failed to read dat '{}': {}'", file, e.what());
        return false;
    }
    return loadDatFromStream(file, *stream);
}

bool ThingTypeManager::loadDatFromStream(const std::string& file, FileStream& stream)
{
    // The tables are replaced below while pool texture builds may still read them.
    ThingType::waitForBuilds();
    m_datLoaded = false;
    m_datSignature = 0;
    m_contentRevision = 0;
    try {
        m_datSignature = stream.getU32();
        // The revision is the low 16 bits of the signature: 0x12345678 gives 0x5678.
        m_contentRevision = static_cast<uint16_t>(m_datSignature);
        if (!m_nullThingType)
            m_nullThingType = std::make_shared<ThingType>();

        // The stream stores the highest id of every category before the first type, so all tables
        // are sized here. A highest id of 500 gives 501 entries, indexed 0 to 500.
        for (auto& types : m_thingTypes) {
            const uint16_t highestId = stream.getU16();
            types.assign(static_cast<size_t>(highestId) + 1, m_nullThingType);
        }

        for (uint8_t category = 0; category < ThingLastCategory; ++category) {
            auto& types = m_thingTypes[category];
            // Item ids start at 100 and the others at 1; lower slots keep the null type.
            const size_t firstId = category == ThingCategoryItem ? 100 : 1;
            // The counter is wider than 16 bits because a full table has 65536 entries, an end a
            // uint16_t could never reach.
            for (size_t id = firstId; id < types.size(); ++id) {
                auto type = std::make_shared<ThingType>();
                type->loadFromDat(static_cast<uint16_t>(id), static_cast<ThingCategory>(category), stream);
                types[id] = std::move(type);
            }
        }

        m_datLoaded = true;
        g_lua.callGlobalField("g_things", "onLoadDat", file);
        return true;
    } catch (const std::exception& e) {
        g_logger.error("Failed to read dat '{}': {}'", file, e.what());
        return false;
    }
}

ThingTypeManager::ThingTypeList& ThingTypeManager::getThingTypes(ThingCategory category)
{
    if (category >= ThingLastCategory)
        throw stdext::exception("invalid thing type category {}", static_cast<int>(category));
    return m_thingTypes[category];
}

const ThingTypePtr& ThingTypeManager::getThingType(uint16_t id, ThingCategory category)
{
    if (category >= ThingLastCategory || id >= m_thingTypes[category].size()) {
        g_logger.error("Invalid thing type client id {} in category {}", id, static_cast<int>(category));
        return m_nullThingType;
    }
    return m_thingTypes[category][id];
}

ThingType* ThingTypeManager::lookupThingType(uint16_t id, ThingCategory category)
{
    // An unfilled slot inside the table passes this check and yields the shared null type, so
    // callers must test isNull() as well as nullptr.
    if (category >= ThingLastCategory || id >= m_thingTypes[category].size()) {
        g_logger.error("Invalid thing type client id {} in category {}", id, static_cast<int>(category));
        return nullptr;
    }
    return m_thingTypes[category][id].get();
}

ThingTypeManager::ThingTypeList ThingTypeManager::findThingTypeByAttr(ThingAttr attr, ThingCategory category)
{
    ThingTypeList found;
    const uint64_t mask = thingattr::flagMask(attr);
    if (category >= ThingLastCategory || mask == 0)
        return found;
    for (const auto& type : m_thingTypes[category]) {
        if (type && (type->getFlags() & mask) != 0)
            found.push_back(type);
    }
    return found;
}
