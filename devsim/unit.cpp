// The unit model: vendor requests, flash, clock generator, synthesiser and
// the command-word decoder.

#include <libusb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "sim.h"
#include "synth_decode.h"

namespace devsim {
namespace {

// Plays the device end of a USB link in memory: control transfers, bulk-in reads and bulk-out
// words each change the state of one Unit, and nearly every accepted step becomes an event.
// Control parses vendor requests, ReadBulkIn hands out the flash page that Control staged, and
// ExecuteWords runs a transfer of command words through DecodeWords. Synthesiser frames from both
// routes meet in LmxFrame. Sample position and tick form the shared time line: an event takes
// their values when it is created, so code must create it before or after advancing them on
// purpose.
constexpr std::size_t kMaxEvents = 1u << 20;
constexpr int kMaxTransferBytes = 1 << 20;
constexpr int kTransferGranule = 32768;

// Assembled byte by byte, so neither host byte order nor the alignment of p matters: 0B 00 04 00
// gives 0x0004000B.
std::uint32_t LoadLe32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

void StoreLe32(std::uint32_t v, std::uint8_t* p) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
  p[2] = std::uint8_t(v >> 16);
  p[3] = std::uint8_t(v >> 24);
}

// Masks first, so callers may pass a shifted word with higher bits still set. 0x7FF gives 2047,
// 0x800 gives -2048 and 0xFFF gives -1.
int SignExtend12(std::uint32_t v) {
  v &= 0xFFF;
  return (v & 0x800) ? int(v) - 0x1000 : int(v);
}

// Firmware of the USB controller: fixed, recognisable, never all 0xFF.
void FillFirmware(std::vector<std::uint8_t>& flash) {
  // A xorshift generator with a fixed start gives the same bytes on every run. The start must not
  // be zero, because zero would stay zero for ever.
  std::uint32_t x = 0x2545F491u;
  for (int i = 0; i < kFirmwarePages * kFlashPageBytes; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    flash[i] = std::uint8_t(x);
  }
  // Seven characters without the terminating zero; the byte after them stays generated data.
  std::memcpy(flash.data(), "FX3 PXG", 7);
}

// VCO core table of the LMX2594 data sheet (core 1..7).
struct Core {
  // Range limits in MHz. The cMin and aMin values belong to fMin, not to the smaller number: core
  // 1 goes from 164 at 7500 down to 12 at 8600.
  double fMin, fMax;
  int cMin, cMax, aMin, aMax;
};
// Ordered by frequency without gaps, which the search in LmxFrame relies on when it compares upper
// limits only.
constexpr Core kCores[7] = {{7500, 8600, 164, 12, 299, 240},   {8600, 9800, 165, 16, 356, 247},
                            {9800, 10800, 158, 19, 324, 224},  {10800, 11960, 140, 0, 383, 244},
                            {11960, 12900, 183, 36, 205, 146}, {12900, 13900, 155, 6, 242, 163},
                            {13900, 15000, 175, 19, 323, 244}};

// The rule of the control event's rf_on field: RF off is path code 12 with
// the band bits reduced to 0x0100.
bool ControlRfOn(std::uint32_t payload) {
  // Both conditions must hold: payload 0x010C means off, while 0x020C and 0x010B mean on.
  return !((payload & 0xF) == 12 && (payload & 0x0F00) == 0x0100);
}

// RF frequency of a PXG52 on the path its command words chose: band bits 1
// take the half-band stage, the above-14-GHz path frame the doubler. Band
// bits 0 are the low-frequency path, which bypasses the synthesiser (-1).
double Pxg52RfHz(const std::uint16_t* regs, std::uint32_t payload, std::uint32_t pathFrame) {
  const unsigned band = (payload >> 8) & 3;
  if (band == 0) return -1.0;
  // Bands 2 and 3 skip the half-band stage. The doubler is tested separately, and only this exact
  // path frame selects it.
  return devsim_synth_frequency52_hz(regs, band == 1, pathFrame == 0x0602B6);
}

// The integer part has 19 bits, the low three of register 34 above register 36; numerator and
// denominator have 32 bits each. With N = 50 and a fraction of 1/2 the result is 160 * 50.5 = 8080
// MHz. A zero denominator drops the fraction instead of dividing by it.
double VcoMHz(const std::array<std::uint16_t, kLmxRegisterCount>& r) {
  const double n = double(r[36] | (std::uint32_t(r[34] & 7) << 16));
  const double num = double(r[43] | (std::uint32_t(r[42]) << 16));
  const double den = double(r[39] | (std::uint32_t(r[38]) << 16));
  return 160.0 * (n + (den > 0 ? num / den : 0.0));
}

}  // namespace

