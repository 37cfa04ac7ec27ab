/*
 * Declares the session's protocol object, which turns client actions into messages and server
 * messages into calls of its parsers. The login data is stored first; onConnect and
 * sendLoginPacket use it, and from then on onRecv hands each message to parseMessage, which
 * dispatches through the opcode table. The parsers share one signature and are public, because the
 * table is built outside the class from their addresses. Small flags record how far the login has
 * come, and onError reads them to decide what a closed connection means.
 */
#pragma once
// The game-server protocol of one session: the framework protocol with the game's
// connection hooks, the login packet, the extended-opcode message, the chat
// message-mode table and the client messages of the session's actions. Made by
// g_game at log-in or replay and dropped at disconnect. Logic thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "game/things/position.h"
#include "net/protocol.h"

// Forward declarations are enough for pointers, references and the return types of declarations.
// Code that calls getOutfit, getImbuementInfo or getCharacterInspection needs the full type, since
// these return it by value.
class LocalPlayer;
class Outfit;
class Thing;
class Item;
class Creature;
class Paperdoll;
struct ImbuementInfo;
struct CharacterInspection;
struct InspectionDescription;

// Objects must be owned by a shared_ptr: asProtocolGame, which onError calls, relies on
// shared_from_this.
class ProtocolGame : public Protocol
{
public:
    // What no table entry matches, both ways.
    static constexpr uint8_t InvalidMessageMode = 255;
    // The highest client mode, which also sets the length of the mode columns. Raising it means
    // extending each column: an entry left out of an initialiser becomes 0, a real server byte,
    // and not InvalidMessageMode.
    static constexpr uint8_t LastMessageMode = 56;

    // Must come before the connection is made, as onConnect may build the login packet at once.
    // With the session-key feature only the key and the character name are sent; otherwise the
    // account, character name and password, plus the token if its feature is on.
    void setLoginData(std::string account, std::string password, std::string authenticatorToken,
                      std::string sessionKey, std::string characterName);

    // The login packet; sent on connect with (0, 0), or with the server's challenge
    // when the server sends one first. Refuses (logs, sends nothing, ends the login)
    // without a usable RSA key when the block must be encrypted.
    void sendLoginPacket(uint32_t challengeTimestamp, uint8_t challengeRandom);
    // Logs an error and drops the message until setExtendedOpcodesEnabled(true) has been called.
    void sendExtendedOpcode(uint8_t opcode, const std::string& buffer);

    // Reads one server message opcode by opcode (protocolgame_parse.cpp).
    void parseMessage(const InputMessagePtr& message);

    // The chat message-mode table of the protocol version, for the whole program.
    static void buildMessageModesMap(uint16_t protocolVersion);
    // Gives InvalidMessageMode for a mode above LastMessageMode and for one the protocol version
    // does not have, so callers need to check the result before sending it.
    static uint8_t translateMessageModeToServer(uint8_t mode);
    // Not an exact inverse of translateMessageModeToServer: where two client modes share a server
    // byte, the higher one comes back as the lower.
    static uint8_t translateMessageModeFromServer(uint8_t serverMode);

    // Whether the login packet has left.
    bool isLoginSent() const { return m_loginSent; }
    bool isExtendedOpcodesEnabled() const { return m_extendedOpcodesEnabled; }
    // Opens or shuts the gate that sendExtendedOpcode checks; it is shut in a new object.
    void setExtendedOpcodesEnabled(bool enabled) { m_extendedOpcodesEnabled = enabled; }
    bool isGameInitialized() const { return m_gameInitialized; }
    void setGameInitialized(bool initialized) { m_gameInitialized = initialized; }
    // Whether the server already told why the login ends (a login error, a wait
    // in the queue, an update needed): its close then adds nothing.
    bool isLoginAnswered() const { return m_loginAnswered; }
    // There is no way to clear this mark, so it holds for the life of the object. onError sets the
    // same mark when it reports a refused login itself.
    void setLoginAnswered() { m_loginAnswered = true; }
    bool isMapKnown() const { return m_mapKnown; }
    void setMapKnown(bool known) { m_mapKnown = known; }
    // Counts messages as onRecv receives them, not opcodes; one message can hold several.
    uint32_t getRecivedPacketsCount() const { return m_receivedCount; }
    uint32_t getRecivedPacketsSize() const { return m_receivedSize; }
    // Empty until onConnect or setLocalPlayer fills it. The reference is to the member itself, so
    // a caller that must outlast a change should copy the pointer.
    const std::shared_ptr<LocalPlayer>& getLocalPlayer() const { return m_localPlayer; }

