/*
 * Keeps the settings of the four OFDM page formats consistent and turns them into a pattern of one
 * packet plus idle zeros. A setter checks or clamps its value, stores it in the caller's record
 * and may leave a note; a change of MCS or guard interval also pulls the byte count back within
 * one packet's limit. The derived values are computed from the record on each call, so nothing has
 * to be refreshed. Non-HT, HT and VHT packets are built through BuildWLANPattern, HE packets
 * through BuildWLANHEPattern, and both check the data seed again before making a packet.
 */
#include "generators/wlan_modes.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "dsp/prbs.h"

namespace {

// WLANTraits indexes this table with the enum value, so the rows must stay in the order of
// WLANFormat.
const WLANFormatTraits kWLANTraitsTable[] = {
    {WLANFormat::NonHT, "IEEE 802.11a", PXG_MODE_WLAN_NON_HT, "WLAN_NonHT", 8, true, 1, 4095, 7, 7, kWLANMaxWindow,
     kWLANMaxSampleRate},
    {WLANFormat::HT, "IEEE 802.11n", PXG_MODE_WLAN_HT, "WLAN_HT", 8, false, 0, 65535, 7, 7, kWLANMaxWindow,
     kWLANMaxSampleRate},
    {WLANFormat::VHT, "IEEE 802.11ac", PXG_MODE_WLAN_VHT, "WLAN_VHT", 9, false, 0, 65535, 8, 7, kWLANMaxWindow,
     kWLANMaxSampleRate},
    {WLANFormat::HE, "IEEE 802.11ax", PXG_MODE_WLAN_HE, "WLAN_HE", 12, false, 0, 65535, 7, 15, kWLANHEMaxWindow,
     kWLANHEMaxSampleRate},
};

void WLANNote(QString* note, const QString& text) {
  if (note) *note = text;
}

void ClearWLANNote(QString* note) {
  if (note) note->clear();
}

QString WLANPageName(const WLANPageSettings& s) { return QString::fromLatin1(WLANTraits(s.format).name); }

bool IsWLANPNOrder(int v) { return v == 7 || v == 9 || v == 15 || v == 21; }

// The register's start from the seed: only the low `order` bits reach it.
bool WLANSeedStartsAtZero(int order, int seed) {
  // The mask keeps `order` bits: for PN7 it is 127, so seed 128 leaves 0 and counts as empty,
  // while for PN9 (mask 511) the same seed is usable.
  return (static_cast<unsigned>(seed) & ((1u << order) - 1u)) == 0u;
}

bool IsHE(const WLANPageSettings& s) { return s.format == WLANFormat::HE; }

// The scrambler of the packets built here; the library's is its own.
bool WLANScramblerIdle(const WLANPageSettings& s) {
  // Only 7 bits are tested, so an initialization of 128 is as idle as 0.
  return !IsHE(s) && s.scramble && (s.scramblerInit & 0x7F) == 0;
}

QString WLANScramblerNote(const WLANPageSettings& s) {
  return QStringLiteral("%1: scrambler initialization %2 leaves the 7-bit scrambler at zero; the data go out unscrambled")
      .arg(WLANPageName(s))
      .arg(s.scramblerInit);
}

// HT and VHT: the guard interval and bandwidth rows, and the byte limit of
// one packet.
bool HasWLANHTFields(const WLANPageSettings& s) { return s.format == WLANFormat::HT || s.format == WLANFormat::VHT; }

// Brings the bytes within what the current MCS and guard interval allow.
SetOutcome ReclampWLANBytes(WLANPageSettings& s, QString* note) {
  // Non-HT and HE have fixed byte limits that do not depend on the MCS, so there is nothing to
  // bring back.
  if (!HasWLANHTFields(s)) return SetOutcome::Stored;
  const int most = WLANMaxBytes(s);
  if (s.bytes <= most) return SetOutcome::Stored;
  // The note is written before the field is overwritten, because it quotes the old byte count.
  WLANNote(note, QStringLiteral("%1: bytes clamped from %2 to %3, the most one packet of MCS %4 with the %5 guard interval "
                            "carries")
                 .arg(WLANPageName(s))
                 .arg(s.bytes)
                 .arg(most)
                 .arg(s.mcs)
                 .arg(s.guardInterval == GUARD_INTERVAL_SHORT ? QStringLiteral("short") : QStringLiteral("long")));
  s.bytes = most;
  return SetOutcome::Clamped;
}

// Stores the value already brought into range and reports Clamped when it differs from the one
// asked for.
template <typename T>
SetOutcome StoreWLAN(T& field, T value, T wanted) {
  field = value;
  return value == wanted ? SetOutcome::Stored : SetOutcome::Clamped;
}

}  // namespace

