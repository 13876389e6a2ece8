#include "base/error.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Expected, HoldsAValueOrAFailure) {
  base::Expected<std::string> value(std::string("made"));
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(*value, "made");
  EXPECT_EQ(value->size(), 4u);
  EXPECT_EQ(value.take(), "made");

  base::Expected<std::string> failed(base::Error::failure("open x: denied"));
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "open x: denied");
}

#if GTEST_HAS_DEATH_TEST && !defined(_WIN32)
// A success where a failure belongs, or a value read from a failure, is a fault of the program.
TEST(ExpectedDeathTest, RefusesASuccessAsItsErrorAndGuardsItsValue) {
  EXPECT_DEATH(base::Expected<int>{base::Error()}, "");
  EXPECT_DEATH(
      {
        base::Expected<int> failed(base::Error::failure("no"));
        (void)*failed;
      },
      "");
  EXPECT_DEATH(
      {
        base::Expected<std::string> failed(base::Error::failure("no"));
        (void)failed->size();
      },
      "");
}
#endif

}  // namespace
