/*
 * Streams a carrier or a single tone, made block by block, under device settings forced from the
 * page. Most controls write the settings record, which is copied when a run starts and then turned
 * into a plan for the device. The slider takes another path: it stores its ratio in an atomic that
 * the page and the running loop both hold, so the tone moves without a restart. The loop must
 * configure the device before it starts streaming and submits blocks.
 */
#include "modes/mode_debug.h"

#include <QPointer>
#include <QVariant>

#include "modes/page_helpers.h"
#include "widgets/entry_widgets.h"

ModeViewDebug::ModeViewDebug(QWidget* parent) : ModeWidget(PXG_MODE_DEBUG, parent, true) {
  settings_.sampleRate = 1e9;  // Preset() gives 50 MHz
  rate_ = new FrequencyEdit(settings_.sampleRate);
  rate_->setObjectName(QStringLiteral("SampleRate"));
  slider_ = new QScrollBar(Qt::Horizontal);
  slider_->setObjectName(QStringLiteral("CWRatio"));
  // Divided by 100 this gives -0.49 to 0.49 of the sample rate, inside the half rate either way
  // that complex samples can carry. At 50 MHz, position 10 puts the tone 5 MHz above the carrier.
  slider_->setRange(-49, 49);
  slider_->setTracking(true);
  slider_->setValue(0);
  // The slider is not connected yet, so the label needs its first text here.
  ratioLabel_ = new MyLabel(QStringLiteral("0.0"));
  ratioLabel_->setObjectName(QStringLiteral("CWRatioText"));
  gain_ = new MyComboBox;
  gain_->setObjectName(QStringLiteral("Gain"));
  // The item data is the index handed to the device settings, not the gain in dB.
  gain_->addItem(QStringLiteral("-20 dB"), 0);
  gain_->addItem(QStringLiteral("0 dB"), 1);
  gain_->addItem(QStringLiteral("+20 dB"), 2);
  atten_ = new MyComboBox;
  atten_->setObjectName(QStringLiteral("Atten"));
  // Sixteen steps of 2 dB: item 15 reads "30 dB" but carries 15, the step index.
  for (int i = 0; i <= 15; ++i) atten_->addItem(QStringLiteral("%1 dB").arg(2 * i), i);
  iqScale_ = new DoubleEdit;
  iqScale_->setObjectName(QStringLiteral("IQScale"));
  iqScale_->SetPrecision(3);
  iqScale_->SetValue(settings_.iqScale);
  phaseImbalance_ = new DoubleEdit;
  phaseImbalance_->setObjectName(QStringLiteral("PhaseImbal"));
  phaseImbalance_->SetValue(settings_.phaseImbalance);
  amplImbalance_ = new DoubleEdit;
  amplImbalance_->setObjectName(QStringLiteral("AmpImbal"));
  amplImbalance_->SetValue(settings_.amplImbalance);

  Form()->addRow(QStringLiteral("Enabled"), EnableButton());
  Form()->addRow(QStringLiteral("Sample Rate"), rate_);
  Form()->addRow(QStringLiteral("CW Ratio"), slider_);
  Form()->addRow(QStringLiteral("CW Ratio"), ratioLabel_);
  Form()->addRow(QStringLiteral("Gain"), gain_);
  Form()->addRow(QStringLiteral("Atten"), atten_);
  Form()->addRow(QStringLiteral("I/Q Scale"), iqScale_);
  Form()->addRow(QStringLiteral("Phase Imbal"), phaseImbalance_);
  Form()->addRow(QStringLiteral("Amp Imbal"), amplImbalance_);

  connect(rate_, &FrequencyEdit::valueChanged, this, [this](double hz) {
    // On a refusal the field goes back to the rate in the record. updated() follows in either
    // case.
    if (SetDebugSampleRate(settings_, hz) == SetOutcome::Refused) {
      LogRefusedSetting(QStringLiteral("Debug sample rate"));
      rate_->SetFrequency(settings_.sampleRate);
    }
    emit updated();
  });
  connect(gain_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
    // Taken from the item's data, not its position, so the list can be reordered. With nothing
    // selected (index -1) the data is empty and reads as 0.
    SetDebugGainIndex(settings_, gain_->itemData(index).toInt());
    emit updated();
  });
  connect(atten_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
    SetDebugAttenIndex(settings_, atten_->itemData(index).toInt());
    emit updated();
  });
  connect(iqScale_, &DoubleEdit::editUpdated, this, [this](double scale) {
    if (SetDebugIQScale(settings_, scale) == SetOutcome::Refused) {
      LogRefusedSetting(QStringLiteral("Debug I/Q scale"));
      iqScale_->SetValue(settings_.iqScale);
    }
    emit updated();
  });
  // Shown and kept, but nothing sends them: no restart.
  connect(phaseImbalance_, &DoubleEdit::editUpdated, this,
          [this](double v) { SetDebugPhaseImbalance(settings_, v); });
  connect(amplImbalance_, &DoubleEdit::editUpdated, this, [this](double v) { SetDebugAmplImbalance(settings_, v); });
  // sliderMoved comes only from dragging; valueChanged also covers keys, wheel and calls in code.
  // A drag with tracking on emits both, and the second call just stores the same ratio again.
  connect(slider_, &QScrollBar::sliderMoved, this, &ModeViewDebug::freqEntryMoved);
  connect(slider_, &QScrollBar::valueChanged, this, &ModeViewDebug::freqEntryMoved);
}

