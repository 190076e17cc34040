/*
 * Stores an OFDM configuration in the current QSettings group, reads it back, decides whether one
 * is acceptable and supplies two ready-made ones. Saving and loading must agree on key names and
 * array nesting, because a missing key silently falls back to a default. Loading passes through
 * ReadInto and then CheckOFDMConfiguration, and replaces the record only when both succeed. The
 * waveform builder runs the same check, so the limits enforced here also bound its buffer sizes.
 * The built-in configurations share one numerology and take their training values from tables
 * built on first use.
 */
#include "generators/ofdm_config.h"

#include <QSettings>

#include <algorithm>
#include <cmath>

#include "generators/wlan_ofdm.h"

// Starts the custom constellation as BPSK, so switching a new resource to DigitalModCustom begins
// from that constellation.
OFDMResource::OFDMResource() : CustomMod(GetIQModulation(DigitalModBPSK)) {}

// ---- file ----------------------------------------------------------------------------------

void OFDMConfiguration::Save(QSettings& settings) const {
  // Load refuses any value other than 1, so a change of this number must be made there too.
  settings.setValue("Version", 1);
  settings.setValue("FFTSize", FFTSize);
  settings.setValue("SampleRate", SampleRate);
  settings.setValue("GuardCarriersLeft", GuardCarriersLeft);
  settings.setValue("GuardCarriersRight", GuardCarriersRight);
  settings.setValue("SymbolCount", SymbolCount);
  settings.setValue("GuardInterval", GuardInterval);
  settings.setValue("NullDC", NullDC);
  settings.setValue("Windowed", Windowed);
  settings.setValue("WindowLength", WindowLength);
  // An empty list still writes the array's size (0), so a later load empties
  // the list instead of keeping what the reader had.
  settings.beginWriteArray("Resource", static_cast<int>(resources.size()));
  for (std::size_t i = 0; i < resources.size(); ++i) {
    const OFDMResource& r = resources[i];
    settings.setArrayIndex(static_cast<int>(i));
    settings.setValue("ID", r.ID);
    settings.setValue("Enabled", r.Enabled);
    settings.setValue("Name", r.Name);
    // Only the text of a range is stored; ReadInto rebuilds its list of values with
    // CreateCustomRange.
    settings.setValue("SymbolRange", r.SymbolRange.text);
    settings.setValue("SubcarrierIndices", r.SubcarrierIndices.text);
    settings.setValue("Modulation", r.Modulation);
    SaveCustomMod(r.CustomMod, settings);
    settings.setValue("Scalar", r.Scalar);
    settings.setValue("DataType", r.DataType);
    settings.beginWriteArray("UserIQ", static_cast<int>(r.UserIQ.size()));
    for (std::size_t j = 0; j < r.UserIQ.size(); ++j) {
      settings.setArrayIndex(static_cast<int>(j));
      settings.setValue("I", static_cast<double>(r.UserIQ[j].real()));
      settings.setValue("Q", static_cast<double>(r.UserIQ[j].imag()));
    }
    // Closes the inner array, so that the two keys below land in resource i again and not in its
    // last I/Q entry.
    settings.endArray();
    settings.setValue("BitSelect", r.BitSelect);
    settings.setValue("UserBits", r.UserBits);
  }
  settings.endArray();
}

