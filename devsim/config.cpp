// Configuration text, the process-wide state and the test interface.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "sim.h"

namespace devsim {
namespace {

// getline yields no field after a final separator, so the last empty one is added by hand: "a,"
// gives "a" and an empty part, while empty text gives no parts at all.
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::string cur;
  std::istringstream in(text);
  while (std::getline(in, cur, sep)) parts.push_back(cur);
  if (!text.empty() && text.back() == sep) parts.emplace_back();
  return parts;
}

// Strips spaces and tabs only; other white space stays and makes the later parsing fail.
std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  const auto e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Whole text as an unsigned number (decimal or 0x hex), at least `min`.
bool ParseCount(const std::string& text, std::uint64_t min, std::uint64_t* out) {
  // strtoull itself accepts a sign and would turn "-1" into a huge positive number, so a leading
  // sign is refused first.
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  char* end = nullptr;
  // strtoull reports overflow only through errno and leaves it alone on success, so an old value
  // must be cleared first.
  errno = 0;
  // Base 0 lets the prefix choose the base: "16" and "0x10" both give 16, and a leading 0 means
  // octal.
  const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  if (errno || end == text.c_str() || *end != '\0' || v < min) return false;
  *out = v;
  return true;
}

// "REQ" or "REQ:N" (request in hex or decimal).
bool ParseRequest(const std::string& text, int* request, std::uint64_t* nth) {
  // Without a colon, find gives npos and substr takes the whole text. "0x40:3" gives request 64
  // and count 3; "300" fails because a request is one byte.
  const auto colon = text.find(':');
  std::uint64_t r = 0, n = 0;
  if (!ParseCount(text.substr(0, colon), 0, &r) || r > 255) return false;
  // An explicit count starts at 1, so *nth == 0 can only mean that no count was given.
  if (colon != std::string::npos && !ParseCount(text.substr(colon + 1), 1, &n)) return false;
  *request = int(r);
  *nth = n;
  return true;
}

}  // namespace

int FlashPages(int model) { return model == kModelPxg52 ? 8192 : 4096; }

bool ParseFaults(const std::string& text, Faults* out) {
  // Collected in a local and copied out at the end, so a bad item leaves *out untouched. When a
  // key is repeated, the last one wins.
  Faults f;
  for (const std::string& raw : Split(text, ',')) {
    const std::string item = Trim(raw);
    // "none" is skipped like an empty item; it does not cancel the other items in the list.
    if (item.empty() || item == "none") continue;
    const auto eq = item.find('=');
    const std::string key = item.substr(0, eq);
    const std::string val = eq == std::string::npos ? "" : item.substr(eq + 1);
    bool ok = true;
    // The bulk counts start at 1 because the first submission is number 1. "unplug" also accepts
    // 0, which is why it has a separate flag to say it was given. The two plain switches refuse
    // any "=", even with nothing after it.
    if (key == "bulk_fail") ok = ParseCount(val, 1, &f.bulkFail);
    else if (key == "bulk_short") ok = ParseCount(val, 1, &f.bulkShort);
    else if (key == "bulk_timeout") ok = ParseCount(val, 1, &f.bulkTimeout);
    else if (key == "bulk_hang") ok = ParseCount(val, 1, &f.bulkHang);
    else if (key == "unplug") ok = ParseCount(val, 0, &f.unplugAfter), f.unplug = true;
    else if (key == "stall") ok = ParseRequest(val, &f.stallRequest, &f.stallNth);
    else if (key == "control_timeout") ok = ParseRequest(val, &f.timeoutRequest, &f.timeoutNth);
    else if (key == "claim_busy" && eq == std::string::npos) f.claimBusy = true;
    else if (key == "no_lock" && eq == std::string::npos) f.noLock = true;
    else ok = false;
    if (!ok) return false;
  }
  *out = f;
  return true;
}

bool ParseUnits(const std::string& text, std::vector<UnitSpec>* out) {
  std::vector<UnitSpec> units;
  const std::string t = Trim(text);
  // Blank text means one default unit, while "none" means an empty bus; both parse successfully.
  if (t.empty()) {
    units.push_back({kModelPxg41, "10000001", {}});
  } else if (t != "none") {
    for (const std::string& raw : Split(t, ',')) {
      const std::string item = Trim(raw);
      const auto colon = item.find(':');
      // An empty item has no colon either, so a trailing comma makes the whole text fail.
      if (colon == std::string::npos) return false;
      UnitSpec u;
      const std::string model = item.substr(0, colon);
      if (model == "PXG41") u.model = kModelPxg41;
      else if (model == "PXG52") u.model = kModelPxg52;
      else return false;
      // For "PXG52:123:nocal:date=5" this first holds "123:nocal:date=5"; the options are parsed
      // and then cut off, leaving "123". The serial checks below must therefore come after that
      // cut.
      u.serial = item.substr(colon + 1);
      // Calibration options follow the serial, each after a further colon.
      const auto optColon = u.serial.find(':');
      if (optColon != std::string::npos) {
        for (const std::string& opt : Split(u.serial.substr(optColon + 1), ':'))
          if (!ParseCalOption(Trim(opt), &u.cal)) return false;
        u.serial.erase(optColon);
      }
      // Any printable serial text is accepted, so that malformed serial
      // strings of a unit can be simulated too.
      if (u.serial.empty() || u.serial.size() > 126) return false;
      for (char c : u.serial)
        if (c < 0x21 || c > 0x7E) return false;
      // Lookups go by serial and return the first match, so a second unit with the same serial
      // could never be reached.
      for (const auto& other : units)
        if (other.serial == u.serial) return false;
      units.push_back(u);
    }
  }
  *out = std::move(units);
  return true;
}

