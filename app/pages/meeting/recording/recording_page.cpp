/*
 * Shows recordings as a master list beside a detail pane and runs the upload, delete and recording
 * flows around them. User actions go to `RecordingPageState`; its `changed` signal runs
 * `rebuild()`, which derives visibility, state-dependent texts and the detail pane from the state
 * again. Meeting rows also follow the state's two list models directly. The constructor creates
 * the state first, then the widgets, then the connection, because the widgets use the models and
 * `rebuild()` uses the widgets. Longer flows are coroutines that check after a wait whether the
 * page still exists before they touch it.
 */
#include "app/pages/meeting/recording/recording_page.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/detail/meeting_detail_page.h"
#include "app/pages/meeting/meeting_entry_points_ui.h"
#include "app/pages/meeting/recording/widgets/meeting_recording_upload_dialogs.h"
#include "app/pages/meeting/recording/widgets/recording_list_views.h"
#include "app/pages/meeting/recording/widgets/recording_pending_detail.h"
#include "app/pages/meeting/recording/widgets/recording_upload_list_row.h"
#include "app/providers/meeting/recording_meeting_list_model.h"
#include "app/services/meeting/recordings/meeting_audio_player_controller.h"
#include "app/services/meeting/recordings/meeting_audio_upload_controller.h"
#include "app/services/meeting/recordings/recording_list_time.h"
#include "app/theme/nolk_theme_context.h"
#include "app/utils/display_helpers.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_popover.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/desktop/nolk_desktop_pull_to_refresh.h"
#include "app/widgets/desktop/nolk_desktop_scroll_behavior.h"
#include "runtime/async/guard.h"
#include "runtime/async/spawn.h"

#include <QtCore/QEvent>
#include <QtCore/QLocale>
#include <QtCore/QTimer>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedWidget>

#include <qcoro/qcorotimer.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kRecordingPageViewTag = u"RecordingPage";
constexpr int kRecordingMasterWidth = 236;

// The equal stretches above and below keep the spinner in the vertical middle at whatever height
// its container gets.
QWidget *recordingCentredSpinner(QWidget *parent, const QString &key)
{
    auto *box = new QWidget(parent);
    box->setObjectName(key);
    auto *layout = new QVBoxLayout(box);
    layout->addStretch(1);
    auto *spinner = new NolkSpinner(box);
    spinner->setFixedSize(22, 22);
    layout->addWidget(spinner, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return box;
}

// A centred icon over a text; the caller adds what follows and the closing stretch.
QWidget *recordingIconMessage(QWidget *parent, const QString &key, const QString &icon, NolkText **text)
{
    auto *box = new QWidget(parent);
    box->setObjectName(key);
    auto *layout = new QVBoxLayout(box);
    layout->addStretch(1);
    auto *glyph = new NolkIcon(icon, box);
    glyph->setIconSize(nolkIconSize(box).prominent());
    layout->addWidget(glyph, 0, Qt::AlignHCenter);
    *text = new NolkText(QString(), NolkTextVariant::body, NolkTextTone::secondary, NolkTextWeight::regular, box);
    (*text)->setTextAlign(Qt::AlignHCenter);
    layout->addWidget(*text, 0, Qt::AlignHCenter);
    return box;
}

// The label is left empty here and set afterwards by the caller, `applyTexts()` or `rebuild()`, so
// a language change can relabel the same button.
NolkButton *recordingSmallButton(QWidget *parent, const QString &key, NolkButtonVariant variant, NolkControlSize size)
{
    auto *button = new NolkButton(QString(), parent);
    button->setObjectName(key);
    button->setVariant(variant);
    button->setSize(size);
    recordingMakeKeyboardReachable(button);
    return button;
}

NolkIconButton *recordingIconButton(QWidget *parent, const QString &key, const QString &icon, NolkControlSize size)
{
    auto *button = new NolkIconButton(icon, QString(), parent);
    button->setObjectName(key);
    button->setSize(size);
    recordingMakeKeyboardReachable(button);
    return button;
}

} // namespace

// --- rows bound to a model ---

RecordingMeetingRowList::RecordingMeetingRowList(RecordingMeetingListModel *model,
                                                 std::function<QWidget *(const MeetingListItem &)> create,
                                                 std::function<void(QWidget *, const MeetingListItem &)> update,
                                                 QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_create(std::move(create))
    , m_update(std::move(update))
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(int(nolkSpace(this).inlineTight()));
    // The handlers below keep three sequences aligned: `m_rows.at(i)`, item i of the layout and
    // `m_model->at(i)` stand for the same meeting. Updates look widgets up by row number alone, so
    // a handler that broke this order would write one meeting's data into another's row.
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { insertRows(first, last); });
    // Goes from the last row to the first so that the remaining indexes stay valid. Removing rows
    // 2 to 4 takes 4, 3 and 2; going upwards, the row after 2 would slide into its place and be
    // skipped. Deleting a widget also takes it out of the layout.
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &, int first, int last) {
        for (int row = last; row >= first; --row)
            delete m_rows.takeAt(row);
    });
    connect(model, &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex &, int from, int, const QModelIndex &, int to) {
                QWidget *row = m_rows.takeAt(from);
                // Qt gives the destination in the numbering from before the move, while the row
                // has already been taken out here. Moving row 1 down to before row 4 gives `to` =
                // 4 and target 3; moving row 3 up to before row 1 gives target 1 unchanged. The
                // end of the moved range is not read, so this relies on the model moving one row
                // at a time.
                const int target = to > from ? to - 1 : to;
                m_rows.insert(target, row);
                m_layout->removeWidget(row);
                m_layout->insertWidget(target, row);
            });
    // Both ends of the range are inclusive. Changed meetings keep their widget and only get new
    // contents.
    connect(model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &first, const QModelIndex &last) {
        for (int row = first.row(); row <= last.row(); ++row)
            m_update(m_rows.at(row), m_model->at(row));
    });
    // A reset says nothing about which rows survived, so the widgets are thrown away and made
    // again. The check for an empty model keeps `insertRows()` from being called with a last row
    // of -1.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        qDeleteAll(m_rows);
        m_rows.clear();
        if (m_model->rowCount() > 0)
            insertRows(0, m_model->rowCount() - 1);
    });
    // Rows that were in the model before the connections above were made send no signal, so they
    // are created here.
    if (model->rowCount() > 0)
        insertRows(0, model->rowCount() - 1);
}

