/*
 * Implements the window port by appending each call to vectors under one mutex, so calls from
 * another thread can go on while the test reads copies through the accessors.
 */
#include "tests/support/RecordingPort.h"

#include "state/LauncherState.h"

namespace wyn::test {

void RecordingPort::Post(WindowNotification n, uint32_t) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_notifications.push_back(n);
  // The status text and byte count are read from launcherState at the moment of posting; the
  // uint32_t value is not kept.
  if (n == WindowNotification::StatusChanged) m_statuses.push_back(launcherState.statusText.Get());
  if (n == WindowNotification::ProgressChanged) m_progress.push_back(launcherState.bytesDone);
}

void RecordingPort::ShowMessage(const std::string& text, const std::string& caption, const std::string& detail) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_messages.push_back({text, caption, detail});
}

bool RecordingPort::WaitForAgreement() {
  // The callback runs before the lock is taken, so it may call the accessors without deadlocking
  // on the non-recursive mutex.
  if (onAgreement) onAgreement();
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_agreementAsked;
  return answer;
}

void RecordingPort::HideAgreementView() {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_agreementHidden;
}

std::vector<WindowNotification> RecordingPort::Notifications() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_notifications;
}

std::vector<std::string> RecordingPort::Statuses() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_statuses;
}

std::vector<int64_t> RecordingPort::Progress() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_progress;
}

std::vector<RecordingPort::Message> RecordingPort::Messages() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_messages;
}

}  // namespace wyn::test
