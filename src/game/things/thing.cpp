#include "game/things/thing.h"

void Thing::setPosition(const Position& position)
{
    const Position old = m_position;
    m_position = position;
    onPositionChange(position, old);
}
