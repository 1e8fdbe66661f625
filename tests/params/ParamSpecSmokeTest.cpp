/*
 * Checks that parameter lookup finds a known id and treats case as significant.
 */
#include "params/ParamSpec.h"

#include <gtest/gtest.h>

TEST (ParamSpec, FindsInputGain)
{
    auto* s = zarvik::findParamSpec ("in_gain_db");
    ASSERT_NE (s, nullptr);
    EXPECT_STREQ (s->module, "input");
    EXPECT_EQ (zarvik::findParamSpec ("IN_GAIN_DB"), nullptr);
}
