/*
 * Prints the failed expression with its source position to stderr, then aborts the process.
 */
#include "pxk/assert.h"

#include <cstdio>
#include <cstdlib>

namespace pxk {
void AssertFail(const char* expr, const char* file, int line) noexcept {
  std::fprintf(stderr, "%s:%d: Assertion `%s' failed.\n", file, line, expr);
  std::fflush(stderr);
  std::abort();
}
}  // namespace pxk
