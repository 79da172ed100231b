/*
 * Shows one meeting as a loading, failure or detail screen, the last with header, tabs and player.
 * MeetingDetailPageState holds the data and runs the actions; its changed signal calls rebuild,
 * which replaces the body when the kind of screen changes and otherwise refreshes the header and
 * the tabs whose signature differs. User actions go back as callbacks that start the state's
 * coroutines through spawn, while the state opens dialogs through functions the constructor gives
 * it. Chips, stacked views and m_tabs share one index, which syncTabs must keep aligned.
 */
#include "app/pages/meeting/detail/meeting_detail_page.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/detail/meeting_detail_hotwords.h"
#include "app/pages/meeting/detail/meeting_detail_playback_views.h"
#include "app/pages/meeting/detail/widgets/meeting_copy_content_dialog.h"
#include "app/pages/meeting/detail/widgets/meeting_detail_artifact_shell.h"
#include "app/pages/meeting/detail/widgets/meeting_detail_header.h"
#include "app/pages/meeting/detail/widgets/meeting_detail_insight_tab.h"
#include "app/pages/meeting/detail/widgets/meeting_detail_knowledge_tab.h"
#include "app/pages/meeting/detail/widgets/meeting_detail_translation_tab.h"
#include "app/pages/meeting/detail/widgets/meeting_insight_identity_dialog.h"
#include "app/pages/meeting/detail/widgets/meeting_rename_dialog.h"
#include "app/pages/meeting/detail/widgets/meeting_share_dialog.h"
#include "app/pages/meeting/minutes/editor/meeting_minutes_editor_dialog.h"
#include "app/pages/meeting/minutes/meeting_minutes_content.h"
#include "app/pages/meeting/minutes/meeting_template_chooser_dialog.h"
#include "app/pages/meeting/minutes/meeting_template_note_editor_dialog.h"
#include "app/providers/meeting/meeting_detail_page_state.h"
#include "app/providers/meeting/meeting_detail_translation_binding.h"
#include "app/providers/settings/settings_providers.h"
#include "app/services/meeting/detail/meeting_detail_translation_controller.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_chip.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/business/markdown/line_break_selection_container.h"
#include "app/widgets/business/meeting_feedback_prompt.h"
#include "app/widgets/media/nolk_style_media.h"
#include "runtime/async/spawn.h"
#include "runtime/state/provider_container.h"
#include "runtime/ui/navigator.h"
#include "runtime/ui/selection_area.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QKeySequence>
#include <QtGui/QShortcut>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedWidget>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kMeetingDetailPageViewTag = u"MeetingDetailPageView";

QString tabKeyPart(MeetingDetailTab tab)
{
    return meetingDetailTabName(tab);
}

// Feeds the tab signature and is not shown to the user; a value outside the list gives an empty
// text.
QString artifactStateName(MeetingArtifactState state)
{
    switch (state) {
    case MeetingArtifactState::ready: return u"ready"_s;
    case MeetingArtifactState::processing: return u"processing"_s;
    case MeetingArtifactState::retrying: return u"retrying"_s;
    case MeetingArtifactState::stale: return u"stale"_s;
    case MeetingArtifactState::failed: return u"failed"_s;
    }
    return QString();
}

// The options are taken by value because they must outlive the caller while the dialog waits for
// its answer.
QCoro::Task<bool> confirmMeetingDelete(QPointer<QWidget> context, NolkConfirmationDialogOptions options)
{
    if (!context)
        co_return false;
    QCoro::Task<std::optional<bool>> asking = showNolkConfirmationDialog(context, std::move(options));
    const std::optional<bool> answer = co_await std::move(asking);
    // A dialog dismissed without an answer gives an empty optional, which counts as a refusal;
    // only an explicit yes deletes.
    co_return answer == true;
}

// Wraps a widget in margins. The layout makes the box the child's parent, so whoever places the
// box owns both.
QWidget *padded(QWidget *child, int left, int top, int right, int bottom)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(left, top, right, bottom);
    layout->addWidget(child);
    return box;
}

// The strip of tab chips: as high as its chips, and its scroll bar when they do not fit.
class MeetingDetailTabStripScroll final : public QScrollArea {
public:
    MeetingDetailTabStripScroll()
    {
        // The bar's appearing or vanishing changes the height hint, so its events are watched as
        // well as those of the strip.
        horizontalScrollBar()->installEventFilter(this);
        // The chips are the keyboard stops; the strip around them is none.
        setFocusPolicy(Qt::NoFocus);
    }
    void setStrip(QWidget *strip)
    {
        setWidget(strip);
        strip->installEventFilter(this);
    }
    // The chips' height plus that of the bar while it is visible: 32 px chips with a 12 px bar ask
    // for 44 px, without it for 32.
    QSize sizeHint() const override
    {
        int height = widget() ? widget()->sizeHint().height() : 0;
        if (horizontalScrollBar()->isVisible())
            height += horizontalScrollBar()->sizeHint().height();
        return {QScrollArea::sizeHint().width(), height};
    }
    // A minimum width of 0 lets the page become narrower than its chips, which then scroll.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    // Tells the surrounding layout to read sizeHint again when the strip's content or the bar's
    // visibility changes. The events are only observed and still pass on to QScrollArea.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::LayoutRequest || type == QEvent::Show || type == QEvent::Hide)
            updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }
};

} // namespace

