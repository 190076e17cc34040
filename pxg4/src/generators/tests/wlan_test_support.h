#pragma once
// Readers of the 802.11a worked-example tables under data/wlan-annexg and
// small bit helpers shared by the WLAN tests.

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <random>
#include <string>
#include <vector>

#include "dsp/bit_vector.h"
#include "pxk/types.h"

namespace wlan_test {

inline QString AnnexPath(const char* table) {
  return QStringLiteral(PXG_TEST_DATA_DIR "/wlan-annexg/table-%1.txt").arg(QLatin1String(table));
}

// The numpy receiver beside the tests (its text, which pycheck::Run writes
// out and runs).
inline QString RxScript() {
  QFile f(QStringLiteral(PXG_TEST_DATA_DIR "/../wlan_rx.py"));
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

inline QStringList DataLines(const char* table) {
  QFile f(AnnexPath(table));
  QStringList out;
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return out;
  QTextStream in(&f);
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    if (!line.isEmpty() && !line.startsWith(QLatin1Char('#'))) out << line;
  }
  return out;
}

// A bit table: hexadecimal octets, first bit the most significant.
inline BitVector AnnexBits(const char* table) {
  BitVector bits;
  for (const QString& line : DataLines(table)) {
    for (const QString& octet : line.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
      const unsigned v = octet.toUInt(nullptr, 16);
      for (int b = 7; b >= 0; --b) bits.PushBack(static_cast<uint8_t>((v >> b) & 1u));
    }
  }
  return bits;
}

// The message octets of G.1.
inline std::vector<uint8_t> AnnexOctets(const char* table) {
  std::vector<uint8_t> out;
  for (const QString& line : DataLines(table))
    for (const QString& octet : line.split(QLatin1Char(' '), Qt::SkipEmptyParts))
      out.push_back(static_cast<uint8_t>(octet.toUInt(nullptr, 16)));
  return out;
}

// A complex table, in its index order.
inline std::vector<c32> AnnexComplex(const char* table) {
  std::vector<c32> out;
  for (const QString& line : DataLines(table)) {
    const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (f.size() == 3) out.emplace_back(f[1].toFloat(), f[2].toFloat());
  }
  return out;
}

// Octets sent least significant bit first, as the PSDU goes on air.
inline BitVector LsbFirst(const std::vector<uint8_t>& octets) {
  BitVector bits;
  for (uint8_t o : octets)
    for (int b = 0; b < 8; ++b) bits.PushBack(static_cast<uint8_t>((o >> b) & 1u));
  return bits;
}

inline BitVector Slice(const BitVector& v, int start, int count) {
  BitVector out(count);
  for (int i = 0; i < count; ++i) out[i] = v[start + i];
  return out;
}

// n pseudo-random bits from `seed`.
inline BitVector RandomBits(int n, unsigned seed) {
  std::mt19937 rng(seed);
  BitVector v(n);
  for (int i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(rng() & 1u);
  return v;
}

inline std::string Str(const BitVector& v) {
  std::string s;
  for (int i = 0; i < v.Size(); ++i) s.push_back(static_cast<char>('0' + v[i]));
  return s;
}

}  // namespace wlan_test
