/*
 * Shows one calendar schedule and runs its load, AI, deep preparation, link and delete requests as
 * coroutines. The flags, the error and m_schedule are the whole state: a step changes them and
 * calls rebuild(), which throws the view away and makes the fitting one anew, then emits
 * stateChanged(). User actions come back from the view as callbacks, and the page tells its host
 * about edits, recordings, deletion and closing by signals. Since the page can be destroyed during
 * a wait, a coroutine that goes on using it holds a QPointer and stops once that is null.
 */
#include "app/pages/calendar/detail/calendar_entry_page.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/calendar/detail/calendar_entry_schedule_detail.h"
#include "app/services/calendar/entry/schedule_detail_plan.h"
#include "app/services/calendar/entry/schedule_link.h"
#include "app/services/system_calendar/system_calendar_operate_service.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_pressable.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "runtime/async/spawn.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kEntryPageTag = u"CalendarEntryPage";

// The veil over the body while a delete runs: a wash of the theme's text
// colour and a spinner, taking every click.
class CalendarEntrySavingOverlay final : public QWidget {
public:
    explicit CalendarEntrySavingOverlay(QWidget *parent)
        : QWidget(parent)
        , m_spinner(new NolkSpinner(this))
    {
        setObjectName(u"calendar-entry-saving"_s);
        // Nothing may fill the background first, as the translucent wash has to let the body show
        // through.
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QColor wash = nolk(this).textPrimary;
        wash.setAlphaF(0.12f);
        painter.fillRect(rect(), wash);
    }
    void resizeEvent(QResizeEvent *) override
    {
        // Centres the spinner at its preferred size: in a 400 by 300 veil, a 40 by 40 hint lands
        // at (180, 130).
        const QSize hint = m_spinner->sizeHint();
        m_spinner->setGeometry(QRect(QPoint((width() - hint.width()) / 2, (height() - hint.height()) / 2), hint));
    }

private:
    NolkSpinner *m_spinner;
};

} // namespace

// Without a system calendar service, the one from processSystemCalendar() is used. m_scheduleId is
// read from m_schedule, not from the parameter, which has been moved from by then; m_schedule
// therefore has to be declared before it. The id stays fixed for the page's life, while m_schedule
// is replaced by later replies.
CalendarEntryPage::CalendarEntryPage(CalendarSchedule schedule, std::shared_ptr<const CalendarRepository> repository,
                                     std::shared_ptr<const SystemCalendarOperateService> systemCalendar,
                                     QWidget *parent)
    : QWidget(parent)
    , m_actions(std::move(repository),
                systemCalendar ? std::move(systemCalendar) : CalendarEntryActions::processSystemCalendar())
    , m_schedule(std::move(schedule))
    , m_scheduleId(m_schedule.scheduleId)
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(u"calendar-entry-page"_s);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_body = new QWidget();
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    // The body's controls show no hover fills.
    m_layout->addWidget(new NolkHoverBackground(false, m_body, this), 1);
    // The overlay is a child of the body but not in its layout, so it can lie over the view;
    // placeOverlay() keeps its geometry by hand. It has to exist before the load is spawned,
    // because runLoadDetail() calls rebuild(), which uses it.
    m_overlay = new CalendarEntrySavingOverlay(m_body);
    m_overlay->hide();
    m_body->installEventFilter(this);
    if (!isUnavailable())
        spawn(kEntryPageTag, u"load detail"_s, runLoadDetail());
    // For an unavailable schedule nothing is loaded, and this call is what makes its first view.
    rebuild();
}

CalendarEntryPage::~CalendarEntryPage() = default;

QString CalendarEntryPage::title()
{
    return S::current().calendarEventDetail();
}

// Puts the given widget above the body and replaces the one before; null just removes it. The old
// one goes by deleteLater(), so a handler of that very widget may still be running when this is
// called.
void CalendarEntryPage::setChrome(QWidget *chrome)
{
    if (m_chrome)
        m_chrome->deleteLater();
    m_chrome = chrome;
    if (chrome)
        m_layout->insertWidget(0, chrome);
}

// False during a load and after a failed one as well, so an edit does not start from a schedule
// whose detail was not fetched.
bool CalendarEntryPage::canEdit() const
{
    return !isUnavailable() && !m_schedule.isReadOnly && !m_loadingDetail && !m_detailError && !m_saving;
}

