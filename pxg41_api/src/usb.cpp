/*
 * Finds units over libusb, sends them vendor control requests and streams packed command words
 * through a ring of asynchronous bulk transfers. Words gathered in a USBCommand are padded and
 * copied into the next ring slot by SendCommand, then submitted at once or held for SubmitHeld. A
 * slot is waited for when the ring comes round to it again or when FinishCommands drains
 * everything. A status read runs beside the stream, started and collected at fixed slots of the
 * ring. Failed transfers are recorded through Fail(), and sends and control requests stop once
 * HasFailed() reports it. Synchronous control requests need the status read collected first, so a
 * stream has to be drained with FinishCommands before they are used.
 */
#include "usb.h"

#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>

#include "lib.h"
#include "model.h"
#include "pxk/assert.h"
#include "pxk/memory.h"
#include "pxk/vector.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "command words are sent in host order, which must be little-endian");

namespace {

constexpr int kControlTimeoutMs = 1000;
constexpr int kStatusTimeoutMs = 2000;
// Given both to libusb and to the record. Await waits kGraceMs longer than this, so libusb's own
// time-out normally completes the transfer before Await has to cancel it.
constexpr int kBulkTimeoutMs = 2000;
constexpr int kPageReadTimeoutMs = 1000;
// After a transfer's own time-out has passed without a completion, and again
// after cancelling it, this long is granted for the callback to arrive.
constexpr int kGraceMs = 500;
constexpr std::uint8_t kOut = LIBUSB_ENDPOINT_OUT | LIBUSB_REQUEST_TYPE_VENDOR | LIBUSB_RECIPIENT_DEVICE;
constexpr std::uint8_t kIn = LIBUSB_ENDPOINT_IN | LIBUSB_REQUEST_TYPE_VENDOR | LIBUSB_RECIPIENT_DEVICE;

// Never destroyed: devices still open when the process exits are closed by
// the device table's destructor, which may run after these would be gone.
std::mutex& RegistryMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}

// Serial numbers claimed within this process. The caller must hold RegistryMutex() while it uses
// the returned set.
std::set<int>& OpenDeviceList() {
  static std::set<int>* s = new std::set<int>;
  return *s;
}

// Transfers and handles that libusb may still write into. They are kept, not
// freed, for the life of the process.
struct Graveyard {
  // Guards both vectors, since several devices may be torn down on different threads.
  std::mutex mu;
  std::vector<TransferRecord*> records;
  std::vector<libusb_device_handle*> handles;
};
Graveyard& TheGraveyard() {
  static Graveyard* g = new Graveyard;
  return *g;
}

// Byte order is fixed by the shifts, whatever the host: 0x2B1234 is stored as 34 12 2B 00.
void StoreLe32(std::uint32_t v, std::uint8_t* p) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
  p[2] = std::uint8_t(v >> 16);
  p[3] = std::uint8_t(v >> 24);
}

std::uint32_t LoadLe32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

// Writes *type only when it returns true; callers must not read it otherwise.
bool IsPxgProduct(const libusb_device_descriptor& d, PxgDeviceType* type) {
  if (d.idVendor != kPxgVendorId) return false;
  const pxg::ModelTraits* model = pxg::TraitsOfProduct(d.idProduct);
  if (!model) return false;
  *type = model->type;
  return true;
}

// Runs on whichever thread is handling libusb events. The release store pairs with the acquire
// load in Done(), so a thread that sees the flag also sees the status and length libusb wrote
// before calling back.
extern "C" void LIBUSB_CALL BulkTransferCallback(libusb_transfer* t) {
  __atomic_store_n(static_cast<int*>(t->user_data), 1, __ATOMIC_RELEASE);
}

}  // namespace

// State of one libusb transfer together with the memory libusb uses while it runs. The record must
// outlive the transfer, because the callback writes to `completed` and libusb reads or writes
// `buffer`.
struct TransferRecord {
  libusb_device_handle* handle = nullptr;
  libusb_transfer* xfer = nullptr;
  // A plain int because libusb_handle_events_timeout_completed takes an int*; access goes through
  // the __atomic builtins instead of std::atomic.
  int completed = 0;
  int timeoutMs = kControlTimeoutMs;
  std::uint8_t* buffer = nullptr;
  int length = 0;  // bytes the running transfer must move
  // Set by Submit and cleared by Await. While it is true the buffer must not be refilled, nor the
  // record freed.
  bool live = false;
  // Keeps a refused submission until Await, so the error surfaces at the same place as one from a
  // transfer that ran.
  bool submitFailed = false;
  // Set when even a cancelled transfer never called back. The record can then be neither reused
  // nor freed.
  bool orphaned = false;

  bool Done() const { return __atomic_load_n(&completed, __ATOMIC_ACQUIRE) != 0; }
};