// The combo index selects the row, so the order here is the order of the page's list: index 7 is
// 54 Mb/s with code 12.
const WLANNonHTRate kWLANNonHTRates[8] = {
    {"6 Mb/s", 11}, {"9 Mb/s", 15},  {"12 Mb/s", 10}, {"18 Mb/s", 14},
    {"24 Mb/s", 9}, {"36 Mb/s", 13}, {"48 Mb/s", 8},  {"54 Mb/s", 12},
};

// The last two columns follow from the others: coded bits per symbol are data subcarriers times
// bits per subcarrier, and data bits are that times the code rate. MCS 7 has 234 x 6 = 1404 coded
// bits and 1404 x 5/6 = 1170 data bits. Keep them in step when a row changes.
const MCSParameter MCS_HE_SU_20M[12] = {
    {WLAN_MOD_BPSK, WLAN_RATE_1_2, 1, 1, 234, 8, 234, 117},     {WLAN_MOD_QPSK, WLAN_RATE_1_2, 1, 2, 234, 8, 468, 234},
    {WLAN_MOD_QPSK, WLAN_RATE_3_4, 1, 2, 234, 8, 468, 351},     {WLAN_MOD_QAM16, WLAN_RATE_1_2, 1, 4, 234, 8, 936, 468},
    {WLAN_MOD_QAM16, WLAN_RATE_3_4, 1, 4, 234, 8, 936, 702},    {WLAN_MOD_QAM64, WLAN_RATE_2_3, 1, 6, 234, 8, 1404, 936},
    {WLAN_MOD_QAM64, WLAN_RATE_3_4, 1, 6, 234, 8, 1404, 1053},  {WLAN_MOD_QAM64, WLAN_RATE_5_6, 1, 6, 234, 8, 1404, 1170},
    {WLAN_MOD_QAM256, WLAN_RATE_3_4, 1, 8, 234, 8, 1872, 1404}, {WLAN_MOD_QAM256, WLAN_RATE_5_6, 1, 8, 234, 8, 1872, 1560},
    {WLAN_MOD_QAM1024, WLAN_RATE_3_4, 1, 10, 234, 8, 2340, 1755},
    {WLAN_MOD_QAM1024, WLAN_RATE_5_6, 1, 10, 234, 8, 2340, 1950},
};

const WLANFormatTraits& WLANTraits(WLANFormat format) { return kWLANTraitsTable[static_cast<int>(format)]; }

// Starts from the defaults of the record and replaces only what differs by format.
WLANPageSettings WLANPagePreset(WLANFormat format) {
  WLANPageSettings s;
  s.format = format;
  s.mcs = WLANTraits(format).presetMcs;
  s.dataSource = WLANTraits(format).presetSource;
  if (format == WLANFormat::HE) s.guardInterval = 3;  // 3.2 us, 4x HE-LTF
  return s;
}

// ---- setters ---------------------------------------------------------------------

SetOutcome SetWLANTriggerMode(WLANPageSettings& s, int mode) {
  if (!IsValidTriggerType(mode)) return SetOutcome::Refused;
  s.triggerMode = mode;
  return SetOutcome::Stored;
}

SetOutcome SetWLANIdleInterval(WLANPageSettings& s, double seconds) {
  // The test comes before the clamp because std::clamp passes a NaN through unchanged.
  if (!std::isfinite(seconds)) return SetOutcome::Refused;
  return StoreWLAN(s.idleInterval, std::clamp(seconds, 0.0, kWLANMaxIdle), seconds);
}

