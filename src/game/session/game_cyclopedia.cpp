// The player's bestiary, bosstiary, cyclopedia, highscore, inspection, reward,
// wheel and weapon-proficiency actions.
#include "core/logger.h"
#include "game/session/game.h"
#include "game/session/protocolgame.h"

namespace {
// Opcodes for the actions that fit a generic sender. The other actions below use a writer of their
// own in the protocol, which is where their layout has to be changed.
constexpr uint8_t OpenWheelOpcode = 0x61;
constexpr uint8_t GmTeleportOpcode = 0x73;
constexpr uint8_t BosstiaryInfoOpcode = 0xAE;
constexpr uint8_t BossSlotInfoOpcode = 0xAF;
constexpr uint8_t OpenRewardWallOpcode = 0xD8;
constexpr uint8_t RewardHistoryOpcode = 0xD9;
constexpr uint8_t BestiaryOpcode = 0xE1;
constexpr uint8_t BestiarySearchOpcode = 0xE3;
} // namespace

void Game::requestBestiary()
{
    // The test does two jobs: it holds the request back outside a running game, and it proves that
    // m_protocolGame can be used on the next line. The actions below depend on it in the same way.
    if (isActionAllowed())
        m_protocolGame->sendSimple(BestiaryOpcode);
}

// The name, the search flag and the race list are passed on together, without a test that they
// agree. A search with an empty list, for example, is still sent.
void Game::requestBestiaryOverview(const std::string& categoryName, bool search, const std::vector<uint16_t>& raceIds)
{
    if (isActionAllowed())
        m_protocolGame->sendRequestBestiaryOverview(categoryName, search, raceIds);
}

void Game::requestBestiarySearch(uint16_t raceId)
{
    if (isActionAllowed())
        m_protocolGame->sendU16(BestiarySearchOpcode, raceId);
}

// The three numbers are forwarded unchecked; their meaning together is settled by the caller.
void Game::BuyCharmRune(uint8_t runeId, uint8_t action, uint16_t raceId)
{
    if (isActionAllowed())
        m_protocolGame->sendBuyCharmRune(runeId, action, raceId);
}

// Keeps no record of what is tracked; the caller passes the wanted state itself, not a switch of
// the current one.
void Game::sendStatusTrackerBestiary(uint16_t raceId, bool tracked)
{
    if (isActionAllowed())
        m_protocolGame->sendStatusTrackerBestiary(raceId, tracked);
}

// Carries no payload, like the slot request below, so the opcode alone tells the two apart.
void Game::requestBosstiaryInfo()
{
    if (isActionAllowed())
        m_protocolGame->sendSimple(BosstiaryInfoOpcode);
}

void Game::requestBossSlootInfo()
{
    if (isActionAllowed())
        m_protocolGame->sendSimple(BossSlotInfoOpcode);
}

void Game::requestBossSlotAction(uint8_t action, uint32_t raceId)
{
    if (isActionAllowed())
        m_protocolGame->sendRequestBossSlotAction(action, raceId);
}

// Both paging values go out as given, zero included; nothing is corrected here.
void Game::requestCharacterInfo(uint32_t playerId, uint8_t type, uint16_t entriesPerPage, uint16_t page)
{
    if (isActionAllowed())
        m_protocolGame->sendRequestCharacterInfo(playerId, type, entriesPerPage, page);
}

// One writer serves the different auction types, so a caller fills in the full set of arguments
// whatever the type.
void Game::sendCyclopediaHouseAuction(uint8_t type, uint32_t houseId, uint32_t value, uint64_t amount,
                                      const std::string& text)
{
    if (isActionAllowed())
        m_protocolGame->sendCyclopediaHouseAuction(type, houseId, value, amount, text);
}

// The entry count is a single byte, so a page can ask for at most 255 entries, while the page
// number has 16 bits.
void Game::requestHighscore(uint8_t action, uint8_t category, uint32_t vocation, const std::string& world,
                            uint8_t worldType, uint8_t worldFilter, uint16_t page, uint8_t entriesPerPage)
{
    if (isActionAllowed())
        m_protocolGame->sendRequestHighscore(action, category, vocation, world, worldType, worldFilter, page,
                                             entriesPerPage);
}

// Identifies the object by where it lies; inspectionObject() does so by id and count instead.
void Game::inspectionNormalObject(const Position& position)
{
    if (isActionAllowed())
        m_protocolGame->sendInspectionNormalObject(position);
}

void Game::inspectionObject(uint8_t type, uint16_t id, uint8_t count)
{
    // Just the types 1, 3 and 4 are let through. Type 2, for instance, sends nothing and logs
    // nothing, so a new type has to be added here first.
    if (isActionAllowed() && (type == 1 || type == 3 || type == 4))
        m_protocolGame->sendInspectionObject(type, id, count);
}

void Game::inspectCharacter(uint32_t creatureId, uint8_t state)
{
    // Id 0 stands for no creature here and is dropped silently.
    if (isActionAllowed() && creatureId != 0)
        m_protocolGame->sendInspectCharacter(creatureId, state);
}

// Sends the target alone; the player's position is not changed here.
void Game::sendGmTeleport(const Position& position)
{
    if (isActionAllowed())
        m_protocolGame->sendPosition(GmTeleportOpcode, position);
}

void Game::sendOpenRewardWall()
{
    if (isActionAllowed())
        m_protocolGame->sendSimple(OpenRewardWallOpcode);
}

void Game::requestOpenRewardHistory()
{
    if (isActionAllowed())
        m_protocolGame->sendSimple(RewardHistoryOpcode);
}

// The map holds one count per item id, so an id can't appear twice in the request. An empty map is
// passed on as well.
void Game::requestGetRewardDaily(uint8_t bonusShrine, const std::map<uint16_t, uint8_t>& items)
{
    if (isActionAllowed())
        m_protocolGame->sendRequestGetRewardDaily(bonusShrine, items);
}

void Game::openWheel(uint32_t playerId)
{
    if (isActionAllowed())
        m_protocolGame->sendU32(OpenWheelOpcode, playerId);
}

void Game::gemAction(uint8_t actionType, uint16_t param, uint8_t pos)
{
    // Returns early instead of wrapping the send, because the log line below must not appear for
    // an action that was held back.
    if (!isActionAllowed())
        return;
    m_protocolGame->sendWheelGemAction(actionType, param, pos);
    g_logger.debug("[Client Gem Action] sendWheelGemAction enviado com sucesso -> actionType={} param={} pos={}",
                   actionType, param, pos);
}

// The four gems share one type, so a swapped pair would still compile. Keep the order green, red,
// acqua, purple here and in the writer.
void Game::sendApplyWheelPoints(const std::vector<uint16_t>& points, uint16_t greenGem, uint16_t redGem,
                                uint16_t acquaGem, uint16_t purpleGem)
{
    if (isActionAllowed())
        m_protocolGame->sendApplyWheelPoints(points, greenGem, redGem, acquaGem, purpleGem);
}

void Game::sendWeaponProficiencyAction(uint8_t action, uint16_t itemId)
{
    if (isActionAllowed())
        m_protocolGame->sendWeaponProficiencyAction(action, itemId);
}

// The two lists have the same type and are passed on by position; their lengths are not compared
// here.
void Game::sendWeaponProficiencyApply(uint16_t itemId, const std::vector<uint8_t>& first,
                                      const std::vector<uint8_t>& second)
{
    if (isActionAllowed())
        m_protocolGame->sendWeaponProficiencyApply(itemId, first, second);
}