bool CalendarEntryPage::isUnavailable() const
{
    return calendarScheduleUnavailable(m_schedule);
}

void CalendarEntryPage::requestEdit()
{
    if (canEdit())
        Q_EMIT editRequested(m_schedule);
}

// Ignored during a delete, since runDelete() calls finish() itself when it is through. The false
// means that no scheduleDeleted goes out.
void CalendarEntryPage::requestClose()
{
    if (!m_saving)
        finish(false);
}

// A load already running is left to finish, so repeated presses do not start a second one.
void CalendarEntryPage::reloadDetail()
{
    if (!m_loadingDetail)
        spawn(kEntryPageTag, u"load detail"_s, runLoadDetail());
}

void CalendarEntryPage::generateAiSuggestion()
{
    spawn(kEntryPageTag, u"AI suggestion"_s, runTriggerAiSuggestion());
}

void CalendarEntryPage::loadFocusDeep()
{
    spawn(kEntryPageTag, u"deep preparation"_s, runLoadFocusDeep(m_schedule.scheduleId));
}

// m_saving is still false while the question is open, so this check alone does not rule out a
// second question; runDelete() checks again after the answer.
void CalendarEntryPage::deleteSchedule()
{
    if (!m_saving)
        spawn(kEntryPageTag, u"delete"_s, runDelete());
}

// Clears the old error and shows the skeleton before it waits. Schedule and error are taken
// separately from the result: without a schedule, m_schedule keeps its former value, and an error
// then decides which view rebuild() makes.
QCoro::Task<> CalendarEntryPage::runLoadDetail()
{
    const QPointer<CalendarEntryPage> self(this);
    m_loadingDetail = true;
    m_detailError.reset();
    rebuild();
    QCoro::Task<CalendarEntryDetailResult> loading = m_actions.loadScheduleDetail(m_scheduleId);
    CalendarEntryDetailResult result = co_await std::move(loading);
    if (!self)
        co_return;
    m_loadingDetail = false;
    m_detailError = result.errorMessage;
    if (result.schedule)
        m_schedule = std::move(*result.schedule);
    rebuild();
    // Deep preparation follows by itself just for a freshly returned schedule of type 1 whose
    // brief has status 2. It comes after the rebuild, so the detail is already on show while it
    // loads.
    if (result.schedule && m_schedule.type == 1 && m_schedule.meetingBrief && m_schedule.meetingBrief->status == 2)
        spawn(kEntryPageTag, u"deep preparation"_s, runLoadFocusDeep(m_schedule.scheduleId));
}

// The id is taken by value, so the coroutine keeps its own copy even if m_schedule is replaced
// during the wait.
QCoro::Task<> CalendarEntryPage::runLoadFocusDeep(QString scheduleId)
{
    const QPointer<CalendarEntryPage> self(this);
    m_loadingDeep = true;
    rebuild();
    QCoro::Task<CalendarFocusDeepResult> loading = m_actions.fetchFocusDeep(std::move(scheduleId));
    CalendarFocusDeepResult result = co_await std::move(loading);
    if (!self)
        co_return;
    m_loadingDeep = false;
    // A failed load keeps what the card had, silently.
    if (result.focusDeep)
        m_focusDeep = std::move(result.focusDeep);
    rebuild();
}

// Does nothing while a request is running or when the schedule has no id. The flag is set before
// the wait, so a second press ends at the first check.
QCoro::Task<> CalendarEntryPage::runTriggerAiSuggestion()
{
    if (m_generatingAi || m_schedule.scheduleId.isEmpty())
        co_return;
    const QPointer<CalendarEntryPage> self(this);
    m_generatingAi = true;
    rebuild();
    QCoro::Task<CalendarScheduleResult> asking = m_actions.triggerAiSuggestion(m_schedule.scheduleId);
    CalendarScheduleResult result = co_await std::move(asking);
    if (!self)
        co_return;
    m_generatingAi = false;
    // A schedule that comes with an error counts as a failure too and is not taken over. The flag
    // is cleared and the view rebuilt first, so the message appears over a page that can ask
    // again.
    if (!result.schedule || result.errorMessage) {
        rebuild();
        showMessage(result.errorMessage.value_or(S::of(this).calendarAiSuggestionFailed()));
        co_return;
    }
    m_schedule = std::move(*result.schedule);
    rebuild();
}

