#pragma once

#include <QtCore/QStringView>

// The main-window channel that the host serves and the window facade calls.
// Header-only: the host names it without linking anything for it.
namespace nolk {

inline constexpr QStringView kMainWindowChannel = u"com.tarvex.quillbox/main_window";

} // namespace nolk
