#pragma once
// Hot loops are also compiled for AVX2 and picked at load time, which roughly
// halves their time on blocks that live in cache; the baseline build still
// runs on any x86-64. AVX2 alone brings no FMA, so both versions round
// identically.
//
// The choice is made by an ifunc resolver that runs while the dynamic loader
// relocates the library, before ThreadSanitizer's runtime is up; instrumented
// resolvers crash there, so thread-sanitizer builds keep the baseline only.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define PXK_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define PXK_CLONES
#endif

namespace pxk {

// Instruction-set variants of the hand-vectorised kernels: the direct-form
// FIR, the overlap-save spectrum product, float -> int16 conversion and the
// packing of I/Q sample words. Every variant gives the same results as the
// scalar one within the rounding its multiply-adds allow (bit-identical for
// the conversions).
enum class SimdPath { Best, Scalar, Sse, Avx2, Avx512 };

// Test hook: runs every one of those kernels on one variant, process-wide.
// A variant this CPU lacks runs the best one it has below it; Best returns to
// the automatic choice. Meant for tests and benchmarks, not for production
// code, which always runs Best.
void ForceSimdPath(SimdPath path) noexcept;
// The variant the kernels run now (never Best).
SimdPath ActiveSimdPath() noexcept;
// Whether this CPU (and this build) can run the variant.
bool CpuHasSimdPath(SimdPath path) noexcept;

}  // namespace pxk
