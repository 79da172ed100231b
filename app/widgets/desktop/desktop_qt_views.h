#pragma once

namespace nolk {

// Qt's message box, save dialog and file dialog as the services' views.
void installDesktopQtViews();

} // namespace nolk