SetOutcome SetWLANMCS(WLANPageSettings& s, int index, QString* note) {
  ClearWLANNote(note);
  const WLANFormatTraits& t = WLANTraits(s.format);
  SetOutcome out = SetOutcome::Stored;
  // Index 9 on the non-HT page stores 7 and returns Clamped; on the HT page it is refused and the
  // old MCS stays.
  if (index < 0 || index >= t.mcsCount) {
    if (!t.mcsClamps) return SetOutcome::Refused;
    out = SetOutcome::Clamped;
  }
  s.mcs = std::clamp(index, 0, t.mcsCount - 1);
  // The outcome returned speaks for the MCS alone; a byte clamp caused by the new MCS shows only
  // in the note. It must run after the MCS is stored, since the limit is computed from the record.
  ReclampWLANBytes(s, note);
  return out;
}

SetOutcome SetWLANGuardInterval(WLANPageSettings& s, int gi, QString* note) {
  ClearWLANNote(note);
  // For HE the number is an index into four guard interval and LTF pairs, not one of the two
  // GUARD_INTERVAL values tested below.
  if (IsHE(s)) return StoreWLAN(s.guardInterval, std::clamp(gi, 0, 3), gi);
  if (!HasWLANHTFields(s) || (gi != GUARD_INTERVAL_SHORT && gi != GUARD_INTERVAL_LONG)) return SetOutcome::Refused;
  // Stored first, so that the byte limit is worked out with the new interval.
  s.guardInterval = gi;
  ReclampWLANBytes(s, note);
  return SetOutcome::Stored;
}

SetOutcome SetWLANBandwidth(WLANPageSettings& s, int bandwidth, QString* note) {
  ClearWLANNote(note);
  if (IsHE(s)) {
    const SetOutcome out = StoreWLAN(s.bandwidth, std::clamp(bandwidth, 0, 1), bandwidth);
    // The channel's own rate; the spacing follows from it.
    s.sampleRate = s.bandwidth == WLAN_BW_20MHZ ? 20e6 : 40e6;
    // A sample rate chosen earlier has been replaced by now, even when the bandwidth did not
    // change; callers that want another rate must set it after the bandwidth.
    return out;
  }
  if (!HasWLANHTFields(s)) return SetOutcome::Refused;
  if (bandwidth == WLAN_BW_20MHZ) {
    s.bandwidth = WLAN_BW_20MHZ;
    return SetOutcome::Stored;
  }
  WLANNote(note, QStringLiteral("%1: bandwidth %2 refused; only 20 MHz packets are built").arg(WLANPageName(s)).arg(bandwidth));
  return SetOutcome::Refused;
}

SetOutcome SetWLANCoding(WLANPageSettings& s, int coding) {
  if (!IsHE(s) || (coding != WLAN_FEC_LDPC && coding != WLAN_FEC_BCC)) return SetOutcome::Refused;
  s.coding = coding;
  return SetOutcome::Stored;
}

SetOutcome SetWLANSampleRate(WLANPageSettings& s, double rate) {
  if (!std::isfinite(rate)) return SetOutcome::Refused;
  return StoreWLAN(s.sampleRate, std::clamp(rate, kWLANMinSampleRate, WLANTraits(s.format).maxSampleRate), rate);
}

SetOutcome SetWLANSubcarrierSpacing(WLANPageSettings& s, double hz) {
  if (!std::isfinite(hz)) return SetOutcome::Refused;
  // Only the sample rate is stored, so the spacing limits are the rate limits over the FFT size.
  // With 64 subcarriers they are 78125 and 390625 Hz; a request for 400000 Hz stores 25 MHz and
  // returns Clamped.
  const double n = WLANFFTSize(s);
  const double spacing = std::clamp(hz, kWLANMinSampleRate / n, WLANTraits(s.format).maxSampleRate / n);
  s.sampleRate = spacing * n;
  return spacing == hz ? SetOutcome::Stored : SetOutcome::Clamped;
}

