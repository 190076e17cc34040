#pragma once
// Reaching an open device by handle from exports outside the main API file.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "pxg_api.h"

namespace pxg {

class Device;

// The open device in slot `handle`; null for a handle outside 0..7, an empty
// slot or a device that is not open. The caller's reference keeps the device
// alive while it works.
std::shared_ptr<Device> LookupDevice(int handle);

// The frame of every export that acts on one unit, written once: a handle
// that names no open unit is refused before the body runs, and the body
// holds its own reference to the device while it works.
template <class Body>
PxgStatus WithDevice(int handle, Body body) {
  std::shared_ptr<Device> dev = LookupDevice(handle);
  if (!dev) return PXG_STATUS_INVALID_DEVICE;
  return body(dev);
}

// A recursive lock handed over in the order threads asked for it. A producer
// holds its handle's lock while its submission waits for ring space, and asks
// for it again microseconds after letting it go: with a plain mutex it mostly
// wins it back, and a setter on another thread waits for seconds.
class TurnLock {
 public:
  void lock();
  void unlock();

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t nextTicket_ = 0;
  std::uint64_t serving_ = 0;  // the ticket whose thread holds the lock or is about to
  std::thread::id owner_;
  int depth_ = 0;
};

// The handle's pattern lock (handle in 0..7). It orders the handle's pattern
// starts, stops and restarts, and the calls that stop a pattern or must not
// meet one or any output: submissions, flushes, aborts, restarting setters,
// and the service calls that need a quiet unit.
TurnLock& PatternLock(int handle);

// Runs body under the handle's pattern lock, on the device the caller looked
// up before it waited for the lock. A close or a preset that went first has
// emptied the slot: the call then fails as it would after them, rather than
// wait for ring space nobody frees or report success for nothing done.
template <class Body>
PxgStatus UnderPatternLock(int handle, const std::shared_ptr<Device>& dev, Body body) {
  std::lock_guard<TurnLock> lock(PatternLock(handle));
  if (LookupDevice(handle) != dev) return PXG_STATUS_INVALID_DEVICE;
  return body();
}

// WithDevice, with the body under the handle's pattern lock.
template <class Body>
PxgStatus WithPattern(int handle, Body body) {
  return WithDevice(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    return UnderPatternLock(handle, dev, [&] { return body(dev); });
  });
}

}  // namespace pxg
