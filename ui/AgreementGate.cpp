// The agreement gate: run by the update thread, every act on the window carried out on the
// window's thread while the update thread waits for it.
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <cstdio>

#include "state/Agreement.h"
#include "state/ProgressText.h"
#include "state/RunReport.h"
#include "ui/CExplorer1.h"
#include "ui/CLauncherDlg.h"

namespace wyn {

namespace {
constexpr int kCountdownMs = 1000;
}

bool CLauncherDlg::WaitForAgreement() {
  auto* agree = ControlAs<QPushButton>(1021);
  auto* decline = ControlAs<QPushButton>(1022);
  CallOnWindowThread([&] {
    for (int id : kGateHiddenControls) Control(id)->hide();
    agree->show();
    agree->setEnabled(false);
    decline->show();
    // The agreement's page fills its frame (1028) down to the status line, which says what
    // the update will fetch while the agreement is read.
    const QRect frame = Control(1028)->geometry();
    m_agreementView->resize(frame.width(), m_fileName->y() - frame.y() - 4);
    m_agreementView->raise();
    ShowPendingUpdate();
  });
  for (int n = 3; n >= 1; --n) {
    CallOnWindowThread([&] {
      char text[16] = {};
      std::snprintf(text, sizeof text, "Agree (%i)", n);
      agree->setText(QString::fromLatin1(text));
    });
    if (agreementState == AgreementDeclined) return false;
    // A "Decline" during the countdown is seen at once.
    if (WaitForAgreementChoice(kCountdownMs) == AgreementDeclined) return false;
  }
  CallOnWindowThread([&] {
    agree->setEnabled(true);
    agree->setText(QStringLiteral("Agree"));
  });
  // Waits without using a core; a choice is seen the moment it is made.
  const bool agreed = WaitForAgreementChoice(-1) == AgreementAgreed;
  if (agreed) {
    CallOnWindowThread([&] {
      agree->hide();
      decline->hide();
      for (int id : kGateHiddenControls) Control(id)->show();
      // The keyboard focus was on "Agree": it goes to the tabs, never into a page.
      m_tabs->setFocus();
    });
  }
  HideAgreementView();
  return agreed;
}

// The status line says what is coming before the player agrees to fetch it, and stays in view
// below the agreement's page while it is read.
void CLauncherDlg::ShowPendingUpdate() {
  ShowStatusLine(QString::fromStdString(
      "An update is ready: " +
      PendingUpdateText(runReport.pendingFiles, runReport.pendingBytes, runReport.pendingDownloadBytes)));
  m_fileName->show();
}

void CLauncherDlg::HideAgreementView() {
  CallOnWindowThread([this] { m_agreementView->hide(); });
}

}  // namespace wyn
