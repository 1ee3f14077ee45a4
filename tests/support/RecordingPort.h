#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "state/WindowPort.h"

namespace wyn::test {

// A window port that records what the engine did to the window.
class RecordingPort : public WindowPort {
 public:
  struct Message {
    std::string text;
    std::string caption;
    std::string detail;
  };

  void Post(WindowNotification n, uint32_t value) override;
  void ShowMessage(const std::string& text, const std::string& caption, const std::string& detail) override;
  bool WaitForAgreement() override;
  void HideAgreementView() override;

  std::vector<WindowNotification> Notifications() const;
  std::vector<std::string> Statuses() const;  // statusText as each StatusChanged was raised
  std::vector<int64_t> Progress() const;      // bytesDone as each ProgressChanged was raised
  std::vector<Message> Messages() const;
  int agreementAsked() const { return m_agreementAsked; }
  int agreementHidden() const { return m_agreementHidden; }
  bool answer = true;
  std::function<void()> onAgreement;  // called when the agreement is asked, before the answer

 private:
  mutable std::mutex m_mutex;
  std::vector<WindowNotification> m_notifications;
  std::vector<std::string> m_statuses;
  std::vector<int64_t> m_progress;
  std::vector<Message> m_messages;
  int m_agreementAsked = 0;
  int m_agreementHidden = 0;
};

}  // namespace wyn::test
