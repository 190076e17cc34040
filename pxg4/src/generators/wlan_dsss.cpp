/*
 * Builds one 802.11b packet and the idle gap after it. The settings become payload bits of exactly
 * the wanted length, the header bits go in front, and each bit selects an 11-chip word whose chips
 * turn into samples. The packet is scaled before the gap is appended, so the zeros do not count
 * towards its level. No state is kept between calls.
 */
#include "generators/wlan_dsss.h"

#include <algorithm>

#include "dsp/prbs.h"
#include "generators/mode_common.h"
#include "generators/wlan_ofdm.h"

BitVector wlanDSSSHeaderBits(WLAN_DSSS_TxCfg cfg) {
  BitVector bits(cfg.longPreamble ? 128 : 56);
  bits += cfg.longPreamble ? wlan80211b_longsfd : wlan80211b_shortsfd;
  BitVector fields;
  // Only the low 8 bits fit SIGNAL: rate 110 (0x6E) goes out as 0 1 1 1 0 1 1 0.
  const unsigned signal = static_cast<unsigned>(cfg.rate) & 0xFFu;
  for (int b = 0; b < 8; ++b) fields.PushBack(static_cast<uint8_t>((signal >> b) & 1u));
  fields += BitVector(8);  // SERVICE
  const unsigned crc = static_cast<unsigned>(wlanDSSSCalcCRC(fields)) & 0xFFFFu;
  for (int b = 0; b < 16; ++b) fields.PushBack(static_cast<uint8_t>((crc >> b) & 1u));
  bits += fields;
  return bits;
}

DSP::Vec<c32> wlanDSSSCreateSignal(WLAN_DSSS_TxCfg cfg, const BitVector& payload) {
  BitVector bits = wlanDSSSHeaderBits(cfg);
  bits += payload;
  const int n = bits.Size() * kDSSSChipsPerBit * kDSSSSamplesPerChip;
  DSP::Vec<c32> out(n);
  // The sign runs on across bit boundaries, so a chip's polarity depends on all the chips before
  // it; resetting it for each bit would change the waveform.
  float sign = 1.0f;
  int k = 0;
  for (int i = 0; i < bits.Size(); ++i) {
    const BitVector& word = bits[i] ? wlan_BarkerOne : wlan_BarkerZero;
    for (int c = 0; c < kDSSSChipsPerBit; ++c) {
      if (word[c]) sign = -sign;
      out[k++] = c32(sign, 0.0f);
      out[k++] = c32(0.0f, 0.0f);
    }
  }
  return out;
}

BitVector WLANDSSSPayload(const WLANDSSSSettings& s) {
  const int want = std::clamp(s.dataLength, kDSSSMinLength, kDSSSMaxLength) * 8;
  BitVector source;
  if (s.dataSource == kDSSSDataCustom) {
    for (const QChar c : s.customBits) source.PushBack(c == QLatin1Char('1') ? 1 : 0);
  } else {
    source = GetPNSequence(s.dataSource, static_cast<unsigned>(s.dataSeed));
  }
  // This size stands even for an empty source, which also must not reach the modulo below.
  BitVector out(want);
  if (source.Size() == 0) return out;
  for (int i = 0; i < want; ++i) out[i] = source[i % source.Size()];
  return out;
}

std::vector<c32> BuildWLANDSSSWaveform(const WLANDSSSSettings& s) {
  WLAN_DSSS_TxCfg cfg;
  cfg.rate = static_cast<WLAN_DSSSRate>(s.rate);
  cfg.longPreamble = s.longPreamble;
  const DSP::Vec<c32> packet = wlan_NormalizeSignal(wlanDSSSCreateSignal(cfg, WLANDSSSPayload(s)), -6.0);
  const double rate = std::clamp(s.sampleRate, kDSSSMinSampleRate, kDSSSMaxSampleRate);
  // At 22 MHz an idle interval of 0.001 s gives 22000 zeros.
  const std::int64_t idle = TruncCount(std::clamp(s.idleInterval, 0.0, kDSSSMaxIdle) / (1.0 / rate));
  std::vector<c32> out(packet.ptr(), packet.ptr() + packet.Size());
  if (idle > 0) out.resize(out.size() + static_cast<std::size_t>(idle), c32(0.0f, 0.0f));
  return out;
}
