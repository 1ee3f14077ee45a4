/*
 * Keeps the launcher's dialog layouts as constant tables built on first use, so windows and tests
 * read the same data. Each entry lists, in order, the id, kind, caption, x, y, width, height,
 * visible and enabled, plus an alignment that is Left unless given. FindControl searches one
 * template's list by id.
 */
#include "resources/DialogTemplates.h"

namespace wyn {

// This is a linear scan, and the first control with the id wins. The returned pointer points into
// the template's vector, and the templates below are statics that live until exit.
const ControlTemplate* FindControl(const DialogTemplate& dialogTemplate, int id) {
  for (const ControlTemplate& c : dialogTemplate.controls) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

const DialogTemplate& LauncherDialogTemplate() {
  using K = ControlKind;
  // A function-local static is built once on first call, and C++ makes that initialization
  // thread-safe. Each caller gets the same object. The picture entry's caption holds a resource
  // path rather than text.
  static const DialogTemplate dialog = {
      "WYNUpdate", 9, 335, 338,
      {
          {1006, K::PushButton, "Enter Game", 209, 250, 51, 16, true, false},
          {3, K::PushButton, "Quit", 274, 250, 51, 16, true, true},
          {4, K::PushButton, "Version Check", 140, 250, 52, 16, true, false},
          {1000, K::Progress, "", 6, 234, 322, 12, true, true},
          {1001, K::Text, "filename", 7, 223, 254, 8, true, true, TextAlign::Left},
          {1002, K::Text, "speed", 139, 223, 55, 8, true, true, TextAlign::Center},
          {1003, K::Text, "percent", 263, 223, 62, 8, true, true, TextAlign::Right},
          {1004, K::Text, "tips", 68, 220, 66, 10, false, true},
          {1005, K::WebBrowser, "", 7, 7, 321, 77, true, true},
          {1009, K::PushButton, "Website", 73, 250, 50, 16, true, true},
          {1011, K::TabControl, "", 7, 83, 321, 134, true, true},
          {1012, K::WebBrowser, "", 210, 191, 78, 43, true, true},
          {1008, K::PushButton, "Register", 8, 250, 51, 16, true, true},
          {5, K::PushButton, "选择网络", 111, 225, 43, 16, false, true},
          {1016, K::DropDownList, "", 283, 252, 45, 32, false, true},
          {1010, K::PushButton, "新手指南", 161, 222, 43, 16, false, true},
          {1017, K::Text, "选择更新点：", 239, 254, 41, 8, false, true},
          {1019, K::Picture, kBitmap147, 8, 269, 319, 54, true, true},
          {1021, K::PushButton, "Agree", 93, 264, 43, 16, true, true},
          {1022, K::PushButton, "Decline", 182, 264, 43, 16, true, true},
          {1027, K::WebBrowser, "", 7, 7, 6, 6, true, true},
          {1028, K::BlackFrame, "", 7, 7, 321, 240, false, true},
      },
  };
  // The reference stays valid for the rest of the program.
  return dialog;
}

const DialogTemplate& VerifyDialogTemplate() {
  using K = ControlKind;
  // This dialog's OK button starts both hidden and disabled, while its list view and progress bar
  // start visible and enabled.
  static const DialogTemplate dialog = {
      "Dialog", 8, 186, 196,
      {
          {1007, K::ListView, "", 7, 7, 172, 150, true, true},
          {1000, K::Progress, "", 7, 167, 172, 14, true, true},
          {1, K::PushButton, "OK", 55, 175, 50, 14, false, false},
      },
  };
  return dialog;
}

const std::vector<ControlTemplate>& PlayerControlsTemplate() {
  using K = ControlKind;
  // These ids come from the header's constants rather than a template. The list is a bare vector,
  // not a DialogTemplate, so FindControl cannot search it. Both labels are right-aligned against
  // the drop-down list to their right.
  static const std::vector<ControlTemplate> controls = {
      {kPauseButton, K::PushButton, "&Pause", 8, 325, 51, 11, true, false},
      {kSharingLabel, K::Text, "S&hare with players:", 62, 327, 72, 8, true, true, TextAlign::Right},
      {kSharingList, K::DropDownList, "", 137, 325, 56, 11, true, true},
      {kSpeedLimitLabel, K::Text, "Speed &limit:", 198, 327, 64, 8, true, true, TextAlign::Right},
      {kSpeedLimitList, K::DropDownList, "", 265, 325, 62, 11, true, true},
  };
  // This is built once and shared like the templates above.
  return controls;
}

}  // namespace wyn
