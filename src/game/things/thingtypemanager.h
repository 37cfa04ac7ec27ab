#pragma once
// The store of every thing type (g_things): one table per category indexed by
// client id, whose unfilled entries hold one shared null type, and the identity of
// the loaded data. Logic thread; the draw tasks read the tables while the logic
// thread waits for them, so tables are replaced only by loaders and terminate.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

class FileStream;

#include "game/things/racetype.h"
#include "game/things/thingtype.h"

class ThingTypeManager
{
public:
    using ThingTypeList = std::vector<ThingTypePtr>;

    ThingTypeManager();
    ~ThingTypeManager();

    // Creates the null type and gives each table one entry holding it.
    void init();
    // Empties the tables, drops the null type and the cached catalog and proficiency
    // data. The dat-loaded flag, signature, content revision, asset hash and races stay.
    void terminate();

    // Reads a thing-type file (".dat" is added when the name lacks it); false after
    // one logged error line. Raises g_things.onLoadDat on success.
    bool loadDat(std::string file);
    // The same over a stream already open (in memory mode), named by file in the log.
    bool loadDatFromStream(const std::string& file, FileStream& stream);

    bool isDatLoaded() const { return m_datLoaded; }
    uint32_t getDatSignature() const { return m_datSignature; }
    uint16_t getContentRevision() const { return m_contentRevision; }
    const std::string& getAssetHash() const { return m_assetHash; }

    // The category's table; a category of 4 or more throws.
    ThingTypeList& getThingTypes(ThingCategory category);
    // The type of an id, or the null type (logged) when there is none.
    const ThingTypePtr& getThingType(uint16_t id, ThingCategory category);
    // The same check and log, but the type itself, or null.
    ThingType* lookupThingType(uint16_t id, ThingCategory category);
    // Every type of the category, in id order, that has the attribute's flag bit.
    ThingTypeList findThingTypeByAttr(ThingAttr attr, ThingCategory category);
    const ThingTypePtr& getNullThingType() const { return m_nullThingType; }

    // ---- The asset directory ----

    // The parsed "catalog-content.json" of a directory (dir ends with its
    // separator), cached by its resolved path. Throws on a read or parse error.
    const nlohmann::json& loadCatalogContent(const std::string& dir);
    // Registers the sprite sheets and fills the four tables from the appearances
    // file; with game feature 100 on, dir names an appearances file whose item flags
    // are merged into the loaded types. False after one logged error line.
    bool loadAppearances(const std::string& dir);
    // The monsters and bosses of the static data; false after one logged error line.
    bool loadStaticData(const std::string& dir);
    // Finds and remembers the proficiencies file (game feature 135); never logs.
    bool resolveProficienciesFile(const std::string& dir);
    // The remembered path while feature 135 is on and the file exists, else "".
    std::string getProficienciesFile() const;
    // Every item type with a proficiency id, in id order (cached).
    const ThingTypeList& getProficiencyThings();
    const std::vector<RaceType>& getRaces() const { return m_races; }
    // The first race with the id, or the empty race.
    const RaceType& getRaceData(uint32_t raceId) const;
    // Copies of the races whose name contains the text (case-sensitive).
    std::vector<RaceType> getRacesByName(const std::string& text) const;
    // The market name of an item type, else its name; "" for no type.
    std::string getCyclopediaItemName(uint16_t id);

    // Applies a QXML document of per-type overrides (".qxml" is added when the
    // name lacks it); false after one logged error line.
    bool loadQxml(const std::string& file);

    // Draw path: the type of an item id without a call, or null past the table.
    ThingType* findItemType(uint16_t id) const
    {
        const ThingTypeList& types = m_thingTypes[ThingCategoryItem];
        return id < types.size() ? types[id].get() : nullptr;
    }

private:
    std::array<ThingTypeList, ThingLastCategory> m_thingTypes;
    std::vector<RaceType> m_races;
    ThingTypePtr m_nullThingType;
    bool m_datLoaded = false;
    uint32_t m_datSignature = 0;
    uint16_t m_contentRevision = 0;
    std::string m_assetHash;
    std::string m_proficienciesFile;
    std::string m_catalogKey;
    std::unique_ptr<nlohmann::json> m_catalog;
    ThingTypeList m_proficiencyThings;
    bool m_proficiencyThingsDirty = true;
};

extern ThingTypeManager g_things;
