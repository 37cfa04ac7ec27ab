#pragma once
// An interpreter with the framework's script API registered, per test.
#include "core/application.h"
#include "core/graphicalapplication.h"
#include "script/luatest.h"

class BindingsTest : public LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        (g_app.*Registrar::entry())();
    }

private:
    // The registrar is protected: reach it the way a derived class may.
    struct Registrar : Application
    {
        static void (Application::*entry())() { return &Registrar::registerLuaFunctions; }
    };
};
