#pragma once
// Operation-complete state: lets a remote client wait until a settings change
// has reached the output. The controller's settings change marks an operation
// pending and the waveform inactive; the output side marks the waveform
// active once a run outputs; "*OPC" and "*ESR?" ask. Any thread may call any
// member: each read-modify-write holds the lock, so a completion cannot slip
// between testing the flags and setting the waiting flag.

#include <atomic>
#include <mutex>

// What "*OPC?" may answer: not yet; complete; or never, because a request
// waits while nothing is left that could report the waveform active (no
// unit open, or no change pending and no run under way).
enum class OpcAnswer { Wait, Complete, Stalled };

// The unit as "*OPC?" sees it: none open; an open under way (a run follows
// it when it finds the unit); open.
enum class OpcDevice { None, Opening, Open };

class OPC {
 public:
  OPC() = default;
  OPC(const OPC&) = delete;
  OPC& operator=(const OPC&) = delete;

  void SetOperationsPending(bool pending);
  void SetWaveformActive(bool active);
  // "*OPC": waits when an operation is pending or no waveform is active.
  void SetOPCActive();
  // "*ESR?": true when no request is waiting.
  bool ESR() const;
  // The output side: a run is under way from before its start ends the
  // pending operation until its loop has returned.
  void SetRunning(bool running);
  // The device comes first: without a unit no pending change or run can
  // complete the request, and during an open the run that will is not yet
  // marked.
  OpcAnswer Answer(OpcDevice device) const;

  bool OperationsPending() const { return pending_.load(); }
  bool WaveformActive() const { return active_.load(); }

 private:
  mutable std::mutex mutex_;
  std::atomic<bool> pending_{false};
  std::atomic<bool> active_{false};
  std::atomic<bool> waiting_{false};
  std::atomic<bool> running_{false};
};
