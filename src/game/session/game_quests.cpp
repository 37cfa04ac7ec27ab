// The player's quest, prey, forge, task-board, imbuing, training, exiva and
// blessing actions.
#include "core/logger.h"
#include "game/session/game.h"
#include "game/session/protocolgame.h"

namespace {
// Opcodes for the generic senders. The task-board, forge, prey-action and exiva messages have
// writers of their own and no number here.
constexpr uint8_t ImbuementDurationsOpcode = 0x60;
constexpr uint8_t TutorialVocationOpcode = 0x6E;
constexpr uint8_t OfflineTrainingOpcode = 0x74;
constexpr uint8_t SoulsealFightOpcode = 0xBA;
constexpr uint8_t ForgeHistoryOpcode = 0xC0;
constexpr uint8_t RequestBlessOpcode = 0xCF;
constexpr uint8_t ClearImbuementOpcode = 0xD6;
constexpr uint8_t CloseImbuingWindowOpcode = 0xD7;
constexpr uint8_t PreyRequestOpcode = 0xED;
constexpr uint8_t QuestLogOpcode = 0xF0;
constexpr uint8_t QuestLineOpcode = 0xF1;

// The first argument of sendImbuementWindowAction(), which tells a chosen item from the scroll.
constexpr uint8_t ImbuementSelectItem = 1;
constexpr uint8_t ImbuementSelectScroll = 2;
// The highest skill accepted, so 0 to 6 pass and 7 is dropped.
constexpr uint8_t LastOfflineTrainingSkill = 6;
// A count, not a last index: valid paths are 0 to 3.
constexpr uint8_t TalismanPaths = 4;

// Fills the position field of a request that refers to no item.
const Position InvalidPosition(0xFFFF, 0xFFFF, 255);

} // namespace

// Turns the interface's difficulty, counted from 1, into the server's, counted from 0: 1 becomes 0
// and 3 becomes 2. An input of 0 is logged and gives 1, the same result as 2.
uint8_t Game::toServerDifficulty(uint16_t interfaceDifficulty)
{
    switch (interfaceDifficulty) {
    case 0:
        g_logger.warning("ToServerDifficulty received invalid UI difficulty 0");
        return 1;
    case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    // Covers 4 and anything above, so the result stays within 0 to 3.
    default: return 3;
    }
}

void Game::requestQuestLog()
{
    if (isActionAllowed())
        m_protocolGame->sendSimple(QuestLogOpcode);
}

void Game::requestQuestLine(uint16_t questId)
{
    if (isActionAllowed())
        m_protocolGame->sendU16(QuestLineOpcode, questId);
}

// The list may be empty and is sent all the same; the flags and the byte are passed on in the
// order they came.
void Game::sendRequestTrackerQuestLog(const std::vector<uint16_t>& missionIds, bool first, bool second, uint8_t third)
{
    if (isActionAllowed())
        m_protocolGame->sendRequestTrackerQuestLog(missionIds, first, second, third);
}

void Game::preyAction(uint8_t slot, uint8_t actionType, uint16_t value)
{
    if (isActionAllowed())
        m_protocolGame->sendPreyAction(slot, actionType, value);
}

void Game::preyRequest()
{
    if (isActionAllowed())
        m_protocolGame->sendSimple(PreyRequestOpcode);
}

void Game::openPortableForgeRequest()
{
    preyRequest();
}

// One message for the different forge actions; the arguments are not checked against the action,
// so the caller must know which ones count.
void Game::forgeRequest(uint8_t action, bool convergence, uint16_t firstItemId, uint8_t tier, uint16_t secondItemId,
                        bool improveChance, bool tierLossProtection)
{
    if (isActionAllowed())
        m_protocolGame->sendForgeRequest(action, convergence, firstItemId, tier, secondItemId, improveChance,
                                         tierLossProtection);
}

void Game::sendForgeBrowseHistoryRequest(uint16_t page)
{
    if (isActionAllowed())
        m_protocolGame->sendU8(ForgeHistoryOpcode, static_cast<uint8_t>(page));
}

// The task-board actions hand an option number and up to two values to the
// task-board writer.
void Game::bountyTaskAction(uint8_t type, uint16_t value)
{
    if (!isActionAllowed())
        return;
    // The type is the interface's numbering, the first argument of the writer the server's option,
    // and the two differ. Type 1 with value 7 sends option 5 with 7, type 3 with value 2 sends
    // option 2 with difficulty 1, and the other known types ignore the value.
    switch (type) {
    case 0: m_protocolGame->sendTaskBoardAction(3, 0, 0); break;
    case 1: m_protocolGame->sendTaskBoardAction(5, value, 0); break;
    case 2: m_protocolGame->sendTaskBoardAction(6, 0, 0); break;
    case 3: m_protocolGame->sendTaskBoardAction(2, toServerDifficulty(value), 0); break;
    case 4: m_protocolGame->sendTaskBoardAction(0, 0, 0); break;
    case 5: m_protocolGame->sendTaskBoardAction(4, 0, 0); break;
    // An unknown type is logged and sends nothing.
    default: g_logger.warning("Unknown bounty task action type {}", type); break;
    }
}

