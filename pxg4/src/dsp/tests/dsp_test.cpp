// The DSP layer against plain long-double reference loops, on odd sizes and
// on blocks that start one element past an aligned address.
#include "dsp/dsp.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "dsp/dsp_vec.h"

namespace {

using LD = long double;
using CL = std::complex<long double>;

// No size here is a multiple of 2, 4 or 8, so code working in groups of such widths has leftover
// elements to finish. For groups of eight, 1023 leaves 7 and 4097 leaves 1, while 1 and 7 never
// fill a group.
constexpr int kSizes[] = {1, 7, 1023, 4097};
// Counted in elements, not bytes, so the shift from alignment depends on the type: 4 bytes for
// float, 8 for double.
constexpr int kOffsets[] = {0, 1};

// Lets one test body serve real and complex elements: R is the type of one component and kComplex
// selects branches at compile time. The primary template treats the element as its own component,
// and the std::complex specialization below unwraps it.
template <typename T>
struct Traits {
  using R = T;
  static constexpr bool kComplex = false;
};
template <typename R_>
struct Traits<std::complex<R_>> {
  using R = R_;
  static constexpr bool kComplex = true;
};
template <typename T>
using RealOf = typename Traits<T>::R;

// Widens an element to the common reference type, so a single reference lambda covers the real and
// complex cases. Widening float or double is exact, so comparing two ToCL results with == is an
// exact comparison of the elements.
template <typename T>
CL ToCL(T x) {
  if constexpr (Traits<T>::kComplex) {
    return CL(x.real(), x.imag());
  } else {
    return CL(x, 0);
  }
}

// The reverse of ToCL. Real types silently drop the imaginary part, so CL(9, 9) becomes plain 9
// for float. An expected value with a nonzero imaginary part must therefore pass through FromCL as
// well before it is compared.
template <typename T>
T FromCL(CL x) {
  if constexpr (Traits<T>::kComplex) {
    return T(static_cast<RealOf<T>>(x.real()), static_cast<RealOf<T>>(x.imag()));
  } else {
    return static_cast<T>(x.real());
  }
}

// Asks for the epsilon of the component type. std::numeric_limits has no specialization for
// std::complex and would return zero, which would turn a tolerance built on it into exact
// equality.
template <typename T>
LD Eps() {
  return std::numeric_limits<RealOf<T>>::epsilon();
}

// Magnitudes in [0.5, 2] with either sign: no operation below divides by
// something near zero, and relative tolerances stay meaningful.
template <typename T>
T RandomValue(std::mt19937& g) {
  std::uniform_real_distribution<double> mag(0.5, 2.0);
  std::bernoulli_distribution neg(0.5);
  auto one = [&] { return static_cast<RealOf<T>>(neg(g) ? -mag(g) : mag(g)); };
  if constexpr (Traits<T>::kComplex) {
    // The real part is drawn in its own statement because the order in which function arguments
    // are evaluated is unspecified. Writing T(one(), one()) could swap the parts from one compiler
    // to another under the same seed.
    const RealOf<T> re = one();
    return T(re, one());
  } else {
    return one();
  }
}

// A caller block of n elements at offset 0 or 1 of a 64-byte-aligned
// allocation, with guard elements on both sides to catch writes outside.
template <typename T>
class Block {
 public:
  // The two spare elements split according to the offset. At offset 1 there is one before and one
  // after the block; at offset 0 both lie after it, so a write before the start is noticed at
  // offset 1.
  Block(int n, int offset) : n_(n), offset_(offset), store_(n + 2) {
    // The payload starts out as the guard value too, so an output element that a routine skips
    // still holds it and fails the comparison with the reference.
    for (int i = 0; i < n + 2; ++i) store_[i] = Guard();
  }
  T* p() { return store_.ptr() + offset_; }
  const T* p() const { return store_.ptr() + offset_; }
  // Indexes from the start of the block, not of the allocation, and without a range check: b[n] is
  // a guard element.
  T& operator[](int i) { return p()[i]; }
  int n() const { return n_; }
  void Fill(std::mt19937& g) {
    for (int i = 0; i < n_; ++i) p()[i] = RandomValue<T>(g);
  }
  // Takes the values from gen instead of RandomValue, for tests that need another range. Complex
  // elements call gen twice, real part first, in a fixed order as in RandomValue.
  template <typename Gen>
  void Fill(std::mt19937& g, Gen gen) {
    for (int i = 0; i < n_; ++i) {
      if constexpr (Traits<T>::kComplex) {
        const RealOf<T> re = gen(g);
        p()[i] = T(re, gen(g));
      } else {
        p()[i] = gen(g);
      }
    }
  }
  // Walks the raw storage outside [offset_, offset_ + n_). With n = 7 the store has 9 elements:
  // offset 1 checks indexes 0 and 8, offset 0 checks 7 and 8. It sees stray writes but not stray
  // reads.
  bool GuardsIntact() const {
    const T* s = store_.ptr();
    for (int i = 0; i < offset_; ++i)
      if (!Same(s[i], Guard())) return false;
    for (int i = offset_ + n_; i < n_ + 2; ++i)
      if (!Same(s[i], Guard())) return false;
    return true;
  }

