/*
 * Maps server opcodes to the ProtocolGame member functions that read their messages.
 * buildGameTable fills a table row by row through set and setByVersion, and game() keeps the
 * finished table and hands it out read-only. A slot stores both of its parsers with the version
 * threshold, so the choice between them falls in find at each lookup and not while the table is
 * built. One table therefore serves sessions of different client versions.
 */
#include "game/session/opcodetable.h"

#include <stdexcept>

#include "game/session/protocolgame.h"

// Overwrites the whole slot, so a second call for the same opcode silently replaces both parsers
// and the threshold. Either parser may be null, which leaves the opcode unread on that side of
// fromVersion.
void OpcodeTable::setByVersion(uint8_t opcode, uint16_t fromVersion, Handler handler, Handler older)
{
    // An opcode below 0x0A would give a negative offset and 0xFF the place after the last of the
    // 245 slots, so both throw before the array is touched.
    if (opcode < FirstOpcode || opcode > LastOpcode)
        throw std::logic_error("opcode outside the table");
    // Slots count from the first opcode: 0x0A goes to index 0 and 0x84 to 132 - 10 = 122.
    m_slots[static_cast<size_t>(opcode - FirstOpcode)] = Slot{handler, older, fromVersion};
}

// Takes an int, so a value that no byte can hold, such as -1 or 256, is answered with false
// instead of being narrowed into a valid opcode.
bool OpcodeTable::isHandled(int opcode) const
{
    if (opcode < FirstOpcode || opcode > LastOpcode)
        return false;
    const Slot& slot = m_slots[static_cast<size_t>(opcode - FirstOpcode)];
    // Either parser is enough, so true does not promise one for the version in use; find decides
    // that.
    return slot.handler != nullptr || slot.older != nullptr;
}

