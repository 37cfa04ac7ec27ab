/*
 * Draws an effect or a missile inside a widget, with one shared routine for both classes. Each
 * class owns or shares a thing that may be null, creates it when a non-zero id is set, and keeps
 * the shader name apart from it so that a thing created later still gets the shader. Style tags
 * are applied in the order of their nodes, before the base class sees the same style.
 */
#include "game/widgets/uieffect.h"

#include <algorithm>

#include "core/qxmlnode.h"
#include "game/session/gameconfig.h"
#include "game/things/thingtype.h"
#include "game/widgets/thingshader.h"
#include "graphics/drawpoolmanager.h"

namespace {
constexpr float InvisibleOpacity = 0.003f;

// Steps 1-3 shared by both widgets: background and image, the thing in a frame
// buffer of at least sprite size scaled into the padding rectangle, then border,
// icon and text.
void drawThingWidget(UIWidget& widget, Thing* thing, bool visible)
{
    // A nearly transparent background is not worth a draw call. The thing goes over background and
    // image but under border, icon and text, so this order must stay.
    if (widget.getBackgroundColor().aF() > InvisibleOpacity)
        widget.drawBackground(widget.getRect());
    widget.drawImage(widget.getRect());
    // Hiding the thing leaves the rest of the widget drawn.
    if (visible && thing) {
        const int s = g_gameConfig.getSpriteSize();
        ThingType* type = thing->getThingType();
        // The sprite size is the lower limit, so a thing without a type or with a small one still
        // gets a full sprite's buffer.
        const int size = std::max(s, type ? type->getExactSize(0, 0, 0, 0, 0) : 0);
        g_drawPools.bindFrameBuffer(Size(size, size));
        const Point displacement = type ? type->getDisplacement() : Point(0, 0);
        // The draw position moves right and down by whatever the buffer exceeds one sprite. With s
        // = 32, a 64 pixel type is drawn at 32 plus its displacement, and a 32 pixel type at its
        // displacement alone.
        thing->draw(Point(size - s + displacement.x, size - s + displacement.y), true, nullptr);
        g_drawPools.releaseFrameBuffer(widget.getPaddingRect());
    }
    widget.drawBorder(widget.getRect());
    widget.drawIcon(widget.getRect());
    widget.drawText(widget.getRect());
}
} // namespace

// ---- UIEffect ----

UIEffect::UIEffect()
{
    setDraggable(true);
}

// An existing effect is reused and only its id changes, so an effect shared through setEffect
// changes for its other holders as well.
void UIEffect::setEffectId(int id)
{
    if (id == 0) {
        m_effect.reset();
        return;
    }
    if (!m_effect)
        m_effect = std::make_shared<Effect>();
    m_effect->setId(static_cast<uint16_t>(id)); // an id outside the types is ignored
    // Repeated on each id change, since an effect created above knows nothing of a name given to
    // setShader earlier.
    thingshader::apply(m_effect.get(), m_shaderName);
}

void UIEffect::setShader(const std::string& name)
{
    m_shaderName = name;
    thingshader::apply(m_effect.get(), name);
}

bool UIEffect::hasShader() const
{
    return thingshader::has(m_effect.get());
}

void UIEffect::drawSelf(DrawPoolType drawPane)
{
    if (drawPane == DrawPoolType::FOREGROUND)
        drawThingWidget(*this, m_effect.get(), m_visible);
}

void UIEffect::onStyleApply(const std::string& styleName, const std::shared_ptr<QXMLNode>& styleNode)
{
    for (const auto& node : styleNode->allChildren()) {
        if (!node || node->isNull())
            continue;
        const std::string& tag = node->tag();
        if (tag == "effect-id")
            setEffectId(node->value<int>());
        else if (tag == "effect-visible")
            setEffectVisible(node->value<bool>());
        else if (tag == "virtual")
            setVirtual(node->value<bool>());
    }
    UIWidget::onStyleApply(styleName, styleNode);
}

// ---- UIMissile ----

UIMissile::UIMissile()
{
    setDraggable(true);
}

// As with effects, a missile already held is changed in place. The direction is reset on every
// call, so a wanted direction has to be set after the id.
void UIMissile::setMissileId(int id)
{
    if (id == 0) {
        m_missile.reset();
        return;
    }
    if (!m_missile)
        m_missile = std::make_shared<Missile>();
    m_missile->setId(static_cast<uint32_t>(id)); // outside the types: 0
    m_missile->setDirection(Vel::South);
    thingshader::apply(m_missile.get(), m_shaderName);
}

// Without a missile the direction is dropped, not remembered for a later one.
void UIMissile::setDirection(Vel::Direction direction)
{
    if (m_missile)
        m_missile->setDirection(direction);
}

Vel::Direction UIMissile::getDirection() const
{
    return m_missile ? m_missile->getDirection() : Vel::InvalidDirection;
}

void UIMissile::setShader(const std::string& name)
{
    m_shaderName = name;
    thingshader::apply(m_missile.get(), name);
}

bool UIMissile::hasShader() const
{
    return thingshader::has(m_missile.get());
}

void UIMissile::drawSelf(DrawPoolType drawPane)
{
    if (drawPane == DrawPoolType::FOREGROUND)
        drawThingWidget(*this, m_missile.get(), m_visible);
}

void UIMissile::onStyleApply(const std::string& styleName, const std::shared_ptr<QXMLNode>& styleNode)
{
    for (const auto& node : styleNode->allChildren()) {
        if (!node || node->isNull())
            continue;
        // The order of the nodes matters here: a direction tag counts only once a missile exists,
        // and a missile-id tag after it turns the missile south again.
        const std::string& tag = node->tag();
        if (tag == "missile-id")
            setMissileId(node->value<int>());
        else if (tag == "missile-visible")
            setMissileVisible(node->value<bool>());
        else if (tag == "virtual")
            setVirtual(node->value<bool>());
        else if (tag == "direction" && m_missile)
            m_missile->setDirection(static_cast<Vel::Direction>(node->value<int>()));
    }
    UIWidget::onStyleApply(styleName, styleNode);
}