namespace {

// clear: the buffer starts zeroed (a control transfer's reply is read from
// it); else only made resident.
TransferRecord* NewRecord(libusb_device_handle* handle, int bufferBytes, bool clear) {
  // The record keeps whatever the two allocations return; nothing is reported here, and the
  // owner's Valid() tests both pointers.
  auto* r = new TransferRecord;
  r->handle = handle;
  r->xfer = libusb_alloc_transfer(0);
  r->buffer = static_cast<std::uint8_t*>(pxk::AlignedMalloc(std::size_t(bufferBytes)));
  if (r->buffer && clear) std::memset(r->buffer, 0, std::size_t(bufferBytes));
  // A bulk transfer copies its bytes in before it is submitted, so its
  // buffer is only made resident: the transmit thread's first pass over
  // the ring (12 MB) then takes no page faults, and the open does not write
  // 12 MB of zeros first.
  if (!clear) pxk::Prefault(r->buffer, std::size_t(bufferBytes));
  return r;
}

void DeleteRecord(TransferRecord* r) {
  if (!r) return;
  // libusb could still write into an orphan's buffer or flag, so freeing it would hand that memory
  // to someone else. The record is parked instead.
  if (r->orphaned) {
    Graveyard& g = TheGraveyard();
    std::lock_guard<std::mutex> lock(g.mu);
    g.records.push_back(r);
    return;
  }
  if (r->xfer) libusb_free_transfer(r->xfer);
  pxk::AlignedFree(r->buffer);
  delete r;
}

void Submit(TransferRecord& r) {
  // Cleared before the submission, because another thread handling events may run the callback
  // before libusb_submit_transfer returns; clearing afterwards could erase that completion.
  __atomic_store_n(&r.completed, 0, __ATOMIC_RELEASE);
  r.submitFailed = libusb_submit_transfer(r.xfer) != LIBUSB_SUCCESS;
  // Live even when the submission failed: the owner then still calls Await, which reports the
  // failure and resets both flags.
  r.live = true;
}

timeval ToTimeval(std::chrono::steady_clock::duration d) {
  // Rounds down to whole microseconds and splits them: 2.5 s becomes tv_sec 2 and tv_usec 500000.
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
  timeval tv;
  tv.tv_sec = static_cast<time_t>(us / 1000000);
  tv.tv_usec = static_cast<suseconds_t>(us % 1000000);
  return tv;
}

// Handles events until the record's transfer has called back or `until` has
// passed (or event handling fails).
void HandleEventsUntil(TransferRecord& r, std::chrono::steady_clock::time_point until) {
  using Clock = std::chrono::steady_clock;
  // Each turn waits at most 2 s. Passing &r.completed lets libusb return early if another thread
  // has already handled this transfer's completion, instead of sleeping for an event that has come
  // and gone. An interrupted wait is simply repeated.
  for (auto now = Clock::now(); !r.Done() && now < until; now = Clock::now()) {
    timeval tv = ToTimeval(std::min<Clock::duration>(until - now, std::chrono::seconds(2)));
    const int rc = libusb_handle_events_timeout_completed(nullptr, &tv, &r.completed);
    if (rc < 0 && rc != LIBUSB_ERROR_INTERRUPTED) return;
  }
}

// Waits for a live transfer; true for failure. The transfer's status and
// length decide, not the completion flag alone. A transfer that does not
// call back even after it was cancelled is left to libusb for good.
bool Await(TransferRecord& r) {
  using Clock = std::chrono::steady_clock;
  // libusb never took this transfer, so no callback will come and waiting would only burn the
  // whole time-out.
  if (r.submitFailed) {
    r.live = false;
    r.submitFailed = false;
    return true;
  }
  // For a bulk transfer this is 2000 + 500 ms. With the second grace period after a cancel, a
  // stuck transfer holds the caller for about 3 s at worst.
  HandleEventsUntil(r, Clock::now() + std::chrono::milliseconds(r.timeoutMs + kGraceMs));
  if (!r.Done()) {
    libusb_cancel_transfer(r.xfer);
    HandleEventsUntil(r, Clock::now() + std::chrono::milliseconds(kGraceMs));
    r.live = false;
    // A callback that arrives after the cancel gives the record back for reuse, yet the result is
    // still a failure, even if the data got through at the last moment.
    if (!r.Done()) r.orphaned = true;
    return true;
  }
  r.live = false;
  // A short transfer counts as failed too: a status read that completes with 1 byte where `length`
  // is 2 returns true.
  return !(r.xfer->status == LIBUSB_TRANSFER_COMPLETED && r.xfer->actual_length == r.length);
}

}  // namespace

int FlashPageCount(PxgDeviceType type) { return pxg::Traits(type).flashPages; }

// ---- discovery and serial numbers ----------------------------------------------

bool InitializeLibUSB() {
  static std::mutex* m = new std::mutex;  // never destroyed, as above
  static bool initialised = false;
  std::lock_guard<std::mutex> lock(*m);
  // A failed initialisation is tried again on the next call; a successful one is kept, and later
  // calls only return true.
  if (!initialised) initialised = libusb_init(nullptr) == LIBUSB_SUCCESS;
  return initialised;
}

