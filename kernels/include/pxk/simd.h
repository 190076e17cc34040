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
