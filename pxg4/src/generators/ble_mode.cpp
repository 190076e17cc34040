/*
 * Holds the rules for the page's Bluetooth LE values and builds one transmission from them. The
 * setters store, clamp or refuse; hex fields stay text until BLEConfigOf converts them.
 * BuildBLEPattern gets its PDU from BLEPduBits, frames and modulates it through the packet
 * functions, measures its power, then adds the idle gap. It clamps several values again, so those
 * bounds do not depend on the setters having been used.
 */
#include "generators/ble_mode.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "dsp/error_queue.h"
#include "dsp/prbs.h"
#include "dsp/signal_utils.h"

const char* const defaultAccessAddress = "5A3D2F1E";
// Eight digits are accepted, but the CRC register takes only the low 24 bits, here 0x555555.
const char* const defaultCRCInit = "55555555";

namespace {

template <typename T>
SetOutcome StoreClamped(T& field, T value, T lo, T hi) {
  const T v = std::clamp(value, lo, hi);
  field = v;
  return v == value ? SetOutcome::Stored : SetOutcome::Clamped;
}

// Overload resolution prefers this non-template for double fields. The check is needed because NaN
// compares false with both limits and would pass through std::clamp into the record. The explicit
// <double> below selects the template; without it the function would call itself.
SetOutcome StoreClamped(double& field, double value, double lo, double hi) {
  if (!std::isfinite(value)) return SetOutcome::Refused;
  return StoreClamped<double>(field, value, lo, hi);
}

}  // namespace

SetOutcome SetBLETriggerMode(BLESettings& s, int mode) {
  if (!IsValidTriggerType(mode)) return SetOutcome::Refused;
  s.triggerMode = mode;
  return SetOutcome::Stored;
}

SetOutcome SetBLEIdleInterval(BLESettings& s, double seconds) {
  // The lower limit is the smallest positive normal double, so zero or a negative interval is
  // stored as a value just above zero and reported as clamped. It still truncates to no idle
  // samples when the pattern is built.
  return StoreClamped(s.idleInterval, seconds, std::numeric_limits<double>::min(), kBLEMaxIdleInterval);
}

SetOutcome SetBLEPhy(BLESettings& s, int phy) {
  if (phy != BLEPhy1M && phy != BLEPhy2M) return SetOutcome::Refused;
  s.phy = phy;
  return SetOutcome::Stored;
}

SetOutcome SetBLEChannelIndex(BLESettings& s, int channel) {
  return StoreClamped(s.channelIndex, channel, kBLEMinChannel, kBLEMaxChannel);
}

SetOutcome SetBLESamplesPerSymbol(BLESettings& s, int sps) {
  return StoreClamped(s.samplesPerSymbol, sps, kBLEMinSamplesPerSymbol, kBLEMaxSamplesPerSymbol);
}

SetOutcome SetBLEModulationIndex(BLESettings& s, double h) {
  return StoreClamped(s.modulationIndex, h, kBLEMinIndex, kBLEMaxIndex);
}

SetOutcome SetBLEGaussianBT(BLESettings& s, double bt) {
  return StoreClamped(s.gaussianBT, bt, kBLEMinIndex, kBLEMaxIndex);
}

SetOutcome SetBLEFilterLength(BLESettings& s, int symbols) {
  return StoreClamped(s.filterLength, symbols, kBLEMinFilterSymbols, kBLEMaxFilterSymbols);
}

// Empty text passes, so the two hex setters accept a cleared field, which HexTextToUint32 then
// reads as 0.
bool IsHexText(const QString& text) {
  for (const QChar c : text) {
    const ushort u = c.unicode();
    const bool hex = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
    if (!hex) return false;
  }
  return true;
}

std::uint32_t HexTextToUint32(const QString& text) {
  // The digit check comes first because toUInt with base 16 would also take a 0x prefix.
  if (text.isEmpty() || !IsHexText(text)) return 0;
  bool ok = false;
  // Only the last eight digits count, which keeps the value within 32 bits: "123456789" reads as
  // 0x23456789.
  const std::uint32_t v = text.right(8).toUInt(&ok, 16);
  return ok ? v : 0;
}

SetOutcome SetBLEAccessAddress(BLESettings& s, const QString& hex) {
  if (!IsHexText(hex)) return SetOutcome::Refused;
  s.accessAddress = hex;
  return SetOutcome::Stored;
}

SetOutcome SetBLECRCInit(BLESettings& s, const QString& hex) {
  if (!IsHexText(hex)) return SetOutcome::Refused;
  s.crcInit = hex;
  return SetOutcome::Stored;
}

SetOutcome SetBLEPduSource(BLESettings& s, int source) {
  if (source != 7 && source != 9 && source != 15 && source != kBLEPduCustom) return SetOutcome::Refused;
  s.pduSource = source;
  return SetOutcome::Stored;
}

SetOutcome SetBLEPduBytes(BLESettings& s, int bytes) { return StoreClamped(s.pduBytes, bytes, 0, kBLEMaxPduBytes); }

SetOutcome SetBLECustomBits(BLESettings& s, const QString& bits) {
  // Text that is too long is refused whole, not cut, so the stored bits are exactly what was
  // entered.
  if (bits.size() > kBLEMaxPduBytes * 8) return SetOutcome::Refused;
  for (const QChar c : bits)
    if (c != QLatin1Char('0') && c != QLatin1Char('1')) return SetOutcome::Refused;
  s.customBits = bits;
  return SetOutcome::Stored;
}