// Uses the same writer as the bounty actions but other options, so the same type means something
// else here. Type 0 with value 3 sends option 9 with difficulty 2.
void Game::weeklyTaskAction(uint8_t type, uint16_t value)
{
    if (!isActionAllowed())
        return;
    switch (type) {
    case 0: m_protocolGame->sendTaskBoardAction(9, toServerDifficulty(value), 0); break;
    // The value goes out as it is; just type 0 converts it as a difficulty.
    case 1: m_protocolGame->sendTaskBoardAction(8, value, 0); break;
    case 2: m_protocolGame->sendTaskBoardAction(1, 0, 0); break;
    default: g_logger.warning("Unknown weekly task action type {}", type); break;
    }
}

void Game::taskHuntingShopRequest()
{
    if (isActionAllowed())
        m_protocolGame->sendTaskBoardAction(10, 0, 0);
}

// The index is not compared with any list of offers here.
void Game::taskHuntingShopPurchase(uint8_t index)
{
    if (isActionAllowed())
        m_protocolGame->sendTaskBoardAction(11, index, 0);
}

void Game::bountyTalismanUpgrade(uint8_t pathIndex)
{
    if (!isActionAllowed())
        return;
    // Tested before the send, so path 4 is logged and goes no further.
    if (pathIndex >= TalismanPaths) {
        g_logger.warning("BountyTalismanUpgrade: invalid pathIndex {}", pathIndex);
        return;
    }
    m_protocolGame->sendTaskBoardAction(7, pathIndex, 0);
}

// Three groups of types by the values they need: type 0 needs none, types 1, 4 and 5 need the
// first, types 2 and 3 need both. A missing value, given as 0, drops the action without a log
// line, unlike an unknown type.
void Game::bountyPreferredAction(uint8_t type, uint16_t first, uint16_t second)
{
    if (!isActionAllowed())
        return;
    switch (type) {
    case 0:
        // The same message as type 4 of bountyTaskAction().
        m_protocolGame->sendTaskBoardAction(0, 0, 0);
        break;
    case 1:
    case 4:
    case 5:
        // Types 1, 4 and 5 become options 12, 13 and 14. The second value is ignored and sent as
        // 0.
        if (first != 0)
            m_protocolGame->sendTaskBoardAction(type == 1 ? 12 : type == 4 ? 13 : 14,
                                                first, 0);
        break;
    case 2:
    case 3:
        // Type 2 becomes option 15 and type 3 option 16. Both values must be set, since one alone
        // would leave the pair incomplete.
        if (first != 0 && second != 0)
            m_protocolGame->sendTaskBoardAction(type == 2 ? 15 : 16, first, second);
        break;
    default:
        g_logger.warning("Unknown bounty preferred action type {}", type);
        break;
    }
}

void Game::soulsealFightAction(uint16_t raceId)
{
    // Race 0 means that none was chosen and sends nothing.
    if (isActionAllowed() && raceId != 0)
        m_protocolGame->sendU16(SoulsealFightOpcode, raceId);
}

void Game::applyImbuement(uint8_t slot, uint32_t imbuementId, bool protection)
{
    if (isActionAllowed())
        m_protocolGame->sendApplyImbuement(slot, imbuementId, protection);
}

void Game::clearImbuement(uint8_t slot)
{
    if (isActionAllowed())
        m_protocolGame->sendU8(ClearImbuementOpcode, slot);
}

void Game::closeImbuingWindow()
{
    if (isActionAllowed())
        m_protocolGame->sendSimple(CloseImbuingWindowOpcode);
}

// The writer takes the position before the item id, the reverse of the order here.
void Game::selectImbuementItem(uint16_t itemId, const Position& position, uint8_t stackpos)
{
    if (isActionAllowed())
        m_protocolGame->sendImbuementWindowAction(ImbuementSelectItem, position, itemId, stackpos);
}

// The scroll is no particular item, so the item fields are filled with InvalidPosition and zeros
// to suit the shared writer.
void Game::selectImbuementScroll()
{
    if (isActionAllowed())
        m_protocolGame->sendImbuementWindowAction(ImbuementSelectScroll, InvalidPosition, 0, 0);
}

// Written out as 1 or 0 because the message carries a byte.
void Game::imbuementDurations(bool open)
{
    if (isActionAllowed())
        m_protocolGame->sendU8(ImbuementDurationsOpcode, open ? 1 : 0);
}

void Game::sendStartOfflineTraining(uint8_t skill)
{
    // A skill above the limit is dropped silently.
    if (isActionAllowed() && skill <= LastOfflineTrainingSkill)
        m_protocolGame->sendU8(OfflineTrainingOpcode, skill);
}

void Game::sendTutorialChangeVocation(uint8_t vocation)
{
    if (isActionAllowed())
        m_protocolGame->sendU8(TutorialVocationOpcode, vocation);
}

void Game::sendExivaOptions(bool a, bool b, bool c, bool d, bool e, bool f, const std::vector<std::string>& l1,
                            const std::vector<std::string>& l2, const std::vector<std::string>& l3,
                            const std::vector<std::string>& l4)
{
    // The flag is cleared by resetGameStates(), so a new session can't send these options until it
    // has been allowed again.
    if (isActionAllowed() && m_exivaOptionsAllowed)
        m_protocolGame->sendExivaOptions(a, b, c, d, e, f, l1, l2, l3, l4);
}

void Game::requestBless()
{
    if (isActionAllowed())
        m_protocolGame->sendSimple(RequestBlessOpcode);
}
