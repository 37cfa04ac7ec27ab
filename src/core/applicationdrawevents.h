#pragma once
// The draw hooks the application calls on the logic thread and its draw tasks;
// the game layer's client object implements them.
#include <string>

#include "graphics/drawpooltype.h"

class ApplicationDrawEvents
{
public:
    virtual ~ApplicationDrawEvents() = default;

    virtual void preLoad() = 0;
    virtual void draw(DrawPoolType type) = 0;
    virtual bool canDraw(DrawPoolType type) const = 0;
    virtual bool usesProtobufAssets() const = 0;
    virtual bool forcesAsyncTextureLoading() const = 0;
    virtual void onAsyncTextureLoadingChange(bool value) = 0;
    virtual void doMapScreenshot(std::string fileName) = 0;
};