// Accepts exactly eight decimal digits, leading zeros included: "00001234" gives 1234. The largest
// value, 99999999, fits an int, so the sum cannot overflow. `serial` is left alone on failure.
bool ParseSerialText(const char* text, int& serial) {
  if (!text || std::strlen(text) != 8) return false;
  int v = 0;
  for (int i = 0; i < 8; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  serial = v;
  return true;
}

bool GetSerialNumberOfUSBDevice(libusb_device_handle* handle, int& serial) {
  PXG_ASSERT_MSG(handle, "handle");
  libusb_device_descriptor d;
  if (libusb_get_device_descriptor(libusb_get_device(handle), &d) != LIBUSB_SUCCESS) return false;
  // Index 0 means the device has no serial number string.
  if (d.iSerialNumber == 0) return false;
  unsigned char text[256] = {};
  const int n = libusb_get_string_descriptor_ascii(handle, d.iSerialNumber, text, 255);
  // Also catches libusb's negative error codes.
  if (n != 8) return false;
  return ParseSerialText(reinterpret_cast<const char*>(text), serial);
}

// A unit has to be opened to read its serial number, so one that cannot be opened, or whose number
// does not parse, is left out. Any failure to list devices gives an empty result. `excludeClaimed`
// knows only about claims made in this process.
std::vector<USBDeviceInfo> GetAllUSBDevices(bool excludeClaimed) {
  std::vector<USBDeviceInfo> found;
  if (!InitializeLibUSB()) return found;
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(nullptr, &list);
  if (count < 0) return found;
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device_descriptor d;
    PxgDeviceType type;
    if (libusb_get_device_descriptor(list[i], &d) != LIBUSB_SUCCESS || !IsPxgProduct(d, &type))
      continue;
    libusb_device_handle* h = nullptr;
    if (libusb_open(list[i], &h) != LIBUSB_SUCCESS) continue;
    int serial = 0;
    if (GetSerialNumberOfUSBDevice(h, serial) && !(excludeClaimed && IsSerialNumberClaimed(serial)))
      found.push_back({serial, type});
    libusb_close(h);
  }
  libusb_free_device_list(list, 1);
  return found;
}

void ClaimSerialNumber(int serial) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  OpenDeviceList().insert(serial);
}

bool IsSerialNumberClaimed(int serial) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  return OpenDeviceList().count(serial) != 0;
}

void ReleaseSerialNumber(int serial) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  PXG_ASSERT_MSG(OpenDeviceList().erase(serial) == 1, "serial number not claimed");
}

bool LoadBootloaderProgram(const char*) { return false; }

// ---- status word ---------------------------------------------

StatusBits DecodeStatusWord(std::uint16_t s) {
  StatusBits b;
  // Bits 0 to 11 are a magnitude in sixteenths and bit 12 is its sign, so this is not two's
  // complement: 0x0190 is 400 / 16 = 25.0 and 0x1190 is -25.0. Bit 13 is ignored. With 0xC190 the
  // temperature is again 25.0, and waveformID and status are both 1.
  b.temperature = float(s & 0x0FFF) * 0.0625f;
  if (s & 0x1000) b.temperature = -b.temperature;
  b.waveformID = std::uint8_t((s >> 14) & 1);
  b.status = std::uint8_t((s >> 15) & 1);
  return b;
}

// ---- command-word buffer ----------------------------------------------------------

USBCommand::USBCommand()
    : words_(static_cast<std::uint32_t*>(pxk::AlignedMalloc(MAX_XFER_SIZE))) {
  PXG_ASSERT_MSG(words_ != nullptr, "command buffer allocation");
  std::memset(words_, 0, MAX_XFER_SIZE);
}

USBCommand::~USBCommand() { pxk::AlignedFree(words_); }

// Resets the counters only. Old words stay in memory, but PadForTransfer overwrites those between
// count_ and the padded end before a send.
void USBCommand::Clear() {
  count_ = 0;
  sampleCount_ = 0;
  sendAtNext_ = false;
}

// With sendAtNext_ set, only the rest of the current granule may still be filled, and nothing once
// count_ sits on a boundary. For a granule of g words and count_ = g + 10, that leaves g - 10.
int USBCommand::WordsAvailable() const {
  if (!sendAtNext_) return kCommandWords - count_;
  const int granule = kTransferGranuleBytes / 4;
  const int used = count_ % granule;
  return used == 0 ? 0 : granule - used;
}

// One word is set aside for the header AddIQ writes before the samples, so a single free word
// leaves room for no sample.
int USBCommand::IQSpotsLeft() const {
  const int w = WordsAvailable();
  return w > 1 ? w - 1 : 0;
}

void USBCommand::AddWords(const std::uint32_t* words, int n) {
  PXG_ASSERT_MSG(n >= 0 && n <= WordsAvailable(), "false");
  if (n == 0) return;
  std::memcpy(words_ + count_, words, std::size_t(n) * 4);
  count_ += n;
}

