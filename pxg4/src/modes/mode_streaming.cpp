/*
 * Keeps a list of I/Q files with a sample rate and a scale, and hands both to the streaming loop.
 * The files live in files_ in the order they were loaded, while the list widget holds the playing
 * order; the id stored in each row joins the two. Dragging a row therefore changes the widget
 * alone, and GetFileList() works out the order when a loop is made. Load() and UnloadFiles() must
 * change both sides together. Presets carry the rate and the scale, not the files.
 */
#include "modes/mode_streaming.h"

#include <QHBoxLayout>
#include <QListWidgetItem>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "dsp/time_type.h"
#include "generators/user_file.h"
#include "modes/arb_loops.h"
#include "widgets/file_dialogs.h"

ModeViewStreaming::ModeViewStreaming(QWidget* parent)
    : ModeWidget(PXG_MODE_STREAMING, parent, false) {
  rateEdit_ = new FrequencyEdit(1e9);
  rateEdit_->SetFrequency(settings_.sampleRate);
  scaleEdit_ = new DoubleEdit;
  scaleEdit_->SetValue(settings_.iqScale);
  loadBox_ = new MyComboBox;
  // The box serves as a menu: this entry is its resting state, and the others carry the file type
  // as item data.
  loadBox_->addItem(QStringLiteral("--"), 0);
  loadBox_->addItem(QStringLiteral("I/Q binary (16-bit int complex)"), StreamingBinary16sc);
  loadBox_->addItem(QStringLiteral("I/Q binary (32-bit float complex)"), StreamingBinary32fc);
  loadBox_->addItem(QStringLiteral("WAV"), StreamingWav);
  unloadButton_ = new QPushButton(QStringLiteral("Unload Files"));
  totalFilesLabel_ = new MyLabel;
  totalSamplesLabel_ = new MyLabel;
  totalDurationLabel_ = new MyLabel;
  playbackLabel_ = new MyLabel;
  fileList_ = new MyListWidget;
  fileList_->setSelectionMode(QAbstractItemView::SingleSelection);
  // The next three settings let rows be dragged within the list only, and move them instead of
  // copying them, so a file keeps a single row.
  fileList_->setDragEnabled(true);
  fileList_->setDragDropMode(QAbstractItemView::InternalMove);
  fileList_->setDefaultDropAction(Qt::MoveAction);

  MyFormLayout* form = Form();
  form->addRow(QStringLiteral("Enabled"), EnableButton());
  form->addRow(QStringLiteral("Sample Rate"), rateEdit_);
  form->addRow(QStringLiteral("I/Q Scale (%)"), scaleEdit_);
  form->addRow(new MyLabel);
  form->addRow(QStringLiteral("Load Files"), loadBox_);
  form->addRow(new MyLabel, unloadButton_);
  form->addRow(new MyLabel);
  form->addRow(QStringLiteral("Total Files"), totalFilesLabel_);
  form->addRow(QStringLiteral("Total Samples"), totalSamplesLabel_);
  form->addRow(QStringLiteral("Total Duration"), totalDurationLabel_);
  form->addRow(new MyLabel);
  form->addRow(QStringLiteral("Playback Pos"), playbackLabel_);

  auto* column = new QVBoxLayout;
  column->addWidget(new MyLabel(QStringLiteral("File List")));
  column->addWidget(fileList_);
  column->addItem(new QSpacerItem(10, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));
  auto* box = new QHBoxLayout;
  box->addLayout(form);
  box->addLayout(column);
  // The base is told not to box this page, so the page installs its own layout, with the form on
  // the left and the file list on the right.
  setLayout(box);

  connect(rateEdit_, &FrequencyEdit::valueChanged, this, &ModeViewStreaming::setSampleRate);
  connect(scaleEdit_, &DoubleEdit::editUpdated, this, &ModeViewStreaming::setIQScale);
  // activated() comes from a user's choice alone, even when the same entry is picked again.
  // Setting the box back to its first entry in the slot thus does not call the slot a second time.
  connect(loadBox_, QOverload<int>::of(&QComboBox::activated), this, &ModeViewStreaming::loadWaveformPressed);
  connect(unloadButton_, &QPushButton::clicked, this, &ModeViewStreaming::unloadWaveformPressed);
  connect(fileList_->model(), &QAbstractItemModel::rowsMoved, this, &ModeViewStreaming::sequenceChanged);
  UpdateLabels();
}

TransmitLoop ModeViewStreaming::MakeTransmitLoop() const {
  // The widgets are read here, while the loop is being made. The loop itself touches nothing but
  // its copies, so reordering or unloading files later does not affect it.
  return [files = GetFileList(), settings = settings_](OutputContext& ctx) {
    ArbStreamingThread(ctx, files, settings);
  };
}

std::vector<StreamingFileInfo> ModeViewStreaming::GetFileList() const {
  std::vector<int> ids;
  // Collects the ids from top to bottom. With files 1, 2, 3 loaded and the last row dragged to the
  // top, this gives 3, 1, 2. Ids must be unique across loads for the lookup to be clear.
  for (int row = 0; row < fileList_->count(); ++row) ids.push_back(fileList_->item(row)->data(Qt::UserRole).toInt());
  return StreamingFilesInRowOrder(files_, ids);
}

void ModeViewStreaming::setSampleRate(double rate) {
  StreamingSetSampleRate(settings_, rate);
  rateEdit_->SetFrequency(settings_.sampleRate);
  // The total duration depends on the rate, so it has to be worked out again; the I/Q scale has no
  // such effect.
  UpdateLabels();
  emit updated();
}

