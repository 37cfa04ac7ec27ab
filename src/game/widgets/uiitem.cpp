/*
 * Keeps one game item together with the id it was asked to show, and paints it as an icon
 * stretched to the padding rectangle with its texts on top. The item setters change or replace the
 * item and then call the script field onItemChange, while style tags run through the same setters.
 * In the foreground pass drawSelf first brings the item's id and colour in line with the widget,
 * draws it at sprite size into a frame buffer, scales that buffer into place and then lets
 * drawTexts add count, duration and charges.
 */
#include "game/widgets/uiitem.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/qxmlnode.h"
#include "game/session/gameconfig.h"
#include "game/things/thingtype.h"
#include "game/things/thingtypemanager.h"
#include "game/widgets/thingshader.h"
#include "graphics/bitmapfont.h"
#include "graphics/drawpoolmanager.h"
#include "script/luacallouts.h"

namespace {
constexpr float InvisibleOpacity = 0.003f;
const Color CountColor(191, 191, 191);

// The length comes from result.out, the end of what was really written; result.size would also
// count characters cut off by the limit. The view points into buf and is overwritten by the next
// text formatted there.
std::string_view formatted(char* buf, fmt::format_to_n_result<char*> result)
{
    return {buf, static_cast<size_t>(result.out - buf)};
}
} // namespace

UIItem::UIItem()
{
    setDraggable(true);
}

// An existing item is changed in place, so anyone sharing the pointer given to setItem sees the
// new id too. A display count set earlier is dropped, since it belonged to the previous item.
void UIItem::setItemId(int id)
{
    m_itemId = id;
    m_displayCount = 0;
    if (id == 0)
        m_item.reset();
    else if (m_item)
        m_item->setId(static_cast<uint16_t>(id)); // ids outside the item types become 0
    else
        m_item = Item::create(id);
    if (m_item)
        thingshader::apply(m_item.get(), m_shaderName);
    callLuaField("onItemChange");
}

// Without an item the count is not remembered, though onItemChange is still called.
void UIItem::setItemCount(int count)
{
    if (m_item) {
        m_item->setCountOrSubType(static_cast<uint16_t>(count));
        m_item->updatePatterns();
    }
    callLuaField("onItemChange");
}

void UIItem::setItem(const ItemPtr& item)
{
    m_item = item;
    m_displayCount = 0;
    // Taking over the id keeps drawSelf from writing an older one back into the new item.
    if (m_item)
        m_itemId = m_item->getId();
    callLuaField("onItemChange");
}

void UIItem::setShowDuration(bool show)
{
    m_showDuration = show;
    g_drawPools.repaint(DrawPoolType::FOREGROUND);
}

void UIItem::setShowCharges(bool show)
{
    m_showCharges = show;
    g_drawPools.repaint(DrawPoolType::FOREGROUND);
}

void UIItem::setFlipDirection(uint8_t direction)
{
    m_flipDirection = direction;
    g_drawPools.repaint(DrawPoolType::FOREGROUND);
}

int UIItem::getItemCount() const
{
    return m_item ? m_item->getCount() : 0;
}

void UIItem::setShader(const std::string& name)
{
    // The name is kept so that setItemId can apply it to an item it creates later.
    m_shaderName = name;
    thingshader::apply(m_item.get(), name);
}

bool UIItem::hasShader() const
{
    return thingshader::has(m_item.get());
}

// Thousands are truncated, not rounded: 999 gives "999", 1005 gives "1,005" (the zero padding
// keeps it from reading "1,5") and 12999 gives "12K".
std::string_view UIItem::countText(int n, char* buf)
{
    if (n < 1000)
        return formatted(buf, fmt::format_to_n(buf, 15, "{}", n));
    if (n < 10000)
        return formatted(buf, fmt::format_to_n(buf, 15, "{},{:03d}", n / 1000, n % 1000));
    return formatted(buf, fmt::format_to_n(buf, 15, "{}K", n / 1000));
}

// The smaller unit is cut off or zero-padded: 3725 gives "1h02m", 125 gives "2m05" and 45 gives
// "45s".
std::string_view UIItem::durationText(uint32_t d, char* buf)
{
    if (d >= 3600)
        return formatted(buf, fmt::format_to_n(buf, 15, "{}h{:02}m", d / 3600, (d % 3600) / 60));
    if (d >= 60)
        return formatted(buf, fmt::format_to_n(buf, 15, "{}m{:02}", d / 60, d % 60));
    return formatted(buf, fmt::format_to_n(buf, 15, "{}s", d));
}

