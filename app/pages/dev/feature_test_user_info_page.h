#pragma once

#include "app/network/http/api_http_types.h"
#include "runtime/state/provider_container.h"

#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace nolk {

class NolkIconButton;

// A secret as support may see it: its first 6 and last 4 characters when it
// has at least 24, else eight bullets and its last 4 (bullets alone under 8).
QString devMaskSecret(const QString &value);

// What support asks for: environment, session, device, push token and the
// common request headers, each copyable; the user token only masked.
class FeatureTestUserInfoPage final : public QWidget {
    Q_OBJECT
public:
    // The values read on each reload, replaced by tests.
    struct Sources {
        std::function<QString()> versionName;
        std::function<QString()> buildNumber;
        std::function<QCoro::Task<std::optional<QString>>()> deviceToken;
        std::function<QCoro::Task<std::optional<QString>>()> calendarDeviceId;
        std::function<ApiHttpHeaders()> headers;
        static Sources defaults();
    };

    explicit FeatureTestUserInfoPage(ProviderContainer *container, Sources sources = Sources::defaults(),
                                     QWidget *parent = nullptr);

    [[nodiscard]] QCoro::Task<> reload();
    bool loading() const { return m_loading; }
    // The text a row shows; none without such a row.
    std::optional<QString> shownValue(const QString &label) const;

private:
    void rebuild();
    void copy(const QString &value, const QString &emptyMessage);

    ProviderContainer *m_container;
    Sources m_sources;
    ProviderSubscription m_auth;
    bool m_loading = true;
    QString m_versionName;
    QString m_buildNumber;
    std::optional<QString> m_deviceToken;
    std::optional<QString> m_calendarDeviceId;
    ApiHttpHeaders m_headers;
    NolkIconButton *m_refresh;
    QWidget *m_spinner;
    QVBoxLayout *m_cards;
};

} // namespace nolk
