#include <gtest/gtest.h>
#include "screen/window_stack.h"
#include "support/scripted_platform.h"
TEST(WindowStack, Placeholder) {}
