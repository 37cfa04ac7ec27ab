#pragma once
// A fresh folder under the system's temporary folder for the files a benchmark
// reads, removed with its contents.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace benchfiles {

class ScratchFolder
{
public:
    ScratchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        m_path = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& relative) const { return m_path / relative; }

    // Writes `name` (a path relative to the folder), making its parent folders.
    void write(const std::string& name, const std::string& data) const
    {
        const std::filesystem::path path = m_path / name;
        std::filesystem::create_directories(path.parent_path());
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f)
            std::abort();
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }

private:
    std::filesystem::path m_path;
};

} // namespace benchfiles