void USBCommand::AddIQ(const c32* iq, IQ16 offset, bool marker, std::uint32_t waveformID,
                       std::uint32_t len) {
  PXG_ASSERT_MSG(len <= std::uint32_t(kMaxIQPacket), "len <= 16383");
  if (len == 0) return;
  // Checks against the whole buffer, not WordsAvailable(): a caller that has sendAtNext_ set must
  // limit `len` with IQSpotsLeft() itself. The sum is done in 64 bits so it cannot wrap.
  PXG_ASSERT_MSG(std::uint64_t(count_) + 1 + len <= std::uint64_t(kCommandWords), "false");
  PXG_ASSERT_MSG(waveformID == 0 || waveformID == 1, "waveformID == 0 || waveformID == 1");
  // Header word: sample count from bit 16, marker in bit 5, waveform in bit 4, and 0x0B in the low
  // bits. 100 samples with a marker on waveform 1 give 0x64003B. One word per sample follows.
  words_[count_] = len << 16 | std::uint32_t(marker ? 1 : 0) << 5 | waveformID << 4 | 0x0B;
  PackIQWords(iq, offset, words_ + count_ + 1, int(len));
  count_ += 1 + int(len);
  sampleCount_ += int(len);
}

int USBCommand::PadForTransfer() {
  const int bytes = count_ * 4;
  PXG_ASSERT_MSG(bytes <= MAX_XFER_SIZE, "bytes <= MAX_XFER_SIZE");
  // Rounds up to a whole granule; an empty buffer stays at 0 bytes, which SendCommand relies on.
  // The result fits the buffer because MAX_XFER_SIZE must be a multiple of the granule. count_
  // does not change, so calling this twice gives the same size.
  const int padded = (bytes + kTransferGranuleBytes - 1) / kTransferGranuleBytes * kTransferGranuleBytes;
  std::fill(words_ + count_, words_ + padded / 4, kWaitZeroWord);
  return padded;
}

// Full scale 1.0 is 32768; bit 0 of I is the marker bit's neighbour in the
// word format and always sent clear.
void PackIQWords(const c32* iq, IQ16 offset, std::uint32_t* out, int len) {
  pxk::PackIQ16(iq, offset.i, offset.q, 0xFFFFFFFEu, out, len, -15);
}

// ---- asynchronous transfers --------------------------------------------------------

BulkTransfer::BulkTransfer(libusb_device_handle* handle) : p_(NewRecord(handle, MAX_XFER_SIZE, false)) {
  p_->timeoutMs = kBulkTimeoutMs;
}

BulkTransfer::~BulkTransfer() {
  // A running transfer must be waited for before its memory goes. If the wait orphans it,
  // DeleteRecord sees that and keeps the record.
  if (p_ && p_->live) Finish();
  DeleteRecord(p_);
}

bool BulkTransfer::Valid() const { return p_->xfer && p_->buffer; }
bool BulkTransfer::Live() const { return p_->live; }
bool BulkTransfer::Orphaned() const { return p_->orphaned; }

void BulkTransfer::Begin(const std::uint8_t* src, int len) {
  Fill(src, len);
  Submit();
}

// Copies the bytes, so the caller may reuse `src` as soon as this returns. Nothing is sent until
// Submit, which is what lets SendCommand hold filled slots back.
void BulkTransfer::Fill(const std::uint8_t* src, int len) {
  PXG_ASSERT_MSG(len <= MAX_XFER_SIZE, "len <= MAX_XFER_SIZE");
  PXG_ASSERT_MSG(!p_->live && !p_->orphaned, "transfer still owned by libusb");
  std::memcpy(p_->buffer, src, std::size_t(len));
  libusb_fill_bulk_transfer(p_->xfer, p_->handle, 0x01, p_->buffer, len, BulkTransferCallback,
                            &p_->completed, kBulkTimeoutMs);
  p_->length = len;
}

void BulkTransfer::Submit() {
  PXG_ASSERT_MSG(!p_->live && !p_->orphaned, "transfer still owned by libusb");
  ::Submit(*p_);
}

// Only asks for cancellation. The slot stays live until Finish has collected it, and the guards
// skip transfers that libusb does not currently own.
void BulkTransfer::Cancel() {
  if (p_->live && !p_->submitFailed && !p_->Done()) libusb_cancel_transfer(p_->xfer);
}

// Returns true for failure. The slot is no longer live afterwards in either case, but it may be
// orphaned.
bool BulkTransfer::Finish() {
  PXG_ASSERT_MSG(p_->live, "p->live");
  return Await(*p_);
}

ControlTransfer::ControlTransfer(libusb_device_handle* handle)
    : p_(NewRecord(handle, LIBUSB_CONTROL_SETUP_SIZE + 2, true)) {}

ControlTransfer::~ControlTransfer() {
  if (p_ && p_->live) FinishAsyncStatusRead();
  DeleteRecord(p_);
}