    // Client messages shared by the session's actions.
    void sendLogout();
    // The caller chooses the message by its opcode, as it also does with sendThingAction and
    // sendContainerAction.
    void sendSimple(uint8_t opcode);
    void sendAutoWalk(const std::vector<uint8_t>& directions);
    void sendLook(const Position& position, uint16_t thingId, uint8_t stackPos);
    void sendLookInBattleList(uint32_t creatureId);
    // The count has 16 bits, so a larger number is narrowed before the call: 65537 would arrive as
    // 1.
    void sendMove(const Position& from, uint16_t thingId, uint8_t stackPos, const Position& to, uint16_t count);
    void sendThingAction(uint8_t opcode, const Position& position, uint16_t thingId, uint8_t stackPos);
    void sendUseItem(const Position& position, uint16_t itemId, uint8_t stackPos, uint8_t index);
    void sendUseItemWith(const Position& from, uint16_t itemId, uint8_t stackPos, const Position& to,
                         uint16_t targetId, uint8_t targetStackPos);
    void sendUseOnCreature(const Position& position, uint16_t itemId, uint8_t stackPos, uint32_t creatureId);
    void sendContainerAction(uint8_t opcode, uint8_t containerId);
    void sendAttack(uint32_t creatureId, uint32_t sequence);
    void sendFollow(uint32_t creatureId, uint32_t sequence);
    void sendTalk(uint8_t mode, uint16_t channelId, const std::string& receiver, const std::string& message);
    void sendChangeFightModes(uint8_t fight, uint8_t chase, bool safeFight, uint8_t pvp);
    void sendEditVip(uint32_t id, const std::string& description, uint32_t iconId, bool notify,
                     const std::vector<uint8_t>& groupIds);
    // Carries a tier but no count; sendEquipItemWithCountOrSubType is the counterpart that carries
    // a count or subtype but no tier.
    void sendEquipItemWithTier(uint16_t itemId, uint8_t tier);
    void sendEquipItemWithCountOrSubType(uint16_t itemId, uint16_t count);
    // The six flags and the four lists go by position only. Two swapped arguments have the same
    // type and compile without a word.
    void sendExivaOptions(bool a, bool b, bool c, bool d, bool e, bool f, const std::vector<std::string>& l1,
                          const std::vector<std::string>& l2, const std::vector<std::string>& l3,
                          const std::vector<std::string>& l4);
    void sendImbuementWindowAction(uint8_t type, const Position& position, uint16_t itemId, uint8_t stackPos);
    void sendTaskBoardAction(uint8_t option, uint32_t value, uint32_t secondValue);
    // The four values after the slot points share one type, so their order at the call is what
    // tells them apart.
    void sendApplyWheelPoints(const std::vector<uint16_t>& slotPoints, uint16_t green, uint16_t red, uint16_t aqua,
                              uint16_t purple);

    // Static, so any message can be given a position without a session. It appends five bytes: two
    // for x, two for y and one for z.
    static void addPosition(OutputMessage& message, const Position& position);

