#pragma once

#include "app/widgets/base/nolk_pressable.h"

#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class QVBoxLayout;

namespace nolk {

class NolkIconButton;
class NolkText;
class ProviderContainer;

// The back button and the title over the subtitle (none when empty).
QWidget *devPageHeader(const QString &title, const QString &subtitle);
// Gives `page` the developer pages' background, margins and header; returns its column.
QVBoxLayout *devPageFrame(QWidget *page, const QString &title, const QString &subtitle);
// A refresh button at the end of the header of a page devPageFrame made.
NolkIconButton *devHeaderRefreshButton(QVBoxLayout *frame, const QString &tooltip, std::function<void()> action);

// One entry of the hub: icon, title over subtitle, and a spinner while busy
// or a chevron; inert without an action.
class FeatureTestTile final : public NolkPressable {
    Q_OBJECT
public:
    FeatureTestTile(QString icon, QString title, QString subtitle, QWidget *parent = nullptr);
    void setState(const QString &subtitle, std::function<void()> action, bool busy);
    bool busy() const { return m_busy; }
    QString subtitle() const;

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;

private:
    NolkText *m_subtitle;
    QWidget *m_spinner;
    QWidget *m_chevron;
    bool m_busy = false;
};

// A titled page with a back button, for developer pages still to come.
class DevStandInPage final : public QWidget {
    Q_OBJECT
public:
    explicit DevStandInPage(QString title, QWidget *parent = nullptr);
};

// The developers' hub: export and clear the logs, and the diagnostic pages.
// An export and a clear never overlap.
class FeatureTestPage final : public QWidget {
    Q_OBJECT
public:
    // The log tools, replaced by tests.
    struct LogTools {
        std::function<QCoro::Task<>(QObject *context)> exportLogs;
        std::function<QCoro::Task<>(QObject *context)> clearLogs;
        static LogTools defaults();
    };

    // The user-info page reads the session from `container`; signed out without one.
    explicit FeatureTestPage(ProviderContainer *container = nullptr, LogTools tools = LogTools::defaults(),
                             QWidget *parent = nullptr);

    bool exporting() const { return m_exporting; }
    bool clearing() const { return m_clearing; }
    FeatureTestTile *tile(const QString &name) const;
    // What the tiles do.
    [[nodiscard]] QCoro::Task<> exportLogs();
    [[nodiscard]] QCoro::Task<> clearLogs();

private:
    void refresh();
    void open(const QString &name, const QString &title);
    [[nodiscard]] QCoro::Task<> runLogTool(bool FeatureTestPage::*busy, std::function<QCoro::Task<>(QObject *)> tool);

    ProviderContainer *m_container;
    LogTools m_tools;
    bool m_exporting = false;
    bool m_clearing = false;
    FeatureTestTile *m_export;
    FeatureTestTile *m_clear;
};

} // namespace nolk
