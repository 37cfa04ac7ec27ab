#include "game/session/gameconfig.h"

GameConfig g_gameConfig;

// The game setup is a QXML document; until the QXML reader and "config.ini" font
// overrides are available the built-in values stand, and nothing is read.
void GameConfig::init() {}

void GameConfig::terminate()
{
    m_creatureNameFont.reset();
    m_animatedTextFont.reset();
    m_staticTextFont.reset();
    m_widgetTextFont.reset();
    m_itemCountFont.reset();
}