SetOutcome SetWLANInterleaved(WLANPageSettings& s, bool on) {
  if (IsHE(s)) return SetOutcome::Refused;
  s.interleave = on;
  return SetOutcome::Stored;
}

SetOutcome SetWLANScrambled(WLANPageSettings& s, bool on, QString* note) {
  ClearWLANNote(note);
  if (IsHE(s)) return SetOutcome::Refused;
  s.scramble = on;
  if (WLANScramblerIdle(s)) WLANNote(note, WLANScramblerNote(s));
  return SetOutcome::Stored;
}

SetOutcome SetWLANScramblerInit(WLANPageSettings& s, int init, QString* note) {
  ClearWLANNote(note);
  // Accepted for every format and without a range check; the low bits are picked out where the
  // value is used.
  s.scramblerInit = init;
  if (WLANScramblerIdle(s)) WLANNote(note, WLANScramblerNote(s));
  return SetOutcome::Stored;
}

SetOutcome SetWLANGroupID(WLANPageSettings& s, int id) {
  if (s.format != WLANFormat::VHT) return SetOutcome::Refused;
  return StoreWLAN(s.groupId, std::clamp(id, 0, kWLANMaxGroupId), id);
}

SetOutcome SetWLANPartialAid(WLANPageSettings& s, int aid) {
  if (s.format != WLANFormat::VHT) return SetOutcome::Refused;
  return StoreWLAN(s.partialAid, std::clamp(aid, 0, kWLANMaxPartialAid), aid);
}

SetOutcome SetWLANWindowLength(WLANPageSettings& s, int n) {
  return StoreWLAN(s.windowLength, std::clamp(n, 0, WLANTraits(s.format).maxWindow), n);
}

SetOutcome SetWLANDataSource(WLANPageSettings& s, int source, QString* note) {
  ClearWLANNote(note);
  if (source != kWLANCustomData && !IsWLANPNOrder(source)) return SetOutcome::Refused;
  // Unlike the seed setter, this one stores the choice even if the present seed does not suit it,
  // so the user can change the seed afterwards. Until then the build functions refuse to send.
  s.dataSource = source;
  if (IsWLANPNOrder(source) && WLANSeedStartsAtZero(source, s.dataSeed))
    WLANNote(note, QStringLiteral("%1: data seed %2 starts PN%3 at zero; choose another seed")
                   .arg(WLANPageName(s))
                   .arg(s.dataSeed)
                   .arg(source));
  return SetOutcome::Stored;
}

SetOutcome SetWLANDataSeed(WLANPageSettings& s, int seed, QString* note) {
  ClearWLANNote(note);
  // The absolute value of INT_MIN does not fit an int, so that case is mapped to INT_MAX before
  // std::abs is called.
  const int magnitude = seed == INT_MIN ? INT_MAX : std::abs(seed);
  // Seed 0 starts every register at zero; another seed only the register
  // whose low bits it leaves empty.
  const bool zero = magnitude == 0 || (IsWLANPNOrder(s.dataSource) && WLANSeedStartsAtZero(s.dataSource, magnitude));
  if (zero) {
    WLANNote(note, QStringLiteral("%1: data seed %2 refused; it starts the PN register at zero (all-zero data)")
                   .arg(WLANPageName(s))
                   .arg(seed));
    return SetOutcome::Refused;
  }
  s.dataSeed = magnitude;
  // A change of sign counts as a clamp: -5 is stored as 5 and reported as Clamped.
  return magnitude == seed ? SetOutcome::Stored : SetOutcome::Clamped;
}

SetOutcome SetWLANDataLength(WLANPageSettings& s, int bytes, QString* note) {
  ClearWLANNote(note);
  const WLANFormatTraits& t = WLANTraits(s.format);
  if (!HasWLANHTFields(s)) return StoreWLAN(s.bytes, std::clamp(bytes, t.minBytes, t.maxBytes), bytes);
  // Only the lower limit is applied here; the upper one depends on the MCS and guard interval and
  // comes from the call below.
  s.bytes = std::max(bytes, t.minBytes);
  const SetOutcome re = ReclampWLANBytes(s, note);
  // The second test catches a value raised to the minimum, such as -3 stored as 0, which the upper
  // limit does not report.
  return re == SetOutcome::Clamped || s.bytes != bytes ? SetOutcome::Clamped : SetOutcome::Stored;
}

