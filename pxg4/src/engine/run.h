#pragma once
// A run: what the output thread sends between one start and the next stop.
//
// The GUI thread builds a RunSnapshot when it (re)starts the output: the RF
// and modulation switches, frequency, level, the impairment settings and the
// enabled page's transmit loop, bound to a copy of that page's settings
// record. The snapshot is immutable; the output thread reads nothing else of
// the GUI, so a change always means a new snapshot and a restart.
//
// A transmit loop runs on the output thread with an OutputContext, which is
// everything the loop may touch: the run's snapshot, the device (Configure,
// the step sweep's direct setters), playback and submission through the
// impairments, the streaming flag, the software trigger, the operation-
// complete report and the events back to the GUI (queued, never waited for).
//
// A loop is a short adapter: its page's settings record (copied when the run
// started) -> the mode's builder in generators/ -> one FinishedWaveform
// (generators/finished_waveform.h; a builder may return a record derived
// from it that adds what its page shows, as ModPattern does) -> Play. The
// builder sets the record's rate, level offset, playback (continuous,
// packets, triggered), whether the channel filter and the noise apply, and
// on failure `refusal` (or `cancelled` when the hooks said stop). How a page
// makes its loop, on
// the GUI thread (modes/mode_am.cpp):
//
//   TransmitLoop ModeViewAM::MakeTransmitLoop() const {
//     // The loop owns a copy of the record: the page may change meanwhile.
//     return [settings = settings_](OutputContext& ctx) { AMThread(ctx, settings); };
//   }
//
//   void AMThread(OutputContext& ctx, const AMSettings& settings) {
//     FinishedWaveform w = BuildAM(settings, ctx.BuildHooks());
//     ctx.Play(w);  // returns when the run ends
//   }
//
// and the controller starts it with a snapshot of the controls:
//
//   RunSnapshot snap;                  // switches, frequency, level, impairments
//   snap.mode = page.Mode();
//   snap.modeName = page.Name();
//   snap.loop = page.MakeTransmitLoop();
//   engine.RestartStream(std::make_shared<const RunSnapshot>(std::move(snap)));
//
// Play is the one playback call: for a waveform that is ready it configures
// the device (the run's frequency, the run's level plus the record's level
// offset, the record's rate), starts streaming, applies the channel filter
// and computes the noise when the record asks, then plays it as the record
// says (continuous, packets, or once per trigger) until the run ends. A
// waveform with a refusal sends nothing and reports "nothing sent, because
// ..." through RunEvents::Refused (the controller shows it in a box, or
// records it in the error log while hidden or for a remote request); a
// loop never shows anything itself. Loops that play a finished pattern in a
// way of their own (arb sequences with hops, continuous FSK) call Prepare,
// the steps of Play before playback, and then submit themselves.
//
// The loop contract:
//  1. It starts with the streaming flag set, a device open and the previous
//     run ended (queued output discarded, impairment vectors cleared).
//  2. It configures the device before it submits: through Play or Prepare,
//     else Configure (the debug loop ConfigureDebug); playback takes its
//     block sizes from that call's sample rate.
//  3. It submits through Play or SubmitIQ, which apply the impairments; the
//     step sweep may submit straight to Device().
//  4. It returns soon after Streaming() turns false: Play does so by itself;
//     a loop that submits on its own tests Streaming() before every block and
//     waits with WaitWhileStreaming(). Builders ask BuildHooks() whether the
//     run was stopped, so a stop never waits for a whole build.
//  5. It reports its output running with SetWaveformActive() unless it plays
//     through Play, which does that.
//  6. When CheckConnection() is false (the USB link failed; reported once) it
//     returns; Play does this for it.
//  7. It does not stop the device: the engine does after it returns.
//  8. It may show progress while it builds and change the status text; it
//     reports a refusal with Refuse() (or through the record), never with a
//     widget.
//
// A value a loop must follow while it runs (the debug mode's carrier ratio)
// is not part of the snapshot: the page shares it with the loop through an
// atomic the loop captures (for example a std::shared_ptr<std::atomic<double>>).

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "engine/signal_generator.h"
#include "generators/finished_waveform.h"
#include "generators/impairments.h"
#include "pxk/types.h"

class OPC;
class OutputContext;

using TransmitLoop = std::function<void(OutputContext&)>;

struct RunSnapshot {
  bool rfOn = true;
  bool modulationOn = false;
  int mode = 0;      // the enabled page's mode number, 0 when no page is enabled
  QString modeName;  // the enabled page's name, empty when no page is enabled
  double frequency = 1e9;  // Hz, the centre-frequency entry
  double level = -20.0;    // dBm, the level entry
  ImpairmentSettings impairments;
  // Started by a remote request: what the run refuses goes to the error log,
  // never to a modal box.
  bool remote = false;
  // The enabled page's transmit loop with its settings; with modulation on,
  // mode 0 runs the carrier only and an empty loop ends the run at once.
  TransmitLoop loop;
};

// The reports a run makes to the GUI. The engine queues each to the GUI
// thread; nothing here may wait for the GUI.
class RunEvents {
 public:
  virtual ~RunEvents() = default;
  virtual void StatusText(const QString& text) = 0;
  virtual void ConnectionLost(int generation) = 0;
  virtual void ShowProgress() = 0;
  virtual void SetProgress(int percent) = 0;
  virtual void HideProgress() = 0;
  virtual void StreamingPosition(double position) = 0;
  virtual void StreamingStopped() = 0;
  virtual void AWGNBandwidth(double hz) = 0;
  // The run sends nothing, because of `text` (a setting the builder could not
  // use). `remote`: the run was started by a remote request.
  virtual void Refused(const QString& text, bool remote) = 0;
};