 private:
  static T Guard() { return FromCL<T>(CL(-777.25L, 333.5L)); }
  // Exact on purpose, with no tolerance. A NaN written over a guard compares unequal and so counts
  // as damage.
  static bool Same(T a, T b) { return ToCL(a) == ToCL(b); }
  int n_, offset_;
  DSP::Vec<T> store_;
};

// Accepts got when |got - ref| <= ulps * eps * (|ref| + scale), using the complex modulus. Scale 0
// gives a purely relative test; a positive scale adds an absolute allowance for results that
// cancel towards zero. For float with ref 1, scale 4 and ulps 8 the bound is 8 * 1.19e-7 * 5,
// about 4.8e-6. Zero ulps demands equality.
template <typename T>
::testing::AssertionResult Near(T got, CL ref, LD scale, LD ulps) {
  const LD err = std::abs(ToCL(got) - ref);
  const LD tol = ulps * Eps<T>() * (std::abs(ref) + scale);
  // A NaN error fails the first comparison, so the second clause accepts the case where both sides
  // are NaN. Two equal infinities also give a NaN error and are rejected, so tests that expect
  // infinity compare with ASSERT_EQ instead.
  if (err <= tol || (std::isnan(static_cast<double>(std::abs(ref))) && std::isnan(static_cast<double>(std::abs(ToCL(got))))))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got (" << static_cast<double>(ToCL(got).real()) << ", "
                                       << static_cast<double>(ToCL(got).imag()) << ") expected ("
                                       << static_cast<double>(ref.real()) << ", " << static_cast<double>(ref.imag())
                                       << "), error " << static_cast<double>(err) << " > " << static_cast<double>(tol);
}

std::string Where(const char* op, int n, int offset) {
  return std::string(op) + " n=" + std::to_string(n) + " offset=" + std::to_string(offset);
}

// ---- element-wise operations on all four element types --------------------------------

template <typename T>
class AllTypes : public ::testing::Test {};
using ElementTypes = ::testing::Types<float, double, c32, c64>;
// Each TYPED_TEST on this suite is compiled and run once per listed type, so its body must be
// valid for real and complex elements alike.
TYPED_TEST_SUITE(AllTypes, ElementTypes);

// Runs each operation into a separate destination and then over its own first operand, against the
// same operation in long double.
TYPED_TEST(AllTypes, BinaryOperationsMatchReference) {
  using T = TypeParam;
  // Captureless lambdas convert to plain function pointers, so the table can hold calls to DSP
  // functions whatever their exact overload set is.
  struct Case {
    const char* name;
    void (*run)(const T*, const T*, T*, int);
    CL (*ref)(CL, CL);
  };
  const std::vector<Case> cases = {
      {"Add", [](const T* a, const T* b, T* d, int n) { DSP::Add(a, b, d, n); }, [](CL x, CL y) { return x + y; }},
      {"Sub", [](const T* a, const T* b, T* d, int n) { DSP::Sub(a, b, d, n); }, [](CL x, CL y) { return x - y; }},
      {"Mul", [](const T* a, const T* b, T* d, int n) { DSP::Mul(a, b, d, n); }, [](CL x, CL y) { return x * y; }},
      {"Div", [](const T* a, const T* b, T* d, int n) { DSP::Div(a, b, d, n); }, [](CL x, CL y) { return x / y; }},
  };
  // A fixed seed makes a failure repeatable with the same standard library.
  std::mt19937 g(1);
  for (const Case& c : cases) {
    for (int n : kSizes) {
      for (int off : kOffsets) {
        // The second operand gets the opposite offset, so the two inputs never share the same
        // alignment and code that assumes they do is exercised.
        Block<T> a(n, off), b(n, 1 - off), d(n, off);
        a.Fill(g);
        b.Fill(g);
        c.run(a.p(), b.p(), d.p(), n);
        for (int i = 0; i < n; ++i) {
          const CL ref = c.ref(ToCL(a[i]), ToCL(b[i]));
          // Add and Sub can cancel almost to zero. The scale of 4 keeps a small absolute allowance
          // there, where a purely relative bound would shrink to nothing.
          ASSERT_TRUE(Near(d[i], ref, 4, 8)) << Where(c.name, n, off) << " i=" << i;
        }
        EXPECT_TRUE(d.GuardsIntact()) << Where(c.name, n, off);
        // In place, into the first operand.
        std::vector<T> before(a.p(), a.p() + n);
        // The call overwrites a, so the reference below reads the old first operand from the copy
        // in before.
        c.run(a.p(), b.p(), a.p(), n);
        for (int i = 0; i < n; ++i)
          ASSERT_TRUE(Near(a[i], c.ref(ToCL(before[i]), ToCL(b[i])), 4, 8)) << Where(c.name, n, off) << " in place";
      }
    }
  }
}

TYPED_TEST(AllTypes, ConstantOperationsMatchReference) {
  using T = TypeParam;
  struct Case {
    const char* name;
    void (*run)(const T*, T, T*, int);
    CL (*ref)(CL, CL);  // (element, constant)
  };
  std::vector<Case> cases = {
      {"AddC", [](const T* s, T c, T* d, int n) { DSP::AddC(s, c, d, n); }, [](CL x, CL c) { return x + c; }},
      {"SubC", [](const T* s, T c, T* d, int n) { DSP::SubC(s, c, d, n); }, [](CL x, CL c) { return x - c; }},
      {"SubC const first", [](const T* s, T c, T* d, int n) { DSP::SubC(c, s, d, n); },
       [](CL x, CL c) { return c - x; }},
      {"MulC", [](const T* s, T c, T* d, int n) { DSP::MulC(s, c, d, n); }, [](CL x, CL c) { return x * c; }},
  };
  // The branches that are not taken are discarded at compile time, so DivC by a constant is never
  // instantiated here for c32, nor the constant-first form for either complex type. A plain if
  // would still need those calls to compile.
  if constexpr (!std::is_same_v<T, c32>) {
    cases.push_back(
        {"DivC", [](const T* s, T c, T* d, int n) { DSP::DivC(s, c, d, n); }, [](CL x, CL c) { return x / c; }});
  }
  if constexpr (!Traits<T>::kComplex) {
    cases.push_back({"DivC const first", [](const T* s, T c, T* d, int n) { DSP::DivC(c, s, d, n); },
                     [](CL x, CL c) { return c / x; }});
  }
  std::mt19937 g(2);
  for (const Case& c : cases) {
    for (int n : kSizes) {
      for (int off : kOffsets) {
        Block<T> s(n, off), d(n, 1 - off);
        s.Fill(g);
        // The constant has a component magnitude of at least 0.5, so it is usable as the divisor
        // in the DivC row.
        const T k = RandomValue<T>(g);
        c.run(s.p(), k, d.p(), n);
        for (int i = 0; i < n; ++i)
          ASSERT_TRUE(Near(d[i], c.ref(ToCL(s[i]), ToCL(k)), 4, 8)) << Where(c.name, n, off) << " i=" << i;
        EXPECT_TRUE(d.GuardsIntact()) << Where(c.name, n, off);
        std::vector<T> before(s.p(), s.p() + n);
        c.run(s.p(), k, s.p(), n);
        for (int i = 0; i < n; ++i)
          ASSERT_TRUE(Near(s[i], c.ref(ToCL(before[i]), ToCL(k)), 4, 8)) << Where(c.name, n, off) << " in place";
      }
    }
  }
}

// The steps share d and build on each other: each one leaves contents that the next must replace,
// so a routine that did nothing would be caught. These operations only move or store values, hence
// the exact comparisons.
TYPED_TEST(AllTypes, FillCopyMoveFlip) {
  using T = TypeParam;
  std::mt19937 g(3);
  for (int n : kSizes) {
    for (int off : kOffsets) {
      Block<T> s(n, off), d(n, 1 - off);
      s.Fill(g);
      DSP::Copy(s.p(), d.p(), n);
      for (int i = 0; i < n; ++i) ASSERT_EQ(ToCL(d[i]), ToCL(s[i])) << Where("Copy", n, off);
      EXPECT_TRUE(d.GuardsIntact());

      DSP::Zero(d.p(), n);
      for (int i = 0; i < n; ++i) ASSERT_EQ(ToCL(d[i]), CL(0)) << Where("Zero", n, off);
      EXPECT_TRUE(d.GuardsIntact());

      const T v = RandomValue<T>(g);
      DSP::Set(d.p(), v, n);
      for (int i = 0; i < n; ++i) ASSERT_EQ(ToCL(d[i]), ToCL(v)) << Where("Set", n, off);
      EXPECT_TRUE(d.GuardsIntact());

      // At this point d is filled with v, so finding s in it again proves that Move wrote the
      // elements.
      DSP::Move(s.p(), d.p(), n);
      for (int i = 0; i < n; ++i) ASSERT_EQ(ToCL(d[i]), ToCL(s[i])) << Where("Move", n, off);

      DSP::Flip(s.p(), d.p(), n);
      for (int i = 0; i < n; ++i) ASSERT_EQ(ToCL(d[i]), ToCL(s[n - 1 - i])) << Where("Flip", n, off);
      EXPECT_TRUE(d.GuardsIntact());
      // Flipping in place must swap pairs from both ends; a simple forward copy would read
      // elements it had already overwritten. The second flip undoes the first, so d must equal s
      // again. With n = 7, element 3 is the middle and stays put.
      DSP::Flip(d.p(), d.p(), n);
      for (int i = 0; i < n; ++i) ASSERT_EQ(ToCL(d[i]), ToCL(s[i])) << Where("Flip in place", n, off);
    }
  }
}

// Source and destination overlap in all but a few elements. With shift 1, a front-to-back copy
// would spread element 0 over the whole range; with shift -1, a back-to-front copy would do the
// same from the other end.
TYPED_TEST(AllTypes, MoveHandlesOverlapBothWays) {
  using T = TypeParam;
  const int n = 1023;
  for (int shift : {1, 5, -1, -5}) {
    // Ten spare elements leave room for the largest shift. With shift 5, the last element written
    // is 5 + 1022 = 1027, inside the 1033 available.
    Block<T> b(n + 10, 1);
    // Each element holds its own index, so a misplaced one is recognizable. Indexes up to 1032 are
    // exact in float.
    for (int i = 0; i < n + 10; ++i) b[i] = FromCL<T>(CL(i, -i));
    // Chosen so that neither end goes below zero: shift 5 copies from 0 to 5, and shift -5 copies
    // from 5 to 0.
    const int from = shift > 0 ? 0 : -shift;
    const int to = from + shift;
    DSP::Move(b.p() + from, b.p() + to, n);
    // The expected value is worked out from the index, because the move has overwritten most of
    // the source.
    for (int i = 0; i < n; ++i)
      ASSERT_EQ(ToCL(b[to + i]), ToCL(FromCL<T>(CL(from + i, -(from + i))))) << "shift " << shift;
    EXPECT_TRUE(b.GuardsIntact());
  }
}

// Pins down which operand comes first, using small integers whose results are exact. Sub is first
// minus second (5 - 1 = 4) and Div is first over second (6 / 3 = 2).
TYPED_TEST(AllTypes, ArgumentOrderExamples) {
  using T = TypeParam;
  const T a[2] = {FromCL<T>(5), FromCL<T>(5)};
  const T b[2] = {FromCL<T>(1), FromCL<T>(2)};
  T d[2] = {};
  DSP::Sub(a, b, d, 2);
  EXPECT_EQ(ToCL(d[0]), CL(4));
  EXPECT_EQ(ToCL(d[1]), CL(3));
  const T six[1] = {FromCL<T>(6)}, three[1] = {FromCL<T>(3)};
  DSP::Div(six, three, d, 1);
  EXPECT_EQ(ToCL(d[0]), CL(2));

  const T src[2] = {FromCL<T>(1), FromCL<T>(2)};
  const T c = FromCL<T>(10);
  // SubC follows the order of its arguments: constant first gives 10 - 1 = 9, and source first
  // gives 1 - 10 = -9.
  DSP::SubC(c, src, d, 2);
  EXPECT_EQ(ToCL(d[0]), CL(9));
  EXPECT_EQ(ToCL(d[1]), CL(8));
  DSP::SubC(src, c, d, 2);
  EXPECT_EQ(ToCL(d[0]), CL(-9));
  EXPECT_EQ(ToCL(d[1]), CL(-8));
}

TYPED_TEST(AllTypes, SumAndMean) {
  using T = TypeParam;
  std::mt19937 g(4);
  for (int n : kSizes) {
    for (int off : kOffsets) {
      Block<T> s(n, off);
      s.Fill(g);
      CL ref = 0;
      LD absSum = 0;
      for (int i = 0; i < n; ++i) {
        ref += ToCL(s[i]);
        // The signs are random, so the sum can be far smaller than its terms. The sum of
        // magnitudes is the scale that rounding error follows: for real elements and n = 4097 it
        // is about 1.25 * 4097, or 5100.
        absSum += std::abs(ToCL(s[i]));
      }
      EXPECT_TRUE(Near(DSP::Sum(s.p(), n), ref, absSum, 2)) << Where("Sum", n, off);
      EXPECT_TRUE(Near(DSP::Mean(s.p(), n), ref / static_cast<LD>(n), absSum / n, 4)) << Where("Mean", n, off);
    }
  }
  const T one[1] = {FromCL<T>(1)};
  // An empty or negative count sums to zero, although the pointer is valid and the element is 1.
  EXPECT_EQ(ToCL(DSP::Sum(one, 0)), CL(0));
  EXPECT_EQ(ToCL(DSP::Sum(one, -3)), CL(0));
  // The mean of no elements is NaN, in both parts for complex types. RMS differs: it returns 0 for
  // an empty block.
  const CL mean0 = ToCL(DSP::Mean(one, 0));
  EXPECT_TRUE(std::isnan(static_cast<double>(mean0.real())));
  if constexpr (Traits<T>::kComplex) {
    EXPECT_TRUE(std::isnan(static_cast<double>(mean0.imag())));
  }
}

// A count below 1 or a null source must leave the destination as it was.
TYPED_TEST(AllTypes, RefusedCountsLeaveDestinationAlone) {
  using T = TypeParam;
  const T src[2] = {FromCL<T>(1), FromCL<T>(2)};
  // INT_MIN is included because it has no positive counterpart in int, so code that negates or
  // subtracts from the count could overflow.
  for (int n : {0, -1, INT_MIN}) {
    // None of the calls below would store a 7: they would give 0, 3, 1, 2, 4 or -1. A single stray
    // write therefore shows.
    T d[2] = {FromCL<T>(7), FromCL<T>(7)};
    DSP::Zero(d, n);
    DSP::Set(d, FromCL<T>(3), n);
    DSP::Copy(src, d, n);
    DSP::Move(src, d, n);
    DSP::Add(src, src, d, n);
    DSP::SubC(FromCL<T>(1), src, d, n);
    DSP::Mul(src, src, d, n);
    DSP::Flip(src, d, n);
    EXPECT_EQ(ToCL(d[0]), CL(7)) << n;
    EXPECT_EQ(ToCL(d[1]), CL(7)) << n;
  }
  T d[1] = {FromCL<T>(7)};
  // The count is valid here, so the null source alone must stop the call. The cast gives the null
  // a pointer type for overload resolution or deduction to work with.
  DSP::Add(src, static_cast<const T*>(nullptr), d, 1);
  DSP::Copy(static_cast<const T*>(nullptr), d, 1);
  EXPECT_EQ(ToCL(d[0]), CL(7));
}

// ---- real-valued functions ---------------------------------------------------------------------

template <typename T>
class RealTypes : public ::testing::Test {};
using RealElementTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(RealTypes, RealElementTypes);

TYPED_TEST(RealTypes, FunctionsMatchReference) {
  using T = TypeParam;
  using Gen = T (*)(std::mt19937&);
  const Gen anyValue = [](std::mt19937& g) { return static_cast<T>(std::uniform_real_distribution<double>(-20, 20)(g)); };
  // Taking exp of a uniform draw spreads the values evenly over magnitudes, from about 2e-9 to
  // 4.9e8. They are strictly positive, as Sqrt, Log and Log10 need.
  const Gen positive = [](std::mt19937& g) {
    return static_cast<T>(std::exp(std::uniform_real_distribution<double>(-20, 20)(g)));
  };
  // Keeps Exp between about 9e-14 and 1e13, well inside float's normal range, so a relative
  // tolerance holds without overflow or subnormal results.
  const Gen small = [](std::mt19937& g) { return static_cast<T>(std::uniform_real_distribution<double>(-30, 30)(g)); };
  // Each row carries its own input generator and error bound. Abs has 0 ulps, which makes Near
  // demand the exact value.
  struct Case {
    const char* name;
    void (*run)(const T*, T*, int);
    LD (*ref)(LD);
    Gen gen;
    LD ulps;
  };
  const std::vector<Case> cases = {
      {"Sin", [](const T* s, T* d, int n) { DSP::Sin(s, d, n); }, [](LD x) { return std::sin(x); }, anyValue, 2},
      {"Cos", [](const T* s, T* d, int n) { DSP::Cos(s, d, n); }, [](LD x) { return std::cos(x); }, anyValue, 2},
      {"Sqr", [](const T* s, T* d, int n) { DSP::Sqr(s, d, n); }, [](LD x) { return x * x; }, anyValue, 1},
      {"Sqrt", [](const T* s, T* d, int n) { DSP::Sqrt(s, d, n); }, [](LD x) { return std::sqrt(x); }, positive, 1},
      {"Log", [](const T* s, T* d, int n) { DSP::Log(s, d, n); }, [](LD x) { return std::log(x); }, positive, 2},
      {"Log10", [](const T* s, T* d, int n) { DSP::Log10(s, d, n); }, [](LD x) { return std::log10(x); }, positive, 2},
      {"Exp", [](const T* s, T* d, int n) { DSP::Exp(s, d, n); }, [](LD x) { return std::exp(x); }, small, 2},
      {"Abs", [](const T* s, T* d, int n) { DSP::Abs(s, d, n); }, [](LD x) { return std::fabs(x); }, anyValue, 0},
  };
  std::mt19937 g(5);
  for (const Case& c : cases) {
    for (int n : kSizes) {
      for (int off : kOffsets) {
        Block<T> s(n, off), d(n, 1 - off);
        s.Fill(g, c.gen);
        c.run(s.p(), d.p(), n);
        for (int i = 0; i < n; ++i) {
          // Sin and cos near their zeros are judged against the argument's
          // own rounding (an ulp of x moves the result by up to an ulp of x).
          const LD x = s[i];
          const LD scale = (std::string(c.name) == "Sin" || std::string(c.name) == "Cos") ? 1 : 0;
          ASSERT_TRUE(Near(d[i], CL(c.ref(x)), scale, c.ulps)) << Where(c.name, n, off) << " x=" << x;
        }
        EXPECT_TRUE(d.GuardsIntact()) << Where(c.name, n, off);
      }
    }
  }
}

TYPED_TEST(RealTypes, SincMatchesReference) {
  using T = TypeParam;
  std::mt19937 g(6);
  for (int n : kSizes) {
    Block<T> s(n, 1), d(n, 1);
    s.Fill(g, [](std::mt19937& r) { return static_cast<T>(std::uniform_real_distribution<double>(-50, 50)(r)); });
    // A random draw is very unlikely to hit exactly zero, so one is planted to reach the x = 0
    // case inside a longer block.
    if (n > 3) s[3] = 0;
    DSP::Sinc(s.p(), d.p(), n);
    for (int i = 0; i < n; ++i) {
      const T x = s[i];
      // The product pi x is formed in the element's precision by definition.
      const LD px = static_cast<LD>(static_cast<T>(static_cast<T>(M_PI) * x));
      // At zero the quotient would be 0 / 0, so the limit 1 is used.
      const LD ref = x == 0 ? 1.0L : std::sin(px) / px;
      ASSERT_TRUE(Near(d[i], CL(ref), 0, 2)) << "x=" << x;
    }
    EXPECT_TRUE(d.GuardsIntact());
  }
}

// Checks the peak, two zeros and the half points, where sin(pi / 2) / (pi / 2) = 2 / pi. A
// tolerance of 0 at x = 0 requires exactly 1. For double the tolerances shrink by 1e-8, to 1e-15.
TEST(DspSinc, EdgeValues) {
  struct Case {
    double x, expected, tol;
  };
  const Case cases[] = {{0, 1, 0}, {1, 0, 1e-7}, {-2, 0, 1e-7}, {0.5, 2 / M_PI, 1e-7}, {-0.5, 2 / M_PI, 1e-7}};
  for (const Case& c : cases) {
    const float xf = static_cast<float>(c.x);
    // Starts at a value that no case expects, so an output left unwritten fails.
    float yf = -1;
    DSP::Sinc(&xf, &yf, 1);
    EXPECT_NEAR(yf, c.expected, c.tol) << c.x;
    double yd = -1;
    DSP::Sinc(&c.x, &yd, 1);
    EXPECT_NEAR(yd, c.expected, c.tol * 1e-8) << c.x;
  }
}

TYPED_TEST(RealTypes, ExtremesAndRms) {
  using T = TypeParam;
  std::mt19937 g(7);
  for (int n : kSizes) {
    for (int off : kOffsets) {
      Block<T> s(n, off);
      s.Fill(g);
      int iMin = 0, iMax = 0;
      LD sq = 0;
      for (int i = 0; i < n; ++i) {
        // Strict comparisons keep the first of equal elements, which is the index the DSP
        // functions must return for ties.
        if (s[i] < s[iMin]) iMin = i;
        if (s[i] > s[iMax]) iMax = i;
        sq += static_cast<LD>(s[i]) * s[i];
      }
      EXPECT_EQ(DSP::MinIndex(s.p(), n), iMin) << Where("MinIndex", n, off);
      EXPECT_EQ(DSP::MaxIndex(s.p(), n), iMax) << Where("MaxIndex", n, off);
      EXPECT_EQ(DSP::Min(s.p(), n), s[iMin]);
      EXPECT_EQ(DSP::Max(s.p(), n), s[iMax]);
      EXPECT_TRUE(Near(DSP::RMS(s.p(), n), CL(std::sqrt(sq / n)), 0, 4)) << Where("RMS", n, off);
    }
  }
}

// The value -5 stands at indexes 1 and 3, and 7 at 2 and 4, so the lower index must win. In w the
// largest magnitude comes from -3, where a plain maximum would give 2.
TEST(DspExtremes, TiesAndMagnitudes) {
  const float v[] = {2, -5, 7, -5, 7, 1};
  EXPECT_EQ(DSP::MinIndex(v, 6), 1);  // first of equal minima
  EXPECT_EQ(DSP::MaxIndex(v, 6), 2);  // first of equal maxima
  EXPECT_EQ(DSP::Min(v, 6), -5);
  EXPECT_EQ(DSP::Max(v, 6), 7);
  EXPECT_EQ(DSP::MaxAbs(v, 6), 7);
  const float w[] = {-3, 2, -1};
  EXPECT_EQ(DSP::MaxAbs(w, 3), 3);
  const double dv[] = {1.5, -0.25, 9};
  EXPECT_EQ(DSP::MinIndex(dv, 3), 1);
  EXPECT_EQ(DSP::MaxIndex(dv, 3), 2);
}

// The mean of 9 and 16 is 12.5, so RMS is its square root. Zero and negative counts return 0.
TEST(DspRms, Examples) {
  const float f[] = {3, 4};
  EXPECT_FLOAT_EQ(DSP::RMS(f, 2), std::sqrt(12.5f));
  EXPECT_EQ(DSP::RMS(f, 0), 0.0f);
  const double d[] = {3, 4};
  EXPECT_DOUBLE_EQ(DSP::RMS(d, 2), std::sqrt(12.5));
  EXPECT_EQ(DSP::RMS(d, -1), 0.0);
}

// The noise in [-1, 1) has a variance of about 1/3, while squares near 1000 * 1000 are spaced
// 0.0625 apart in float. The reference finds the mean first and then sums squared deviations from
// it.
TEST(DspStdDev, MatchesSampleDeviation) {
  std::mt19937 g(8);
  for (int n : kSizes) {
    Block<float> s(n, 1);
    // A large common offset: a one-pass formula in float would lose it all.
    s.Fill(g, [](std::mt19937& r) { return static_cast<float>(1000 + std::uniform_real_distribution<double>(-1, 1)(r)); });
    LD mean = 0;
    for (int i = 0; i < n; ++i) mean += s[i];
    mean /= n;
    LD ss = 0;
    for (int i = 0; i < n; ++i) ss += (s[i] - mean) * (s[i] - mean);
    // Divides by n - 1. A single element has no such deviation, and the expected 0 is exact
    // because the tolerance is relative with scale 0.
    const LD ref = n > 1 ? std::sqrt(ss / (n - 1)) : 0;
    EXPECT_TRUE(Near(DSP::StdDev(s.p(), n), CL(ref), 0, 8)) << n;
  }
  const float two[] = {1, 3};
  // The mean is 2 and the squared deviations add up to 2, so dividing by n - 1 = 1 gives sqrt(2).
  // Dividing by n would give 1.
  EXPECT_FLOAT_EQ(DSP::StdDev(two, 2), std::sqrt(2.0f));
}

TEST(DspSum, SinglePrecisionKeepsSmallTerms) {
  // Plain float accumulation would leave 1 + 4096 * 1e-8 at exactly 1.
  std::vector<float> v(4097, 1e-8f);
  // The large term comes first, so a running float total would start at 1. Floats just above 1 are
  // 1.19e-7 apart, and adding 1e-8 rounds back to 1 each time. The right total is 1.00004096.
  v[0] = 1;
  EXPECT_NEAR(DSP::Sum(v.data(), 4097), 1 + 4096 * 1e-8, 1e-7);
  std::vector<c32> c(4097, c32(1e-8f, -1e-8f));
  c[0] = c32(1, -1);
  const c32 s = DSP::Sum(c.data(), 4097);
  EXPECT_NEAR(s.real(), 1 + 4096 * 1e-8, 1e-7);
  EXPECT_NEAR(s.imag(), -(1 + 4096 * 1e-8), 1e-7);
}

TEST(DspWindow, HannMatchesDefinition) {
  // The definition divides by n - 1, so the list starts at 3 in place of the usual sizes with
  // their n = 1.
  for (int n : {3, 7, 1023, 4097}) {
    Block<float> b(n, 1);
    // A fill of 2 instead of 1 shows that the window multiplies the data rather than replacing it.
    // With n = 3 the weights are 0, 1, 0 and the block becomes 0, 2, 0.
    for (int i = 0; i < n; ++i) b[i] = 2.0f;
    DSP::WinHann_I(b.p(), n);
    for (int i = 0; i < n; ++i) {
      const LD w = 0.5L - 0.5L * std::cos(2 * static_cast<LD>(M_PI) * i / (n - 1));
      ASSERT_NEAR(b[i], 2 * w, 4e-7) << n << " " << i;
    }
    EXPECT_TRUE(b.GuardsIntact());
  }
  // Two points are a special case: the formula would give weight 0 at both ends and erase the
  // data, but the block must come back unchanged.
  float two[2] = {1, 1};
  DSP::WinHann_I(two, 2);
  EXPECT_EQ(two[0], 1.0f);
  EXPECT_EQ(two[1], 1.0f);
}

TEST(DspSinCos, MatchesReference) {
  std::mt19937 g(9);
  for (int n : kSizes) {
    Block<float> s(n, 1), sn(n, 0), cs(n, 1);
    s.Fill(g, [](std::mt19937& r) { return static_cast<float>(std::uniform_real_distribution<double>(-10, 10)(r)); });
    DSP::SinCos(s.p(), sn.p(), cs.p(), n);
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(Near(sn[i], CL(std::sin(static_cast<LD>(s[i]))), 1, 2));
      ASSERT_TRUE(Near(cs[i], CL(std::cos(static_cast<LD>(s[i]))), 1, 2));
    }
    EXPECT_TRUE(sn.GuardsIntact() && cs.GuardsIntact());
    // The source may be one of the outputs.
    std::vector<float> x(s.p(), s.p() + n);
    // The sines overwrite s here, so the cosines must be formed from each input before it is lost.
    // Their reference uses the copy in x.
    DSP::SinCos(s.p(), s.p(), cs.p(), n);
    for (int i = 0; i < n; ++i) ASSERT_TRUE(Near(cs[i], CL(std::cos(static_cast<LD>(x[i]))), 1, 2));
  }
}

// ---- complex-to-real and pairing ---------------------------------------------------------------

template <typename T>
class ComplexTypes : public ::testing::Test {};
using ComplexElementTypes = ::testing::Types<c32, c64>;
TYPED_TEST_SUITE(ComplexTypes, ComplexElementTypes);

// Real and Imag only pick out a component and must match exactly. PowerSpectrum is the squared
// magnitude: 3 + 4i gives 25 where Abs gives 5. Phase can use a relative bound because component
// magnitudes between 0.5 and 2 keep the angle at least about 0.24 away from zero.
TYPED_TEST(ComplexTypes, PartsAndMagnitudes) {
  using T = TypeParam;
  using R = RealOf<T>;
  struct Case {
    const char* name;
    void (*run)(const T*, R*, int);
    LD (*ref)(CL);
    LD ulps;
  };
  const std::vector<Case> cases = {
      {"Real", [](const T* s, R* d, int n) { DSP::Real(s, d, n); }, [](CL z) { return z.real(); }, 0},
      {"Imag", [](const T* s, R* d, int n) { DSP::Imag(s, d, n); }, [](CL z) { return z.imag(); }, 0},
      {"Abs", [](const T* s, R* d, int n) { DSP::Abs(s, d, n); }, [](CL z) { return std::abs(z); }, 4},
      {"PowerSpectrum", [](const T* s, R* d, int n) { DSP::PowerSpectrum(s, d, n); }, [](CL z) { return std::norm(z); },
       4},
      {"Phase", [](const T* s, R* d, int n) { DSP::Phase(s, d, n); }, [](CL z) { return std::arg(z); }, 4},
  };
  std::mt19937 g(10);
  for (const Case& c : cases) {
    for (int n : kSizes) {
      for (int off : kOffsets) {
        Block<T> s(n, off);
        Block<R> d(n, 1 - off);
        s.Fill(g);
        c.run(s.p(), d.p(), n);
        for (int i = 0; i < n; ++i)
          ASSERT_TRUE(Near(d[i], CL(c.ref(ToCL(s[i]))), 0, c.ulps)) << Where(c.name, n, off) << " i=" << i;
        EXPECT_TRUE(d.GuardsIntact()) << Where(c.name, n, off);
      }
    }
  }
}

TYPED_TEST(ComplexTypes, ConjAndPairing) {
  using T = TypeParam;
  using R = RealOf<T>;
  std::mt19937 g(11);
  for (int n : kSizes) {
    for (int off : kOffsets) {
      Block<T> s(n, off), d(n, 1 - off);
      s.Fill(g);
      DSP::Conj(s.p(), d.p(), n);
      for (int i = 0; i < n; ++i) ASSERT_EQ(d[i], std::conj(s[i]));
      EXPECT_TRUE(d.GuardsIntact());
      // Conjugating twice restores the input, which also checks the in-place form.
      DSP::Conj(d.p(), d.p(), n);
      for (int i = 0; i < n; ++i) ASSERT_EQ(d[i], s[i]);

      Block<R> re(n, off), im(n, 1 - off);
      re.Fill(g);
      im.Fill(g);
      DSP::RealToCplx(re.p(), im.p(), d.p(), n);
      for (int i = 0; i < n; ++i) ASSERT_EQ(d[i], T(re[i], im[i]));
      // A null imaginary source means zero imaginary parts. Since d still holds the values of im
      // from the previous call, leaving that part unwritten would fail.
      DSP::RealToCplx(re.p(), nullptr, d.p(), n);
      for (int i = 0; i < n; ++i) ASSERT_EQ(d[i], T(re[i], 0)) << "null imaginary part, n=" << n;
      EXPECT_TRUE(d.GuardsIntact());
    }
  }
}

// ---- conversions ---------------------------------------------------------------------------------

TEST(DspConvert, FloatDoubleAndComplexWidths) {
  std::mt19937 g(12);
  for (int n : kSizes) {
    Block<float> f(n, 1), f2(n, 0);
    Block<double> d(n, 0);
    f.Fill(g);
    // Widening to double is exact, so converting back must return the original float bit for bit.
    DSP::Convert(f.p(), d.p(), n);
    DSP::Convert(d.p(), f2.p(), n);
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(d[i], static_cast<double>(f[i]));
      ASSERT_EQ(f2[i], f[i]);
    }
    Block<c64> wide(n, 1);
    Block<c32> narrow(n, 0), back(n, 1);
    wide.Fill(g);
    DSP::Convert(wide.p(), narrow.p(), n);
    for (int i = 0; i < n; ++i)
      ASSERT_EQ(narrow[i], c32(static_cast<float>(wide[i].real()), static_cast<float>(wide[i].imag())));
    DSP::Convert(narrow.p(), wide.p(), n);
    // The comparison is with narrow, not with the first contents of wide, whose extra bits were
    // rounded away by the earlier conversion.
    for (int i = 0; i < n; ++i) ASSERT_EQ(wide[i], c64(narrow[i]));
    EXPECT_TRUE(wide.GuardsIntact() && narrow.GuardsIntact() && d.GuardsIntact() && f2.GuardsIntact());
  }
}