SetOutcome SetWLANCustomBits(WLANPageSettings& s, const QString& bits, QString* note) {
  ClearWLANNote(note);
  if (bits.size() > kWLANMaxCustomBits) {
    WLANNote(note, QStringLiteral("%1: custom data of %2 bits refused; at most %3")
                   .arg(WLANPageName(s))
                   .arg(bits.size())
                   .arg(kWLANMaxCustomBits));
    return SetOutcome::Refused;
  }
  // The whole text is checked before anything is stored, so a bad character near the end leaves
  // the old bits untouched.
  for (const QChar c : bits) {
    if (c != QLatin1Char('0') && c != QLatin1Char('1')) {
      WLANNote(note, QStringLiteral("%1: custom data refused; it must hold only 0 and 1").arg(WLANPageName(s)));
      return SetOutcome::Refused;
    }
  }
  s.customBits = bits;
  return SetOutcome::Stored;
}

// ---- derived values -----------------------------------------------------------------

int WLANRateCode(const WLANPageSettings& s) { return kWLANNonHTRates[std::clamp(s.mcs, 0, 7)].rateCode; }

// The index is clamped again in each case, so a record whose fields were set directly cannot read
// past a table.
MCSParameter WLANMCSRow(const WLANPageSettings& s) {
  switch (s.format) {
    case WLANFormat::NonHT:
      return wlanNonHTGetMCSInfo(WLANRateCode(s));
    case WLANFormat::HT:
      return MCS_HT_20M[std::clamp(s.mcs, 0, 7)];
    case WLANFormat::VHT:
      return MCS_VHT_20M[std::clamp(s.mcs, 0, 8)];
    case WLANFormat::HE:
      break;
  }
  return MCS_HE_SU_20M[std::clamp(s.mcs, 0, 11)];
}

namespace {

// Selects the timing rule by format; the guard interval matters only on the HT and VHT path. HE
// settings are turned away by the callers, as that packet is not timed here.
WLANPacketTiming WLANTimingOf(const WLANPageSettings& s, int bytes) {
  const MCSParameter row = WLANMCSRow(s);
  if (!HasWLANHTFields(s)) return wlanNonHTTiming(bytes, row);
  return wlanHTVHTTiming(bytes, row, s.guardInterval == GUARD_INTERVAL_SHORT, s.format == WLANFormat::VHT);
}

// Both limits must hold: the 12-bit L-SIG LENGTH cannot exceed 4095, and the packet must not last
// longer than the PPDU limit.
bool WLANFits(const WLANPageSettings& s, int bytes) {
  const WLANPacketTiming t = WLANTimingOf(s, bytes);
  return t.lsigLength <= 4095 && t.txtimeUs <= kWlanMaxPpduMicroseconds;
}

// Bytes the packet actually carries: none when the source is empty.
int WLANPayloadBytes(const WLANPageSettings& s) {
  // An empty custom string gives an empty payload whatever the byte setting says, and the timing
  // has to agree with that.
  return s.dataSource == kWLANCustomData && s.customBits.isEmpty() ? 0 : s.bytes;
}

}  // namespace

int WLANMaxBytes(const WLANPageSettings& s) {
  const WLANFormatTraits& t = WLANTraits(s.format);
  if (IsHE(s)) return t.maxBytes;  // the library's packet has no limit here
  // The packet grows with the payload: the largest count that fits.
  int lo = t.minBytes;
  int hi = t.maxBytes;
  if (WLANFits(s, hi)) return hi;
  // Bisection: hi is known not to fit, and lo is the largest count accepted so far, starting from
  // the format's minimum. For 0 and 65535 the first probe is 32767. The loop ends when the two are
  // neighbours, which makes lo the answer; it relies on a longer payload never giving a shorter
  // packet.
  while (hi - lo > 1) {
    const int mid = lo + (hi - lo) / 2;
    (WLANFits(s, mid) ? lo : hi) = mid;
  }
  return lo;
}