// Works upwards from `first`, so each widget is inserted at its final index and pushes the later
// ones down. The `show()` is needed because `setParent()` hides a widget, and a child added to a
// parent already on screen does not appear by itself.
void RecordingMeetingRowList::insertRows(int first, int last)
{
    for (int row = first; row <= last; ++row) {
        QWidget *widget = m_create(m_model->at(row));
        widget->setParent(this);
        m_rows.insert(row, widget);
        m_layout->insertWidget(row, widget);
        widget->show();
    }
}

// For changes the models do not signal. A row's look also depends on page state such as selection
// mode, the active meeting and being offline, so `rebuild()` calls this after each state change.
void RecordingMeetingRowList::refreshAll()
{
    for (int row = 0; row < m_rows.size(); ++row)
        m_update(m_rows.at(row), m_model->at(row));
}

int RecordingMeetingRowList::rowCount() const
{
    return int(m_rows.size());
}

// `QList::value()` gives a null pointer for an index outside the list, so callers may probe
// without checking the count first.
QWidget *RecordingMeetingRowList::rowAt(int index) const
{
    return m_rows.value(index);
}

// --- the page ---

RecordingPage::RecordingPage(Params params, QWidget *parent)
    : QWidget(parent)
    , m_params(std::move(params))
{
    setObjectName(u"recording-page"_s);
    setAutoFillBackground(true);
    RecordingPageState::Params state;
    state.authService = m_params.authService;
    state.container = m_params.container;
    state.onActiveMeetingChanged = m_params.onActiveMeetingChanged;
    state.onTranscribedMeetingsChanged = m_params.onTranscribedMeetingsChanged;
    state.initialMeetingId = m_params.initialMeetingId;
    state.openHotwordExtract = m_params.openHotwordExtract;
    state.onInitialMeetingConsumed = m_params.onInitialMeetingConsumed;
    // The state has no widgets of its own and asks for confirmations, toasts and the storage
    // dialog through these callbacks. They capture the page directly; the state is created as the
    // page's child, so it is not meant to be used beyond the page.
    state.confirm = [this](RecordingPageState::ConfirmKind kind) { return confirm(kind); };
    state.toast = [this](const QString &text, bool danger) {
        NolkToastOptions options;
        if (danger)
            options.tone = NolkTone::danger;
        showNolkToast(this, text, options);
    };
    state.onCloudFull
        = [this] { spawn(kRecordingPageViewTag, u"cloudFull"_s, MeetingRecordingUploadCloudFullDialog::show(this)); };
    m_state = new RecordingPageState(std::move(state), this);
    // Needs `m_state`, since the row lists bind to its models while they are being built.
    buildWorkspace();
    connect(m_state, &RecordingPageState::changed, this, &RecordingPage::rebuild);
    // Sets the fixed texts once, before the first `rebuild()` adds the ones that depend on the
    // state. That explicit call is needed because `changed` has not necessarily been emitted yet.
    applyTexts();
    rebuild();
}

RecordingPage::~RecordingPage() = default;

void RecordingPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show starts the state; hiding the section and coming back keeps what is
    // loaded. The flag is set before the call is queued, so a second show in between does not
    // queue another start.
    if (m_started)
        return;
    m_started = true;
    // After the first frame, as the holder's value may still arrive in it.
    QMetaObject::invokeMethod(
        this,
        [guard = QPointer<RecordingPage>(this)] {
            if (guard)
                guard->m_state->start();
        },
        Qt::QueuedConnection);
}

void RecordingPage::setInitialMeetingId(const std::optional<QString> &meetingId, bool openHotwordExtract)
{
    m_state->setInitialMeetingId(meetingId, openHotwordExtract);
}