bool ControlTransfer::Valid() const { return p_->xfer && p_->buffer; }
bool ControlTransfer::Live() const { return p_->live; }
bool ControlTransfer::Orphaned() const { return p_->orphaned; }

void ControlTransfer::BeginAsyncStatusRead() {
  PXG_ASSERT_MSG(!p_->live && !p_->orphaned, "transfer still owned by libusb");
  libusb_fill_control_setup(p_->buffer, kIn, static_cast<std::uint8_t>(VendorRequest::kStatus), 0, 0, 2);
  p_->timeoutMs = kStatusTimeoutMs;
  libusb_fill_control_transfer(p_->xfer, p_->handle, p_->buffer, BulkTransferCallback,
                               &p_->completed, kStatusTimeoutMs);
  // Counts the reply alone: libusb's actual_length leaves out the setup packet that precedes it in
  // the buffer.
  p_->length = 2;
  Submit(*p_);
}

bool ControlTransfer::FinishAsyncStatusRead() {
  PXG_ASSERT_MSG(p_->live, "live");
  // On failure the fields keep the values of the last good read.
  if (Await(*p_)) return true;
  // The reply follows the setup packet, low byte first.
  const std::uint8_t* d = p_->buffer + LIBUSB_CONTROL_SETUP_SIZE;
  const StatusBits b = DecodeStatusWord(std::uint16_t(d[0] | d[1] << 8));
  temperature = b.temperature;
  waveformID = b.waveformID;
  status15 = b.status;
  return false;
}

// ---- one connection -----------------------------------------------------------------

USBDevice::~USBDevice() {
  if (deviceConnected) Disconnect();
}

// The serial number is claimed last, after the interface and all transfers are in hand, so a
// failed connect leaves no claim behind. Units already claimed in this process are passed over.
bool USBDevice::Connect(int serial) {
  PXG_ASSERT_MSG(!deviceConnected, "false");
  if (!InitializeLibUSB()) return false;
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(nullptr, &list);
  if (count < 0) return false;
  libusb_device_handle* match = nullptr;
  for (ssize_t i = 0; i < count && !match; ++i) {
    libusb_device_handle* h = nullptr;
    if (libusb_open(list[i], &h) != LIBUSB_SUCCESS) continue;
    libusb_device_descriptor d;
    PxgDeviceType type;
    int found = 0;
    if (libusb_get_device_descriptor(list[i], &d) == LIBUSB_SUCCESS && IsPxgProduct(d, &type) &&
        GetSerialNumberOfUSBDevice(h, found) && found == serial && !IsSerialNumberClaimed(found)) {
      match = h;
      deviceType = type;
      serialNumber = found;
    } else {
      libusb_close(h);
    }
  }
  // Drops the list's references to the devices; the open handle holds its own, so `match` stays
  // usable.
  libusb_free_device_list(list, 1);
  if (!match) return false;
  // A unit held by another process (or another handle) cannot stream.
  if (libusb_claim_interface(match, 0) != LIBUSB_SUCCESS) {
    libusb_close(match);
    return false;
  }
  handle = match;
  for (auto& slot : ring) slot = std::make_unique<BulkTransfer>(handle);
  control = std::make_unique<ControlTransfer>(handle);
  bool allocated = control->Valid();
  for (auto& slot : ring) allocated = allocated && slot->Valid();
  if (!allocated) {
    ReleaseAll();
    return false;
  }
  ClaimSerialNumber(serialNumber);
  ringIndex = 0;
  held = 0;
  usbError.store(false);
  deviceConnected = true;
  return true;
}

// Transfers go before the handle they were made on. Orphaned() has to be read before reset()
// destroys the slot, and no transfer may be live on entry: one orphaned by its own destructor
// would be noticed too late, and the handle closed under it.
void USBDevice::ReleaseAll() {
  bool orphans = false;
  for (auto& slot : ring) {
    if (slot && slot->Orphaned()) orphans = true;
    slot.reset();
  }
  if (control && control->Orphaned()) orphans = true;
  control.reset();
  if (handle) {
    if (orphans) {
      // libusb still holds transfers on this handle: keep it open for good.
      Graveyard& g = TheGraveyard();
      std::lock_guard<std::mutex> lock(g.mu);
      g.handles.push_back(handle);
    } else {
      libusb_release_interface(handle, 0);
      libusb_close(handle);
    }
  }
  handle = nullptr;
}

void USBDevice::Disconnect() {
  PXG_ASSERT_MSG(deviceConnected, "deviceConnected");
  // Nothing may be freed while libusb owns it.
  if (ActiveXfers() > 0 || (control && control->Live())) FinishCommands();
  ReleaseSerialNumber(serialNumber);
  ReleaseAll();
  deviceConnected = false;
}

bool USBDevice::CtrlWriteImm(VendorRequest request, const std::uint8_t* data, std::uint16_t len) {
  return CtrlWriteImm(request, 0, data, len);
}

