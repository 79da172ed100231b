#pragma once

#include "app/services/location/user_location.h"

#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace nolk {

class NolkButton;
class NolkSelectableText;
class NolkText;

// Runs the chat's location lookup and shows the cached and the fresh place as JSON.
class FeatureTestLocationPage final : public QWidget {
    Q_OBJECT
public:
    // The lookup and the cache, replaced by tests.
    struct Sources {
        std::function<QCoro::Task<std::optional<UserLocation>>()> ensure;
        std::function<std::optional<UserLocation>()> cached;
        static Sources defaults();
    };

    explicit FeatureTestLocationPage(Sources sources = Sources::defaults(), QWidget *parent = nullptr);

    [[nodiscard]] QCoro::Task<> requestLocation();
    void copyLatest();
    bool busy() const { return m_busy; }
    const QString &errorText() const { return m_error; }

    // A place as the cards show and copy it: two-space-indented JSON.
    static QString locationText(const std::optional<UserLocation> &location);

private:
    void rebuild();

    Sources m_sources;
    std::optional<UserLocation> m_cached;
    std::optional<UserLocation> m_latest;
    bool m_busy = false;
    QString m_error;
    NolkButton *m_request;
    NolkText *m_errorText;
    NolkSelectableText *m_cachedText;
    NolkSelectableText *m_latestText;
};

} // namespace nolk