// Reports to nobody (benchmarks, tests of playback alone).
class NullRunEvents final : public RunEvents {
 public:
  void StatusText(const QString&) override {}
  void ConnectionLost(int) override {}
  void ShowProgress() override {}
  void SetProgress(int) override {}
  void HideProgress() override {}
  void StreamingPosition(double) override {}
  void StreamingStopped() override {}
  void AWGNBandwidth(double) override {}
  void Refused(const QString&, bool) override {}
};

class OutputContext {
 public:
  // What one run works with. `submitBuffer` outlives runs (grown, never
  // shrunk); `opc` may be null.
  struct Parts {
    SignalGenerator* device = nullptr;
    const RunSnapshot* snapshot = nullptr;
    ImpairmentProcessor* processor = nullptr;
    const std::atomic<bool>* streaming = nullptr;
    std::atomic<int>* softwareTrigger = nullptr;
    OPC* opc = nullptr;
    RunEvents* events = nullptr;
    std::vector<c32>* submitBuffer = nullptr;
    int generation = 0;  // the device connection this run belongs to
  };
  explicit OutputContext(const Parts& parts);
  OutputContext(const OutputContext&) = delete;
  OutputContext& operator=(const OutputContext&) = delete;

  const RunSnapshot& Snapshot() const { return *p_.snapshot; }
  const ImpairmentSettings& Impairments() const { return p_.snapshot->impairments; }

  // Streaming flag: false once the GUI asked the run to end.
  bool Streaming() const { return p_.streaming->load(std::memory_order_acquire); }
  const std::atomic<bool>& StreamingFlag() const { return *p_.streaming; }
  // Sleeps up to `ms` in steps of 16 ms; false as soon as streaming ends.
  bool WaitWhileStreaming(int ms);
  // True (and the press consumed) when the trigger was pressed since the
  // last call.
  bool ConsumeTrigger();

  // Device set-up with the run's impairment corrections; false when the run
  // must send nothing (the device refused its rate, recorded).
  bool Configure(const GeneratorSettings& s);
  bool ConfigureDebug(const GeneratorSettings& s);
  void StartStreaming() { p_.device->StartStreaming(); }
  // For the loops that change settings between points (step sweep, arb
  // sequences): frequency and level with the run's corrections.
  void SetFrequency(double frequency) { p_.device->SetFrequency(frequency, Impairments()); }
  void SetLevel(double level, double frequency) { p_.device->SetLevel(level, frequency, Impairments()); }
  SignalGenerator& Device() { return *p_.device; }

  // The one playback call of the loops (see above): Prepare, then
  // PlayPattern, until the run ends. The channel filter is applied to the
  // record's samples in place.
  void Play(FinishedWaveform& waveform);
  // The steps of Play before playback: false, with nothing configured, when
  // the waveform is not ready (a refusal is reported unless the run was
  // stopped), its level is not a finite number, or the run has ended; false
  // too when the device refused the waveform's sample rate (recorded).
  bool Prepare(FinishedWaveform& waveform);
  // Playback of a prepared waveform as the record says.
  void PlayPattern(const FinishedWaveform& waveform);
  // Hooks for a builder on this thread: cancelled once the run was asked to
  // end; progress reaches the progress dialog only when `reportProgress`
  // (the loop shows and hides the dialog itself).
  BuildControl BuildHooks(bool reportProgress = false);
  // "Nothing sent, because `text`": the controller shows it, or records it
  // in the error log while hidden or for a remote request.
  void Refuse(const QString& text) { p_.events->Refused(text, p_.snapshot->remote); }

  // The playback primitive: plays a finished pattern until streaming ends
  // (or the link fails): once per trigger press when `triggered`, else
  // repeated with a trigger marker per repetition when `packet`, else
  // continuously. The pattern is only read. Loops use Play. Nothing is
  // played while the device refuses the run's rate.
  void PlayPattern(const c32* pattern, int count, bool triggered, bool packet);
  // Impairs n samples (noise, spectrum inversion) into the work buffer and
  // submits them. The caller's samples are not changed.
  void SubmitIQ(const c32* samples, int n);
  // False when the USB link has failed; the loss is reported once per run.
  bool CheckConnection();

  // Once-per-waveform impairments with the run's settings.
  void ApplyChannelFilter(c32* samples, int n);
  // Refills the noise for a signal of `referencePowerDb` at `sampleRate`;
  // reports the bandwidth it used to the panel.
  void CalculateAWGN(double referencePowerDb, double sampleRate);

  // Reports.
  void SetWaveformActive();
  void StatusText(const QString& text) { p_.events->StatusText(text); }
  void ShowProgress() { p_.events->ShowProgress(); }
  void SetProgress(int percent) { p_.events->SetProgress(percent); }
  void HideProgress() { p_.events->HideProgress(); }
  void StreamingPosition(double position) { p_.events->StreamingPosition(position); }
  void StreamingStopped() { p_.events->StreamingStopped(); }

  bool ConnectionLostReported() const { return lostReported_; }

 private:
  void PlayTriggered(const c32* pattern, int count, int block);
  void PlayLongPackets(const c32* pattern, int count, int packetBlock);
  void PlayShortPackets(const c32* pattern, int count, double rate);
  void PlayContinuous(const c32* pattern, int count, int block);
  void Account(int n);

  Parts p_;
  bool lostReported_ = false;
  long long accounted_ = 0;
  long long activityThreshold_ = 0;
};