bool USBDevice::CtrlWriteImm(VendorRequest request, std::uint16_t index, const std::uint8_t* data,
                             std::uint16_t len) {
  // True means failure here and in CtrlReadImm, and a closed or failed connection returns it
  // without any traffic. A run of requests can therefore ignore the individual results and test
  // HasFailed() at the end.
  if (!deviceConnected) return true;
  if (HasFailed()) return true;
  // An uncollected status read counts as a failure of the connection, rather than being waited
  // for.
  if (control->Live()) {
    Fail();
    return true;
  }
  const int r = libusb_control_transfer(handle, kOut, static_cast<std::uint8_t>(request), 0, index,
                                        const_cast<std::uint8_t*>(data), len, kControlTimeoutMs);
  if (r != int(len)) Fail();
  return HasFailed();
}

bool USBDevice::CtrlReadImm(VendorRequest request, std::uint8_t* data, std::uint16_t len) {
  return CtrlReadImm(request, 0, data, len);
}

bool USBDevice::CtrlReadImm(VendorRequest request, std::uint16_t index, std::uint8_t* data,
                            std::uint16_t len) {
  if (!deviceConnected) return true;
  if (HasFailed()) return true;
  if (control->Live()) {
    Fail();
    return true;
  }
  const int r = libusb_control_transfer(handle, kIn, static_cast<std::uint8_t>(request), 0, index, data, len,
                                        kControlTimeoutMs);
  if (r != int(len)) Fail();
  return HasFailed();
}

// True means success, the reverse of the control requests, and a failure is not recorded here: the
// caller must call Fail().
bool USBDevice::XferDataIn(std::uint8_t* dst, int len) {
  int got = 0;
  const int r = libusb_bulk_transfer(handle, 0x81, dst, len, &got, kPageReadTimeoutMs);
  return r == LIBUSB_SUCCESS && got == len;
}

int USBDevice::FirmwareVersion() {
  std::uint8_t b[8] = {};
  if (CtrlReadImm(VendorRequest::kFirmwareVersion, b, 8)) return 0;
  // The last two bytes, high byte first: 01 02 gives 258. A failed read gives 0.
  return b[6] << 8 | b[7];
}

void USBDevice::ResetDevice() { CtrlWriteImm(VendorRequest::kReset); }

int USBDevice::SetSpiMode(bool on) {
  CtrlWriteImm(VendorRequest::kSpiMode, std::uint16_t(on ? 1 : 0));
  SystemSleep(2000);
  return HasFailed() ? -5 : 0;
}

// Returns -4 for a page out of range and -5 for a failed transfer. The unit sends
// kFlashPageReadBytes, which must all be taken from the endpoint; only the first kFlashPageBytes
// reach `dst`, which is untouched on failure.
int USBDevice::ReadFlash(int page, std::uint8_t* dst) {
  PXG_ASSERT(dst != nullptr);
  if (page < 0 || page >= FlashPageCount(deviceType)) return -4;
  if (HasFailed() || !deviceConnected) return -5;
  if (CtrlWriteImm(VendorRequest::kPageRead, std::uint16_t(page))) return -5;
  std::vector<std::uint8_t> in(kFlashPageReadBytes, 0);
  if (!XferDataIn(in.data(), kFlashPageReadBytes)) {
    Fail();
    return -5;
  }
  std::memcpy(dst, in.data(), kFlashPageBytes);
  return 0;
}

int USBDevice::WriteFlash(int page, const std::uint8_t* src) {
  PXG_ASSERT(src != nullptr);
  if (page < 0 || page >= FlashPageCount(deviceType)) return -4;
  CtrlWriteImm(VendorRequest::kPageWrite, std::uint16_t(page), src, kFlashPageBytes);
  SystemSleep(50);
  return HasFailed() ? -5 : 0;
}

int USBDevice::ClearFlash(int sector) {
  // The sector travels in the high byte of wIndex; a sector beyond the flash
  // must not wrap onto the controller's firmware.
  if (sector < 0 || sector >= FlashPageCount(deviceType) / kFlashSectorPages) return -4;
  // Sector 3 is sent as 0x0300. Without the check above, sector 256 would become 0x10000 and be
  // cut to 0, erasing sector 0.
  CtrlWriteImm(VendorRequest::kSectorErase, std::uint16_t(sector << 8));
  SystemSleep(3000);
  return HasFailed() ? -5 : 0;
}

// Register number, then value, each low byte first. Returns true for success, unlike the
// CtrlWriteImm it wraps.
bool USBDevice::WriteSingleCDCIReg(std::uint16_t reg, std::uint16_t value) {
  const std::uint8_t data[4] = {std::uint8_t(reg), std::uint8_t(reg >> 8), std::uint8_t(value),
                                std::uint8_t(value >> 8)};
  const bool failed = CtrlWriteImm(VendorRequest::kClockGenWrite, data, 4);
  SystemSleep(10);
  return !failed;
}