// Asks for the scope, deletes on the server, then writes the change to the system calendar. An
// empty id or a question left unanswered ends it with nothing changed.
QCoro::Task<> CalendarEntryPage::runDelete()
{
    if (m_schedule.scheduleId.isEmpty())
        co_return;
    const QPointer<CalendarEntryPage> self(this);
    // The schedule as it was asked about: a reply that lands meanwhile changes nothing of it.
    const CalendarSchedule target = m_schedule;
    // Both questions answer with the same scope numbers: 1, 2 or 3 for a repeating schedule, 3 for
    // a single one, and none when declined.
    QCoro::Task<std::optional<int>> asking
        = target.isRepeat ? pickRecurringDeleteType() : confirmSingleScheduleDelete();
    const std::optional<int> scope = co_await std::move(asking);
    // m_saving is looked at again because another delete may have begun while this question was
    // open.
    if (!self || !scope || m_saving)
        co_return;
    // From here the overlay covers the body, the chrome is disabled, and requestEdit(),
    // requestClose() and deleteSchedule() do nothing until the flag is cleared.
    m_saving = true;
    rebuild();
    QCoro::Task<CalendarActionResult> deleting
        = m_actions.deleteSchedule(*scope, target.scheduleId, target.scheduleRuleId);
    const CalendarActionResult result = co_await std::move(deleting);
    if (!self)
        co_return;
    if (!result.ok) {
        m_saving = false;
        rebuild();
        showMessage(result.localizedErrorMessage().value_or(S::of(this).calendarDeleteFailed()));
        co_return;
    }
    // The server's delete stands whatever the system calendar does: the page
    // finishes either way, and says so when the write-back failed. It stays
    // inert meanwhile, so that the gone schedule cannot be deleted again.
    const bool writes = CalendarEntryActions::writesSystemCalendar(target.isRepeat, target.isSysSync, false, *scope);
    QCoro::Task<bool> writing
        = m_actions.syncSystemCalendarAfterMutation(target.isRepeat, target.isSysSync, false, result.content, *scope);
    const bool written = co_await std::move(writing);
    if (!self)
        co_return;
    m_saving = false;
    // The message has to come before finish(), after which the page may be gone. Checking writes
    // as well keeps a false result from raising a message when no write was due.
    if (writes && !written)
        showMessage(S::of(this).calendarSystemCalendarDeleteWriteBackFailed());
    finish(true);
}

// A confirmation gives 3. Both a refusal (false) and a closed dialog (no value) become none, so
// runDelete() stops in either case.
QCoro::Task<std::optional<int>> CalendarEntryPage::confirmSingleScheduleDelete()
{
    const S s = S::of(this);
    NolkConfirmationDialogOptions options;
    options.title = s.calendarDeleteEventConfirmTitle();
    options.message = s.calendarDeleteConfirmMessage();
    options.confirmLabel = s.calendarDelete();
    options.confirmVariant = NolkButtonVariant::danger;
    options.cancelLabel = s.calendarCancel();
    QCoro::Task<std::optional<bool>> asking = showNolkConfirmationDialog(this, options);
    const std::optional<bool> confirmed = co_await std::move(asking);
    co_return confirmed.value_or(false) ? std::optional<int>(3) : std::nullopt;
}