// Creates the permanent widgets once and leaves texts and most visibility to `applyTexts()` and
// `rebuild()`. Two stacks are nested: `m_top` switches between loading, empty and workspace, and
// `m_body` inside the workspace switches between the list error and the list. The content of the
// detail pane is the exception, as `applyDetailPane()` creates and replaces it.
void RecordingPage::buildWorkspace()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    m_top = new QStackedWidget(this);
    root->addWidget(m_top);
    m_loading = recordingCentredSpinner(m_top, u"meeting-list-loading"_s);
    m_top->addWidget(m_loading);
    m_empty = new RecordingEmptyState([this] { spawn(kRecordingPageViewTag, u"startMeeting"_s, startMeeting()); },
                                      [this] { spawn(kRecordingPageViewTag, u"uploadRecording"_s, uploadRecording()); },
                                      m_top);
    m_top->addWidget(m_empty);
    m_workspace = new QWidget(m_top);
    m_workspace->setObjectName(u"meeting-workspace"_s);
    m_top->addWidget(m_workspace);
    auto *workspaceRow = new QHBoxLayout(m_workspace);
    workspaceRow->setContentsMargins(0, 0, 0, 0);
    workspaceRow->setSpacing(0);
    auto *master = new QWidget(m_workspace);
    master->setObjectName(u"meeting-master-list"_s);
    const int region = int(nolkSpace(this).regionDefault());
    // The margins come on top of the fixed width, so the rows keep 236 pixels whatever the spacing
    // is: a region of 16, for example, makes the column 268 wide. The bottom margin is 0 so that
    // the list runs to the edge; the delete bar brings its own.
    master->setFixedWidth(kRecordingMasterWidth + 2 * region);
    auto *masterLayout = new QVBoxLayout(master);
    masterLayout->setContentsMargins(region, region, region, 0);
    masterLayout->setSpacing(int(nolkSpace(this).stackRelated()));
    masterLayout->addWidget(buildHeader());
    m_body = new QStackedWidget(master);
    masterLayout->addWidget(m_body, 1);
    // The list error.
    m_listError
        = recordingIconMessage(m_body, u"meeting-list-error"_s, u"assets/icons/nolk/wifi-off.svg"_s, &m_listErrorText);
    // The cast holds because `recordingIconMessage()` always gives its box a `QVBoxLayout`. That
    // helper adds only the upper stretch, so the button goes in first and the stretch after it
    // completes the centring.
    auto *errorLayout = static_cast<QVBoxLayout *>(m_listError->layout());
    m_listRetry
        = recordingSmallButton(m_listError, u"meeting-list-retry"_s, NolkButtonVariant::primary, NolkControlSize::sm);
    m_listRetry->setOnPressed([this] { spawn(kRecordingPageViewTag, u"loadFirstPage"_s, m_state->loadFirstPage()); });
    errorLayout->addWidget(m_listRetry, 0, Qt::AlignHCenter);
    errorLayout->addStretch(1);
    m_body->addWidget(m_listError);
    // The list.
    m_scroll = new QScrollArea(m_body);
    m_scroll->setObjectName(u"meeting-list"_s);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    NolkDesktopScrollBehavior::install(m_scroll);
    // The area is the page's own, so the behaviour never outlives the state.
    NolkDesktopPullToRefresh::install(m_scroll, [this] { return m_state->refreshMeetingList(); });
    auto *content = new QWidget(m_scroll);
    content->setObjectName(u"meeting-list-content"_s);
    auto *list = new QVBoxLayout(content);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(int(nolkSpace(this).inlineTight()));
    m_processingHeading = new RecordingSectionMicroLabel(content);
    m_processingHeading->setObjectName(u"meeting-processing-heading"_s);
    list->addWidget(m_processingHeading);
    m_uploadRows = new QWidget(content);
    m_uploadRows->setObjectName(u"meeting-upload-rows"_s);
    auto *uploads = new QVBoxLayout(m_uploadRows);
    uploads->setContentsMargins(0, 0, 0, 0);
    uploads->setSpacing(int(nolkSpace(this).inlineTight()));
    list->addWidget(m_uploadRows);
    // Both lists share these two functions, so a meeting is drawn by the same rules in either
    // section.
    const auto create = [this](const MeetingListItem &meeting) { return createRow(meeting); };
    const auto update = [this](QWidget *row, const MeetingListItem &meeting) { updateRow(row, meeting); };
    m_processingRows = new RecordingMeetingRowList(m_state->processingModel(), create, update, content);
    m_processingRows->setObjectName(u"meeting-processing-rows"_s);
    list->addWidget(m_processingRows);
    m_processingGap = new QWidget(content);
    m_processingGap->setFixedHeight(int(nolkSpace(this).groupDefault()));
    list->addWidget(m_processingGap);
    m_completedHeading = new RecordingSectionMicroLabel(content);
    m_completedHeading->setObjectName(u"meeting-completed-heading"_s);
    list->addWidget(m_completedHeading);
    m_completedRows = new RecordingMeetingRowList(m_state->meetingsModel(), create, update, content);
    m_completedRows->setObjectName(u"meeting-completed-rows"_s);
    list->addWidget(m_completedRows);
    m_footer = new RecordingPaginationFooter(content);
    list->addWidget(m_footer);
    m_filler = new QWidget(content);
    m_filler->setObjectName(u"meeting-list-filler"_s);
    // Stands in for the rows when there is nothing to list. Its spinner and its message sit in the
    // same place, and `rebuild()` shows exactly one of them, depending on whether a filter switch
    // is still loading.
    auto *filler = new QVBoxLayout(m_filler);
    m_fillerSpinner = recordingCentredSpinner(m_filler, u"meeting-list-filter-loading"_s);
    filler->addWidget(m_fillerSpinner, 1);
    m_fillerEmpty = recordingIconMessage(m_filler, u"meeting-list-no-recording"_s,
                                         u"assets/icons/nolk/nav-waveform.svg"_s, &m_fillerEmptyText);
    auto *empty = static_cast<QVBoxLayout *>(m_fillerEmpty->layout());
    empty->addStretch(1);
    filler->addWidget(m_fillerEmpty, 1);
    list->addWidget(m_filler, 1);
    // Takes the spare height while the filler is hidden, so that a few short rows stay packed at
    // the top. While the filler is visible, its stretch factor of 1 wins over this 0 and it gets
    // the space.
    list->addStretch(0);
    m_scroll->setWidget(content);
    // Rows take the viewport's width and wrap or cut their texts, never the other way round.
    m_scroll->viewport()->installEventFilter(this);
    // Passes the range's maximum and the position on unjudged; whether another page is due is left
    // to the state.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { m_state->handleScroll(m_scroll->verticalScrollBar()->maximum(), value); });
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        // A first page shorter than the view pages on as well.
        if (maximum > 0 || m_state->loadingMore())
            return;
        m_state->handleScroll(maximum, m_scroll->verticalScrollBar()->value());
    });
    m_body->addWidget(m_scroll);
    // The delete bar of selection mode.
    m_deleteBar = new QWidget(master);
    m_deleteBar->setObjectName(u"meeting-delete-bar"_s);
    auto *bar = new QHBoxLayout(m_deleteBar);
    // The bottom margin replaces the one the master column leaves out, so the button does not
    // touch the window's edge in selection mode.
    bar->setContentsMargins(0, int(nolkSpace(this).stackRelated()), 0, region);
    m_delete = recordingSmallButton(m_deleteBar, u"meeting-delete-selected"_s, NolkButtonVariant::danger,
                                    NolkControlSize::sm);
    m_delete->setFullWidth(true);

    bar->addWidget(m_delete);
    masterLayout->addWidget(m_deleteBar);
    workspaceRow->addWidget(master);
    auto *divider = new QWidget(m_workspace);
    divider->setObjectName(u"meeting-workspace-divider"_s);
    divider->setFixedWidth(1);
    divider->setAutoFillBackground(true);
    QPalette palette = divider->palette();
    palette.setColor(QPalette::Window, nolk(this).borderSubtle);
    divider->setPalette(palette);
    workspaceRow->addWidget(divider);
    // Holds one pane at a time. Its layout stays while `applyDetailPane()` swaps the pane inside
    // it, so the split beside the master column does not move.
    m_detailHost = new QWidget(m_workspace);
    m_detailHost->setObjectName(u"meeting-detail-pane"_s);
    auto *detail = new QVBoxLayout(m_detailHost);
    detail->setContentsMargins(0, 0, 0, 0);
    workspaceRow->addWidget(m_detailHost, 1);
}

