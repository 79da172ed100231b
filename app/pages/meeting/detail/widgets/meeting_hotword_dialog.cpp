/*
 * Shows the dialog that extracts terms from a meeting, and lets a run start only after a
 * subscription and a points check. The controller holds the phase, the items and the drafts; the
 * dialog reads them and sends presses back. On `changed` the panel is built anew when
 * structureKey() differs, else its widgets are updated in place, so typing and selecting do not
 * replace the field. Starting, stopping and confirming are coroutines that check after an await
 * whether the dialog still exists. Text typed by hand is kept in the dialog by item id, so it
 * outlives a rebuild.
 */
#include "app/pages/meeting/detail/widgets/meeting_hotword_dialog.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/billing/m16_checkout_dialogs.h"
#include "app/pages/billing/m16_first_pay_cashier_dialog.h"
#include "app/providers/settings/billing_providers.h"
#include "app/services/meeting/detail/meeting_hotword_controller.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_checkbox.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "runtime/async/spawn.h"
#include "runtime/state/provider_container.h"

#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGridLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kMeetingHotwordDialogTag = u"MeetingHotwordDialog";
constexpr qreal kMeetingHotwordDialogHeight = 560;
constexpr int kMeetingHotwordContentMaxWidth = 400;
constexpr int kMeetingHotwordManualFieldWidth = 160;
constexpr qsizetype kMeetingHotwordMaxCandidates = 3;

// The codes a card explains itself; any other answer is the server's text.
bool meetingHotwordCardCode(const QString &answer)
{
    // An answer in this list gets no toast from _runConfirm(), since the card shows its draft's
    // issue. A new code belongs both here and in meetingHotwordIssueMessage(): missing here, its
    // raw name would be toasted; missing there, the card would show the general save failure.
    static const QStringList codes {u"empty"_s, u"invalid"_s,   u"comma"_s,   u"control"_s, u"nonAscii"_s,
                                    u"ascii"_s, u"duplicate"_s, u"tooLong"_s, u"save"_s};
    return codes.contains(answer);
}

QString meetingHotwordIssueMessage(const S &s, const QString &code)
{
    if (code == u"control"_s)
        return s.meetingHotwordControl();
    if (code == u"empty"_s || code == u"invalid"_s || code == u"tooLong"_s)
        return s.meetingHotwordInvalid();
    if (code == u"comma"_s)
        return s.meetingHotwordComma();
    if (code == u"nonAscii"_s)
        return s.meetingHotwordNonAscii();
    if (code == u"ascii"_s)
        return s.meetingHotwordAscii();
    if (code == u"duplicate"_s)
        return s.meetingHotwordDuplicate();
    // Reached by "save" and by any code without a text of its own.
    return s.meetingHotwordSaveFailed();
}

void meetingHotwordDangerToast(QWidget *context, const QString &text)
{
    showNolkToast(context, text, {.tone = NolkTone::danger});
}

// One single-choice row: the mark and what it chooses; the row takes the press.
class MeetingHotwordOptionRow final : public NolkPressable {
public:
    explicit MeetingHotwordOptionRow(QWidget *parent = nullptr)
        : NolkPressable(parent)
    {
        // Strong focus lets the row be reached by Tab as well as by a click. The radio role goes
        // with the checked state that syncBlock() sets on the row.
        setFocusPolicy(Qt::StrongFocus);
        setSemanticRole(QAccessible::RadioButton);
    }

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override
    {
        // At rest nothing is painted, so the card's own surface shows through. The mark and the
        // text are child widgets and are drawn over this fill.
        if (!hovered && !pressed)
            return;
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(path, nolk(this).backgroundSubtle);
    }
};

// A column at most 400 wide, centred in the body.
QWidget *meetingHotwordCentred(QWidget *content)
{
    // The maximum works together with the stretches 1, 100 and 1 below. A body 600 wide would
    // offer the column about 588, the maximum holds it at 400, and the two sides share the
    // remaining 200. In a body narrower than 400 the column takes nearly all the width.
    content->setMaximumWidth(kMeetingHotwordContentMaxWidth);
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    row->addWidget(content, 100);
    row->addStretch(1);
    return box;
}

} // namespace

