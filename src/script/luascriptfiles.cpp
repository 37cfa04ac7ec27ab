/*
 * Reads scripts and lists directories through PhysicsFS. Reading reports failure by exception,
 * while the listing and the directory test answer with an empty list or false, also before the
 * file system is initialised.
 */
#include "script/luascriptfiles.h"

#include <algorithm>

#include <physfs.h>

#include "core/stdext/exception.h"

namespace luascriptfiles {

namespace {
std::string lastError()
{
    return PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
}
} // namespace

std::string readFile(const std::string& path)
{
    if (!PHYSFS_isInit())
        throw stdext::exception("unable to open file '{}': {}", path, "the file system is not initialised");
    PHYSFS_File* file = PHYSFS_openRead(path.c_str());
    if (!file)
        throw stdext::exception("unable to open file '{}': {}", path, lastError());
    const PHYSFS_sint64 length = PHYSFS_fileLength(file);
    std::string contents(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    const PHYSFS_sint64 read = contents.empty() ? 0 : PHYSFS_readBytes(file, contents.data(), contents.size());
    PHYSFS_close(file);
    // A short read counts as a failure too, so partial contents are never returned.
    if (read < 0 || static_cast<size_t>(read) != contents.size())
        throw stdext::exception("unable to read file '{}': {}", path, lastError());
    return contents;
}

bool isFileType(const std::string& name, const std::string& type)
{
    // The dot belongs to the suffix: for type "lua", "init.lua" matches and "initlua" does not.
    const std::string suffix = "." + type;
    return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string guessFilePath(const std::string& name, const std::string& type)
{
    return isFileType(name, type) ? name : name + "." + type;
}

std::list<std::string> listDirectoryFiles(const std::string& directory)
{
    std::list<std::string> names;
    if (!PHYSFS_isInit())
        return names;
    char** entries = PHYSFS_enumerateFiles(directory.c_str());
    if (!entries)
        return names;
    for (char** entry = entries; *entry; ++entry)
        names.emplace_back(*entry);
    // The names were copied into the list above, so the library's array can go.
    PHYSFS_freeList(entries);
    // Sorting is by byte value, so "B.lua" comes before "a.lua".
    names.sort();
    return names;
}

bool directoryExists(const std::string& path)
{
    PHYSFS_Stat stat;
    // The order matters: stat is filled only by a successful PHYSFS_stat, so its type is read
    // last.
    return PHYSFS_isInit() && PHYSFS_stat(path.c_str(), &stat) != 0 && stat.filetype == PHYSFS_FILETYPE_DIRECTORY;
}

} // namespace luascriptfiles