    // ---- client messages of the interface's windows ----
    // Messages of one opcode and at most one plain field.
    void sendU8(uint8_t opcode, uint8_t value);
    // The parameter type limits the value: above 65535 it is narrowed before the call, so such
    // values need sendU32 and an opcode that expects it.
    void sendU16(uint8_t opcode, uint16_t value);
    void sendU32(uint8_t opcode, uint32_t value);
    void sendString(uint8_t opcode, const std::string& text);
    void sendPosition(uint8_t opcode, const Position& position);
    // Chat, reports, party, outfit, VIP list, text windows, dialogs, aware range, mount.
    void sendBugReport(const std::string& comment);
    void sendRuleViolation(const std::string& target, uint8_t reason, uint8_t action, const std::string& comment,
                           const std::string& statement, uint16_t statementId, bool ipBanishment);
    // Four texts of one type that only their order distinguishes.
    void sendDebugReport(const std::string& a, const std::string& b, const std::string& c, const std::string& d);
    void sendShareExperience(bool active);
    void sendChangeOutfit(const Outfit& outfit);
    void sendEditVipGroups(uint8_t action, uint8_t groupId, const std::string& name);
    void sendEditText(uint32_t id, const std::string& text);
    void sendEditList(uint32_t id, uint8_t doorId, const std::string& text);
    // The button and the choice are single bytes, while the dialog id has the full 32 bits.
    void sendAnswerModalDialog(uint32_t dialogId, uint8_t button, uint8_t choice);
    void sendChangeMapAwareRange(uint8_t xRange, uint8_t yRange);
    // Refused with an error line without mount support.
    void sendMountStatus(bool mount);
    // NPC and player trade, store, market, supply stash, items, quick loot.
    void sendInspectNpcTrade(uint16_t itemId, uint16_t count);
    // The subtype is a byte and stands before the 16-bit amount. With the two swapped the call
    // still compiles, and an amount of 300 in the subtype's place becomes 300 - 256 = 44.
    void sendBuyItem(uint16_t itemId, uint8_t subType, uint16_t amount, bool ignoreCapacity, bool withBackpack);
    void sendSellItem(uint16_t itemId, uint8_t subType, uint16_t amount, bool ignoreEquipped);
    void sendRequestTrade(const Position& position, uint16_t itemId, uint8_t stackPos, uint32_t creatureId);
    void sendInspectTrade(bool counterOffer, uint8_t index);
    // The store request of a kind whose fields are bytes only.
    void sendStoreRequest(uint8_t kind, const std::vector<uint8_t>& bytes);
    void sendRequestStoreOffers(const std::string& category, const std::string& subCategory, uint8_t sortOrder,
                                uint8_t serviceType);
    void sendRequestStoreOfferById(uint32_t offerId, uint8_t sortOrder, uint8_t serviceType);
    void sendRequestStoreSearch(const std::string& text, uint8_t sortOrder, uint8_t serviceType);
    void sendOpenStore(uint8_t serviceType, const std::string& category);
    void sendBuyStoreOffer(uint32_t offerId, uint8_t productType, const std::string& name, uint8_t option,
                           const std::string& text);
    void sendTransferCoins(const std::string& recipient, uint32_t amount);
    // Takes the page first and then the entries per page, as sendRequestHighscore does;
    // sendRequestCharacterInfo takes them the other way round.
    void sendRequestTransactionHistory(uint32_t page, uint32_t entriesPerPage);
    void sendBrowseMarket(uint8_t browseId, uint16_t itemId, uint8_t tier);
    // The price has 64 bits while the amount has 16, so a total computed by a caller should use
    // the wider type.
    void sendCreateMarketOffer(uint8_t type, uint16_t itemId, uint8_t tier, uint16_t amount, uint64_t price,
                               uint8_t anonymous);
    // The timestamp and the counter name an offer together, here and in sendAcceptMarketOffer, so
    // callers have to keep both.
    void sendCancelMarketOffer(uint32_t timestamp, uint16_t counter);
    void sendAcceptMarketOffer(uint32_t timestamp, uint16_t counter, uint16_t amount);
    // The count has 32 bits here and in sendStashStowItem, unlike the 16-bit counts of sendMove
    // and the trade messages.
    void sendStashWithdraw(uint16_t itemId, uint32_t count, uint8_t stackPos);
    void sendStashStowItem(const Position& position, uint16_t itemId, uint32_t count, uint8_t stackPos, uint8_t action);
    void sendRequestItemInfo(uint16_t itemId, uint8_t subType, uint8_t index);
    void sendSeekInContainer(uint8_t containerId, uint16_t index);
    void sendQuickLoot(uint8_t variant, const Position& position, uint16_t itemId, uint8_t stackPos);
    void sendOpenContainerQuickLoot(uint8_t action, uint8_t category, const Position& position, uint16_t itemId,
                                    uint8_t stackPos, bool useMainAsFallback);
    void sendQuickLootBlackWhiteList(uint8_t filter, const std::vector<uint16_t>& itemIds);
    // Quests, prey, forge, imbuing.
    void sendRequestTrackerQuestLog(const std::vector<uint16_t>& missionIds, bool first, bool second, uint8_t third);
    void sendPreyAction(uint8_t slot, uint8_t actionType, uint16_t value);
    // The tier stands between the two item ids, and the three flags are split around them, so
    // check the order at each call.
    void sendForgeRequest(uint8_t action, bool convergence, uint16_t firstItemId, uint8_t tier, uint16_t secondItemId,
                          bool improveChance, bool tierLossProtection);
    // The id has the 32 bits of ImbuementInfo::id, and the slot is one byte.
    void sendApplyImbuement(uint8_t slot, uint32_t imbuementId, bool protection);
    // Bestiary, cyclopedia, highscores, inspection, rewards, wheel, weapon proficiency.
    void sendRequestBestiaryOverview(const std::string& categoryName, bool search, const std::vector<uint16_t>& raceIds);
    // The race id has 16 bits here and in sendStatusTrackerBestiary, but 32 in
    // sendRequestBossSlotAction.
    void sendBuyCharmRune(uint8_t runeId, uint8_t action, uint16_t raceId);
    void sendStatusTrackerBestiary(uint16_t raceId, bool tracked);
    void sendRequestBossSlotAction(uint8_t action, uint32_t raceId);
    // The entries per page come before the page. Both are 16-bit numbers, so a swapped pair would
    // go unnoticed.
    void sendRequestCharacterInfo(uint32_t playerId, uint8_t type, uint16_t entriesPerPage, uint16_t page);
    void sendCyclopediaHouseAuction(uint8_t type, uint32_t houseId, uint32_t value, uint64_t amount,
                                    const std::string& text);
    void sendRequestHighscore(uint8_t action, uint8_t category, uint32_t vocation, const std::string& world,
                              uint8_t worldType, uint8_t worldFilter, uint16_t page, uint8_t entriesPerPage);
    void sendInspectionNormalObject(const Position& position);
    void sendInspectionObject(uint8_t type, uint16_t id, uint8_t count);
    void sendInspectCharacter(uint32_t creatureId, uint8_t state);
    // The map keeps one count per item id and yields the ids in ascending order, whatever order
    // the caller added them in.
    void sendRequestGetRewardDaily(uint8_t bonusShrine, const std::map<uint16_t, uint8_t>& items);
    void sendWheelGemAction(uint8_t actionType, uint16_t param, uint8_t pos);
    void sendWeaponProficiencyAction(uint8_t action, uint16_t itemId);
    // The two byte lists have the same type, so only their order tells one from the other.
    void sendWeaponProficiencyApply(uint16_t itemId, const std::vector<uint8_t>& first,
                                    const std::vector<uint8_t>& second);

