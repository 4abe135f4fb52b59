// Every test program keeps what the programs put in the user's cache (the
// index of the label sheet templates) in the build tree, never in the
// user's own cache. ctest hands the tests gtest discovers one value of each
// environment property only, so the variable is set here, as the program
// starts, and the programs a test starts inherit it.
#include <stdlib.h>

namespace {

const bool kCacheHomeSet = ::setenv("XDG_CACHE_HOME", QUENTARO_TEST_CACHE_HOME, 1) == 0;

}  // namespace