QCoro::Task<bool> ensureMeetingHotwordExtractAccess(QWidget *context, ProviderContainer *container)
{
    // Both pointers are guarded because the page or the container can be destroyed while a refresh
    // is awaited. They are tested again after the awaits before they are used.
    const QPointer<QWidget> view(context);
    const QPointer<ProviderContainer> live(container);
    std::optional<SubscriptionStatus> status;
    if (live) {
        SubscriptionStatusNotifier *notifier = live->notifier(subscriptionStatusProvider);
        QCoro::Task<> refreshing = notifier->refreshSilently();
        co_await std::move(refreshing);
        if (!view)
            co_return false;
        // The notifier is fetched again instead of reusing the pointer from before the await,
        // which could be stale by now.
        if (live)
            status = live->notifier(subscriptionStatusProvider)->currentValue();
    }
    if (!view)
        co_return false;
    // A status that could not be read counts as unpaid, so a null container is refused here too
    // and never gets as far as the points check.
    if (!status || !status->isPaid()) {
        meetingHotwordDangerToast(view, S::of(view).meetingHotwordSubscriptionRequired());
        openFirstPayCashierOrUpgradeDialog(view);
        // The status is refreshed once more after the cashier was opened, but the answer stays
        // false even if the plan is now paid: the user has to press start again, which runs the
        // whole check anew.
        if (view && live) {
            QCoro::Task<> again = live->notifier(subscriptionStatusProvider)->refreshSilently();
            co_await std::move(again);
        }
        co_return false;
    }
    // Stays unset when the container is gone or the summary has no value, and is then treated as
    // zero below. A balance of 1 passes; 0 and a missing balance are both refused and lead to the
    // top-up dialog.
    std::optional<qint64> balance;
    if (live) {
        QCoro::Task<> refreshing = live->notifier(pointsSummaryProvider)->refreshSilently();
        co_await std::move(refreshing);
        if (!view)
            co_return false;
        if (live) {
            if (const std::optional<PointsSummary> points = live->read(pointsSummaryProvider).value())
                balance = points->balance;
        }
    }
    if (!view)
        co_return false;
    // Any balance above nothing passes, though a run costs about ten.
    if (balance.value_or(0) > 0)
        co_return true;
    meetingHotwordDangerToast(view, S::of(view).meetingHotwordPointsRequired());
    openCreditsTopupDialog(view, live);
    co_return false;
}