// Writes the table in order and stops at the first failure, leaving the earlier registers written.
bool USBDevice::InitializeCDCE6214() {
  for (const CdceRegisterWrite& w : CDCEConfigTable) {
    const std::uint8_t data[4] = {std::uint8_t(w.reg), std::uint8_t(w.reg >> 8),
                                  std::uint8_t(w.value), std::uint8_t(w.value >> 8)};
    const bool failed = CtrlWriteImm(VendorRequest::kClockGenWrite, data, 4);
    SystemSleep(20);
    if (failed) return false;
  }
  return true;
}

bool USBDevice::SetDACClock(double rateHz) {
  // The stream has to be drained first, with no transfer held or in flight while the clock
  // changes.
  PXG_ASSERT_MSG(ActiveXfers() == 0, "ActiveXfers() == 0");
  const CdcePlan plan = PlanDACClock(rateHz);
  for (const CdceRegisterWrite& w : plan.writes)
    if (!WriteSingleCDCIReg(w.reg, w.value)) return false;
  return true;
}

int USBDevice::DirectReadStatusBits(float& temp, std::uint8_t& waveformID, bool& latch) {
  // The stream's own status read is still out, and the control transfer can carry only one at a
  // time.
  if (control && control->Live()) return -11;
  if (deviceConnected && !HasFailed()) {
    BeginStatusRead();
    if (control->FinishAsyncStatusRead())
      Fail();
    else
      NoteWaveformReport();
  }
  // Reached after a failed read as well: the outputs then repeat the last good values and the
  // result is still 0, so callers must check HasFailed(). The latch is overwritten here and can go
  // back to false, whereas CollectStatusRead only ever sets it.
  if (control) {
    lastTemperature.store(control->temperature);
    lastWaveformID.store(control->waveformID);
    statusLatch.store(control->status15 != 0);
  }
  temp = lastTemperature.load();
  waveformID = lastWaveformID.load();
  latch = statusLatch.load();
  return 0;
}

int USBDevice::DirectReadTemp(float& temp) {
  std::uint8_t id;
  bool latch;
  return DirectReadStatusBits(temp, id, latch);
}

void USBDevice::BeginStatusRead() {
  statusReads.fetch_add(1, std::memory_order_acq_rel);
  control->BeginAsyncStatusRead();
}

void USBDevice::CollectStatusRead() {
  if (!control->Live()) return;
  if (control->FinishAsyncStatusRead()) {
    Fail();
    return;
  }
  lastTemperature.store(control->temperature);
  lastWaveformID.store(control->waveformID);
  NoteWaveformReport();
  if (control->status15) statusLatch.store(true);
}

// Only one status read is live at a time, so the one just collected is the
// last one begun.
void USBDevice::NoteWaveformReport() {
  // Packs the read's number and its waveform bit into one value, so another thread gets a matching
  // pair from a single load: read 5 reporting waveform 1 is stored as 5 * 2 + 1 = 11.
  waveformReport.store(statusReads.load(std::memory_order_acquire) << 1 | control->waveformID,
                       std::memory_order_release);
}

void USBDevice::SendCommand(USBCommand& cmd, bool hold) {
  if (HasFailed() || !deviceConnected) return;
  const int bytes = cmd.PadForTransfer();
  // An empty buffer is nothing the unit could take.
  if (bytes == 0) {
    if (!hold) SubmitHeld();
    return;
  }
  // At most kRingTransfers - 1 slots are held on return, so ringIndex does not point at a filled
  // slot still waiting to be sent, whose bytes Fill would overwrite.
  PXG_ASSERT_MSG(held < kRingTransfers - 1, "held < kRingTransfers - 1");
  BulkTransfer& slot = *ring[std::size_t(ringIndex)];
  // This is the slot used longest ago. Waiting for it here is what slows the sender to the unit's
  // pace once the ring is full.
  if (slot.Live() && slot.Finish()) Fail();
  if (HasFailed()) return;
  slot.Fill(reinterpret_cast<const std::uint8_t*>(cmd.Mem()), bytes);
  ringIndex = (ringIndex + 1) % kRingTransfers;
  ++held;
  if (!hold) SubmitHeld();
}

void USBDevice::SubmitHeld() {
  for (; held > 0; --held) {
    // Oldest held slot first, so commands leave in the order they were given. With ringIndex 1 and
    // two held, the last slot of the ring goes out, then slot 0.
    const int index = (ringIndex - held + kRingTransfers) % kRingTransfers;
    // Collects the read begun at slot 0, at most one per turn of the ring. This may block until
    // the reply is in, and it comes before the failure check so that a failed read also stops this
    // slot.
    if (index == 2) CollectStatusRead();
    // After a failure nothing more is sent: the filled slots stay unused.
    if (HasFailed() || !deviceConnected) {
      held = 0;
      return;
    }
    if (index == 0 && !control->Live()) BeginStatusRead();
    ring[std::size_t(index)]->Submit();
  }
}

