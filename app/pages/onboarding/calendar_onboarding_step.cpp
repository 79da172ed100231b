/*
 * Lets the user connect calendar sources and pick which calendars to sync, drawing each row from
 * two inputs: the live state of the shared sync object and the connections last fetched. After
 * construction a queued start reconciles the sync and fetches those connections; later state
 * changes and finished actions redraw the rows. The sync also reports through a single last
 * message, which either the coroutine that waited on it or the state listener acts on and then
 * clears, so that the same message can be noticed again. Each coroutine keeps its own pointer to
 * the sync and checks after a wait that the page still exists before using its members. One flag
 * for each selection dialog stops a second one from opening over the first.
 */
#include "app/pages/onboarding/calendar_onboarding_step.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/onboarding/desktop_onboarding_layout.h"
#include "app/providers/settings/onboarding_providers.h"
#include "app/services/permissions/desktop_permissions.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_checkbox.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "runtime/async/guard.h"
#include "runtime/async/spawn.h"
#include "runtime/state/provider_container.h"

#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kCalendarOnboardingTag = u"CalendarOnboardingStep";

// Uses the connection key as the ending of the object names, which gives each source names that
// stay the same from one rebuild to the next.
QString sourceName(OnboardingCalendarSource source)
{
    return onboardingCalendarConnectionKey(source);
}

// The action at a row's end: a pressable accent caption.
class RowAction final : public NolkPressable {
public:
    // The label is moved into m_label first, so the body must read the member; the parameter is
    // already emptied.
    RowAction(QString label, bool disabled, std::function<void()> onPressed, QWidget *parent = nullptr)
        : NolkPressable(parent)
        , m_label(std::move(label))
        , m_disabled(disabled)
    {
        setIsButton(true);
        setSemanticLabel(m_label);
        setUsable(!disabled);
        setOnPressed(std::move(onPressed));
        setFocusPolicy(Qt::StrongFocus);
    }
    // The first match wins: disabled beats pressed and pressed beats hovered, so a button under
    // the cursor that is held down is drawn at 0.68, not 0.88.
    qreal currentOpacity() const { return m_disabled ? 0.42 : pressed() ? 0.68 : hovered() ? 0.88 : 1.0; }
    QSize sizeHint() const override
    {
        // Measures with the same font that paintControl draws with; if the two differed, the label
        // could be cut off. A label 60 pixels wide asks for 68, and the height is the theme's
        // minimum target, whatever the text needs.
        const QFontMetrics metrics(nolkVariantStyle(nolkType(this), NolkTextVariant::caption).font());
        return {metrics.horizontalAdvance(m_label) + 8, int(nolkGeometry(this).minimumTarget())};
    }

protected:
    void paintControl(QPainter &painter, bool, bool) override
    {
        painter.setOpacity(currentOpacity());
        painter.setFont(nolkVariantStyle(nolkType(this), NolkTextVariant::caption).font());
        painter.setPen(nolk(this).actionAccent);
        painter.drawText(rect(), Qt::AlignCenter, m_label);
        paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), 6);
    }

private:
    QString m_label;
    bool m_disabled;
};

