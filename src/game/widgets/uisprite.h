#pragma once
// A widget that shows one raw sprite of the sprite files by its id. Logic thread.
#include <cstdint>
#include <memory>

#include "core/color.h"
#include "ui/uiwidget.h"

class UISprite : public UIWidget
{
public:
    UISprite() = default;
    ~UISprite() override = default;

    void drawSelf(DrawPoolType drawPane) override;
    void onStyleApply(const std::string& styleName, const std::shared_ptr<QXMLNode>& styleNode) override;

    // Only while the sprite files are loaded; an id without image keeps the id and
    // leaves no texture.
    void setSpriteId(int id);
    void clearSprite();
    int getSpriteId() const { return m_spriteId; }
    void setSpriteColor(const Color& color) { m_spriteColor = color; }
    const Color& getSpriteColor() const { return m_spriteColor; }
    void setSpriteVisible(bool visible) { m_spriteVisible = visible; }
    bool isSpriteVisible() const { return m_spriteVisible; }
    bool hasSprite() const { return m_texture != nullptr; }
    const std::shared_ptr<Texture>& getTexture() const { return m_texture; }

private:
    std::shared_ptr<Texture> m_texture;
    uint16_t m_spriteId = 0;
    Color m_spriteColor = Color::white;
    bool m_spriteVisible = true;
};

using UISpritePtr = std::shared_ptr<UISprite>;
