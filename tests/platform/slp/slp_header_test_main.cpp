/*
 * Runs the C-compiled check from GoogleTest; C linkage makes the symbol names match.
 */
#include <gtest/gtest.h>

extern "C" int slp_header_functions_present(void);

TEST(SlpHeader, CompilesAsCAndNamesEveryFunction) { EXPECT_EQ(slp_header_functions_present(), 1); }