MeetingHotwordDialog::MeetingHotwordDialog(NolkDialogRoute &route, MeetingHotwordController *controller,
                                           ProviderContainer *container, Actions actions, QWidget *parent)
    : QWidget(parent)
    , m_route(&route)
    , m_controller(controller)
    , m_container(container)
    , m_actions(std::move(actions))
{
    setObjectName(u"meeting-hotword-dialog"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Without a controller the dialog still opens: rebuildPanel() then falls back to the intro,
    // and its start action ends without a run.
    if (m_controller) {
        connect(m_controller, &MeetingHotwordController::changed, this, &MeetingHotwordDialog::onControllerChanged);
        // The page went, and its controller with it: nothing is left to show.
        connect(m_controller, &QObject::destroyed, this, [this] {
            if (m_route)
                m_route->dismiss();
        });
    }
    rebuildPanel();
}

MeetingHotwordDialog::~MeetingHotwordDialog() = default;

NolkTextField *MeetingHotwordDialog::manualField(qint64 id) const
{
    const auto it = m_blocks.constFind(id);
    return it == m_blocks.cend() ? nullptr : it->field;
}

QString MeetingHotwordDialog::structureKey() const
{
    if (!m_controller)
        return QString();
    // The key names only what decides which widgets exist. In the ready phase with 10 points used,
    // item 7 confirmed and item 9 open, it is the phase's name followed by "|10|7+|9?". Confirming
    // item 9 turns "9?" into "9+" and so causes a rebuild. The selected candidate, the typed text,
    // the issue and the saving state are left out on purpose: adding them would replace the text
    // field while the user is typing in it.
    QStringList parts {meetingHotwordPhaseName(m_controller->phase())};
    if (m_controller->phase() == MeetingHotwordPhase::ready) {
        parts.append(QString::number(m_controller->consumedPoints()));
        for (const MeetingAsrHotwordItem &item : m_controller->items())
            parts.append(QString::number(item.id) + (item.isConfirmed() ? u"+"_s : u"?"_s));
    }
    return parts.join(u'|');
}

bool MeetingHotwordDialog::extractionRunning() const
{
    // The status alone is not enough: once the phase is ready there are results to show, and the
    // run counts as over even if the status still says extracting.
    return m_controller && m_controller->extractStatus() == MeetingHotwordExtractStatus::extracting
        && m_controller->phase() != MeetingHotwordPhase::ready;
}

void MeetingHotwordDialog::onControllerChanged()
{
    if (!m_controller)
        return;
    // The run ended while the stop question was open, so the question no longer applies. The flag
    // is cleared at once, which keeps later changes from scheduling a second close.
    if (m_stopShowing && !extractionRunning()) {
        m_stopShowing = false;
        // After the frame: the confirmation's own route is then on top.
        QTimer::singleShot(0, this, &MeetingHotwordDialog::closeStaleConfirmation);
    }
    if (structureKey() != m_key)
        rebuildPanel();
    else
        syncInPlace();
}

void MeetingHotwordDialog::closeStaleConfirmation()
{
    // The last open route is taken as the topmost one. If it is this dialog's own, the
    // confirmation has already gone and nothing must be closed, or the results would disappear
    // with it.
    const QList<NolkDialogRoute *> routes = NolkDialogRoute::openRoutes();
    if (!routes.isEmpty() && routes.constLast() != m_route)
        routes.constLast()->dismiss();
}

void MeetingHotwordDialog::rebuildPanel()
{
    // Must be read before the old panel is deleted, because the focused widget may be inside it
    // and the answer would then be lost.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    m_key = structureKey();
    // The blocks and both buttons point into the old panel, so they are cleared before it is
    // deleted. The build functions below set again those that the new phase has; the others stay
    // null, and syncInPlace() relies on that.
    m_blocks.clear();
    m_startButton = nullptr;
    m_stopButton = nullptr;
    delete m_panel;
    m_panel = nullptr;
    const S s = S::of(this);
    const MeetingHotwordPhase phase = m_controller ? m_controller->phase() : MeetingHotwordPhase::intro;
    NolkDesktopDialogPanelParams params;
    // The intro and the skeleton go without a panel title, the intro because its body has the
    // heading itself. The accessible name set further down is given in every phase, so the panel
    // is named even then.
    const bool titled = phase != MeetingHotwordPhase::intro && phase != MeetingHotwordPhase::loading;
    if (titled)
        params.title = new NolkDesktopDialogPanelTitle(s.meetingHotwordTitle());
    params.closeLabel = s.meetingHotwordClose();
    // Closing only dismisses the route. It does not ask the controller to cancel; that happens
    // solely through the confirmed stop.
    params.onClose = [this] {
        if (m_route)
            m_route->dismiss();
    };
    switch (phase) {
    case MeetingHotwordPhase::loading: params.body = buildSkeleton(); break;
    case MeetingHotwordPhase::intro: params.body = buildIntro(false); break;
    case MeetingHotwordPhase::extracting: params.body = buildProcessing(); break;
    case MeetingHotwordPhase::empty: params.body = buildIntro(true); break;
    case MeetingHotwordPhase::ready: params.body = buildResults(); break;
    }
    params.width = NolkDesktopDialogWidth::standard;
    // The height is the same in every phase, so the dialog does not change size as a run moves
    // from intro to results.
    params.height = kMeetingHotwordDialogHeight;
    m_panel = new NolkDesktopDialogPanel(std::move(params), this);
    m_panel->setAccessibleName(s.meetingHotwordTitle());
    layout()->addWidget(m_panel);
    // Needed after every build: new blocks come with unselected marks, a hidden issue and a
    // confirm button without an action, and this fills them in from the drafts.
    syncInPlace();
    m_panel->show();
    if (hadFocus) {
        // The keyboard stays in the dialog: on the phase's own action, else on the close button.
        QWidget *target = m_startButton ? static_cast<QWidget *>(m_startButton) : m_stopButton;
        if (!target && !m_blocks.isEmpty())
            target = m_blocks.begin()->confirm;
        if (!target)
            target = m_panel->closeButton();
        if (target)
            target->setFocus(Qt::OtherFocusReason);
    }
}

void MeetingHotwordDialog::syncInPlace()
{
    if (!m_controller)
        return;
    // The start button exists in the intro and empty phases, the stop button while extracting, and
    // the blocks in the ready phase, so each part is tested for presence instead of asking for the
    // phase.
    if (m_startButton) {
        m_startButton->setLoading(m_controller->isStarting());
    }
    if (m_stopButton) {
        m_stopButton->setLoading(m_controller->isCancelling());
    }
    for (auto it = m_blocks.begin(); it != m_blocks.end(); ++it)
        syncBlock(it.key(), *it);
}

void MeetingHotwordDialog::syncBlock(qint64 id, TermBlock &block)
{
    // An item without a draft is shown like an untouched one.
    const MeetingHotwordDraft draft = m_controller->draftOf(id).value_or(MeetingHotwordDraft {});
    for (qsizetype i = 0; i < block.candidates.size(); ++i) {
        // Manual input wins over a candidate: if the draft still names a candidate while `manual`
        // is set, no candidate is marked. Candidates are matched by their text, not by their
        // position.
        const bool selected = !draft.manual && draft.candidate == block.candidates.at(i);
        block.candidateMarks.at(i)->setSelected(selected);
        block.candidateMarks.at(i)->setDisabled(draft.saving);
        block.candidateOptions.at(i)->setCheckedState(selected);
        block.candidateOptions.at(i)->setUsable(!draft.saving);
    }
    block.manualMark->setSelected(draft.manual);
    block.manualMark->setDisabled(draft.saving);
    block.manualOption->setCheckedState(draft.manual);
    block.manualOption->setUsable(!draft.saving);
    // Only the enabled state is written to the field. Its text is never set from the draft here,
    // so the caret and the text being typed are left alone on each change.
    block.field->setEnabledState(!draft.saving);
    if (draft.issue) {
        block.issue->setText(meetingHotwordIssueMessage(S::of(this), *draft.issue));
        block.issue->show();
    } else {
        block.issue->hide();
    }
    block.confirm->setLoading(draft.saving);
    // The kit draws a button without an action as disabled.
    const bool confirmable = m_controller->selectedWord(id).has_value() && !draft.saving;
    block.confirm->setOnPressed(confirmable ? block.confirmAction : std::function<void()>());
}

QWidget *MeetingHotwordDialog::buildSkeleton()
{
    auto *column = new QWidget;
    column->setObjectName(u"meeting-hotword-skeleton"_s);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(int(nolkSpace(this).stackRelated()));
    for (const qreal height : {20.0, 14.0, 14.0, 40.0})
        layout->addWidget(new NolkSkeleton(std::nullopt, height));
    // The stretch at the end takes the spare height of the fixed-size dialog, which keeps the rows
    // together at the top. The other phases end the same way.
    layout->addStretch(1);
    return meetingHotwordCentred(column);
}

// Serves two phases: the first offer, and the result of a run that found nothing. Both store their
// main button in m_startButton, so the retry gets the same loading state, focus and access check
// as the first start.
QWidget *MeetingHotwordDialog::buildIntro(bool emptyVariant)
{
    const S s = S::of(this);
    const NolkSpaceMetrics space = nolkSpace(this);
    auto *column = new QWidget;
    column->setObjectName(emptyVariant ? u"meeting-hotword-empty"_s : u"meeting-hotword-intro"_s);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, int(space.sectionDefault()), 0, 0);
    layout->setSpacing(int(space.stackRelated()));
    auto *icon = new NolkIcon(u"assets/icons/nolk/terminology.svg"_s);
    icon->setIconSize(24);
    auto *iconBox = new NolkSurface(NolkSurfaceVariant::outline, icon);
    iconBox->setPadding(QMargins(10, 10, 10, 10));
    iconBox->setBorderRadius(12);
    layout->addWidget(iconBox, 0, Qt::AlignHCenter);
    auto *heading = new NolkText(emptyVariant ? s.meetingHotwordEmptyTitle() : s.meetingHotwordTitle(),
                                 NolkTextVariant::titleSmall, NolkTextTone::primary, NolkTextWeight::semibold);
    heading->setObjectName(u"meeting-hotword-heading"_s);
    heading->setHeading(true);
    heading->setTextAlign(Qt::AlignHCenter);
    layout->addWidget(heading);
    auto *body = new NolkText(emptyVariant ? s.meetingHotwordEmptyBody() : s.meetingHotwordDescription(),
                              NolkTextVariant::body, NolkTextTone::secondary, NolkTextWeight::regular);
    body->setTextAlign(Qt::AlignHCenter);
    layout->addWidget(body);
    layout->addSpacing(int(space.stackRelated()));
    m_startButton = new NolkButton(emptyVariant ? s.meetingHotwordRetry() : s.meetingHotwordStart());
    m_startButton->setObjectName(emptyVariant ? u"meeting-hotword-retry"_s : u"meeting-hotword-start"_s);
    m_startButton->setVariant(NolkButtonVariant::primary);
    m_startButton->setFocusPolicy(Qt::StrongFocus);
    m_startButton->setOnPressed([this] { spawn(kMeetingHotwordDialogTag, u"start"_s, _runStart()); });
    layout->addWidget(m_startButton, 0, Qt::AlignHCenter);
    if (emptyVariant) {
        auto *manual = new NolkButton(s.meetingHotwordManualAdd());
        manual->setObjectName(u"meeting-hotword-manual-add"_s);
        manual->setVariant(NolkButtonVariant::secondary);
        manual->setFocusPolicy(Qt::StrongFocus);
        // The callback is passed by value, so closeThen() holds its own copy before the dialog is
        // dismissed.
        manual->setOnPressed([this] { closeThen(m_actions.addTermsByHand); });
        layout->addWidget(manual, 0, Qt::AlignHCenter);
    } else {
        auto *cost = new NolkText(s.meetingHotwordCost(), NolkTextVariant::caption, NolkTextTone::tertiary,
                                  NolkTextWeight::regular);
        cost->setObjectName(u"meeting-hotword-cost"_s);
        cost->setTextAlign(Qt::AlignHCenter);
        layout->addWidget(cost);
    }
    layout->addStretch(1);
    return meetingHotwordCentred(column);
}

