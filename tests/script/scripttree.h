#pragma once
// A temporary directory of script files mounted as the root of the virtual file
// system for one test. The current directory moves to an empty folder meanwhile, so
// that require's own file searcher finds nothing beside the test.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/resourcemanager.h"
#include "support/tempdir.h"

class ScriptTree
{
public:
    ScriptTree()
    {
        m_savedCwd = std::filesystem::current_path();
        std::filesystem::current_path(m_emptyCwd.path());
        g_resources.terminate();
        EXPECT_TRUE(g_resources.init(nullptr));
    }

    ~ScriptTree()
    {
        g_resources.terminate();
        std::filesystem::current_path(m_savedCwd);
    }

    ScriptTree(const ScriptTree&) = delete;
    ScriptTree& operator=(const ScriptTree&) = delete;

    // Writes a file at a virtual path such as "/modules/a/b.lua".
    void write(const std::string& path, const std::string& contents)
    {
        testsupport::writeFile(m_root / path.substr(1), contents);
    }

    void mount() { ASSERT_TRUE(g_resources.addSearchPath(m_root.dir())); }

private:
    testsupport::TempDir m_root;
    testsupport::TempDir m_emptyCwd;
    std::filesystem::path m_savedCwd;
};
