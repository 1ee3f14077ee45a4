#include "ui/DialogBuilder.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include "ui/CExplorer1.h"

// The artwork lives in a static library: its resources are registered by hand.
static void RegisterArtwork() {
  static const bool registered = [] {
    Q_INIT_RESOURCE(wyn);
    return true;
  }();
  (void)registered;
}

namespace wyn {

namespace {

// The least room between a button's caption and each side of its frame, in pixels.
constexpr int kCaptionMargin = 4;

QWidget* CreateControl(const ControlTemplate& c, QDialog* parent) {
  const QString caption = QString::fromUtf8(c.caption);
  switch (c.kind) {
    case ControlKind::PushButton: {
      auto* button = new QPushButton(caption, parent);
      button->setAutoDefault(false);
      return button;
    }
    case ControlKind::Text: {
      auto* label = new QLabel(caption, parent);
      const Qt::Alignment horizontal = c.align == TextAlign::Center  ? Qt::AlignHCenter
                                       : c.align == TextAlign::Right ? Qt::AlignRight
                                                                     : Qt::AlignLeft;
      label->setAlignment(horizontal | Qt::AlignTop);
      return label;
    }
    case ControlKind::Progress: {
      auto* bar = new QProgressBar(parent);
      bar->setTextVisible(false);
      bar->setRange(0, 100);
      bar->setValue(0);
      return bar;
    }
    case ControlKind::WebBrowser:
      return new CExplorer1(parent);
    case ControlKind::TabControl:
      return new QTabWidget(parent);
    case ControlKind::DropDownList:
      return new QComboBox(parent);
    case ControlKind::Picture: {
      auto* picture = new QLabel(parent);
      picture->setPixmap(QPixmap(caption));
      return picture;
    }
    case ControlKind::BlackFrame: {
      auto* frame = new QFrame(parent);
      frame->setFrameStyle(QFrame::Box | QFrame::Plain);
      return frame;
    }
    case ControlKind::ListView: {
      auto* list = new QTreeWidget(parent);
      list->setRootIsDecorated(false);
      list->setSelectionBehavior(QAbstractItemView::SelectRows);
      return list;
    }
  }
  return new QWidget(parent);
}

// A caption wider than its button (the platform's dialog font is not the one the template
// was drawn with) would touch the button's frame: its font is made smaller until it fits.
void FitCaption(QPushButton* button) {
  const QString caption = QString(button->text()).remove('&');
  QFont font = button->font();
  const int room = button->width() - 2 * kCaptionMargin;
  while (QFontMetrics(font).horizontalAdvance(caption) > room && font.pointSizeF() > 6) font.setPointSizeF(font.pointSizeF() - 0.5);
  if (font != button->font()) button->setFont(font);
}

}  // namespace

ControlMap BuildDialog(QDialog* dialog, const DialogTemplate& t, DialogBaseUnits* unitsOut) {
  RegisterArtwork();
  QFont font = QApplication::font();
  font.setPointSize(t.pointSize);
  dialog->setFont(font);
  const DialogBaseUnits units = BaseUnitsOf(font);
  if (unitsOut != nullptr) *unitsOut = units;
  dialog->setWindowTitle(QString::fromUtf8(t.caption));
  dialog->setFixedSize(ToPixels(units, 0, 0, t.cx, t.cy).size());

  ControlMap controls;
  AddControls(dialog, t.controls, units, controls);
  return controls;
}

void AddControls(QDialog* dialog, const std::vector<ControlTemplate>& templates, const DialogBaseUnits& units,
                 ControlMap& controls) {
  for (const ControlTemplate& c : templates) {
    QWidget* control = CreateControl(c, dialog);
    control->setObjectName(QString::number(c.id));
    QRect rect = ToPixels(units, c.x, c.y, c.cx, c.cy);
    // A picture control takes the size of its bitmap.
    if (auto* picture = qobject_cast<QLabel*>(control); picture && c.kind == ControlKind::Picture)
      rect.setSize(picture->pixmap().size());
    control->setGeometry(rect);
    if (auto* button = qobject_cast<QPushButton*>(control)) FitCaption(button);
    control->setEnabled(c.enabled);
    control->setVisible(c.visible);
    control->lower();  // each later control below the earlier ones
    controls[c.id] = control;
  }
}

}  // namespace wyn