// Offers three scopes and a cancel button, one below the other. A scope button pops the route with
// its number, so "this and future" comes back as 2; cancel and the panel's close button dismiss it
// without a value. Nothing of the page is read after the wait, so no guard is held here.
QCoro::Task<std::optional<int>> CalendarEntryPage::pickRecurringDeleteType()
{
    const NolkDialogBuilder build = [](NolkDialogRoute &route) -> QWidget * {
        const S s = S::current();
        auto *buttons = new QWidget();
        auto *column = new QVBoxLayout(buttons);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(int(nolkSpace(buttons).stackRelated()));
        struct Choice {
            QString label;
            NolkButtonVariant variant;
            QString key;
            std::optional<int> answer;
        };
        const QList<Choice> choices {
            {s.calendarDeleteThisOnly(), NolkButtonVariant::danger, u"calendar-delete-this-only"_s, 1},
            {s.calendarDeleteThisAndFuture(), NolkButtonVariant::danger, u"calendar-delete-this-and-future"_s, 2},
            {s.calendarDeleteAllInSeries(), NolkButtonVariant::danger, u"calendar-delete-all"_s, 3},
            {s.calendarCancel(), NolkButtonVariant::secondary, u"calendar-delete-cancel"_s, std::nullopt},
        };
        NolkButton *first = nullptr;
        for (const Choice &choice : choices) {
            auto *button = new NolkButton(choice.label, buttons);
            button->setObjectName(choice.key);
            button->setVariant(choice.variant);
            button->setSize(NolkControlSize::sm);
            button->setFullWidth(true);
            button->setFocusPolicy(Qt::StrongFocus);
            const std::optional<int> answer = choice.answer;
            // The route is captured by reference and so has to outlive the buttons; the answer is
            // copied, as the list of choices ends with the builder.
            button->setOnPressed([&route, answer] {
                if (answer)
                    route.popWith(*answer);
                else
                    route.dismiss();
            });
            column->addWidget(button);
            if (!first)
                first = button;
        }
        NolkDesktopDialogPanelParams params;
        params.title = new NolkDesktopDialogPanelTitle(s.calendarDeleteRecurringConfirmTitle());
        params.onClose = [&route] { route.dismiss(); };
        params.body = buttons;
        params.width = NolkDesktopDialogWidth::narrow;
        params.fitContent = true;
        auto *panel = new NolkDesktopDialogPanel(std::move(params));
        panel->setObjectName(u"calendar-delete-recurring-dialog"_s);
        if (first) {
            // The keyboard starts on the first choice once the dialog is up.
            const QPointer<NolkButton> focus(first);
            // The button is also the timer's context, so the call is dropped if the dialog is
            // destroyed before the event loop turns.
            QTimer::singleShot(0, first, [focus] {
                if (focus)
                    focus->setFocus(Qt::TabFocusReason);
            });
        }
        return panel;
    };
    NolkDialogRoute::Setup setup;
    setup.barrierDismissible = true;
    setup.frame = NolkDialogRoute::Frame::padded;
    // The route is limited to the same narrow width that the panel asks for.
    setup.maxWidth = resolveNolkDialogPanelLayout(NolkDesktopDialogWidth::narrow).width;
    const std::optional<QVariant> answer = co_await NolkDialogRoute::present(this, build, setup);
    co_return nolkDialogResultAs<int>(answer);
}

// A refused link is the one outcome told to the user; the others pass without a message.
QCoro::Task<> CalendarEntryPage::runOpenUrl(QString url)
{
    const QPointer<CalendarEntryPage> self(this);
    QCoro::Task<ScheduleLinkOpen> opening = openScheduleLink(std::move(url));
    const ScheduleLinkOpen opened = co_await std::move(opening);
    if (self && opened == ScheduleLinkOpen::refused)
        showMessage(S::of(this).calendarLinkRefused());
}

// Ends the page. After a delete, scheduleDeleted goes out before closeRequested, so a host can
// drop the schedule from its own data before it closes the page.
void CalendarEntryPage::finish(bool changed)
{
    const QPointer<CalendarEntryPage> self(this);
    if (changed)
        Q_EMIT scheduleDeleted(m_scheduleId);
    // A host may drop the page on the first signal.
    if (self)
        Q_EMIT closeRequested();
}

void CalendarEntryPage::showMessage(const QString &text)
{
    showNolkToast(this, text);
}