QWidget *MeetingHotwordDialog::buildProcessing()
{
    const S s = S::of(this);
    const NolkSpaceMetrics space = nolkSpace(this);
    auto *column = new QWidget;
    column->setObjectName(u"meeting-hotword-processing"_s);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, int(space.regionDefault()), 0, 0);
    layout->setSpacing(int(space.groupDefault()));
    auto *spinner = new NolkSpinner;
    spinner->setSpinnerSize(24);
    spinner->setColor(nolk(this).actionAccent);
    layout->addWidget(spinner, 0, Qt::AlignHCenter);
    auto *text = new NolkText(s.meetingHotwordProcessing(), NolkTextVariant::body, NolkTextTone::secondary,
                              NolkTextWeight::regular);
    text->setTextAlign(Qt::AlignHCenter);
    layout->addWidget(text);
    m_stopButton = new NolkButton(s.meetingHotwordStop());
    m_stopButton->setObjectName(u"meeting-hotword-stop"_s);
    m_stopButton->setVariant(NolkButtonVariant::secondary);
    m_stopButton->setFocusPolicy(Qt::StrongFocus);
    // Pressing stop only asks the question; the run goes on until the answer is yes.
    m_stopButton->setOnPressed(
        [this] { spawn(kMeetingHotwordDialogTag, u"stop confirmation"_s, _openStopConfirmation()); });
    layout->addWidget(m_stopButton, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return meetingHotwordCentred(column);
}