namespace {

// Reads into `c` (whose values are the defaults); false with `error` set when
// an array is larger than anything this program writes, before anything is
// allocated for it.
bool ReadInto(QSettings& settings, OFDMConfiguration& c, QString& error) {
  // Each scalar falls back to the value already in `c` when its key is absent. Text that is not a
  // number converts to 0, which for a field such as FFTSize is then refused by
  // CheckOFDMConfiguration.
  c.FFTSize = settings.value("FFTSize", c.FFTSize).toInt();
  c.SampleRate = settings.value("SampleRate", c.SampleRate).toDouble();
  c.GuardCarriersLeft = settings.value("GuardCarriersLeft", c.GuardCarriersLeft).toInt();
  c.GuardCarriersRight = settings.value("GuardCarriersRight", c.GuardCarriersRight).toInt();
  c.SymbolCount = settings.value("SymbolCount", c.SymbolCount).toInt();
  c.GuardInterval = settings.value("GuardInterval", c.GuardInterval).toDouble();
  c.NullDC = settings.value("NullDC", c.NullDC).toBool();
  c.Windowed = settings.value("Windowed", c.Windowed).toBool();
  c.WindowLength = settings.value("WindowLength", c.WindowLength).toDouble();

  // A missing array reads as size 0, so the list ends up empty rather than keeping its earlier
  // entries.
  const int n = settings.beginReadArray("Resource");
  if (n < 0 || n > kOFDMMaxResources) {
    settings.endArray();
    error = QStringLiteral("OFDM configuration holds %1 resources (at most %2)").arg(n).arg(kOFDMMaxResources);
    return false;
  }
  // Entries that survive the resize still hold the caller's resources, and these serve as defaults
  // for missing keys; added entries start from the constructor's defaults.
  c.resources.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    settings.setArrayIndex(i);
    OFDMResource& r = c.resources[static_cast<std::size_t>(i)];
    // ID and Enabled do not fall back to the existing entry: a missing ID becomes the list
    // position and a missing Enabled means true.
    r.ID = settings.value("ID", i).toInt();
    r.Enabled = settings.value("Enabled", true).toBool();
    r.Name = settings.value("Name", r.Name).toString();
    r.SymbolRange = CreateCustomRange(settings.value("SymbolRange", r.SymbolRange.text).toString());
    r.SubcarrierIndices = CreateCustomRange(settings.value("SubcarrierIndices", r.SubcarrierIndices.text).toString());
    r.Modulation = settings.value("Modulation", r.Modulation).toInt();
    LoadCustomMod(r.CustomMod, settings);
    r.Scalar = settings.value("Scalar", r.Scalar).toDouble();
    r.DataType = settings.value("DataType", r.DataType).toInt();
    const int m = settings.beginReadArray("UserIQ");
    if (m < 0 || m > kOFDMMaxUserIQ) {
      // Both open arrays, UserIQ and then Resource, must be closed before leaving, or the caller's
      // settings object would stay inside them.
      settings.endArray();
      settings.endArray();
      error = QStringLiteral("OFDM resource %1 holds %2 I/Q values (at most %3)").arg(i + 1).arg(m).arg(kOFDMMaxUserIQ);
      return false;
    }
    r.UserIQ.resize(static_cast<std::size_t>(m), c32(0.0f, 0.0f));
    for (int j = 0; j < m; ++j) {
      settings.setArrayIndex(j);
      c32& v = r.UserIQ[static_cast<std::size_t>(j)];
      const double re = settings.value("I", static_cast<double>(v.real())).toDouble();
      const double im = settings.value("Q", static_cast<double>(v.imag())).toDouble();
      v = c32(static_cast<float>(re), static_cast<float>(im));
    }
    settings.endArray();
    r.BitSelect = settings.value("BitSelect", r.BitSelect).toInt();
    r.UserBits = settings.value("UserBits", r.UserBits).toString();
  }
  settings.endArray();
  return true;
}

}  // namespace

// Clears `error` first, so a false return with an empty text means the version was missing or
// different, while any other refusal carries a sentence.
bool OFDMConfiguration::Load(QSettings& settings, QString* error) {
  if (error != nullptr) error->clear();
  if (settings.value("Version", 0).toInt() != 1) return false;
  // Read into a copy: a file this program cannot build safely leaves the
  // configuration exactly as it was.
  OFDMConfiguration read = *this;
  QString problem;
  // The order matters: when ReadInto fails, the short circuit keeps its message in `problem`; when
  // it succeeds, the result of the check is assigned there and an empty text means acceptance.
  if (!ReadInto(settings, read, problem) || !(problem = CheckOFDMConfiguration(read)).isEmpty()) {
    if (error != nullptr) *error = problem;
    return false;
  }
  *this = std::move(read);
  return true;
}