// params.container must not be null, as it is dereferenced to build the state. The translation
// binding in turn is built on the state, so the state has to exist first.
MeetingDetailPage::MeetingDetailPage(Params params, QWidget *parent)
    : QWidget(parent)
    , m_params(std::move(params))
    , m_state(new MeetingDetailPageState(*m_params.container, m_params.meetingId, m_params.authService, this))
    , m_translation(new MeetingDetailTranslationBinding(*m_state, m_params.authService, this))
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(u"meeting-detail-"_s + m_params.meetingId);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    // The automatic background is painted in the palette's Window colour, so the canvas colour
    // goes in there.
    palette.setColor(QPalette::Window, NolkStyleMediaContext::nolkScaffoldCanvasColor(this));
    setPalette(palette);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // An embedded page gets no title bar of its own, and m_appBar is then left unset.
    if (!m_params.embedded) {
        auto *title = new NolkText(S::of(this).meetingDetailTitle(), NolkTextVariant::titleSmall, NolkTextTone::primary,
                                   NolkTextWeight::semibold);
        title->setObjectName(u"meeting-detail-app-bar-title"_s);
        title->setHeading(true);
        const int gutter = int(nolkSpace(this).pageGutter());
        m_appBar = padded(title, gutter, gutter, gutter, int(nolkSpace(this).insetControl()));
        m_appBar->setObjectName(u"meeting-detail-app-bar"_s);
        m_layout->addWidget(m_appBar);
    }

    MeetingDetailPageDialogs dialogs;
    dialogs.confirmDelete = [this]() -> QCoro::Task<bool> {
        const S s = S::of(this);
        NolkConfirmationDialogOptions options;
        options.title = s.meetingMoreDeleteTitle();
        options.message = s.meetingMoreDeleteBody();
        options.confirmLabel = s.commonDelete();
        options.cancelLabel = s.commonCancel();
        options.confirmVariant = NolkButtonVariant::danger;
        options.fitContent = true;
        // This function is no coroutine itself: it moves the options into one, so none of its
        // locals are needed once it returns.
        return confirmMeetingDelete(QPointer<QWidget>(this), std::move(options));
    };
    dialogs.rename = [this](QString initialTitle, MeetingDetailPageDialogs::RenameSubmit onSubmit) {
        return showMeetingRenameDialog(this, std::move(initialTitle), std::move(onSubmit));
    };
    dialogs.editIdentity = [this](MeetingDetailPageDialogs::IdentitySubmit onSubmit) {
        return showMeetingInsightIdentityDialog(this, std::move(onSubmit));
    };
    dialogs.editMinutes = [this](MeetingMinutesEditableDocument document, MeetingDetailPageDialogs::MinutesSave onSave,
                                 MeetingMinutesSectionId section, QString title) {
        return showMeetingMinutesEditorDialog(this, std::move(document), std::move(onSave), section, std::move(title));
    };
    dialogs.chooseTemplate = [this](QString current, MeetingDetailPageDialogs::TemplateLoader load, QString meetingId,
                                    MeetingDetailPageDialogs::DefaultChoice onDefault,
                                    MeetingDetailPageDialogs::TemplateChoice onTemplate) {
        return showMeetingTemplateChooserDialog(this, std::move(current), std::move(load), std::move(meetingId),
                                                std::move(onDefault), std::move(onTemplate));
    };
    dialogs.editTemplateNote = [this](QString markdown, MeetingDetailPageDialogs::TemplateNoteSave onSave,
                                      QString title) {
        return showMeetingTemplateNoteEditorDialog(this, std::move(markdown), std::move(onSave), std::move(title));
    };
    dialogs.share = [this](MeetingShareDialogModel *model) { return showMeetingShareDialog(this, model); };
    dialogs.copyContent = [this](MeetingCopyContentModel *model) { return showMeetingCopyContentDialog(this, model); };
    // Dialogs and translation controller are handed over before start is scheduled at the end, so
    // the load finds both in place.
    m_state->setDialogs(std::move(dialogs));
    m_state->setTranslationController(m_translation->controller());
    connect(m_state, &MeetingDetailPageState::changed, this, &MeetingDetailPage::rebuild);
    connect(m_state, &MeetingDetailPageState::toastRequested, this,
            [this](const QString &text, NolkTone tone) { showNolkToast(this, text, {.tone = tone}); });
    connect(m_state, &MeetingDetailPageState::backToRecordsRequested, this, &MeetingDetailPage::backToRecords);
    MeetingDetailHotwords::Params hotwords;
    hotwords.container = m_params.container;
    hotwords.authService = m_params.authService;
    hotwords.meetingId = m_params.meetingId;
    hotwords.page = this;
    hotwords.openRequested = m_params.openHotwordsRequested;
    hotwords.onOpened = m_params.onHotwordsOpened;
    // Created before the first rebuild, because syncDetail reads its marks as soon as a detail is
    // at hand.
    m_hotwords = new MeetingDetailHotwords(std::move(hotwords), this);
    // Goes through rebuild to renew the header's marks; the tab signatures do not contain them, so
    // the tab views stay as they are.
    connect(m_hotwords, &MeetingDetailHotwords::changed, this, &MeetingDetailPage::rebuild);
    connect(m_state, &MeetingDetailPageState::detailApplied, m_hotwords, &MeetingDetailHotwords::syncFromDetail);

    // The current tab's text, whether or not the keyboard is in it yet.
    auto *selectAll = new QShortcut(QKeySequence::SelectAll, this);
    // Works wherever the focus is in the window, which is why selectAllOfCurrentTab has to check
    // for an open dialog itself.
    selectAll->setContext(Qt::WindowShortcut);
    connect(selectAll, &QShortcut::activated, this, &MeetingDetailPage::selectAllOfCurrentTab);

    rebuild();
    // After the first frame: what the holder has shows at once, then the detail loads.
    QTimer::singleShot(0, m_state, &MeetingDetailPageState::start);
}

