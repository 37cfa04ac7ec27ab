// Writes the launcher's splash animation for the sample:
//   velmora_splash <file>   writes the splash (frames and chime) to <file>
// The zirevadi.dat kept beside this tool is made with it.
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "samplesplash.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <file>\n", argv[0]);
        return 2;
    }
    try {
        const splash::Bytes bytes = splash::sampleSplashFile();
        std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", argv[1]);
            return 1;
        }
        std::printf("wrote %s (%zu bytes)\n", argv[1], bytes.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