void ModeViewStreaming::setIQScale(double percent) {
  StreamingSetIQScale(settings_, percent);
  scaleEdit_->SetValue(settings_.iqScale);
  emit updated();
}

void ModeViewStreaming::setStreamingPos(double percent) {
  // Two decimals and a percent sign: 12.5 is shown as "12.50 %".
  playbackLabel_->setText(QString::asprintf("%.2f %%", percent));
}

void ModeViewStreaming::stoppedStreaming() { playbackLabel_->setText(QStringLiteral("--")); }

QString ModeViewStreaming::PlaybackText() const { return playbackLabel_->text(); }

void ModeViewStreaming::Preset() {
  setSampleRate(50e6);
  setIQScale(100.0);
  // Emits nothing itself; the two setters above have already emitted updated() once each, before
  // the files are gone.
  UnloadFiles();
}

void ModeViewStreaming::SavePreset(QSettings& settings) const {
  PresetGroup group(settings, QStringLiteral("Streaming"));
  settings.setValue(QStringLiteral("SampleRate"), GetSampleRate());
  settings.setValue(QStringLiteral("IQScale"), GetIQScale());
}

void ModeViewStreaming::LoadPreset(QSettings& settings) {
  PresetGroup group(settings, QStringLiteral("Streaming"));
  // A missing key keeps the present value. Files already loaded stay in the list.
  setSampleRate(ReadPresetDouble(settings, QStringLiteral("SampleRate"), GetSampleRate()));
  setIQScale(ReadPresetDouble(settings, QStringLiteral("IQScale"), GetIQScale()));
}

void ModeViewStreaming::loadWaveformPressed(int index) {
  const int type = loadBox_->itemData(index).toInt();
  // Done before the dialog opens, so the box is back at rest whether files are chosen, the dialog
  // is cancelled or a file fails.
  loadBox_->setCurrentIndex(0);
  QString caption;
  QString filter = QStringLiteral("Binary (*bin *dat *iq *raw)");
  switch (type) {
    case StreamingBinary16sc:
      caption = QStringLiteral("Binary 16-bit complex int I/Q File");
      break;
    case StreamingBinary32fc:
      caption = QStringLiteral("Binary 32-bit complex float I/Q File");
      break;
    case StreamingWav:
      caption = QStringLiteral("WAV File");
      filter = QStringLiteral("WAV Files (*.wav)");
      break;
    default:
      return;
  }
  const QStringList paths = GetFilesToOpen(caption, filter, this);
  // A cancelled dialog changes nothing and emits no updated().
  if (paths.isEmpty()) return;
  Load(type, paths);
  emit updated();
}

void ModeViewStreaming::Load16sc(const QStringList& paths) { Load(StreamingBinary16sc, paths); }
void ModeViewStreaming::Load32fc(const QStringList& paths) { Load(StreamingBinary32fc, paths); }
void ModeViewStreaming::LoadWav(const QStringList& paths) { Load(StreamingWav, paths); }

void ModeViewStreaming::Load(int type, const QStringList& paths) {
  QStringList failed;
  const std::vector<StreamingFileInfo> listed = ListStreamingFiles(type, paths, &failed);
  // Rows and warnings in the order of the paths.
  std::size_t next = 0;
  for (const QString& path : paths) {
    // Splits the paths between the two result lists by walking all three in step. For a, b, c with
    // b failing, listed holds a and c and failed holds b: a takes listed[0], b gives a warning, c
    // takes listed[1]. This relies on both lists keeping the order of the paths.
    if (!failed.isEmpty() && failed.first() == path) {
      failed.removeFirst();
      ShowMessageBox(this, QStringLiteral("Error Encountered"),
                     QStringLiteral("Unable to open ") + path + QStringLiteral(". Skipping."));
      continue;
    }
    // Guards the index in case fewer files were listed than the paths left over by the failures.
    if (next >= listed.size()) continue;
    const StreamingFileInfo& f = listed[next++];
    files_.push_back(f);
    auto* item = new QListWidgetItem(FileNameOf(f.path) + QStringLiteral(" -- ") +
                                     SampleCountStringSimplified(static_cast<std::uint64_t>(f.samples)));
    // The id travels with the row when it is dragged; the row's position does not identify the
    // file.
    item->setData(Qt::UserRole, f.id);
    fileList_->addItem(item);
  }
  UpdateLabels();
}

void ModeViewStreaming::UnloadFiles() {
  // Both sides are emptied together, since a row without its file, or a file without its row,
  // would break the lookup by id. Clearing the widget also deletes its items.
  files_.clear();
  fileList_->clear();
  // An empty list has totals too; blank fields read as "not known yet".
  UpdateLabels();
}

void ModeViewStreaming::unloadWaveformPressed() {
  UnloadFiles();
  emit updated();
}

void ModeViewStreaming::sequenceChanged() { emit updated(); }

void ModeViewStreaming::UpdateLabels() {
  std::int64_t total = 0;
  // Summed over files_, as the totals do not depend on the playing order.
  for (const StreamingFileInfo& f : files_) total += f.samples;
  const int n = static_cast<int>(files_.size());
  totalFilesLabel_->setText(n == 1 ? QStringLiteral("1 file loaded") : QString::asprintf("%d files loaded", n));
  // The L in the placeholder adds the locale's digit grouping.
  totalSamplesLabel_->setText(QStringLiteral("%L1").arg(static_cast<qlonglong>(total)));
  // Samples divided by the rate: 100,000,000 samples at 50 MS/s last 2 seconds. An empty total
  // gets its own text and skips the division.
  totalDurationLabel_->setText(total == 0 ? QStringLiteral("0 seconds")
                                           : LongTimeToString(static_cast<double>(total) / settings_.sampleRate));
}