// Lets the owner ask for the dialog after construction; a request made while it is already open
// has no effect.
void MeetingDetailPage::requestHotwords()
{
    m_hotwords->openHotwords();
}

// The state is a child and is deleted later by the base class; it is disposed here while the
// page's members still exist.
MeetingDetailPage::~MeetingDetailPage()
{
    m_state->dispose();
}

void MeetingDetailPage::changeEvent(QEvent *event)
{
    // An empty kind matches none of the real ones, so rebuild is bound to discard the body and
    // build it again.
    if (event->type() == QEvent::LanguageChange) {
        // Every text of the body comes anew in the new language.
        m_bodyKind.clear();
        m_tabSignatures.clear();
        rebuild();
    }
    QWidget::changeEvent(event);
}

// The order of the tests ranks the states: loading hides the rest, a missing meeting comes before
// an error, and an error replaces even a detail that is already there. The last answer is reached
// only when a detail exists, which syncDetail relies on.
QString MeetingDetailPage::currentBodyKind() const
{
    if (m_state->loading() || m_state->providerLoadingWithoutValue())
        return u"spinner"_s;
    if (m_state->missing())
        return u"unavailable"_s;
    if (m_state->errorMessage())
        return u"error"_s;
    if (!m_state->detail())
        return u"load-failed"_s;
    return u"detail"_s;
}

// Runs on each change of the state, so it must be cheap when nothing visible differs: the body is
// replaced only when its kind changes, and the finer comparison is left to syncDetail.
void MeetingDetailPage::rebuild()
{
    const QString kind = currentBodyKind();
    if (kind != m_bodyKind || !m_body) {
        m_bodyKind = kind;
        // The header, banner, strip and tab stack are children of the body and go with it. The
        // pointers to them are cleared below so that nothing reaches a deleted widget.
        delete m_body.data();
        m_header = nullptr;
        m_offlineBanner = nullptr;
        m_offlineBannerBox = nullptr;
        m_strip = nullptr;
        m_chips.clear();
        m_tabStack = nullptr;
        m_tabs.clear();
        // With the set key empty, syncTabs sees a new set of tabs and fills the fresh strip and
        // stack.
        m_tabSetKey.clear();
        m_tabSignatures.clear();
        m_selectionAreas.clear();
        if (kind == u"detail"_s) {
            buildDetailBody();
        } else {
            m_body = buildStateBody(kind);
            m_layout->addWidget(m_body, 1);
        }
        // Shown now rather than on the layout's next turn, so the keyboard and readers find it at once.
        m_body->show();
    }
    // Also runs right after a build, as buildDetailBody leaves the header and the tabs empty.
    if (kind == u"detail"_s)
        syncDetail();
}

