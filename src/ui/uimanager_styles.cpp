// The style registry and the ".qxui" interface files: declarations "Name < Base"
// with inheritance, unique "#" styles, variables shared across files, one main
// widget per file, device and system companions, and widgets built from nodes.
#include <sstream>

#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include "core/logger.h"
#include "core/qxmldocument.h"
#include "core/qxmlexception.h"
#include "core/resourcemanager.h"
#include "core/stdext/exception.h"
#include "core/stdext/string.h"
#include "platform/platform.h"
#include "script/luacallouts.h"
#include "script/luainterface.h"
#include "ui/uimanager.h"

#include <absl/container/flat_hash_set.h>

namespace {

std::string trimmed(std::string text)
{
    stdext::trim(text);
    return text;
}

std::string lowered(std::string text)
{
    // The cast matters: std::tolower is undefined for a negative char, which a byte above 127 can
    // be where char is signed.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool isStyleDeclaration(const std::string& tag) { return tag.find('<') != std::string::npos; }
bool isVariable(const std::string& tag) { return !tag.empty() && tag.front() == '&'; }

} // namespace

// Stores one node under the name as written and, if different, under its lower-case form.
// "MainWindow" is thus found as "MainWindow" or "mainwindow", but not as "MAINWINDOW", since
// getStyle compares keys exactly. An entry already under either key is replaced without a check;
// the guard for unique styles sits in importStyleFromQXML.
void UIManager::registerStyle(const std::string& name, const QXMLNodePtr& node)
{
    // A new or replaced style can change which styles contain each other, so every cached answer
    // of styleHoldsItself is dropped.
    m_selfHoldingStyles.clear();
    m_styles[name] = node;
    const std::string lower = lowered(name);
    if (lower != name)
        m_styles[lower] = node;
}

// A later file's value replaces an earlier one of the same name. The parse calls here take
// m_variables, so files loaded afterwards see these values.
void UIManager::keepVariables(const QXMLDocumentPtr& doc)
{
    for (const auto& [name, value] : doc->globalVariables())
        m_variables[name] = value;
}

// Turns one declaration into a complete style: a copy of the base with the declaration merged over
// it. The base must already be registered or be a "UI" class, so the order of declarations
// matters. Throws on a malformed tag or an unknown base.
void UIManager::importStyleFromQXML(const QXMLNodePtr& styleNode)
{
    std::vector<std::string> pieces;
    for (const std::string& piece : stdext::split(styleNode->tag(), "<"))
        if (!piece.empty())
            pieces.push_back(piece);
    // "A < B" gives two pieces; "A < B < C" gives three and is refused.
    if (pieces.size() != 2)
        throw QXMLException(*styleNode, "not a valid style declaration");

    std::string name = trimmed(pieces[0]);
    const std::string base = trimmed(pieces[1]);
    bool unique = false;
    if (!name.empty() && name.front() == '#') {
        name.erase(0, 1);
        unique = true;
        // The marker child has to be in place before the merge below, which carries it into the
        // registered style, where later declarations of the same name look for it.
        styleNode->setTag(name);
        const QXMLNodePtr uniqueNode = QXMLNode::create();
        uniqueNode->setTag("__unique");
        uniqueNode->setValue("true");
        uniqueNode->setUnique(true);
        styleNode->addChild(uniqueNode);
    }

    // A plain declaration never replaces a unique style. The name is only looked
    // up here: a declaration that fails further down leaves no entry behind.
    if (const auto it = m_styles.find(name); it != m_styles.end() && it->second && !unique) {
        if (const QXMLNodePtr u = it->second->get("__unique"); u && u->value() == "true")
            return;
    }

    // getStyle may register a "UI" class here and so change m_styles; the iterator from the check
    // above is out of scope by then.
    const QXMLNodePtr baseStyle = getStyle(base);
    if (!baseStyle)
        throw stdext::exception("base style '{}', is not defined", base);
    // Merging into a copy leaves the base untouched. It also means that replacing the base later
    // does not reach styles already derived from it.
    const QXMLNodePtr style = baseStyle->clone();
    style->merge(styleNode);
    // Set last, so that the tag is the bare name and not the base's name or the raw "Name < Base"
    // text. getStyleName returns this tag.
    style->setTag(name);
    registerStyle(name, style);
}

// Returns whether the named file itself loaded; the results of its companions are ignored.
// Companions are imported with the flag off, so they look for no companions of their own.
bool UIManager::importStyle(const std::string& fileName, bool checkDeviceStyles)
{
    const std::string path = g_resources.guessFilePath(fileName, "qxui");
    try {
        const QXMLDocumentPtr doc = QXMLDocument::parse(path, m_variables);
        for (const QXMLNodePtr& node : doc->children()) {
            const std::string& tag = node->tag();
            if (!tag.empty() && !isVariable(tag) && isStyleDeclaration(tag))
                importStyleFromQXML(node);
        }
        // Reached only if every declaration went through. After a failure the styles registered up
        // to that point stay, but the file's variables are not kept.
        keepVariables(doc);
    } catch (const stdext::exception& e) {
        g_logger.error("Failed to import UI styles from '{}': {}", path, e.what());
        return false;
    }

    // Companions come after the main file so that their plain declarations replace its plain ones
    // of the same name.
    if (checkDeviceStyles) {
        const std::string device = g_platform.getDeviceShortName();
        if (!device.empty())
            importStyle(companionStyleName(fileName, device), false);
        const std::string os = g_platform.getOsShortName();
        if (!os.empty())
            importStyle(companionStyleName(fileName, os), false);
    }
    return true;
}

// Lets exceptions through, unlike importStyle; for companion interface files they end in the inner
// handlers of loadUI.
void UIManager::importStylesFromDocument(const QXMLDocumentPtr& doc)
{
    for (const QXMLNodePtr& node : doc->children()) {
        if (isStyleDeclaration(node->tag()))
            importStyleFromQXML(node);
    }
    keepVariables(doc);
}

// Returns null when the document holds only variables and styles, and throws at a second widget
// node.
QXMLNodePtr UIManager::findMainWidgetNode(const QXMLDocumentPtr& doc)
{
    QXMLNodePtr main;
    for (const QXMLNodePtr& node : doc->children()) {
        const std::string& tag = node->tag();
        if (isVariable(tag) || isStyleDeclaration(tag))
            continue;
        if (main)
            throw stdext::exception("cannot have multiple main widgets in qxui files");
        main = node;
    }
    return main;
}

// Returns null for an unknown name. A lookup is not read-only: the first request for a "UI" name
// registers a style, which can invalidate iterators into m_styles and clears the self-holding
// cache. The name is not checked against existing classes here.
QXMLNodePtr UIManager::getStyle(const std::string& styleName)
{
    if (const auto it = m_styles.find(styleName); it != m_styles.end())
        return it->second;
    // A widget class used as a style: made on the fly with its class.
    if (styleName.size() >= 2 && styleName.compare(0, 2, "UI") == 0) {
        const QXMLNodePtr style = QXMLNode::create();
        style->setTag(styleName);
        const QXMLNodePtr classNode = QXMLNode::create();
        classNode->setTag("__class");
        classNode->setValue(styleName);
        // Marked unique so that the loops over child widgets pass over it instead of taking
        // "__class" for a widget.
        classNode->setUnique(true);
        style->addChild(classNode);
        registerStyle(styleName, style);
        return style;
    }
    return nullptr;
}

// Gives the declared spelling even for the lower-case key: "mainwindow" returns "MainWindow",
// because both keys share one node.
std::string UIManager::getStyleName(const std::string& styleName)
{
    const QXMLNodePtr style = getStyle(styleName);
    return style ? style->tag() : std::string();
}

// The class normally comes from the "UI" style at the root of the chain, handed down by each
// clone. Empty if the style or its class node is absent.
std::string UIManager::getStyleClass(const std::string& styleName)
{
    const QXMLNodePtr style = getStyle(styleName);
    if (!style)
        return {};
    const QXMLNodePtr classNode = style->get("__class");
    return classNode ? classNode->value() : std::string();
}

void UIManager::clearStyles()
{
    m_selfHoldingStyles.clear();
    m_styles.clear();
    m_variables.clear();
}

// Puts the short name between stem and extension: "panels/map.qxui" with "mobile" gives
// "panels/map.mobile.qxui". The name is cut at its first dot, provided that dot comes after the
// first slash.
std::string UIManager::companionUIName(const std::string& fileName, const std::string& shortName)
{
    const size_t dot = fileName.find('.');
    const size_t slash = fileName.find('/');
    std::string stem = fileName;
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        stem = fileName.substr(0, dot);
    return stem + "." + shortName + ".qxui";
}

// Style companions carry the short name in front, unlike interface companions:
// "styles/buttons.qxui" with "mobile" gives "styles/mobile.buttons". The extension is left to
// guessFilePath.
std::string UIManager::companionStyleName(const std::string& fileName, const std::string& shortName)
{
    const size_t slash = fileName.rfind('/');
    const std::string directory = slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    base = base.substr(0, base.find('.'));
    return directory + shortName + "." + base;
}

// The companion's styles are registered even if it has no main widget; the null result then tells
// loadUI to keep the widget it already has.
QXMLNodePtr UIManager::loadDeviceUI(const std::string& fileName, DeviceType deviceType)
{
    const std::string shortName = g_platform.getDeviceShortName(deviceType);
    const std::string path = g_resources.guessFilePath(companionUIName(fileName, shortName), "qxui");
    const QXMLDocumentPtr doc = QXMLDocument::parse(path, m_variables);
    if (!doc)
        return nullptr;
    g_logger.info("Found device style '{}' for '{}'", shortName, fileName);
    importStylesFromDocument(doc);
    return findMainWidgetNode(doc);
}

QXMLNodePtr UIManager::loadOsUI(const std::string& fileName, OperatingSystem os)
{
    const std::string shortName = g_platform.getOsShortName(os);
    const std::string path = g_resources.guessFilePath(companionUIName(fileName, shortName), "qxui");
    const QXMLDocumentPtr doc = QXMLDocument::parse(path, m_variables);
    if (!doc)
        return nullptr;
    g_logger.info("Found os style '{}' for '{}'", shortName, fileName);
    importStylesFromDocument(doc);
    return findMainWidgetNode(doc);
}

// Imports styles and picks out the main widget node in a single pass, but builds nothing. Creation
// is left to the caller, so styles declared below the main widget still count. Returns null if
// there is no widget node.
QXMLNodePtr UIManager::readInterfaceDocument(const QXMLDocumentPtr& doc)
{
    QXMLNodePtr main;
    for (const QXMLNodePtr& node : doc->children()) {
        const std::string& tag = node->tag();
        if (isVariable(tag))
            continue;
        if (isStyleDeclaration(tag)) {
            importStyleFromQXML(node);
            continue;
        }
        if (main)
            throw stdext::exception("cannot have multiple main widgets in qxui files");
        main = node;
    }
    keepVariables(doc);
    return main;
}

// The main node is chosen in three steps, each replacing the one before: the file itself, the
// device companion, the system companion. The widget is built only after all three, so even a main
// node from the base file is created with the companions' styles.
UIWidgetPtr UIManager::loadUI(const std::string& fileName, const UIWidgetPtr& parent)
{
    try {
        const std::string path = g_resources.guessFilePath(fileName, "qxui");
        QXMLNodePtr main = readInterfaceDocument(QXMLDocument::parse(path, m_variables));

        const Device device = g_platform.getDevice();
        // A separate handler for each companion keeps its failure from aborting the load: main
        // still holds the node found so far.
        try {
            if (QXMLNodePtr node = loadDeviceUI(fileName, device.type))
                main = std::move(node);
        } catch (const stdext::exception& e) {
            g_logger.log(static_cast<Fw::LogLevel>(0),
                         fmt::format("No device ui found for '{}', reason: '{}'", fileName, e.what()));
        }
        try {
            if (QXMLNodePtr node = loadOsUI(fileName, device.os))
                main = std::move(node);
        } catch (const stdext::exception& e) {
            g_logger.log(static_cast<Fw::LogLevel>(0),
                         fmt::format("No os ui found for '{}', reason: '{}'", fileName, e.what()));
        }

        // A file that holds only styles ends here, after its styles have been registered.
        if (!main) {
            g_logger.debug(fmt::format("Failed to load a widget from '{}'", fileName));
            return nullptr;
        }
        return createWidgetFromQXML(main, parent);
    } catch (const stdext::exception& e) {
        g_logger.error("Failed to load UI from '{}': {}", fileName, e.what());
        return nullptr;
    }
}

// There is no file name to derive companions from, so device and system variants play no part.
UIWidgetPtr UIManager::loadUIFromString(const std::string& data, const UIWidgetPtr& parent)
{
    try {
        std::istringstream in(data);
        const QXMLNodePtr main = readInterfaceDocument(QXMLDocument::parse(in, "(string)", m_variables));
        if (!main)
            return nullptr;
        return createWidgetFromQXML(main, parent);
    } catch (const stdext::exception& e) {
        g_logger.error("Failed to load UI from string: {}", e.what());
        return nullptr;
    }
}

// Builds from a bare node that carries just the tag, so all settings and children come from the
// style.
UIWidgetPtr UIManager::createWidget(const std::string& styleName, const UIWidgetPtr& parent)
{
    const QXMLNodePtr node = QXMLNode::create();
    node->setTag(styleName);
    try {
        return createWidgetFromQXML(node, parent);
    } catch (const stdext::exception& e) {
        g_logger.error("Failed to create widget from style '{}': {}", styleName, e.what());
        return nullptr;
    }
}

// Searches with an explicit stack for a path from the style back to itself. If Panel holds a Row
// and the Row style holds a Panel, the walk goes from Panel to the Row style and meets Panel
// again. Nodes are compared by address, so the lower-case key counts as the same style.
bool UIManager::styleHoldsItself(const std::string& styleName)
{
    if (const auto it = m_selfHoldingStyles.find(styleName); it != m_selfHoldingStyles.end())
        return it->second;
    const QXMLNodePtr start = getStyle(styleName);
    bool found = false;
    if (start) {
        // The widget nodes under the style, and under each style they name, once each.
        absl::flat_hash_set<const QXMLNode*> seen{start.get()};
        std::vector<QXMLNodePtr> pending{start};
        while (!pending.empty() && !found) {
            const QXMLNodePtr node = pending.back();
            pending.pop_back();
            for (const QXMLNodePtr& child : node->children()) {
                if (child->isUnique())
                    continue;
                const QXMLNodePtr childStyle = getStyle(child->tag());
                if (childStyle == start) {
                    found = true;
                    break;
                }
                pending.push_back(child);
                if (childStyle && seen.insert(childStyle.get()).second)
                    pending.push_back(childStyle);
            }
        }
    }
    // Written after the walk, because getStyle may have registered a "UI" style during it and
    // cleared the cache.
    m_selfHoldingStyles[styleName] = found;
    return found;
}

// Builds the widget and, by recursion, its children. Failures are thrown; loadUI, loadUIFromString
// and createWidget turn them into a log entry and null.
UIWidgetPtr UIManager::createWidgetFromQXML(const QXMLNodePtr& widgetNode, const UIWidgetPtr& parent)
{
    if (!widgetNode)
        throw stdext::exception("no widget node");
    // The counter is a member, so widgets that a script creates from within onCreate or onSetup
    // count towards the same bound.
    if (m_creationDepth >= MaxCreationDepth)
        throw stdext::exception("widgets nest more than {} levels deep at '{}'", MaxCreationDepth, widgetNode->tag());
    struct Depth
    {
        int& depth;
        explicit Depth(int& d) : depth(d) { ++depth; }
        // The destructor also runs when an exception leaves the function, so a failed build does
        // not use up depth for later ones.
        ~Depth() { --depth; }
        Depth(const Depth&) = delete;
        Depth& operator=(const Depth&) = delete;
    } const depth(m_creationDepth);
    const QXMLNodePtr style = getStyle(widgetNode->tag());
    if (!style)
        throw stdext::exception("'{}' is not a defined style", widgetNode->tag());
    // Caught before the first widget: nested, a style holding itself twice would
    // build twice as many widgets at every level down to the depth bound.
    if (styleHoldsItself(widgetNode->tag()))
        throw stdext::exception("style '{}' holds a widget of its own style", widgetNode->tag());
    // The copy takes both the merge and the removal of children below; the registered style must
    // stay whole for the next widget.
    const QXMLNodePtr styleNode = style->clone();
    styleNode->merge(widgetNode);

    const std::string className = styleNode->at("__class")->value();
    const UIWidgetPtr widget = g_lua.callGlobalField<UIWidgetPtr>(className, "create");
    if (!widget)
        throw stdext::exception("unable to create widget of type '{}'", className);

    if (parent) {
        // The index serves a single insertion: with 2 the widget goes in at 2, then the reset to
        // -1 makes the next child append again.
        const int32_t insertIndex = parent->getHtmlInsertIndex();
        if (insertIndex < 0) {
            parent->addChild(widget);
        } else {
            parent->insertChild(insertIndex, widget);
            parent->setHtmlInsertIndex(-1);
        }
    }

    // onCreate runs before any style or child exists, onSetup only once the whole subtree is
    // built. Scripts depend on this order.
    widget->callLuaField("onCreate");
    widget->setStyleFromNode(styleNode);

    for (const QXMLNodePtr& child : styleNode->children()) {
        // Unique nodes are settings and went in with setStyleFromNode; the others become child
        // widgets.
        if (child->isUnique())
            continue;
        createWidgetFromQXML(child, widget);
        styleNode->removeChild(child);
    }

    widget->callLuaField("onSetup");
    return widget;
}
