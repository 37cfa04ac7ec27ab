/*
 * Works out where the packet log lives and appends one record per call, opening and closing the
 * file each time so that no descriptor is held between records.
 */
#include "game/session/packetlog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <physfs.h>

#include "core/logger.h"

namespace packetlog {

std::string path()
{
    const char* writeDir = PHYSFS_isInit() ? PHYSFS_getWriteDir() : nullptr;
    std::string dir = writeDir ? writeDir : "";
    if (dir.empty())
        return std::string(FileName);
    if (dir.back() != '/')
        dir.push_back('/');
    return dir + std::string(FileName);
}

bool append(std::string_view record)
{
    const std::string file = path();
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct stat info{};
    bool written = false;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        // The size is taken afresh for each record: with 4194300 bytes in the file, 4 more still
        // fit and 5 do not.
        if (static_cast<uint64_t>(info.st_size) + record.size() > MaxFileSize) {
            static bool warned = false;
            if (!warned) {
                warned = true;
                g_logger.warning("{} reached its size limit; further records are left out", FileName);
            }
        } else {
            size_t done = 0;
            while (done < record.size()) {
                // write may take only part of the record, so the loop continues from done until
                // nothing is left.
                const ssize_t n = ::write(fd, record.data() + done, record.size() - done);
                if (n <= 0)
                    break;
                done += static_cast<size_t>(n);
            }
            written = done == record.size();
        }
    }
    ::close(fd);
    return written;
}

} // namespace packetlog