void USBDevice::FinishCommands() {
  if (!deviceConnected) return;
  SubmitHeld();
  // On a failed connection nothing queued is of use: take it all back now
  // rather than waiting out each transfer's time-out.
  if (HasFailed())
    for (auto& slot : ring) slot->Cancel();
  // One full turn from ringIndex meets the slots oldest first. The first failure cancels the
  // others, so their waits end quickly instead of each running to its time-out.
  for (int i = 0; i < kRingTransfers; ++i) {
    BulkTransfer& slot = *ring[std::size_t(ringIndex)];
    if (slot.Live() && slot.Finish()) {
      Fail();
      for (auto& other : ring) other->Cancel();
    }
    ringIndex = (ringIndex + 1) % kRingTransfers;
  }
  // Leaves the control transfer free, as CtrlWriteImm and CtrlReadImm require. Restarting at slot
  // 0 makes the next stream begin with a fresh status read.
  CollectStatusRead();
  ringIndex = 0;
  held = 0;
}

int USBDevice::ActiveXfers() const {
  // No slot is counted twice: a held one was finished before it was filled and becomes live only
  // in SubmitHeld, which then lowers `held`.
  int n = held;
  for (const auto& slot : ring)
    if (slot && slot->Live()) ++n;
  return n;
}

std::uint32_t USBDevice::ReadLMXSPIReg(int reg) {
  std::uint8_t w[4];
  // Only the low seven bits of `reg` are used: 238 becomes 110, and the word sent is 0x6E0000 +
  // 0x800000 = 0xEE0000.
  StoreLe32((std::uint32_t(reg & 0x7F) << 16) + 0x800000, w);
  CtrlWriteImm(VendorRequest::kSynthWords, w, 4);
  SystemSleep(10);
  StoreLe32(0x800000, w);
  CtrlWriteImm(VendorRequest::kSynthWords, w, 4);
  SystemSleep(10);
  std::uint8_t r[4] = {};
  // 0 may also be a genuine register value, so callers tell a failure apart with HasFailed().
  if (CtrlReadImm(VendorRequest::kSynthReadBack, r, 4)) return 0;
  return LoadLe32(r);
}

void USBDevice::ConfigLMXSPI(const std::uint32_t* words, long n) {
  // The request length is 16 bits wide: 16383 words are 65532 bytes, while 16384 would be 65536
  // and wrap to 0.
  PXG_ASSERT_MSG(n >= 0 && n <= 16383 && (n == 0 || words), "ConfigLMXSPI word count");
  CtrlWriteImm(VendorRequest::kSynthReset);
  SystemSleep(50);
  if (n > 0) {
    std::vector<std::uint8_t> data(std::size_t(n) * 4);
    for (long i = 0; i < n; ++i) StoreLe32(words[i], data.data() + 4 * i);
    CtrlWriteImm(VendorRequest::kSynthWords, data.data(), std::uint16_t(data.size()));
  }
  SystemSleep(100);
}

void USBDevice::ReconfigLMXFreq(std::uint32_t n, std::uint32_t num, std::uint32_t den) {
  // Each word has a register number from bit 16 and 16 bits of data below it, so the values are
  // split in halves: num 0x12345 goes out as 0x2B2345 and 0x2A0001. Of `n` only 19 bits are sent.
  // The fixed word comes last, after all the new values.
  const std::uint32_t words[7] = {0x2B0000 | (num & 0xFFFF), 0x2A0000 | (num >> 16),
                                  0x270000 | (den & 0xFFFF), 0x260000 | (den >> 16),
                                  0x240000 | (n & 0xFFFF),   0x220000 | ((n >> 16) & 7),
                                  0x002718};
  std::uint8_t data[28];
  for (int i = 0; i < 7; ++i) StoreLe32(words[i], data + 4 * i);
  CtrlWriteImm(VendorRequest::kSynthWords, data, sizeof data);
  SystemSleep(10);
}

// The outputs are meaningful only when this returns true: they stay zero if the awaited state
// never shows, and may be partly filled if a later read fails.
bool USBDevice::GetCBBVals(std::uint32_t& vcoSel, std::uint32_t& capCtrl, std::uint32_t& dacISet) {
  vcoSel = capCtrl = dacISet = 0;
  for (int i = 0; i < kLockPollLimit && !HasFailed(); ++i) {
    const std::uint32_t r110 = ReadLMXSPIReg(238);
    if (HasFailed()) return false;
    // Polls until bits 9 and 10 read 2, for at most kLockPollLimit tries. Each try sleeps about 20
    // ms inside ReadLMXSPIReg, which sets the pace of the loop.
    if (((r110 >> 9) & 3) != 2) continue;
    vcoSel = (r110 >> 5) & 7;
    capCtrl = ReadLMXSPIReg(239) & 0xFF;
    dacISet = ReadLMXSPIReg(240) & 0x1FF;
    return !HasFailed();
  }
  return false;
}