// Builds the screens that have no detail to show. The result is a child of the page but not yet in
// its layout; rebuild adds it.
QWidget *MeetingDetailPage::buildStateBody(const QString &kind)
{
    const S s = S::of(this);
    auto *body = new QWidget(this);
    auto *layout = new QVBoxLayout(body);
    if (kind == u"spinner"_s) {
        body->setObjectName(u"meeting-detail-loading"_s);
        layout->addStretch(1);
        // A title already known to the opener is shown while the meeting loads.
        if (!m_params.initialTitle.isEmpty()) {
            auto *title = new NolkText(m_params.initialTitle, NolkTextVariant::titleSmall, NolkTextTone::primary,
                                       NolkTextWeight::semibold, body);
            title->setObjectName(u"meeting-detail-loading-title"_s);
            title->setTextAlign(Qt::AlignHCenter);
            layout->addWidget(title, 0, Qt::AlignHCenter);
            layout->addSpacing(int(nolkSpace(this).insetCard()));
        }
        auto *spinner = new NolkSpinner(body);
        spinner->setObjectName(u"meeting-detail-spinner"_s);
        spinner->setColor(nolk(this).actionAccent);
        layout->addWidget(spinner, 0, Qt::AlignHCenter);
        layout->addStretch(1);
        return body;
    }
    const auto button
        = [](const QString &label, const QString &key, NolkButtonVariant variant, std::function<void()> onPressed) {
              auto *created = new NolkButton(label);
              created->setObjectName(key);
              created->setVariant(variant);
              created->setSize(NolkControlSize::sm);
              created->setFocusPolicy(Qt::StrongFocus);
              created->setOnPressed(std::move(onPressed));
              return created;
          };
    // Copied into the retry button of each failure screen; pressing it runs the state's load
    // again.
    const auto reload = [this] { spawn(kMeetingDetailPageViewTag, u"reload"_s, m_state->_loadDetail()); };
    NolkEmptyState::Params params;
    params.layout = NolkEmptyStateLayout::page;
    params.messageMaxWidth = 240;
    QString key;
    if (kind == u"unavailable"_s) {
        key = u"meeting-detail-unavailable"_s;
        params.icon = u"assets/icons/nolk/link-broken.svg"_s;
        params.title = s.meetingUnavailableTitle();
        params.message = s.meetingUnavailableMessage();
        auto *actions = new QWidget;
        auto *row = new QHBoxLayout(actions);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(int(nolkSpace(this).stackRelated()));
        row->addWidget(button(s.meetingBackToRecords(), u"meeting-detail-back-to-records"_s,
                              NolkButtonVariant::secondary, [this] { backToRecords(); }));
        row->addWidget(button(s.meetingReload(), u"meeting-detail-retry"_s, NolkButtonVariant::primary, reload));
        params.action = actions;
    } else {
        // The two remaining kinds differ in icon and title: an error shows the state's own
        // message, a plain load failure a fixed text.
        key = kind == u"error"_s ? u"meeting-detail-error"_s : u"meeting-detail-load-failed"_s;
        params.icon = kind == u"error"_s ? u"assets/icons/nolk/wifi-off.svg"_s : u"assets/icons/nolk/doc.svg"_s;
        params.title = kind == u"error"_s ? m_state->errorMessage().value_or(QString()) : s.meetingDetailLoadFailed();
        params.action = button(s.meetingReload(), u"meeting-detail-retry"_s, NolkButtonVariant::primary, reload);
    }
    // Copied before params is moved into the widget, as the accessible name needs it afterwards.
    const QString title = params.title;
    auto *empty = new NolkEmptyState(std::move(params), body);
    empty->setObjectName(key);
    empty->setAccessibleName(title);
    layout->addWidget(empty, 1);
    return body;
}

// Lays out the fixed frame of the detail screen. Header parameters, banner visibility, chips and
// tab views are missing until syncDetail runs, which rebuild does directly after.
void MeetingDetailPage::buildDetailBody()
{
    const S s = S::of(this);
    const NolkSpaceMetrics space = nolkSpace(this);
    auto *body = new QWidget(this);
    body->setObjectName(u"meeting-detail-body"_s);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, int(space.pageGutter()), 0, 0);
    column->setSpacing(0);
    m_header = new MeetingDetailHeader({});
    column->addWidget(new MeetingDetailWidthLimit(
        padded(m_header, int(space.sectionDefault()), 0, int(space.sectionDefault()), int(space.insetCard())), false));
    m_offlineBanner = new NolkBanner(s.meetingDetailOfflineTitle(), NolkTone::warning, s.meetingDetailOfflineMessage(),
                                     u"assets/icons/nolk/warning.svg"_s);
    m_offlineBanner->setObjectName(u"meeting-detail-offline-banner"_s);
    // The padded box is kept as well, because hiding it removes the margins together with the
    // banner.
    m_offlineBannerBox = padded(m_offlineBanner, int(space.sectionDefault()), 0, int(space.sectionDefault()),
                                int(space.insetControl()));
    column->addWidget(m_offlineBannerBox);
    // The strip of tab chips, scrolling sideways when they do not fit.
    auto *stripScroll = new MeetingDetailTabStripScroll;
    stripScroll->setObjectName(u"meeting-detail-tab-strip"_s);
    stripScroll->setFrameShape(QFrame::NoFrame);
    // Stretches the strip to the width of the view when there is room, so the stretch at the end
    // of its row can keep the chips together.
    stripScroll->setWidgetResizable(true);
    stripScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    stripScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    stripScroll->viewport()->setAutoFillBackground(false);
    // With a fixed vertical policy the strip's size hint is its height, so the row grows when a
    // scroll bar appears.
    stripScroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_strip = new QWidget;
    m_strip->setAccessibleName(s.meetingDetailTitle());
    stripScroll->setStrip(m_strip);
    auto *stripBox = padded(new MeetingDetailWidthLimit(stripScroll, false), int(space.pageGutter()), 0,
                            int(space.pageGutter()), int(space.insetCard()));
    column->addWidget(stripBox);
    m_tabStack = new QStackedWidget;
    m_tabStack->setObjectName(u"meeting-detail-tab-views"_s);
    // Takes all the height the other rows leave.
    column->addWidget(m_tabStack, 1);
    // Placed outside the tab stack, so switching tabs or renewing their views does not touch the
    // player.
    column->addWidget(buildMeetingDetailAudioCard(m_state));
    m_body = body;
    m_layout->addWidget(body, 1);
}