// A plain list of calendars to tick, in a dialog; the answer is the list with its flags.
QCoro::Task<std::optional<QList<OnboardingCalendarEntry>>> showCalendarChoice(QWidget *context,
                                                                              QList<OnboardingCalendarEntry> calendars,
                                                                              std::optional<QString> extraLabel,
                                                                              bool *extraChosen)
{
    // Shared between the dialog's boxes, which flip the flags, and this coroutine, which reads
    // them after the dialog closes. It is a copy, so a cancelled dialog leaves the caller's list
    // as it was.
    auto picked = std::make_shared<QList<OnboardingCalendarEntry>>(calendars);
    NolkDialogBuilder build = [picked, extraLabel, extraChosen](NolkDialogRoute &route) -> QWidget * {
        const S &s = S::current();
        const QPointer<NolkDialogRoute> guard(&route);
        auto *body = new QWidget;
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        for (qsizetype i = 0; i < picked->size(); ++i) {
            auto *box = new NolkCheckbox(picked->at(i).selected, picked->at(i).title, {});
            box->setObjectName(u"onboarding-calendar-choice-"_s + picked->at(i).id);
            box->setFocusPolicy(Qt::StrongFocus);
            const QPointer<NolkCheckbox> self(box);
            // The list holds the truth: its flag is flipped first and the box is then set to
            // match. The index stays valid because the list is never resized while the dialog is
            // open.
            box->setOnPressed([picked, i, self] {
                (*picked)[i].selected = !(*picked)[i].selected;
                if (self)
                    self->setValue(picked->at(i).selected);
            });
            column->addWidget(box);
        }
        NolkDesktopDialogPanelParams panel;
        panel.title = new NolkDesktopDialogPanelTitle(s.calendarSelectCalendarsTitle());
        panel.message = s.calendarSelectionHelper();
        panel.body = body;
        panel.onClose = [guard] {
            if (guard)
                guard->dismiss();
        };
        panel.closeLabel = s.commonCancel();
        panel.primaryAction = NolkDesktopDialogAction {.label = s.commonSave(),
                                                       .onPressed =
                                                           [guard] {
                                                               if (guard)
                                                                   guard->popWith(true);
                                                           },
                                                       .key = u"onboarding-calendar-choice-save"_s};
        // One button with two roles: with an extra label it stands for that extra action, without
        // one it is a second way to cancel. Both close the dialog with false, so only the flag
        // tells them apart.
        panel.secondaryAction = NolkDesktopDialogAction {.label = extraLabel.value_or(s.commonCancel()),
                                                         .onPressed =
                                                             [guard, extraLabel, extraChosen] {
                                                                 // Set before the dialog is closed, so the caller
                                                                 // finds it when its wait ends. The pointer is a raw
                                                                 // one, and the caller must keep the flag alive until
                                                                 // then.
                                                                 if (extraLabel && extraChosen)
                                                                     *extraChosen = true;
                                                                 if (guard)
                                                                     guard->popWith(false);
                                                             },
                                                         .variant = NolkButtonVariant::secondary,
                                                         .key = u"onboarding-calendar-choice-other"_s};
        panel.fitContent = true;
        return new NolkDesktopDialogPanel(std::move(panel));
    };
    QCoro::Task<std::optional<bool>> shown = showNolkDialog<bool>(context, std::move(build));
    const std::optional<bool> saved = co_await std::move(shown);
    // Compares an optional with true, so both false and no answer at all count as not saved, and
    // the ticks are dropped.
    if (saved != true)
        co_return std::nullopt;
    co_return *picked;
}

// Turns the dialog's outcome into one of three actions. Only a connected source is offered the
// disconnect button; otherwise the extra label is empty and the button just cancels. The saved
// result carries the new ticks, the other two carry the list as it was passed in.
QCoro::Task<OnboardingSystemSelectionResult>
defaultSystemSelection(QWidget *context, QList<OnboardingCalendarEntry> calendars, bool connected)
{
    auto disconnect = std::make_shared<bool>(false);
    const std::optional<QString> extra = connected ? std::optional(S::current().calendarDisconnect()) : std::nullopt;
    QCoro::Task<std::optional<QList<OnboardingCalendarEntry>>> choosing
        = showCalendarChoice(context, calendars, extra, disconnect.get());
    const std::optional<QList<OnboardingCalendarEntry>> chosen = co_await std::move(choosing);
    // Asked first, because a press on disconnect also returns no list and would otherwise be taken
    // for a cancel.
    if (*disconnect)
        co_return OnboardingSystemSelectionResult {OnboardingSystemSelectionAction::disconnect, calendars};
    if (!chosen)
        co_return OnboardingSystemSelectionResult {OnboardingSystemSelectionAction::cancelled, calendars};
    co_return OnboardingSystemSelectionResult {OnboardingSystemSelectionAction::saved, *chosen};
}

// Keeps cancelling and choosing nothing apart: a cancelled dialog gives no value, while saving
// with every box clear gives an empty list. With a ticked and b not, the result holds only a's id.
QCoro::Task<std::optional<QList<QString>>> defaultOutlookSelection(QWidget *context,
                                                                   QList<OnboardingCalendarEntry> calendars)
{
    QCoro::Task<std::optional<QList<OnboardingCalendarEntry>>> choosing
        = showCalendarChoice(context, std::move(calendars), std::nullopt, nullptr);
    const std::optional<QList<OnboardingCalendarEntry>> chosen = co_await std::move(choosing);
    if (!chosen)
        co_return std::nullopt;
    QList<QString> ids;
    for (const OnboardingCalendarEntry &entry : *chosen) {
        if (entry.selected)
            ids.append(entry.id);
    }
    co_return ids;
}

