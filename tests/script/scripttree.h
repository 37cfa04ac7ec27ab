#pragma once
// A temporary directory of script files mounted as the root of the virtual file system
// for one test.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <physfs.h>

class ScriptTree
{
public:
    ScriptTree()
    {
        if (!PHYSFS_isInit())
            PHYSFS_init(nullptr);
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-script-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            ADD_FAILURE() << "mkdtemp failed";
        m_root = pattern;
    }

    ~ScriptTree()
    {
        if (m_mounted)
            PHYSFS_unmount(m_root.c_str());
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }

    ScriptTree(const ScriptTree&) = delete;
    ScriptTree& operator=(const ScriptTree&) = delete;

    // Writes a file at a virtual path such as "/modules/a/b.lua".
    void write(const std::string& path, const std::string& contents)
    {
        const std::filesystem::path target = m_root / path.substr(1);
        std::filesystem::create_directories(target.parent_path());
        std::ofstream(target, std::ios::binary) << contents;
    }

    void mount()
    {
        ASSERT_NE(PHYSFS_mount(m_root.c_str(), "/", 0), 0) << PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
        m_mounted = true;
    }

private:
    std::filesystem::path m_root;
    bool m_mounted = false;
};
