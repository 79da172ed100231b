#pragma once

#include "app/models/meeting/meeting_detail.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <memory>
#include <optional>

namespace nolk {

class AuthService;
class MeetingDetailPageState;
class MeetingDetailTranslationController;

// Keeps the page's translation on the page: each applied detail hydrates the
// controller, and a changed transcript or language loads the tab again (on
// the tab) or asks quietly whether the translation is complete (off it);
// entering and leaving the tab start and stop its stream. Without an auth
// service there is no controller and the tab says the translation is unavailable.
class MeetingDetailTranslationBinding final : public QObject {
    Q_OBJECT
public:
    MeetingDetailTranslationBinding(MeetingDetailPageState &state, std::shared_ptr<AuthService> authService,
                                    QObject *parent = nullptr);
    ~MeetingDetailTranslationBinding() override;

    MeetingDetailTranslationController *controller() const { return m_controller; }
    const std::optional<QString> &hydrateSignature() const { return m_signature; }

private:
    void onDetailApplied(const MeetingDetail &detail);
    void onTabChanged(std::optional<MeetingDetailTab> tab);

    MeetingDetailPageState &m_state;
    MeetingDetailTranslationController *m_controller = nullptr;
    std::optional<QString> m_signature;
    bool m_onTab = false;
};

} // namespace nolk