// Translates the message codes it knows and hands back all other text unchanged, so a message that
// is already readable is shown as it came.
QString defaultLocalizeMessage(const QString &message)
{
    const S &s = S::current();
    if (message == OnboardingCalendarMessage::connectSuccess)
        return s.onboardingCalendarConnectSuccess();
    if (message == OnboardingCalendarMessage::saveSyncScopeFailed)
        return s.calendarSaveSyncScopeFailed();
    if (message == OnboardingCalendarMessage::calendarPermission)
        return s.onboardingCalendarPermissionTitle();
    return message;
}

} // namespace

OnboardingCalendarDialogs OnboardingCalendarDialogs::defaults()
{
    // The order must follow the members of the struct: system selection, Outlook selection,
    // message text.
    return {&defaultSystemSelection, &defaultOutlookSelection, &defaultLocalizeMessage};
}

// Works out what a row shows, without touching any widget. A source counts as connected if either
// the live state or the fetched connection says so, which lets a row change before the next fetch
// has come back.
OnboardingCalendarRowMeta onboardingCalendarRowMeta(OnboardingCalendarSource source,
                                                    const OnboardingCalendarSyncState &state,
                                                    const std::optional<OnboardingCalendarConnection> &item)
{
    const S &s = S::current();
    OnboardingCalendarRowMeta meta;
    meta.connected = state.connected(source) || (item && item->connected);
    meta.authorizing = state.status(source) == OnboardingCalendarAuthStatus::authorizing;
    // The best description the fetched connection offers: its own subtitle, or else the number of
    // synced calendars. An empty subtitle with a count of 3 gives the text for 3 calendars; with a
    // count of 0 it stays unset and the cases below choose.
    std::optional<QString> fromItem;
    if (item && item->subtitle && !item->subtitle->isEmpty())
        fromItem = item->subtitle;
    else if (item && item->selectedCalendarCount >= 1)
        fromItem = s.onboardingCalendarSyncedCount(item->selectedCalendarCount);
    const auto nonEmpty = [](const std::optional<QString> &text) { return text && !text->isEmpty(); };
    switch (source) {
    case OnboardingCalendarSource::outlook:
        meta.icon = u"assets/icons/nolk/brand-outlook.svg"_s;
        meta.title = s.onboardingCalendarOutlook();
        if (meta.connected) {
            // Falls from the most to the least exact text: the connection's description, its
            // e-mail, the e-mail known to the live state, then a general account label. The item
            // is only read where the test before it has shown that it exists.
            meta.subtitle = fromItem                                 ? fromItem
                : nonEmpty(item ? item->accountEmail : std::nullopt) ? item->accountEmail
                : nonEmpty(state.outlookEmail)                       ? state.outlookEmail
                                               : std::optional(s.onboardingCalendarMicrosoftAccount());
        }
        break;
    case OnboardingCalendarSource::google:
        meta.icon = u"assets/icons/nolk/brand-google-calendar.svg"_s;
        meta.title = s.onboardingCalendarGoogle();
        if (meta.connected) {
            meta.subtitle = fromItem                                 ? fromItem
                : nonEmpty(item ? item->accountEmail : std::nullopt) ? item->accountEmail
                                                                     : std::optional(s.onboardingCalendarAuthorized());
        }
        break;
    case OnboardingCalendarSource::system:
        meta.icon = u"assets/icons/nolk/brand-icloud-calendar.svg"_s;
        meta.title = s.onboardingCalendarSystem();
        // Unlike the other two, this row has a subtitle in both states, inviting the user to
        // select calendars when it isn't connected.
        meta.subtitle
            = meta.connected ? fromItem.value_or(s.onboardingCalendarSelectedHint()) : s.onboardingCalendarSelectHint();
        break;
    }
    return meta;
}

