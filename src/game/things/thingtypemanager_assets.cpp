// The asset directory (catalog, sprite sheets, appearances, static data and the
// proficiencies file) and the per-type overrides of a QXML document.
#include <algorithm>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "game/things/proto/appearances.pb.h"
#include "game/things/proto/staticdata.pb.h"

#include "core/logger.h"
#include "core/qxmldocument.h"
#include "core/qxmlexception.h"
#include "core/resourcemanager.h"
#include "core/stdext/exception.h"
#include "game/session/game.h"
#include "game/things/outfit.h"
#include "game/things/spriteappearances.h"
#include "game/things/thingtypemanager.h"

namespace appearances = velmora::protobuf::appearances;
namespace staticdata = velmora::protobuf::staticdata;

namespace {
constexpr size_t FeatureMixedAppearances = 100;
constexpr size_t FeatureProficiencies = 135;

// A key of a catalog entry; a missing key reads as null.
const nlohmann::json& field(const nlohmann::json& entry, const char* key)
{
    // Static, because the function returns a reference that must outlive the call. Converting this
    // null to a string or number throws, which is how a missing required key becomes a load error
    // in the callers.
    static const nlohmann::json null;
    if (!entry.is_object())
        return null;
    const auto it = entry.find(key);
    return it == entry.end() ? null : *it;
}

// The entry's "type", or "" when it has none.
std::string entryType(const nlohmann::json& entry)
{
    const nlohmann::json& type = field(entry, "type");
    return type.is_null() ? std::string() : type.get<std::string>();
}

// The catalog names files within its own directory: a name that leaves it (a
// separator, a parent reference) or is empty is refused.
std::string plainFileName(const nlohmann::json& entry)
{
    // A missing or non-string "file" throws here, before the name is checked.
    std::string name = field(entry, "file").get<std::string>();
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos ||
        name.find('\0') != std::string::npos)
        throw stdext::exception("catalog file name '{}' is not a plain file name", name);
    return name;
}

// The "file" of the last catalog entry of a type, or "" without one.
std::string lastFileOfType(const nlohmann::json& catalog, const std::string& type)
{
    std::string file;
    if (!catalog.is_array())
        throw stdext::exception("the catalog is not a list");
    // The loop doesn't stop at the first match, so with two entries of the same type the later one
    // wins. The file name of each match is still checked, even when a later entry replaces it.
    for (const auto& entry : catalog) {
        if (entryType(entry) == type)
            file = plainFileName(entry);
    }
    return file;
}

int32_t spriteIdField(const nlohmann::json& entry, const char* key)
{
    // Read as 64 bits so that a value such as 3000000000 reaches the range check intact instead of
    // wrapping negative in a 32-bit integer.
    const int64_t value = field(entry, key).get<int64_t>();
    if (value < 0 || value > std::numeric_limits<int32_t>::max())
        throw stdext::exception("sprite sheet {} {} is out of range", key, value);
    return static_cast<int32_t>(value);
}

// Reads a whole file and parses it as a protobuf message. A read failure throws from the resource
// manager and a parse failure throws the given text, so callers need only one catch.
template<typename Message>
void parseFile(const std::string& path, Message& message, const char* error)
{
    const std::string bytes = g_resources.readFileContents(g_resources.resolvePath(path));
    if (!message.ParseFromString(bytes))
        throw stdext::exception(error);
}

// Builds a race from one static data creature. An item look takes precedence: when lookitem is
// set, the look type, addons and colours aren't read at all.
RaceType makeRace(const staticdata::Creature& creature, bool boss)
{
    RaceType race;
    race.raceId = creature.raceid();
    race.name = creature.name();
    race.category = creature.category();
    // Kept beside the value because category() returns a default when the field is absent, which
    // can't be told apart from a stored default.
    race.hasCategory = creature.has_category();
    race.boss = boss;
    const auto& outfit = creature.outfit();
    if (outfit.lookitem() != 0) {
        race.outfit.setAuxId(static_cast<uint16_t>(outfit.lookitem()));
    } else {
        race.outfit.setId(static_cast<uint16_t>(outfit.looktype()));
        race.outfit.setAddons(static_cast<uint8_t>(outfit.lookaddons()));
        if (outfit.has_colors()) {
            const auto& colors = outfit.colors();
            // A zero colour counts as not given and leaves the outfit's own initial value in
            // place; the same holds for the other three parts.
            if (colors.head() != 0)
                race.outfit.setHead(static_cast<uint8_t>(colors.head()));
            if (colors.body() != 0)
                race.outfit.setBody(static_cast<uint8_t>(colors.body()));
            if (colors.legs() != 0)
                race.outfit.setLegs(static_cast<uint8_t>(colors.legs()));
            if (colors.feet() != 0)
                race.outfit.setFeet(static_cast<uint8_t>(colors.feet()));
        }
    }
    return race;
}