Unit::Unit(const UnitSpec& spec, const Faults& f, Pace p, const std::string& capturePrefix,
           std::uint64_t limit)
    : model(spec.model), serial(spec.serial), faults(f), pace(p), captureLimit(limit) {
  // Starts as erased flash, all 0xFF. The firmware goes in next and the calibration image last, so
  // the image would win where both wrote the same bytes.
  flash.assign(std::size_t(FlashPages(model)) * kFlashPageBytes, 0xFF);
  FillFirmware(flash);
  WriteCalImage(model, spec.cal, flash);
  if (!capturePrefix.empty()) {
    const std::string base = capturePrefix + "-" + serial;
    iqFile.reset(std::fopen((base + ".iq").c_str(), "wb"));
    eventFile.reset(std::fopen((base + ".jsonl").c_str(), "w"));
    // A failed open is reported but does not stop the unit. Each file is tested on its own later,
    // so one can still be written without the other.
    if (!iqFile || !eventFile)
      std::fprintf(stderr, "devsim: cannot create capture files %s.*\n", base.c_str());
  }
}

Event Unit::NewEvent(const char* kind) const {
  Event e;
  e.kind = kind;
  e.sample = sampleIndex;
  e.tick = tick;
  return e;
}

void Unit::Log(Event e) {
  // Nobody reads it: not even its text is made (this runs under the unit's
  // lock, on the sender's path).
  if (!keepEvents && (!eventFile || eventsFull)) return;
  std::string j = "{\"ev\":\"" + e.kind + "\",\"sample\":" + std::to_string(e.sample) +
                  ",\"tick\":" + std::to_string(e.tick);
  for (const auto& kv : e.fields) {
    char num[64];
    // Whole numbers below 9e15 are exact in a double and print without exponent or fraction. Other
    // finite values get 17 digits, enough to read back the same double, and infinities or NaN
    // become null because JSON has no form for them.
    if (std::isfinite(kv.second) && kv.second == std::floor(kv.second) && std::fabs(kv.second) < 9e15)
      std::snprintf(num, sizeof num, "%.0f", kv.second);
    else if (std::isfinite(kv.second))
      std::snprintf(num, sizeof num, "%.17g", kv.second);
    else
      std::snprintf(num, sizeof num, "null");
    j += ",\"" + kv.first + "\":" + num;
  }
  j += "}";
  e.json = j;
  if (eventFile && !eventsFull) {
    const std::uint64_t line = j.size() + 1;
    // The last line that fits says why the file ends there.
    static const std::string kStop = "{\"ev\":\"capture_limit\",\"file\":\"jsonl\"}\n";
    // An ordinary line is accepted only if the 38-byte stop line still fits after it. With a limit
    // of 1000 and 900 bytes written, a 62-byte line passes and a 63-byte line ends the file. Thus
    // the stop line is left out only when the limit itself is below 38.
    if (eventBytes + line + kStop.size() > captureLimit) {
      eventsFull = true;
      if (eventBytes + kStop.size() <= captureLimit) {
        std::fputs(kStop.c_str(), eventFile.get());
        eventBytes += kStop.size();
      }
      std::fflush(eventFile.get());
    } else {
      std::fputs(j.c_str(), eventFile.get());
      std::fputc('\n', eventFile.get());
      eventBytes += line;
      // Outside a bulk transfer each event reaches the file at once; inside one, ExecuteWords
      // flushes at the end.
      if (!inBulk) std::fflush(eventFile.get());
    }
  }
  if (!keepEvents) return;
  // The in-memory list keeps the oldest events and counts those beyond the cap. The file has its
  // own limit and is not affected by this one.
  if (events.size() < kMaxEvents)
    events.push_back(std::move(e));
  else
    ++droppedEvents;
}