// Lays out the controls of both header modes side by side: back, title and select-all for
// selection mode, and the action group for normal use. `rebuild()` hides the set that does not
// apply, and hides both while the list shows an error, leaving only the title.
QWidget *RecordingPage::buildHeader()
{
    auto *header = new QWidget(this);
    header->setObjectName(u"meeting-list-header"_s);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(int(nolkSpace(this).inlineTight()));
    // Has the same object name as the selection toggle at the end of the header. `rebuild()` shows
    // at most one of the two, so a lookup by name has to take visibility into account.
    m_selectionBack = recordingIconButton(header, u"meeting-selection-toggle"_s, u"assets/icons/nolk/back.svg"_s,
                                          NolkControlSize::sm);
    m_selectionBack->setOnPressed([this] { m_state->toggleSelectionMode(); });
    row->addWidget(m_selectionBack);
    m_title
        = new NolkText(QString(), NolkTextVariant::titleSmall, NolkTextTone::primary, NolkTextWeight::semibold, header);
    m_title->setObjectName(u"meeting-list-title"_s);
    m_title->setHeading(true);
    m_title->setMaxLines(1);
    m_title->setEllipsis(true);
    row->addWidget(m_title, 1);
    m_selectAll = recordingSmallButton(header, u"meeting-select-all"_s, NolkButtonVariant::ghost, NolkControlSize::xs);
    m_selectAll->setOnPressed([this] { m_state->toggleSelectAll(); });
    row->addWidget(m_selectAll);
    m_headerActions = new QWidget(header);
    auto *actions = new QHBoxLayout(m_headerActions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(int(nolkSpace(this).inlineTight()));
    // Add recording.
    m_addTrigger = recordingIconButton(m_headerActions, u"meeting-add-recording-trigger"_s,
                                       u"assets/icons/nolk/plus.svg"_s, NolkControlSize::sm);
    // Kept as a member so that `uploadRecording()` can close the popover from code once its checks
    // have passed; the upload entry does not close it on selection.
    m_addController = new NolkPopoverController(this);
    m_addPopover = new NolkPopover(m_addTrigger, m_headerActions);
    m_addPopover->setObjectName(u"meeting-add-recording"_s);
    m_addPopover->setController(m_addController);
    m_addPopover->setPlacement(NolkPopoverPlacement::bottomEnd);
    m_addTrigger->setOnPressed([this] { m_addController->open(); });
    actions->addWidget(m_addPopover);
    // Filter.
    m_filterTrigger = recordingIconButton(m_headerActions, u"meeting-filter-trigger"_s,
                                          u"assets/icons/nolk/filter.svg"_s, NolkControlSize::xs);
    m_filterController = new NolkPopoverController(this);
    m_filterPopover = new NolkPopover(m_filterTrigger, m_headerActions);
    m_filterPopover->setObjectName(u"meeting-filter-menu"_s);
    m_filterPopover->setController(m_filterController);
    m_filterPopover->setPlacement(NolkPopoverPlacement::bottomEnd);
    // A builder instead of a fixed panel, so the panel takes the filter that is in force when it
    // is built.
    m_filterPopover->setContentBuilder([this](std::function<void()> close) -> QWidget * {
        return new RecordingFilterPopoverPanel(
            m_state->filter(), [this](RecordingListFilter filter) { m_state->selectFilter(filter); }, std::move(close));
    });
    m_filterPopover->setContentHeight(440);
    m_filterPopover->setMinWidth(200);
    m_filterTrigger->setOnPressed([this] { m_filterController->open(); });
    actions->addWidget(m_filterPopover);
    // Select.
    m_selectionToggle = recordingIconButton(m_headerActions, u"meeting-selection-toggle"_s,
                                            u"assets/icons/nolk/list-checks.svg"_s, NolkControlSize::sm);
    m_selectionToggle->setOnPressed([this] { m_state->toggleSelectionMode(); });
    actions->addWidget(m_selectionToggle);
    row->addWidget(m_headerActions);
    return header;
}

// Sets the texts that depend on the language alone. Texts that also depend on the state, such as
// the title, the select-all label and the error, belong to `rebuild()`, so a language change has
// to run both. The icon buttons have no visible text, so each gets its name as semantic label and
// as tooltip.
void RecordingPage::applyTexts()
{
    const S s = S::of(this);
    m_selectionBack->setSemanticLabel(s.meetingDone());
    m_selectionBack->setToolTip(s.meetingDone());
    m_addTrigger->setSemanticLabel(s.meetingAddRecording());
    m_addTrigger->setToolTip(s.meetingAddRecording());
    applyAddActions();
    m_addPopover->setSemanticLabel(s.meetingAddRecording());
    m_filterTrigger->setSemanticLabel(s.meetingFilterAction());
    m_filterTrigger->setToolTip(s.meetingFilterAction());
    m_filterPopover->setSemanticLabel(s.meetingFilterAction());
    m_selectionToggle->setSemanticLabel(s.meetingSelect());
    m_selectionToggle->setToolTip(s.meetingSelect());
    m_listRetry->setLabel(s.meetingReload());
    m_processingHeading->setText(s.meetingFilterProcessingPlain());
    m_completedHeading->setText(s.meetingRecordsCompletedSection());
    m_fillerEmptyText->setText(s.meetingNoRecording());
    m_delete->setLabel(s.meetingDelete());
    m_scroll->setAccessibleName(s.meetingRecordsListTitle());
    setAccessibleName(s.navMeeting());
}

void RecordingPage::applyAddActions()
{
    const S s = S::of(this);
    // Both entries wait while the checks of an upload run.
    const bool preparing = m_state->uploadPreparing();
    // `rebuild()` comes here on every state change, and the actions are handed over again only
    // when the busy flag flips. `m_addActionsSet` is false at first and after a language change,
    // which forces a new set with fresh labels even though the flag is the same.
    if (m_addActionsBusy == preparing && m_addActionsSet)
        return;
    m_addActionsSet = true;
    m_addActionsBusy = preparing;
    NolkPopoverAction record;
    record.label = s.meetingUploadNewRecording();
    record.icon = u"assets/icons/nolk/mic.svg"_s;
    record.onSelected = [this] { spawn(kRecordingPageViewTag, u"startMeeting"_s, startMeeting()); };
    record.enabled = !preparing;
    NolkPopoverAction upload;
    upload.label = s.meetingUploadRecording();
    upload.icon = u"assets/icons/nolk/filetype-file.svg"_s;
    upload.onSelected = [this] { spawn(kRecordingPageViewTag, u"uploadRecording"_s, uploadRecording()); };
    upload.enabled = !preparing;
    upload.loading = preparing;
    // The entry closes the popover once its checks passed.
    upload.closeOnSelect = false;
    m_addPopover->setActions({record, upload});
}

bool RecordingPage::eventFilter(QObject *watched, QEvent *event)
{
    // A resizable scroll area still respects its content's minimum width. With the horizontal bar
    // switched off, a long title could push part of a row out of reach, so the content's width is
    // pinned to the viewport's. The event is then passed on, and the viewport handles its resize
    // as usual.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize && m_scroll->widget())
        m_scroll->widget()->setFixedWidth(m_scroll->viewport()->width());
    return QWidget::eventFilter(watched, event);
}

void RecordingPage::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        m_addActionsSet = false;
        applyTexts();
        // The pane is normally kept while its key stays the same. Clearing the key makes the
        // `rebuild()` below create it again, so that it picks up the new language; whatever the
        // user had open or scrolled inside it is lost.
        m_detailKey.clear();
        rebuild();
        m_processingRows->refreshAll();
        m_completedRows->refreshAll();
    }
    QWidget::changeEvent(event);
}

