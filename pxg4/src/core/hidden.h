#pragma once
// The process-wide "--hidden" flag and the boxes that honour it. While the
// program runs without its window nobody could answer a modal box, so the
// boxes of the core go to the error log instead.

#include <QString>

#include <atomic>

#include "dsp/error_queue.h"

class QWidget;

class Hidden {
 public:
  static bool Get() { return isHidden.load(); }
  static void Set(bool hidden) { isHidden.store(hidden); }

 private:
  static std::atomic<bool> isHidden;
};

// A modal information or warning box, or, while hidden, an error-log record
// with `code` and the text.
void ShowInformationBox(QWidget* parent, const QString& title, const QString& text, ErrorNum code);
void ShowWarningBox(QWidget* parent, const QString& title, const QString& text, ErrorNum code);
