#pragma once

#include <vector>

namespace wyn {

// The launcher's dialog templates as data: every control with its id, kind, caption and
// rectangle in dialog units, and whether it is visible and enabled when created. The windows
// are built from these tables; code and tests find controls by their ids.

enum class ControlKind { PushButton, Text, Progress, WebBrowser, TabControl, DropDownList, Picture, BlackFrame, ListView };
enum class TextAlign { Left, Center, Right };

struct ControlTemplate {
  int id;
  ControlKind kind;
  const char* caption;  // UTF-8; for a picture, the bitmap's resource
  int x, y, cx, cy;     // dialog units
  bool visible;
  bool enabled;
  TextAlign align = TextAlign::Left;
};

struct DialogTemplate {
  const char* caption;
  int pointSize;  // of the dialog font
  int cx, cy;     // dialog units
  std::vector<ControlTemplate> controls;
};

// The control of a template with this id, or nullptr.
const ControlTemplate* FindControl(const DialogTemplate& dialogTemplate, int id);

// Template 102: the main window.
const DialogTemplate& LauncherDialogTemplate();
// Template 132: the client verification dialog.
const DialogTemplate& VerifyDialogTemplate();
// The main window's own controls beyond template 102, in the strip below the banner where
// the template has none: the player's pause, sharing with other players and speed limit.
const std::vector<ControlTemplate>& PlayerControlsTemplate();
constexpr int kPauseButton = 1101;
constexpr int kSpeedLimitLabel = 1102;
constexpr int kSpeedLimitList = 1103;
constexpr int kSharingLabel = 1104;
constexpr int kSharingList = 1105;

// The string table.
constexpr const char* kSocketsFailedText = "Windows 套接字初始化失败。";  // string 103
constexpr const char* kLauncherCaption = "WYNUpdate";                       // string 104

// Bitmaps and icons, as Qt resource paths.
constexpr const char* kIcon129 = ":/wyn/icon129.png";  // 32 x 32
constexpr const char* kIcon130 = ":/wyn/icon130.png";  // 16 x 16
constexpr const char* kBitmap147 = ":/wyn/bitmap147.png";  // the banner, 560 x 92
constexpr const char* kBitmap148 = ":/wyn/bitmap148.png";  // the first partner portal's banner, 559 x 108

}  // namespace wyn
