#pragma once
// The file-streaming page: a list of I/Q files (the user may reorder it) with
// a sample rate and scale; its loop streams the files block by block.

#include <QStringList>

#include <vector>

#include "generators/streaming_source.h"
#include "modes/mode_base.h"
#include "widgets/entry_widgets.h"
#include "widgets/small_widgets.h"

class QPushButton;

class ModeViewStreaming : public ModeWidget {
  Q_OBJECT

 public:
  explicit ModeViewStreaming(QWidget* parent = nullptr);

  void Preset() override;
  void SavePreset(QSettings& settings) const override;
  void LoadPreset(QSettings& settings) override;
  TransmitLoop MakeTransmitLoop() const override;

  bool IsFileLoaded() const { return !files_.empty(); }
  int FilesLoaded() const { return static_cast<int>(files_.size()); }
  double GetSampleRate() const { return settings_.sampleRate; }
  double GetIQScale() const { return settings_.iqScale; }
  // In the order of the list's rows.
  std::vector<StreamingFileInfo> GetFileList() const;

  // Each lists the paths that open as its kind; a path that does not is
  // named in a warning box and skipped. They emit nothing.
  void Load16sc(const QStringList& paths);
  void Load32fc(const QStringList& paths);
  void LoadWav(const QStringList& paths);
  void UnloadFiles();

  QString PlaybackText() const;

 public slots:
  void setSampleRate(double rate);
  void setIQScale(double percent);
  void setStreamingPos(double percent);
  void stoppedStreaming();

 private slots:
  void loadWaveformPressed(int index);
  void unloadWaveformPressed();
  void sequenceChanged();

 private:
  void Load(int type, const QStringList& paths);
  void UpdateLabels();

  StreamingSettings settings_;
  std::vector<StreamingFileInfo> files_;

  FrequencyEdit* rateEdit_ = nullptr;
  DoubleEdit* scaleEdit_ = nullptr;
  MyComboBox* loadBox_ = nullptr;
  QPushButton* unloadButton_ = nullptr;
  MyLabel* totalFilesLabel_ = nullptr;
  MyLabel* totalSamplesLabel_ = nullptr;
  MyLabel* totalDurationLabel_ = nullptr;
  MyLabel* playbackLabel_ = nullptr;
  MyListWidget* fileList_ = nullptr;
};
