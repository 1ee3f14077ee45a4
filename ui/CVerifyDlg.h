#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "manifest/CFileManifest.h"
#include "ui/DialogBuilder.h"

class QProgressBar;
class QTreeWidget;

namespace wyn {

// The client verification dialog, built from template 132: recomputes the digest of every
// file VerInfo.rec lists on a thread of its own, lists each one that does not match and marks
// it for the next update. All files intact: it says so and closes. Otherwise it asks for a
// restart and ends the process (exit code 0); without VerInfo.rec it ends it with -1.
class CVerifyDlg : public QDialog, public CFileManifest {
  Q_OBJECT

 public:
  explicit CVerifyDlg(QWidget* parent = nullptr);
  ~CVerifyDlg() override;

  // On the verification thread, once per listed file.
  void OnVerifyClient(int total, int done, int mismatch, const FileInfo& entry) override;

  QWidget* Control(int id) const;
  bool Verifying() const { return m_pThread != nullptr; }

 public slots:
  // Esc: refused from the dialog's first moment until the check is done (the files are not
  // checked yet, or are being checked).
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void OnInitDialog();
  void OnVerifyStart();
  void OnVerifyDone(int mismatches);
  void VerificationThread();
  void CallOnWindowThread(const std::function<void()>& f);

  ControlMap m_controls;
  QTreeWidget* m_list = nullptr;
  QProgressBar* m_progress = nullptr;
  std::unique_ptr<std::thread> m_pThread;
  bool m_checkDone = false;
  std::string m_markFailure;  // why the damaged files could not be marked; set by the thread
};

}  // namespace wyn