void UIItem::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::FOREGROUND)
        return;
    if (m_backgroundColor.aF() > InvisibleOpacity)
        drawBackground(m_rect);
    drawImage(m_rect);

    if (m_itemVisible && m_item) {
        // The stored id wins if the item was changed elsewhere; this must happen before the phase,
        // type and size are read from it.
        if (static_cast<int>(m_item->getId()) != m_itemId)
            m_item->setId(static_cast<uint16_t>(m_itemId));

        const int phase = m_item->getAnimationPhase();
        ThingType* type = m_item->getThingType();
        const int size = type ? type->getExactSize(0, m_item->getPatternX(), m_item->getPatternY(),
                                                   m_item->getPatternZ(), phase)
                              : 0;
        const int spriteSize = g_gameConfig.getSpriteSize();
        const int frame = std::max(spriteSize, size);

        g_drawPools.bindFrameBuffer(Size(frame, frame));
        if (m_item->getColor().rgba() != m_color.rgba())
            m_item->setColor(m_color);
        const Point displacement = type ? type->getDisplacement() : Point(0, 0);
        // The base sprite sits in the bottom right corner, leaving room for larger items to extend
        // up and left. With 32-pixel sprites and an exact size of 64, the frame is 64 and dest
        // starts at 32 plus the displacement.
        const Point dest(frame - spriteSize + displacement.x, frame - spriteSize + displacement.y);
        const Color color = m_item->getColor();
        if (m_item->isDrawable(color) && !m_item->isOwnerHidden()) {
            m_item->drawFrame(phase, dest, color, true, false, nullptr);
            if (m_item->isMarked())
                m_item->drawFrame(phase, dest, m_item->getPulsingMarkColor(), true, true, nullptr);
            else if (m_item->isHighlighted())
                m_item->drawFrame(phase, dest, m_item->getPulsingHighlightColor(), true, true, nullptr);
        }
        // 1 mirrors left-right, 2 top-bottom; any other value draws unmirrored.
        g_drawPools.releaseFrameBuffer(getPaddingRect(), m_flipDirection <= 2 ? m_flipDirection : 0);
        drawTexts();
    }

    drawBorder(m_rect);
    drawIcon(m_rect);
    drawText(m_rect);
}

// Needs m_item to be set, which drawSelf checks before calling.
void UIItem::drawTexts()
{
    const auto& countFont = g_gameConfig.getItemCountFont();
    const BitmapFont* font = countFont ? countFont.get() : m_font.get();
    if (!font)
        return;
    char buf[16];

    // A positive display count replaces the stack's own count and is drawn from 1 upwards, while a
    // stack shows its number only from 2.
    const int n = m_displayCount > 0 ? m_displayCount : (m_item->isStackable() ? m_item->getCountOrSubType() : 0);
    if (m_showCount && (m_displayCount > 0 ? n >= 1 : n > 1))
        font->drawText(countText(n, buf), m_rect, CountColor, Fw::AlignBottomRight);

    if (m_showDuration) {
        if (const uint32_t d = m_item->getDurationTime(); d != 0)
            font->drawText(durationText(d, buf), m_rect, Color::white, Fw::AlignBottomLeft);
    }

    if (m_showCharges && m_item->getCharges() != 0) {
        const auto text = formatted(buf, fmt::format_to_n(buf, 15, "{}", m_item->getCharges()));
        font->drawText(text, m_rect.translated(2, 2), Color::white, Fw::AlignTopLeft);
    }
}

// Tags take effect in document order, so item-id has to stand before item-count, which needs an
// item to act on.
void UIItem::onStyleApply(const std::string& styleName, const std::shared_ptr<QXMLNode>& styleNode)
{
    for (const auto& node : styleNode->allChildren()) {
        if (!node || node->isNull())
            continue;
        const std::string& tag = node->tag();
        if (tag == "item-id")
            setItemId(node->value<int>());
        else if (tag == "item-count")
            setItemCount(node->value<int>());
        else if (tag == "item-visible")
            setItemVisible(node->value<bool>());
        else if (tag == "virtual")
            setVirtual(node->value<bool>());
        else if (tag == "always-show-count")
            setShowCount(node->value<bool>());
        else if (tag == "flip-direction")
            setFlipDirection(static_cast<uint8_t>(node->value<int>()));
    }
    UIWidget::onStyleApply(styleName, styleNode);
}