long long WLANPacketSamples(const WLANPageSettings& s) {
  // The library's packet is known only once it is made.
  if (IsHE(s)) return 0;
  return WLANTimingOf(s, WLANPayloadBytes(s)).samples;
}

int WLANFFTSize(const WLANPageSettings& s) {
  if (!IsHE(s)) return static_cast<int>(kWLANSubcarriers);
  return s.bandwidth == WLAN_BW_20MHZ ? 256 : 512;
}

// A 20 MHz HE page plays at 22 MHz. The idle count uses this rate too, so the gap keeps its length
// in seconds.
double WLANDeviceSampleRate(const WLANPageSettings& s) {
  return IsHE(s) ? kWLANHEDeviceRateFactor * s.sampleRate : s.sampleRate;
}

long long WLANIdleSamples(const WLANPageSettings& s) {
  // The count the decimal settings mean (70 us at 20 MS/s is 1400).
  return TruncCount(s.idleInterval * WLANDeviceSampleRate(s));
}

BitVector WLANPayload(const WLANPageSettings& s) {
  BitVector source;
  if (s.dataSource == kWLANCustomData) {
    const QByteArray text = s.customBits.toLatin1();
    source = BitVector(text.size());
    for (int i = 0; i < text.size(); ++i) source[i] = text[i] == '1' ? 1 : 0;
  } else {
    source = GetPNSequence(s.dataSource, static_cast<unsigned>(s.dataSeed));
  }
  const int n = source.Size();
  const int length = 8 * s.bytes;
  // The empty case has to leave here, since a step of n = 0 in the copy loop would never end.
  if (n == 0 || length <= 0) return BitVector();
  if (n == length) return source;
  // The last copy is cut to what remains: 64 bytes are 512 bits, so a 127-bit PN7 period is copied
  // four times (508 bits) and followed by its first 4 bits.
  BitVector payload(length);
  for (int at = 0; at < length; at += n)
    std::copy_n(source.data(), std::min(n, length - at), payload.data() + at);
  return payload;
}

namespace {

// Takes the pattern over and adds only the reason, so fields filled in before the refusal keep
// their values.
WLANPattern Refused(const WLANPageSettings& s, WLANPattern p, const QString& why) {
  p.refusal = QStringLiteral("%1: nothing sent, because %2").arg(QString::fromLatin1(WLANTraits(s.format).name), why);
  return p;
}

}  // namespace

