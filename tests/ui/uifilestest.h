#pragma once
// UITest with g_ui's script table and a scratch directory mounted in the virtual
// file system, for interface and style files.
#include <filesystem>
#include <sstream>
#include <string>

#include "core/qxmldocument.h"
#include "core/resourcemanager.h"
#include "support/tempdir.h"
#include "ui/uitest.h"

class UIFilesTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        luabindings::registerUIManagerTable();
        luabindings::registerUILayoutClasses();
        g_resources.terminate();
        ASSERT_TRUE(g_resources.init(nullptr));
        ASSERT_TRUE(g_resources.addSearchPath(m_root.dir()));
    }

    void TearDown() override
    {
        UITest::TearDown();
        g_resources.terminate();
    }

    void write(const std::string& name, const std::string& text)
    {
        std::filesystem::create_directories((m_root / name).parent_path());
        testsupport::writeFile(m_root / name, text);
    }

    // The first top-level node of a QXML text.
    static QXMLNodePtr node(const std::string& text, const std::string& source = "test.qxui")
    {
        std::istringstream in(text);
        const QXMLDocumentPtr doc = QXMLDocument::parse(in, source);
        return doc->children().front();
    }

    testsupport::TempDir m_root;
};