bool ParseCaptureLimit(const std::string& text, std::uint64_t* out) {
  const std::string t = Trim(text);
  if (t.empty()) return false;
  std::size_t digits = 0;
  while (digits < t.size() && t[digits] >= '0' && t[digits] <= '9') ++digits;
  // At most 15 digits keeps the value below 10^15, so stoull cannot overflow or throw.
  if (digits == 0 || digits > 15) return false;
  const std::string rest = t.substr(digits);
  int shift = 0;
  if (rest == "K" || rest == "k") shift = 10;
  else if (rest == "M" || rest == "m") shift = 20;
  else if (rest == "G" || rest == "g") shift = 30;
  else if (!rest.empty()) return false;
  const std::uint64_t value = std::stoull(t.substr(0, digits));
  // The bound is checked before shifting, so the result never exceeds 2^62. "2G" gives 2 << 30 =
  // 2147483648; with G the largest number is 2^32. Zero is refused.
  if (value == 0 || value > (std::uint64_t(1) << (62 - shift))) return false;
  *out = value << shift;
  return true;
}

bool ParsePace(const std::string& text, Pace* out) {
  const std::string t = Trim(text);
  if (t.empty() || t == "instant") *out = Pace::kInstant;
  else if (t == "realtime") *out = Pace::kRealtime;
  else return false;
  return true;
}

Config ConfigFromEnvironment() {
  // getenv returns null for an unset variable, from which a std::string must not be built; unset
  // and empty thus look the same.
  auto get = [](const char* name) {
    const char* v = std::getenv(name);
    return std::string(v ? v : "");
  };
  return Config{get("PXG_SIM_UNITS"), get("PXG_SIM_CAPTURE"), get("PXG_SIM_PACE"),
                get("PXG_SIM_FAULT"), false};
}

Sim& TheSim() {
  // Never destroyed: threads of the host program may still use it at exit.
  static Sim* sim = new Sim;
  return *sim;
}

// The caller holds sim.mu. All three texts are parsed before any unit is touched, which is what
// makes a failed call change nothing.
bool ApplyConfig(Sim& sim, const Config& config) {
  std::vector<UnitSpec> specs;
  Faults faults;
  Pace pace;
  if (!ParseUnits(config.units, &specs) || !ParseFaults(config.fault, &faults) ||
      !ParsePace(config.pace, &pace))
    return false;
  // Read at each configuration, like the capture prefix's files are made.
  std::uint64_t limit = kDefaultCaptureLimit;
  if (const char* text = std::getenv("PXG_SIM_CAPTURE_LIMIT")) {
    // A bad limit only prints a warning and keeps the default; unlike the other texts it does not
    // fail the configuration.
    if (*text != '\0' && !ParseCaptureLimit(text, &limit)) {
      std::fprintf(stderr, "devsim: PXG_SIM_CAPTURE_LIMIT does not parse; the limit is 2 GiB\n");
      limit = kDefaultCaptureLimit;
    }
  }
  // Open handles and queued transfers share ownership of the old units, so clearing the list alone
  // would leave those units working. Unplugging them first makes their users see a missing device.
  for (auto& u : sim.units) u->Unplug();
  sim.units.clear();
  for (const auto& s : specs) {
    sim.units.push_back(std::make_shared<Unit>(s, faults, pace, Trim(config.capture), limit));
    sim.units.back()->keepEvents = config.keepEvents;
  }
  sim.config = config;
  sim.pace = pace;
  // From here on EnsureConfigured does nothing, so a Reset made before first use keeps the
  // environment's units from being created.
  sim.configured = true;
  return true;
}

// Called with sim.mu held, on first use. The fallback configuration also sets `configured`, so the
// warning appears once.
void EnsureConfigured(Sim& sim) {
  if (sim.configured) return;
  const Config env = ConfigFromEnvironment();
  if (!ApplyConfig(sim, env)) {
    std::fprintf(stderr,
                 "devsim: PXG_SIM_UNITS, PXG_SIM_PACE or PXG_SIM_FAULT does not parse; "
                 "simulating the default unit\n");
    Config fallback;
    fallback.keepEvents = false;
    ApplyConfig(sim, fallback);
  }
}

// Needs sim.mu held. Unplugged units are found too, since they stay in the list until the next
// configuration.
std::shared_ptr<Unit> FindUnit(Sim& sim, const std::string& serial) {
  EnsureConfigured(sim);
  for (auto& u : sim.units)
    if (u->serial == serial) return u;
  return nullptr;
}

// ---- test interface ----------------------------------------------------------

