#pragma once
// One forgiving pass from HTML text to a node tree under a "root" element. Never
// fails and never logs: malformed markup is absorbed by fixed rules. Nothing
// recurses, so the nesting depth of the input is not limited.
#include <string>
#include <string_view>
#include <vector>

#include "html/htmlnode.h"

class HtmlParser
{
public:
    static HtmlNodePtr parse(std::string_view html);

    // Character references replaced; unknown or malformed ones stay as written.
    // Linear in the length of the text.
    static std::string decodeEntities(std::string_view text);

    // Reads attributes at position into the node; stops before ">" or "/>" or at the end.
    static void parseAttributes(HtmlNode& node, std::string_view html, size_t& position);

    // Pops what the start tag of tag closes implicitly (at most 32 elements examined).
    static void closeImpliedElements(std::string_view tag, std::vector<HtmlNodePtr>& stack);

private:
    explicit HtmlParser(std::string_view html);
    HtmlNodePtr run();
    void appendNode(const HtmlNodePtr& node);
    void emitText(std::string piece);
    void readText();
    void readStartTag();
    void readEndTag();
    void hoistDeferred();

    std::string_view m_html;
    size_t m_position = 0;
    HtmlNodePtr m_root;
    std::vector<HtmlNodePtr> m_stack;
    std::vector<HtmlNodePtr> m_deferred;
};
