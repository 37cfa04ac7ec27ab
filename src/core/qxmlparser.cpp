/*
 * Reads indented markup line by line and builds the node tree under the given document. parse
 * feeds parseLine, which turns indentation into a depth and keeps the parent of the coming node at
 * the back of m_parents; parseNode then splits tag and value and attaches the node. For a block
 * value parseNode reads further lines itself through readBlock, so both loops share the stream
 * position and m_currentLine. Variables are applied once the tree is complete.
 */
#include "core/qxmlparser.h"

#include "core/qxmldocument.h"
#include "core/qxmlexception.h"
#include "core/qxmltext.h"
#include "core/qxmlvariables.h"

QXMLParser::QXMLParser(QXMLDocumentPtr document, std::istream& in, const QXMLVariables& scope)
    : m_document(std::move(document)), m_in(in), m_scope(scope)
{
}

void QXMLParser::fail(std::string_view message) const
{
    throw QXMLException(m_document.get(), message, m_currentLine);
}

void QXMLParser::parse()
{
    if (!m_in.good() || m_in.peek() == std::istream::traits_type::eof())
        throw QXMLException(m_document.get(), "cannot read from input stream", -1);

    m_parents.assign(1, m_document);
    std::string line;
    while (getNextLine(line))
        parseLine(line);

    applyQXMLVariables(m_document, m_scope, m_document.get());
}

// False at the end of the stream. The line feed is dropped; a carriage return stays
// and goes with the trimming.
bool QXMLParser::getNextLine(std::string& line)
{
    // A last line without a line feed still counts: getline returns it and sets eof, and the next
    // call stops here.
    if (m_in.eof() || !std::getline(m_in, line))
        return false;
    ++m_currentLine;
    return true;
}

int QXMLParser::getLineDepth(const std::string& line, bool insideBlock) const
{
    if (qxml::trimView(line).empty())
        return 0;
    // Four spaces give depth 2. Block lines deeper than their node are content and may hold tabs
    // or odd indentation: under a node at depth 0, three spaces pass inside a block but fail
    // outside it.
    const size_t spaces = line.find_first_not_of(' ');
    const int depth = static_cast<int>(spaces / 2);
    if (!(insideBlock && depth > m_currentDepth)) {
        if (line[spaces] == '\t')
            fail("indentation with tabs are not allowed");
        if (spaces % 2 != 0)
            fail("must indent every 2 spaces");
    }
    return depth;
}

void QXMLParser::parseLine(const std::string& line)
{
    // Runs before the comment test, so comment lines must be indented evenly too, though they
    // leave m_currentDepth alone.
    const int depth = getLineDepth(line);
    const std::string_view text = qxml::trimView(line);
    if (text.empty() || text.starts_with("//") || text.starts_with('#'))
        return;

    if (depth == m_currentDepth + 1) {
        m_parents.push_back(m_previousNode);
    } else if (depth < m_currentDepth) {
        // Drops one parent per level: going from depth 2 back to 0 pops two and leaves the
        // document at the back.
        for (int i = depth; i < m_currentDepth && !m_parents.empty(); ++i)
            m_parents.pop_back();
    } else if (depth > m_currentDepth + 1) {
        fail("invalid indentation depth, are you indenting correctly?");
    }
    m_currentDepth = depth;
    parseNode(text);
}

void QXMLParser::parseNode(std::string_view text)
{
    // Kept because readBlock moves m_currentLine on.
    const int nodeLine = m_currentLine;
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);

    const bool isWebAddress = text.starts_with("http://") || text.starts_with("https://");
    std::string tag;
    std::string value;
    bool unique = false;

    if (isWebAddress && text.ends_with(':')) {
        tag = std::string(text.substr(0, text.size() - 1));
        unique = true;
    } else {
        size_t separator = std::string_view::npos;
        if (isWebAddress) {
            // Looking behind the scheme for a colon followed by white space keeps the colons of
            // the scheme and of a port inside the tag.
            const size_t scheme = text.find("://") + 3;
            separator = text.find(": ", scheme);
            if (separator == std::string_view::npos)
                separator = text.find(":\t", scheme);
        } else {
            separator = text.find(':');
        }
        // An item such as - a:b gets the flag too, but addChild appends untagged nodes without
        // looking at it.
        unique = separator != std::string_view::npos;

        if (text.starts_with('-')) {
            value = qxml::trim(text.substr(1));
        } else if (separator == std::string_view::npos) {
            tag = qxml::trim(text);
        } else {
            tag = qxml::trim(text.substr(0, separator));
            value = qxml::trim(text.substr(separator + 1));
        }
    }

    if (value == "|" || value == "|-" || value == "|+") {
        const std::string mode = value;
        value = readBlock();
        // For a line a and a blank line, read as "a\n\n", |+ keeps everything, | gives "a\n" and
        // |- gives "a".
        if (mode == "|" || mode == "|-") {
            while (!value.empty() && value.back() == '\n')
                value.pop_back();
            if (mode == "|")
                value += '\n';
        }
    }

    QXMLNodePtr node = QXMLNode::create();
    node->setTag(std::move(tag));
    node->setUnique(unique);
    node->setSource(m_document->source() + ":" + std::to_string(nodeLine));

    if (value == "~") {
        node->setNull(true);
    } else if (value.size() >= 2 && value.front() == '[' && value.back() == ']') {
        const std::string_view items = std::string_view(value).substr(1, value.size() - 2);
        size_t start = 0;
        // [a,,b] gives two items, since the empty piece is skipped, and [] gives neither children
        // nor a value.
        while (start <= items.size()) {
            size_t end = items.find(',', start);
            if (end == std::string_view::npos)
                end = items.size();
            if (end > start)
                node->appendValue(qxml::trim(items.substr(start, end - start)));
            start = end + 1;
        }
    } else {
        node->setValue(std::move(value));
    }

    const QXMLNodePtr parent = m_parents.empty() ? nullptr : m_parents.back();
    if (!parent)
        fail(fmt::format("orphaned node detected (indentation error?): '{}'", node->tag()));
    // The node is attached before its deeper lines are read, so children written there do not
    // exist yet when addChild chooses between replacing and merging.
    parent->addChild(node);
    m_previousNode = std::move(node);
}

// The lines of a "|" block: those deeper than the node, less the node's indentation
// plus one level, and blank lines. The first line that is neither is left unread.
std::string QXMLParser::readBlock()
{
    std::string block;
    // Indentation beyond this stays in the text: under a node at depth 0, a line with four spaces
    // keeps two.
    const size_t cut = static_cast<size_t>(2 * (m_currentDepth + 1));
    std::string line;
    while (!m_in.eof()) {
        const std::istream::pos_type position = m_in.tellg();
        if (!getNextLine(line))
            break;
        if (getLineDepth(line, true) > m_currentDepth) {
            block.append(line, cut < line.size() ? cut : line.size());
            block += '\n';
        } else if (!qxml::trimView(line).empty()) {
            // Hands the line back to parse, which takes a seekable stream; seekg also clears the
            // eof set by reading a last line. The count steps back so that the line is not
            // numbered twice.
            m_in.seekg(position);
            --m_currentLine;
            break;
        } else {
            block += '\n';
        }
    }
    return block;
}
