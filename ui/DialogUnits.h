#pragma once

#include <QFont>
#include <QRect>

namespace wyn {

// Dialog units as the platform's dialogs measure them: a horizontal unit is a quarter of the
// dialog font's average character width, a vertical unit an eighth of its height. A window
// laid out in them keeps its proportions at any font size and on any screen.
struct DialogBaseUnits {
  int x = 0;  // average character width, pixels
  int y = 0;  // character height, pixels
};

DialogBaseUnits BaseUnitsOf(const QFont& font);

// The rectangle in pixels of one given in dialog units.
QRect ToPixels(const DialogBaseUnits& units, int x, int y, int cx, int cy);

}  // namespace wyn
