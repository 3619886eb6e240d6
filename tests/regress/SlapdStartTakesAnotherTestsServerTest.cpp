// Fault: a test's slapd counted as started once anything answered the root
// DSE on its port, which every server does anonymously, so a start on a
// port that another test's server took meanwhile took that server for its
// own and the test read the wrong directory. A start now counts as ours only
// when the server carries our own marker in its base entry.
#include <gtest/gtest.h>

#include "Slapd.h"

namespace kova::test {
namespace {

TEST(SlapdStartTakesAnotherTestsServer, OnlyOurMarkerMakesTheAnswerOurs) {
  Slapd mine(SlapdConfig{}, "");
  Slapd other(SlapdConfig{}, "");
  ASSERT_TRUE(mine.ok() && other.ok());
  EXPECT_NE(mine.marker(), other.marker());
  EXPECT_EQ(ProbeSlapd(other.uri(), mine.marker()), SlapdAnswer::kForeign);
  EXPECT_EQ(ProbeSlapd(mine.uri(), mine.marker()), SlapdAnswer::kOurs);
  EXPECT_EQ(ProbeSlapd("ldap://127.0.0.1:1/", mine.marker()), SlapdAnswer::kNone);
}

}  // namespace
}  // namespace kova::test
