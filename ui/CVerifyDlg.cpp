/*
 * Runs the client check: construction builds the dialog from its template and queues
 * OnVerifyStart, which waits a second and then starts a thread running VerificationThread. That
 * thread calls VerifyInstalledClient, which reports each file through OnVerifyClient; each report
 * is carried onto the window's thread to move the bar and, for a mismatch, add a row. The result
 * is queued to OnVerifyDone on the window's thread, which joins the thread, lets Esc work again
 * and either closes the dialog or ends the process.
 */
#include "ui/CVerifyDlg.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QProgressBar>
#include <QTimer>
#include <QTreeWidget>

#include "manifest/ClientVerification.h"
#include "platform/AppName.h"
#include "platform/ProcessExit.h"
#include "resources/DialogTemplates.h"
#include "ui/QtMessages.h"
#include "ui/WindowThread.h"

namespace wyn {

namespace {
constexpr int kStartDelayMs = 1000;
}

CVerifyDlg::CVerifyDlg(QWidget* parent) : QDialog(parent) {
  // No close box: the title bar cannot end the dialog.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
  OnInitDialog();
}

CVerifyDlg::~CVerifyDlg() {
  // The thread works on this dialog, so it must not outlive it.
  if (m_pThread && m_pThread->joinable()) m_pThread->join();
}

QWidget* CVerifyDlg::Control(int id) const {
  const auto it = m_controls.find(id);
  return it == m_controls.end() ? nullptr : it->second;
}

void CVerifyDlg::OnInitDialog() {
  m_controls = BuildDialog(this, VerifyDialogTemplate());
  m_list = qobject_cast<QTreeWidget*>(Control(1007));
  m_progress = qobject_cast<QProgressBar*>(Control(1000));
  setWindowTitle(QStringLiteral("Client verification"));
  m_list->setColumnCount(2);
  m_list->setHeaderLabels({QStringLiteral("File"), QStringLiteral("Status")});
  m_list->header()->setDefaultAlignment(Qt::AlignCenter);
  m_list->setColumnWidth(0, 150);
  m_list->setColumnWidth(1, 104);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Queued, so the start waits until the event loop runs rather than happening inside the
  // constructor.
  QMetaObject::invokeMethod(this, &CVerifyDlg::OnVerifyStart, Qt::QueuedConnection);
}

void CVerifyDlg::OnVerifyStart() {
  // The second's pause before the work starts; the dialog stays responsive meanwhile.
  QTimer::singleShot(kStartDelayMs, this, [this] {
    // m_pThread is set only here, so Verifying() stays false through the first second.
    m_pThread = std::make_unique<std::thread>([this] { VerificationThread(); });
    setWindowTitle(QStringLiteral("Check version of client. Please wait..."));
  });
}

void CVerifyDlg::VerificationThread() {
  const int mismatches = VerifyInstalledClient(*this, &m_markFailure);
  if (mismatches == kNoLocalManifest) {
    CallOnWindowThread([this] { ShowMessageBox(this, "Failed to load document. Please restart client!", ApplicationName()); });
    ExitProcess(-1);
  }
  QMetaObject::invokeMethod(this, [this, mismatches] { OnVerifyDone(mismatches); }, Qt::QueuedConnection);
}

void CVerifyDlg::OnVerifyClient(int total, int done, int mismatch, const FileInfo& entry) {
  CallOnWindowThread([&] {
    m_progress->setRange(0, total);
    m_progress->setValue(done);
    // Only a mismatch of 1 adds a row; every report moves the bar.
    if (mismatch == 1) {
      auto* row = new QTreeWidgetItem(m_list);
      row->setText(0, QString::fromStdString(entry.name));
      row->setText(1, QStringLiteral("Version does not match"));
    }
  });
}

void CVerifyDlg::OnVerifyDone(int mismatches) {
  // The thread queued this call as its last step, so the join waits only for it to return.
  if (m_pThread) m_pThread->join();
  m_pThread.reset();
  m_checkDone = true;
  // Checked before the zero case: for example, 3 mismatches with m_markFailure set closes the
  // dialog with the reason, while 3 with it empty asks for a restart and exits with 0.
  if (mismatches != 0 && !m_markFailure.empty()) {
    // A restart would not repair anything: the next update cannot know the damaged files.
    ShowMessageBox(this, "Version verification found damaged files, but could not mark them for the next update.",
                   ApplicationName(), m_markFailure);
    accept();
    return;
  }
  if (mismatches == 0) {
    ShowMessageBox(this, "All files are updated!", ApplicationName());
    accept();
    return;
  }
  ShowMessageBox(this, "Version verification completed. Please restart autopatch!", ApplicationName());
  ExitProcess(0);
}

void CVerifyDlg::reject() {
  if (!m_checkDone) return;
  QDialog::reject();
}

// Ignored even after the check, so the dialog ends only through accept or reject.
void CVerifyDlg::closeEvent(QCloseEvent* event) { event->ignore(); }

void CVerifyDlg::CallOnWindowThread(const std::function<void()>& f) { CallOnThreadOf(this, f); }

}  // namespace wyn