// Checks the settings, makes the payload, hands both to the format's packet builder, then scales
// the packet and appends the gap. `valid` is set only after the last check, so each earlier return
// leaves it untouched and carries a refusal or the cancelled flag instead.
WLANPattern BuildWLANPattern(const WLANPageSettings& s, const BuildControl& control) {
  WLANPattern p;
  if (IsHE(s)) return Refused(s, std::move(p), QStringLiteral("its packet comes from the external waveform library"));
  p.sampleRate = s.sampleRate;
  // The packet sits at -6 dB, so the offset is +6 dB.
  p.levelOffsetDb = -kWLANPatternLevelDb;
  p.playback = PacketPlayback(s.triggerMode == TriggerSingle);
  p.channelFilter = true;
  p.noise = true;
  // Needed although the seed setter refuses such seeds: changing the PN order afterwards can still
  // leave the pair unusable, for instance seed 128 after a switch from PN9 to PN7.
  if (IsWLANPNOrder(s.dataSource) && WLANSeedStartsAtZero(s.dataSource, s.dataSeed))
    return Refused(s, std::move(p),
                   QStringLiteral("data seed %1 starts PN%2 at zero: the payload would be all zeros")
                       .arg(s.dataSeed)
                       .arg(s.dataSource));
  if (s.bandwidth != WLAN_BW_20MHZ) return Refused(s, std::move(p), QStringLiteral("only 20 MHz packets are built"));
  // Can be long for large byte counts, so cancellation is looked at right after it.
  BitVector payload = WLANPayload(s);
  if (control.Cancelled()) {
    p.cancelled = true;
    return p;
  }
  const uint8_t seed = static_cast<uint8_t>(s.scramblerInit & 0xFF);
  const bool shortGI = s.guardInterval == GUARD_INTERVAL_SHORT;
  const auto bw = static_cast<WLAN_Tx_BW>(s.bandwidth);
  WLANBuildStatus status;
  DSP::Vec<c32> packet;
  // Each case moves the payload into its builder, so it must not be read after the switch.
  switch (s.format) {
    case WLANFormat::NonHT: {
      WLAN_NonHT_TxCfg cfg;
      cfg.rateCode = WLANRateCode(s);
      cfg.mcs = wlanNonHTGetMCSInfo(cfg.rateCode);
      cfg.interleave = s.interleave;
      cfg.scramble = s.scramble;
      cfg.scramblerSeed = seed;
      cfg.windowLength = s.windowLength;
      packet = wlanNonHTCreateSignal(cfg, std::move(payload), &status, &control);
      break;
    }
    case WLANFormat::HT: {
      WLAN_HT_TxCfg cfg;
      cfg.mcs = s.mcs;
      cfg.bandwidth = bw;
      cfg.shortGI = shortGI;
      cfg.interleave = s.interleave;
      cfg.scramble = s.scramble;
      cfg.scramblerSeed = seed;
      cfg.windowLength = s.windowLength;
      packet = wlanHTCreateSignal(cfg, std::move(payload), &status, &control);
      break;
    }
    case WLANFormat::VHT: {
      WLAN_VHT_TxCfg cfg;
      cfg.mcs = s.mcs;
      cfg.bandwidth = bw;
      cfg.shortGI = shortGI;
      cfg.groupId = s.groupId;
      cfg.partialAid = s.partialAid;
      cfg.interleave = s.interleave;
      cfg.scramble = s.scramble;
      cfg.scramblerSeed = seed;
      cfg.windowLength = s.windowLength;
      packet = wlanVHTCreateSignal(cfg, std::move(payload), &status, &control);
      break;
    }
    case WLANFormat::HE:
      break;  // refused above
  }
  // Copied before the exits below, so a cancelled or refused pattern still carries the warning.
  p.warning = status.warning;
  // Tested before the error and the empty packet, so that a stop asked for by the user is not
  // reported as a refusal.
  if (status.cancelled || control.Cancelled()) {
    p.cancelled = true;
    return p;
  }
  if (!status.error.isEmpty() || packet.Size() == 0)
    return Refused(s, std::move(p), status.error.isEmpty() ? QStringLiteral("the packet is empty") : status.error);
  // Scaled while it is still the packet alone; with the gap included, the level would depend on
  // the idle interval.
  packet = wlan_NormalizeSignal(std::move(packet), kWLANPatternLevelDb);
  const long long idle = WLANIdleSamples(s);
  // Summed as long long because the vector's size is an int; the check below must come before the
  // cast.
  const long long total = packet.Size() + idle;
  if (total > INT_MAX) return Refused(s, std::move(p), QStringLiteral("a pattern of %1 samples is too long").arg(total));
  p.packetSamples = packet.Size();
  p.valid = true;
  // Without a gap the packet itself becomes the pattern and the copy is saved.
  if (idle == 0) {
    p.samples = std::move(packet);
    return p;
  }
  // One allocation of the whole pattern; the packet is released on return.
  p.samples = DSP::Vec<c32>(static_cast<int>(total));
  DSP::Copy(packet.ptr(), p.samples.ptr(), packet.Size());
  // The zeros begin right behind the copied packet and fill the rest of the allocation.
  DSP::Zero(p.samples.ptr() + packet.Size(), static_cast<int>(idle));
  return p;
}

// ---- 802.11ax ----------------------------------------------------------------------

const char* WLANHEBandwidthText(const WLANPageSettings& s) { return s.bandwidth == WLAN_BW_20MHZ ? "CBW20" : "CBW40"; }

const char* WLANHECodingText(const WLANPageSettings& s) { return s.coding == WLAN_FEC_LDPC ? "LDPC" : "BCC"; }