// May run only while a detail exists, as it is dereferenced at once. The header's parameters are
// written from scratch on each call, so nothing from an earlier detail lingers in them.
void MeetingDetailPage::syncDetail()
{
    const MeetingDetail &detail = *m_state->detail();
    MeetingDetailPageState *state = m_state;
    MeetingDetailHeader::Params header;
    header.detail = detail;
    header.shareBusy = state->shareOpening();
    header.canEditMinutes = state->_canEditFromHeader(detail);
    header.canChangeTemplate = state->_canChangeTemplate(detail);
    header.editMinutesDisabledReason = state->_editMinutesDisabledTooltip(detail);
    header.changeTemplateDisabledReason = state->_changeTemplateDisabledTooltip(detail);
    header.onOpenTranscriptionSettings = [this] {
        if (m_params.container)
            m_params.container->notifier(pendingSettingsMenuKeyProvider)->setState(AccountMenuKey::transcription);
    };
    header.termsExtracting = m_hotwords->termsExtracting();
    header.termsUnseen = m_hotwords->termsUnseen();
    header.onOpenTerms = [this] { m_hotwords->openHotwords(); };
    header.onEditMinutes
        = [this] { spawn(kMeetingDetailPageViewTag, u"edit minutes"_s, m_state->_editCurrentMinutesFromHeader()); };
    header.onChangeTemplate
        = [this] { spawn(kMeetingDetailPageViewTag, u"template chooser"_s, m_state->_openTemplateChooser()); };
    header.onRename = [this] { spawn(kMeetingDetailPageViewTag, u"rename"_s, m_state->_renameMeeting()); };
    header.onShare = [this] { spawn(kMeetingDetailPageViewTag, u"share"_s, m_state->_openShare()); };
    // Holds its own copy of the detail, so copying acts on the content this header was given even
    // if another one is loaded before the press. Export below does the same.
    header.onCopy = [this, detail] { spawn(kMeetingDetailPageViewTag, u"copy"_s, m_state->_showCopyContent(detail)); };
    header.onExport
        = [this, detail] { spawn(kMeetingDetailPageViewTag, u"export"_s, m_state->_showCopyContent(detail, true)); };
    // Without a meeting service the callback stays empty, so the header has no delete action to
    // run.
    if (state->hasMeetingService())
        header.onDelete = [this] { spawn(kMeetingDetailPageViewTag, u"delete"_s, m_state->_deleteCurrentMeeting()); };
    m_header->setParams(std::move(header));
    m_offlineBannerBox->setVisible(state->showsOfflineBanner());
    syncTabs(detail);
    // Comes last, because the requested index refers to the tabs that syncTabs has just put in
    // place.
    applyRequestedTab();
}

// Works in two steps. A changed list of tabs replaces strip and views altogether; after that, each
// tab gets a new view only if its signature differs from the one it was built with.
void MeetingDetailPage::syncTabs(const MeetingDetail &detail)
{
    const QList<MeetingDetailPageTab> pageTabs = detail.pageTabs();
    QStringList keys;
    for (const MeetingDetailPageTab &tab : pageTabs)
        keys.append(tab.selectionKey());
    // The keys in order, so reordering tabs counts as a new set just as adding or removing one
    // does: keys a and b give "a|b", not "b|a".
    const QString setKey = keys.join(u'|');
    if (setKey != m_tabSetKey) {
        // Another set of tabs: a new strip and new views, the first tab shown.
        m_tabSetKey = setKey;
        m_tabs.clear();
        for (const MeetingDetailPageTab &tab : pageTabs)
            m_tabs.append(tab.tab);
        qDeleteAll(m_chips);
        m_chips.clear();
        // A widget accepts one layout at a time, so the old one has to go before the new row is
        // made.
        delete m_strip->layout();
        while (m_tabStack->count() > 0) {
            QWidget *view = m_tabStack->widget(0);
            // Taking a page out of a QStackedWidget does not delete it, so that follows
            // separately.
            m_tabStack->removeWidget(view);
            delete view;
        }
        m_selectionAreas.clear();
        // The new areas start empty; without the old signatures the loop at the end builds content
        // for each of them.
        m_tabSignatures.clear();
        auto *row = new QHBoxLayout(m_strip);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(int(nolkSpace(this).stackRelated()));
        const S s = S::of(this);
        for (qsizetype i = 0; i < pageTabs.size(); ++i) {
            const MeetingDetailPageTab &tab = pageTabs.at(i);
            auto *chip = new NolkChip(MeetingDetailTabLabel::label(tab.tab, s), true, m_strip);
            chip->setObjectName(u"meeting-detail-tab-"_s + tab.selectionKey());
            chip->setAppearance(NolkChipAppearance::soft);
            chip->setSemanticRole(QAccessible::PageTab);
            chip->setFocusPolicy(Qt::StrongFocus);
            // The index is captured by value, since the loop variable is gone when the chip is
            // pressed.
            chip->setOnPressed([this, index = int(i)] { selectTab(index); });
            row->addWidget(chip);
            // Shown now, not on the layout's next turn: the strip is already on screen.
            chip->show();
            m_chips.append(chip);
        }
        row->addStretch(1);
        // Made after every chip, so the keyboard goes through the strip before a tab's text.
        for (const MeetingDetailPageTab &tab : pageTabs) {
            auto *area = new SelectionArea;
            area->setObjectName(u"meeting-detail-selection-"_s + tab.selectionKey());
            area->setAccessibleName(MeetingDetailTabLabel::label(tab.tab, s));
            m_selectionAreas.insert(tab.selectionKey(), area);
            // Added in the same order as the chips, so position i means the same tab in the stack,
            // in m_chips and in m_tabs.
            m_tabStack->addWidget(area);
        }
        // Called directly, as selectTab would return early: the stack already stands on its first
        // page, and the chips would stay unmarked.
        applyTabSelection(0);
    }
    for (const MeetingDetailTab tab : std::as_const(m_tabs)) {
        const QString key = MeetingDetailStandardTab {tab}.selectionKey();
        const QString signature = tabSignature(detail, tab);
        // An unchanged tab keeps its widgets, and with them scroll position and selected text.
        // value() gives an empty text for an unknown key, so contains tells a tab that has no view
        // yet from one that matches.
        if (m_tabSignatures.value(key) == signature && m_tabSignatures.contains(key))
            continue;
        m_tabSignatures.insert(key, signature);
        if (SelectionArea *area = m_selectionAreas.value(key)) {
            QWidget *view = buildStandardTab(detail, tab);
            area->setContent(view);
            // Qt does not show a widget by itself when it is added to a parent that is already
            // visible.
            view->show();
        }
    }
}

