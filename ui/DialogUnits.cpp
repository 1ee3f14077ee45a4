/*
 * Converts dialog-unit rectangles to pixels: BaseUnitsOf measures the font, and ToPixels scales x
 * by units.x/4 and y by units.y/8.
 */
#include "ui/DialogUnits.h"

#include <QFontMetrics>
#include <QString>

namespace wyn {

namespace {

// a * b / c rounded half away from zero, as MulDiv does.
int MulDiv(int a, int b, int c) {
  const long long product = static_cast<long long>(a) * b;
  // For example, MulDiv(7, 6, 4) gives (42+2)/4 = 11, and MulDiv(-3, 6, 4) gives (-18-2)/4 = -5.
  return static_cast<int>((product >= 0 ? product + c / 2 : product - c / 2) / c);
}

}  // namespace

DialogBaseUnits BaseUnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  const int alphabet = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return {(alphabet / 26 + 1) / 2, metrics.height()};
}

QRect ToPixels(const DialogBaseUnits& units, int x, int y, int cx, int cy) {
  return QRect(MulDiv(x, units.x, 4), MulDiv(y, units.y, 8), MulDiv(cx, units.x, 4), MulDiv(cy, units.y, 8));
}

}  // namespace wyn
