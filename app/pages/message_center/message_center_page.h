#pragma once

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

class QAbstractScrollArea;
class QListView;
class QScrollArea;
class QStackedWidget;

namespace nolk {

class MessageCenterPageState;
class MessageCenterService;
class NolkButton;
class NolkIconButton;
class NolkSpinner;
class NolkText;
class ProviderContainer;

// The notifications page: messages grouped by day, the cached first page at
// once and the server's quietly after, further pages near the end, marking
// one or all read, pull-to-refresh, and messages pushed while it is open.
class MessageCenterPage final : public QWidget {
    Q_OBJECT
public:
    static constexpr QStringView kKey = u"message-center-page";
    static constexpr QStringView kListKey = u"message-center-list";
    static constexpr QStringView kLoadingKey = u"message-center-loading";
    static constexpr QStringView kMarkAllKey = u"message-center-mark-all";
    static constexpr QStringView kBackKey = u"message-center-back";
    static constexpr QStringView kStatusKey = u"message-center-status";
    // Within this distance of the end, the next page loads.
    static constexpr int kLoadMoreDistance = 120;

    struct Params {
        ProviderContainer *container = nullptr;
        std::shared_ptr<MessageCenterService> service;
        std::function<void(int count)> onUnreadCountChanged;
    };

    explicit MessageCenterPage(Params params, QWidget *parent = nullptr);
    ~MessageCenterPage() override;

    MessageCenterPageState *state() const { return m_state; }
    QListView *list() const { return m_list; }

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildHeader(QWidget *header);
    QWidget *buildStatus();
    void applyState();
    void applyTexts();
    void applyStatus();
    void queueLoadMoreCheck();
    void checkLoadMore();
    void activateRow(int row);
    void goBack();

    Params m_params;
    MessageCenterPageState *m_state = nullptr;
    NolkIconButton *m_back = nullptr;
    QWidget *m_backSpacer = nullptr;
    NolkText *m_title = nullptr;
    NolkButton *m_markAll = nullptr;
    QStackedWidget *m_body = nullptr;
    QWidget *m_loadingView = nullptr;
    NolkSpinner *m_loading = nullptr;
    QScrollArea *m_statusArea = nullptr;
    QWidget *m_statusBox = nullptr;
    QListView *m_list = nullptr;
    QString m_statusShown;
    bool m_statusFailed = false;
    bool m_loadMoreCheckQueued = false;
};

} // namespace nolk
