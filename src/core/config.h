#pragma once
// One settings document: a QXML document kept under the name of the file it is
// loaded from and saved to (through the virtual file system's write directory).
// Scripts use it on the logic thread; the application creates and saves the
// settings document on the main thread while no script runs. No locks.
#include <memory>
#include <string>
#include <vector>

#include "core/qxmldocument.h"
#include "script/luaobject.h"

class Config;
using ConfigPtr = std::shared_ptr<Config>;

class Config : public LuaObject
{
public:
    Config();
    ~Config() override;

    // Takes F as the file name (also when the load fails); false when F does not
    // exist (the document stays) or cannot be parsed (logged; the document stays).
    bool load(const std::string& fileName);
    // Drops the document and the file name; false when there was nothing loaded.
    bool unload();
    // Writes the document under its file name; false without a name, when it cannot
    // be written, or while the name holds a file this document failed to read.
    bool save();
    void clear();

    void setValue(const std::string& key, const std::string& value);
    std::string getValue(const std::string& key) const;
    void setList(const std::string& key, const std::vector<std::string>& list);
    std::vector<std::string> getList(const std::string& key) const;
    bool exists(const std::string& key) const;
    void remove(const std::string& key);

    void setNode(const std::string& key, const QXMLNodePtr& node);
    void mergeNode(const std::string& key, const QXMLNodePtr& node);
    QXMLNodePtr getNode(const std::string& key) const;
    int getNodeSize(const std::string& key) const;
    QXMLNodePtr getOrCreateNode(const std::string& key, const QXMLNodePtr& node);

    const std::string& getFileName() const { return m_fileName; }
    const QXMLDocumentPtr& getDocument() const { return m_document; }
    // True while the file name holds a file that exists but could not be read into
    // this document: saving would replace the user's file with what we have here.
    bool isFileUnreadable() const { return m_fileUnreadable; }

private:
    std::string m_fileName;
    QXMLDocumentPtr m_document;
    bool m_fileUnreadable = false;
};
