#pragma once
// A bit sequence in transmission order, one bit per byte so that bits are
// indexed, compared and appended without masking.

#include <cstdint>
#include <type_traits>
#include <vector>

#include "pxk/assert.h"

class BitVector {
 public:
  BitVector() = default;
  explicit BitVector(int n) : bits_(n > 0 ? static_cast<std::size_t>(n) : 0u, 0) {}
  BitVector(const char* bitString) { Assign(bitString); }
  BitVector& operator=(const char* bitString) {
    Assign(bitString);
    return *this;
  }

  BitVector& operator+=(const BitVector& other) {
    if (&other == this) {
      const std::vector<uint8_t> copy = bits_;
      bits_.insert(bits_.end(), copy.begin(), copy.end());
    } else {
      bits_.insert(bits_.end(), other.bits_.begin(), other.bits_.end());
    }
    return *this;
  }

  void PushBack(uint8_t bit) {
    PXG_ASSERT(bit <= 1);
    bits_.push_back(bit);
  }

  int Size() const { return static_cast<int>(bits_.size()); }
  int Length() const { return Size(); }
  int Ones() const {
    int n = 0;
    for (uint8_t b : bits_) n += b;
    return n;
  }

  uint8_t& operator[](int i) { return bits_[static_cast<std::size_t>(i)]; }
  const uint8_t& operator[](int i) const { return bits_[static_cast<std::size_t>(i)]; }

  const uint8_t* data() const { return bits_.data(); }
  uint8_t* data() { return bits_.data(); }
  void Clear() { bits_.clear(); }
  void Reserve(int n) { bits_.reserve(n > 0 ? static_cast<std::size_t>(n) : 0u); }

  bool operator==(const BitVector& o) const { return bits_ == o.bits_; }
  bool operator!=(const BitVector& o) const { return bits_ != o.bits_; }

  // count bits from pos as an unsigned number, first bit most significant.
  // The flag exists for callers of the other bit order; all of them pass true.
  template <typename T>
  T ToIntFromPos(int pos, int count, bool msbFirst = true) const {
    PXG_ASSERT_MSG(pos >= 0 && count >= 0 && pos <= Size() - count, "false");
    // Shifted in the unsigned type of the same width: bits that leave a
    // signed T on the left are dropped instead of overflowing.
    using U = std::make_unsigned_t<T>;
    U v = 0;
    if (msbFirst) {
      for (int i = 0; i < count; ++i) v = static_cast<U>((v << 1) | bits_[static_cast<std::size_t>(pos + i)]);
    } else {
      for (int i = count - 1; i >= 0; --i) v = static_cast<U>((v << 1) | bits_[static_cast<std::size_t>(pos + i)]);
    }
    return static_cast<T>(v);
  }

 private:
  void Assign(const char* bitString) {
    PXG_ASSERT(bitString);
    std::vector<uint8_t> bits;
    for (const char* p = bitString; *p; ++p) {
      PXG_ASSERT_MSG(*p == '0' || *p == '1', "false");
      bits.push_back(static_cast<uint8_t>(*p - '0'));
    }
    bits_.swap(bits);
  }

  std::vector<uint8_t> bits_;
};

// Puncture patterns of the K=7 rate-1/2 encoder and 802.11b words. Inline
// variables: one definition for the whole program, built before main runs.
inline const BitVector PuncturePattern712_12("11");
inline const BitVector PuncturePattern712_23("1110");
inline const BitVector PuncturePattern712_34("111001");
inline const BitVector PuncturePattern712_56("1110011001");
inline const BitVector wlan_BarkerZero("10110111000");
inline const BitVector wlan_BarkerOne("01001000111");
inline const BitVector wlan80211b_longsfd("0000010111001111");
inline const BitVector wlan80211b_shortsfd("1111001110100000");
