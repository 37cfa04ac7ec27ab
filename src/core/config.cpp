/*
 * Keeps a tree of tagged nodes in memory and ties it to one file name. load sets the name that
 * save writes to, so a document that was never loaded cannot be saved. Reads by key go through
 * getNode, and new entries are added as children of the root. Edits stay in memory until save
 * runs, which getOrCreateNode does itself after adding a node. After unload the document pointer
 * is null, so the methods that use it check for that first.
 */
#include "core/config.h"

#include <exception>

#include "core/logger.h"
#include "core/resourcemanager.h"

namespace {

bool holdsData(const std::string& fileName)
{
    try {
        return !g_resources.readFileContents(fileName).empty();
    } catch (const std::exception&) {
        return true; // unreadable: assume it holds something worth keeping
    }
}

} // namespace

Config::Config() : m_document(QXMLDocument::create())
{
    m_document->setTag("doc");
}

Config::~Config() = default;

bool Config::load(const std::string& fileName)
{
    m_fileName = fileName;
    // Cleared before the existence check, so a missing file does not inherit the save block from
    // an earlier failed load.
    m_fileUnreadable = false;
    if (!g_resources.fileExists(fileName))
        return false;

    try {
        // The assignment happens only once parse has returned, so an exception leaves the earlier
        // document in place.
        m_document = QXMLDocument::parse(fileName, {});
        return true;
    } catch (const std::exception& e) {
        // The file is there but holds what we cannot read (a typo by hand, a cut
        // write): keep it for the user to mend rather than overwrite it later. An
        // empty file holds nothing to lose and may be written again.
        m_fileUnreadable = holdsData(fileName);
        g_logger.error("Unable to parse configuration file '{}': {}", fileName, e.what());
        return false;
    }
}

bool Config::unload()
{
    if (m_fileName.empty() || !m_document)
        return false;
    // From here only a load that parses brings a document back; loading a missing file sets the
    // name, but save still returns false.
    m_document.reset();
    m_fileName.clear();
    m_fileUnreadable = false;
    return true;
}

bool Config::save()
{
    if (m_fileName.empty() || !m_document)
        return false;
    // Edits and clear do not lift this block; only another load or unload resets the flag.
    if (m_fileUnreadable) {
        g_logger.error("Configuration file '{}' could not be read, so it is kept as it is and not saved over",
                       m_fileName);
        return false;
    }
    return m_document->save(m_fileName);
}

void Config::clear()
{
    if (m_document)
        m_document->clearChildren();
}

void Config::setValue(const std::string& key, const std::string& value)
{
    // An empty value deletes the key; getValue gives an empty string for an absent key too.
    if (value.empty()) {
        remove(key);
        return;
    }
    if (!m_document)
        return;

    QXMLNodePtr node = QXMLNode::create();
    node->setTag(key);
    node->setValue(value);
    node->setUnique(true);
    m_document->addChild(node);
}

std::string Config::getValue(const std::string& key) const
{
    const QXMLNodePtr node = getNode(key);
    return node ? node->value() : std::string();
}

void Config::setList(const std::string& key, const std::vector<std::string>& list)
{
    // Runs before the emptiness check, so passing an empty list deletes the key.
    remove(key);
    if (list.empty() || !m_document)
        return;

    QXMLNodePtr node = QXMLNode::create();
    node->setTag(key);
    node->setUnique(true);
    for (const std::string& item : list)
        node->appendValue(item);
    m_document->addChild(node);
}

std::vector<std::string> Config::getList(const std::string& key) const
{
    std::vector<std::string> list;
    if (const QXMLNodePtr node = getNode(key)) {
        for (const QXMLNodePtr& child : node->children())
            list.push_back(child->value());
    }
    return list;
}

bool Config::exists(const std::string& key) const
{
    return getNode(key) != nullptr;
}

void Config::remove(const std::string& key)
{
    // A non-null node implies a document, so m_document needs no check of its own.
    if (const QXMLNodePtr node = getNode(key))
        m_document->removeChild(node);
}

void Config::setNode(const std::string& key, const QXMLNodePtr& node)
{
    // Happens even when node is null, which makes that call a plain removal.
    remove(key);
    mergeNode(key, node);
}

void Config::mergeNode(const std::string& key, const QXMLNodePtr& node)
{
    if (!node || !m_document)
        return;
    // Works on a clone so that the new tag and unique flag do not alter the caller's node.
    QXMLNodePtr clone = node->clone();
    clone->setTag(key);
    clone->setUnique(true);
    m_document->addChild(clone);
}

QXMLNodePtr Config::getNode(const std::string& key) const
{
    return m_document ? m_document->get(key) : nullptr;
}

int Config::getNodeSize(const std::string& key) const
{
    const QXMLNodePtr node = getNode(key);
    return node ? static_cast<int>(node->size()) : 0;
}

QXMLNodePtr Config::getOrCreateNode(const std::string& key, const QXMLNodePtr& node)
{
    if (QXMLNodePtr existing = getNode(key))
        return existing;
    if (!node || !m_document)
        return nullptr;

    remove(key);
    mergeNode(key, node);
    // The result of save is ignored: a failed write still leaves the node in memory.
    if (!m_fileName.empty())
        save();
    // The caller gets its own node back; the document holds a copy of it.
    return node;
}
