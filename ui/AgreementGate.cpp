// The agreement gate: run by the update thread, every act on the window carried out on the
// window's thread while the update thread waits for it.
#include <QPushButton>
#include <cstdio>

#include "state/Agreement.h"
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
    m_agreementView->resize(Control(1028)->size());
    m_agreementView->raise();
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
    });
  }
  HideAgreementView();
  return agreed;
}

void CLauncherDlg::HideAgreementView() {
  CallOnWindowThread([this] { m_agreementView->hide(); });
}

}  // namespace wyn