// Builds the fixed parts of the page once; later changes only replace the rows. The sync may be
// null, and the page is then still built and can be continued or skipped.
CalendarOnboardingStep::CalendarOnboardingStep(ProviderContainer &container, OnboardingStepParams params,
                                               OnboardingCalendarDialogs dialogs, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_params(std::move(params))
    , m_dialogs(std::move(dialogs))
    , m_sync(container.read(onboardingCalendarSyncProvider))
{
    setObjectName(u"calendar-onboarding-step"_s);
    const S &s = S::current();
    auto *host = new QVBoxLayout(this);
    host->setContentsMargins(0, 0, 0, 0);

    auto *aside = new QWidget;
    auto *asideRow = new QHBoxLayout(aside);
    asideRow->setContentsMargins(0, 0, 0, 0);
    asideRow->setSpacing(6);
    auto *check = new NolkIcon(u"assets/icons/nolk/check.svg"_s);
    check->setIconSize(16);
    check->setColorRole(&NolkColors::actionAccent);
    asideRow->addWidget(check, 0, Qt::AlignTop);
    asideRow->addWidget(new NolkText(s.onboardingCalendarPrivacy(), NolkTextVariant::caption, NolkTextTone::secondary,
                                     NolkTextWeight::regular),
                        1);

    NolkDesktopActionGroup::Params actions;
    actions.primaryLabel = s.onboardingCalendarContinue();
    actions.onPrimary = m_params.onNext;
    actions.secondaryLabel = s.onboardingCalendarSkip();
    actions.onSecondary = m_params.onSkip;
    actions.secondaryVariant = NolkButtonVariant::ghost;

    DesktopOnboardingLayout::Params layout;
    layout.currentStep = m_params.currentStep;
    layout.totalSteps = m_params.totalSteps;
    layout.stepLabels = m_params.stepLabels;
    layout.title = s.onboardingCalendarTitle();
    layout.description = s.onboardingCalendarDescription();
    layout.aside = aside;
    // Fills the rows as well, so m_sync has to be set by this point, which the initialiser list
    // sees to.
    layout.content = buildContent();
    layout.actions = makeOnboardingActions(std::move(actions));
    layout.onSkip = m_params.onSkip;
    m_layout = new DesktopOnboardingLayout(std::move(layout), this);
    host->addWidget(m_layout);

    // The page is the receiver of both connections, so Qt drops them when it is destroyed, though
    // the sync itself may live on.
    if (m_sync) {
        connect(m_sync.get(), &OnboardingCalendarSync::stateChanged, this, &CalendarOnboardingStep::onSyncStateChanged);
        // Coming back to the app wakes a browser authorisation's polling.
        connect(&ApplicationLifecycle::instance(), &ApplicationLifecycle::stateChanged, this,
                [sync = m_sync](AppLifecycleState state) { sync->onAppLifecycleChanged(state); });
    }
    // Put off to a later turn of the event loop, because a coroutine runs at once up to its first
    // wait and could otherwise change the state while the page is still being built. If the page
    // is destroyed first, the queued call is dropped.
    QMetaObject::invokeMethod(
        this, [this] { run(u"start"_s, start()); }, Qt::QueuedConnection);
}

CalendarOnboardingStep::~CalendarOnboardingStep() = default;

// For callers that can't wait themselves, such as button presses and queued calls: the task is
// handed to spawn under this page's tag and the given name.
void CalendarOnboardingStep::run(const QString &what, QCoro::Task<> task)
{
    spawn(kCalendarOnboardingTag, what, std::move(task));
}

// Lays out a heading that stays put above a scrolling part with the source rows and the purpose
// note. It also sets m_rows, which every later rebuild fills.
QWidget *CalendarOnboardingStep::buildContent()
{
    const S &s = S::current();
    auto *content = new QWidget;
    content->setObjectName(u"onboarding-calendar-content"_s);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto *heading = new QHBoxLayout;
    auto *headingTexts = new QVBoxLayout;
    headingTexts->setSpacing(4);
    auto *title = new NolkText(s.onboardingCalendarSourceTitle(), NolkTextVariant::body, NolkTextTone::primary,
                               NolkTextWeight::semibold);
    title->setHeading(true);
    headingTexts->addWidget(title);
    headingTexts->addWidget(new NolkText(s.onboardingCalendarSourceDescription(), NolkTextVariant::caption,
                                         NolkTextTone::secondary, NolkTextWeight::regular));
    heading->addLayout(headingTexts, 1);
    heading->addWidget(new NolkBadge(u"MACOS"_s, NolkTone::accent), 0, Qt::AlignTop);
    column->addLayout(heading);

    auto *scrolled = new QWidget;
    auto *scrolledColumn = new QVBoxLayout(scrolled);
    scrolledColumn->setContentsMargins(0, 0, 0, 0);
    scrolledColumn->setSpacing(16);
    auto *rows = new QWidget;
    rows->setObjectName(u"onboarding-calendar-rows"_s);
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    auto *outline = new NolkSurface(NolkSurfaceVariant::outline, rows);
    scrolledColumn->addWidget(outline);

    auto *purpose = new QWidget;
    auto *purposeColumn = new QVBoxLayout(purpose);
    purposeColumn->setSpacing(4);
    purposeColumn->addWidget(new NolkText(s.onboardingCalendarPurposeTitle(), NolkTextVariant::body,
                                          NolkTextTone::primary, NolkTextWeight::medium));
    purposeColumn->addWidget(new NolkText(s.onboardingCalendarPurpose(), NolkTextVariant::caption,
                                          NolkTextTone::secondary, NolkTextWeight::regular));
    scrolledColumn->addWidget(new NolkSurface(NolkSurfaceVariant::subtle, purpose));
    scrolledColumn->addStretch();

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // Makes the inner widget follow the width of the scroll area, so the rows stretch with the
    // page instead of keeping their preferred size.
    scroll->setWidgetResizable(true);
    scroll->setWidget(scrolled);
    scroll->viewport()->setAutoFillBackground(false);
    scrolled->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
    // Only possible now that m_rows exists. This first draw has no fetched connections yet and
    // rests on the sync state alone.
    rebuildRows();
    return content;
}

// Replaces all rows and dividers. The focused control is noted by name before the old rows go and
// looked up again among the new ones, so a state change doesn't take the keyboard focus away.
void CalendarOnboardingStep::rebuildRows()
{
    const QString focused = focusedObjectNameIn(this);
    // takeAt hands the layout item over, so it is deleted here, while its widget goes through
    // retireView: a rebuild can be set off from within the press handler of one of these very
    // rows.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        retireView(item->widget());
        delete item;
    }
    const OnboardingCalendarSyncState state = m_sync ? m_sync->state() : OnboardingCalendarSyncState {};
    const QList<OnboardingCalendarSource> sources = onboardingCalendarSources();
    const S &s = S::current();
    for (qsizetype i = 0; i < sources.size(); ++i) {
        const OnboardingCalendarSource source = sources.at(i);
        if (i > 0)
            m_rows->addWidget(new NolkDivider(Qt::Horizontal));
        // Until a fetch has succeeded there is nothing to look up, and the row is drawn from the
        // live state only.
        const std::optional<OnboardingCalendarConnection> item
            = m_connections ? m_connections->byProvider(onboardingCalendarConnectionKey(source)) : std::nullopt;
        const OnboardingCalendarRowMeta meta = onboardingCalendarRowMeta(source, state, item);

        auto *row = new QWidget;
        row->setObjectName(u"onboarding-calendar-row-"_s + sourceName(source));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(16, 12, 12, 12);
        line->setSpacing(12);
        auto *icon = new NolkIcon(meta.icon);
        icon->setIconSize(24);
        line->addWidget(icon);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(
            new NolkText(meta.title, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::medium));
        if (meta.subtitle) {
            auto *subtitle = new NolkText(*meta.subtitle, NolkTextVariant::caption, NolkTextTone::secondary,
                                          NolkTextWeight::regular);
            subtitle->setObjectName(u"onboarding-calendar-subtitle"_s);
            texts->addWidget(subtitle);
        }
        line->addLayout(texts, 1);
        const auto press = [this, source] { pressSource(source); };
        QWidget *end = nullptr;
        // An unconnected source gets a button, without a handler while authorisation is under way.
        // The connected system source keeps a button, since pressing it opens the selection again
        // to change or disconnect it. The other connected sources show plain text that can't be
        // pressed.
        if (!meta.connected) {
            // Authorising is tested first, so it hides the select and connect labels for every
            // source.
            const QString label = meta.authorizing           ? s.onboardingCalendarAuthorizing()
                : source == OnboardingCalendarSource::system ? s.onboardingCalendarSelect()
                                                             : s.onboardingCalendarConnect();
            end = new RowAction(label, meta.authorizing, meta.authorizing ? std::function<void()>() : press);
        } else if (source == OnboardingCalendarSource::system) {
            end = new RowAction(s.onboardingCalendarConnected(), false, press);
        } else {
            auto *connected = new NolkText(s.onboardingCalendarConnected(), NolkTextVariant::caption,
                                           NolkTextTone::accent, NolkTextWeight::medium);
            end = connected;
        }
        // Named by source and not by kind, so the name still matches when a button gives way to
        // plain text.
        end->setObjectName(u"onboarding-calendar-action-"_s + sourceName(source));
        line->addWidget(end);
        m_rows->addWidget(row);
    }
    refocusObjectNamed(this, focused);
}

