#include "digital/digital_mod_loop.h"

#include <QApplication>
#include <QMetaObject>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "dsp/error_queue.h"
#include "generators/digital_mod.h"
#include "widgets/file_dialogs.h"

namespace {

std::mutex& ReporterMutex() {
  static std::mutex m;
  return m;
}

RefusalReporter& Reporter() {
  static RefusalReporter r;
  return r;
}

// Device set-up shared by both loops: the level makes the burst's average
// power, not its peak, equal the page level.
void ConfigureFor(OutputContext& ctx, const ModPattern& p) {
  GeneratorSettings gs;
  gs.frequency = ctx.Snapshot().frequency;
  gs.level = ctx.Snapshot().level - p.powerDb;
  gs.sampleRate = p.sampleRate;
  ctx.Configure(gs);
  ctx.StartStreaming();
}

// A refused build: reported unless the run was stopped while building.
void Refused(OutputContext& ctx, const ModPattern& p) {
  if (!ctx.Streaming()) return;
  ReportDigitalModRefusal(p.error.isEmpty() ? QStringLiteral("The pattern is empty") : p.error);
}

}  // namespace

void SetDigitalModRefusalReporter(RefusalReporter reporter) {
  std::lock_guard<std::mutex> lock(ReporterMutex());
  Reporter() = std::move(reporter);
}

void ReportDigitalModRefusal(const QString& text) {
  {
    std::lock_guard<std::mutex> lock(ReporterMutex());
    if (Reporter()) {
      Reporter()(text);
      return;
    }
  }
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (app == nullptr) {
    SysErr::AddSystemError(ErrInvalidOperation, text);
    return;
  }
  // Queued: the output thread never waits for the GUI.
  QMetaObject::invokeMethod(
      app, [text] { ShowMessageBox(nullptr, QStringLiteral("Error Encountered"), text); }, Qt::QueuedConnection);
}

TransmitLoop MakeDigitalModLoop(const DigitalModSettings& settings) {
  return [s = settings](OutputContext& ctx) { DigitalModThread(ctx, s); };
}

void DigitalModThread(OutputContext& ctx, const DigitalModSettings& s) {
  if (IsFSKModulation(s.modulation)) {
    FSKThread(ctx, s);
    return;
  }
  ModPattern p = BuildDigitalModPattern(s, &ctx.StreamingFlag());
  if (!p.Ok()) {
    Refused(ctx, p);
    return;
  }
  if (!ctx.Streaming()) return;
  ConfigureFor(ctx, p);
  const int n = p.samples.Size();
  ctx.ApplyChannelFilter(p.samples.ptr(), n);
  ctx.CalculateAWGN(p.powerDb, p.sampleRate);
  ctx.PlayPattern(p.samples.ptr(), n, s.triggerMode == DigitalModTriggerSingle, true);
}

void FSKThread(OutputContext& ctx, const DigitalModSettings& s) {
  ModPattern p = BuildFskPattern(s, &ctx.StreamingFlag());
  if (!p.Ok()) {
    Refused(ctx, p);
    return;
  }
  if (!ctx.Streaming()) return;
  ConfigureFor(ctx, p);
  const int n = p.samples.Size();
  if (s.triggerMode == DigitalModTriggerSingle) {
    ctx.ApplyChannelFilter(p.samples.ptr(), n);
    ctx.CalculateAWGN(p.powerDb, p.sampleRate);
    ctx.PlayPattern(p.samples.ptr(), n, true, true);
    return;
  }

  // Continuous: the rotation between repetitions comes from the clean
  // pattern and the imbalance and channel filter act after it (the
  // repeater), so every seam stays free of phase steps.
  ctx.CalculateAWGN(p.powerDb, p.sampleRate);
  ctx.SetWaveformActive();
  const int block = std::max(1, static_cast<int>(p.sampleRate / 100.0));
  FskRepeater repeater;
  if (!repeater.Init(std::move(p.samples), block, ctx.Impairments())) {
    ReportDigitalModRefusal(QStringLiteral("Pattern of continuous FSK exceeds the limit of %1 samples").arg(kMaxPatternSamples));
    return;
  }
  std::vector<c32> send(static_cast<std::size_t>(block));
  StreamFskRepetitions(ctx, repeater, block, send.data());
}

void StreamFskRepetitions(OutputContext& ctx, FskRepeater& repeater, int block, c32* send) {
  const int length = repeater.Length();
  while (ctx.Streaming()) {
    ctx.Device().SubmitTrigger();
    for (int pos = 0; pos < length; pos += block) {
      if (!ctx.Streaming()) return;
      const int count = std::min(block, length - pos);
      repeater.Read(pos, count, send);
      ctx.SubmitIQ(send, count);
    }
    repeater.Advance();
    if (!ctx.CheckConnection()) return;
  }
}
