/*
 * Shows one creature scaled into a widget and remembers the look, direction and shader name meant
 * for it. Direction and shader name may be set before there is a creature; setOutfit makes one on
 * demand and hands both over. The outfit tags of a style read the current outfit, change one part
 * and go back through setOutfit. drawSelf puts the remembered look back on a creature whose outfit
 * has changed meanwhile, so a new look has to come in through setCreature or setOutfit.
 */
#include "game/widgets/uicreature.h"

#include <algorithm>

#include "core/qxmlnode.h"
#include "game/session/gameconfig.h"
#include "game/things/thingtype.h"
#include "game/widgets/thingshader.h"
#include "graphics/drawpoolmanager.h"

// The creature is shared, not copied: later setOutfit, setDirection and setShader calls change the
// caller's object too. Its direction and outfit replace the remembered ones; null resets the
// outfit but keeps the direction.
void UICreature::setCreature(const CreaturePtr& creature)
{
    m_creature = creature;
    if (m_creature) {
        m_direction = m_creature->getDirection();
        m_outfit = m_creature->getOutfit();
    } else {
        m_outfit = Outfit();
    }
}

void UICreature::setOutfit(const Outfit& outfit)
{
    m_outfit = outfit;
    if (!m_creature)
        m_creature = std::make_shared<Creature>();
    m_creature->setDirection(m_direction);
    m_creature->setOutfit(outfit, true);
    // What the creature wears: a look the thing types lack is refused (logged)
    // there, and a draw that asked for it again would be refused at every frame.
    m_outfit = m_creature->getOutfit();
    // Needed for a creature made just above, which does not yet have a shader name set earlier.
    thingshader::apply(m_creature.get(), m_shaderName);
}

// Not const, because reading the outfit of an empty widget creates its creature through setOutfit.
Outfit UICreature::getOutfit()
{
    if (!m_creature)
        setOutfit(Outfit());
    return m_creature->getOutfit();
}

void UICreature::setCreatureSize(uint8_t size)
{
    m_creatureSize = size;
    setRect(Rect(m_rect.topLeft(), Size(size, size)));
}

void UICreature::setDirection(Vel::Direction direction)
{
    m_direction = direction;
    if (m_creature)
        m_creature->setDirection(direction);
}

// Without a creature this is InvalidDirection, even though m_direction still holds the one the
// next creature will get.
Vel::Direction UICreature::getDirection() const
{
    return m_creature ? m_creature->getDirection() : Vel::InvalidDirection;
}

void UICreature::setShader(const std::string& name)
{
    m_shaderName = name;
    thingshader::apply(m_creature.get(), name);
}

bool UICreature::hasShader() const
{
    return thingshader::has(m_creature.get());
}

void UICreature::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::FOREGROUND)
        return;
    UIWidget::drawSelf(drawPane);
    if (!m_creature)
        return;
    if (!(m_creature->getOutfit() == m_outfit))
        m_creature->setOutfit(m_outfit, false);
    if (m_creature->getColor().rgba() != getImageColor().rgba())
        m_creature->setColor(getImageColor());
    if (!m_creature->isDrawable(Color::white))
        return;

    const int s = g_gameConfig.getSpriteSize();
    int size = m_creature->getExactSize();
    // Unless the crop size is in use, the type's real size can enlarge the extent, which matters
    // only to the centred offset below.
    if (!g_gameConfig.isUseCropSizeForUIDraw()) {
        const ThingType* type = m_creature->getThingType();
        size = std::max(size, type ? int(type->getRealSize()) : 0);
    }
    g_drawPools.bindFrameBuffer(Size(2 * s, 2 * s));
    // Apart from rounding, the centred offset comes down to size / 2. With s = 32, a size of 32
    // gives 16 - 32 + 32 = 16 and a size of 64 gives 0 - 32 + 64 = 32, the same as the uncentred
    // offset.
    const int offset = m_centered ? (2 * s - size) / 2 - s + size : s;
    const Point dest = m_creature->getDisplacement() + Point(offset, offset);
    // The outfit alone (no squares, no walk offset), then its mark or highlight.
    m_creature->drawOutfitLayers(dest, Color::white);
    if (m_creature->isMarked())
        m_creature->drawOutfitLayers(dest, m_creature->getPulsingMarkColor());
    else if (m_creature->isHighlighted())
        m_creature->drawOutfitLayers(dest, m_creature->getPulsingHighlightColor());

    Rect target = getPaddingRect();
    if (m_creatureSize != 0) {
        // Right and bottom are inclusive, hence the - 1: a size of 48 spans left to left + 47.
        target.setRight(target.left() + m_creatureSize - 1);
        target.setBottom(target.top() + m_creatureSize - 1);
    }
    g_drawPools.releaseFrameBuffer(target);
}

void UICreature::onStyleApply(const std::string& styleName, const std::shared_ptr<QXMLNode>& styleNode)
{
    for (const auto& node : styleNode->allChildren()) {
        if (!node || node->isNull())
            continue;
        const std::string& tag = node->tag();
        if (tag == "creature-center") {
            setCenter(node->value<bool>());
        } else if (tag == "creature-size") {
            setCreatureSize(static_cast<uint8_t>(node->value<int>()));
        } else if (tag == "outfit-id") {
            Outfit outfit = getOutfit();
            outfit.setCategory(ThingCategoryCreature);
            outfit.setId(static_cast<uint16_t>(node->value<int>()));
            setOutfit(outfit);
        } else if (tag == "outfit-head" || tag == "outfit-body" || tag == "outfit-legs" || tag == "outfit-feet") {
            Outfit outfit = getOutfit();
            const auto index = static_cast<uint8_t>(node->value<int>());
            if (tag == "outfit-head" && outfit.getHead() != index)
                outfit.setHead(index);
            else if (tag == "outfit-body" && outfit.getBody() != index)
                outfit.setBody(index);
            else if (tag == "outfit-legs" && outfit.getLegs() != index)
                outfit.setLegs(index);
            else if (tag == "outfit-feet" && outfit.getFeet() != index)
                outfit.setFeet(index);
            setOutfit(outfit);
        } else if (tag == "outfit-direction") {
            m_direction = static_cast<Vel::Direction>(node->value<int>());
        }
    }
    UIWidget::onStyleApply(styleName, styleNode);
}
