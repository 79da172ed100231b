#pragma once

#include "app/widgets/business/settings_panel_widgets.h"

#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace nolk {

class AuthService;
class ProviderContainer;

// What the settings page hands the panel of an entry.
struct SettingsPanelHost {
    ProviderContainer *container = nullptr;
    std::shared_ptr<AuthService> authService;
    // A header for a subpage, none when the panel is back home.
    std::function<void(std::optional<SettingsSubpageHeader>)> onHeaderChanged;
    // A view over the whole page, none to remove it; the page owns what it is handed.
    std::function<void(QWidget *)> onMemoryImportOverlay;
    std::function<void()> onClose;
    std::function<void()> signOut;
    std::function<void()> onAccountDeleted;
    // Closes the settings, then opens the meeting.
    std::function<void(const QString &meetingId)> openMeeting;
    bool openPersonalTerms = false;
    bool openAddTerms = false;
};

} // namespace nolk