// The system source goes straight to choosing calendars, while the others go through connect
// first.
void CalendarOnboardingStep::pressSource(OnboardingCalendarSource source)
{
    if (!m_sync)
        return;
    if (source == OnboardingCalendarSource::system) {
        const OnboardingCalendarSyncState state = m_sync->state();
        const bool connected = state.systemConnected;
        // The known list is passed only when connected. Otherwise no list is given, which makes
        // openSystemSelection ask the sync for one.
        run(u"openSystemSelection"_s,
            openSystemSelection(connected ? std::optional(state.systemCalendars) : std::nullopt, connected));
        return;
    }
    run(u"handleConnect"_s, handleConnect(source));
}

// Reconciles before fetching, so the sync has settled its own state by the time the connections
// are drawn.
QCoro::Task<> CalendarOnboardingStep::start()
{
    const Guard guard(this);
    if (!m_sync)
        co_return;
    const std::shared_ptr<OnboardingCalendarSync> sync = m_sync;
    co_await sync->reconcile();
    if (!guard)
        co_return;
    co_await refreshConnections();
}

// Needs a sync: start() and pressSource() return early without one, and the listener is only
// connected when there is one. The answer replaces the held connections even when it is empty,
// after which the rows rest on the live state.
QCoro::Task<> CalendarOnboardingStep::refreshConnections()
{
    const Guard guard(this);
    const std::shared_ptr<OnboardingCalendarSync> sync = m_sync;
    QCoro::Task<std::optional<OnboardingCalendarConnections>> fetching = sync->fetchCalendarConnections();
    std::optional<OnboardingCalendarConnections> connections = co_await std::move(fetching);
    if (!guard)
        co_return;
    m_connections = std::move(connections);
    rebuildRows();
}