// Starts the row with nothing but the meeting and lets `updateRow()` add the state and the
// callbacks, so new and refreshed rows go through one path. The row has no parent yet;
// `insertRows()` gives it one.
QWidget *RecordingPage::createRow(const MeetingListItem &meeting)
{
    auto *row = new RecordingMeetingListRow(RecordingMeetingListRow::Params {meeting});
    updateRow(row, meeting);
    return row;
}

void RecordingPage::updateRow(QWidget *widget, const MeetingListItem &meeting)
{
    auto *row = static_cast<RecordingMeetingListRow *>(widget);
    RecordingMeetingListRow::Params params;
    params.meeting = meeting;
    const bool selection = m_state->selectionMode();
    // Selection mode suppresses the active mark, so a row is not highlighted as open and ticked as
    // selected at the same time.
    params.active = !selection && m_state->activeMeeting() && m_state->activeMeeting()->meetingId == meeting.meetingId;
    params.selectionMode = selection;
    params.selected = m_state->selectedMeetingIds().contains(meeting.meetingId);
    // The callbacks hold their own copy of the meeting, because the model may move, replace or
    // drop the item before the user presses. The next refresh replaces the callbacks and their
    // copy together.
    params.onTap = [this, meeting] { m_state->selectMeeting(meeting); };
    params.offline = m_state->offline();
    // Retry and remove are offered only if all four conditions hold. The lookup in the processing
    // model matters because both lists share this function: a meeting with a failed status that
    // appears only in the completed list gets no such actions.
    const bool failedProcessing = m_state->showsProcessingSection() && !selection
        && m_state->processingModel()->rowOf(meeting.meetingId) >= 0 && isMeetingProcessingFailed(meeting.status);
    if (failedProcessing) {
        params.processingActionLabel = S::of(this).calendarRetry();
        params.onProcessingAction = [this, meeting] {
            spawn(kRecordingPageViewTag, u"retryProcessingItem"_s, m_state->retryProcessingItem(meeting));
        };
        params.onProcessingRemove = [this, meeting] {
            spawn(kRecordingPageViewTag, u"removeFailedProcessingItem"_s, m_state->removeFailedProcessingItem(meeting));
        };
    }
    params.processingActionBusy = m_state->retryingMeetingId() == meeting.meetingId;
    row->setParams(std::move(params));
}

// Brings the whole page in line with the state and can be run any number of times. It works from
// the outside in: top-level view, header, list body, delete bar and finally the detail pane. New
// state that affects the page should be read here, not pushed into single widgets from elsewhere.
void RecordingPage::rebuild()
{
    RecordingPageState &state = *m_state;
    const S s = S::of(this);
    // Top level: loading, empty or the workspace.
    const bool snapshot = state.hasAnyListSnapshot();
    // The workspace is the default and the cases below are tested in order. An empty transcribed
    // list is not proof of an empty account while the processing probe is still out, so the
    // spinner stays instead of the empty page flashing up. In the second and third case a list
    // error leads to the workspace, because that is where its message and retry button are.
    QWidget *top = m_workspace;
    if ((state.initialLoading() || state.providerLoading()) && !snapshot)
        top = m_loading;
    else if (state.allTranscribedEmpty() && state.awaitingProcessingProbe() && !state.listError() && !snapshot)
        top = m_loading;
    else if (state.hasNoRecords() && !state.listError())
        top = m_empty;
    if (m_top->currentWidget() != top)
        m_top->setCurrentWidget(top);
    m_empty->setUploadBusy(state.uploadPreparing());
    applyAddActions();
    // The header.
    const bool selection = state.selectionMode();
    // An error replaces the list, so the controls that act on it, including the delete bar further
    // down, are hidden along with it.
    const bool error = state.listError().has_value();
    m_selectionBack->setVisible(selection && !error);
    m_title->setText(selection ? s.meetingSelectedCount(int(state.selectedMeetingIds().size()))
                               : s.meetingRecordsListTitle());
    m_selectAll->setVisible(selection && !error);
    m_selectAll->setLabel(state.allVisibleSelected() ? s.meetingDeselectAll() : s.meetingSelectAll());
    m_headerActions->setVisible(!selection && !error);
    m_filterTrigger->setSelected(state.filter() != RecordingListFilter::allRecordings);
    // The body.
    if (error) {
        m_listErrorText->setText(*state.listError());
        m_body->setCurrentWidget(m_listError);
    } else {
        m_body->setCurrentWidget(m_scroll);
    }
    const bool processingSection = state.showsProcessingSection();
    const bool hasProcessing = processingSection && !state.processingMeetings().isEmpty();
    const bool hasCompleted = state.filter() != RecordingListFilter::processing && !state.meetings().isEmpty();
    // Uploads appear only where the processing section does, and drop out in selection mode. The
    // empty list then also removes their row widgets through `syncUploadRows()`.
    const QList<MeetingAudioUploadTask> tasks
        = processingSection && !selection ? state.uploadTasks() : QList<MeetingAudioUploadTask>();
    syncUploadRows(tasks);
    // Decides between the footer and the filler. With the processing filter, two uploads and no
    // processing meetings, `hasProcessing` and `hasCompleted` are false, but this is true: the
    // processing heading and the upload rows show, and the filler stays hidden.
    const bool anything = hasProcessing || hasCompleted || !tasks.isEmpty();
    m_uploadRows->setVisible(!tasks.isEmpty());
    m_processingHeading->setVisible(hasProcessing || !tasks.isEmpty());
    m_processingRows->setVisible(hasProcessing);
    // Separates the processing part from the completed one, so it is dropped under the processing
    // filter, where nothing follows it.
    m_processingGap->setVisible((hasProcessing || !tasks.isEmpty())
                                && state.filter() != RecordingListFilter::processing);
    m_completedHeading->setVisible(hasCompleted);
    m_completedRows->setVisible(hasCompleted);
    m_footer->setVisible(anything);
    m_footer->setState(state.loadingMore(), state.loadMoreError(), [this] { m_state->retryLoadMore(); });
    m_filler->setVisible(!anything);
    m_fillerSpinner->setVisible(state.filterSwitchLoading());
    m_fillerEmpty->setVisible(!state.filterSwitchLoading());
    m_processingRows->refreshAll();
    m_completedRows->refreshAll();
    // Selection mode's delete bar.
    m_deleteBar->setVisible(selection && !error);
    // Usable while something is selected; busy while a deletion runs.
    m_delete->setLoading(state.deleting());
    if (state.selectedMeetingIds().isEmpty())
        m_delete->setOnPressed({});
    else
        m_delete->setOnPressed(
            [this] { spawn(kRecordingPageViewTag, u"deleteSelected"_s, m_state->deleteSelectedMeetings()); });
    applyDetailPane();
}