// ---- limits --------------------------------------------------------------------------------

bool IsOFDMFFTSize(int n) {
  // Doubling from 16 visits 16, 32, 64 and so on up to 2048, so zero, negative values and sizes
  // between the powers of two fall through to false.
  for (int size = kOFDMMinFFTSize; size <= kOFDMMaxFFTSize; size *= 2)
    if (n == size) return true;
  return false;
}

namespace {

bool InUnit(double v) { return std::isfinite(v) && v >= 0.0 && v <= 1.0; }

// Relies on the enumerators from DigitalModBPSK to DigitalMod2ASK forming one run. The waveform
// builder casts the accepted number to DigitalMod, so a new modulation outside that run has to be
// added here.
bool IsKnownModulation(int m) { return (m >= DigitalModBPSK && m <= DigitalMod2ASK) || m == DigitalModCustom; }

bool IsKnownBitSelect(int b) { return b == 9 || b == 15 || b == 23 || b == -1; }

// An empty text passes, as it does in the built-in resources, which clear their custom bits.
bool IsBitText(const QString& text) {
  for (const QChar ch : text)
    if (ch != QLatin1Char('0') && ch != QLatin1Char('1')) return false;
  return true;
}

bool AllFinite(const std::vector<c32>& values) {
  return std::all_of(values.begin(), values.end(),
                     [](const c32& v) { return std::isfinite(v.real()) && std::isfinite(v.imag()); });
}

}  // namespace

// Tests run in a fixed order and the first failure is returned. Disabled resources are checked
// like enabled ones.
QString CheckOFDMConfiguration(const OFDMConfiguration& c) {
  if (!IsOFDMFFTSize(c.FFTSize))
    return QStringLiteral("OFDM FFT size %1 is not one of 16, 32, ..., 2048").arg(c.FFTSize);
  if (!std::isfinite(c.SampleRate) || c.SampleRate < kOFDMMinSampleRate || c.SampleRate > kOFDMMaxSampleRate)
    return QStringLiteral("OFDM sample rate %1 is outside 12.5 kHz to 54 MHz").arg(c.SampleRate);
  // The guard limits derive from the FFT size, so that must be validated first. With 64 points
  // each guard count may be 0 to 31; even 31 on both sides leaves 64 - 62 = 2 columns.
  const int half = c.FFTSize / 2;
  if (c.GuardCarriersLeft < 0 || c.GuardCarriersLeft >= half || c.GuardCarriersRight < 0 ||
      c.GuardCarriersRight >= half)
    return QStringLiteral("OFDM guard carriers %1 and %2 must each lie from 0 to %3")
        .arg(c.GuardCarriersLeft)
        .arg(c.GuardCarriersRight)
        .arg(half - 1);
  // With the FFT size and guard fraction also bounded, the longest waveform is 16384 x (2048 +
  // 2048) = 67108864 samples, which fits the int lengths used by the waveform builder.
  if (c.SymbolCount < kOFDMMinSymbols || c.SymbolCount > kOFDMMaxSymbols)
    return QStringLiteral("OFDM symbol count %1 is outside 1 to 16384").arg(c.SymbolCount);
  if (!InUnit(c.GuardInterval)) return QStringLiteral("OFDM guard interval is outside 0 to 100 %");
  if (!InUnit(c.WindowLength)) return QStringLiteral("OFDM window length is outside 0 to 100 %");
  if (c.resources.size() > static_cast<std::size_t>(kOFDMMaxResources))
    return QStringLiteral("OFDM configuration holds more than %1 resources").arg(kOFDMMaxResources);
  for (std::size_t i = 0; i < c.resources.size(); ++i) {
    const OFDMResource& r = c.resources[i];
    // Numbered from 1 for the reader. In the returns below, arg() binds to the literal before the
    // + joins the texts, so a resource name containing "%1" is not altered by it.
    const QString which = QStringLiteral("OFDM resource %1 (\"%2\")").arg(i + 1).arg(r.Name);
    if (!IsKnownModulation(r.Modulation)) return which + QStringLiteral(" has unknown modulation %1").arg(r.Modulation);
    if (r.DataType != OFDMDataBits && r.DataType != OFDMDataIQ)
      return which + QStringLiteral(" has unknown data type %1").arg(r.DataType);
    if (!IsKnownBitSelect(r.BitSelect)) return which + QStringLiteral(" has unknown bit source %1").arg(r.BitSelect);
    if (r.UserBits.size() > kOFDMMaxUserBits || !IsBitText(r.UserBits))
      return which + QStringLiteral(" has custom bits other than 0 and 1");
    if (!std::isfinite(r.Scalar)) return which + QStringLiteral(" has a scalar that is not a number");
    if (r.UserIQ.size() > static_cast<std::size_t>(kOFDMMaxUserIQ) || !AllFinite(r.UserIQ))
      return which + QStringLiteral(" has I/Q values that are not finite numbers");
    // Checked even when Modulation is not DigitalModCustom, so a later switch to the custom
    // constellation finds finite points.
    if (r.CustomMod.points.size() > static_cast<std::size_t>(kMaxCustomModEntries) || !AllFinite(r.CustomMod.points))
      return which + QStringLiteral(" has a custom constellation that is not finite");
  }
  return QString();
}