void CalendarOnboardingStep::toast(const QString &message)
{
    showNolkToast(this, message);
}

// Waits for the connect to end and then reads its outcome from the sync's last message. No message
// at all is fine and leads straight to the refresh.
QCoro::Task<> CalendarOnboardingStep::handleConnect(OnboardingCalendarSource source)
{
    const Guard guard(this);
    const std::shared_ptr<OnboardingCalendarSync> sync = m_sync;
    co_await sync->connect(source);
    if (!guard)
        co_return;
    const QString message = sync->state().lastMessage.value_or(QString());
    // Returns without clearing or refreshing: the message is still needed, and
    // openOutlookSelection() clears it and refreshes after saving a choice.
    if (message == OnboardingCalendarMessage::outlookSelect)
        co_return; // the message listener opens the selection
    if (message == OnboardingCalendarMessage::connectSuccess) {
        toast(S::current().onboardingCalendarConnectSuccess());
        sync->clearMessage();
    } else if (message == OnboardingCalendarMessage::calendarPermission) {
        // Cleared before the prompt, which may stay open for long; otherwise the message would sit
        // in the state for all that time.
        sync->clearMessage();
        co_await promptCalendarAuthorization();
        if (!guard)
            co_return;
    } else if (!message.isEmpty()) {
        toast(m_dialogs.localizeMessage(message));
        sync->clearMessage();
    }
    co_await refreshConnections();
}