QWidget *MeetingHotwordDialog::buildResults()
{
    const S s = S::of(this);
    const NolkSpaceMetrics space = nolkSpace(this);
    auto *list = new QWidget;
    list->setObjectName(u"meeting-hotword-results"_s);
    auto *layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, int(space.sectionDefault()));
    layout->setSpacing(int(space.stackRelated()));
    // The controller is used without a test here and in the blocks below. That holds because
    // rebuildPanel() calls this only in the ready phase, which it can learn only from a live
    // controller.
    const QList<MeetingAsrHotwordItem> added = m_controller->added();
    const QList<MeetingAsrHotwordItem> pending = m_controller->pending();
    auto *heading = new NolkText(added.isEmpty() ? s.meetingHotwordResultTitle() : s.meetingHotwordAddedTitle(),
                                 NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::semibold);
    heading->setObjectName(u"meeting-hotword-result-title"_s);
    heading->setHeading(true);
    layout->addWidget(heading);
    // The points used are shown only until the first term is added. From then on the heading
    // speaks of added terms and this line is gone; the rebuild that follows a confirmation makes
    // both changes together.
    if (added.isEmpty()) {
        auto *points = new NolkText(s.meetingHotwordResultPoints(QString::number(m_controller->consumedPoints())),
                                    NolkTextVariant::caption, NolkTextTone::tertiary, NolkTextWeight::regular);
        points->setObjectName(u"meeting-hotword-result-points"_s);
        layout->addWidget(points);
    }
    // The word the user settled on is shown, or the detected one when no selection is stored.
    for (const MeetingAsrHotwordItem &item : added)
        layout->addWidget(buildAddedCard(item.selectedTerm.value_or(item.detectedTerm)));
    // The divider separates two groups, so it needs both. With pending terms alone there is just a
    // gap under the heading, and with added terms alone nothing follows the cards.
    if (!pending.isEmpty() && !added.isEmpty()) {
        layout->addSpacing(int(space.stackRelated()));
        auto *divider = new NolkDivider(Qt::Horizontal);
        divider->setObjectName(u"meeting-hotword-divider"_s);
        layout->addWidget(divider);
        layout->addSpacing(int(space.stackRelated()));
    } else if (!pending.isEmpty()) {
        layout->addSpacing(int(space.stackRelated()));
    }
    // Positions count the pending terms only and are worked out again on each rebuild. Of three
    // open terms the first reads 1 of 3; once it is confirmed, the next one becomes 1 of 2.
    for (qsizetype i = 0; i < pending.size(); ++i) {
        const MeetingAsrHotwordItem &item = pending.at(i);
        if (i > 0)
            layout->addSpacing(int(space.stackRelated()));
        layout->addWidget(
            buildPendingBlock(item.id, item.detectedTerm, item.candidateTerms, int(i) + 1, int(pending.size())));
    }
    layout->addStretch(1);
    return list;
}

