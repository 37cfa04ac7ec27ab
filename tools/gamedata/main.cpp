// Writes the sample work directory's thing-type and sprite files:
//   velmora_gamedata <folder>   writes <folder>/things.dat and <folder>/things.spr
// The files kept in workdir/things/ are made with it.
#include <cstdio>
#include <fstream>
#include <string>

#include "samplegamedata.h"

namespace {

bool writeFile(const std::string& path, const gamedata::Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("wrote %s (%zu bytes)\n", path.c_str(), bytes.size());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const bool ok = writeFile(folder + "/things.dat", sampledata::thingTypeFile()) &&
                    writeFile(folder + "/things.spr", sampledata::spriteFile());
    return ok ? 0 : 1;
}