    // The static cast is valid because this method runs only on a ProtocolGame. On an object that
    // no shared_ptr owns, shared_from_this throws, so it cannot be used in a constructor.
    std::shared_ptr<ProtocolGame> asProtocolGame()
    {
        return std::static_pointer_cast<ProtocolGame>(shared_from_this());
    }

    // ---- server message parsing ----
    // The dispatcher (protocolgame_parse.cpp) and the parsers of the world, session
    // and creature messages (protocolgame_parse_*.cpp). Parsers read exactly their
    // message's bytes; a failed read or a broken layout throws stdext::exception,
    // which only parseMessage catches. Logic thread.

    // Shared readers of positions, outfits, things and map areas.
    Position getPosition(const InputMessagePtr& msg);
    // The flag has to agree with the message being read: parsers must consume exactly their own
    // bytes, so a wrong value would shift the reads that follow.
    Outfit getOutfit(const InputMessagePtr& msg, bool parseMount = false);
    std::shared_ptr<Thing> getThing(const InputMessagePtr& msg);
    std::shared_ptr<Item> getItem(const InputMessagePtr& msg, int id = 0);
    std::shared_ptr<Creature> getCreature(const InputMessagePtr& msg, int type = 0);
    std::shared_ptr<Thing> getMappedThing(const InputMessagePtr& msg);
    std::shared_ptr<Paperdoll> getPaperdoll(const InputMessagePtr& msg);
    void addCreatureIcon(const InputMessagePtr& msg, uint32_t creatureId);
    // Each returns the count of following tiles that carry no data.
    int setTileDescription(const InputMessagePtr& msg, Position position);
    // skip is the number of tiles still to pass over from the floor before, and the result is
    // handed to the next floor in turn, so one run of empty tiles can cross from floor to floor.
    int setFloorDescription(const InputMessagePtr& msg, int x, int y, int z, int width, int height, int offset,
                            int skip);
    void setMapDescription(const InputMessagePtr& msg, int x, int y, int z, int width, int height);

    // For parsers that give up inside a body whose rest they cannot read: the rest
    // of the message is dropped with a warning, never read as opcodes.
    void dropRestOfMessage(const InputMessagePtr& msg, std::string_view reason);
    // The local player the parsers act on: the one of the session's login, else
    // the game's (a replay has no connect step).
    std::shared_ptr<LocalPlayer> getParsingLocalPlayer() const;
    // Sets the player directly where onConnect does not run; a later onConnect replaces it with
    // the player of g_game.
    void setLocalPlayer(const std::shared_ptr<LocalPlayer>& player) { m_localPlayer = player; }