QWidget *MeetingHotwordDialog::buildAddedCard(const QString &term)
{
    const S s = S::of(this);
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(int(nolkSpace(this).stackRelated()));
    auto *check = new NolkIcon(u"assets/icons/nolk/check.svg"_s);
    check->setColorRole(&NolkColors::statusSuccess);
    layout->addWidget(check);
    auto *text = new NolkText(term, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::regular);
    // A long term is cut to one line here, while the card's accessible name below keeps it in
    // full.
    text->setEllipsis(true);
    text->setMaxLines(1);
    layout->addWidget(text, 1);
    auto *view = new NolkButton(s.meetingHotwordView());
    view->setObjectName(u"meeting-hotword-view"_s);
    view->setVariant(NolkButtonVariant::ghost);
    view->setSize(NolkControlSize::sm);
    view->setFocusPolicy(Qt::StrongFocus);
    view->setOnPressed([this] {
        // The callback is copied out of m_actions before the dialog closes, so running it does not
        // depend on the dialog's members.
        closeThen([open = m_actions.openPersonalTerms] {
            if (open)
                open(false);
        });
    });
    layout->addWidget(view);
    auto *card = new NolkSurface(NolkSurfaceVariant::outline, row);
    card->setObjectName(u"meeting-hotword-added"_s);
    card->setAccessibleName(term);
    return card;
}