void Unit::CaptureSamples(const std::uint8_t* words, int n) {
  if (iqFull) return;
  // Whole samples only, up to the limit; at the instant pace the unit would
  // otherwise fill the disk in a minute.
  const std::uint64_t room = (captureLimit - iqBytes) / 4;
  // With room for 3 samples and a packet of 5, three are written and the event below points at
  // sampleIndex + 3, the first one lost. This needs the caller to advance sampleIndex only
  // afterwards.
  const std::uint64_t take = std::min<std::uint64_t>(room, std::uint64_t(n));
  if (take > 0) {
    std::fwrite(words, 4, std::size_t(take), iqFile.get());
    iqBytes += take * 4;
  }
  // A packet that fills the file exactly does not count as cut; the limit event comes with the
  // next packet.
  if (take < std::uint64_t(n)) {
    iqFull = true;
    Event e = NewEvent("capture_limit");
    e.sample = sampleIndex + take;
    e.fields = {{"bytes", double(iqBytes)}, {"limit", double(captureLimit)}};
    Log(std::move(e));
  }
}

// Temperature is sign and magnitude in sixteenths: -2.5 gives 40, so 0x1028. The magnitude is
// capped at 4095 to stay within 12 bits and clear of the sign in bit 12, the waveform ID in bit 14
// and the flag in bit 15. A value that rounds to zero carries no sign.
std::uint16_t Unit::StatusWord() const {
  double mag = std::fabs(temperature) * 16.0;
  if (!(mag <= 4095.0)) mag = 4095.0;  // also catches NaN
  std::uint16_t s = std::uint16_t(std::lround(mag));
  if (temperature < 0 && s != 0) s |= 0x1000;
  if (waveformId) s |= 0x4000;
  if (statusFlag) s |= 0x8000;
  return s;
}

// The multiplier is register 30 plus a fraction of two 32-bit register pairs, and bit 3 of
// register 47 picks a divider of 5 instead of 4. With a multiplier of 50, no fraction, divider 4
// and register 72 at 4, the clock is 80 MHz * 50 / 16 = 250 MHz. Zero means that the registers do
// not yet define a clock.
double Unit::DacClockHz() const {
  const int d = cdce[72];
  const int p = (cdce[47] & 0x0008) ? 5 : 4;
  const double den = double((std::uint32_t(cdce[34]) << 16) | cdce[33]);
  const double num = double((std::uint32_t(cdce[32]) << 16) | cdce[31]);
  if (d == 0 || den == 0) return 0.0;
  return 80e6 * (double(cdce[30]) + num / den) / (p * d);
}

// Converts with the clock as it is set now, even if the ticks passed under another setting;
// without a clock the result is 0.
double Unit::DurationSeconds(std::uint64_t ticks) const {
  const double clock = DacClockHz();
  return clock > 0 ? double(ticks) / clock : 0.0;
}

// The early return keeps repeated calls from logging a second event.
void Unit::Unplug() {
  if (unplugged) return;
  unplugged = true;
  Log(NewEvent("unplugged"));
}

