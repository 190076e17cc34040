// The libusb-1.0 functions the device library uses, answered by the
// simulated units. Completions are handed back only inside event handling,
// as libusb does; callbacks run without the simulator's lock held.

#include <libusb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>

#include "sim.h"

// Empty of state: the functions here ignore the context they are given, and all contexts see the
// same process-wide units.
struct libusb_context {
  int unused = 0;
};

// Reference-counted under sim.mu. The count starts at 1 for the device list that created it. The
// shared unit pointer keeps the unit alive even after a Reset has dropped it from the simulator.
struct libusb_device {
  int refs = 1;
  std::shared_ptr<devsim::Unit> unit;
  std::uint8_t address = 0;
};

// Holds one reference on its device. `claimed` is the handle's side of a claim; the unit's
// claimedBy names the handle that owns it, and the two are changed together.
struct libusb_device_handle {
  libusb_device* dev = nullptr;
  std::shared_ptr<devsim::Unit> unit;
  bool claimed = false;
};

namespace devsim {
namespace {

// Distance from the start of an allocation to its libusb_transfer: the state's size rounded up to
// the transfer's alignment. A state of 60 bytes with alignment 8 would give (60 + 7) / 8 * 8 = 64.
constexpr std::size_t kStateOffset =
    (sizeof(TransferState) + alignof(libusb_transfer) - 1) / alignof(libusb_transfer) *
    alignof(libusb_transfer);

// Steps back from the public struct to the private state in front of it. This works only for
// transfers made by libusb_alloc_transfer in this library.
TransferState* StateOf(libusb_transfer* t) {
  return reinterpret_cast<TransferState*>(reinterpret_cast<char*>(t) - kStateOffset);
}

// The caller holds sim.mu. Null is ignored, and dropping the last reference also drops the
// device's share of its unit.
void UnrefLocked(libusb_device* dev) {
  if (dev && --dev->refs == 0) delete dev;
}

// Turns a negative libusb result into the status a callback sees; codes without a counterpart
// become the general error.
libusb_transfer_status StatusOf(int r) {
  switch (r) {
    case LIBUSB_ERROR_PIPE: return LIBUSB_TRANSFER_STALL;
    case LIBUSB_ERROR_TIMEOUT: return LIBUSB_TRANSFER_TIMED_OUT;
    case LIBUSB_ERROR_NO_DEVICE: return LIBUSB_TRANSFER_NO_DEVICE;
    case LIBUSB_ERROR_OVERFLOW: return LIBUSB_TRANSFER_OVERFLOW;
    default: return LIBUSB_TRANSFER_ERROR;
  }
}

void Complete(Sim& sim, std::list<libusb_transfer*>::iterator it, libusb_transfer_status status,
              int actual) {
  // Moves the transfer from `queued` to `done` without calling its callback, which happens later
  // with the lock released. The list node is erased, so callers pass it++ to have their iterator
  // moved on first; other list iterators stay valid.
  libusb_transfer* t = *it;
  t->status = status;
  t->actual_length = actual;
  StateOf(t)->state = TransferState::kDone;
  sim.done.push_back(t);
  sim.queued.erase(it);
}

// Runs one bulk OUT transfer on its unit, with realtime play-out when asked.
// Returns false when the transfer has to wait (realtime FIFO full).
bool RunBulkOut(libusb_transfer* t, Clock::time_point now, Clock::time_point* wake,
                libusb_transfer_status* status, int* actual) {
  TransferState* st = StateOf(t);
  Unit& u = *st->unit;
  // Double buffering: a transfer is taken once it was submitted and the one
  // before it started playing. The unit takes it then whether or not the host
  // is handling events at that moment (only the callback waits for that), so
  // play-out is computed from that time, not from when events are handled.
  Clock::time_point taken = st->submitted;
  if (u.pace == Pace::kRealtime && u.havePlayed) {
    taken = std::max(st->submitted, u.lastStart);
    // Too early, so the caller's wake time is lowered to the moment this transfer can be taken. If
    // the previous one starts playing at 10 ms and it is now 4 ms, the event loop sleeps until 10
    // ms at the latest.
    if (now < taken) {
      *wake = std::min(*wake, taken);
      return false;
    }
  }
  // Outcomes chosen at submission end here, before any word is executed, so they change neither
  // the unit's registers nor its tick count. A short transfer of 4096 bytes reports 2048.
  switch (st->outcome) {
    case Wire::kError: *status = LIBUSB_TRANSFER_ERROR; *actual = 0; return true;
    case Wire::kTimeout: *status = LIBUSB_TRANSFER_TIMED_OUT; *actual = 0; return true;
    case Wire::kShort: *status = LIBUSB_TRANSFER_COMPLETED; *actual = t->length / 2; return true;
    default: break;
  }
  const std::uint64_t tickBefore = u.tick;
  // A transfer taken exactly when the last one ends is not an underrun. If play-out ended at 10.0
  // ms and this one is taken at 10.5 ms, late_us is 500.
  if (u.pace == Pace::kRealtime && u.havePlayed && taken > u.lastEnd && u.lastEndedInSamples) {
    // The samples ran dry before this transfer came: logged where they did,
    // ahead of this transfer's own events, so the log stays in time order.
    // Once dry, the unit has nothing left to run out of until more plays.
    ++u.counters.underruns;
    Event underrun = u.NewEvent("underrun");
    underrun.fields = {{"late_us", std::chrono::duration<double, std::micro>(taken - u.lastEnd).count()}};
    u.Log(std::move(underrun));
    u.lastEndedInSamples = false;
  }
  // Words run in either pace; realtime only adds the timing below. When execution fails, the
  // transfer stalls with length 0 and the play-out times stay as they were.
  const bool ok = u.ExecuteWords(t->buffer, t->length);
  *status = ok ? LIBUSB_TRANSFER_COMPLETED : LIBUSB_TRANSFER_STALL;
  *actual = ok ? t->length : 0;
  if (ok && u.pace == Pace::kRealtime) {
    // The ticks that these words added, converted to time, are how long the transfer plays.
    const auto dur = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(u.DurationSeconds(u.tick - tickBefore)));
    // Play-out follows the previous transfer without a gap if this one was taken in time. With
    // lastEnd at 10 ms and a 3 ms transfer, taken at 7 ms it plays from 10 to 13 ms; taken at 12
    // ms, from 12 to 15 ms.
    const Clock::time_point start = u.havePlayed ? std::max(taken, u.lastEnd) : taken;
    u.lastStart = start;
    u.lastEnd = start + dur;
    u.havePlayed = true;
    // The last non-filler word decides whether the stream ended in samples.
    bool samplesLast = false;
    // Steps from instruction to instruction rather than word by word, because sample data could
    // look like any instruction.
    for (int i = 0; i < t->length / 4;) {
      std::uint32_t w;
      std::memcpy(&w, t->buffer + 4 * i, 4);
      // The mask ignores bits 4 and 5. Bits 16 to 29 hold the number of sample words that follow:
      // 0x0003000B has a count of 3, so i moves on by 4, past the header and its data.
      if ((w & 0xCF) == 0x0B) {
        samplesLast = true;
        i += 1 + int((w >> 16) & 0x3FFF);
      } else {
        // The word 0x1F leaves the answer as it is, so samples followed by such words still count
        // as ending in samples.
        if (w != 0x1F) samplesLast = false;
        ++i;
      }
    }
    u.lastEndedInSamples = samplesLast;
  }
  // Checked after execution, so the transfer that reaches the count still completes normally and
  // those queued behind it get no-device.
  if (ok && u.faults.unplug && u.counters.bulkTransfers >= u.faults.unplugAfter) u.Unplug();
  return true;
}

// Completes every queued transfer whose time has come. Bulk transfers of one
// unit complete in order; a hung one holds back the ones behind it.
void Process(Sim& sim, Clock::time_point now, Clock::time_point* wake) {
  // Units whose bulk queue is held up in this pass. Keeping it per unit lets the other units go
  // on.
  std::set<const Unit*> blocked;
  for (auto it = sim.queued.begin(); it != sim.queued.end();) {
    libusb_transfer* t = *it;
    TransferState* st = StateOf(t);
    Unit& u = *st->unit;
    // Tested first, so unplugging also ends transfers that hang or were cancelled.
    if (u.unplugged) {
      Complete(sim, it++, LIBUSB_TRANSFER_NO_DEVICE, 0);
      continue;
    }
    // A hung transfer ignores its cancellation and stays queued until the unit is unplugged or the
    // transfer is freed.
    if (st->cancelled && st->outcome != Wire::kHang) {
      Complete(sim, it++, LIBUSB_TRANSFER_CANCELLED, 0);
      continue;
    }
    // Control transfers are handled before the blocked check, so they overtake bulk transfers that
    // wait or hang. The setup fields are little-endian on the wire and must be converted.
    if (t->type == LIBUSB_TRANSFER_TYPE_CONTROL) {
      const libusb_control_setup* s = libusb_control_transfer_get_setup(t);
      const int r = u.Control(s->bmRequestType, s->bRequest, libusb_le16_to_cpu(s->wValue),
                              libusb_le16_to_cpu(s->wIndex),
                              libusb_control_transfer_get_data(t), libusb_le16_to_cpu(s->wLength));
      // A result of zero or more is the number of data bytes, so actual_length leaves out the 8
      // setup bytes, as in libusb.
      if (r >= 0)
        Complete(sim, it++, LIBUSB_TRANSFER_COMPLETED, r);
      else
        Complete(sim, it++, StatusOf(r), 0);
      continue;
    }
    // Bulk IN waits here too when an earlier bulk OUT of the same unit is held up.
    if (blocked.count(&u)) {
      ++it;
      continue;
    }
    if (t->endpoint == 0x81) {
      const int r = u.ReadBulkIn(t->buffer, t->length);
      if (r >= 0)
        Complete(sim, it++, LIBUSB_TRANSFER_COMPLETED, r);
      else
        Complete(sim, it++, StatusOf(r), 0);
      continue;
    }
    if (st->outcome == Wire::kHang) {
      blocked.insert(&u);
      ++it;
      continue;
    }
    libusb_transfer_status status;
    int actual = 0;
    // False means its time has not come. The unit is blocked so that later bulk transfers cannot
    // overtake it, and `wake` now says when to try again.
    if (!RunBulkOut(t, now, wake, &status, &actual)) {
      blocked.insert(&u);
      ++it;
      continue;
    }
    Complete(sim, it++, status, actual);
  }
}

}  // namespace