// Names the pane the state calls for; `applyDetailPane()` compares the name with the current one
// and also uses it as object name. The order is the precedence: a selected upload beats
// everything, and a list error takes the pane only while no meeting is active, so an open meeting
// survives a failed reload.
QString RecordingPage::detailKey() const
{
    const RecordingPageState &state = *m_state;
    const std::optional<MeetingListItem> &active = state.activeMeeting();
    if (const std::optional<MeetingAudioUploadTask> task = state.selectedUploadTask())
        return u"meeting-upload-detail-"_s + task->id;
    if (state.listError() && !active)
        return u"meeting-detail-list-retry"_s;
    if (!active)
        return u"meeting-detail-placeholder"_s;
    // A meeting with summary status 0 gets the pending pane. The exception is the one that is
    // still the pending initial meeting: it goes straight to the detail page, and would move to
    // the pending pane once that id no longer matches.
    if (active->summaryStatus == 0 && state.pendingInitialMeetingId() != active->meetingId)
        return u"meeting-pending-page-"_s + active->meetingId;
    return u"meeting-detail-"_s + active->meetingId;
}

void RecordingPage::applyDetailPane()
{
    const QString key = detailKey();
    const RecordingPageState &state = *m_state;
    // State changes are frequent, for instance while an upload progresses, and rebuilding the pane
    // each time would reset what the user is reading. The same key therefore keeps the pane and
    // only passes news into it. The test of `m_detail` covers a pane that is not there, even
    // though the key matches.
    if (key == m_detailKey && m_detail) {
        // Progress, status and retrying reach the open pane.
        if (auto *pending = m_detail->findChild<RecordingPendingDetail *>())
            pending->setParams(pendingParams());
        // A hotword request for the meeting already shown goes to its page.
        const std::optional<MeetingListItem> &active = state.activeMeeting();
        if (auto *detail = qobject_cast<MeetingDetailPage *>(m_detail.data());
            detail && active && state.hotwordMeetingId() == active->meetingId) {
            // `active` is a reference into the state, so the id is copied before calls that may
            // change the state.
            const QString id = active->meetingId;
            detail->requestHotwords();
            m_state->hotwordOpened(id);
        }
        return;
    }
    m_detailKey = key;
    // Deleted at once instead of later, so the host's layout does not hold the old and the new
    // pane together.
    delete m_detail.data();
    const S s = S::of(this);
    QWidget *pane = nullptr;
    const std::optional<MeetingListItem> &active = state.activeMeeting();
    if (key == u"meeting-detail-list-retry"_s || key == u"meeting-detail-placeholder"_s) {
        NolkEmptyState::Params params;
        params.layout = NolkEmptyStateLayout::page;
        if (key == u"meeting-detail-list-retry"_s) {
            params.icon = u"assets/icons/nolk/wifi-off.svg"_s;
            // There is a value to read here: `detailKey()` returns the list-retry key only while
            // the state has a list error.
            params.title = *state.listError();
            NolkButton *reload = recordingSmallButton(nullptr, u"meeting-detail-retry-list"_s,
                                                      NolkButtonVariant::primary, NolkControlSize::sm);
            reload->setLabel(s.meetingReload());
            reload->setOnPressed(
                [this] { spawn(kRecordingPageViewTag, u"retryAfterListFailure"_s, m_state->loadFirstPage()); });
            params.action = reload;
        } else {
            params.icon = u"assets/icons/nolk/doc.svg"_s;
            params.title = s.meetingSelectToView();
        }
        pane = new NolkEmptyState(std::move(params), m_detailHost);
        pane->setObjectName(key);
        pane->setAccessibleName(key == u"meeting-detail-placeholder"_s ? s.meetingSelectToView() : *state.listError());
    } else if (key.startsWith(u"meeting-pending-page-"_s) || key.startsWith(u"meeting-upload-detail-"_s)) {
        // The host carries the page's key; the pane keys itself by the item.
        pane = new QWidget(m_detailHost);
        pane->setObjectName(key);
        auto *hostLayout = new QVBoxLayout(pane);
        const int gutter = int(nolkSpace(this).pageGutter());
        hostLayout->setContentsMargins(gutter, gutter, gutter, gutter);
        hostLayout->addWidget(new RecordingPendingDetail(pendingParams(), {}, pane));
    } else {
        MeetingDetailPage::Params detail;
        detail.container = m_params.container;
        detail.authService = m_params.authService;
        // `active` is set in this branch, because `detailKey()` returns a plain detail key only
        // after it has found an active meeting.
        detail.meetingId = active->meetingId;
        detail.initialTitle = meetingDisplayTitle(s, active->title);
        detail.embedded = true;
        detail.openHotwordsRequested = state.hotwordMeetingId() == active->meetingId;
        detail.onHotwordsOpened = [this, id = active->meetingId] { m_state->hotwordOpened(id); };
        // Back to the list: nothing selected, the first page again.
        // Queued: the pane that asks is deleted with the selection.
        detail.onBackToRecords = [this] {
            QTimer::singleShot(0, this,
                               [this] { spawn(kRecordingPageViewTag, u"backToRecords"_s, m_state->backToRecords()); });
        };
        pane = new MeetingDetailPage(std::move(detail), m_detailHost);
        // The request went to the new page through its params, so it is reported as taken up. The
        // reuse branch above does the same after `requestHotwords()`, so that a request is handled
        // once whether or not the page was already open.
        if (state.hotwordMeetingId() == active->meetingId)
            m_state->hotwordOpened(active->meetingId);
    }
    m_detail = pane;
    m_detailHost->layout()->addWidget(pane);
    pane->show();
}

