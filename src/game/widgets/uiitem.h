#pragma once
// A widget that shows one game item: its sprite drawn into a small frame buffer
// that is scaled into the padding rectangle, with count, duration and charges texts.
// Logic thread; drawn by the interface pass, which never runs beside a script call.
#include <cstdint>
#include <memory>
#include <string>

#include "game/things/item.h"
#include "ui/uiwidget.h"

class UIItem : public UIWidget
{
public:
    UIItem();
    ~UIItem() override = default;

    void drawSelf(DrawPoolType drawPane) override;
    void setShader(const std::string& name) override;
    bool hasShader() const override;
    void onStyleApply(const std::string& styleName, const std::shared_ptr<QXMLNode>& styleNode) override;

    void setItemId(int id);
    void setItemCount(int count);
    void setItemSubType(int subType) { setItemCount(subType); }
    void setItem(const ItemPtr& item);
    void clearItem() { setItemId(0); }
    void setItemVisible(bool visible) { m_itemVisible = visible; }
    void setVirtual(bool isVirtual) { m_virtual = isVirtual; }
    void setShowCount(bool show) { m_showCount = show; }
    void setShowDuration(bool show);
    void setShowCharges(bool show);
    void setDisplayCount(int count) { m_displayCount = count; }
    void setFlipDirection(uint8_t direction);

    int getItemId() const { return m_item ? m_item->getId() : 0; }
    int getStoredItemId() const { return m_itemId; }
    int getItemCount() const;
    int getItemSubType() const { return m_item ? m_item->getSubType() : 0; }
    int getItemCountOrSubType() const { return m_item ? m_item->getCountOrSubType() : 0; }
    const ItemPtr& getItem() const { return m_item; }
    bool isVirtual() const { return m_virtual; }
    bool isItemVisible() const { return m_itemVisible; }
    uint8_t getFlipDirection() const { return m_flipDirection; }
    int getDisplayCount() const { return m_displayCount; }

    // The texts as drawn (empty when none is shown); written into buf, which must
    // hold 16 characters, so that a steady frame allocates nothing.
    static std::string_view countText(int count, char* buf);
    static std::string_view durationText(uint32_t seconds, char* buf);

private:
    void drawTexts();

    std::string m_shaderName;
    ItemPtr m_item;
    int m_itemId = 0;
    bool m_virtual = false;
    bool m_itemVisible = true;
    bool m_showCount = true;
    bool m_showDuration = false;
    bool m_showCharges = false;
    int m_displayCount = 0;
    uint8_t m_flipDirection = 0;
};

using UIItemPtr = std::shared_ptr<UIItem>;