void Unit::LmxFrame(std::uint32_t frame, const char* via) {
  const int addr = int((frame >> 16) & 0x7F);
  const std::uint16_t data = std::uint16_t(frame);
  // Bit 23 marks a read. The value asked for becomes visible one read frame later, so a caller
  // sends two read frames before request 0xBE returns the first register.
  if (frame & 0x800000) {
    // The bridge shifts a register out while the next read frame goes in.
    lmxReadback = lmxPending;
    // The value is copied now, so a later write to the register does not change the pending
    // answer. Addresses past the register file read as 0.
    lmxPending = addr < kLmxRegisterCount ? (std::uint32_t(addr) << 16 | lmx[addr]) : 0;
    return;
  }
  Event e = NewEvent("lmx");
  e.fields = {{"reg", addr}, {"value", data}, {"bulk", std::strcmp(via, "bulk") == 0 ? 1 : 0}};
  Log(std::move(e));
  // The write was logged before this check, so a frame to an address outside the register file
  // shows in the events but changes nothing.
  if (addr >= kLmxRegisterCount) return;
  lmx[addr] = data;
  // Only a write to register 0 with bit 3 set calibrates, using the other registers as they stand.
  // The divider registers must therefore be written first.
  if (addr == 0 && (data & 0x0008)) {
    // Calibration start: the VCO settles on the core the data sheet assigns.
    const double vco = VcoMHz(lmx);
    // Takes the first core whose upper limit lies above the frequency, so exactly 8600 MHz belongs
    // to core 2. Anything at or above 13900 falls through to core 7.
    int core = 7;
    for (int i = 0; i < 6; ++i)
      if (vco < kCores[i].fMax) { core = i + 1; break; }
    const Core& c = kCores[core - 1];
    // Position within the core, held to 0..1 for frequencies outside the table. For 8080 MHz in
    // core 1 it is 580 / 1100 = 0.527, which gives capacitor code 84 and amplitude 268 below.
    double r = (vco - c.fMin) / (c.fMax - c.fMin);
    if (!(r >= 0)) r = 0;
    if (r > 1) r = 1;
    const int cap = int(std::floor(c.cMin + 0.5 - (c.cMin - c.cMax) * r));
    const int dac = int(std::floor((c.aMax - c.aMin) * r + c.aMin + 0.5));
    const std::uint16_t lock = faults.noLock ? 0 : std::uint16_t(2 << 9);
    // Replaces only the lock field in bits 9 and 10 and the core in bits 5 to 7. An injected lock
    // failure clears the lock field, but core, capacitor code and amplitude are still filled in.
    lmx[110] = std::uint16_t((lmx[110] & ~0x06E0) | lock | (core << 5));
    lmx[111] = std::uint16_t((lmx[111] & ~0xFF) | (cap & 0xFF));
    lmx[112] = std::uint16_t((lmx[112] & ~0x1FF) | (dac & 0x1FF));
    if (model != kModelPxg52) {
      LogSynthCal(devsim_synth_frequency_hz(lmx.data(), model), vco * 1e6);
      return;
    }
    // Two calibrations with the RF off in between: the first never reached
    // an RF path, and is still logged so that none goes missing.
    if (synthCalPending) LogSynthCal(-1.0, synthCalVcoHz);
    synthCalPending = false;
    // This model's output frequency depends on the path, which is unknown while the RF is off. The
    // report then waits for ControlWordEvent to see the RF switched on.
    if (ControlRfOn(controlPayload)) {
      LogSynthCal(Pxg52RfHz(lmx.data(), controlPayload, pathFrame52), vco * 1e6);
    } else {
      synthCalPending = true;
      // A full copy, because the registers may be rewritten before the RF comes on and the report
      // must describe this calibration.
      synthCalRegs = lmx;
      synthCalVcoHz = vco * 1e6;
    }
  }
}

void Unit::LogSynthCal(double rfHz, double vcoHz) {
  Event cal = NewEvent("synth_cal");
  cal.fields = {{"rf_hz", rfHz}, {"vco_hz", vcoHz}, {"locked", faults.noLock ? 0 : 1}};
  Log(std::move(cal));
}