// A whole-tag unsigned 16-bit decimal number.
uint16_t typeIdFromTag(const std::string& tag)
{
    // std::stoul alone would accept leading spaces, a sign or trailing text, so each character is
    // checked first. Five digits at most keep the value to 99999, which can't overflow the
    // conversion.
    if (tag.empty() || tag.size() > 5 || !std::all_of(tag.begin(), tag.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw stdext::cast_exception();
    const unsigned long value = std::stoul(tag);
    // Five digits can still exceed 16 bits: "65535" passes and "70000" is refused.
    if (value > 65535)
        throw stdext::cast_exception();
    return static_cast<uint16_t>(value);
}
} // namespace

// The returned reference points into the cached document. It stays valid until a call for another
// path replaces the cache or terminate drops it.
const nlohmann::json& ThingTypeManager::loadCatalogContent(const std::string& dir)
{
    const std::string path = g_resources.resolvePath(g_resources.guessFilePath(dir + "catalog-content", "json"));
    if (m_catalog && path == m_catalogKey)
        return *m_catalog;
    // Parsed into a local first, so a read or parse error throws while the cached catalog and its
    // key still match each other.
    auto parsed = std::make_unique<nlohmann::json>(nlohmann::json::parse(g_resources.readFileContents(path)));
    m_catalog = std::move(parsed);
    m_catalogKey = path;
    return *m_catalog;
}

// Works in one of two modes. With the mixed feature on, it only merges item flags into types that
// are already loaded and returns early. Otherwise it registers the sprite sheets from the catalog,
// parses the appearances file the catalog names, and rebuilds the four tables from it.
bool ThingTypeManager::loadAppearances(const std::string& dir)
{
    // Sheets and tables change below; texture builds still running on the pool
    // read them, so they end first.
    ThingType::waitForBuilds();
    ThingType::forgetReportedSpriteFailures();

    try {
        // Has its own try because the hash is optional: on failure a fixed text takes its place
        // and loading goes on.
        m_assetHash = g_resources.readFileContents(
            g_resources.resolvePath(g_resources.guessFilePath(dir + "assets", "json.sha256")));
    } catch (const std::exception& e) {
        m_assetHash = "appearancesHash";
        g_logger.warning("Cannot load asset hash identifier from assets.json.sha256: {}", e.what());
    }

    try {
        if (!m_nullThingType)
            m_nullThingType = std::make_shared<ThingType>();

        // In this mode the sheets, the catalog and the loaded flag stay untouched, and dir is
        // completed with "dat" as a file name rather than used as a directory prefix.
        if (g_game.getFeature(FeatureMixedAppearances)) {
            appearances::Appearances parsed;
            const std::string bytes =
                g_resources.readFileContents(g_resources.resolvePath(g_resources.guessFilePath(dir, "dat")));
            if (!parsed.ParseFromString(bytes))
                throw stdext::exception("Couldn't parse appearances.dat.");
            for (const auto& appearance : parsed.object()) {
                // The range is checked before narrowing, since id 65537 would otherwise become 1
                // and put its flags on the wrong type.
                ThingType* type = appearance.id() <= 0xFFFF
                                      ? lookupThingType(static_cast<uint16_t>(appearance.id()), ThingCategoryItem)
                                      : nullptr;
                if (type && type->isNull()) {
                    // The shared null type stands for every missing id; it stays empty.
                    g_logger.error("Invalid thing type client id {} in category {}", appearance.id(),
                                   static_cast<int>(ThingCategoryItem));
                    type = nullptr;
                } else if (!type && appearance.id() > 0xFFFF) {
                    // lookupThingType has already logged ids past the end of the table, so only
                    // ids too large to be looked up, such as 70000, are logged here.
                    g_logger.error("Invalid thing type client id {} in category {}", appearance.id(),
                                   static_cast<int>(ThingCategoryItem));
                }
                if (type)
                    type->applyAppearanceFlags(appearance.flags());
            }
            return true;
        }

        // Sheets from an earlier load are dropped before new ones are added, so the two sets don't
        // mix.
        g_spriteAppearances.unload();
        const nlohmann::json& catalog = loadCatalogContent(dir);
        if (!catalog.is_array())
            throw stdext::exception("the catalog is not a list");

        std::string appearancesFile;
        int32_t largestId = 0;
        for (const auto& entry : catalog) {
            // Entries of other types are passed over; loadStaticData and resolveProficienciesFile
            // pick theirs from the same cached catalog.
            const std::string type = entryType(entry);
            if (type == "appearances") {
                appearancesFile = plainFileName(entry);
            } else if (type == "sprite") {
                const int32_t lastId = spriteIdField(entry, "lastspriteid");
                const std::string file = plainFileName(entry);
                const int32_t layout = static_cast<int32_t>(field(entry, "spritetype").get<int64_t>());
                const int32_t firstId = spriteIdField(entry, "firstspriteid");
                // Built with the catalog's range first, because the sheet itself reports how many
                // sprites its layout holds.
                auto sheet = std::make_shared<SpriteSheet>(firstId, lastId, layout, file);
                // Both ends are inclusive, hence the minus one: a sheet starting at 100 that holds
                // 36 sprites ends at 135, so a lastspriteid of 200 is clamped to 135. The sum is
                // 64-bit because a first id near the int32_t limit would overflow.
                const int64_t end = int64_t{firstId} + sheet->getSpritesPerSheet() - 1;
                if (lastId > end) {
                    g_logger.debug("Sprite sheet '{}' lastspriteid {} exceeds capacity {}, clamping to {}", file,
                                   lastId, end, end);
                    // The cast can't lose anything: end is below lastId here, and lastId already
                    // fits in 32 bits.
                    sheet = std::make_shared<SpriteSheet>(firstId, static_cast<int32_t>(end), layout, file);
                }
                // Uses the sheet's own last id, which includes any clamping, and must come before
                // the move below empties the pointer.
                largestId = std::max(largestId, sheet->getLastId());
                g_spriteAppearances.addSheet(std::move(sheet));
            }
        }
        // Ids count from 0, so the count is the largest id plus one: 5000 gives 5001. At the
        // int32_t limit the addition would overflow, so the id itself is used.
        g_spriteAppearances.setSpritesCount(largestId == std::numeric_limits<int32_t>::max() ? largestId
                                                                                           : largestId + 1);
        g_spriteAppearances.setPath(dir);

        if (appearancesFile.empty())
            throw stdext::exception("the catalog names no appearances file");
        appearances::Appearances parsed;
        parseFile(dir + appearancesFile, parsed, "Couldn't parse appearances lib.");

        // The position in this array is the category number, so the order must follow
        // ThingCategory. Pointers avoid copying the lists.
        const std::array<const google::protobuf::RepeatedPtrField<appearances::Appearance>*, ThingLastCategory> lists{
            &parsed.object(), &parsed.outfit(), &parsed.effect(), &parsed.missile()};
        for (uint8_t category = 0; category < ThingLastCategory; ++category) {
            const auto& list = *lists[category];
            // A first pass finds the largest usable id, because the table must have its final size
            // before types are stored by index. Ids above 65535 are only counted, which gives one
            // warning per category instead of one per entry.
            uint32_t largest = 0;
            size_t skipped = 0;
            for (const auto& appearance : list) {
                if (appearance.id() > 0xFFFF)
                    ++skipped;
                else
                    largest = std::max(largest, appearance.id());
            }
            if (skipped > 0)
                g_logger.warning("Skipped {} appearances of category {} with an id above 65535", skipped,
                                 static_cast<int>(category));
            auto& types = m_thingTypes[category];
            // Each slot starts as the null type, so gaps stay valid to index: ids 100 and 105 give
            // 106 entries, with 101 to 104 left null. An empty list still leaves one entry.
            types.assign(size_t{largest} + 1, m_nullThingType);
            for (const auto& appearance : list) {
                if (appearance.id() > 0xFFFF)
                    continue;
                auto type = std::make_shared<ThingType>();
                type->loadFromAppearance(static_cast<uint16_t>(appearance.id()), static_cast<ThingCategory>(category),
                                         appearance);
                // When an id appears twice, the later appearance replaces the earlier one.
                types[appearance.id()] = std::move(type);
            }
        }

        m_datLoaded = true;
        // The cached proficiency list still holds the types that were just replaced, so it must be
        // rebuilt on the next request.
        m_proficiencyThingsDirty = true;
        return true;
    } catch (const std::exception& e) {
        g_logger.error("Failed to load '{}' (Appearances): {}", dir, e.what());
        return false;
    }
}

// Uses the catalog cached by loadAppearances when the directory resolves to the same path, and
// otherwise reads it.
bool ThingTypeManager::loadStaticData(const std::string& dir)
{
    try {
        const std::string file = lastFileOfType(loadCatalogContent(dir), "staticdata");
        if (file.empty())
            throw stdext::exception("the catalog names no static data file");
        staticdata::Staticdata parsed;
        parseFile(dir + file, parsed, "Couldn't parse staticdata lib.");

        // Cleared only after the file has parsed, so a failure up to that point keeps the earlier
        // races.
        m_races.clear();
        m_races.reserve(static_cast<size_t>(parsed.monsters_size()) + static_cast<size_t>(parsed.bosses_size()));
        // Monsters go in before bosses, and getRaceData returns the first match, so a monster wins
        // if a boss has the same race id.
        for (const auto& monster : parsed.monsters())
            m_races.push_back(makeRace(monster, false));
        for (const auto& boss : parsed.bosses())
            m_races.push_back(makeRace(boss, true));
        return true;
    } catch (const std::exception& e) {
        g_logger.error("Failed to load '{}' (StaticData): {}", dir, e.what());
        return false;
    }
}

bool ThingTypeManager::resolveProficienciesFile(const std::string& dir)
{
    // Cleared up front so that every false return leaves the path empty, including the one taken
    // when the feature is off.
    m_proficienciesFile.clear();
    if (!g_game.getFeature(FeatureProficiencies))
        return false;
    try {
        // A catalog without a proficiencies entry is an ordinary case and returns false, just as a
        // missing file or an unreadable catalog does.
        const std::string file = lastFileOfType(loadCatalogContent(dir), "proficiencies");
        if (file.empty())
            return false;
        const std::string path = dir + file;
        if (!g_resources.fileExists(path))
            return false;
        m_proficienciesFile = path;
        return true;
    } catch (const std::exception&) {
        m_proficienciesFile.clear();
        return false;
    }
}

// Checks the feature and the file again on each call, because either can change after
// resolveProficienciesFile stored the path.
std::string ThingTypeManager::getProficienciesFile() const
{
    if (!g_game.getFeature(FeatureProficiencies) || m_proficienciesFile.empty() ||
        !g_resources.fileExists(m_proficienciesFile))
        return {};
    return m_proficienciesFile;
}

// Returns the cached member itself, which is cleared and refilled in place when marked dirty.
// Callers shouldn't keep iterators into it across a reload.
const ThingTypeManager::ThingTypeList& ThingTypeManager::getProficiencyThings()
{
    if (m_proficiencyThingsDirty) {
        m_proficiencyThings.clear();
        for (const auto& type : m_thingTypes[ThingCategoryItem]) {
            if (type && !type->isNull() && type->getProficiencyId() != 0)
                m_proficiencyThings.push_back(type);
        }
        m_proficiencyThingsDirty = false;
    }
    return m_proficiencyThings;
}

// Scans the races in load order. The result refers into m_races, so the next successful
// loadStaticData invalidates it.
const RaceType& ThingTypeManager::getRaceData(uint32_t raceId) const
{
    static const RaceType empty;
    for (const auto& race : m_races) {
        if (race.raceId == raceId)
            return race;
    }
    return empty;
}

std::vector<RaceType> ThingTypeManager::getRacesByName(const std::string& text) const
{
    std::vector<RaceType> found;
    for (const auto& race : m_races) {
        // An empty text is found in every name, so it returns all races.
        if (race.name.find(text) != std::string::npos)
            found.push_back(race);
    }
    return found;
}

std::string ThingTypeManager::getCyclopediaItemName(uint16_t id)
{
    // An id past the table is logged by getThingType, while an unfilled slot isn't; both end as
    // the null type and give an empty name.
    const ThingTypePtr& type = getThingType(id, ThingCategoryItem);
    if (!type || type->isNull())
        return {};
    const std::string& marketName = type->getMarketData().name;
    return marketName.empty() ? type->getName() : marketName;
}

// Walks two levels: the top nodes name a category, and the tags of their children are the client
// ids. The types must already be loaded, since overrides change existing types and never create
// one. They're applied as they're met, so an error stops the walk but doesn't undo the overrides
// before it.
bool ThingTypeManager::loadQxml(const std::string& file)
{
    const std::string path = g_resources.guessFilePath(file, "qxml");
    try {
        const auto document = QXMLDocument::parse(path);
        for (const auto& categoryNode : document->children()) {
            const std::string& tag = categoryNode->tag();
            ThingCategory category;
            if (tag == "creatures")
                category = ThingCategoryCreature;
            else if (tag == "items")
                category = ThingCategoryItem;
            else if (tag == "effects")
                category = ThingCategoryEffect;
            else if (tag == "missiles")
                category = ThingCategoryMissile;
            else
                throw QXMLException(*categoryNode, "not a valid thing category");

            for (const auto& typeNode : categoryNode->children()) {
                // A tag that isn't a 16-bit number throws, which ends the whole load rather than
                // skipping the node.
                const uint16_t id = typeIdFromTag(typeNode->tag());
                const ThingTypePtr& type = getThingType(id, category);
                // The null type is shared by every unfilled id, so an override applied to it would
                // show up on all of them.
                if (!type || type->isNull())
                    throw QXMLException(*typeNode, "thing not found");
                type->loadFromQxml(*typeNode);
            }
        }
        return true;
    } catch (const std::exception& e) {
        g_logger.error("Failed to read dat qxml '{}': {}'", path, e.what());
        return false;
    }
}
