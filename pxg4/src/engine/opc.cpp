/*
 * Combines four flags under one mutex to decide whether a request still waits. Clearing pending_
 * alone releases nothing: only SetWaveformActive(true) clears waiting_, so the pending operation
 * must be ended before the waveform is marked active.
 */
#include "engine/opc.h"

void OPC::SetOperationsPending(bool pending) {
  std::lock_guard<std::mutex> lock(mutex_);
  pending_.store(pending);
}

void OPC::SetWaveformActive(bool active) {
  std::lock_guard<std::mutex> lock(mutex_);
  active_.store(active);
  if (active && !pending_.load()) waiting_.store(false);
}

void OPC::SetOPCActive() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (pending_.load() || !active_.load()) waiting_.store(true);
}

bool OPC::ESR() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !waiting_.load();
}

void OPC::SetRunning(bool running) {
  std::lock_guard<std::mutex> lock(mutex_);
  running_.store(running);
}

OpcAnswer OPC::Answer(OpcDevice device) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!waiting_.load()) return OpcAnswer::Complete;
  switch (device) {
    case OpcDevice::None:
      return OpcAnswer::Stalled;
    case OpcDevice::Opening:
      return OpcAnswer::Wait;
    case OpcDevice::Open:
      break;
  }
  // With a unit open, a pending change or a run can still complete the request.
  return pending_.load() || running_.load() ? OpcAnswer::Wait : OpcAnswer::Stalled;
}
