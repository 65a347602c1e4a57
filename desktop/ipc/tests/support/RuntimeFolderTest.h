#pragma once

#include "Sandbox.h"

#include <gtest/gtest.h>

// A test whose runtime folder ($XDG_RUNTIME_DIR), where named objects live,
// is a private folder of its own sandbox.
class RuntimeFolderTest : public ::testing::Test
{
protected:
    void SetUp() override { sandbox.setEnv("XDG_RUNTIME_DIR", sandbox.make("run")); }

    Sandbox sandbox;
};
