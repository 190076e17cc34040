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

  // True while hidden or while a remote command runs: a box would then wait
  // for somebody at the screen while the client waits for its reply, so
  // every box goes to the error log instead. The one switch for them all.
  static bool NoOneToAnswer() { return Get() || remoteRequests.load() > 0; }

  // Marks a remote command's handling for its lifetime (GUI thread).
  class RemoteRequest {
   public:
    RemoteRequest() { ++remoteRequests; }
    ~RemoteRequest() { --remoteRequests; }
    RemoteRequest(const RemoteRequest&) = delete;
    RemoteRequest& operator=(const RemoteRequest&) = delete;
  };

 private:
  static std::atomic<bool> isHidden;
  static std::atomic<int> remoteRequests;
};

// A modal information or warning box, or, while nobody can answer it
// (Hidden::NoOneToAnswer), an error-log record with `code` and the text.
void ShowInformationBox(QWidget* parent, const QString& title, const QString& text, ErrorNum code);
void ShowWarningBox(QWidget* parent, const QString& title, const QString& text, ErrorNum code);