namespace {

// Each row computes its own index, so the order of the rows does not change the result. An opcode
// entered twice would compile and the later row would win; look through all groups before adding
// one, since the opcodes start again from low values in each group.
OpcodeTable buildGameTable()
{
    using P = ProtocolGame;
    OpcodeTable t;
    // One row per opcode, in opcode order. Layouts that change with a game feature
    // are chosen inside the parser; those that change with the client version here.
    t.set(0x0A, &P::parsePendingGame);
    t.set(0x0B, &P::parseGMActions);
    t.set(0x0F, &P::parseEnterGame);
    t.set(0x11, &P::parseUpdateNeeded);
    t.set(0x14, &P::parseLoginError);
    t.set(0x15, &P::parseLoginAdvice);
    t.set(0x16, &P::parseLoginWait);
    t.set(0x17, &P::parseLogin);
    t.set(0x18, &P::parseSessionEnd);
    // A message the client ignores still needs its body consumed: the next opcode is read from
    // where the parser stops, so a wrong size would turn body bytes into opcodes.
    t.set(0x19, &P::skipTwoBytes);
    t.set(0x1A, &P::parseCanReportBugs);
    t.set(0x1B, &P::parseMultiOfflineTrainingDialog);
    t.set(0x1D, &P::parsePing);
    t.set(0x1E, &P::parsePingBack);
    t.set(0x1F, &P::parseChallenge);
    t.set(0x28, &P::parseDeath);
    t.set(0x2A, &P::parseSupplyStashAvailable);
    t.set(0x32, &P::parseExtendedOpcode);
    t.set(0x33, &P::parseMapChangeAwareRange);
    t.set(0x34, &P::parseAttachedEffect);
    t.set(0x35, &P::parseDetachEffect);
    t.set(0x36, &P::parseCreatureShader);
    t.set(0x37, &P::parseMapShader);
    t.set(0x38, &P::parseCreatureTyping);
    t.set(0x3C, &P::parseAttachedPaperdoll);
    t.set(0x3D, &P::parseDetachPaperdoll);
    t.set(0x43, &P::parseFeatures);
    t.set(0x4B, &P::parseFloorDescription);
    t.set(0x5B, &P::parseTaskBoardData);
    t.set(0x5C, &P::parseWeaponProficiencyExperience);
    t.set(0x5D, &P::parseImbuementTracker);
    t.set(0x5F, &P::parseOpenWheelWindow);
    t.set(0x63, &P::skipSizedBlock);
    t.set(0x64, &P::parseMapDescription);
    t.set(0x65, &P::parseMapMoveNorth);
    t.set(0x66, &P::parseMapMoveEast);
    t.set(0x67, &P::parseMapMoveSouth);
    t.set(0x68, &P::parseMapMoveWest);
    t.set(0x69, &P::parseUpdateTile);
    t.set(0x6A, &P::parseTileAddThing);
    t.set(0x6B, &P::parseTileTransformThing);
    t.set(0x6C, &P::parseTileRemoveThing);
    t.set(0x6D, &P::parseCreatureMove);
    t.set(0x75, &P::parseClientEvent);
    t.set(0x82, &P::parseWorldLight);
    t.set(0x83, &P::parseMagicEffect);
    // Client version 1319 runs parseAnimatedText and 1320 runs parseRemoveMagicEffect: find
    // compares with less-than, so the threshold itself belongs to the newer parser.
    t.setByVersion(0x84, 1320, &P::parseRemoveMagicEffect, &P::parseAnimatedText);
    t.set(0x85, &P::parseDistanceMissile);
    // From 1281 the forge messages.
    t.setByVersion(0x86, 1281, &P::parseForgeData, &P::parseCreatureMark);
    // Uses the same threshold as 0x86 and 0x8A, so the three opcodes change meaning together; 0x88
    // and 0x89 between them have one parser for all versions.
    t.setByVersion(0x87, 1281, &P::parseOpenForge, &P::parseTrappers);
    t.set(0x88, &P::parseForgeHistory);
    t.set(0x89, &P::parseCloseForge);
    // Below 1281 the opcode has no body to read. With null in place of skipNothing, find would
    // report the opcode as not read at all.
    t.setByVersion(0x8A, 1281, &P::parseForgeResult, &P::skipNothing);
    t.set(0x8B, &P::parseCreatureData);
    t.set(0x8C, &P::parseCreatureHealth);
    t.set(0x8D, &P::parseCreatureLight);
    t.set(0x8E, &P::parseCreatureOutfit);
    t.set(0x8F, &P::parseCreatureSpeed);
    t.set(0x90, &P::parseCreatureSkulls);
    t.set(0x91, &P::parseCreatureShields);
    t.set(0x92, &P::parseCreatureUnpass);
    t.set(0x93, &P::parseCreaturesMark);
    t.set(0x94, &P::parsePlayerHelpers);
    t.set(0x95, &P::parseCreatureType);
    t.set(0x98, &P::skipFiveBytes);
    t.set(0x9A, &P::skipNothing);
    t.set(0x9D, &P::skipFourBytes);
    t.set(0xB5, &P::parseCancelWalk);
    t.set(0xB6, &P::parseWalkWait);
    t.set(0xBE, &P::parseFloorChangeUp);
    t.set(0xBF, &P::parseFloorChangeDown);
    t.set(0xC3, &P::skipFlaggedBlock);
    t.set(0xC4, &P::parseWeaponProficiency);
    t.set(0xC6, &P::skipCountedBlock);
    t.set(0xC7, &P::skipEntryList);
    t.set(0xDD, &P::parseAutomapFlag);
    t.set(0xDE, &P::parseDailyRewardCollectionState);
    // Shares its parser with 0x98: a skip parser depends only on the shape of the body, so one
    // function can serve several opcodes.
    t.set(0xE1, &P::skipFiveBytes);
    t.set(0xE2, &P::parseOpenRewardWall);
    t.set(0xE4, &P::parseDailyReward);
    t.set(0xE5, &P::parseRewardHistory);
    t.set(0xE6, &P::parsePreyFreeRerolls);
    t.set(0xE7, &P::parsePreyTimeLeft);
    t.set(0xE8, &P::parsePreyData);
    t.set(0xE9, &P::parsePreyRerollPrice);
    t.set(0xEB, &P::parseImbuementWindow);
    t.set(0xEC, &P::parseCloseImbuementWindow);
    t.set(0xED, &P::parseServerError);
    t.set(0xEF, &P::parseWorldTime);
    // Player, belongings, chat, store and market messages.
    t.set(0x1C, &P::parseNpcChatWindow);
    t.set(0x29, &P::parseSupplyStash);
    t.set(0x5E, &P::parsePassiveData);
    t.set(0x6E, &P::parseOpenContainer);
    t.set(0x6F, &P::parseCloseContainer);
    t.set(0x70, &P::parseContainerAddItem);
    t.set(0x71, &P::parseContainerUpdateItem);
    t.set(0x72, &P::parseContainerRemoveItem);
    t.set(0x76, &P::parseInspection);
    t.set(0x77, &P::parseInspectionState);
    t.set(0x78, &P::parseAddInventoryItem);
    t.set(0x79, &P::parseRemoveInventoryItem);
    t.set(0x7A, &P::parseOpenNpcTrade);
    t.set(0x7B, &P::parsePlayerGoods);
    t.set(0x7C, &P::parseCloseNpcTrade);
    t.set(0x7D, &P::parseOwnTrade);
    t.set(0x7E, &P::parseCounterTrade);
    t.set(0x7F, &P::parseCloseTrade);
    t.set(0x96, &P::parseEditText);
    t.set(0x97, &P::parseEditList);
    t.set(0x9B, &P::parseBlessDialog);
    t.set(0x9C, &P::parseBlessings);
    t.set(0x9E, &P::parseSkippedByteList);
    t.set(0x9F, &P::parsePlayerInfo);
    t.set(0xA0, &P::parsePlayerStats);
    t.set(0xA1, &P::parsePlayerSkills);
    t.set(0xA2, &P::parsePlayerState);
    t.set(0xA3, &P::parsePlayerCancelAttack);
    t.set(0xA4, &P::parseSpellCooldown);
    t.set(0xA5, &P::parseSpellGroupCooldown);
    t.set(0xA6, &P::parseMultiUseCooldown);
    t.set(0xA7, &P::parsePlayerModes);
    t.set(0xA8, &P::skipOneByte);
    t.set(0xA9, &P::parseRestingAreaState);
    t.set(0xAA, &P::parseTalk);
    t.set(0xAB, &P::parseChannelList);
    t.set(0xAC, &P::parseOpenChannel);
    t.set(0xAD, &P::parseOpenPrivateChannel);
    // 0xAE to 0xB0 keep their meaning at every version, while 0xB1, the lock message of the same
    // family, gives way to the highscores and so has its row in the last group.
    t.set(0xAE, &P::parseRuleViolationChannel);
    t.set(0xAF, &P::parseRuleViolationRemove);
    t.set(0xB0, &P::parseRuleViolationCancel);
    t.set(0xB2, &P::parseOpenOwnPrivateChannel);
    t.set(0xB3, &P::parseCloseChannel);
    t.set(0xB4, &P::parseTextMessage);
    t.set(0xB7, &P::parseUnjustifiedStats);
    t.set(0xB8, &P::parsePvpSituations);
    t.set(0xC0, &P::parseQuickLootContainers);
    t.set(0xC1, &P::parseVirtues);
    t.set(0xC8, &P::parseOutfitWindow);
    t.set(0xCA, &P::parseExivaOptions);
    t.set(0xD2, &P::parseVipAdd);
    t.set(0xD3, &P::parseVipState);
    t.set(0xD4, &P::parseVipGroupData);
    t.set(0xDC, &P::parseTutorialHint);
    t.set(0xDF, &P::parseCoinBalance);
    t.set(0xE0, &P::parseStoreError);
    t.set(0xEA, &P::parseStoreOfferDescription);
    t.set(0xEE, &P::parseResourceBalance);
    t.set(0xF2, &P::parseStoreCoinBalance);
    t.set(0xF3, &P::parseChannelEvent);
    t.set(0xF4, &P::parseItemInfo);
    t.set(0xF5, &P::parsePlayerInventory);
    t.set(0xF6, &P::parseMarketEnter);
    t.set(0xF8, &P::parseMarketDetail);
    t.set(0xF9, &P::parseMarketBrowse);
    t.set(0xFA, &P::parseModalDialog);
    t.set(0xFB, &P::parseStoreCategories);
    t.set(0xFC, &P::parseStoreOffers);
    t.set(0xFD, &P::parseStoreTransactionHistory);
    t.set(0xFE, &P::parseStoreCompletePurchase);
    // Bestiary, bosstiary, cyclopedia, quest and tracker messages.
    t.set(0x2B, &P::parsePartyAnalyzer);
    t.set(0x61, &P::skipBestiaryValues);
    t.set(0x62, &P::parseBosstiarySlots);
    t.set(0x73, &P::parseBosstiaryData);
    // Below 1310 the rule-violation lock.
    t.setByVersion(0xB1, 1310, &P::parseHighscores, &P::parseRuleViolationLock);
    t.set(0xB9, &P::parseCyclopediaTracker);
    t.set(0xBA, &P::parseSoulsealsData);
    t.set(0xBB, &P::skipBosstiaryEvent);
    t.set(0xBD, &P::parseBossCooldown);
    t.set(0xCC, &P::parseImpactTracker);
    t.set(0xCD, &P::skipTrackedItems);
    t.set(0xCE, &P::parseSupplyTracker);
    t.set(0xCF, &P::parseLootStats);
    t.set(0xD0, &P::parseQuestTracker);
    t.set(0xD1, &P::parseKillTracker);
    t.set(0xD5, &P::parseBestiaryRaces);
    t.set(0xD6, &P::parseBestiaryOverview);
    t.set(0xD7, &P::parseBestiaryMonsterData);
    t.set(0xD8, &P::parseBestiaryCharmsData);
    t.set(0xD9, &P::skipTwoBytes);
    t.set(0xDA, &P::parseCyclopediaCharacterInfo);
    t.set(0xF0, &P::parseQuestLog);
    t.set(0xF1, &P::parseQuestLine);
    return t;
}

} // namespace

// The reference stays valid until the program exits and the table is const, so callers can keep it
// without copying the slots.
const OpcodeTable& OpcodeTable::game()
{
    // Built on the first call. C++ runs the initialisation of a local static once even with
    // concurrent callers; if a row throws, the exception leaves this function and the next call
    // builds again.
    static const OpcodeTable table = buildGameTable();
    return table;
}
