#pragma once
// The filter editors: the pulse-shaping taps of the digital-modulation page
// and the complex channel-filter taps of the impairments panel, each shown
// as a table beside an impulse and a spectrum plot, with presets and tap
// files; and the small dialog that asks for the parameters of a random
// multipath channel.
//
// Each editor is a modal dialog on its own copy of the taps. The caller
// takes GetTaps() only when exec() returned QDialog::Accepted; "Accept"
// lets at most 256 and at least 4 taps out (pulse-shaping taps also need a
// sum that is not zero, as the transmit loop divides by it). While editing,
// the list may have any length up to what a file may hold.
//
// Warning boxes go through ShowMessageBox, so they reach the error log
// instead while the program runs hidden.

#include <QDialog>
#include <QString>

#include "dsp/dsp_vec.h"
#include "generators/modulation_editors.h"
#include "pxk/types.h"

class AMPlot;
class BasicTableWidget;
class FrequencyEdit;
class IntLineEdit;
class MyCheckBox;
class QKeyEvent;
class QLabel;
class QTableWidgetItem;
class TimeEdit;

class PulseShapingFilterEditorDialog : public QDialog {
  Q_OBJECT

 public:
  PulseShapingFilterEditorDialog(const DSP::Vec<float>& taps, int sps, QWidget* parent = nullptr);
  ~PulseShapingFilterEditorDialog() override;

  DSP::Vec<float> GetTaps() const { return taps_; }
  int Oversample() const { return sps_; }
  // Taps of every preset: 8 x the oversample factor + 1.
  int PresetLength() const { return presetLength_; }

  BasicTableWidget* Table() const { return table_; }
  AMPlot* ImpulsePlot() const { return impulse_; }
  AMPlot* SpectrumPlot() const { return spectrum_; }

  // What "Load Filter" and "Save Filter" do once a file is chosen; a failure
  // shows the "File Warning" box and leaves the taps as they were.
  bool LoadFile(const QString& path);
  bool SaveFile(const QString& path);

 public slots:
  void tableUpdated(QTableWidgetItem* item);
  void addRow();
  void removeRow();
  void loadRRC();
  void loadGaussian();
  void loadRectFilter();
  void loadHalfSine();
  void loadFilter();
  void saveFilter();
  void finalCheck();

 private:
  void LoadPreset(PulsePreset preset);
  // Rewrites the table from the taps, then the plots.
  void UpdateTable();
  // Reads the table back: cells that are not a finite number keep their
  // tap, the others are clamped to +-1024; then refreshes.
  void ValidateTable();
  void UpdatePlots();

  DSP::Vec<float> taps_;
  int sps_ = 1;
  int presetLength_ = 9;
  AMPlot* impulse_ = nullptr;
  AMPlot* spectrum_ = nullptr;
  BasicTableWidget* table_ = nullptr;
  QLabel* caption_ = nullptr;
};

class ChannelFilterEditorDialog : public QDialog {
  Q_OBJECT

 public:
  explicit ChannelFilterEditorDialog(const DSP::Vec<c32>& taps, QWidget* parent = nullptr);
  ~ChannelFilterEditorDialog() override;

  DSP::Vec<c32> GetTaps() const { return taps_; }

  BasicTableWidget* Table() const { return table_; }
  AMPlot* ImpulsePlot() const { return impulse_; }
  AMPlot* SpectrumPlot() const { return spectrum_; }

  bool LoadFile(const QString& path);
  bool SaveFile(const QString& path);

 public slots:
  void tableUpdated(QTableWidgetItem* item);
  void addRow();
  void removeRow();
  void loadDefault();
  void loadMultipath();
  // Scales the taps to unit energy. Taps without energy (all zero) have no
  // such scale and are left as they are.
  void normalize();
  void loadFilter();
  void saveFilter();
  void finalCheck();

 private:
  void UpdateTable();
  void ValidateTable();
  void UpdatePlots();

  DSP::Vec<c32> taps_;
  AMPlot* impulse_ = nullptr;
  AMPlot* spectrum_ = nullptr;
  BasicTableWidget* table_ = nullptr;
};

// The multipath channel's parameters. OK keeps the dialog open, with a
// warning box, while the sample rate or delay spread is not a positive
// finite number or the length is beyond kMaxMultiPathTaps; Return and Enter
// neither accept nor reject it. The channel editor starts it from the values
// last accepted during this run (40 MHz, 100 ns, 31 taps, clock seed, seed
// 19 before the first).
class MultiPathEditorDialog : public QDialog {
  Q_OBJECT

 public:
  explicit MultiPathEditorDialog(const MultiPathParams& params, QWidget* parent = nullptr);
  ~MultiPathEditorDialog() override;

  MultiPathParams GetParams() const;

  FrequencyEdit* SampleRateEdit() const { return sampleRate_; }
  TimeEdit* DelaySpreadEdit() const { return delaySpread_; }
  IntLineEdit* FilterLengthEdit() const { return filterLength_; }
  MyCheckBox* RandomSeedBox() const { return randomSeed_; }
  IntLineEdit* SeedEdit() const { return seed_; }

 public slots:
  void updateSeedEdit();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  FrequencyEdit* sampleRate_ = nullptr;
  TimeEdit* delaySpread_ = nullptr;
  IntLineEdit* filterLength_ = nullptr;
  MyCheckBox* randomSeed_ = nullptr;
  IntLineEdit* seed_ = nullptr;
};
