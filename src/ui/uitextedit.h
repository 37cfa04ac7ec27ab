#pragma once
// The editable text widget: single-line fields, password fields and multi-line
// text areas. The widget's text is the only content; on top of it the editor keeps
// a cursor, a selection with its anchor, editing rules and the displayed text
// (masked and wrapped) with maps between text and displayed positions.
// uitextedit.cpp (model and editing), uitextedit_layout.cpp (layout and scrolling),
// uitextedit_input.cpp (keys, mouse, focus, hover, style), uitextedit_draw.cpp
// (drawing, hit testing, vertical moves). Logic thread; the draw may run in the
// task that builds the foreground pool.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/uiwidget.h"

class UITextEdit : public UIWidget
{
public:
    UITextEdit();
    ~UITextEdit() override;

    // ---- model and editing ----
    void setCursorPos(int pos, bool focusCursor = true);
    int getCursorPos() const { return m_cursorPos; }
    void setSelection(int start, int end);
    void selectAll() { setSelection(0, static_cast<int>(getText().size())); }
    void clearSelection() { setSelection(0, 0); }
    bool hasSelection() const { return m_selectionEnd - m_selectionStart > 0; }
    std::string getSelection() const;
    int getSelectionStart() const { return m_selectionStart; }
    int getSelectionEnd() const { return m_selectionEnd; }

    void setCursorVisible(bool v) { m_cursorVisible = v; }
    void setChangeCursorImage(bool v) { m_changeCursorImage = v; }
    void setShiftNavigation(bool v) { m_shiftNavigation = v; }
    void setMultiline(bool v) { m_multiline = v; }
    void setEditable(bool v) { m_editable = v; }
    void setSelectable(bool v) { m_selectable = v; }
    void setAutoScroll(bool v) { m_autoScroll = v; }
    bool isCursorVisible() const { return m_cursorVisible; }
    bool isChangingCursorImage() const { return m_changeCursorImage; }
    bool isTextHidden() const { return m_textHidden; }
    bool isShiftNavigation() const { return m_shiftNavigation; }
    bool isMultiline() const { return m_multiline; }
    bool isEditable() const { return m_editable; }
    bool isSelectable() const { return m_selectable; }
    bool isAutoScroll() const { return m_autoScroll; }
    bool isCursorInRange() const { return m_cursorInRange; }
    void setTextHidden(bool hidden);

    void setValidCharacters(const std::string& chars) { m_validCharacters = chars; }
    void setMaxLength(uint32_t length) { m_maxLength = length; }
    uint32_t getMaxLength() const { return m_maxLength; }
    void setSelectionColor(const Color& c) { m_selectionColor = c; }
    void setSelectionBackgroundColor(const Color& c) { m_selectionBackgroundColor = c; }
    const Color& getSelectionColor() const { return m_selectionColor; }
    const Color& getSelectionBackgroundColor() const { return m_selectionBackgroundColor; }
    void setTextVirtualOffset(const Point& offset);
    const Point& getTextVirtualOffset() const { return m_textVirtualOffset; }
    const Size& getTextVirtualSize() const { return m_textVirtualSize; }
    const Size& getTextTotalSize() const { return m_textTotalSize; }
    void setPlaceholder(const std::string& text) { m_placeholder = text; }
    const std::string& getPlaceholder() const { return m_placeholder; }

    // All or nothing: the prepared text is inserted at the cursor only when it fits
    // the maximum length and every byte is a valid character.
    void appendText(const std::string& text);
    void removeCharacter(bool right);
    void paste(const std::string& text);
    // The selected bytes, also put on the clipboard; a masked field answers empty
    // and never touches the clipboard.
    std::string copy();
    std::string cut();
    void wrapText();
    void blinkCursor();
    const std::string& getDisplayedText() const { return m_displayedText; }
    void moveCursorHorizontally(bool right);
    void moveCursorVertically(bool up);
    int getTextPos(const Point& point);

    void deleteSelection();
    void erase(bool right);
    void updateDisplayedText();
    // The layout: glyph rectangles, auto-resize, scrolling the cursor into view.
    void update(bool focusCursor = false, bool silent = false);