// The rule is in * 2^-scale, rounded to nearest with ties to even, then held within short's range;
// NaN becomes 0.
TEST(DspConvert, FloatToShortRoundsAndSaturates) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float in;
    int scale;
    short out;
  };
  // Examples: 0.5 at scale -15 gives 0.5 * 32768 = 16384, and 1.0 gives 32768, which is held at
  // 32767. -3 at scale 1 is -1.5 and rounds to -2, while 2.5 goes to 2. 0.49999997 must give 0,
  // though adding 0.5 in float and truncating would give 1. With scale INT_MIN the factor is
  // beyond any float, yet 0 must stay 0 and not become NaN.
  const Case cases[] = {
      {0.5f, -15, 16384},      {1.0f, -15, 32767},       {-1.0f, -15, -32768},   {nan, -15, 0},
      {-nan, 0, 0},            {inf, 0, 32767},          {-inf, -15, -32768},    {1e30f, 0, 32767},
      {-1e30f, 0, -32768},     {2.5f, 0, 2},             {3.5f, 0, 4},           {-2.5f, 0, -2},
      {0.49999997f, 0, 0},     {32767.5f, 0, 32767},     {-32768.5f, 0, -32768}, {-32767.4f, 0, -32767},
      {100.0f, 2, 25},         {-3.0f, 1, -2},           {0.25f, -15, 8192},     {1.0f / 65536, -15, 0},
      {3.0f / 65536, -15, 2},  {65534.0f, 1, 32767},     {65536.0f, 1, 32767},   {-65536.0f, 1, -32768},
      {1e-30f, INT_MIN, 32767}, {0.0f, INT_MIN, 0},     {-5.0f, INT_MAX, 0},
  };
  for (const Case& c : cases) {
    // Each value at every position of a block, so both the wide path and the
    // tail see it.
    for (int n : {1, 9, 17}) {
      Block<float> src(n, 1);
      Block<short> dst(n, 1);
      for (int i = 0; i < n; ++i) src[i] = c.in;
      DSP::Convert(src.p(), dst.p(), n, c.scale);
      for (int i = 0; i < n; ++i) ASSERT_EQ(dst[i], c.out) << c.in << " scale " << c.scale << " n=" << n << " i=" << i;
      EXPECT_TRUE(dst.GuardsIntact());
    }
  }
}

