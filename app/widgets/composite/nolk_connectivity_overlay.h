#pragma once

#include "app/network/reachability/connectivity_monitor.h"
#include "runtime/state/provider_container.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

class QVariantAnimation;

namespace nolk {

class NolkPressable;
class NolkToastOverlayHost;

// The warning strip with retry and close.
class NolkConnectivityOfflineBanner final : public QWidget {
    Q_OBJECT
public:
    NolkConnectivityOfflineBanner(QString message, QString retryLabel, QString closeLabel,
                                  std::function<void()> onRetry, std::function<void()> onDismiss,
                                  QWidget *parent = nullptr);
    NolkPressable *retryControl() const { return m_retry; }
    NolkPressable *closeControl() const { return m_close; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    NolkPressable *m_retry;
    NolkPressable *m_close;
};

// Wraps a window's content: the toast host above it and, in the main
// window, the offline banner at the top right while the monitor reports
// offline. `onBackOnline` runs on each change from offline to online.
class NolkConnectivityOverlay final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBannerWidth = 600;
    static constexpr int kSlideMs = 220;
    static constexpr int kFadeMs = 180;

    NolkConnectivityOverlay(ProviderContainer &container, QWidget *child, bool disableOfflineBanner,
                            std::function<void()> onBackOnline = {}, QWidget *parent = nullptr);
    ~NolkConnectivityOverlay() override;

    bool bannerVisible() const { return m_bannerShown; }
    NolkConnectivityOfflineBanner *banner() const { return m_banner; }
    NolkToastOverlayHost *toastHost() const { return m_toasts; }
    QWidget *child() const { return m_child; }
    // 0 hidden .. 1 in place.
    qreal bannerProgress() const { return m_progress; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void onMonitorChanged();
    void syncBanner();
    void placeBanner();

    ProviderContainer &m_container;
    std::shared_ptr<ConnectivityMonitor> m_monitor;
    QPointer<QWidget> m_child;
    bool m_disableBanner;
    std::function<void()> m_onBackOnline;
    NetworkConnectivityStatus m_lastStatus = NetworkConnectivityStatus::unknown;
    ProviderSubscription m_suppressSubscription;
    QMetaObject::Connection m_monitorConnection;
    NolkConnectivityOfflineBanner *m_banner = nullptr;
    NolkToastOverlayHost *m_toasts;
    QVariantAnimation *m_slide = nullptr;
    bool m_bannerShown = false;
    qreal m_progress = 0;
};

} // namespace nolk