    // Session and login messages.
    void parsePendingGame(const InputMessagePtr& msg);
    void parseGMActions(const InputMessagePtr& msg);
    void parseEnterGame(const InputMessagePtr& msg);
    // This message, parseLoginError and parseLoginWait tell why a login ends. The login-answered
    // mark has to be set for them, or onError would report the close that follows as a second
    // failure.
    void parseUpdateNeeded(const InputMessagePtr& msg);
    void parseLoginError(const InputMessagePtr& msg);
    void parseLoginAdvice(const InputMessagePtr& msg);
    void parseLoginWait(const InputMessagePtr& msg);
    void parseLogin(const InputMessagePtr& msg);
    void parseSessionEnd(const InputMessagePtr& msg);
    void parseCanReportBugs(const InputMessagePtr& msg);
    void parseMultiOfflineTrainingDialog(const InputMessagePtr& msg);
    // Opcode 0x1D leads here and 0x1E to parsePingBack: two separate messages, not two layouts of
    // one.
    void parsePing(const InputMessagePtr& msg);
    void parsePingBack(const InputMessagePtr& msg);
    // With the challenge feature onConnect sends nothing, so the login goes on only when this
    // message brings the two values for sendLoginPacket.
    void parseChallenge(const InputMessagePtr& msg);
    void parseDeath(const InputMessagePtr& msg);
    void parseSupplyStashAvailable(const InputMessagePtr& msg);
    // Reads opcode 0x32, the same number that sendExtendedOpcode writes in the other direction.
    void parseExtendedOpcode(const InputMessagePtr& msg);
    void parseFeatures(const InputMessagePtr& msg);
    void parseClientEvent(const InputMessagePtr& msg);
    void parseServerError(const InputMessagePtr& msg);
    void parseWorldTime(const InputMessagePtr& msg);
    // Messages read only to be skipped.
    void skipTwoBytes(const InputMessagePtr& msg);
    void skipSizedBlock(const InputMessagePtr& msg);
    // Serves two opcodes, 0x98 and 0xE1, so a change for one of them would also change the other.
    void skipFiveBytes(const InputMessagePtr& msg);
    // Serves 0x9A at every version and 0x8A below 1281.
    void skipNothing(const InputMessagePtr& msg);
    void skipFourBytes(const InputMessagePtr& msg);
    void skipFlaggedBlock(const InputMessagePtr& msg);
    void skipCountedBlock(const InputMessagePtr& msg);

    // Map messages.
    void parseMapChangeAwareRange(const InputMessagePtr& msg);
    void parseMapShader(const InputMessagePtr& msg);
    void parseFloorDescription(const InputMessagePtr& msg);
    void parseMapDescription(const InputMessagePtr& msg);
    // The four moves hold opcodes 0x65 to 0x68 in the order north, east, south, west.
    void parseMapMoveNorth(const InputMessagePtr& msg);
    void parseMapMoveEast(const InputMessagePtr& msg);
    void parseMapMoveSouth(const InputMessagePtr& msg);
    void parseMapMoveWest(const InputMessagePtr& msg);
    void parseUpdateTile(const InputMessagePtr& msg);
    // Adding, transforming and removing a thing are the opcodes 0x6A, 0x6B and 0x6C; 0x69 updates
    // a tile.
    void parseTileAddThing(const InputMessagePtr& msg);
    void parseTileTransformThing(const InputMessagePtr& msg);
    void parseTileRemoveThing(const InputMessagePtr& msg);
    void parseCreatureMove(const InputMessagePtr& msg);
    void parseWorldLight(const InputMessagePtr& msg);
    void parseCancelWalk(const InputMessagePtr& msg);
    void parseWalkWait(const InputMessagePtr& msg);
    void parseFloorChangeUp(const InputMessagePtr& msg);
    void parseFloorChangeDown(const InputMessagePtr& msg);
    void parseAutomapFlag(const InputMessagePtr& msg);

    // Creature messages.
    void parseAttachedEffect(const InputMessagePtr& msg);
    void parseDetachEffect(const InputMessagePtr& msg);
    void parseCreatureShader(const InputMessagePtr& msg);
    void parseCreatureTyping(const InputMessagePtr& msg);
    void parseAttachedPaperdoll(const InputMessagePtr& msg);
    void parseDetachPaperdoll(const InputMessagePtr& msg);
    // Reads 0x86 below version 1281, where the opcode later carries the forge data.
    // parseCreaturesMark is a different message, 0x93, read at every version.
    void parseCreatureMark(const InputMessagePtr& msg);
    // Reads 0x87 below 1281; from then on the opcode opens the forge.
    void parseTrappers(const InputMessagePtr& msg);
    void parseCreatureData(const InputMessagePtr& msg);
    void parseCreatureHealth(const InputMessagePtr& msg);
    void parseCreatureLight(const InputMessagePtr& msg);
    void parseCreatureOutfit(const InputMessagePtr& msg);
    void parseCreatureSpeed(const InputMessagePtr& msg);
    void parseCreatureSkulls(const InputMessagePtr& msg);
    void parseCreatureShields(const InputMessagePtr& msg);
    void parseCreatureUnpass(const InputMessagePtr& msg);
    void parseCreaturesMark(const InputMessagePtr& msg);
    void parsePlayerHelpers(const InputMessagePtr& msg);
    void parseCreatureType(const InputMessagePtr& msg);

