/*
 * Each vector owns one heap block of exactly its size, and an empty vector has size 0 and a null
 * pointer. Copying, resizing and appending go through AlignedMalloc, AlignedFree and CopyElements,
 * so element constructors and destructors do not run and nothing here clears new elements. Bad
 * indexes and ranges assert, whereas the element-wise operators throw on a size mismatch and
 * otherwise return a new vector.
 */
#pragma once
// Owning, 64-byte-aligned sample vectors and their free helpers.

#include <algorithm>
#include <climits>
#include <cstring>
#include <type_traits>

#include "dsp/dsp.h"
#include "pxk/assert.h"
#include "pxk/memory.h"
#include "pxk/types.h"

namespace DSP {

namespace detail {
template <typename T>
constexpr bool kKernelType = std::is_same_v<T, float> || std::is_same_v<T, double> || std::is_same_v<T, c32> ||
                             std::is_same_v<T, c64>;

// Whole-block copies through the DSP layer for the sample types; any other
// element type (trivially copyable by the vector's contract) is copied bytewise.
template <typename T>
void CopyElements(const T* src, T* dst, int n) {
  // Empty vectors hold null pointers, so this return keeps them away from Copy and from memcpy,
  // which must not be given null even for zero bytes.
  if (n < 1) return;
  if constexpr (kKernelType<T>) {
    Copy(src, dst, n);
  } else {
    std::memcpy(static_cast<void*>(dst), static_cast<const void*>(src), sizeof(T) * static_cast<std::size_t>(n));
  }
}
}  // namespace detail

template <typename T>
class Vec {
 public:
  Vec() = default;
  explicit Vec(int n) { Allocate(n); }
  Vec(const Vec& other) {
    Allocate(other.size_);
    CopyElements(other.data_, data_, size_);
  }
  // The source is left empty, so its destructor does not free the block that now belongs to this
  // vector.
  Vec(Vec&& other) noexcept : size_(other.size_), data_(other.data_) {
    other.size_ = 0;
    other.data_ = nullptr;
  }
  // With equal sizes the block is reused and pointers from ptr() stay valid; otherwise the old
  // block is released before the new one is allocated.
  Vec& operator=(const Vec& other) {
    if (this == &other) return *this;
    if (size_ != other.size_) {
      Release();
      Allocate(other.size_);
    }
    CopyElements(other.data_, data_, size_);
    return *this;
  }
  Vec& operator=(Vec&& other) noexcept {
    if (this != &other) {
      Release();
      size_ = other.size_;
      data_ = other.data_;
      other.size_ = 0;
      other.data_ = nullptr;
    }
    return *this;
  }
  ~Vec() { Release(); }

  int Size() const { return size_; }
  T* ptr() { return data_; }
  const T* ptr() const { return data_; }

  T& operator[](int index) {
    PXG_ASSERT_MSG(index >= 0 && index < size_, "index < size");
    return data_[index];
  }
  const T& operator[](int index) const {
    PXG_ASSERT_MSG(index >= 0 && index < size_, "index < size");
    return data_[index];
  }

  // Any change of size, shrinking included, moves the data to a new block and invalidates earlier
  // pointers and references. Going from 3 to 5 elements copies 3 and leaves the last 2 unset; n
  // below 1 frees everything.
  void Resize(int n) {
    if (n < 1) {
      Release();
      return;
    }
    if (n == size_) return;
    T* fresh = static_cast<T*>(AlignedMalloc(sizeof(T) * static_cast<unsigned long>(n)));
    PXG_ASSERT(fresh != nullptr);
    CopyElements(data_, fresh, std::min(n, size_));
    AlignedFree(data_);
    data_ = fresh;
    size_ = n;
  }

  Vec Extract(int start, int count) const {
    Vec out;
    if (count < 1) return out;
    // Subtracting count avoids overflow in start + count. With 10 elements and a count of 4, start
    // may be 0 to 6; a count above the size makes the limit negative, so every start fails.
    PXG_ASSERT_MSG(start >= 0 && start <= Size() - count, "start + count <= Size()");
    out.Allocate(count);
    CopyElements(data_ + start, out.data_, count);
    return out;
  }