int Unit::Control(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                  std::uint16_t index, std::uint8_t* data, std::uint16_t length) {
  if (unplugged) return LIBUSB_ERROR_NO_DEVICE;
  ++counters.controlRequests;
  // Counts per request code and includes calls that fail later, so the nth setting of a fault
  // refers to attempts, not successes. An nth of 0 hits every call.
  const std::uint64_t nth = ++requestCount[request];
  // Injected faults come before any parsing and thus leave registers, flash and modes unchanged. A
  // stall is logged and counted as refused; a timeout below is neither.
  if (faults.stallRequest == request && (faults.stallNth == 0 || faults.stallNth == nth)) {
    ++counters.refusedRequests;
    Event e = NewEvent("refused");
    e.fields = {{"request", request}, {"injected", 1}};
    Log(std::move(e));
    return LIBUSB_ERROR_PIPE;
  }
  if (faults.timeoutRequest == request && (faults.timeoutNth == 0 || faults.timeoutNth == nth))
    return LIBUSB_ERROR_TIMEOUT;

  const bool in = (requestType & 0x80) != 0;
  // Every malformed request ends here with the error libusb reports for a stalled endpoint, and
  // the reason becomes part of the event kind, such as refused_length. Callers must refuse before
  // they change state.
  auto refuse = [&](const char* why) {
    ++counters.refusedRequests;
    Event e = NewEvent("refused");
    e.fields = {{"request", request}, {"index", index}, {"length", length}};
    e.kind = std::string("refused_") + why;
    Log(std::move(e));
    return LIBUSB_ERROR_PIPE;
  };
  // Without the direction bit, 0x40 is a vendor request addressed to the device. Each case checks
  // the direction itself.
  if ((requestType & 0x7F) != 0x40 || value != 0) return refuse("setup");

  const int pages = FlashPages(model);
  switch (request) {
    case 0xB1:
      if (!in || length != 2 || index != 0) return refuse("length");
      data[0] = std::uint8_t(StatusWord());
      data[1] = std::uint8_t(StatusWord() >> 8);
      return 2;
    case 0xB2: {
      if (in || length != 4 || index != 0) return refuse("length");
      const int reg = data[0] | data[1] << 8;
      const std::uint16_t v = std::uint16_t(data[2] | data[3] << 8);
      if (reg >= kCdceRegisterCount) return refuse("register");
      cdce[reg] = v;
      // Register 0 is not part of the frequency formula; its write is the moment when the clock is
      // reported, so the event shows whatever the other registers hold by then.
      if (reg == 0) {
        Event e = NewEvent("dac_clock");
        e.fields = {{"hz", DacClockHz()}};
        Log(std::move(e));
      }
      return 4;
    }
    case 0xB4:
      if (in || length != 0 || index > 1) return refuse("length");
      // Gates the three flash requests 0xC2, 0xC3 and 0xC4, which are refused while it is off.
      spiMode = index == 1;
      {
        Event e = NewEvent("spi_mode");
        e.fields = {{"on", spiMode ? 1 : 0}};
        Log(std::move(e));
      }
      return 0;
    case 0xB7:
      if (!in || length != 8 || index != 0) return refuse("length");
      std::memset(data, 0, 8);
      data[0] = 'P';
      data[1] = 'X';
      data[2] = 'G';
      // The version is sent high byte first, unlike the little-endian values of the other
      // requests: 0x0102 arrives as 01 02.
      data[6] = std::uint8_t(firmwareVersion >> 8);
      data[7] = std::uint8_t(firmwareVersion);
      return 8;
    case 0xB9:
      if (in || length == 0 || length % 4 != 0 || index != 0) return refuse("length");
      // One request may carry several frames, run in order. Each uses 24 bits, and the top byte of
      // its word is ignored.
      for (int i = 0; i < length; i += 4) LmxFrame(LoadLe32(data + i) & 0xFFFFFF, "control");
      return length;
    case 0xBA:
      if (in || length != 0 || index != 0) return refuse("length");
      return 0;
    case 0xBE:
      if (!in || length != 4 || index != 0) return refuse("length");
      StoreLe32(lmxReadback, data);
      return 4;
    case 0xC2:
      if (in || length != kFlashPageBytes) return refuse("length");
      if (!spiMode) return refuse("spi_off");
      if (index >= pages) return refuse("page");
      {
        std::uint8_t* p = flash.data() + std::size_t(index) * kFlashPageBytes;
        // Writing 0x3C over 0xF0 leaves 0x30. A page must be erased through 0xC4 before bits can
        // return to 1.
        for (int i = 0; i < kFlashPageBytes; ++i) p[i] &= data[i];  // NOR: only clears bits
        ++counters.pageWrites;
        Event e = NewEvent("flash_write");
        e.fields = {{"page", index}};
        Log(std::move(e));
      }
      return length;
    case 0xC3:
      if (in || length != 0) return refuse("length");
      if (!spiMode) return refuse("spi_off");
      if (index >= pages) return refuse("page");
      // Stages the page for ReadBulkIn, padded with zeros to the bulk read size. A second 0xC3
      // before that read replaces the first page.
      pageOut.assign(kPageReadBytes, 0);
      std::memcpy(pageOut.data(), flash.data() + std::size_t(index) * kFlashPageBytes, kFlashPageBytes);
      ++counters.pageReads;
      {
        Event e = NewEvent("flash_read");
        e.fields = {{"page", index}};
        Log(std::move(e));
      }
      return 0;
    case 0xC4: {
      if (in || length != 0) return refuse("length");
      if (!spiMode) return refuse("spi_off");
      const int sector = index >> 8;
      // The sector number sits in the high byte of index and the low byte must be zero. Only the
      // sector's first page is compared with the page count, so that count must be a whole number
      // of sectors.
      if ((index & 0xFF) != 0 || sector * kFlashSectorPages >= pages) return refuse("sector");
      std::memset(flash.data() + std::size_t(sector) * kFlashSectorPages * kFlashPageBytes, 0xFF,
                  std::size_t(kFlashSectorPages) * kFlashPageBytes);
      ++counters.sectorErases;
      Event e = NewEvent("flash_erase");
      e.fields = {{"sector", sector}};
      Log(std::move(e));
      return 0;
    }
    // Drops the SPI mode, a staged page, the timer and the marker. Flash contents, registers,
    // counters and the time line survive.
    case 0xE0:
      if (in || length != 0 || index != 0) return refuse("length");
      spiMode = false;
      pageOut.clear();
      timerRunning = false;
      marker = false;
      Log(NewEvent("reset"));
      return 0;
    default:
      return refuse("request");
  }
}