// Focus and scroll position must be read before the old view is deleted and put back after the new
// one is in the layout. Anything the view shows is handed to its constructor, so a changed flag or
// schedule becomes visible only through this call.
void CalendarEntryPage::rebuild()
{
    // The view is made again from the state; the keyboard's place and the
    // scroll position stay where they were.
    QString focused;
    // The widget itself will be gone, so its object name is what is remembered. A control without
    // a name loses the focus.
    if (QWidget *focus = QApplication::focusWidget(); focus && m_view && m_view->isAncestorOf(focus))
        focused = focus->objectName();
    // Stays 0 unless the old view is the detail itself, so a detail that follows the skeleton
    // starts at the top.
    int scrolled = 0;
    if (auto *detail = qobject_cast<CalendarEntryScheduleDetail *>(m_view.data()))
        scrolled = detail->scrollArea()->verticalScrollBar()->value();
    if (m_view)
        delete m_view.data();

    const QPointer<CalendarEntryPage> self(this);
    // The order decides when several states hold: loading comes before the rest, and an
    // unavailable schedule offers closing even if its load failed too.
    if (m_loadingDetail) {
        m_view = new CalendarScheduleDetailSkeleton(m_body);
    } else if (isUnavailable()) {
        m_view = new CalendarScheduleDetailUnavailable(
            [self] {
                if (self)
                    self->finish(false);
            },
            m_body);
    } else if (m_detailError) {
        m_view = new CalendarScheduleDetailLoadFailed(
            [self] {
                if (self)
                    self->reloadDetail();
            },
            m_body);
    } else {
        // The callbacks read m_schedule when they are called, not when the view is made, and do
        // nothing once the page is gone.
        CalendarEntryScheduleDetailActions actions;
        actions.onStartRecording = [self] {
            if (self)
                Q_EMIT self->recordRequested(self->m_schedule);
        };
        actions.onOpenRelatedMeeting = [self](const QString &meetingId, const QString &title) {
            // A related meeting without an id cannot be opened, so the press is ignored.
            if (self && !meetingId.isEmpty())
                Q_EMIT self->openMeetingRequested(meetingId, title);
        };
        actions.onOpenUrl = [self](const QString &url) {
            if (self)
                spawn(kEntryPageTag, u"open link"_s, self->runOpenUrl(url));
        };
        actions.onGenerateAi = [self] {
            if (self)
                self->generateAiSuggestion();
        };
        actions.onLoadFocusDeep = [self] {
            if (self)
                self->loadFocusDeep();
        };
        actions.onDelete = [self] {
            if (self)
                self->deleteSchedule();
        };
        auto *detail = new CalendarEntryScheduleDetail(m_schedule, m_focusDeep, m_loadingDeep, m_generatingAi, m_saving,
                                                       std::move(actions), m_body);
        m_view = detail;
    }
    m_bodyLayout->addWidget(m_view);
    if (auto *detail = qobject_cast<CalendarEntryScheduleDetail *>(m_view.data()); detail && scrolled > 0) {
        // Once laid out: the new content has no height before.
        const QPointer<QScrollBar> bar(detail->scrollArea()->verticalScrollBar());
        // A scroll bar clamps its value to its range. With a remembered 240 and a range still 0 to
        // 0, setting it now would give 0; queued until after the layout it gives 240, or the new
        // maximum, say 200, if the content has become shorter.
        QMetaObject::invokeMethod(
            bar,
            [bar, scrolled] {
                if (bar)
                    bar->setValue(scrolled);
            },
            Qt::QueuedConnection);
    }
    if (!focused.isEmpty()) {
        // The control may be missing from the new view or take no focus now; then the focus is
        // left alone.
        if (auto *again = m_view->findChild<QWidget *>(focused); again && again->focusPolicy() != Qt::NoFocus)
            again->setFocus(Qt::OtherFocusReason);
    }
    m_overlay->setVisible(m_saving);
    // The new view was added to the body after the overlay and so stacks above it; without the
    // raise in here it would cover the veil and take the clicks.
    placeOverlay();
    // The chrome lies outside the body, where the overlay does not reach, so it is disabled
    // instead.
    if (m_chrome)
        m_chrome->setEnabled(!m_saving);
    // Emitted last, so a listener that calls canEdit() sees the finished state and nothing here
    // touches the page afterwards.
    Q_EMIT stateChanged();
}

void CalendarEntryPage::placeOverlay()
{
    m_overlay->setGeometry(m_body->rect());
    m_overlay->raise();
}

void CalendarEntryPage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Views re-read their texts on a change of language: the detail is made again in it.
    if (event->type() == QEvent::LanguageChange)
        rebuild();
}

void CalendarEntryPage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), nolk(this).backgroundSurface);
}

// The body is sized by the page's layout and also changes when chrome is added or removed, so its
// own resize is watched rather than the page's. The event is passed on, not consumed.
bool CalendarEntryPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_body && event->type() == QEvent::Resize)
        placeOverlay();
    return QWidget::eventFilter(watched, event);
}

} // namespace nolk