  // Appending a vector to itself reads the old contents, which Resize keeps.
  Vec& Append(const Vec& other) {
    // Both sizes are read before Resize because other may be this vector. Appending 3 elements to
    // themselves resizes to 6, then copies [0, 3) to [3, 6).
    const int add = other.size_;
    if (add < 1) return *this;
    const int old = size_;
    PXG_ASSERT_MSG(old <= INT_MAX - add, "size + other.Size() <= INT_MAX");
    const bool self = (&other == this);
    Resize(old + add);
    CopyElements(self ? data_ : other.data_, data_ + old, add);
    return *this;
  }

 private:
  void Allocate(int n) {
    if (n < 1) {
      size_ = 0;
      data_ = nullptr;
      return;
    }
    data_ = static_cast<T*>(AlignedMalloc(sizeof(T) * static_cast<unsigned long>(n)));
    PXG_ASSERT(data_ != nullptr);
    size_ = n;
  }
  void Release() {
    AlignedFree(data_);
    data_ = nullptr;
    size_ = 0;
  }
  static void CopyElements(const T* src, T* dst, int n) { detail::CopyElements(src, dst, n); }

  int size_ = 0;
  T* data_ = nullptr;
};

using Vec32fc = Vec<c32>;
using Vec32f = Vec<float>;
using Vec64fc = Vec<c64>;

template <typename T>
Vec<T> Cat(const Vec<T>& a, const Vec<T>& b) {
  Vec<T> out(a);
  out.Append(b);
  return out;
}

// Puts upsample - 1 zeros after each sample: a, b with a factor of 3 becomes a, 0, 0, b, 0, 0. dst
// needs room for count * upsample elements and must not overlap src, since the zeros would
// overwrite samples not yet read.
template <typename T>
void Upsample(const T* src, T* dst, int count, int upsample) {
  PXG_ASSERT(upsample > 0);
  for (int i = 0; i < count; ++i) {
    dst[static_cast<long>(i) * upsample] = src[i];
    std::fill(dst + static_cast<long>(i) * upsample + 1, dst + static_cast<long>(i + 1) * upsample, T{});
  }
}

template <typename T>
Vec<T> Upsample(const Vec<T>& v, int n) {
  PXG_ASSERT_MSG(n > 0, "upsample > 0");
  // Dividing the limit checks the product without computing it, so the test itself cannot
  // overflow.
  PXG_ASSERT_MSG(v.Size() <= INT_MAX / n, "v.Size() * upsample <= INT_MAX");
  Vec<T> out(v.Size() * n);
  if (v.Size() > 0) Upsample(v.ptr(), out.ptr(), v.Size(), n);
  return out;
}

// A size mismatch is thrown as a C string rather than asserted, so a caller
// can recover from it.
template <typename T>
Vec<T> operator*(const Vec<T>& a, const Vec<T>& b) {
  if (a.Size() != b.Size()) throw "Dimnsion mismatch";
  Vec<T> out(a.Size());
  Mul(a.ptr(), b.ptr(), out.ptr(), a.Size());
  return out;
}

template <typename T>
Vec<T> operator+(const Vec<T>& a, const Vec<T>& b) {
  if (a.Size() != b.Size()) throw "Dimnsion mismatch";
  Vec<T> out(a.Size());
  Add(a.ptr(), b.ptr(), out.ptr(), a.Size());
  return out;
}

// Complex vector from its real and imaginary parts.
inline Vec<c32> MakeComplex(const Vec<float>& re, const Vec<float>& im) {
  if (re.Size() != im.Size()) throw "Dimnsion mismatch";
  Vec<c32> out(re.Size());
  RealToCplx(re.ptr(), im.ptr(), out.ptr(), re.Size());
  return out;
}

}  // namespace DSP
