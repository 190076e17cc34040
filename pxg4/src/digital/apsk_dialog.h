#pragma once
// The APSK ring editor: builds a constellation from a table of concentric
// rings (states, radius ratio, phase of the first point), with the 16APSK
// and 32APSK ring sets and a ring file. The points are placed by
// generators/modulation_editors.h (Gray numbering across rings, the last
// ring at radius 1/sqrt(2)). Opens with no rings whatever constellation it
// was given; an accepted run hands back the generated points with both flags
// cleared and the caller's differential offsets untouched.

#include <QDialog>
#include <QString>

#include <vector>

#include "dsp/custom_iq_state.h"
#include "generators/modulation_editors.h"

class BasicTableWidget;
class MyComboBox;
class QTableWidgetItem;

namespace APSK {

class APSKEncodingDialog : public QDialog {
  Q_OBJECT

 public:
  explicit APSKEncodingDialog(const CustomIQMod& mod, QWidget* parent = nullptr);

  const CustomIQMod& GetMod() const { return mod_; }
  const std::vector<APSKRingConfig>& Rings() const { return rings_; }
  BasicTableWidget* Table() const { return table_; }
  MyComboBox* DefaultList() const { return defaults_; }

  void Default16APSK();
  void Default32APSK();
  // The points from the rings; false (nothing changes) for rings that fail
  // CheckAPSKRings.
  bool GenerateMod();
  void UpdateTable();
  void ValidateTable();

  // What "Load" and "Save" do once a file is chosen. An unreadable file
  // changes nothing; a failed write shows a warning. True on success.
  bool LoadFile(const QString& path);
  bool SaveFile(const QString& path);

 public slots:
  void tableUpdated(QTableWidgetItem* item);
  void addRow();
  void removeRow();
  void finalCheck();
  void loadDefaultMod();
  void loadModulation();
  void saveModulation();

 private:
  void SelectIdleEntry();

  std::vector<APSKRingConfig> rings_;
  CustomIQMod mod_;
  BasicTableWidget* table_ = nullptr;
  MyComboBox* defaults_ = nullptr;
};

}  // namespace APSK
