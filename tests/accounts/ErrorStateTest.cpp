// The core error state belongs to the thread that set it.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "kova/klib_error.h"

namespace {

// Sets an error on one thread, then reads and overwrites the state on a second one, to show that
// neither sees the other's.
TEST(ErrorState, IsKeptPerThread) {
  KLIBCErrSet(KLIB_ERR_LOCK, "main.cpp", 7);
  int seen_number = -1;
  std::string seen_file;
  std::thread other([&] {
    seen_number = KLIBCErrGet();
    seen_file = KLIBCErrorGetFile();
    KLIBCErrSet(KLIB_ERR_STORE, "other.cpp", 9);
  });
  // The other thread writes both seen variables without a lock, so they may be read only after the
  // join.
  other.join();
  EXPECT_EQ(seen_number, KLIB_ERR_NONE);
  EXPECT_EQ(seen_file, "");
  EXPECT_EQ(KLIBCErrGet(), KLIB_ERR_LOCK);
  EXPECT_STREQ(KLIBCErrorGetFile(), "main.cpp");
  EXPECT_EQ(KLIBCErrorGetLine(), 7);
  KLIBCErrSet(KLIB_ERR_NONE, nullptr, 0);
  EXPECT_STREQ(KLIBCErrorGetFile(), "");
}

}  // namespace