    const std::vector<int>& getTextToDisplay() const { return m_textToDisplay; }
    const std::vector<int>& getDisplayToText() const { return m_displayToText; }
    const Rect& getDrawArea() const { return m_drawArea; }
    int64_t getCursorTicks() const { return m_cursorTicks; }
    int getCursorColumnX() const { return m_cursorColumnX; }
    bool glyphsMustRecache() const { return m_glyphsMustRecache; }
    struct GlyphCoords
    {
        Rect dest;
        Rect src;
    };
    const std::vector<GlyphCoords>& getGlyphsCoords() const { return m_glyphsCoords; }
    const std::vector<Rect>& getSelectionRects() const { return m_selectionRects; }

    // ---- widget overrides ----
    void drawSelf(DrawPoolType drawPane) override;
    void onStyleApply(const std::string& styleName, const std::shared_ptr<QXMLNode>& styleNode) override;
    void onGeometryChange(const Rect& oldRect, const Rect& newRect) override;
    void onFocusChange(bool focused, Fw::FocusReason reason) override;
    void onHoverChange(bool hovered) override;
    bool onKeyText(const std::string& keyText) override;
    bool onKeyPress(uint8_t keyCode, int keyboardModifiers, int autoRepeatTicks) override;
    bool onMousePress(const Point& mousePos, Fw::MouseButton button) override;
    bool onMouseRelease(const Point& mousePos, Fw::MouseButton button) override;
    bool onMouseMove(const Point& mousePos, const Point& mouseMoved) override;
    bool onDoubleClick(const Point& mousePos) override;
    void updateText() override;
    bool isTextEdit() const override { return true; }
    void onTextChange(const std::string& text, const std::string& oldText) override;

    virtual void onTextAreaUpdate(const Point& offset, const Size& visibleSize, const Size& totalSize);

protected:
    // The window's clipboard; a test may put its own in between.
    virtual void writeClipboard(const std::string& text);
    virtual std::string readClipboard();

    struct Line
    {
        int start = 0, end = 0;
        int top, bottom, left, right;
        bool hasGlyphs = false;
    };
    // The displayed lines split at "\n", their extents unset (into lines, whose room
    // is kept).
    std::vector<Line> splitLines() const;
    void splitLines(std::vector<Line>& lines) const;
    int cursorDisplayPos(int count) const;
    static int lineOf(const std::vector<Line>& lines, int c, int fallback);
    int toText(int displayPos) const;
    // Line start and end (text positions) of the cursor's displayed line.
    int lineStartTarget() const;
    int lineEndTarget() const;
    void extendSelection(int from, int to);
    bool deleteWordBeforeCursor();
    bool isShiftHeld() const;

private:
    std::string m_validCharacters;
    uint32_t m_maxLength = 0;
    Rect m_drawArea;
    Point m_textVirtualOffset;
    Size m_textVirtualSize{-1, -1};
    Size m_textTotalSize{-1, -1};
    int64_t m_cursorTicks;
    bool m_textHidden = false;
    bool m_shiftNavigation = false;
    bool m_multiline = false;
    bool m_cursorInRange = true;
    bool m_cursorVisible = true;
    bool m_editable = true;
    bool m_changeCursorImage = true;
    bool m_autoScroll = true;
    bool m_selectable = true;
    bool m_glyphsMustRecache = true;
    int m_selectionReference = 0;
    int m_selectionStart = 0;
    int m_selectionEnd = 0;
    int m_cursorPos = 0;
    int m_cursorColumnX = -1;
    std::vector<int> m_textToDisplay;
    std::vector<int> m_displayToText;
    Color m_selectionColor = Color::white;
    Color m_selectionBackgroundColor = Color::black;
    std::vector<GlyphCoords> m_glyphsCoords;
    // The lines the cursor is drawn over, filled by each draw that shows it.
    std::vector<Line> m_cursorLines;
    std::vector<int> m_filledGlyphs; // entries of m_glyphsCoords the last layout made valid
    std::vector<GlyphCoords> m_selectedGlyphsCoords;
    std::vector<Rect> m_selectionRects;
    std::string m_displayedText;
    std::string m_placeholder;
    Color m_placeholderColor{160, 160, 160, 255};
    Fw::AlignmentFlag m_placeholderAlign = Fw::AlignLeftCenter;
    std::shared_ptr<BitmapFont> m_placeholderFont;
};

using UITextEditPtr = std::shared_ptr<UITextEdit>;
