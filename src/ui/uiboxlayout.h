#pragma once
// Layouts that stack the visible children in one direction: left to right (or
// right to left) and top to bottom (or bottom to top), with spacing between them,
// optionally resizing the parent to fit them.
#include <cstdint>

#include "ui/uilayout.h"

class UIBoxLayout : public UILayout
{
public:
    using UILayout::UILayout;

    void applyStyle(const std::shared_ptr<QXMLNode>& styleNode) override;
    void addWidget(const std::shared_ptr<UIWidget>& widget) override { update(); }
    void removeWidget(const std::shared_ptr<UIWidget>& widget) override { update(); }
    bool isUIBoxLayout() const override { return true; }

    // The spacing is a signed byte: 200 reads back as -56.
    void setSpacing(int spacing)
    {
        m_spacing = static_cast<int8_t>(spacing);
        update();
    }
    void setFitChildren(bool fitChildren)
    {
        m_fitChildren = fitChildren;
        update();
    }
    int getSpacing() const { return m_spacing; }
    bool isFitChildren() const { return m_fitChildren; }

protected:
    // One pass: stacks the visible children along x (horizontal) or y, last to
    // first when backwards; answers whether any child's rect changed.
    bool stackChildren(bool horizontal, bool backwards);

    bool m_fitChildren = false;
    int8_t m_spacing = 0;
};

class UIHorizontalLayout : public UIBoxLayout
{
public:
    using UIBoxLayout::UIBoxLayout;

    void applyStyle(const std::shared_ptr<QXMLNode>& styleNode) override;
    bool isUIHorizontalLayout() const override { return true; }
    void setAlignRight(bool alignRight)
    {
        m_alignRight = alignRight;
        update();
    }
    bool isAlignRight() const { return m_alignRight; }

    bool internalUpdate() override;

private:
    bool m_alignRight = false;
};

class UIVerticalLayout : public UIBoxLayout
{
public:
    using UIBoxLayout::UIBoxLayout;

    void applyStyle(const std::shared_ptr<QXMLNode>& styleNode) override;
    bool isUIVerticalLayout() const override { return true; }
    void setAlignBottom(bool alignBottom)
    {
        m_alignBottom = alignBottom;
        update();
    }
    bool isAlignBottom() const { return m_alignBottom; }

    bool internalUpdate() override;

private:
    bool m_alignBottom = false;
};