QWidget *MeetingHotwordDialog::buildPendingBlock(qint64 id, const QString &detected, const QStringList &candidates,
                                                 int position, int total)
{
    const S s = S::of(this);
    const NolkSpaceMetrics space = nolkSpace(this);
    const QString idText = QString::number(id);
    // Collects the widgets that syncBlock() changes later. It is stored in m_blocks only at the
    // end of this method, when all its pointers are set, since syncBlock() uses them without
    // testing for null.
    TermBlock block;
    auto *blockBox = new QWidget;
    blockBox->setObjectName(u"meeting-hotword-term-"_s + idText);
    auto *column = new QVBoxLayout(blockBox);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(space.inlineTight()));
    auto *positionText = new NolkText(s.meetingHotwordPosition(position, total), NolkTextVariant::caption,
                                      NolkTextTone::tertiary, NolkTextWeight::regular);
    column->addWidget(positionText);

    auto *inner = new QWidget;
    auto *card = new QVBoxLayout(inner);
    card->setContentsMargins(0, 0, 0, 0);
    card->setSpacing(int(space.stackRelated()));
    auto *question = new NolkText(s.meetingHotwordQuestion(detected), NolkTextVariant::body, NolkTextTone::primary,
                                  NolkTextWeight::semibold);
    question->setHeading(true);
    card->addWidget(question);

    // Up to three candidates and the hand-typed option, two to a row.
    QList<QWidget *> options;
    // Candidates after the third are dropped, in the order given. A shorter or empty list is fine,
    // as mid() returns what there is.
    const QStringList shown = candidates.mid(0, kMeetingHotwordMaxCandidates);
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const QString candidate = shown.at(i);
        auto *option = new MeetingHotwordOptionRow;
        option->setObjectName(u"meeting-hotword-candidate-"_s + idText + u'-' + QString::number(i));
        option->setSemanticLabel(candidate);
        auto *row = new QHBoxLayout(option);
        row->setContentsMargins(4, 4, 4, 4);
        row->setSpacing(int(space.inlineTight()));
        auto *mark = new NolkSelectionMark(NolkSelectionMarkKind::single, false);
        mark->setMarkSize(NolkSelectionMarkSize::compact);
        row->addWidget(mark);
        auto *text = new NolkText(candidate, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::regular);
        text->setEllipsis(true);
        text->setMaxLines(1);
        row->addWidget(text, 1);
        // The id and the text are captured by value because the handler outlives this method. It
        // marks nothing itself: the choice goes to the controller, and syncBlock() draws the marks
        // from the draft.
        option->setOnPressed([this, id, candidate] {
            if (!m_controller)
                return;
            // Refuses a change while the item is being saved, whatever the row looks like at that
            // moment, so the word on its way cannot be swapped for another.
            if (const std::optional<MeetingHotwordDraft> draft = m_controller->draftOf(id); draft && draft->saving)
                return;
            m_controller->selectCandidate(id, candidate);
        });
        block.candidateOptions.append(option);
        block.candidateMarks.append(mark);
        block.candidates.append(candidate);
        options.append(option);
    }
    auto *manual = new QWidget;
    auto *manualRow = new QHBoxLayout(manual);
    manualRow->setContentsMargins(0, 0, 0, 0);
    manualRow->setSpacing(int(space.inlineTight()));
    // Only the mark is inside this pressable; the text field is its neighbour and so keeps its own
    // clicks and keys. With no visible text in the row, the placeholder serves as its label.
    auto *manualOption = new MeetingHotwordOptionRow;
    manualOption->setObjectName(u"meeting-hotword-manual-"_s + idText);
    manualOption->setSemanticLabel(s.meetingHotwordPlaceholder());
    auto *markBox = new QHBoxLayout(manualOption);
    markBox->setContentsMargins(4, 4, 4, 4);
    auto *manualMark = new NolkSelectionMark(NolkSelectionMarkKind::single, false);
    manualMark->setMarkSize(NolkSelectionMarkSize::compact);
    markBox->addWidget(manualMark);
    manualOption->setOnPressed([this, id] {
        if (!m_controller)
            return;
        if (const std::optional<MeetingHotwordDraft> draft = m_controller->draftOf(id); draft && draft->saving)
            return;
        m_controller->selectManual(id);
    });
    manualRow->addWidget(manualOption);
    NolkTextField::Params fieldParams;
    fieldParams.hint = s.meetingHotwordPlaceholder();
    fieldParams.semanticLabel = s.meetingHotwordQuestion(detected);
    fieldParams.size = NolkTextFieldSize::compact;
    fieldParams.fillColor = QColor(Qt::transparent);
    const std::optional<MeetingHotwordDraft> draft = m_controller->draftOf(id);
    // Text typed in this dialog comes first, then the draft's, then nothing. The test is
    // contains() and not whether the text is empty: a field the user has cleared has an empty
    // entry and stays empty after a rebuild, instead of getting the draft's old text back.
    fieldParams.text = m_typed.contains(id) ? m_typed.value(id) : (draft ? draft->manualText : QString());
    fieldParams.onChanged = [this, id](const QString &text) {
        // Stored before the controller is told, so a rebuild set off by the edit would already
        // find the new text.
        m_typed.insert(id, text);
        if (m_controller)
            m_controller->editManual(id, text);
    };
    auto *field = new NolkTextField(std::move(fieldParams));
    field->setObjectName(u"meeting-hotword-input-"_s + idText);
    field->setFixedWidth(kMeetingHotwordManualFieldWidth);
    manualRow->addWidget(field);
    manualRow->addStretch(1);
    options.append(manual);
    block.manualOption = manualOption;
    block.manualMark = manualMark;
    block.field = field;

    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(int(space.stackRelated()));
    grid->setVerticalSpacing(int(space.inlineTight()));
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    // The options fill the grid row by row. Three candidates and the manual option land at (0,0),
    // (0,1), (1,0) and (1,1); with a single candidate the manual option sits beside it at (0,1).
    for (qsizetype i = 0; i < options.size(); ++i)
        grid->addWidget(options.at(i), int(i / 2), int(i % 2));
    card->addLayout(grid);

    block.issue = new NolkText(QString(), NolkTextVariant::caption, NolkTextTone::danger, NolkTextWeight::regular);
    block.issue->setObjectName(u"meeting-hotword-issue-"_s + idText);
    block.issue->hide();
    card->addWidget(block.issue);
    block.confirm = new NolkButton(s.meetingHotwordConfirm());
    block.confirm->setObjectName(u"meeting-hotword-confirm-"_s + idText);
    block.confirm->setVariant(NolkButtonVariant::primary);
    block.confirm->setSize(NolkControlSize::sm);
    block.confirm->setFocusPolicy(Qt::StrongFocus);
    // Kept in the block and not yet given to the button: syncBlock() hands it over once there is a
    // word to confirm and takes it away again otherwise.
    block.confirmAction = [this, id] { spawn(kMeetingHotwordDialogTag, u"confirm"_s, _runConfirm(id)); };
    card->addWidget(block.confirm, 0, Qt::AlignTrailing);

    auto *surface = new NolkSurface(NolkSurfaceVariant::outline, inner);
    column->addWidget(surface);
    m_blocks.insert(id, block);
    return blockBox;
}

void MeetingHotwordDialog::closeThen(std::function<void()> action)
{
    // The dialog goes first and the action runs after it. From here on only the local `action` is
    // used and no member is read, as dismissing may end the dialog's life.
    if (m_route)
        m_route->dismiss();
    if (action)
        action();
}