void ModeViewDebug::Preset() {
  SetDebugSampleRate(settings_, 50e6);
  rate_->SetFrequency(settings_.sampleRate);
}

void ModeViewDebug::freqEntryMoved(int position) {
  SetDebugRatioPosition(settings_, position);
  // Derived from the position the record now holds, not from the argument, so record, tone and
  // label agree.
  const double ratio = DebugRatio(settings_.ratioPosition);
  ratio_->store(ratio);
  ratioLabel_->setText(QVariant(ratio).toString());
}

TransmitLoop ModeViewDebug::MakeTransmitLoop() const {
  // The limited rate: the 1 GHz set by the constructor, for example, becomes 54 MHz.
  const double rate = SampleRate();
  if (rate != settings_.sampleRate) {
    // The field shows the rate the run uses. Written back through the event
    // loop, as a change the page makes itself: no restart.
    auto* self = const_cast<ModeViewDebug*>(this);
    // The page is also the context object of the queued call, so the call is dropped if the page
    // is destroyed first.
    QMetaObject::invokeMethod(
        self,
        [self, rate] {
          self->settings_.sampleRate = rate;
          self->rate_->SetFrequency(rate);
        },
        Qt::QueuedConnection);
  }
  DebugSettings settings = settings_;
  // The copy needs the limited rate now, because the queued write has not run yet.
  settings.sampleRate = rate;
  // The loop shares ownership of the ratio, so the atomic outlives the page if need be; the const
  // type lets the loop only read it.
  return [settings, ratio = std::shared_ptr<const std::atomic<double>>(ratio_)](OutputContext& ctx) {
    DebugThread(ctx, settings, *ratio);
  };
}

void DebugThread(OutputContext& ctx, const DebugSettings& settings, const std::atomic<double>& ratio) {
  const DebugPlan plan = PlanDebug(settings);
  GeneratorSettings gs;
  // Carrier frequency and level come from the run's context; the page supplies the rest.
  gs.frequency = ctx.Snapshot().frequency;
  gs.level = ctx.Snapshot().level;
  gs.sampleRate = plan.sampleRate;
  gs.gain = plan.gainIndex;
  gs.atten = plan.attenIndex;
  gs.iqScale = plan.iqScale;
  DebugToneSource source(plan.blockLength);  // both buffers, once per run
  // A failed configuration ends the run before any streaming starts.
  if (!ctx.ConfigureDebug(gs)) return;
  ctx.StartStreaming();
  // Running for the operation-complete state once a tenth of a second of
  // samples has gone out, as for played patterns.
  const long long threshold = static_cast<long long>(plan.sampleRate / 10.0);
  long long sent = 0;
  bool active = false;
  while (ctx.Streaming()) {
    // Relaxed order is enough, since the ratio is a lone value that announces no other data. A
    // slider move is heard from the next block on.
    const c32* block = source.Next(ratio.load(std::memory_order_relaxed));
    ctx.SubmitIQ(block, source.BlockLength());
    // Counting stops once the state is set, so SetWaveformActive is called at most once and sent
    // does not grow through a long run.
    if (!active) {
      sent += source.BlockLength();
      // At 50 MHz the threshold is 5,000,000 samples. With blocks of 500,000 samples (10 ms), ten
      // blocks only equal it, so the eleventh sets the state.
      if (sent > threshold) {
        active = true;
        ctx.SetWaveformActive();
      }
    }
    if (!ctx.CheckConnection()) return;
  }
}