// ---- identifiers ---------------------------------------------------------------------------

void setListIDs(std::vector<OFDMResource>& resources) {
  for (std::size_t i = 0; i < resources.size(); ++i) resources[i].ID = static_cast<int>(i);
}

// Gaps are not reused: IDs 0, 1 and 5 give 6.
int getNextListID(const std::vector<OFDMResource>& resources) {
  int largest = 0;
  for (const OFDMResource& r : resources) largest = std::max(largest, r.ID);
  return largest + 1;
}

// ---- built-in configurations ---------------------------------------------------------------

namespace {

// Takes the 53 middle entries of a 64-entry table whose DC sits at index 32: k = -26 reads entry 6
// into slot 0, k = 0 goes to slot 26 and k = 26 reads entry 58 into slot 52.
std::vector<c32> CentredTable(const std::array<c32, 64>& centred, bool rotate) {
  std::vector<c32> t(53);
  for (int k = -26; k <= 26; ++k) {
    c32 v = centred[static_cast<std::size_t>(k + 32)];
    if (rotate) {
      // j^(-k): k mod 4 = 0 -> 1, 1 -> -j, 2 -> -1, 3 -> j.
      static const c32 kTurn[4] = {c32(1, 0), c32(0, -1), c32(-1, 0), c32(0, 1)};
      // The remainder of a negative k is negative in C++, so 4 is added before reducing again: k =
      // -26 gives -2, then 2, which selects -1.
      v *= kTurn[((k % 4) + 4) % 4];
    }
    t[static_cast<std::size_t>(k + 26)] = v;
  }
  return t;
}

// The 52 values of a 53-value table without its DC entry.
std::vector<c32> WithoutDC(const std::vector<c32>& table) {
  // Slots 0 to 25 are subcarriers -26 to -1 and slots 27 to 52 are 1 to 26, the same order as the
  // range text the training resources use; the I/Q values are matched to cells purely by order.
  std::vector<c32> list(table.begin(), table.begin() + 26);
  list.insert(list.end(), table.begin() + 27, table.end());
  return list;
}

// Leaves ID at 0, so callers run setListIDs once the list is complete.
OFDMResource Resource(const char* name, const char* symbols, const char* subcarriers, int dataType, int modulation,
                      int bitSelect) {
  OFDMResource r;
  r.Enabled = true;
  r.Name = QString::fromLatin1(name);
  r.SymbolRange = CreateCustomRange(QString::fromLatin1(symbols));
  r.SubcarrierIndices = CreateCustomRange(QString::fromLatin1(subcarriers));
  r.DataType = dataType;
  r.Modulation = modulation;
  r.BitSelect = bitSelect;
  r.UserBits.clear();
  return r;
}

// The guards leave 64 - 6 - 5 = 53 columns, exactly subcarriers -26 to 26. The prefix is 0.25 x 64
// = 16 samples, making 80 samples or 4 us per symbol at 20 MHz, and the window transition is 0.5 x
// 16 = 8 samples.
OFDMConfiguration Numerology(int symbols) {
  OFDMConfiguration c;
  c.FFTSize = 64;
  c.SampleRate = 20e6;
  c.GuardCarriersLeft = 6;
  c.GuardCarriersRight = 5;
  c.SymbolCount = symbols;
  c.GuardInterval = 0.25;
  c.NullDC = true;
  c.Windowed = true;
  c.WindowLength = 0.5;
  return c;
}

}  // namespace