int Unit::ReadBulkIn(std::uint8_t* data, int length) {
  if (unplugged) return LIBUSB_ERROR_NO_DEVICE;
  if (pageOut.empty()) return LIBUSB_ERROR_TIMEOUT;  // nothing to send
  // A buffer that is too small loses the page, so the caller has to repeat request 0xC3 and not
  // just the read.
  if (length < kPageReadBytes) {
    pageOut.clear();
    return LIBUSB_ERROR_OVERFLOW;
  }
  std::memcpy(data, pageOut.data(), kPageReadBytes);
  pageOut.clear();
  return kPageReadBytes;
}

void Unit::ControlWordEvent(std::uint32_t word) {
  const std::uint32_t p = word >> 8;
  const int code = int(p & 0xF);
  Event e = NewEvent("control");
  e.fields = {{"word", word},
              {"path", code},
              {"filter", (p >> 4) & 0xF},
              {"band_bits", (p >> 8) & 0x1F},
              {"internal_ref", (p >> 13) & 1},
              {"atten", (p >> 16) & 0xF},
              {"dac3x", (p >> 20) & 1},
              {"low_freq_upper", (p >> 21) & 3},
              {"rf_on", ControlRfOn(p) ? 1 : 0}};
  Log(std::move(e));
  // Stored for later calibrations too: LmxFrame reads it to decide whether the RF is on and which
  // path is in use.
  controlPayload = p;
  // Reports the calibration held back while the RF was off, with its saved registers but today's
  // path. A path frame must therefore precede the control word that switches the RF on.
  if (model == kModelPxg52 && synthCalPending && ControlRfOn(p)) {
    synthCalPending = false;
    LogSynthCal(Pxg52RfHz(synthCalRegs.data(), p, pathFrame52), synthCalVcoHz);
  }
}