QCoro::Task<> MeetingHotwordDialog::_runStart()
{
    const QPointer<MeetingHotwordDialog> self(this);
    QCoro::Task<bool> gate = ensureMeetingHotwordExtractAccess(this, m_container);
    const bool allowed = co_await std::move(gate);
    // A refusal needs no message here, because the access check has already shown its toast and
    // opened the matching dialog.
    if (!self || !allowed || !m_controller)
        co_return;
    QCoro::Task<std::optional<QString>> starting = m_controller->start();
    const std::optional<QString> answer = co_await std::move(starting);
    // No answer counts as a start that went through. An answer is also passed over when a run is
    // under way after all, since a failure toast would contradict the progress on screen.
    if (!self || !answer || !m_controller || m_controller->extractStatus() == MeetingHotwordExtractStatus::extracting)
        co_return;
    const QString text = meetingHotwordFailureText(*answer);
    meetingHotwordDangerToast(this, text.isEmpty() ? S::of(this).meetingHotwordFailed() : text);
}

QCoro::Task<> MeetingHotwordDialog::_openStopConfirmation()
{
    // Allows one question at a time and only while there is a run to stop. The flag is also what
    // lets onControllerChanged() close the question when the run ends by itself.
    if (m_stopShowing || !extractionRunning())
        co_return;
    m_stopShowing = true;
    const S s = S::of(this);
    NolkConfirmationDialogOptions options;
    options.title = s.meetingHotwordStopTitle();
    options.message = s.meetingHotwordStopBody();
    options.confirmLabel = s.meetingHotwordStopConfirm();
    options.cancelLabel = s.meetingHotwordContinue();
    options.confirmVariant = NolkButtonVariant::danger;
    options.width = NolkDesktopDialogWidth::compact;
    options.fitContent = true;
    const QPointer<MeetingHotwordDialog> self(this);
    QCoro::Task<std::optional<bool>> asking = showNolkConfirmationDialog(this, std::move(options));
    const std::optional<bool> answer = co_await std::move(asking);
    if (!self)
        co_return;
    m_stopShowing = false;
    // An empty answer, from a question closed without a choice, differs from true and so leaves
    // the run going just like "continue" does. The run is checked again because it may have ended
    // while the question was open; that check also covers a controller that has gone, which makes
    // the call below valid.
    if (answer != true || !extractionRunning())
        co_return;
    QCoro::Task<std::optional<QString>> cancelling = m_controller->cancel();
    const std::optional<QString> failure = co_await std::move(cancelling);
    if (!self)
        co_return;
    // No value means the run was cancelled. An empty text is a failure without an explanation and
    // gets the general message.
    if (!failure)
        showNolkToast(this, s.meetingHotwordAborted());
    else
        meetingHotwordDangerToast(this, failure->isEmpty() ? s.meetingHotwordFailed() : *failure);
}

QCoro::Task<> MeetingHotwordDialog::_runConfirm(qint64 id)
{
    if (!m_controller)
        co_return;
    const QPointer<MeetingHotwordDialog> self(this);
    QCoro::Task<std::optional<QString>> confirming = m_controller->confirm(id);
    const std::optional<QString> answer = co_await std::move(confirming);
    if (!self)
        co_return;
    const S s = S::of(this);
    // Three outcomes: no answer means the term was added; a code such as "duplicate" is left to
    // the card; anything else is toasted as it stands, or as the general save failure when it is
    // empty.
    if (!answer)
        showNolkToast(this, s.meetingHotwordAddedToast());
    else if (!meetingHotwordCardCode(*answer))
        meetingHotwordDangerToast(this, answer->isEmpty() ? s.meetingHotwordSaveFailed() : *answer);
}

QCoro::Task<> showMeetingHotwordDialog(QWidget *context, MeetingHotwordController *controller,
                                       ProviderContainer *container, MeetingHotwordDialog::Actions actions)
{
    // The builder keeps guarded pointers, so a controller or container destroyed before it runs
    // reaches the dialog as null, which the dialog can handle.
    const QPointer<MeetingHotwordController> live(controller);
    const QPointer<ProviderContainer> liveContainer(container);
    const NolkDialogBuilder build = [live, liveContainer, actions](NolkDialogRoute &route) -> QWidget * {
        return new MeetingHotwordDialog(route, live, liveContainer, actions);
    };
    NolkDialogRoute::Setup setup;
    setup.barrierDismissible = true;
    setup.frame = NolkDialogRoute::Frame::padded;
    // Taken from the same standard width that rebuildPanel() gives the panel. Change both
    // together, or the route and its panel will no longer agree.
    setup.maxWidth = resolveNolkDialogPanelLayout(NolkDesktopDialogWidth::standard).width;
    setup.maxHeightFactor = 0.85;
    // The builder and the setup are locals of this coroutine and stay alive until the awaited
    // presentation is over.
    co_await NolkDialogRoute::present(context, build, setup);
}

} // namespace nolk
