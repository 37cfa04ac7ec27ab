// The child operations of page widgets carry their nodes along: after each one,
// selector queries answer the widget tree as it now is.
#include <algorithm>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/stdext/string.h"
#include "htmldocumenttest.h"

namespace {

class HtmlTreeMirrorTest : public HtmlDocumentTest
{
protected:
    void SetUp() override
    {
        HtmlDocumentTest::SetUp();
        write("modules/t/page.html", "<html><ul id=list><li id=a>a</li><li id=b>b</li><li id=c>c</li></ul>"
                                     "<div id=other><li id=x>x</li></div></html>");
        loadPage();
    }

    // A fresh copy of the page under a host widget that is not on a page.
    void loadPage()
    {
        m_host = make("host");
        load("t", "page.html", m_host);
        ASSERT_EQ(m_host->getChildren().size(), 2u);
        m_list = m_host->getChildren()[0];
        m_other = m_host->getChildren()[1];
        m_document = m_list->getHtmlNode()->getRoot();
        m_items.clear();
        for (const char* id : {"a", "b", "c"})
            m_items.push_back(m_list->querySelector(std::string("#") + id));
        m_x = m_other->querySelector("#x");
        ASSERT_TRUE(m_items[0] && m_items[1] && m_items[2] && m_x);
    }

    // Ids of the widgets a query answers, in document order.
    static std::string ids(const std::vector<UIWidgetPtr>& widgets)
    {
        std::string out;
        for (const UIWidgetPtr& widget : widgets)
            out += (out.empty() ? "" : " ") + widget->getId();
        return out;
    }
    static std::string ids(const UIWidgetPtr& from, const std::string& selector)
    {
        return ids(from->querySelectorAll(selector));
    }
    // The same from the top of the document, sorted: the indexes answer in the
    // order elements entered them, not in document order.
    std::string documentIds(const std::string& selector)
    {
        std::vector<UIWidgetPtr> widgets;
        for (const HtmlNodePtr& node : m_document->querySelectorAll(selector))
            widgets.push_back(node->getWidget());
        std::sort(widgets.begin(), widgets.end(),
                  [](const UIWidgetPtr& l, const UIWidgetPtr& r) { return l->getId() < r->getId(); });
        return ids(widgets);
    }
    // The widgets of a widget's node's children, in node order.
    static std::string nodeOrder(const UIWidgetPtr& widget)
    {
        std::vector<UIWidgetPtr> widgets;
        for (const HtmlNodePtr& node : widget->getHtmlNode()->children)
            widgets.push_back(node->getWidget());
        return ids(widgets);
    }
    static std::string sorted(std::string text)
    {
        std::vector<std::string> words = stdext::split(text, " ");
        std::sort(words.begin(), words.end());
        return stdext::join(words, " ");
    }

    UIWidgetPtr m_host, m_list, m_other, m_x;
    HtmlNodePtr m_document;
    std::vector<UIWidgetPtr> m_items;
};

TEST_F(HtmlTreeMirrorTest, ChildOperationsMoveTheNodes)
{
    struct Case
    {
        const char* name;
        std::function<void()> operation;
        const char* listOrder;  // "#list > li"
        const char* otherOrder; // "#other > li"
    };
    // Each case runs on a fresh page: the references below are read when it runs.
    UIWidgetPtr a, b, c;
    const Case cases[] = {
        {"addChild", [&] { m_list->addChild(m_x); }, "a b c x", ""},
        {"insertChild", [&] { m_list->insertChild(2, m_x); }, "a x b c", ""},
        {"setParent", [&] { m_x->setParent(m_list); }, "a b c x", ""},
        {"removeChild", [&] { m_list->removeChild(b); }, "a c", "x"},
        {"lowerChild", [&] { m_list->lowerChild(c); }, "c a b", "x"},
        {"raiseChild", [&] { m_list->raiseChild(a); }, "b c a", "x"},
        {"moveChildToIndex", [&] { m_list->moveChildToIndex(a, 2); }, "b a c", "x"},
        {"reorderChildren", [&] { m_list->reorderChildren({c, a, b}); }, "c a b", "x"},
        {"destroy", [&] { b->destroy(); }, "a c", "x"},
        {"out of the page", [&] { b->setParent(m_host); }, "a c", "x"},
        {"a widget without a node", [&] { make("plain", m_list); }, "a b c", "x"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        loadPage();
        a = m_items[0];
        b = m_items[1];
        c = m_items[2];
        test.operation();
        const std::string listOrder = nodeOrder(m_list);
        EXPECT_EQ(listOrder, test.listOrder);
        EXPECT_EQ(nodeOrder(m_other), test.otherOrder);
        EXPECT_EQ(documentIds("#list > li"), sorted(test.listOrder));
        EXPECT_EQ(documentIds("#other > li"), sorted(test.otherOrder));
        // Positions follow too: the first and last child as the selectors see them.
        const std::string first = listOrder.substr(0, listOrder.find(' '));
        const std::string last = listOrder.substr(listOrder.rfind(' ') + 1);
        EXPECT_EQ(ids(m_list, "li:first-child"), first);
        EXPECT_EQ(ids(m_list, "li:last-child"), last);
        // The id index of the document follows the node.
        const bool xInList = std::string(test.listOrder).find('x') != std::string::npos;
        EXPECT_EQ(m_list->querySelector("#x") != nullptr, xInList);
        EXPECT_EQ(m_other->querySelector("#x") != nullptr, !xInList);
        // Widgets taken off the page are destroyed by their user, as the page's
        // own are with their document.
        b->destroy();
        m_host->destroy();
    }
}

TEST_F(HtmlTreeMirrorTest, AWidgetTakenOutOfThePageComesBackWithItsNode)
{
    const UIWidgetPtr b = m_items[1];
    const UIWidgetPtr plain = make("plain");
    b->setParent(plain);
    EXPECT_EQ(m_list->querySelector("#b"), nullptr);
    EXPECT_FALSE(b->getHtmlNode()->parent.lock());

    m_other->insertChild(1, b);
    EXPECT_EQ(nodeOrder(m_other), "b x");
    EXPECT_EQ(sorted(ids(m_other, "li")), "b x");
    EXPECT_EQ(documentIds("#other > li:first-child + li"), "x");
    EXPECT_EQ(b->getHtmlNode()->getRoot(), m_list->getHtmlNode()->getRoot());
}

TEST_F(HtmlTreeMirrorTest, ReorderingDropsNodesThatHaveNoWidget)
{
    write("modules/t/comment.html", "<html><ul id=l><li id=d>d</li><!--note--><li id=e>e</li></ul></html>");
    const uint32_t id = load("t", "comment.html", make("host2"));
    const UIWidgetPtr list = g_html.getRootWidget(id);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->getHtmlNode()->children.size(), 3u);
    const UIWidgetPtr d = list->getChildren()[0];
    const UIWidgetPtr e = list->getChildren()[1];
    list->reorderChildren({e, d});
    EXPECT_EQ(nodeOrder(list), "e d");
    EXPECT_EQ(list->getHtmlNode()->outerHTML().find("note"), std::string::npos);
    EXPECT_EQ(list->getHtmlNode()->children.size(), 2u);
}

} // namespace