// Condenses what a tab's view depends on into one text. Whatever buildStandardTab or the content
// builders start to read has to be added here too, or the tab keeps its old view when that value
// alone changes. A ready tab with a service might read "ready|0|0|1|0|0|" followed by its content.
QString MeetingDetailPage::tabSignature(const MeetingDetail &detail, MeetingDetailTab tab) const
{
    const MeetingFeedbackTab feedback = MeetingDetailPageState::feedbackTabOf(tab);
    QString content;
    // What a tab's view reads of the detail, written out so that equal views compare equal.
    switch (tab) {
    case MeetingDetailTab::knowledge: {
        const MeetingKnowledge &k = detail.knowledge;
        // Items, titles, groups and layers each end with their own control character, so that
        // moving an entry across a border changes the text. Plainly joined, the details "a", "b"
        // and the single detail "ab" would look the same.
        for (const QList<MeetingKnowledgeGroup> *layer : {&k.factLayer, &k.opinionLayer, &k.principleLayer}) {
            for (const MeetingKnowledgeGroup &group : *layer)
                content += group.groupTitle + u'\x1f' + group.detailList.join(u'\x1e') + u'\x1d';
            content += u'\x1c';
        }
        content += k.plainItems.join(u'\x1e');
        break;
    }
    case MeetingDetailTab::minutes: content = meetingMinutesContentSignature(*m_state, detail); break;
    case MeetingDetailTab::insight: content = MeetingDetailInsightTab::contentSignature(detail.insight); break;
    case MeetingDetailTab::transcript: content = meetingTranscriptContentSignature(detail); break;
    case MeetingDetailTab::realtimeInterpret: content = meetingRealtimeContentSignature(detail); break;
    // Tabs without a case here rely on the common flags below. The translation view, for one,
    // works from its controller and not from the detail.
    default: break;
    }
    // These flags are part of each tab's signature, so a change of the pending identity, for
    // instance, renews all tabs and not just the insight one.
    return artifactStateName(m_state->_artifactState(detail, tab)) + u'|'
        + QString::number(int(m_state->feedbackStatusOf(feedback))) + u'|'
        + QString::number(m_state->feedbackSubmitting().contains(feedback)) + u'|'
        + QString::number(m_state->hasMeetingService()) + u'|' + QString::number(detail.shouldUsePipelineRetry()) + u'|'
        + QString::number(m_state->insightIdentityPending()) + u'|' + content;
}

