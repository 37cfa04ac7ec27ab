#include "game/things/spriteappearances.h"

SpriteAppearances g_spriteAppearances;

void SpriteAppearances::unload()
{
    m_spritesCount = 0;
    m_sheets.clear();
}
