#pragma once
// The one assertion of the project. It stays active in every build type:
// a failed check names the source file and line and ends the process.

namespace pxk {
[[noreturn]] void AssertFail(const char* expr, const char* file, int line) noexcept;
}

#define PXG_ASSERT(cond) \
  ((cond) ? static_cast<void>(0) : ::pxk::AssertFail(#cond, __FILE__, __LINE__))

// For checks whose message is not the expression itself ("false", a text).
#define PXG_ASSERT_MSG(cond, msg) \
  ((cond) ? static_cast<void>(0) : ::pxk::AssertFail(msg, __FILE__, __LINE__))