const std::vector<c32>& wlan80211a_preamble_short() {
  static const std::vector<c32> table = CentredTable(wlan_L_SFT_20M, false);
  return table;
}
const std::vector<c32>& wlan80211a_preamble_long_1() {
  // Turning subcarrier k by j^(-k) delays the 64-sample symbol cyclically by 16 samples. Before
  // windowing, this symbol with its 16-sample prefix followed by the unrotated one with its own
  // therefore reads as the last 32 samples of the long sequence and then two complete copies: 32 +
  // 64 + 64 = 160 samples.
  static const std::vector<c32> table = CentredTable(wlan_L_LTF, true);
  return table;
}
const std::vector<c32>& wlan80211a_preamble_long_2() {
  static const std::vector<c32> table = CentredTable(wlan_L_LTF, false);
  return table;
}

OFDMConfiguration GetOFDMConfig_Simple() {
  OFDMConfiguration c = Numerology(16);
  // The range includes 0, so each symbol draws 53 points from the bit source, and the one placed
  // at DC is then blanked by NullDC.
  c.resources.push_back(Resource("Data", "1:16", "-26:26", OFDMDataBits, DigitalModQAM16, 15));
  setListIDs(c.resources);
  return c;
}

OFDMConfiguration GetOFDMConfig_80211A() {
  OFDMConfiguration c = Numerology(24);
  static const char* const kTraining = "-26:-1,1:26";
  // Leaves out 0 and the pilot positions -21, -7, 7 and 21, giving 5 + 13 + 6 = 24 subcarriers on
  // each side and 48 in total.
  static const char* const kData = "-26:-22,-20:-8,-6:-1,1:6,8:20,22:26";
  // The builder ignores the modulation and bit source of an I/Q resource, but
  // CheckOFDMConfiguration still tests them, so they must be valid.
  c.resources.push_back(Resource("L-STF", "1:2", kTraining, OFDMDataIQ, DigitalModBPSK, 9));
  // These 52 values fill one symbol; the value source wraps round at the end of its list, so the
  // second symbol repeats them.
  c.resources.back().UserIQ = WithoutDC(wlan80211a_preamble_short());
  c.resources.push_back(Resource("L-LTF 1", "3", kTraining, OFDMDataIQ, DigitalModBPSK, 9));
  c.resources.back().UserIQ = WithoutDC(wlan80211a_preamble_long_1());
  c.resources.push_back(Resource("L-LTF 2", "4", kTraining, OFDMDataIQ, DigitalModBPSK, 9));
  c.resources.back().UserIQ = WithoutDC(wlan80211a_preamble_long_2());
  c.resources.push_back(Resource("L-SIG", "5", kData, OFDMDataBits, DigitalModBPSK, 9));
  // Labelled QPSK on the page; the payload has always been QAM16.
  c.resources.push_back(Resource("Payload", "6:24", kData, OFDMDataBits, DigitalModQAM16, 9));
  // Covers the L-SIG symbol and all payload symbols, on subcarriers that kData leaves free, so
  // list order does not decide which resource wins a cell.
  c.resources.push_back(Resource("Pilots", "5:24", "-21,-7,7,21", OFDMDataBits, DigitalModBPSK, 9));
  setListIDs(c.resources);
  return c;
}
