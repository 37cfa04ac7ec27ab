#include "soundbench.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace soundbench {

namespace {

// The library picks its back end at its first device call: no output for benchmarks.
const bool s_nullBackend = [] {
    setenv("ALSOFT_DRIVERS", "null", 0);
    return true;
}();

} // namespace

ScratchFolder::ScratchFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        std::abort();
    m_path = pattern;
}

ScratchFolder::~ScratchFolder()
{
    std::filesystem::remove_all(m_path);
}

void ScratchFolder::write(const std::string& name, const std::string& data) const
{
    const std::filesystem::path path = std::filesystem::path(m_path) / name;
    std::filesystem::create_directories(path.parent_path());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

} // namespace soundbench
