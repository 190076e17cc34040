#pragma once
// Reaching an open device by handle from exports outside the main API file.

#include <memory>

namespace pxg {

class Device;

// The open device in slot `handle`; null for a handle outside 0..7, an empty
// slot or a device that is not open. The caller's reference keeps the device
// alive while it works.
std::shared_ptr<Device> LookupDevice(int handle);

}  // namespace pxg