const char* WLANHERequestedCodingText(const WLANPageSettings& s) {
  // The page's own choice is left as it is, so BCC comes back into effect when the MCS and
  // bandwidth allow it again.
  if (s.mcs >= 10 || s.bandwidth != WLAN_BW_20MHZ) return "LDPC";
  return WLANHECodingText(s);
}

// Must be read together with WLANHELTFSize: indexes 0 and 1 share 0.8 us and differ only in the
// LTF size, 1 and 2.
double WLANHEGuardIntervalUs(int index) {
  switch (index) {
    case 0:
    case 1:
      return 0.8;
    case 2:
      return 1.6;
    default:
      return 3.2;
  }
}

// Indexes 1 and 2 share size 2 and differ in the guard interval; index 3, the preset, gives 4 with
// 3.2 us.
int WLANHELTFSize(int index) {
  switch (index) {
    case 0:
      return 1;
    case 1:
    case 2:
      return 2;
    default:
      return 4;
  }
}

// Unlike WLANPayload, this does not repeat or cut the source: PN7 gives 127 entries whatever the
// byte count. There is one bit per element.
std::vector<std::uint8_t> WLANHEPayloadBits(const WLANPageSettings& s) {
  std::vector<std::uint8_t> out;
  if (s.dataSource == kWLANCustomData) {
    out.reserve(static_cast<std::size_t>(s.customBits.size()));
    for (const QChar c : s.customBits) out.push_back(c == QLatin1Char('1') ? 1 : 0);
    return out;
  }
  const BitVector pn = GetPNSequence(s.dataSource, static_cast<unsigned>(s.dataSeed));
  out.resize(static_cast<std::size_t>(pn.Size()));
  for (int i = 0; i < pn.Size(); ++i) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(pn[i]);
  return out;
}

// Translates the record into the library's terms. The single guard interval index is split into a
// time and an LTF size, and the coding is the one requested, which may differ from the one the
// page shows.
WLANaxRequest WLANHERequestOf(const WLANPageSettings& s) {
  WLANaxRequest r;
  r.bandwidth = WLANHEBandwidthText(s);
  r.mcs = s.mcs;
  r.coding = WLANHERequestedCodingText(s);
  r.guardIntervalUs = WLANHEGuardIntervalUs(s.guardInterval);
  r.ltfSize = WLANHELTFSize(s.guardInterval);
  r.scramblerInit = s.scramblerInit;
  r.windowLength = s.windowLength;
  r.payloadBits = WLANHEPayloadBits(s);
  r.payloadBytes = s.bytes;
  return r;
}

// The HE counterpart of BuildWLANPattern: the library makes the packet, and FinishLibraryWaveform
// does the scaling and adds the gap. The sample rate and level are not set here, as that call
// receives the rate and the pattern.
WLANPattern BuildWLANHEPattern(const WLANPageSettings& s, const WaveformLibrary& library, const BuildControl& control) {
  WLANPattern p;
  p.playback = PacketPlayback(s.triggerMode == TriggerSingle);
  p.channelFilter = true;
  p.noise = true;
  if (!IsHE(s)) return Refused(s, std::move(p), QStringLiteral("only the 802.11ax packet comes from the library"));
  // Checked before the library is called, so no time is spent on a packet that would not be sent.
  if (IsWLANPNOrder(s.dataSource) && WLANSeedStartsAtZero(s.dataSource, s.dataSeed))
    return Refused(s, std::move(p),
                   QStringLiteral("data seed %1 starts PN%2 at zero: the payload would be all zeros")
                       .arg(s.dataSeed)
                       .arg(s.dataSource));
  std::vector<c32> packet = library.GenWLANax(WLANHERequestOf(s));
  // The library call is not given the control, so a stop requested while it runs takes effect only
  // here.
  if (control.Cancelled()) {
    p.cancelled = true;
    return p;
  }
  // The size has to be taken before the packet is moved away in the next statement.
  p.packetSamples = static_cast<long long>(packet.size());
  FinishLibraryWaveform(std::move(packet), WLANDeviceSampleRate(s), WLANIdleSamples(s), WLANPageName(s), p);
  return p;
}
