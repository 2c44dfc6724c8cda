#include <gtest/gtest.h>
TEST(HostModes, Placeholder) {}
