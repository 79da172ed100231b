#pragma once

#include "app/models/meeting/meeting_detail.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>

class QStackedWidget;
class QVBoxLayout;

namespace nolk {

class AuthService;
class MeetingDetailHeader;
class MeetingDetailHotwords;
class MeetingDetailPageState;
class MeetingDetailTranslationBinding;
class NolkBanner;
class NolkChip;
class ProviderContainer;
class SelectionArea;

// The screen of one meeting over its page state: the load states, or the
// header, the offline notice and the tabs, each tab framed by the state of
// its generated content. Embedded in the recordings page's detail pane, or
// a page of its own with a title bar.
class MeetingDetailPage final : public QWidget {
    Q_OBJECT
public:
    struct Params {
        ProviderContainer *container = nullptr;
        std::shared_ptr<AuthService> authService;
        QString meetingId;
        // Shown above the spinner while the first load runs.
        QString initialTitle;
        bool embedded = true;
        bool openHotwordsRequested = false;
        std::function<void()> onHotwordsOpened;
        // Without it the page leaves by its navigator.
        std::function<void()> onBackToRecords;
    };

    explicit MeetingDetailPage(Params params, QWidget *parent = nullptr);
    ~MeetingDetailPage() override;

    MeetingDetailPageState *state() const { return m_state; }
    MeetingDetailTranslationBinding *translation() const { return m_translation; }
    // The body shown: "spinner", "unavailable", "error", "load-failed" or "detail".
    QString bodyKind() const { return m_bodyKind; }
    MeetingDetailHeader *header() const { return m_header; }
    MeetingDetailHotwords *hotwords() const { return m_hotwords; }
    // The opener asks for the hotword dialog while the page shows (a push
    // for this meeting): it opens as it would on a new page's request.
    void requestHotwords();
    // The tab shown, none without a detail.
    std::optional<MeetingDetailTab> shownTab() const;
    QList<MeetingDetailTab> shownTabs() const { return m_tabs; }
    void selectTab(int index);
    // The text-selection area of a tab, none before the tab was built.
    SelectionArea *selectionAreaOf(MeetingDetailTab tab) const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    QString currentBodyKind() const;
    QWidget *buildStateBody(const QString &kind);
    void buildDetailBody();
    void syncDetail();
    void syncTabs(const MeetingDetail &detail);
    QWidget *buildStandardTab(const MeetingDetail &detail, MeetingDetailTab tab);
    QWidget *buildTabContent(const MeetingDetail &detail, MeetingDetailTab tab);
    QWidget *buildFeedback(const MeetingDetail &detail, MeetingDetailTab tab);
    // What a tab's view shows; a tab is rebuilt only when it changes.
    QString tabSignature(const MeetingDetail &detail, MeetingDetailTab tab) const;
    void applyTabSelection(int index);
    void clearTabTextSelections();
    void selectAllOfCurrentTab();
    void backToRecords();
    void applyRequestedTab();

    Params m_params;
    MeetingDetailPageState *m_state;
    MeetingDetailTranslationBinding *m_translation;
    MeetingDetailHotwords *m_hotwords = nullptr;
    QVBoxLayout *m_layout;
    QWidget *m_appBar = nullptr;
    QPointer<QWidget> m_body;
    QString m_bodyKind;
    // The detail body's parts.
    MeetingDetailHeader *m_header = nullptr;
    NolkBanner *m_offlineBanner = nullptr;
    QWidget *m_offlineBannerBox = nullptr;
    QWidget *m_strip = nullptr;
    QList<NolkChip *> m_chips;
    QStackedWidget *m_tabStack = nullptr;
    QList<MeetingDetailTab> m_tabs;
    QString m_tabSetKey;
    // Per tab selection key, its area and the signature of its view; kept for the page's life.
    QHash<QString, QPointer<SelectionArea>> m_selectionAreas;
    QHash<QString, QString> m_tabSignatures;
    int m_appliedTabRequest = 0;
};

} // namespace nolk
