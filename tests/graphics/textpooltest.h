#pragma once
// A software GL context with the texts pool as the application makes it (batching,
// no frame buffer of its own, an atlas of its own) rendering into a frame buffer of
// the given size, over a temporary directory in the virtual file system. Shared by
// the graphics tests of text drawing and the widget tests that render through the
// real pools.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <GLES3/gl3.h>

#include "core/resourcemanager.h"
#include "glcontext.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/fontmanager.h"
#include "graphics/graphics.h"
#include "graphics/textureatlas.h"
#include "graphics/texturemanager.h"
#include "support/tempdir.h"

namespace gltest {

class TextPoolTest : public testsupport::VirtualFileSystemTest
{
protected:
    explicit TextPoolTest(const Size& frameSize) : m_frameSize(frameSize) {}

    void SetUp() override
    {
        VirtualFileSystemTest::SetUp();
        if (!prepareGraphics())
            GTEST_SKIP() << "no EGL context: " << contextFailure();
        ASSERT_TRUE(g_resources.addSearchPath(m_root.dir()));
        ASSERT_TRUE(g_resources.setWriteDir(m_root.path().generic_string()));
        g_fonts.clearFonts();
        auto texts = std::make_unique<DrawPool>(DrawPoolType::FOREGROUND_MAP);
        texts->setBatching(true);
        texts->setAtlas(std::make_shared<TextureAtlas>(1, 64, true));
        pool = texts.get();
        g_drawPools.setPool(DrawPoolType::FOREGROUND_MAP, std::move(texts));
        g_graphics.setViewportSize(m_frameSize);
        target = GLTest::makeTarget(m_frameSize);
    }
    void TearDown() override
    {
        target.reset();
        g_drawPools.terminate();
        g_fonts.clearFonts();
        g_textures.clearCache();
        if (contextAvailable()) {
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        }
        VirtualFileSystemTest::TearDown();
    }

    // Draws every pool into the target and reads the pixels back, row by row.
    std::vector<uint32_t> renderPass()
    {
        target->bind();
        g_drawPools.draw();
        target->release();
        return GLTest::readPixels(*target);
    }

    DrawPool* pool = nullptr;
    FrameBufferPtr target;

private:
    Size m_frameSize;
};

} // namespace gltest