namespace {
// Runs f with sim.mu held. The mutex is not recursive, so f must not call a function that locks it
// again. The result says only that the unit exists, not that f succeeded.
template <typename F>
bool WithUnit(const std::string& serial, F f) {
  Sim& sim = TheSim();
  std::lock_guard<std::mutex> lock(sim.mu);
  auto u = FindUnit(sim, serial);
  if (!u) return false;
  f(*u);
  return true;
}
}  // namespace

// With duplicate names the first field wins. Use Has to tell a missing field from one whose value
// equals the fallback.
double Event::Field(const std::string& name, double fallback) const {
  for (const auto& kv : fields)
    if (kv.first == name) return kv.second;
  return fallback;
}

bool Event::Has(const std::string& name) const {
  for (const auto& kv : fields)
    if (kv.first == name) return true;
  return false;
}

bool Reset(const Config& config) {
  Sim& sim = TheSim();
  std::lock_guard<std::mutex> lock(sim.mu);
  return ApplyConfig(sim, config);
}

bool GetCounters(const std::string& serial, Counters* out) {
  return WithUnit(serial, [&](Unit& u) {
    *out = u.counters;
    // The tick count lives in the unit itself, so it is filled in over the copied counters.
    out->ticks = u.tick;
  });
}

bool ReadFlashBytes(const std::string& serial, std::size_t offset, std::size_t n,
                    std::vector<std::uint8_t>* out) {
  bool ok = false;
  WithUnit(serial, [&](Unit& u) {
    // Subtracting instead of adding avoids overflow for huge arguments. With 4194304 bytes of
    // flash, offset 4194300 and n = 8 fails because only 4 bytes remain.
    if (offset > u.flash.size() || n > u.flash.size() - offset) return;
    out->assign(u.flash.begin() + long(offset), u.flash.begin() + long(offset + n));
    ok = true;
  });
  return ok;
}

bool WriteFlashBytes(const std::string& serial, std::size_t offset,
                     const std::vector<std::uint8_t>& bytes) {
  bool ok = false;
  WithUnit(serial, [&](Unit& u) {
    // Checked before copying, so a range that runs past the end writes nothing.
    if (offset > u.flash.size() || bytes.size() > u.flash.size() - offset) return;
    std::memcpy(u.flash.data() + offset, bytes.data(), bytes.size());
    ok = true;
  });
  return ok;
}

bool LmxRegisters(const std::string& serial, std::array<std::uint16_t, kLmxRegisterCount>* out) {
  return WithUnit(serial, [&](Unit& u) { *out = u.lmx; });
}

bool CdceRegisters(const std::string& serial, std::array<std::uint16_t, kCdceRegisterCount>* out) {
  return WithUnit(serial, [&](Unit& u) { *out = u.cdce; });
}

// Also 0 when no unit has the serial.
double DacClockHz(const std::string& serial) {
  double hz = 0;
  WithUnit(serial, [&](Unit& u) { hz = u.DacClockHz(); });
  return hz;
}

std::vector<Event> Events(const std::string& serial) {
  std::vector<Event> ev;
  WithUnit(serial, [&](Unit& u) { ev.assign(u.events.begin(), u.events.end()); });
  return ev;
}

void ClearEvents(const std::string& serial) {
  WithUnit(serial, [&](Unit& u) { u.events.clear(); });
}

// Switching off keeps the words already recorded; TakeSamples collects them.
void RecordSamples(const std::string& serial, bool on) {
  WithUnit(serial, [&](Unit& u) { u.recordSamples = on; });
}

std::vector<std::uint32_t> TakeSamples(const std::string& serial) {
  std::vector<std::uint32_t> s;
  // The swap empties the unit's store, so each recorded word is handed out once.
  WithUnit(serial, [&](Unit& u) { s.swap(u.recorded); });
  return s;
}

void SetTemperature(const std::string& serial, double celsius) {
  WithUnit(serial, [&](Unit& u) { u.temperature = celsius; });
}

void SetStatusFlag(const std::string& serial, bool on) {
  WithUnit(serial, [&](Unit& u) { u.statusFlag = on; });
}

void SetFirmwareVersion(const std::string& serial, std::uint16_t version) {
  WithUnit(serial, [&](Unit& u) { u.firmwareVersion = version; });
}

bool SetFaults(const std::string& serial, const std::string& text) {
  Faults f;
  if (!ParseFaults(text, &f)) return false;
  return WithUnit(serial, [&](Unit& u) {
    u.faults = f;
    // Restarting the counts makes the new numbers relative to this call: "bulk_fail=1" hits the
    // next bulk OUT submission. The unit's public counters are not reset.
    u.bulkSubmitted = 0;
    std::memset(u.requestCount, 0, sizeof u.requestCount);
  });
}

void Unplug(const std::string& serial) {
  Sim& sim = TheSim();
  {
    std::lock_guard<std::mutex> lock(sim.mu);
    if (auto u = FindUnit(sim, serial)) u->Unplug();
  }
  // Wakes threads waiting for events, so they complete this unit's queued transfers now rather
  // than at their timeout.
  sim.cv.notify_all();
}

}  // namespace devsim
