// The splash sound on OpenAL's silent output: a usable image plays from memory in
// the background and stops at once; an unusable one plays nothing.
#include <gtest/gtest.h>

#include <cstdlib>

#include "launcher/datwriter.h"
#include "launcher/som.h"

TEST(SomTest, PlaysFromMemoryAndStopsOnRequest)
{
    ::setenv("ALSOFT_DRIVERS", "null", 1);
    // Two seconds of 16-bit stereo silence.
    const auto image = dattest::wave(2, 16, 22050, std::vector<uint8_t>(22050 * 4 * 2, 0));
    Som som;
    if (!som.tocar(image.data(), image.size()))
        GTEST_SKIP() << "no OpenAL device, not even the silent one";
    EXPECT_TRUE(som.tocando());
    som.parar();
    EXPECT_FALSE(som.tocando());
    som.parar();

    auto broken = image;
    broken[40] = 0xFF; // the data chunk claims more than there is
    EXPECT_FALSE(som.tocar(broken.data(), broken.size()));
    EXPECT_FALSE(som.tocando());
    EXPECT_FALSE(som.tocar(nullptr, 0));
}
