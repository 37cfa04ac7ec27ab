#pragma once
// A widget that shows a creature's outfit: a creature handed over by a script, or
// one it makes itself from an outfit. The creature is drawn into a frame buffer of
// twice the sprite size that is scaled into the widget. Logic thread.
#include <cstdint>
#include <memory>
#include <string>

#include "game/things/creature.h"
#include "game/things/outfit.h"
#include "ui/uiwidget.h"

class UICreature : public UIWidget
{
public:
    UICreature() = default;
    ~UICreature() override = default;

    void drawSelf(DrawPoolType drawPane) override;
    void setShader(const std::string& name) override;
    bool hasShader() const override;
    void onStyleApply(const std::string& styleName, const std::shared_ptr<QXMLNode>& styleNode) override;

    void setCreature(const CreaturePtr& creature);
    void setOutfit(const Outfit& outfit);
    const CreaturePtr& getCreature() const { return m_creature; }
    // Sizes the widget to size x size pixels from its top-left corner.
    void setCreatureSize(uint8_t size);
    uint8_t getCreatureSize() const { return m_creatureSize; }
    void setDirection(Vel::Direction direction);
    Vel::Direction getDirection() const;
    void setCenter(bool centered) { m_centered = centered; }
    bool isCentered() const { return m_centered; }
    // The shown creature's outfit; a widget without creature first makes one.
    Outfit getOutfit();

private:
    std::string m_shaderName;
    CreaturePtr m_creature;
    uint8_t m_creatureSize = 0;
    Vel::Direction m_direction = Vel::South;
    Outfit m_outfit;
    bool m_centered = true;
};

using UICreaturePtr = std::shared_ptr<UICreature>;
