#pragma once

namespace wyn {

// Shows the launcher's message boxes without owner as Qt message boxes.
void UseQtMessageBoxes();

}  // namespace wyn
