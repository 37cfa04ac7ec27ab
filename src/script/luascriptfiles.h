#pragma once
// The script engine's access to script files in the virtual file system: the one
// place through which "dofile", "loadfile", "dofiles" and require read files.
#include <list>
#include <string>

namespace luascriptfiles {

// The whole file at an absolute virtual path; throws stdext::exception when unreadable.
std::string readFile(const std::string& path);
// The name with ".<type>" ensured.
std::string guessFilePath(const std::string& name, const std::string& type);
bool isFileType(const std::string& name, const std::string& type);
// Plain entry names of a directory, in the resource manager's order.
std::list<std::string> listDirectoryFiles(const std::string& directory);
bool directoryExists(const std::string& path);

} // namespace luascriptfiles
