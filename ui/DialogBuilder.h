#pragma once

#include <map>

#include "resources/DialogTemplates.h"
#include "ui/DialogUnits.h"

class QDialog;
class QWidget;

namespace wyn {

// The controls of a dialog built from its template, by id.
using ControlMap = std::map<int, QWidget*>;

// Sets the dialog's font (the platform's dialog font at the template's size), fixes its size
// to the template's and creates every control of the template on it, placed by dialog units
// and stacked as the platform stacks dialog controls (the first of the template on top).
// Returns the controls and the base units the dialog is measured in.
ControlMap BuildDialog(QDialog* dialog, const DialogTemplate& dialogTemplate, DialogBaseUnits* units = nullptr);
// Creates more controls on a dialog built so, below the ones it has, into controls.
void AddControls(QDialog* dialog, const std::vector<ControlTemplate>& templates, const DialogBaseUnits& units,
                 ControlMap& controls);

}  // namespace wyn
