#pragma once

#include <gtest/gtest.h>

#include "core/engine/EndpointText.h"
#include "core/engine/IpAddress.h"

// The address of a text the test knows to be valid.
inline IpAddress Addr(const char* text) {
    IpAddress a;
    EXPECT_TRUE(ParseAddress(text, a)) << text;
    return a;
}