int TransfersInFlight() {
  Sim& sim = TheSim();
  std::lock_guard<std::mutex> lock(sim.mu);
  // Finished transfers that no event handler has collected still count. Once a handler takes them
  // they no longer do, even if their callbacks are still running.
  return int(sim.queued.size() + sim.done.size());
}

std::uint64_t MisuseCount() {
  Sim& sim = TheSim();
  std::lock_guard<std::mutex> lock(sim.mu);
  return sim.misuse;
}

}  // namespace devsim

using devsim::Sim;
using devsim::TheSim;

extern "C" {

int LIBUSB_CALL libusb_init(libusb_context** ctx) {
  Sim& sim = TheSim();
  std::lock_guard<std::mutex> lock(sim.mu);
  // The environment is read here at the latest, unless a Reset has already configured the
  // simulator.
  devsim::EnsureConfigured(sim);
  // A null ctx asks for the default context, which needs no object here.
  if (ctx) *ctx = new libusb_context;
  return LIBUSB_SUCCESS;
}

// Only the context goes away; the units and their state remain for the next libusb_init.
void LIBUSB_CALL libusb_exit(libusb_context* ctx) { delete ctx; }

// Every option is accepted and ignored, and its extra arguments are never read.
int LIBUSB_CALL libusb_set_option(libusb_context*, enum libusb_option, ...) {
  return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_set_debug(libusb_context*, int) {}

const struct libusb_version* LIBUSB_CALL libusb_get_version(void) {
  // Static, so the returned pointer stays valid and the caller must not free it.
  static const libusb_version v = {1, 0, 26, 0, "-devsim", "https://libusb.info"};
  return &v;
}

// Reports every capability as absent, hotplug included, so callers have to find units through the
// device list.
int LIBUSB_CALL libusb_has_capability(uint32_t) { return 0; }

const char* LIBUSB_CALL libusb_error_name(int code) {
  switch (code) {
    case LIBUSB_SUCCESS: return "LIBUSB_SUCCESS";
    case LIBUSB_ERROR_IO: return "LIBUSB_ERROR_IO";
    case LIBUSB_ERROR_INVALID_PARAM: return "LIBUSB_ERROR_INVALID_PARAM";
    case LIBUSB_ERROR_ACCESS: return "LIBUSB_ERROR_ACCESS";
    case LIBUSB_ERROR_NO_DEVICE: return "LIBUSB_ERROR_NO_DEVICE";
    case LIBUSB_ERROR_NOT_FOUND: return "LIBUSB_ERROR_NOT_FOUND";
    case LIBUSB_ERROR_BUSY: return "LIBUSB_ERROR_BUSY";
    case LIBUSB_ERROR_TIMEOUT: return "LIBUSB_ERROR_TIMEOUT";
    case LIBUSB_ERROR_OVERFLOW: return "LIBUSB_ERROR_OVERFLOW";
    case LIBUSB_ERROR_PIPE: return "LIBUSB_ERROR_PIPE";
    case LIBUSB_ERROR_INTERRUPTED: return "LIBUSB_ERROR_INTERRUPTED";
    case LIBUSB_ERROR_NO_MEM: return "LIBUSB_ERROR_NO_MEM";
    case LIBUSB_ERROR_NOT_SUPPORTED: return "LIBUSB_ERROR_NOT_SUPPORTED";
    default: return "LIBUSB_ERROR_OTHER";
  }
}

// Returns the constant's name instead of a sentence; like all these strings it is static and must
// not be freed.
const char* LIBUSB_CALL libusb_strerror(int code) { return libusb_error_name(code); }

ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context*, libusb_device*** list) {
  if (!list) return LIBUSB_ERROR_INVALID_PARAM;
  Sim& sim = TheSim();
  std::lock_guard<std::mutex> lock(sim.mu);
  devsim::EnsureConfigured(sim);
  // New device objects are made for each call, so two lists hold different pointers for the same
  // unit. Compare bus number and address instead.
  std::vector<libusb_device*> devs;
  for (std::size_t i = 0; i < sim.units.size(); ++i) {
    if (sim.units[i]->unplugged) continue;
    auto* d = new libusb_device;
    d->unit = sim.units[i];
    // Derived from the position among all units, so the address stays the same when another unit
    // is unplugged: units 0 and 2 have addresses 2 and 4 even if unit 1 is gone.
    d->address = std::uint8_t(i + 2);
    devs.push_back(d);
  }
  // One zeroed extra entry ends the list with null, which libusb_free_device_list relies on. With
  // no units the list holds just that entry and the result is 0.
  auto** arr = static_cast<libusb_device**>(std::calloc(devs.size() + 1, sizeof(libusb_device*)));
  if (!arr) {
    // Nobody else has seen these devices yet, so they can be deleted without counting references.
    for (auto* d : devs) delete d;
    return LIBUSB_ERROR_NO_MEM;
  }
  std::copy(devs.begin(), devs.end(), arr);
  *list = arr;
  return ssize_t(devs.size());
}

void LIBUSB_CALL libusb_free_device_list(libusb_device** list, int unrefDevices) {
  if (!list) return;
  // Without this flag the caller keeps the list's references and must release each device with
  // libusb_unref_device.
  if (unrefDevices) {
    Sim& sim = TheSim();
    std::lock_guard<std::mutex> lock(sim.mu);
    for (libusb_device** p = list; *p; ++p) devsim::UnrefLocked(*p);
  }
  std::free(list);
}

libusb_device* LIBUSB_CALL libusb_ref_device(libusb_device* dev) {
  Sim& sim = TheSim();
  std::lock_guard<std::mutex> lock(sim.mu);
  ++dev->refs;
  return dev;
}

void LIBUSB_CALL libusb_unref_device(libusb_device* dev) {
  Sim& sim = TheSim();
  std::lock_guard<std::mutex> lock(sim.mu);
  // May delete the device; an open handle holds a reference of its own, so its device survives
  // this.
  devsim::UnrefLocked(dev);
}

uint8_t LIBUSB_CALL libusb_get_bus_number(libusb_device*) { return 1; }
uint8_t LIBUSB_CALL libusb_get_device_address(libusb_device* dev) { return dev->address; }
int LIBUSB_CALL libusb_get_device_speed(libusb_device*) { return LIBUSB_SPEED_SUPER; }

int LIBUSB_CALL libusb_get_device_descriptor(libusb_device* dev,
                                             struct libusb_device_descriptor* desc) {
  if (!dev || !desc) return LIBUSB_ERROR_INVALID_PARAM;
  std::memset(desc, 0, sizeof *desc);
  desc->bLength = LIBUSB_DT_DEVICE_SIZE;
  desc->bDescriptorType = LIBUSB_DT_DEVICE;
  desc->bcdUSB = 0x0300;
  // For a SuperSpeed device this field is an exponent: 2^9 = 512 bytes. It has to agree with
  // bcdUSB and the reported speed.
  desc->bMaxPacketSize0 = 9;
  desc->idVendor = devsim::kVendorId;
  desc->idProduct =
      dev->unit->model == devsim::kModelPxg52 ? devsim::kProductIdPxg52 : devsim::kProductIdPxg41;
  desc->bcdDevice = 0x0100;
  // These three indexes are the ones libusb_get_string_descriptor_ascii answers.
  desc->iManufacturer = 1;
  desc->iProduct = 2;
  desc->iSerialNumber = 3;
  desc->bNumConfigurations = 1;
  return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_open(libusb_device* dev, libusb_device_handle** handle) {
  if (!dev || !handle) return LIBUSB_ERROR_INVALID_PARAM;
  Sim& sim = TheSim();
  std::lock_guard<std::mutex> lock(sim.mu);
  if (dev->unit->unplugged) return LIBUSB_ERROR_NO_DEVICE;
  auto* h = new (std::nothrow) libusb_device_handle;
  if (!h) return LIBUSB_ERROR_NO_MEM;
  h->dev = dev;
  // The handle's own reference lets the caller free the device list while the handle is open.
  // Opening does not exclude others; only claiming the interface does.
  ++dev->refs;
  h->unit = dev->unit;
  *handle = h;
  return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_close(libusb_device_handle* h) {
  if (!h) return;
  Sim& sim = TheSim();
  std::lock_guard<std::mutex> lock(sim.mu);
  // Each transfer still queued or waiting for its callback on this handle counts as one misuse.
  for (libusb_transfer* t : sim.queued)
    if (t->dev_handle == h) ++sim.misuse;
  for (libusb_transfer* t : sim.done)
    if (t->dev_handle == h) ++sim.misuse;
  // Gives the interface back so another handle can claim it, even if the caller forgot to release
  // it.
  if (h->claimed && h->unit->claimedBy == h) h->unit->claimedBy = nullptr;
  devsim::UnrefLocked(h->dev);
  delete h;
}

libusb_device* LIBUSB_CALL libusb_get_device(libusb_device_handle* h) { return h->dev; }

int LIBUSB_CALL libusb_get_configuration(libusb_device_handle*, int* config) {
  if (config) *config = 1;
  return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_set_configuration(libusb_device_handle*, int) { return LIBUSB_SUCCESS; }
int LIBUSB_CALL libusb_set_auto_detach_kernel_driver(libusb_device_handle*, int) {
  return LIBUSB_SUCCESS;
}
int LIBUSB_CALL libusb_kernel_driver_active(libusb_device_handle*, int) { return 0; }
// Matches libusb_kernel_driver_active: no driver is ever attached, and libusb reports that case as
// not found.
int LIBUSB_CALL libusb_detach_kernel_driver(libusb_device_handle*, int) {
  return LIBUSB_ERROR_NOT_FOUND;
}
int LIBUSB_CALL libusb_clear_halt(libusb_device_handle*, unsigned char) { return LIBUSB_SUCCESS; }
// Reports success without touching the unit, so registers, flash and claims survive a reset.
int LIBUSB_CALL libusb_reset_device(libusb_device_handle*) { return LIBUSB_SUCCESS; }

int LIBUSB_CALL libusb_claim_interface(libusb_device_handle* h, int iface) {
  if (!h) return LIBUSB_ERROR_INVALID_PARAM;
  Sim& sim = TheSim();
  std::lock_guard<std::mutex> lock(sim.mu);
  devsim::Unit& u = *h->unit;
  if (u.unplugged) return LIBUSB_ERROR_NO_DEVICE;
  if (iface != 0) return LIBUSB_ERROR_NOT_FOUND;
  // The claim_busy fault refuses everyone. Otherwise only another handle's claim is in the way;
  // claiming twice through the same handle succeeds.
  if (u.faults.claimBusy || (u.claimedBy && u.claimedBy != h)) return LIBUSB_ERROR_BUSY;
  u.claimedBy = h;
  h->claimed = true;
  return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_release_interface(libusb_device_handle* h, int iface) {
  if (!h) return LIBUSB_ERROR_INVALID_PARAM;
  Sim& sim = TheSim();
  std::lock_guard<std::mutex> lock(sim.mu);
  if (iface != 0 || !h->claimed) return LIBUSB_ERROR_NOT_FOUND;
  // The claim is cleared even if the unit is gone; the return value then still reports the missing
  // device.
  h->claimed = false;
  if (h->unit->claimedBy == h) h->unit->claimedBy = nullptr;
  return h->unit->unplugged ? LIBUSB_ERROR_NO_DEVICE : LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_get_string_descriptor_ascii(libusb_device_handle* h, uint8_t index,
                                                   unsigned char* data, int length) {
  if (!h || !data || length <= 0) return LIBUSB_ERROR_INVALID_PARAM;
  Sim& sim = TheSim();
  std::lock_guard<std::mutex> lock(sim.mu);
  const devsim::Unit& u = *h->unit;
  if (u.unplugged) return LIBUSB_ERROR_NO_DEVICE;
  std::string text;
  switch (index) {
    case 1: text = "Dorvane"; break;
    case 2: text = u.model == devsim::kModelPxg52 ? "PXG52" : "PXG41"; break;
    case 3: text = u.serial; break;
    // An unknown index is answered like a stalled request, as a real device would do.
    default: return LIBUSB_ERROR_PIPE;
  }
  // Leaves room for the terminating zero, which the result does not count. With length 5, the
  // serial "10000001" is cut to "1000" and 4 is returned.
  const int n = std::min(int(text.size()), length - 1);
  std::memcpy(data, text.data(), std::size_t(n));
  data[n] = 0;
  return n;
}

int LIBUSB_CALL libusb_control_transfer(libusb_device_handle* h, uint8_t requestType,
                                        uint8_t request, uint16_t value, uint16_t index,
                                        unsigned char* data, uint16_t length, unsigned int) {
  if (!h || (length && !data)) return LIBUSB_ERROR_INVALID_PARAM;
  Sim& sim = TheSim();
  std::lock_guard<std::mutex> lock(sim.mu);
  // Runs at once under the lock, ahead of anything queued, and the timeout is ignored. The result
  // is the data byte count or a negative libusb error.
  return h->unit->Control(requestType, request, value, index, data, length);
}

int LIBUSB_CALL libusb_bulk_transfer(libusb_device_handle* h, unsigned char endpoint,
                                     unsigned char* data, int length, int* transferred,
                                     unsigned int) {
  // Set first, so every error path reports 0 bytes.
  if (transferred) *transferred = 0;
  if (!h || !data || length < 0) return LIBUSB_ERROR_INVALID_PARAM;
  Sim& sim = TheSim();
  std::lock_guard<std::mutex> lock(sim.mu);
  // The synchronous path bypasses the queue: it is not paced, and it does not advance
  // bulkSubmitted, so the bulk faults that name a submission do not apply to it.
  devsim::Unit& u = *h->unit;
  if (u.unplugged) return LIBUSB_ERROR_NO_DEVICE;
  if (!h->claimed) return LIBUSB_ERROR_IO;
  if (endpoint == 0x81) {
    const int r = u.ReadBulkIn(data, length);
    if (r < 0) return r;
    if (transferred) *transferred = r;
    return LIBUSB_SUCCESS;
  }
  if (endpoint != 0x01) return LIBUSB_ERROR_NOT_FOUND;
  // All or nothing: a failed execution reports a stall and no transferred bytes.
  if (!u.ExecuteWords(data, length)) return LIBUSB_ERROR_PIPE;
  if (transferred) *transferred = length;
  return LIBUSB_SUCCESS;
}

struct libusb_transfer* LIBUSB_CALL libusb_alloc_transfer(int isoPackets) {
  if (isoPackets < 0) return nullptr;
  // One block holds the private state, padding, the transfer and its packet descriptors, so a
  // single free releases it all.
  const std::size_t bytes = devsim::kStateOffset + sizeof(libusb_transfer) +
                            std::size_t(isoPackets) * sizeof(libusb_iso_packet_descriptor);
  void* mem = std::calloc(1, bytes);
  if (!mem) return nullptr;
  // calloc zeroes the public fields, but the state has a shared_ptr member and must be properly
  // constructed.
  new (mem) devsim::TransferState;
  auto* t = reinterpret_cast<libusb_transfer*>(static_cast<char*>(mem) + devsim::kStateOffset);
  t->num_iso_packets = isoPackets;
  return t;
}

void LIBUSB_CALL libusb_free_transfer(struct libusb_transfer* t) {
  if (!t) return;
  devsim::TransferState* st = devsim::StateOf(t);
  {
    Sim& sim = TheSim();
    std::lock_guard<std::mutex> lock(sim.mu);
    if (st->state == devsim::TransferState::kQueued || st->state == devsim::TransferState::kDone) {
      // libusb would go on writing into freed memory; count it and forget it.
      ++sim.misuse;
      // Taken out of both lists, since event handling would otherwise use the freed transfer.
      sim.queued.remove(t);
      sim.done.erase(std::remove(sim.done.begin(), sim.done.end(), t), sim.done.end());
    }
  }
  // Released with free(), so a caller who sets this flag must have allocated the buffer with
  // malloc or a relative.
  if ((t->flags & LIBUSB_TRANSFER_FREE_BUFFER) && t->buffer) std::free(t->buffer);
  // The destructor drops the share in the unit. The block begins at the state, not at t, so st is
  // the pointer to free.
  st->~TransferState();
  std::free(st);
}

int LIBUSB_CALL libusb_submit_transfer(struct libusb_transfer* t) {
  if (!t || !t->dev_handle) return LIBUSB_ERROR_INVALID_PARAM;
  Sim& sim = TheSim();
  {
    std::lock_guard<std::mutex> lock(sim.mu);
    devsim::TransferState* st = devsim::StateOf(t);
    // A transfer is idle again before its callback runs, so resubmitting from the callback is
    // allowed; anything earlier is counted as misuse.
    if (st->state != devsim::TransferState::kIdle) {
      ++sim.misuse;
      return LIBUSB_ERROR_BUSY;
    }
    libusb_device_handle* h = t->dev_handle;
    devsim::Unit& u = *h->unit;
    if (u.unplugged) return LIBUSB_ERROR_NO_DEVICE;
    if (t->length < 0 || (t->length > 0 && !t->buffer)) return LIBUSB_ERROR_INVALID_PARAM;
    st->outcome = devsim::Wire::kOk;
    if (t->type == LIBUSB_TRANSFER_TYPE_CONTROL) {
      // The first test makes sure the setup packet is there before the second reads wLength from
      // it. With wLength 64 the buffer must have at least 8 + 64 = 72 bytes.
      if (t->length < int(LIBUSB_CONTROL_SETUP_SIZE) ||
          t->length < int(LIBUSB_CONTROL_SETUP_SIZE) +
                          libusb_le16_to_cpu(libusb_control_transfer_get_setup(t)->wLength))
        return LIBUSB_ERROR_INVALID_PARAM;
    } else if (t->type == LIBUSB_TRANSFER_TYPE_BULK) {
      if (!h->claimed) return LIBUSB_ERROR_IO;
      if (t->endpoint != 0x01 && t->endpoint != 0x81) return LIBUSB_ERROR_NOT_FOUND;
      if (t->endpoint == 0x01) {
        // Numbered from 1 at submission, so later cancelled transfers count too, while bulk IN and
        // refused submissions do not. If two faults name the same number, the first in this chain
        // wins.
        const std::uint64_t n = ++u.bulkSubmitted;
        const devsim::Faults& f = u.faults;
        if (n == f.bulkFail) st->outcome = devsim::Wire::kError;
        else if (n == f.bulkShort) st->outcome = devsim::Wire::kShort;
        else if (n == f.bulkTimeout) st->outcome = devsim::Wire::kTimeout;
        else if (n == f.bulkHang) st->outcome = devsim::Wire::kHang;
      }
    } else {
      return LIBUSB_ERROR_NOT_SUPPORTED;
    }
    // Reached only after all checks, so a refused transfer stays idle and can be submitted again.
    st->state = devsim::TransferState::kQueued;
    st->cancelled = false;
    // This share keeps the unit alive while the transfer is queued, even across a Reset.
    st->unit = h->unit;
    // Realtime pacing works from this time, not from when events are handled.
    st->submitted = devsim::Clock::now();
    t->status = LIBUSB_TRANSFER_COMPLETED;
    t->actual_length = 0;
    sim.queued.push_back(t);
  }
  // A thread already sleeping in event handling must look at the queue again.
  sim.cv.notify_all();
  return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_cancel_transfer(struct libusb_transfer* t) {
  if (!t) return LIBUSB_ERROR_INVALID_PARAM;
  Sim& sim = TheSim();
  {
    std::lock_guard<std::mutex> lock(sim.mu);
    devsim::TransferState* st = devsim::StateOf(t);
    if (st->state != devsim::TransferState::kQueued || st->cancelled) return LIBUSB_ERROR_NOT_FOUND;
    // Only a mark. The callback still comes, from event handling, with the cancelled status.
    // Cancelling twice, or after completion, returns not-found.
    st->cancelled = true;
  }
  sim.cv.notify_all();
  return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_handle_events_timeout_completed(libusb_context*, struct timeval* tv,
                                                       int* completed) {
  using devsim::Clock;
  Sim& sim = TheSim();
  // A null tv means 60 seconds; one second plus 500000 microseconds gives 1500000.
  const auto limit = tv ? std::chrono::microseconds(std::int64_t(tv->tv_sec) * 1000000 + tv->tv_usec)
                        : std::chrono::microseconds(60000000);
  const Clock::time_point deadline = Clock::now() + limit;
  std::unique_lock<std::mutex> lock(sim.mu);
  for (;;) {
    // Checked on each round with the lock held, so a flag set by another thread's callback ends
    // the wait.
    if (completed && __atomic_load_n(completed, __ATOMIC_ACQUIRE)) return LIBUSB_SUCCESS;
    // Process lowers this if a paced transfer comes due before the deadline.
    Clock::time_point wake = deadline;
    const Clock::time_point now = Clock::now();
    devsim::Process(sim, now, &wake);
    if (!sim.done.empty()) {
      // Taking the whole batch under the lock ensures that two threads handling events never
      // deliver the same transfer twice.
      std::vector<libusb_transfer*> ready(sim.done.begin(), sim.done.end());
      sim.done.clear();
      // Set before unlocking, so that callbacks may resubmit or free their transfers without it
      // counting as misuse.
      for (libusb_transfer* t : ready) devsim::StateOf(t)->state = devsim::TransferState::kIdle;
      // Callbacks call back into these functions, which lock sim.mu; holding it here would
      // deadlock.
      lock.unlock();
      for (libusb_transfer* t : ready) {
        // Read before the callback, which may free the transfer itself when this flag is not set.
        const bool freeIt = (t->flags & LIBUSB_TRANSFER_FREE_TRANSFER) != 0;
        if (t->callback) t->callback(t);
        if (freeIt) libusb_free_transfer(t);
      }
      sim.cv.notify_all();  // other event handlers may wait for these flags
      return LIBUSB_SUCCESS;
    }
    // Tested after Process, so a zero timeout still makes one full pass. Running out of time is
    // also a success.
    if (now >= deadline) return LIBUSB_SUCCESS;
    // Ends early on a submission, cancellation, unplugging or finished callbacks; the loop then
    // checks everything again, so a spurious wake-up does no harm.
    sim.cv.wait_until(lock, wake);
  }
}

int LIBUSB_CALL libusb_handle_events_timeout(libusb_context* ctx, struct timeval* tv) {
  return libusb_handle_events_timeout_completed(ctx, tv, nullptr);
}

int LIBUSB_CALL libusb_handle_events(libusb_context* ctx) {
  // Returns after 60 seconds even if nothing happened, so callers need a loop of their own.
  timeval tv{60, 0};
  return libusb_handle_events_timeout_completed(ctx, &tv, nullptr);
}

int LIBUSB_CALL libusb_handle_events_completed(libusb_context* ctx, int* completed) {
  timeval tv{60, 0};
  // If the flag is already set, this returns at once without processing any transfers.
  return libusb_handle_events_timeout_completed(ctx, &tv, completed);
}

}  // extern "C"