// Redraws on each change but acts on a message only when it is new. Going from "x" to "x" is
// ignored, while "x", then cleared, then "x" again is handled twice, which is why handlers clear
// the message when they are done.
void CalendarOnboardingStep::onSyncStateChanged(const OnboardingCalendarSyncState &previous,
                                                const OnboardingCalendarSyncState &next)
{
    rebuildRows();
    if (!next.lastMessage || next.lastMessage == previous.lastMessage)
        return;
    const QString message = *next.lastMessage;
    if (message == OnboardingCalendarMessage::connectSuccess)
        return; // handled where the connect was awaited
    const QPointer<CalendarOnboardingStep> self(this);
    // Queued so that the dialog or the clearing, which changes the state again, starts after the
    // current signal has returned. The message and the calendars are copied now, as the state may
    // have moved on by then.
    QMetaObject::invokeMethod(
        this,
        [self, message, calendars = next.outlookCalendars] {
            if (!self)
                return;
            if (message == OnboardingCalendarMessage::outlookSelect) {
                // The message isn't cleared here; openOutlookSelection() does that when it ends.
                // The flag keeps a second request from starting while a dialog is open.
                if (!self->m_outlookSelectionOpen)
                    self->run(u"openOutlookSelection"_s, self->openOutlookSelection(calendars));
                return;
            }
            // Only cleared here, as the permission prompt is opened by the coroutines that were
            // waiting on the sync.
            if (message == OnboardingCalendarMessage::calendarPermission) {
                self->m_sync->clearMessage();
                return;
            }
            self->toast(self->m_dialogs.localizeMessage(message));
            self->m_sync->clearMessage();
            // Other messages may go along with a changed connection, so the rows are fetched anew
            // after the toast.
            self->run(u"refreshConnections"_s, self->refreshConnections());
        },
        Qt::QueuedConnection);
}

// Runs the Outlook choice from dialog to save. The flag is set before the first wait, so a second
// call returns at once, and it stays set until the refresh at the end has finished too.
QCoro::Task<> CalendarOnboardingStep::openOutlookSelection(QList<OnboardingCalendarEntry> calendars)
{
    if (m_outlookSelectionOpen)
        co_return;
    m_outlookSelectionOpen = true;
    const Guard guard(this);
    const std::shared_ptr<OnboardingCalendarSync> sync = m_sync;
    const QPointer<CalendarOnboardingStep> self(this);
    // Released however the selection ends.
    const auto release = qScopeGuard([self, sync] {
        // The page may be gone by the time this runs, so its flag is reached through the QPointer,
        // while the captured sync is kept alive and can be cleared in either case.
        if (self)
            self->m_outlookSelectionOpen = false;
        sync->clearMessage();
    });
    // Held here: the dialog may outlive the step.
    const auto outlookSelection = m_dialogs.outlookSelection;
    QCoro::Task<std::optional<QList<QString>>> choosing = outlookSelection(this, calendars);
    const std::optional<QList<QString>> chosen = co_await std::move(choosing);
    // No value means the dialog was cancelled and nothing is saved. An empty list is still an
    // answer and is passed on.
    if (!guard || !chosen)
        co_return;
    QCoro::Task<OnboardingCalendarActionResult> saving = sync->completeOutlookSelection(*chosen, calendars);
    const OnboardingCalendarActionResult result = co_await std::move(saving);
    if (!guard)
        co_return;
    if (result.success) {
        toast(S::current().onboardingCalendarConnectSuccess());
        sync->clearOutlookSelectionSyncing();
    } else {
        // A failure without a message of its own falls back to the code for a failed save, which
        // then goes through the same translation as the others.
        toast(m_dialogs.localizeMessage(
            result.message.value_or(OnboardingCalendarMessage::saveSyncScopeFailed.toString())));
    }
    // Reached after success and failure alike, so the rows show what is really connected.
    co_await refreshConnections();
}

