/*
 * Exercises DSP::Vec, the free functions that work on it, and BitVector through GoogleTest cases.
 * Make builds a Vec from a literal list and Elements copies one back into a std::vector, so a case
 * can build, operate and compare whole contents, while saved block pointers show whether storage
 * was kept, copied or handed over. Errors come in two kinds: a size mismatch throws a C string,
 * which ThrownText captures, and a broken precondition aborts the process, which the death tests
 * recognise by the text of the assertion.
 */
#include "dsp/dsp_vec.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dsp/bit_vector.h"

namespace {

using DSP::Vec;

template <typename T>
Vec<T> Make(std::initializer_list<T> values) {
  // The size is fixed first and the elements are then written through operator[], so this helper
  // depends on the sizing constructor and on indexing both working.
  Vec<T> v(static_cast<int>(values.size()));
  int i = 0;
  for (const T& x : values) v[i++] = x;
  return v;
}

template <typename T>
std::vector<T> Elements(const Vec<T>& v) {
  // For an empty Vec both iterators are nullptr, since adding 0 to a null pointer is allowed, and
  // the result is an empty vector.
  return std::vector<T>(v.ptr(), v.ptr() + v.Size());
}

// The text a C-string throw carries, or "" when nothing was thrown.
template <typename F>
std::string ThrownText(F f) {
  try {
    f();
  } catch (const char* text) {
    // The text is copied into a std::string. Only a thrown const char* lands here; an exception of
    // another type passes through and fails the calling test.
    return text;
  }
  return "";
}

// A null pointer also counts as aligned, because 0 % 64 is 0, so the check means something only
// for a Vec that holds elements.
bool Aligned64(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 64 == 0; }

class DeathTest : public ::testing::Test {
 protected:
  // In this style the child process starts the test binary again and reruns the test up to the
  // death statement, so the set-up lines before an EXPECT_DEATH execute in the child too.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// ---- construction and ownership ------------------------------------------------

TEST(Vec, ConstructionWithNonPositiveSizeIsEmpty) {
  for (int n : {0, -5}) {
    Vec<c32> v(n);
    EXPECT_EQ(v.Size(), 0) << n;
    EXPECT_EQ(v.ptr(), nullptr) << n;
  }
  Vec<c32> d;
  EXPECT_EQ(d.Size(), 0);
  EXPECT_EQ(d.ptr(), nullptr);
}

TEST(Vec, BlocksAre64ByteAligned) {
  for (int n : {1, 3, 17, 1000}) {
    Vec<c32> a(n);
    Vec<float> b(n);
    Vec<c64> c(n);
    EXPECT_TRUE(Aligned64(a.ptr()) && Aligned64(b.ptr()) && Aligned64(c.ptr())) << n;
  }
}

TEST(Vec, CopyIsDeep) {
  Vec<c32> a = Make<c32>({{1, 2}, {3, 4}, {5, 6}});
  Vec<c32> b(a);
  ASSERT_NE(a.ptr(), b.ptr());
  EXPECT_EQ(Elements(b), Elements(a));
  b[0] = c32(9, 9);
  EXPECT_EQ(a[0], c32(1, 2));

  // The target starts with 7 elements and the source has 3, so the assignment has to change the
  // size as well as the contents.
  Vec<c32> c(7);
  c = a;
  ASSERT_NE(c.ptr(), a.ptr());
  EXPECT_EQ(Elements(c), Elements(a));
  // Writing to the copy and then reading the source shows that the two blocks are independent,
  // which differing pointers alone would not prove for the contents.
  c[2] = c32(0, 0);
  EXPECT_EQ(a[2], c32(5, 6));
}

TEST(Vec, CopyOfEmptyIsEmpty) {
  Vec<float> empty;
  Vec<float> a(empty);
  EXPECT_EQ(a.Size(), 0);
  EXPECT_EQ(a.ptr(), nullptr);
  Vec<float> b = Make<float>({1, 2});
  // The target held two elements, so assigning an empty Vec must bring both the size and the
  // pointer back to the empty state.
  b = empty;
  EXPECT_EQ(b.Size(), 0);
  EXPECT_EQ(b.ptr(), nullptr);
}

TEST(Vec, CopyAssignmentOfSameSizeReusesBlock) {
  Vec<float> a = Make<float>({1, 2, 3});
  Vec<float> b = Make<float>({4, 5, 6});
  const float* block = b.ptr();
  b = a;
  // Pointers into the target therefore stay valid across an assignment of equal size, though the
  // values behind them change.
  EXPECT_EQ(b.ptr(), block);
  EXPECT_EQ(Elements(b), (std::vector<float>{1, 2, 3}));
}

TEST(Vec, SelfAssignmentKeepsContents) {
  Vec<c64> a = Make<c64>({{1, 2}, {3, 4}});
  // Source and target are the same object here. An assignment that released its block before
  // reading the source would lose the elements, for the copy as well as for the move below.
  Vec<c64>& alias = a;
  a = alias;
  EXPECT_EQ(Elements(a), (std::vector<c64>{{1, 2}, {3, 4}}));
  a = std::move(alias);
  EXPECT_EQ(Elements(a), (std::vector<c64>{{1, 2}, {3, 4}}));
}

TEST(Vec, MoveTransfersBlock) {
  Vec<float> a = Make<float>({1, 2, 3});
  const float* block = a.ptr();
  Vec<float> b(std::move(a));
  EXPECT_EQ(b.ptr(), block);
  EXPECT_EQ(b.Size(), 3);
  // The source must give up its pointer, otherwise two objects would own one block and both would
  // release it.
  EXPECT_EQ(a.Size(), 0);  // NOLINT(bugprone-use-after-move): the moved-from state is specified here
  EXPECT_EQ(a.ptr(), nullptr);

  // This target already owns a block of one element. After the move it must hold the very block
  // that a allocated, now passed on for the second time.
  Vec<float> c = Make<float>({7});
  c = std::move(b);
  EXPECT_EQ(c.ptr(), block);
  EXPECT_EQ(Elements(c), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(b.Size(), 0);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(b.ptr(), nullptr);
}

// ---- Resize, Extract, Append, Cat --------------------------------------------------

TEST(Vec, ResizeKeepsLeadingElements) {
  Vec<float> v = Make<float>({1, 2, 3, 4});
  v.Resize(6);
  ASSERT_EQ(v.Size(), 6);
  EXPECT_TRUE(Aligned64(v.ptr()));
  // Just the four old elements are compared; the test makes no statement about the values of the
  // two added ones.
  EXPECT_EQ(std::vector<float>(v.ptr(), v.ptr() + 4), (std::vector<float>{1, 2, 3, 4}));
  v.Resize(2);
  EXPECT_EQ(Elements(v), (std::vector<float>{1, 2}));
  const float* block = v.ptr();
  // Resizing to the current size must leave the block where it is.
  v.Resize(2);
  EXPECT_EQ(v.ptr(), block);
  for (int n : {0, -3}) {
    Vec<float> w = Make<float>({1, 2});
    w.Resize(n);
    EXPECT_EQ(w.Size(), 0);
    EXPECT_EQ(w.ptr(), nullptr);
  }
}

TEST(Vec, ExtractCopiesRange) {
  Vec<int> v = Make<int>({0, 1, 2, 3, 4});
  // Start 2 and count 3 end exactly at the size of 5, the largest range allowed from that start.
  Vec<int> e = v.Extract(2, 3);
  EXPECT_EQ(Elements(e), (std::vector<int>{2, 3, 4}));
  EXPECT_NE(e.ptr(), v.ptr() + 2);
  // A count of zero or less is a valid request for nothing and yields an empty Vec, not an
  // assertion.
  for (int count : {0, -1}) {
    Vec<int> none = v.Extract(4, count);
    EXPECT_EQ(none.Size(), 0);
    EXPECT_EQ(none.ptr(), nullptr);
  }
}

TEST(Vec, AppendAddsBehind) {
  Vec<c32> a = Make<c32>({{1, 0}, {2, 0}});
  Vec<c32> b = Make<c32>({{3, 0}});
  // Append returns the object it was called on, so calls can be chained.
  EXPECT_EQ(&a.Append(b), &a);
  EXPECT_EQ(Elements(a), (std::vector<c32>{{1, 0}, {2, 0}, {3, 0}}));
}

TEST(Vec, AppendOfEmptyChangesNothing) {
  Vec<float> a = Make<float>({1, 2});
  const float* block = a.ptr();
  a.Append(Vec<float>());
  EXPECT_EQ(a.ptr(), block);
  EXPECT_EQ(Elements(a), (std::vector<float>{1, 2}));
  Vec<float> empty;
  empty.Append(Vec<float>());
  EXPECT_EQ(empty.Size(), 0);
  EXPECT_EQ(empty.ptr(), nullptr);
}

TEST(Vec, AppendToItselfDoubles) {
  Vec<float> a = Make<float>({1, 2, 3});
  // The argument is the object being grown, so its three old elements must still be readable while
  // the new block of six is filled.
  a.Append(a);
  EXPECT_EQ(Elements(a), (std::vector<float>{1, 2, 3, 1, 2, 3}));
}

TEST(Vec, CatJoins) {
  Vec<float> a = Make<float>({1, 2});
  Vec<float> b = Make<float>({3});
  Vec<float> empty;
  EXPECT_EQ(Elements(DSP::Cat(a, b)), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(Elements(DSP::Cat(a, empty)), Elements(a));
  EXPECT_EQ(Elements(DSP::Cat(empty, b)), Elements(b));
  Vec<float> none = DSP::Cat(empty, empty);
  EXPECT_EQ(none.Size(), 0);
  EXPECT_EQ(none.ptr(), nullptr);
}

// ---- Upsample -----------------------------------------------------------------------

TEST(Vec, UpsampleStuffsZeros) {
  Vec<float> v = Make<float>({1, 2});
  // Each element is followed by upsample - 1 zeros, including the last one, so 2 elements at
  // factor 3 give 2 * 3 = 6.
  EXPECT_EQ(Elements(DSP::Upsample(v, 3)), (std::vector<float>{1, 0, 0, 2, 0, 0}));
  EXPECT_EQ(Elements(DSP::Upsample(v, 1)), (std::vector<float>{1, 2}));
  EXPECT_EQ(DSP::Upsample(Vec<float>(), 4).Size(), 0);

  const c32 src[2] = {{1, 1}, {2, -2}};
  // The target is filled with nines so that the zeros found afterwards must have been written by
  // the call. It needs room for count * factor = 2 * 2 elements.
  c32 dst[4] = {{9, 9}, {9, 9}, {9, 9}, {9, 9}};
  DSP::Upsample(src, dst, 2, 2);
  EXPECT_EQ(dst[0], c32(1, 1));
  EXPECT_EQ(dst[1], c32(0, 0));
  EXPECT_EQ(dst[2], c32(2, -2));
  EXPECT_EQ(dst[3], c32(0, 0));
}

// ---- element-wise operators -----------------------------------------------------------

TEST(Vec, ElementwiseOperatorsCompute) {
  // The products are 5+5i, -1 and -7-5i. All of these values are exact in single precision, so the
  // comparison needs no tolerance.
  Vec<c32> a = Make<c32>({{1, 2}, {0, 1}, {-3, 0.5f}});
  Vec<c32> b = Make<c32>({{3, -1}, {0, 1}, {2, 2}});
  Vec<c32> p = a * b;
  Vec<c32> s = a + b;
  for (int i = 0; i < 3; ++i) {
    // The expected values are computed in double and rounded once at the end, independently of the
    // code under test.
    const std::complex<double> x(a[i]), y(b[i]);
    EXPECT_EQ(p[i], c32(x * y)) << i;
    EXPECT_EQ(s[i], c32(x + y)) << i;
  }
  Vec<float> fa = Make<float>({1.5f, -2});
  Vec<float> fb = Make<float>({2, 4});
  EXPECT_EQ(Elements(fa * fb), (std::vector<float>{3, -8}));
  EXPECT_EQ(Elements(fa + fb), (std::vector<float>{3.5f, 2}));
  Vec<c32> z = DSP::MakeComplex(fa, fb);
  EXPECT_EQ(Elements(z), (std::vector<c32>{{1.5f, 2}, {-2, 4}}));
}

TEST(Vec, ElementwiseOperatorsOnEmptyGiveEmpty) {
  Vec<c32> a, b;
  EXPECT_EQ((a * b).Size(), 0);
  EXPECT_EQ((a + b).Size(), 0);
  EXPECT_EQ(DSP::MakeComplex(Vec<float>(), Vec<float>()).Size(), 0);
}

TEST(Vec, SizeMismatchThrowsText) {
  Vec<c32> a(4), b(5);
  DSP::Zero(a.ptr(), 4);
  DSP::Zero(b.ptr(), 5);
  EXPECT_EQ(ThrownText([&] { (void)(a * b); }), "Dimnsion mismatch");
  EXPECT_EQ(ThrownText([&] { (void)(a + b); }), "Dimnsion mismatch");
  // An empty operand is no neutral element: sizes 5 and 0 are a mismatch like any other. Two empty
  // operands have equal sizes and do not throw.
  EXPECT_EQ(ThrownText([&] { (void)(b * Vec<c32>()); }), "Dimnsion mismatch");
  Vec<float> re(2), im(3);
  EXPECT_EQ(ThrownText([&] { (void)DSP::MakeComplex(re, im); }), "Dimnsion mismatch");
}

// ---- assertions ----------------------------------------------------------------------------

using VecDeathTest = DeathTest;

// The patterns contain the asserted condition as written in the header, so renaming a variable
// there means changing them here. Index 3 is the first one past a Vec of three.
TEST_F(VecDeathTest, IndexAtOrPastSizeAsserts) {
  Vec<float> v = Make<float>({1, 2, 3});
  EXPECT_DEATH((void)v[3], "dsp_vec\\.h:[0-9]+: Assertion `index < size' failed");
  const Vec<float>& cv = v;
  EXPECT_DEATH((void)cv[7], "Assertion `index < size' failed");
  // A negative index would read before the block.
  EXPECT_DEATH((void)v[-1], "Assertion `index < size' failed");
}

TEST_F(VecDeathTest, ExtractPastEndAsserts) {
  Vec<int> v = Make<int>({0, 1, 2, 3, 4});
  // 3 + 3 = 6 exceeds the size of 5 by one.
  EXPECT_DEATH((void)v.Extract(3, 3), "dsp_vec\\.h:[0-9]+: Assertion `start \\+ count <= Size\\(\\)' failed");
  // Neither a negative start nor one whose sum with count overflows slips through.
  EXPECT_DEATH((void)v.Extract(-1, 2), "Assertion `start \\+ count <= Size\\(\\)' failed");
  // Wrapped to 32 bits, INT_MAX + 2 would be a large negative number and pass a plain comparison
  // with 5.
  EXPECT_DEATH((void)v.Extract(INT_MAX, 2), "Assertion `start \\+ count <= Size\\(\\)' failed");
}

TEST_F(VecDeathTest, UpsampleByLessThanOneAsserts) {
  Vec<float> v = Make<float>({1});
  EXPECT_DEATH((void)DSP::Upsample(v, 0), "Assertion `upsample > 0' failed");
  // The array is never written, because the factor is checked before any element is stored.
  float out[1];
  EXPECT_DEATH(DSP::Upsample(v.ptr(), out, 1, -1), "Assertion `upsample > 0' failed");
}

TEST_F(VecDeathTest, UpsampleBeyondIntSizeAsserts) {
  // 65536 x 65536 elements would wrap the int size and write past a small block.
  Vec<float> v(1 << 16);
  DSP::Zero(v.ptr(), v.Size());
  // The product is 2^32, which is 0 when cut to 32 bits. The check must therefore work in a wider
  // type than int.
  EXPECT_DEATH((void)DSP::Upsample(v, 1 << 16), "Assertion `v.Size\\(\\) \\* upsample <= INT_MAX' failed");
}

// ---- BitVector --------------------------------------------------------------------------------

std::vector<int> Bits(const BitVector& b) {
  std::vector<int> out;
  for (int i = 0; i < b.Size(); ++i) out.push_back(b[i]);
  return out;
}

TEST(BitVector, BuildsFromText) {
  struct Case {
    const char* text;
    std::vector<int> bits;
  };
  const Case cases[] = {{"0110", {0, 1, 1, 0}}, {"", {}}, {"1", {1}}, {"0000", {0, 0, 0, 0}}};
  for (const Case& c : cases) {
    BitVector b(c.text);
    EXPECT_EQ(Bits(b), c.bits) << c.text;
    EXPECT_EQ(b.Length(), b.Size());
    // The object starts with three ones, so assignment must replace old bits rather than append to
    // them, for both longer and shorter texts.
    BitVector assigned("111");
    assigned = c.text;
    EXPECT_EQ(Bits(assigned), c.bits) << c.text;
  }
}

TEST(BitVector, SizesAndOnes) {
  BitVector z(5);
  EXPECT_EQ(Bits(z), (std::vector<int>{0, 0, 0, 0, 0}));
  // A negative size gives an empty vector, the same rule that Vec follows.
  EXPECT_EQ(BitVector(-2).Size(), 0);
  EXPECT_EQ(BitVector("1011011").Ones(), 5);
  EXPECT_EQ(BitVector().Ones(), 0);
}

TEST(BitVector, AppendAndPushBack) {
  BitVector a("10");
  BitVector& r = (a += BitVector("011"));
  EXPECT_EQ(&r, &a);
  EXPECT_EQ(Bits(a), (std::vector<int>{1, 0, 0, 1, 1}));
  // The right-hand side is the object itself; exactly its five original bits must be added, even
  // though its size grows meanwhile.
  a += a;
  EXPECT_EQ(Bits(a), (std::vector<int>{1, 0, 0, 1, 1, 1, 0, 0, 1, 1}));
  BitVector p;
  p.PushBack(1);
  p.PushBack(0);
  EXPECT_EQ(Bits(p), (std::vector<int>{1, 0}));
}

TEST(BitVector, ToIntFromPosReadsFirstBitMostSignificant) {
  const BitVector b("0110");
  // The arguments are the start position and the number of bits. 0110 read whole is 6; from
  // position 1, three bits 110 give 6 and two bits 11 give 3. A count of 0 gives 0.
  EXPECT_EQ(b.ToIntFromPos<int>(0, 4, true), 6);
  EXPECT_EQ(b.ToIntFromPos<int>(1, 3, true), 6);
  EXPECT_EQ(b.ToIntFromPos<int>(1, 2, true), 3);
  EXPECT_EQ(b.ToIntFromPos<int>(2, 0, true), 0);
  EXPECT_EQ(BitVector("11111111").ToIntFromPos<unsigned char>(0, 8, true), 255);
  // With 31 bits the first one has weight 2^30 and the last has weight 1, which just fits a signed
  // int.
  EXPECT_EQ(BitVector("1000000000000000000000000000001").ToIntFromPos<int>(0, 31, true), (1 << 30) + 1);
}

TEST(BitVector, ToIntFromPosWiderThanTypeKeepsLowBits) {
  // More bits than the type holds: the leading ones fall off the left
  // instead of overflowing a signed shift.
  EXPECT_EQ(BitVector("11111111111111111111111111111111").ToIntFromPos<int>(0, 32, true), -1);
  // The nine bits are worth 256 + 128 + 1 = 385; without the 256 that does not fit, 129 remains.
  EXPECT_EQ(BitVector("110000001").ToIntFromPos<unsigned char>(0, 9, true), 129);
  EXPECT_EQ(BitVector("1000000000000000000000000000000000").ToIntFromPos<int>(0, 34, true), 0);
}

TEST(BitVector, HeaderConstantsHoldTheirTexts) {
  struct Case {
    const BitVector* v;
    const char* text;
  };
  const Case cases[] = {
      {&PuncturePattern712_12, "11"},         {&PuncturePattern712_23, "1110"},
      {&PuncturePattern712_34, "111001"},     {&PuncturePattern712_56, "1110011001"},
      {&wlan_BarkerZero, "10110111000"},      {&wlan_BarkerOne, "01001000111"},
      {&wlan80211b_longsfd, "0000010111001111"}, {&wlan80211b_shortsfd, "1111001110100000"},
  };
  for (const Case& c : cases) {
    std::string s;
    // Adding the bit to the character '0' rebuilds the text, so a failure prints the constant in
    // readable form.
    for (int i = 0; i < c.v->Size(); ++i) s += static_cast<char>('0' + (*c.v)[i]);
    EXPECT_EQ(s, c.text);
  }
}

using BitVectorDeathTest = DeathTest;

TEST_F(BitVectorDeathTest, BadTextAsserts) {
  // Characters other than 0 and 1 are rejected wherever they stand, and the trailing blank below
  // is not trimmed.
  EXPECT_DEATH(BitVector("0120"), "bit_vector\\.h:[0-9]+: Assertion `false' failed");
  EXPECT_DEATH(BitVector("01 "), "Assertion `false' failed");
  const char* null = nullptr;
  // The braces matter: as a statement, BitVector(null) in parentheses would declare a new variable
  // called null instead of passing the pointer.
  EXPECT_DEATH(BitVector{null}, "Assertion `bitString' failed");
  EXPECT_DEATH(
      {
        BitVector b;
        b = "x";
      },
      "Assertion `false' failed");
}

TEST_F(BitVectorDeathTest, PushBackOfNonBitAsserts) {
  BitVector b;
  EXPECT_DEATH(b.PushBack(2), "bit_vector\\.h:[0-9]+: Assertion `bit <= 1' failed");
}

TEST_F(BitVectorDeathTest, ToIntFromPosPastEndAsserts) {
  const BitVector b("0110");
  // Position 1 plus 4 bits ends at 5, one past the four bits available.
  EXPECT_DEATH((void)b.ToIntFromPos<int>(1, 4, true), "Assertion `false' failed");
  EXPECT_DEATH((void)b.ToIntFromPos<int>(-1, 2, true), "Assertion `false' failed");
}

}  // namespace