    // ---- event window messages: imbuement, prey, task board, forge, wheel, rewards ----
    // protocolgame_parse_{imbuement,prey,taskboard,forge,wheel,rewards}.cpp. Each
    // reads its message into plain records and raises its events of g_game.
    ImbuementInfo getImbuementInfo(const InputMessagePtr& msg);
    // In a tracker entry the slot map leaves out empty slots, so its size can be smaller than
    // totalSlots and a slot must be looked up by index.
    void parseImbuementTracker(const InputMessagePtr& msg);
    void parseImbuementWindow(const InputMessagePtr& msg);
    void parseCloseImbuementWindow(const InputMessagePtr& msg);
    void parsePreyFreeRerolls(const InputMessagePtr& msg);
    void parsePreyTimeLeft(const InputMessagePtr& msg);
    void parsePreyData(const InputMessagePtr& msg);
    void parsePreyRerollPrice(const InputMessagePtr& msg);
    void parseTaskBoardData(const InputMessagePtr& msg);
    // This parser and the next two have no row in the opcode table; 0x5B selects only
    // parseTaskBoardData, so an opcode alone never leads to them.
    void parseBountyTaskData(const InputMessagePtr& msg);
    void parseWeeklyTaskData(const InputMessagePtr& msg);
    void parseTaskHuntingShopData(const InputMessagePtr& msg);
    // Reads 0xC7, whose body is a list, so the number of bytes to pass over varies from message to
    // message.
    void skipEntryList(const InputMessagePtr& msg);
    // Registered for 0x86 from version 1281 only, so it need not handle the older creature-mark
    // layout.
    void parseForgeData(const InputMessagePtr& msg);
    void parseOpenForge(const InputMessagePtr& msg);
    void parseForgeHistory(const InputMessagePtr& msg);
    void parseCloseForge(const InputMessagePtr& msg);
    // Reads 0x8A from 1281 on; below that skipNothing takes the opcode and no event can come from
    // it.
    void parseForgeResult(const InputMessagePtr& msg);
    void parseOpenWheelWindow(const InputMessagePtr& msg);
    // Opcode 0xC4, apart from the experience message 0x5C read by the next parser.
    void parseWeaponProficiency(const InputMessagePtr& msg);
    void parseWeaponProficiencyExperience(const InputMessagePtr& msg);
    void parseDailyRewardCollectionState(const InputMessagePtr& msg);
    void parseOpenRewardWall(const InputMessagePtr& msg);
    void parseDailyReward(const InputMessagePtr& msg);
    void parseRewardHistory(const InputMessagePtr& msg);
    // ---- player, belongings, chat, store and market messages ----
    // Player messages (protocolgame_parse_player.cpp).
    void parsePassiveData(const InputMessagePtr& msg);
    void parseBlessDialog(const InputMessagePtr& msg);
    void parseBlessings(const InputMessagePtr& msg);
    void parseSkippedByteList(const InputMessagePtr& msg);
    void parsePlayerInfo(const InputMessagePtr& msg);
    void parsePlayerStats(const InputMessagePtr& msg);
    void parsePlayerSkills(const InputMessagePtr& msg);
    void parsePlayerState(const InputMessagePtr& msg);
    void parsePlayerCancelAttack(const InputMessagePtr& msg);
    // The spell, spell-group and multi-use cooldowns are three messages, 0xA4 to 0xA6, each with
    // its own parser.
    void parseSpellCooldown(const InputMessagePtr& msg);
    void parseSpellGroupCooldown(const InputMessagePtr& msg);
    void parseMultiUseCooldown(const InputMessagePtr& msg);
    void parsePlayerModes(const InputMessagePtr& msg);
    void skipOneByte(const InputMessagePtr& msg);
    void parseRestingAreaState(const InputMessagePtr& msg);
    void parseUnjustifiedStats(const InputMessagePtr& msg);
    void parsePvpSituations(const InputMessagePtr& msg);
    void parseVirtues(const InputMessagePtr& msg);
    void parseOutfitWindow(const InputMessagePtr& msg);
    // Containers, inventory, inspections and trade (protocolgame_parse_containers.cpp).
    void parseSupplyStash(const InputMessagePtr& msg);
    // The container messages run from 0x6E to 0x72: open, close, add, update and remove an item.
    void parseOpenContainer(const InputMessagePtr& msg);
    void parseCloseContainer(const InputMessagePtr& msg);
    void parseContainerAddItem(const InputMessagePtr& msg);
    void parseContainerUpdateItem(const InputMessagePtr& msg);
    void parseContainerRemoveItem(const InputMessagePtr& msg);
    void parseInspection(const InputMessagePtr& msg);
    void parseInspectionState(const InputMessagePtr& msg);
    void parseAddInventoryItem(const InputMessagePtr& msg);
    void parseRemoveInventoryItem(const InputMessagePtr& msg);
    void parseOpenNpcTrade(const InputMessagePtr& msg);
    void parsePlayerGoods(const InputMessagePtr& msg);
    void parseCloseNpcTrade(const InputMessagePtr& msg);
    // The two sides of a player trade arrive as separate messages, 0x7D for the own offer and 0x7E
    // for the counter offer; 0x7F closes the trade.
    void parseOwnTrade(const InputMessagePtr& msg);
    void parseCounterTrade(const InputMessagePtr& msg);
    void parseCloseTrade(const InputMessagePtr& msg);
    void parseQuickLootContainers(const InputMessagePtr& msg);
    void parseItemInfo(const InputMessagePtr& msg);
    void parsePlayerInventory(const InputMessagePtr& msg);
    // The character inspection record (also read by the character-info message).
    CharacterInspection getCharacterInspection(const InputMessagePtr& msg, uint8_t itemCount);
    // A reader without an opcode of its own that returns the pairs as a list by value, so the
    // caller owns them.
    std::vector<InspectionDescription> getDescriptionPairs(const InputMessagePtr& msg);
    // Chat, channels and dialogs (protocolgame_parse_chat.cpp).
    void parseNpcChatWindow(const InputMessagePtr& msg);
    void parseEditText(const InputMessagePtr& msg);
    void parseEditList(const InputMessagePtr& msg);
    // A mode byte from the server has to pass through translateMessageModeFromServer before it is
    // compared with client modes, because its numbering changes with the protocol version.
    void parseTalk(const InputMessagePtr& msg);
    void parseChannelList(const InputMessagePtr& msg);
    void parseOpenChannel(const InputMessagePtr& msg);
    void parseOpenPrivateChannel(const InputMessagePtr& msg);
    void parseRuleViolationChannel(const InputMessagePtr& msg);
    void parseRuleViolationRemove(const InputMessagePtr& msg);
    void parseRuleViolationCancel(const InputMessagePtr& msg);
    void parseOpenOwnPrivateChannel(const InputMessagePtr& msg);
    void parseCloseChannel(const InputMessagePtr& msg);
    void parseTextMessage(const InputMessagePtr& msg);
    void parseExivaOptions(const InputMessagePtr& msg);
    void parseVipAdd(const InputMessagePtr& msg);
    void parseVipState(const InputMessagePtr& msg);
    void parseVipGroupData(const InputMessagePtr& msg);
    void parseTutorialHint(const InputMessagePtr& msg);
    void parseChannelEvent(const InputMessagePtr& msg);
    void parseModalDialog(const InputMessagePtr& msg);
    // Store (protocolgame_parse_store.cpp).
    void parseCoinBalance(const InputMessagePtr& msg);
    void parseStoreError(const InputMessagePtr& msg);
    void parseStoreOfferDescription(const InputMessagePtr& msg);
    void parseResourceBalance(const InputMessagePtr& msg);
    // Opcode 0xF2, a message separate from the 0xDF of parseCoinBalance.
    void parseStoreCoinBalance(const InputMessagePtr& msg);
    void parseStoreCategories(const InputMessagePtr& msg);
    void parseStoreOffers(const InputMessagePtr& msg);
    void parseStoreTransactionHistory(const InputMessagePtr& msg);
    void parseStoreCompletePurchase(const InputMessagePtr& msg);
    // Market (protocolgame_parse_market.cpp).
    void parseMarketEnter(const InputMessagePtr& msg);
    void parseMarketDetail(const InputMessagePtr& msg);
    void parseMarketBrowse(const InputMessagePtr& msg);
    // ---- encyclopedia messages: bestiary, bosstiary, cyclopedia, quests, trackers ----
    // protocolgame_parse_{bestiary,cyclopedia,quests}.cpp. Each reads its whole
    // message into plain records before raising at most one event of g_game.
    void skipBestiaryValues(const InputMessagePtr& msg);
    void parseBosstiarySlots(const InputMessagePtr& msg);
    void parseBosstiaryData(const InputMessagePtr& msg);
    void parseSoulsealsData(const InputMessagePtr& msg);
    void skipBosstiaryEvent(const InputMessagePtr& msg);
    void parseBossCooldown(const InputMessagePtr& msg);
    void parseBestiaryRaces(const InputMessagePtr& msg);
    void parseBestiaryOverview(const InputMessagePtr& msg);
    void parseBestiaryMonsterData(const InputMessagePtr& msg);
    void parseBestiaryCharmsData(const InputMessagePtr& msg);
    void parseCyclopediaCharacterInfo(const InputMessagePtr& msg);
    // Shares opcode 0xB1 with parseRuleViolationLock: from version 1310 this one runs, below it
    // the other.
    void parseHighscores(const InputMessagePtr& msg);
    void parseRuleViolationLock(const InputMessagePtr& msg);
    // The throttle may hold back the event but not the reading: the body has to be consumed in
    // full, or the next opcode would be taken from the middle of it.
    void parsePartyAnalyzer(const InputMessagePtr& msg);
    void parseCyclopediaTracker(const InputMessagePtr& msg);
    void parseImpactTracker(const InputMessagePtr& msg);
    void skipTrackedItems(const InputMessagePtr& msg);
    void parseSupplyTracker(const InputMessagePtr& msg);
    void parseLootStats(const InputMessagePtr& msg);
    void parseQuestTracker(const InputMessagePtr& msg);
    void parseKillTracker(const InputMessagePtr& msg);
    void parseQuestLog(const InputMessagePtr& msg);
    void parseQuestLine(const InputMessagePtr& msg);
    // The millisecond clock of the party analyzer's throttle (stdext::millis unless
    // a test sets another; an empty function restores it).
    void setPartyAnalyzerClock(std::function<int64_t()> clock) { m_partyAnalyzerClock = std::move(clock); }
    // ---- effect and missile messages ----
    // Magic effects with their sounds, effect removal, animated texts and missiles
    // (protocolgame_parse_effects.cpp).
    void parseMagicEffect(const InputMessagePtr& msg);
    // Chosen for 0x84 from version 1320; below that the same opcode goes to parseAnimatedText.
    void parseRemoveMagicEffect(const InputMessagePtr& msg);
    void parseAnimatedText(const InputMessagePtr& msg);
    void parseDistanceMissile(const InputMessagePtr& msg);

protected:
    // Marks the next message as the first, takes the local player from g_game, sends the login
    // packet unless a challenge is awaited, and starts reading.
    void onConnect() override;
    // A first message with a wrong size goes to onError and no further read is requested;
    // otherwise each call ends by asking for the next message.
    void onRecv(const InputMessagePtr& message) override;
    // An end of file before the game is online, with no reason given by the server, counts as a
    // refused login; other errors are reported to scripts as connection errors.
    void onError(const std::error_code& error) override;

private:
    // The five login strings stay stored after the packet has been sent, and another setLoginData
    // call replaces them all.
    std::string m_accountName;
    std::string m_accountPassword;
    std::string m_authenticatorToken;
    std::string m_sessionKey;
    std::string m_characterName;
    std::shared_ptr<LocalPlayer> m_localPlayer;
    uint32_t m_receivedCount = 0;
    uint32_t m_receivedSize = 0;
    bool m_extendedOpcodesEnabled = false;
    bool m_gameInitialized = false;
    bool m_mapKnown = false;
    // Set again by onConnect, so the framing check applies to the first message of each
    // connection.
    bool m_firstRecv = true;
    // Becomes true only after the packet was handed to send; a login aborted by an exception
    // leaves it false.
    bool m_loginSent = false;
    bool m_loginAnswered = false;
    // ---- encyclopedia messages ----
    std::function<int64_t()> m_partyAnalyzerClock;
    // In the milliseconds of the clock above. A replacement clock must use the same unit, or the
    // throttle's interval changes.
    int64_t m_lastPartyAnalyzerEvent = 0;
};

using ProtocolGamePtr = std::shared_ptr<ProtocolGame>;