// Gathers what the pending pane shows, for an upload or for a meeting. `applyDetailPane()` uses it
// both to create the pane and to refresh an open one, so whatever is left unset here goes back to
// its default on a refresh.
RecordingPendingDetailParams RecordingPage::pendingParams() const
{
    const RecordingPageState &state = *m_state;
    const S s = S::of(this);
    const QString locale = QLocale().name();
    RecordingPendingDetailParams params;
    params.offline = state.offline();
    params.formatDuration
        = [](std::chrono::milliseconds duration) { return formatRecordingListDurationMs(duration.count()); };
    // Both loaders share this service and keep it alive for as long as the pane holds either of
    // them.
    auto service = std::make_shared<MeetingService>(m_params.authService);
    params.detailLoader = [service](QString meetingId) { return service->fetchMeetingDetail(std::move(meetingId)); };
    params.audioUrlResolver = [service](QString reference) { return service->resolveAudioUrl(std::move(reference)); };
    // The upload comes first, matching the precedence in `detailKey()`; otherwise the pane's key
    // and its contents could name different items.
    if (const std::optional<MeetingAudioUploadTask> task = state.selectedUploadTask()) {
        params.uploadTask = *task;
        params.timeText = formatRecordingListDateTime(s, task->createdAt.toLocalTime(), locale);
        if (task->phase == MeetingAudioUploadPhase::failed)
            params.onRetry = [this, id = task->id] {
                if (MeetingAudioUploadController *controller = m_state->uploadController())
                    spawn(kRecordingPageViewTag, u"retryUpload"_s, controller->retry(id));
            };
        return params;
    }
    if (!state.activeMeeting())
        return params;
    // Starts from the active item, but an entry with the same id in the processing list replaces
    // it. The pane then shows the same status as the row in the list, and the retry callback below
    // gets that version too.
    MeetingListItem shown = *state.activeMeeting();
    for (const MeetingListItem &item : state.processingMeetings())
        if (item.meetingId == shown.meetingId)
            shown = item;
    params.meeting = shown;
    params.timeText = formatRecordingListDateTime(s, shown.createdDate(), locale);
    // A duration of 0 is treated as not known, and the text stays unset instead of reading as zero
    // length.
    if (shown.totalDuration > 0)
        params.durationText = formatRecordingListDurationMs(shown.totalDuration);
    if (isMeetingProcessingFailed(shown.status))
        params.onRetry = [this, shown] {
            spawn(kRecordingPageViewTag, u"retryProcessingItem"_s, m_state->retryProcessingItem(shown));
        };
    params.retrying = state.retryingMeetingId() == shown.meetingId;
    return params;
}

// Matches widgets to tasks by position, not by id: row i shows task i and gets all its params
// anew. With three rows and two tasks, the last row is deleted and the other two are refilled;
// with one row and three tasks, the first is refilled and two are appended. A row must therefore
// keep nothing about its task outside its params.
void RecordingPage::syncUploadRows(const QList<MeetingAudioUploadTask> &tasks)
{
    auto *layout = static_cast<QVBoxLayout *>(m_uploadRows->layout());
    while (m_uploadRowList.size() > tasks.size())
        delete m_uploadRowList.takeLast();
    const S s = S::of(this);
    const QString locale = QLocale().name();
    for (qsizetype index = 0; index < tasks.size(); ++index) {
        const MeetingAudioUploadTask &task = tasks.at(index);
        RecordingUploadListRowParams params;
        params.task = task;
        params.selected = m_state->selectedUploadTaskId() == task.id;
        params.offline = m_state->offline();
        params.dateText = formatRecordingListDateTime(s, task.createdAt.toLocalTime(), locale);
        params.onTap = [this, task] { m_state->selectUploadTask(task); };
        // One button serves two flows, chosen by the phase in the captured copy. A failed upload
        // has no transfer left to pause, so it goes through a plain confirmation, while any other
        // phase goes through the cancel flow. The copy is renewed at each sync.
        params.onCancelOrRemove = [this, task] {
            if (task.phase == MeetingAudioUploadPhase::failed)
                spawn(kRecordingPageViewTag, u"removeFailedUpload"_s, removeFailedUpload(task));
            else
                spawn(kRecordingPageViewTag, u"cancelUpload"_s, cancelUploadTask(task));
        };
        params.onRetry = [this, id = task.id] {
            // Looked up when pressed and not when the row is built, since the state may have no
            // controller at that moment.
            if (MeetingAudioUploadController *controller = m_state->uploadController())
                spawn(kRecordingPageViewTag, u"retryUpload"_s, controller->retry(id));
        };
        if (index < m_uploadRowList.size()) {
            m_uploadRowList.at(index)->setParams(std::move(params));
            continue;
        }
        auto *row = new RecordingUploadListRow(std::move(params), m_uploadRows);
        m_uploadRowList.append(row);
        layout->addWidget(row);
        row->show();
    }
}

// Answers whether an upload may go ahead, and shows the user the reason where a check refuses. The
// points gate runs before the capacity check, so nobody is told about storage for an import they
// could not start. It returns false as well when the page has gone, so a caller must test its own
// guard before using the page.
QCoro::Task<bool> RecordingPage::uploadPrechecks()
{
    const Guard guard(this);
    // An import is a recording to the points: their gate first, with its own toasts and dialogs.
    const QString user = m_state->userId();
    QCoro::Task<bool> points = MeetingEntryPointsUi::ensureProceedForMeetingRecording(
        this, user.isEmpty() ? std::nullopt : std::optional<QString>(user));
    const bool mayRecord = co_await std::move(points);
    if (!guard || !mayRecord)
        co_return false;
    // Fetched only after the wait, because the state's controller may have changed or gone in the
    // meantime.
    MeetingAudioUploadController *controller = m_state->uploadController();
    if (!controller)
        co_return false;
    QCoro::Task<std::optional<bool>> checking = controller->checkUploadCapacity();
    const std::optional<bool> allowed = co_await std::move(checking);
    if (!guard)
        co_return false;
    // Only an explicit false stops the upload. An empty optional is not equal to false, so it
    // passes as if there were room.
    if (allowed == false) {
        QCoro::Task<> full = MeetingRecordingUploadCloudFullDialog::show(this);
        co_await std::move(full);
        co_return false;
    }
    co_return true;
}

