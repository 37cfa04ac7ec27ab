#include "game/things/spritemanager.h"

SpriteManager g_sprites;

void SpriteManager::unload()
{
    m_signature = 0;
    m_spritesCount = 0;
}
