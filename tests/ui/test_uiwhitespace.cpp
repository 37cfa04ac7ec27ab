// The CSS white-space of a page's text, applied when the text of a widget built
// from a text node is set: blanks collapsed or kept, one space at an end that an
// inline neighbour touches, the wrap and auto-resize flags, the natural size the
// HTML measure reads, and the wrap rules the text wraps by.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "core/qxmldocument.h"
#include "html/htmlnode.h"
#include "html/htmlparser.h"
#include "support/fixedfont.h"
#include "uitest.h"

namespace {

std::shared_ptr<BitmapFont> fixedFont()
{
    static const auto font = testsupport::makeFixedFont("fixed-ws", true);
    return font;
}

class WhiteSpace : public UITest
{
protected:
    static QXMLNodePtr style(const std::string& key)
    {
        std::istringstream in("Widget\n  " + key + "\n");
        return QXMLDocument::parse(in, "/ui/style.qxui")->children().front();
    }

    // The widgets of "<p>" + html + "</p>": the p and its text node (the first
    // text child). Both widgets are on the page's nodes, as the build makes them.
    void build(const std::string& html)
    {
        m_doc = HtmlParser::parse("<p>" + html + "</p>");
        const HtmlNodePtr p = m_doc->children.at(0);
        for (const HtmlNodePtr& child : p->children)
            if (child->isText())
                m_textNode = child;
        ASSERT_TRUE(m_textNode);
        m_p = make("p");
        m_p->setHtmlNode(p);
        m_p->setRect(Rect(0, 0, 30, 100));
        m_text = make("t", m_p);
        m_text->setHtmlNode(m_textNode);
        m_text->setFontPtr(fixedFont());
        m_text->setRect(Rect(0, 0, 30, 10));
    }

    HtmlNodePtr m_doc, m_textNode;
    UIWidgetPtr m_p, m_text;
};

TEST_F(WhiteSpace, SettingTheTextOfAPageTextAppliesItsWhiteSpace)
{
    constexpr uint64_t BothAutoResize = UIWidget::FlagTextHorizontalAutoResize | UIWidget::FlagTextVerticalAutoResize;
    struct Case
    {
        const char* mode;   // the node's white-space ("" unset)
        const char* before; // display of an element before the text ("" none, "text" a text node)
        const char* after;  // the same after it
        const char* text;
        const char* out;
        bool wrap, autoResize;
    };
    for (const Case& c : std::vector<Case>{
             {"", "", "", "  two   words \t", "two words", true, false},
             {"normal", "inline", "block", "  two   words  ", " two words", true, false},
             {"normal", "", "inline-block", "  two   words  ", "two words ", true, false},
             {"normal", "flex", "", "  two ", "two", true, false},
             // An element whose display no sheet gave is inline.
             {"normal", "unset", "", " a", " a", true, false},
             {"normal", "", "inline", " \n\t ", " ", true, false},
             {"normal", "", "", " \n\t ", "", true, false},
             {"bogus", "", "", "a\nb", "a b", true, false},
             {"nowrap", "inline", "", " a  b ", " a b", false, true},
             {"pre", "inline", "inline", "\nline  one\n  two", "line  one\n  two", false, true},
             {"pre", "", "", "\r\nx", "x", false, true},
             {"pre-wrap", "", "", "\n a ", " a ", true, false},
             {"pre-line", "", "", "\nfirst\n  second  third ", "first\n second third", true, false},
         }) {
        SCOPED_TRACE(std::string(c.mode) + " '" + c.text + "'");
        std::string html;
        const auto neighbour = [](const std::string& display) -> std::string {
            if (display.empty())
                return "";
            if (display == "unset")
                return "<b></b>";
            return "<b style=\"display:" + display + "\"></b>";
        };
        html = neighbour(c.before) + "x" + neighbour(c.after);
        build(html);
        for (const HtmlNodePtr& child : m_textNode->parent.lock()->children)
            if (const std::string style = child->getAttribute("style"); !style.empty())
                HtmlNode::parseInlineStyle(style, child->inlineStyle);
        if (*c.mode)
            m_textNode->inlineStyle["white-space"] = c.mode;
        m_text->setTextAutoResize(!c.autoResize);
        m_text->setTextWrap(!c.wrap);

        m_text->setText(c.text);
        EXPECT_EQ(m_text->getText(), c.out);
        EXPECT_EQ(m_text->isTextWrap(), c.wrap);
        EXPECT_EQ(m_text->hasFlag(BothAutoResize), c.autoResize);
        // The natural size of what is left: widest line by lines of 6 x 10 glyphs.
        int widest = 0, lines = 1, line = 0;
        for (const char ch : std::string(c.out)) {
            if (ch == '\n') {
                ++lines;
                line = 0;
            } else {
                widest = std::max(widest, line += 6);
            }
        }
        if (*c.out) {
            EXPECT_EQ(m_text->getNaturalTextSize(), Size(widest, lines * 10));
        }
        m_text->destroy();
        m_p->destroy();
    }
}

TEST_F(WhiteSpace, TextWrapsByTheRulesOfItsElement)
{
    // The element hyphenates the words it breaks; its text node wraps by the
    // element's rules, not by its own. 30 pixels hold five glyphs.
    build("x");
    m_p->applyStyle(style("hyphens: auto"));
    m_text->setText("abcdefgh");
    m_text->updateText();
    EXPECT_EQ(m_text->getTextWrapOptions().overflowWrap, TextWrapOptions::OverflowWrapNormal)
        << "reset: its node sets no overflow-wrap";
    EXPECT_EQ(m_text->getDrawText(), "abcde-\nfgh");

    // Rules its own node sets are kept when the text is set again.
    m_textNode->inlineStyle["overflow-wrap"] = "anywhere";
    m_text->applyStyle(style("overflow-wrap: anywhere"));
    m_text->setText("xy");
    EXPECT_EQ(m_text->getTextWrapOptions().overflowWrap, TextWrapOptions::OverflowWrapAnywhere);
}

} // namespace
