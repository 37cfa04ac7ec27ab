/*
 * Draws a list of particle effects shared with g_particles and keeps the two in step. addEffect
 * has the manager create an effect and stores it, clearEffects takes each one out of the manager
 * before dropping it, and the style handler feeds addEffect. Drawing moves the origin, then
 * renders the stored effects in order.
 */
#include "ui/uiparticles.h"

#include "core/qxmlnode.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/particlemanager.h"

UIParticles::~UIParticles() { clearEffects(); }

void UIParticles::addEffect(const std::string& name)
{
    auto effect = g_particles.createEffect(name);
    if (!effect)
        return;
    m_effects.push_back(std::move(effect));
    // Destroying the widget ends its effects even while scripts still hold it.
    addOnDestroyCallback("particles", [this] { clearEffects(); });
}

void UIParticles::setEffect(const std::string& name)
{
    clearEffects();
    addEffect(name);
}

// May run twice, from the destroy callback and then the destructor; the second call finds an empty
// list.
void UIParticles::clearEffects()
{
    for (const auto& effect : m_effects)
        g_particles.removeEffect(effect);
    m_effects.clear();
}

void UIParticles::onStyleApply(const std::string& styleName, const std::shared_ptr<QXMLNode>& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    for (const auto& node : styleNode->allChildren()) {
        if (!node || node->isNull())
            continue;
        // Several "effect" entries add up, since addEffect appends.
        if (node->tag() == "effect")
            addEffect(node->value());
        else if (node->tag() == "reference-pos")
            m_referencePos = node->value<TPoint<float>>();
    }
}

void UIParticles::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::FOREGROUND)
        return;
    UIWidget::drawSelf(drawPane);

    const Rect oldClip = g_drawPools.getClipRect();
    g_drawPools.setClipRect(getPaddingRect());
    g_drawPools.pushTransformMatrix();
    // The position is a fraction of the size. With left 100 and right 199, x 0.5 gives 100 + 100 *
    // 0.5 = 150. The default of -1, -1 selects the centre instead.
    if (m_referencePos.x >= 0.0f || m_referencePos.y >= 0.0f) {
        if (DrawPool* pool = g_drawPools.getCurrentPool())
            pool->translate(m_rect.left() + static_cast<float>(m_rect.right() - m_rect.left() + 1) * m_referencePos.x,
                            m_rect.top() + static_cast<float>(m_rect.bottom() - m_rect.top() + 1) * m_referencePos.y);
    } else {
        g_drawPools.translate((m_rect.left() + m_rect.right()) / 2, (m_rect.top() + m_rect.bottom()) / 2);
    }
    for (const auto& effect : m_effects)
        effect->render();
    g_drawPools.popTransformMatrix();
    g_drawPools.setClipRect(oldClip);
}