TEST(DspConvert, FloatToShortMatchesReferenceOnBlocks) {
  std::mt19937 g(13);
  // The range runs past full scale on both sides, so about a sixth of the samples must saturate.
  std::uniform_real_distribution<double> u(-1.2, 1.2);
  for (int n : kSizes) {
    for (int off : kOffsets) {
      Block<float> src(n, off);
      Block<short> dst(n, 1 - off);
      for (int i = 0; i < n; ++i) src[i] = static_cast<float>(u(g));
      if (n > 5) src[5] = std::numeric_limits<float>::quiet_NaN();
      DSP::Convert(src.p(), dst.p(), n, -15);
      for (int i = 0; i < n; ++i) {
        // NaN is replaced first because fmax ignores a NaN operand and would turn it into -32768.
        // Multiplying by 32768 in double is exact, so the rounding below is the only one.
        const double v = std::isnan(src[i]) ? 0.0 : static_cast<double>(src[i]) * 32768.0;
        // nearbyint follows the current rounding mode, by default to nearest with ties to even, as
        // the fixed cases expect.
        const double r = std::nearbyint(std::fmin(std::fmax(v, -32768.0), 32767.0));
        ASSERT_EQ(dst[i], static_cast<short>(r)) << Where("Convert", n, off) << " i=" << i;
      }
      EXPECT_TRUE(dst.GuardsIntact());
    }
  }
}

