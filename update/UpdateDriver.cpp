// The update run from start to end: each phase of CAutoUpdater called in turn on the worker.
#include "update/UpdateDriver.h"

#include <stdexcept>

#include "platform/AppName.h"
#include "platform/ProcessExit.h"
#include "state/Agreement.h"
#include "state/RunReport.h"
#include "update/CAutoUpdater.h"

namespace wyn {

namespace {

void HideAgreementView(WindowPort* window) {
  if (window != nullptr) window->HideAgreementView();
}

// Without a window nobody can agree.
bool WaitForAgreement(WindowPort* window) { return window != nullptr && window->WaitForAgreement(); }

void RunUpdate(CAutoUpdater& updater, WindowPort* window) {
  if (updater.SkipUpdate() != 0) {
    runReport.outcome = RunOutcome::Skipped;
    HideAgreementView(window);
    return;
  }
  updater.SetHooksEnabled(0);
  if (updater.CheckVersion() == 0) {
    HideAgreementView(window);
    return;
  }
  if (!WaitForAgreement(window)) ExitProcess(6);
  agreementState = AgreementNone;
  if (updater.CheckDiskSpace() == 0) return;
  updater.SetHooksEnabled(1);
  updater.UpdateFiles();
}

}  // namespace

uint32_t UpdateThreadProc(WindowPort* window) {
  runReport.Reset();
  try {
    CAutoUpdater updater(window, kConfigFile);
    RunUpdate(updater, window);
    Notify(window, WindowNotification::UpdateFinished);
    return 0;
  } catch (const InternetSessionError&) {
    return 1;
  } catch (const std::logic_error& e) {
    ShowMessage(window, e.what(), ApplicationName(), runReport.failureDetail.Get());
    ExitProcess(5);
  } catch (const std::bad_exception& e) {
    ShowMessage(window, e.what(), ApplicationName(), runReport.failureDetail.Get());
    return 0;
  }
}

}  // namespace wyn
