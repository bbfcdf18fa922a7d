// A conversion that runs out of memory fails with its own result code, never with a success
// code: the table readers on an endless source under a memory limit.
#include <gtest/gtest.h>

#include <cstdlib>

#if defined(__unix__)
#include <sys/resource.h>
#endif

#include "morvane/morvane.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MORVANE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MORVANE_SANITIZED 1
#endif
#endif

#if defined(__unix__) && !defined(MORVANE_SANITIZED)
// Runs `mode` on /dev/zero with at most 512 MiB of address space, in a child process.
void ConvertEndlessSource(int32_t mode) {
  const rlimit limit{512u << 20, 512u << 20};
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
  const int32_t result = Zul_TxCvt("/dev/zero", "/dev/null", mode);
  std::_Exit(result != 1 && Zul_GetError() == MORVANE_RESULT_NO_MEMORY ? 0 : 1);
}

TEST(OutOfMemory, TableReadersFailWithNoMemory) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int32_t mode : {331, 333})
    EXPECT_EXIT(ConvertEndlessSource(mode), ::testing::ExitedWithCode(0), "") << mode;
}
#else
TEST(OutOfMemory, TableReadersFailWithNoMemory) {
  GTEST_SKIP() << "needs an address-space limit, which sanitizers do not allow";
}
#endif

}  // namespace