bool Unit::ExecuteWords(const std::uint8_t* data, int length) {
  // Files are flushed once per transfer rather than per event.
  inBulk = true;
  const bool ok = DecodeWords(data, length);
  inBulk = false;
  // Runs after a failed decode as well, so the error event and all samples before it reach the
  // files.
  if (iqFile) std::fflush(iqFile.get());
  if (eventFile) std::fflush(eventFile.get());
  return ok;
}

// Words take effect one at a time. After an error the earlier words stay applied and the rest of
// the transfer is not run.
bool Unit::DecodeWords(const std::uint8_t* data, int length) {
  auto fail = [&](const char* reason, int offset, std::uint32_t word) {
    ++counters.decodeErrors;
    Event e = NewEvent("error");
    e.fields = {{"offset", offset}, {"word", word}, {"length", length}};
    e.kind = std::string("error_") + reason;
    Log(std::move(e));
    return false;
  };
  // The whole transfer is refused before any word runs unless it is 1 to 32 granules of 32768
  // bytes, that is 8192 words each. Refused lengths are not counted as bulk transfers.
  if (length <= 0 || length > kMaxTransferBytes || length % kTransferGranule != 0)
    return fail("length", 0, 0);
  ++counters.bulkTransfers;
  counters.bulkBytes += std::uint64_t(length);
  const int words = length / 4;
  int i = 0;
  while (i < words) {
    const std::uint32_t w = LoadLe32(data + 4 * i);
    const int offset = 4 * i;
    // The I/Q header carries its marker and waveform-ID bits (4 and 5) inside
    // the low byte, so 0x0B, 0x1B, 0x2B and 0x3B all start a packet.
    switch ((w & 0xCF) == 0x0B ? 0x0B : w & 0xFF) {
      case 0x0B: {
        // The count has 14 bits and the two bits above it must be zero. Header 0x0004002B
        // announces 4 samples with waveform ID 0 and the marker on.
        const int n = int((w >> 16) & 0x3FFF);
        if (n == 0 || (w >> 30) != 0) return fail("packet_length", offset, w);
        // A packet must end within its transfer: at word 8187 of 8192, four samples fit and five
        // do not.
        if (i + 1 + n > words) return fail("straddle", offset, w);
        const std::uint8_t* s = data + 4 * (i + 1);
        std::uint32_t odd = 0;
        // Gathers the low bytes of all samples in one pass and searches for the offending sample
        // only if bit 0 was set somewhere. Nothing has changed yet, so a rejected packet leaves
        // ID, marker and position as they were.
        for (int k = 0; k < n; ++k) odd |= s[4 * k];
        if (odd & 1) {
          for (int k = 0; k < n; ++k)
            if (s[4 * k] & 1) return fail("sample_bit0", offset + 4 + 4 * k, LoadLe32(s + 4 * k));
        }
        const int id = int((w >> 4) & 1);
        const bool mark = ((w >> 5) & 1) != 0;
        // Only changes are logged. The position has not moved yet, so ID and marker events carry
        // the index of the packet's first sample.
        if (id != waveformId) {
          waveformId = id;
          Event e = NewEvent("waveform_id");
          e.fields = {{"id", id}};
          Log(std::move(e));
        }
        if (mark != marker) {
          marker = mark;
          Log(NewEvent(mark ? "marker_on" : "marker_off"));
        }
        if (iqFile) CaptureSamples(s, n);
        if (recordSamples) {
          const std::size_t at = recorded.size();
          recorded.resize(at + std::size_t(n));
          for (int k = 0; k < n; ++k) recorded[at + k] = LoadLe32(s + 4 * k);
        }
        sampleIndex += std::uint64_t(n);
        // Each sample lasts 2 or 3 ticks as set by the latest 0x2F word, so 4 samples at 3 take
        // 12.
        tick += std::uint64_t(n) * std::uint64_t(ticksPerSample);
        counters.samples += std::uint64_t(n);
        // Steps over header and samples together; the continue keeps the single-word increment at
        // the loop's end from being added.
        i += 1 + n;
        continue;
      }
      case 0x1F: {
        const std::uint32_t t = w >> 16;
        // A wait of zero is padding: it takes no time and makes no event, only a count.
        if (t == 0) {
          ++counters.fillerWords;
        } else {
          Event e = NewEvent("wait");
          e.fields = {{"ticks", t}};
          Log(std::move(e));
          // Advanced after logging, so the event marks the start of the wait.
          tick += t;
        }
        break;
      }
      case 0x09: {
        // Nine ticks are added to the field: 91 at tick 1000 sets the deadline to 1100.
        const std::uint32_t t = (w >> 16) + 9;
        timerRunning = true;
        timerDeadline = tick + t;
        Event e = NewEvent("timer_start");
        e.fields = {{"ticks", t}};
        Log(std::move(e));
        break;
      }
      case 0x19: {
        // Moves time forward to the deadline but never back. If samples have brought the tick to
        // 1040, it jumps to 1100; if they already passed 1100, it stays. The event is created
        // afterwards and shows the time at the end.
        if (timerRunning && timerDeadline > tick) tick = timerDeadline;
        Event e = NewEvent("timer_finish");
        e.fields = {{"was_running", timerRunning ? 1 : 0}};
        Log(std::move(e));
        timerRunning = false;
        break;
      }
      case 0x29:
        // This opcode has no operand, so any bit set above the low byte is an error.
        if (w >> 8) return fail("opcode", offset, w);
        Log(NewEvent("flush"));
        break;
      case 0x0D:
        LmxFrame(w >> 8, "bulk");
        break;
      case 0x2D: {
        const std::uint32_t f = w >> 8;
        Event e = NewEvent("dac_frame");
        e.fields = {{"frame", f}, {"channel", (f >> 16) & 0xFF}, {"value", f & 0xFFFF}};
        Log(std::move(e));
        break;
      }
      case 0x2F:
        // Bit 28 is the one that the control event lists as dac3x. It holds for the packets after
        // this word, until the next 0x2F.
        ticksPerSample = ((w >> 28) & 1) ? 3 : 2;
        ControlWordEvent(w);
        break;
      case 0x3D: {
        Event e = NewEvent("power_timebase");
        e.fields = {{"frame", w >> 8}};
        Log(std::move(e));
        break;
      }
      case 0x3F: {
        Event e = NewEvent("iq_offset");
        // Two signed 12-bit fields side by side: 0xFFF0013F gives i = 1 and q = -1.
        e.fields = {{"i", SignExtend12(w >> 8)}, {"q", SignExtend12(w >> 20)}};
        Log(std::move(e));
        break;
      }
      case 0x4D: {
        Event e = NewEvent("low_freq_atten");
        e.fields = {{"atten", w >> 9}};
        Log(std::move(e));
        break;
      }
      case 0x5D: {
        Event e = NewEvent("path52");
        e.fields = {{"frame", w >> 8}};
        Log(std::move(e));
        // Kept only for later frequency reports; the frame itself does not report a calibration.
        pathFrame52 = w >> 8;
        break;
      }
      default:
        return fail("opcode", offset, w);
    }
    ++i;
  }
  return true;
}

}  // namespace devsim
