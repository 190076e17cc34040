#include "core/about_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/maker_links.h"
#include "core/program_version.h"
#include "core/version_checker.h"
#include "pxg_api.h"

namespace {

// The format is fixed before the text is set; otherwise QLabel would guess it, and text that looks
// like markup would be rendered instead of shown as written.
QLabel* PlainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  return label;
}

}  // namespace

AboutDialog::AboutDialog(const VersionChecker& checker, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("About the PXG Software"));
  auto* layout = new QVBoxLayout(this);
  // Ties the dialog to its size hint, so the user cannot resize it and it fits whatever texts are
  // set below.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // The trailing blanks keep the box from hugging its longest line.
  layout->addWidget(PlainLabel(
      QStringLiteral("Dorvane") + QChar(0x00AE) + QLatin1Char(' ') + tr("PXG Software") + QString(26, QLatin1Char(' ')),
      this));
  layout->addWidget(PlainLabel(QStringLiteral("Copyright ") + QChar(0x00A9) +
                                   QStringLiteral(" Dorvane. All rights reserved."),
                               this));
  layout->addWidget(PlainLabel(tr("Software Version") + QLatin1Char(' ') + ProgramVersionText(), this));
  // A null version string is shown as an empty one, leaving the caption alone on its line.
  const char* apiVersion = pxgGetAPIVersion();
  layout->addWidget(PlainLabel(
      tr("PXG API Version") + QLatin1Char(' ') + QString::fromLatin1(apiVersion != nullptr ? apiVersion : ""), this));

  status_ = PlainLabel(QString(), this);
  detail_ = PlainLabel(QString(), this);
  if (checker.NoInternetConnection()) {
    status_->setStyleSheet(QStringLiteral("QLabel { color: #994400; }"));
    detail_->setStyleSheet(QStringLiteral("QLabel { color: #994400; }"));
    status_->setText(tr("No internet connection. Check for software update"));
    detail_->setText(QStringLiteral("at ") + QLatin1String(kSoftwarePageUrl));
  } else if (checker.NewerVersionAvailable()) {
    status_->setStyleSheet(QStringLiteral("QLabel { color: red; }"));
    status_->setText(tr("Software Out Of Date"));
    // The only rich text here, and its address is the program's own.
    detail_->setTextFormat(Qt::RichText);
    // The palette's link blue is unreadable on the dark theme's background.
    ensurePolished();
    // Lightness runs from 0 to 255, so 128 splits it in the middle: a window colour of lightness
    // 40 gets the pale link blue, one of 240 the dark one.
    const bool darkBackground = palette().color(QPalette::Window).lightness() < 128;
    detail_->setText(QStringLiteral("<a href=\"%1\" style=\"color: %2;\">Download The Latest Version</a>")
                         .arg(QLatin1String(kSoftwareDownloadUrl),
                              darkBackground ? QStringLiteral("#6cb4ff") : QStringLiteral("#0645ad")));
    detail_->setTextInteractionFlags(Qt::TextBrowserInteraction);
    detail_->setOpenExternalLinks(true);
  } else {
    status_->setStyleSheet(QStringLiteral("QLabel { color: green; }"));
    status_->setText(tr("Software Up To Date"));
  }
  layout->addWidget(status_);
  layout->addWidget(detail_);

  layout->addStretch();
  layout->addSpacing(20);
  auto* row = new QHBoxLayout;
  row->addStretch();
  auto* ok = new QPushButton(tr("OK"), this);
  ok->setAutoDefault(false);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  row->addWidget(ok);
  layout->addLayout(row);
}
