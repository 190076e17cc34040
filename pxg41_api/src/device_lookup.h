#pragma once
// Reaching an open device by handle from exports outside the main API file.

#include <memory>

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

}  // namespace pxg