// Picks the frame for a tab by the state of its artifact: processing and failure replace the
// content, ready shows it bare, and retrying or stale show it below a banner. The returned widget
// has no parent; syncTabs hands it to the tab's selection area.
QWidget *MeetingDetailPage::buildStandardTab(const MeetingDetail &detail, MeetingDetailTab tab)
{
    const S s = S::of(this);
    const QString name = tabKeyPart(tab);
    // The minutes of a template note carry their own states, as does the switch back to the default.
    if (tab == MeetingDetailTab::minutes && (detail.activeTemplateNote() || m_state->templateSwitchLoading()))
        return new LineBreakSelectionContainer(buildTabContent(detail, tab));
    const MeetingArtifactState state = m_state->_artifactState(detail, tab);
    switch (state) {
    case MeetingArtifactState::processing: {
        // Selects the identity variant of the waiting view, for insight alone: either the
        // judgement was edited and the module is transcribing again, or the change is still
        // pending in the state.
        const bool identity = tab == MeetingDetailTab::insight
            && ((detail.insight.identityJudgmentEdited
                 && detail.effectiveModuleStatus(tab) == MeetingModuleStatus::transcribing)
                || m_state->insightIdentityPending());
        return new MeetingArtifactProcessing(identity, u"meeting-"_s + name + u"-processing"_s);
    }
    case MeetingArtifactState::failed: {
        // Stays empty without a meeting service, so the failure view gets no retry to run.
        std::function<void()> retry;
        if (m_state->hasMeetingService())
            retry = [this, tab] { spawn(kMeetingDetailPageViewTag, u"retry"_s, m_state->_onArtifactRetry(tab)); };
        return new MeetingArtifactFailure(std::move(retry),
                                          detail.shouldUsePipelineRetry() ? s.meetingRetry() : s.meetingRegenerate(),
                                          u"meeting-"_s + name + u"-failed"_s);
    }
    case MeetingArtifactState::ready: return new LineBreakSelectionContainer(buildTabContent(detail, tab));
    // Both still have content worth reading, so they leave the switch and share the banner layout
    // below.
    case MeetingArtifactState::retrying:
    case MeetingArtifactState::stale: break;
    }
    const bool retrying = state == MeetingArtifactState::retrying;
    NolkButton *action = nullptr;
    // Regenerating is offered for stale content only; during a retry the work is already under way
    // and the banner carries no button.
    if (!retrying && m_state->hasMeetingService()) {
        action = new NolkButton(s.meetingRegenerate());
        action->setObjectName(u"meeting-"_s + name + u"-stale-regenerate"_s);
        action->setVariant(NolkButtonVariant::secondary);
        action->setSize(NolkControlSize::xs);
        action->setWeight(NolkTextWeight::semibold);
        action->setFocusPolicy(Qt::StrongFocus);
        action->setOnPressed(
            [this, tab] { spawn(kMeetingDetailPageViewTag, u"regenerate"_s, m_state->_regenerateModule(tab)); });
    }
    auto *banner = retrying
        ? new NolkBanner(s.meetingArtifactRetryingTitle(), NolkTone::accent, s.meetingArtifactRetryingMessage(),
                         u"assets/icons/nolk/sparkles.svg"_s)
        : new NolkBanner(s.meetingArtifactStaleTitle(), NolkTone::warning, s.meetingArtifactStaleMessage(),
                         u"assets/icons/nolk/warning.svg"_s, action);
    banner->setObjectName(u"meeting-"_s + name + (retrying ? u"-retrying"_s : u"-stale"_s));
    auto *framed = new QWidget;
    auto *column = new QVBoxLayout(framed);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(padded(new MeetingDetailWidthLimit(banner, true), 0, 0, 0, int(nolkSpace(this).insetControl())));
    // The stretch gives the content the height the banner leaves.
    column->addWidget(new LineBreakSelectionContainer(buildTabContent(detail, tab)), 1);
    return framed;
}

// Builds the view of one tab without regard to its artifact state, which buildStandardTab has
// dealt with.
QWidget *MeetingDetailPage::buildTabContent(const MeetingDetail &detail, MeetingDetailTab tab)
{
    // Made up front without a parent and passed on to the view. A branch that does not use it has
    // to delete it, or it would leak.
    QWidget *feedback = buildFeedback(detail, tab);
    switch (tab) {
    case MeetingDetailTab::knowledge:
        // Empty knowledge gives the user nothing to rate, so its view goes without the prompt.
        if (!detail.knowledge.hasContent()) {
            delete feedback;
            feedback = nullptr;
        }
        return new MeetingDetailKnowledgeTab(detail.knowledge, feedback);
    case MeetingDetailTab::realtimeInterpret: return buildMeetingRealtimeContent(m_state, detail, feedback);
    case MeetingDetailTab::transcript: return buildMeetingTranscriptContent(m_state, detail, feedback);
    case MeetingDetailTab::minutes: return buildMeetingMinutesContent(m_state, detail, feedback);
    case MeetingDetailTab::insight: {
        std::function<void()> onEdit;
        if (m_state->hasMeetingService())
            onEdit = [this] { spawn(kMeetingDetailPageViewTag, u"identity"_s, m_state->_editInsightIdentity()); };
        return new MeetingDetailInsightTab(detail.insight, m_state->insightIdentityPending(), std::move(onEdit),
                                           feedback);
    }
    case MeetingDetailTab::translation: {
        // Its prompt comes with the bilingual list, once a target is chosen.
        delete feedback;
        MeetingDetailTranslationTab::Params params;
        params.controller = m_translation->controller();
        params.onOpenLanguageDialog = [this] {
            spawn(kMeetingDetailPageViewTag, u"translation language"_s,
                  openMeetingDetailTranslationLanguageDialog(this, m_translation->controller()));
        };
        params.onSelectTarget = [this](MeetingTranslationTarget target) {
            // Looked up when a target is chosen rather than captured, and skipped if there is no
            // controller by then.
            if (MeetingDetailTranslationController *controller = m_translation->controller())
                spawn(kMeetingDetailPageViewTag, u"translation target"_s, controller->confirmTarget(target));
        };
        // Called by the tab later on, so it reads the detail of that moment and gives no prompt if
        // there is none.
        params.makeFeedbackPrompt = [this, tab]() -> QWidget * {
            return m_state->detail() ? buildFeedback(*m_state->detail(), tab) : nullptr;
        };
        return new MeetingDetailTranslationTab(std::move(params));
    }
    default: break;
    }
    // The views of the other tabs join here; until then the tab holds its prompt.
    QList<QWidget *> entries;
    if (feedback)
        entries.append(feedback);
    return new MeetingArtifactList(u"meeting-"_s + tabKeyPart(tab) + u"-content"_s,
                                   MeetingDetailTabLabel::label(tab, S::of(this)), entries);
}