TEST(DspConvert, ShortToFloatScales) {
  struct Case {
    short in;
    int scale;
    float out;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // The rule is in * 2^-scale: 16384 at scale 15 is 0.5, and -7 at scale -2 is -28. 16384 at scale
  // 163 is 2^14 * 2^-163 = 2^-149, the smallest positive float, although the factor 2^-163 alone
  // is too small for float.
  const Case cases[] = {{16384, 15, 0.5f},  {-32768, 15, -1.0f}, {32767, 15, 32767.0f / 32768},
                        {123, 0, 123.0f},   {-7, -2, -28.0f},    {1, 20, 1.0f / (1 << 20)},
                        // Factors beyond float's range: zero stays zero, the rest
                        // saturate or flush as the exact product would.
                        {0, -200, 0.0f},    {3, -200, inf},      {-3, -200, -inf},
                        {16384, 163, std::ldexp(1.0f, -149)},  {1, 200, 0.0f},
                        {5, INT_MIN, inf},  {5, INT_MAX, 0.0f}};
  for (const Case& c : cases) {
    for (int n : {1, 7, 1023}) {
      Block<short> src(n, 1);
      Block<float> dst(n, 0);
      for (int i = 0; i < n; ++i) src[i] = c.in;
      DSP::Convert(src.p(), dst.p(), n, c.scale);
      for (int i = 0; i < n; ++i) ASSERT_EQ(dst[i], c.out) << c.in << " scale " << c.scale;
      EXPECT_TRUE(dst.GuardsIntact());
    }
  }
}

TEST(DspAndC, MasksEveryWord) {
  for (int n : kSizes) {
    Block<uint32_t> s(n, 1), d(n, 0);
    // Unsigned multiplication wraps modulo 2^32 by definition, so this gives varied bit patterns
    // without a random source. For i = 0 the masked word is 0x003700B0.
    for (int i = 0; i < n; ++i) s[i] = 0x9E3779B9u * static_cast<uint32_t>(i + 1);
    DSP::AndC(s.p(), 0x00FF00F0u, d.p(), n);
    for (int i = 0; i < n; ++i) ASSERT_EQ(d[i], s[i] & 0x00FF00F0u);
    EXPECT_TRUE(d.GuardsIntact());
  }
}

// The constant is the numerator: 2 / 4 = 0.5 and 2 / 0.5 = 4. Swapped operands would give 2 and
// 0.25. Powers of two make the quotients exact.
TEST(DspDivC, DoubleConstantFirst) {
  const double src[2] = {4, 0.5};
  double d[2] = {};
  DSP::DivC(2.0, src, d, 2);
  EXPECT_EQ(d[0], 0.5);
  EXPECT_EQ(d[1], 4.0);
  const float fs[2] = {4, 0.5f};
  float fd[2] = {};
  DSP::DivC(2.0f, fs, fd, 2);
  EXPECT_EQ(fd[0], 0.5f);
  EXPECT_EQ(fd[1], 4.0f);
}

// ---- integer helpers -----------------------------------------------------------------------------

TEST(DspIntegers, PowersOfTwoAndLogs) {
  struct Case {
    int n;
    bool pow2;
    int log2;
  };
  // IsPowerOfTwo is true when at most one bit is set, which takes in 0 and INT_MIN. Log2 rounds
  // down, so 1000 gives 9 because 512 <= 1000 < 1024, and it returns 0 for zero and negative
  // input.
  const Case cases[] = {{0, true, 0},     {1, true, 0},          {2, true, 1},        {3, false, 1},
                        {6, false, 2},    {1000, false, 9},      {1024, true, 10},    {-4, false, 0},
                        {-1, false, 0},   {INT_MAX, false, 30},  {1 << 30, true, 30}, {INT_MIN, true, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(DSP::IsPowerOfTwo(c.n), c.pow2) << c.n;
    EXPECT_EQ(DSP::Log2(c.n), c.log2) << c.n;
    // IntLog2 asserts on anything that is not a power of two, so it is called just for the rows
    // marked as one.
    if (c.pow2) {
      EXPECT_EQ(DSP::IntLog2(c.n), c.log2) << c.n;
    }
  }
}

TEST(DspIntegersDeathTest, IntLog2OfNonPowerAsserts) {
  // The threadsafe style runs the test binary again for the dying statement instead of continuing
  // in a fork of this process. The patterns need assertions enabled in the DSP code and match the
  // wording of glibc's assert message.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(DSP::IntLog2(6), "dsp\\.cpp:[0-9]+: Assertion `false' failed");
  EXPECT_DEATH(DSP::IntLog2(-4), "Assertion `false' failed");
}

// A request for zero bytes returns null, and freeing null is allowed. The sizes around 64 check
// that alignment does not depend on the length being a multiple of it.
TEST(DspMemory, AlignedBlocks) {
  EXPECT_EQ(DSP::AlignedMalloc(0), nullptr);
  DSP::AlignedFree(nullptr);
  for (unsigned long bytes : {1ul, 63ul, 64ul, 65ul, 100000ul}) {
    void* p = DSP::AlignedMalloc(bytes);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u);
    // Touches the last requested byte, so a block that is too short can show up, above all under a
    // memory checker.
    static_cast<unsigned char*>(p)[bytes - 1] = 1;
    DSP::AlignedFree(p);
  }
}

// ---- tones ----------------------------------------------------------------------------------------

template <typename T>
class ToneTypes : public ::testing::Test {};
using ToneElementTypes = ::testing::Types<float, double, c32, c64>;
TYPED_TEST_SUITE(ToneTypes, ToneElementTypes);

// Maps the element type to the matching tone function, so the typed tests can share one call. The
// branches must be if constexpr because a pointer to one element type does not convert to another.
// phase is read as the start angle and updated for the next call.
template <typename T>
void CallTone(T* dst, int n, RealOf<T> mag, RealOf<T> f, RealOf<T>* phase) {
  if constexpr (std::is_same_v<T, float>) DSP::ToneDirectAcc_32f(dst, n, mag, f, phase);
  if constexpr (std::is_same_v<T, double>) DSP::ToneDirectAcc_64f(dst, n, mag, f, phase);
  if constexpr (std::is_same_v<T, c32>) DSP::ToneDirectAcc_32fc(dst, n, mag, f, phase);
  if constexpr (std::is_same_v<T, c64>) DSP::ToneDirectAcc_64fc(dst, n, mag, f, phase);
}

TYPED_TEST(ToneTypes, MatchesReferenceAndAdvancesPhase) {
  using T = TypeParam;
  using R = RealOf<T>;
  // Written out with long double digits because M_PI is a double and would limit the accuracy of
  // the reference.
  const LD twoPi = 2 * 3.14159265358979323846264338327950288L;
  // The frequency is in cycles per sample and must stay below this limit, which is 0.5 for real
  // tones and 1 for complex ones.
  const R fMax = Traits<T>::kComplex ? R(1) : R(0.5);
  const R freqs[] = {R(0), R(0.123456), R(0.25), fMax * R(0.999), R(1e-5)};
  // The value 6.2 lies just under 2 pi, so even a small advance makes the phase wrap.
  const R phases[] = {R(0), R(1), R(6.2)};
  for (R f : freqs) {
    for (R ph0 : phases) {
      for (int n : kSizes) {
        Block<T> d(n, 1);
        R ph = ph0;
        const R mag = R(0.75);
        CallTone(d.p(), n, mag, f, &ph);
        for (int k = 0; k < n; ++k) {
          // The angle is computed afresh from k, so the reference gathers no error along the
          // block, and any drift in the generated tone counts against its tolerance.
          const LD a = twoPi * static_cast<LD>(f) * k + static_cast<LD>(ph0);
          // Real tones are mag * cos(a); complex tones add i * mag * sin(a).
          const CL ref = Traits<T>::kComplex ? std::polar(static_cast<LD>(mag), a) : CL(mag * std::cos(a));
          ASSERT_TRUE(Near(d[k], ref, 1, 16)) << "f=" << f << " phase=" << ph0 << " n=" << n << " k=" << k;
        }
        EXPECT_TRUE(d.GuardsIntact());
        const LD expect = std::fmod(static_cast<LD>(ph0) + twoPi * static_cast<LD>(f) * n, twoPi);
        LD diff = std::fabs(static_cast<LD>(ph) - expect);
        // Measures the distance around the circle: 0.001 and 2 pi - 0.001 are 0.002 apart, not
        // nearly 2 pi.
        diff = std::fmin(diff, twoPi - diff);  // a phase just below 2 pi may come back as 0
        EXPECT_LT(static_cast<double>(diff), static_cast<double>(8 * Eps<T>() * (1 + twoPi))) << "f=" << f << " n=" << n;
        // The returned phase must stay in [0, 2 pi), the range that the next call accepts. The
        // upper limit is compared in long double because 2 pi rounds up in float.
        EXPECT_GE(ph, R(0));
        EXPECT_LT(static_cast<LD>(ph), twoPi);
      }
    }
  }
}

// Two calls of 100 samples that pass the phase along must give the same tone as one call of 200.
TYPED_TEST(ToneTypes, ConsecutiveCallsContinueOneTone) {
  using T = TypeParam;
  using R = RealOf<T>;
  const R f = Traits<T>::kComplex ? R(0.7071) : R(0.3183);
  T whole[200], parts[200];
  R p1 = R(0.5), p2 = R(0.5);
  CallTone(whole, 200, R(1), f, &p1);
  CallTone(parts, 100, R(1), f, &p2);
  CallTone(parts + 100, 100, R(1), f, &p2);
  for (int k = 0; k < 200; ++k) ASSERT_TRUE(Near(parts[k], ToCL(whole[k]), 1, 8)) << k;
  // A plain difference is enough because neither tone ends near the wrap point: the final phase is
  // about 3.14 for complex types and 4.65 for real ones.
  EXPECT_NEAR(static_cast<double>(p1), static_cast<double>(p2), 8 * static_cast<double>(Eps<T>()));
}

TYPED_TEST(ToneTypes, RefusedArgumentsChangeNothing) {
  using T = TypeParam;
  using R = RealOf<T>;
  const R fMax = Traits<T>::kComplex ? R(1) : R(0.5);
  const R nan = std::numeric_limits<R>::quiet_NaN();
  const R inf = std::numeric_limits<R>::infinity();
  const R twoPi = static_cast<R>(2 * M_PI);  // rounds up in float, so out of range there too
  struct Case {
    const char* what;
    int n;
    R mag, f, phase;
  };
  // Each row breaks one argument and keeps the others valid, so a failure points to a single
  // check.
  const Case cases[] = {
      {"n = 0", 0, 1, R(0.1), 0},        {"negative frequency", 4, 1, R(-0.1), 0},
      {"frequency at limit", 4, 1, fMax, 0}, {"NaN frequency", 4, 1, nan, 0},
      {"negative phase", 4, 1, R(0.1), R(-0.01)}, {"phase 2 pi", 4, 1, R(0.1), twoPi},
      {"NaN phase", 4, 1, R(0.1), nan},   {"infinite magnitude", 4, inf, R(0.1), 0},
      {"NaN magnitude", 4, nan, R(0.1), 0},
  };
  for (const Case& c : cases) {
    T d[4];
    for (T& x : d) x = FromCL<T>(CL(9, 9));
    R ph = c.phase;
    CallTone(d, c.n, c.mag, c.f, &ph);
    for (const T& x : d) EXPECT_EQ(ToCL(x), ToCL(FromCL<T>(CL(9, 9)))) << c.what;
    // NaN is unequal even to itself, so an untouched NaN phase cannot be confirmed with EXPECT_EQ.
    if (!std::isnan(c.phase)) {
      EXPECT_EQ(ph, c.phase) << c.what;
    }
  }
  T d[1] = {FromCL<T>(CL(9, 9))};
  // With no place to store the phase the call must refuse as well, and leave the sample at its
  // marker value.
  CallTone(d, 1, R(1), R(0.1), static_cast<R*>(nullptr));
  EXPECT_EQ(ToCL(d[0]), ToCL(FromCL<T>(CL(9, 9))));
}

TEST(DspTone, SinglePrecisionPhaseNeverRoundsUpToTwoPi) {
  // Start just below 2 pi and advance by less than half a float step: the
  // exact next phase lies below 2 pi but its nearest float is above it, and a
  // phase stored there would make every later call refuse.
  float ph = std::nextafter(static_cast<float>(2 * M_PI), 0.0f);
  ASSERT_LT(static_cast<double>(ph), 2 * M_PI);
  c32 first[1];
  // Floats near 2 pi are about 4.8e-7 apart, and this step adds 2 pi * 4.3e-8, about 2.7e-7. The
  // exact result is near 6.28318528, but the nearest float is 6.28318548, above 2 pi.
  DSP::ToneDirectAcc_32fc(first, 1, 1.0f, 4.3e-8f, &ph);
  EXPECT_LT(static_cast<double>(ph), 2 * M_PI);
  c32 next[2] = {c32(9, 9), c32(9, 9)};
  // A quarter turn per sample from a phase that is almost a full circle gives about 1 and then
  // about i. If the stored phase were refused, both samples would keep their marker value of 9.
  DSP::ToneDirectAcc_32fc(next, 2, 1.0f, 0.25f, &ph);
  EXPECT_NEAR(next[0].real(), 1.0f, 1e-6);
  EXPECT_NEAR(next[1].imag(), 1.0f, 1e-6);
}

}  // namespace