QCoro::Task<> RecordingPage::uploadRecording()
{
    // Both the empty page and the add menu can start this. The flag turns a second start away
    // while the checks of the first are running, and also drives the busy look of both entries.
    if (m_state->uploadPreparing())
        co_return;
    const Guard guard(this);
    m_state->setUploadPreparing(true);
    QCoro::Task<bool> checking = uploadPrechecks();
    const bool passed = co_await std::move(checking);
    if (!guard)
        co_return;
    // Cleared before the result is looked at, so the entries become usable again whether the
    // checks passed or not.
    m_state->setUploadPreparing(false);
    if (!passed)
        co_return;
    m_addController->close();
    // The popover closes before the file dialog opens.
    QTimer turn;
    turn.setSingleShot(true);
    turn.start(0);
    co_await turn;
    if (!guard)
        co_return;
    // Repeats only for duplicates. The first pass relies on the checks made above; a later one
    // runs them again, since points or space may have changed meanwhile. For example, the user
    // picks a known file, agrees to choose another, passes the checks again and picks a new one,
    // and the loop ends with that result.
    for (bool first = true; guard; first = false) {
        if (!first) {
            QCoro::Task<bool> again = uploadPrechecks();
            if (!co_await std::move(again) || !guard)
                co_return;
        }
        MeetingAudioUploadController *controller = m_state->uploadController();
        if (!controller)
            co_return;
        QCoro::Task<MeetingAudioUploadPickResult> picking = controller->pickAndStartUpload();
        const MeetingAudioUploadPickResult result = co_await std::move(picking);
        if (!guard)
            co_return;
        if (result.kind == MeetingAudioUploadPickKind::failed) {
            // A failure without a message ends the flow silently instead of showing an empty
            // toast.
            if (!result.message.isEmpty())
                showNolkToast(this, result.message, {.tone = NolkTone::danger});
            co_return;
        }
        // Every result but a duplicate ends here, whether an upload has started or nothing was
        // picked.
        if (result.kind != MeetingAudioUploadPickKind::duplicate)
            co_return;
        QCoro::Task<bool> asking = MeetingRecordingUploadDuplicateDialog::show(this);
        const bool another = co_await std::move(asking);
        if (!guard || !another)
            co_return;
    }
}

// Takes the task by value: the row's callback that supplied it can be replaced while the dialog is
// open. The upload is paused first, so each way out of the dialog has to either resume or cancel
// it.
QCoro::Task<> RecordingPage::cancelUploadTask(MeetingAudioUploadTask task)
{
    MeetingAudioUploadController *controller = m_state->uploadController();
    if (!controller)
        co_return;
    // The transfer stops while the user decides.
    controller->pauseForCancellation(task.id);
    const S s = S::of(this);
    NolkConfirmationDialogOptions options;
    options.title = s.meetingUploadCancelConfirmTitle();
    options.message = s.meetingUploadCancelConfirmBody();
    options.confirmLabel = s.meetingUploadCancelAction();
    options.confirmVariant = NolkButtonVariant::danger;
    options.cancelLabel = s.meetingUploadKeepAction();
    options.width = NolkDesktopDialogWidth::compact;
    options.fitContent = true;
    const Guard guard(this);
    // Keeps the controller alive while the dialog is open, even if the page and its state go away.
    // The paused upload can then still be resumed or cancelled, and only the last step, which
    // touches `m_state`, needs the guard.
    const std::shared_ptr<MeetingAudioUploadController> owned = m_state->uploadControllerShared();
    QCoro::Task<std::optional<bool>> asking = showNolkConfirmationDialog(this, std::move(options));
    const std::optional<bool> answer = co_await std::move(asking);
    // An empty answer, with no button chosen, counts as keeping the upload, just like an explicit
    // no.
    if (answer != true) {
        owned->resumeAfterCancellation(task.id);
        co_return;
    }
    QCoro::Task<> cancelling = owned->cancel(task.id);
    co_await std::move(cancelling);
    if (guard)
        m_state->forgetUploadTask(task.id);
}

// Removes an upload that has already failed. Nothing is running, so unlike `cancelUploadTask()` it
// pauses nothing and a refusal needs no undoing. After the confirmation it uses the same
// `cancel()` and then drops the task from the state.
QCoro::Task<> RecordingPage::removeFailedUpload(MeetingAudioUploadTask task)
{
    const Guard guard(this);
    QCoro::Task<bool> asking = confirm(RecordingPageState::ConfirmKind::removeFailedProcessing);
    const bool confirmed = co_await std::move(asking);
    if (!guard || !confirmed || !m_state->uploadController())
        co_return;
    // Held across the wait, so the controller cannot be destroyed while its own `cancel()` is
    // still running.
    const std::shared_ptr<MeetingAudioUploadController> owned = m_state->uploadControllerShared();
    QCoro::Task<> cancelling = owned->cancel(task.id);
    co_await std::move(cancelling);
    if (!guard)
        co_return;
    m_state->forgetUploadTask(task.id);
    showNolkToast(this, S::of(this).meetingDeletedCount(1));
}

// Turns a kind into a dialog and its answer into a plain yes or no. The state calls it through its
// `confirm` callback, and `removeFailedUpload()` calls it directly. Kinds other than
// `deleteSelected` share the wording for removing a single item.
QCoro::Task<bool> RecordingPage::confirm(RecordingPageState::ConfirmKind kind)
{
    const S s = S::of(this);
    NolkConfirmationDialogOptions options;
    options.confirmVariant = NolkButtonVariant::danger;
    options.cancelLabel = s.meetingCancel();
    options.fitContent = true;
    if (kind == RecordingPageState::ConfirmKind::deleteSelected) {
        options.title = s.meetingDeleteSelectedTitle();
        options.message = s.meetingDeleteSelectedMessage();
        options.confirmLabel = s.meetingDeleteConfirm();
    } else {
        options.title = s.meetingDeleteTitle();
        options.message = s.meetingDeleteMessage();
        options.confirmLabel = s.meetingRecordsRemoveAction();
    }
    const Guard guard(this);
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<std::optional<bool>> asking = showNolkConfirmationDialog(this, std::move(options));
    const std::optional<bool> answer = co_await std::move(asking);
    // True only for an explicit confirmation on a page that still exists. A dismissed dialog gives
    // an empty optional and counts as no.
    co_return guard &&answer == true;
}

// Opens the record window through the function the page was given, and does nothing if there is
// none. Only a failed opening shows a toast; other outcomes that are not `opened` end quietly.
QCoro::Task<> RecordingPage::startMeeting()
{
    if (!m_params.openRecordWindow)
        co_return;
    const Guard guard(this);
    QCoro::Task<MeetingRecordLaunchOutcome> opening = m_params.openRecordWindow(this);
    const MeetingRecordLaunchOutcome outcome = co_await std::move(opening);
    if (!guard)
        co_return;
    if (outcome == MeetingRecordLaunchOutcome::failed) {
        showNolkToast(this, S::of(this).meetingRecordOpenWindowFailed());
        co_return;
    }
    if (outcome != MeetingRecordLaunchOutcome::opened)
        co_return;
    // An opened window may bring a new meeting, so the list is read again. The refresh of
    // unfinished processing waits for the first page to load, and the guard is tested again in
    // between because the page may have closed.
    co_await m_state->loadFirstPage();
    if (guard)
        co_await m_state->refreshUnfinishedProcessing();
}

} // namespace nolk