// The prompt comes back without a parent, so the caller has to place or delete it. Its status and
// busy flag are fixed at this point; both are part of the tab's signature, and a change therefore
// builds a new prompt.
QWidget *MeetingDetailPage::buildFeedback(const MeetingDetail &detail, MeetingDetailTab tab)
{
    const MeetingFeedbackTab feedbackTab = MeetingDetailPageState::feedbackTabOf(tab);
    MeetingFeedbackPrompt::Params params;
    params.tab = feedbackTab;
    params.status = m_state->feedbackStatusOf(feedbackTab);
    params.busy = m_state->feedbackSubmitting().contains(feedbackTab);
    // Keeps a copy of the detail, so what is copied is the text this view was built from.
    params.onCopy
        = [this, detail, tab] { spawn(kMeetingDetailPageViewTag, u"copy"_s, m_state->_copyTabContent(detail, tab)); };
    params.onLike = [this, feedbackTab] {
        spawn(kMeetingDetailPageViewTag, u"feedback"_s,
              m_state->_submitFeedback(feedbackTab, MeetingFeedbackStatus::like));
    };
    params.onDislike = [this, feedbackTab] {
        spawn(kMeetingDetailPageViewTag, u"feedback"_s,
              m_state->_submitFeedback(feedbackTab, MeetingFeedbackStatus::dislike));
    };
    return new MeetingFeedbackPrompt(std::move(params));
}

// None before the tabs exist; an empty stack reports index -1, which the range test catches.
std::optional<MeetingDetailTab> MeetingDetailPage::shownTab() const
{
    if (!m_tabStack || m_tabs.isEmpty())
        return std::nullopt;
    const int index = m_tabStack->currentIndex();
    if (index < 0 || index >= m_tabs.size())
        return std::nullopt;
    return m_tabs.at(index);
}

SelectionArea *MeetingDetailPage::selectionAreaOf(MeetingDetailTab tab) const
{
    return m_selectionAreas.value(MeetingDetailStandardTab {tab}.selectionKey());
}

// The way for both a pressed chip and a deferred request. A request can be outdated when it
// arrives, so an index outside the present tabs is dropped: index 4 does nothing once three tabs
// remain. Choosing the current tab does not inform the state either.
void MeetingDetailPage::selectTab(int index)
{
    if (!m_tabStack || index < 0 || index >= m_tabs.size() || index == m_tabStack->currentIndex())
        return;
    // Done before the switch, so that no selected text stays behind in a tab that is no longer
    // visible.
    clearTabTextSelections();
    applyTabSelection(index);
    // Told last, so that a change signal set off by this finds the page already on the new tab.
    m_state->_onMeetingDetailTabIndexChanged(index);
}

// Moves stack and chips together without informing the state; syncTabs uses it for a fresh set,
// selectTab for a change of tab.
void MeetingDetailPage::applyTabSelection(int index)
{
    m_tabStack->setCurrentIndex(index);
    for (qsizetype i = 0; i < m_chips.size(); ++i) {
        m_chips.at(i)->setSelected(i == index);
        m_chips.at(i)->setSelectedState(i == index);
    }
}

// The request number tells a new request from one already carried out. If request 3 was applied
// and the user then moves to another tab, later refreshes still see 3 and leave that choice alone.
void MeetingDetailPage::applyRequestedTab()
{
    const int request = m_state->tabSelectionRequest();
    // A request that has no index yet is not marked as applied, so a later refresh can still carry
    // it out.
    if (request == m_appliedTabRequest || !m_state->requestedTabIndex())
        return;
    m_appliedTabRequest = request;
    // Read now and captured by value, as the state may hold another request by the time the timer
    // fires.
    const int index = *m_state->requestedTabIndex();
    // After the current frame, as a switch the user made.
    QTimer::singleShot(0, this, [this, index] { selectTab(index); });
}

// The map holds weak pointers, so an area deleted in the meantime is skipped.
void MeetingDetailPage::clearTabTextSelections()
{
    for (const QPointer<SelectionArea> &area : std::as_const(m_selectionAreas))
        if (area)
            area->clearSelection();
}

// Acts on the visible tab alone. Only a dialog in the same window holds it back; one open in
// another window does not.
void MeetingDetailPage::selectAllOfCurrentTab()
{
    const std::optional<MeetingDetailTab> tab = shownTab();
    if (!tab)
        return;
    // A dialog over the page has the keyboard: the page behind it is not selected.
    for (const NolkDialogRoute *route : NolkDialogRoute::openRoutes())
        if (route->window() == window())
            return;
    if (SelectionArea *area = selectionAreaOf(*tab)) {
        area->selectAll();
        // So that the copy keys reach the selection.
        area->setFocus(Qt::ShortcutFocusReason);
    }
}

// The owner's callback takes precedence. Without it the page leaves through the navigator,
// provided there is something to go back to; otherwise nothing happens.
void MeetingDetailPage::backToRecords()
{
    if (m_params.onBackToRecords) {
        m_params.onBackToRecords();
        return;
    }
    if (Navigator *navigator = Navigator::of(this); navigator && navigator->canPop())
        navigator->pop();
}

} // namespace nolk
