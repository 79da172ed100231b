#pragma once

#include "app/services/connector/connector_models.h"
#include "runtime/lifecycle/application_lifecycle.h"
#include "runtime/state/async_value.h"
#include "runtime/state/provider_container.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace nolk {

class ApiHttpCancelToken;
class ConnectorOAuthService;

// The shell's connectors screen: the catalogue of the app-level connector
// list, one app in a master-detail layout, its authorisation, the completion
// of a partial grant, cancelling, and disconnecting. Another screen opens one
// app through the focus code. Every asynchronous step carries the flow
// generation it started under and changes nothing once it moved on.
class ConnectorPage final : public QWidget {
    Q_OBJECT
public:
    explicit ConnectorPage(ProviderContainer &container, QWidget *parent = nullptr);
    // Leaving the page cancels a running authorisation and disconnect.
    ~ConnectorPage() override;

    const std::optional<ConnectorApp> &selected() const { return m_selected; }
    bool isAuthorizing() const { return m_authorizing; }
    bool isDisconnecting() const { return m_disconnecting; }
    const std::optional<QString> &banner() const { return m_banner; }
    int flowGeneration() const { return m_flowGeneration; }
    // What the page shows now: its object name.
    QString contentKey() const;

    void selectApp(const ConnectorApp &app);
    void beginAuthorize();
    void cancelAuthorize();
    void confirmDisconnect();

protected:
    void resizeEvent(QResizeEvent *event) override;
    // Notes whether the last press in the page came from the pointer or the keyboard.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void onAppsChanged(const AsyncValue<QList<ConnectorApp>> &next);
    // Selects the app the focus code names once the list holds it; true when it did.
    bool applyFocusCode(bool viaSelect);
    std::optional<ConnectorApp> findApp(const QString &code) const;
    void clearSelection(const QString &toast);
    void abandonInFlight();
    void rebuild();
    void placeMaster();
    void onLifecycleChanged(AppLifecycleState state);

    [[nodiscard]] static QCoro::Task<> runAuthorize(QPointer<ConnectorPage> self, int generation, ConnectorApp app,
                                                    std::shared_ptr<ConnectorOAuthService> oauth);
    // Forgets the disconnect's token unless a newer disconnect holds its own.
    static void dropDisconnectToken(ConnectorPage *self, const std::shared_ptr<ApiHttpCancelToken> &token);
    [[nodiscard]] static QCoro::Task<> runDisconnect(QPointer<ConnectorPage> self, int generation, ConnectorApp app,
                                                     QString accountId, std::shared_ptr<ApiHttpCancelToken> token);
    [[nodiscard]] static QCoro::Task<> askDisconnect(QPointer<ConnectorPage> self, ConnectorApp app, QString accountId);
    [[nodiscard]] static QCoro::Task<> askContinueAfterIncompleteGrant(QPointer<ConnectorPage> self, int generation,
                                                                       QString code);

    ProviderContainer &m_container;
    ProviderSubscription m_appsSubscription;
    ProviderSubscription m_focusSubscription;
    std::optional<ConnectorApp> m_selected;
    bool m_authorizing = false;
    bool m_disconnecting = false;
    bool m_askingDisconnect = false;
    std::optional<QString> m_banner;
    std::shared_ptr<ConnectorOAuthService> m_oauth;
    std::shared_ptr<ApiHttpCancelToken> m_disconnectCancelToken;
    int m_flowGeneration = 0;
    QPointer<QWidget> m_content;
    // A control given the keyboard again after a click shows no focus ring.
    bool m_pointerInput = false;
    QPointer<QWidget> m_master;
};

} // namespace nolk