// Samples per symbol and filter length are not part of this record; BuildBLEPattern hands them to
// the modulator separately.
BLETxConfig BLEConfigOf(const BLESettings& s) {
  BLETxConfig c;
  c.phy = s.phy;
  c.channelIndex = s.channelIndex;
  c.modulationIndex = s.modulationIndex;
  c.gaussianBT = s.gaussianBT;
  c.accessAddress = HexTextToUint32(s.accessAddress);
  c.crcAttached = s.crcEnabled;
  c.crcInit = HexTextToUint32(s.crcInit);
  c.whitening = s.whitening;
  return c;
}

BitVector BLEPduBits(const BLESettings& s) {
  BitVector out;
  if (s.pduSource == kBLEPduCustom) {
    // The record holds only 0/1 text (the setter refuses anything else).
    const int n = static_cast<int>(s.customBits.size());
    // Rounds the capacity up to whole bytes, matching the zero bits appended below: 13 custom bits
    // reserve 16 and gain three zeros at the end.
    out.Reserve((n + 7) / 8 * 8);
    for (const QChar c : s.customBits) out.PushBack(c == QLatin1Char('1') ? 1 : 0);
    while (out.Size() % 8 != 0) out.PushBack(0);
    return out;
  }
  const int want = std::clamp(s.pduBytes, 0, kBLEMaxPduBytes) * 8;
  if (want == 0) return out;
  const BitVector pn = GetPNSequence(s.pduSource, kBLEPnStartState);
  if (pn.Size() == 0) return out;
  out = BitVector(want);
  // The sequence starts over when the PDU is longer than it: with a 127-bit sequence, PDU bit 127
  // repeats bit 0.
  for (int i = 0; i < want; ++i) out[i] = pn[i % pn.Size()];
  return out;
}

// Counts what bleGenWaveform would emit without building it, so the two must change together. On
// LE 1M with the CRC on, a 37-byte PDU gives 8 + 32 + 296 + 24 = 360 bits.
int BLEPacketBits(const BLESettings& s) {
  if (s.phy != BLEPhy1M && s.phy != BLEPhy2M) return 0;
  return (s.phy == BLEPhy2M ? 16 : 8) + 32 + BLEPduBits(s).Size() + (s.crcEnabled ? 24 : 0);
}

BLEPattern BuildBLEPattern(const BLESettings& s, const BuildControl& control) {
  BLEPattern out;
  out.waveform.playback = PacketPlayback(s.triggerMode == TriggerSingle);
  out.waveform.channelFilter = true;
  out.waveform.noise = true;
  const BLETxConfig config = BLEConfigOf(s);
  const BitVector bits = bleGenWaveform(config, BLEPduBits(s));
  out.bits = bits.Size();
  const double symbolRate = BLESymbolRate(config.phy);
  const int sps = std::clamp(s.samplesPerSymbol, kBLEMinSamplesPerSymbol, kBLEMaxSamplesPerSymbol);
  const double fs = sps * symbolRate;
  out.waveform.sampleRate = fs;
  out.duration = bits.Size() / symbolRate;
  if (control.Cancelled()) {
    out.waveform.cancelled = true;
    return out;
  }

  const DSP::Vec<c32> packet =
      BLEGfskModulate(bits, sps, s.filterLength, config.modulationIndex, config.gaussianBT);
  out.packetSamples = packet.Size();
  // NAN stands for an empty packet, for example from an unknown PHY, so that case shares the error
  // path with a packet whose power is not finite. Power is measured before the ramps and the gap
  // are added, so a long idle interval does not alter the level offset.
  const double power = packet.Size() > 0 ? AveragePowerDBM(packet.ptr(), packet.Size()) : NAN;
  if (!std::isfinite(power)) {
    SysErr::AddSystemError(ErrInvalidOperation, QStringLiteral("Bluetooth LE packet has no power to send"));
    return out;
  }
  out.powerDb = power;
  if (control.Cancelled()) {
    out.waveform.cancelled = true;
    return out;
  }

  std::int64_t idle = TruncCount(std::clamp(s.idleInterval, 0.0, kBLEMaxIdleInterval) / (1.0 / fs));
  std::vector<c32> body(packet.ptr(), packet.ptr() + packet.Size());
  // True from kBLERampSamples idle samples upward, so the subtraction below cannot make the gap
  // negative. With a shorter gap the packet is sent without ramps and the gap is kept as it is.
  if (idle > kBLERampSamples - 1) {
    body = ApplyRiseFallTime(body);
    idle -= kBLERampSamples;
  }
  const int total = static_cast<int>(body.size() + static_cast<std::size_t>(std::max<std::int64_t>(idle, 0)));
  DSP::Vec<c32> samples(total);
  std::copy(body.begin(), body.end(), samples.ptr());
  // The rest of the vector is the idle gap and is sent as silence; without a gap there is nothing
  // to fill.
  if (total > static_cast<int>(body.size()))
    DSP::Zero(samples.ptr() + body.size(), total - static_cast<int>(body.size()));
  out.waveform.samples = std::move(samples);
  out.waveform.levelOffsetDb = -power;
  // Set last, so the cancelled and powerless returns above leave without marking the waveform
  // valid.
  out.waveform.valid = true;
  return out;
}
