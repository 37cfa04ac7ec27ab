#include "graphics/shadermanager.h"

#include "graphics/drawpoolmanager.h"

ShaderManager g_shaders;

void ShaderManager::terminate()
{
    g_drawPools.setScreenShaderProgram(nullptr);
    m_shaders.clear();
    m_shadersById.clear();
}