// Finds a list of calendars, lets the user choose and carries out the chosen action. The release
// works as for Outlook: the flag is freed and the message cleared on every way out after this
// point.
QCoro::Task<> CalendarOnboardingStep::openSystemSelection(std::optional<QList<OnboardingCalendarEntry>> calendars,
                                                          bool connected)
{
    if (m_systemSelectionOpen)
        co_return;
    m_systemSelectionOpen = true;
    const Guard guard(this);
    const std::shared_ptr<OnboardingCalendarSync> sync = m_sync;
    const QPointer<CalendarOnboardingStep> self(this);
    const auto release = qScopeGuard([self, sync] {
        if (self)
            self->m_systemSelectionOpen = false;
        sync->clearMessage();
    });

    QList<OnboardingCalendarEntry> list;
    // Three ways to a list: the one passed in if it has entries, a fresh listing for a source not
    // yet connected, or the sync's current list, refreshed if empty, for a connected one.
    if (calendars && !calendars->isEmpty()) {
        list = *calendars;
    } else if (!connected) {
        QCoro::Task<std::optional<QList<OnboardingCalendarEntry>>> listing = sync->ensureSystemCalendarsListed();
        const std::optional<QList<OnboardingCalendarEntry>> listed = co_await std::move(listing);
        if (!guard)
            co_return;
        // No list, unlike an empty one, means the listing didn't go through. The user is asked
        // about the permission only if the message names that as the cause; otherwise the
        // selection ends quietly.
        if (!listed) {
            if (sync->state().lastMessage == OnboardingCalendarMessage::calendarPermission) {
                sync->clearMessage();
                co_await promptCalendarAuthorization();
            }
            co_return;
        }
        list = *listed;
    } else {
        list = sync->state().systemCalendars;
        if (list.isEmpty()) {
            QCoro::Task<std::optional<QList<OnboardingCalendarEntry>>> refreshing = sync->refreshSystemCalendars();
            // A refresh that gives nothing is treated as an empty list and ends in the toast
            // below.
            list = (co_await std::move(refreshing)).value_or(QList<OnboardingCalendarEntry>());
        }
    }
    // Covers the wait in the refresh just above; the listing branch has already made its own
    // check.
    if (!guard)
        co_return;
    // Stops here, since a dialog without a single calendar would leave nothing to tick.
    if (list.isEmpty()) {
        toast(S::current().calendarSearchEmpty());
        co_return;
    }
    // Held here: the dialog may outlive the step.
    const auto systemSelection = m_dialogs.systemSelection;
    QCoro::Task<OnboardingSystemSelectionResult> choosing = systemSelection(this, list, connected);
    const OnboardingSystemSelectionResult result = co_await std::move(choosing);
    if (!guard)
        co_return;
    switch (result.action) {
    case OnboardingSystemSelectionAction::disconnect:
        co_await sync->disconnect(OnboardingCalendarSource::system);
        if (!guard)
            co_return;
        co_await refreshConnections();
        break;
    // The braces give the results below their own scope; without them the jump to the next case
    // would pass over their initialisation, which C++ doesn't allow.
    case OnboardingSystemSelectionAction::saved: {
        QCoro::Task<OnboardingCalendarActionResult> saving = sync->completeSystemSelection(result.calendars);
        const OnboardingCalendarActionResult saved = co_await std::move(saving);
        if (!guard)
            co_return;
        if (saved.success) {
            // The wording depends on how the selection began: a changed choice is reported as
            // saved, a first one as connected.
            toast(connected ? S::current().calendarSaveSuccess() : S::current().onboardingCalendarConnectSuccess());
            sync->clearSystemSelectionSyncing();
        } else {
            toast(m_dialogs.localizeMessage(
                saved.message.value_or(OnboardingCalendarMessage::saveSyncScopeFailed.toString())));
        }
        co_await refreshConnections();
        break;
    }
    case OnboardingSystemSelectionAction::cancelled:
        // A source that wasn't connected has a selection under way in the sync, which is called
        // off. A connected one keeps its calendars, so there is nothing to undo.
        if (!connected)
            co_await sync->cancelSystemSelection();
        break;
    }
}

// Explains the missing permission and offers to open the system settings. It ends once the request
// to open them is answered, not when the permission has been given.
QCoro::Task<> CalendarOnboardingStep::promptCalendarAuthorization()
{
    const Guard guard(this);
    const S &s = S::current();
    NolkConfirmationDialogOptions options;
    options.title = s.onboardingCalendarPermissionTitle();
    options.message = s.onboardingCalendarPermissionMessage();
    options.confirmLabel = s.onboardingCalendarOpenSettings();
    options.cancelLabel = s.onboardingCalendarLater();
    QCoro::Task<std::optional<bool>> asking = showNolkConfirmationDialog(this, options);
    const std::optional<bool> confirmed = co_await std::move(asking);
    // Only a clear yes goes on; declining and closing the dialog without an answer are treated
    // alike.
    if (!guard || confirmed != true)
        co_return;
    QCoro::Task<bool> opening = DesktopPermissions::instance().openSystemSettings(DesktopPermissionKind::calendar);
    co_await std::move(opening);
}

} // namespace nolk
