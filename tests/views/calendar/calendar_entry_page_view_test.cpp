/*
 * Drives a calendar entry's page through loading, deleting, generating suggestions and opening
 * materials, and checks the detail cards on their own. Most tests edit JSON schedules in the fake
 * store, open the page on one of them and click widgets found by object name or label. They then
 * compare the requests the backend recorded, the calls on the host channel, the page's signals and
 * the toasts. The page works asynchronously, so a test waits in the event loop before it checks a
 * result. Tests that open several pages delete each one before making the next.
 */
#include "app/generated/l10n/l10n.h"
#include "app/pages/calendar/detail/calendar_entry_page.h"
#include "app/pages/calendar/detail/calendar_entry_schedule_detail.h"
#include "app/pages/calendar/detail/schedule_detail_cards.h"
#include "app/pages/calendar/detail/schedule_markdown_text.h"
#include "app/services/system_calendar/desktop_system_calendar_bridge.h"
#include "app/services/system_calendar/system_calendar_operate_service.h"
#include "app/theme/design_style/nolk_design_style_catalog.h"
#include "app/theme/nolk_theme_context.h"
#include "app/utils/open_external_url.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "runtime/channels/binary_messenger.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_host_channel.h"
#include "tests/unit/calendar/calendar_service_test_support.h"

#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>
#include <QtGui/QAccessible>
#include <QtGui/QWindow>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// The name a screen reader would get. The tests also use it to recognise buttons and toasts by
// their text; a widget without an accessible interface gives an empty string.
QString accessibleName(QWidget *widget)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

// The entry page in a themed, shown window over the fake focus backend, and
// the host's calendar channel answering every delete with `hostAnswer`.
class CalendarEntryPageTest : public CalendarServiceTest {
protected:
    void SetUp() override
    {
        CalendarServiceTest::SetUp();
        // The style catalog and the cached themes outlive a single test, so both are cleared
        // before the window takes its theme.
        NolkDesignStyleCatalog::resetForTesting();
        NolkTheme::clearCacheForTesting();
        window = std::make_unique<QWidget>();
        NolkThemeScope::install(window.get(), NolkTheme::cached(Brightness::Light, NolkThemeStyle::classic));
        new QVBoxLayout(window.get());
        window->resize(420, 900);
        window->show();
        // windowHandle() is null until the native window exists, so it is tested first. Focus and
        // clicks need a window that is really on screen.
        ASSERT_TRUE(waitUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
        // The handler reads hostAnswer at each call, so a test can change the answer after the
        // setup has run.
        host = std::make_unique<FakeHostChannel>(DesktopSystemCalendarBridge::kChannelName.toString(),
                                                 [this](const MethodCall &) { return hostAnswer; });
        bridge = std::make_unique<DesktopSystemCalendarBridge>(BinaryMessenger::app());
        systemCalendar = std::make_shared<SystemCalendarOperateService>(*bridge);
        // Links are noted instead of opened, and returning true reports a successful launch to the
        // caller.
        ExternalUrlLauncher::setForTesting([this](const QUrl &url) {
            launched.append(url.toString());
            return true;
        });
        // A series synced with the system calendar, one synced single event,
        // and one read-only.
        const auto at = [](int day, int hour) { return calendarLocal(2025, 6, day, hour); };
        // The fields that tie a schedule to an event of the system calendar; the schedule
        // series-2, for example, gets the event id ev-series-2.
        const auto synced = [](const QString &id) {
            return QJsonObject {{u"isSysSync"_s, true},
                                {u"sysCalendarId"_s, u"cal-work"_s},
                                {u"localSystemId"_s, QString(u"ev-"_s + id)}};
        };
        // Three occurrences on 2, 3 and 4 June share one rule. The expected delete counts rest on
        // this: from series-3 onwards there are two events, in the whole series three.
        for (int day = 2; day <= 4; ++day) {
            QJsonObject extra = synced(u"series-%1"_s.arg(day));
            extra.insert(u"scheduleRuleId"_s, u"rule-sync"_s);
            extra.insert(u"isRepeat"_s, true);
            store().schedules.append(
                fakeCalendarSchedule(u"series-%1"_s.arg(day), u"Sync series"_s, at(day, 11), at(day, 12), extra));
        }
        store().schedules.append(
            fakeCalendarSchedule(u"single"_s, u"Single"_s, at(3, 15), at(3, 16), synced(u"one"_s)));
        store().schedules.append(
            fakeCalendarSchedule(u"locked"_s, u"Read only"_s, at(3, 8), at(3, 9), {{u"isReadOnly"_s, true}}));
        // Tests depend on this order: the three occurrences come first, then "single" as the last
        // but one, then "locked". Index 0 is therefore series-2, and size() - 2 is "single".
        initialSchedules = store().schedules;
    }
    // Takes things down from the top. Dialogs and toasts go first, then the window together with
    // the page it owns, then the service before the bridge it was built on, and the host channel
    // after both.
    void TearDown() override
    {
        dismissAllNolkDialogs();
        dismissAllNolkToasts();
        page.clear();
        window.reset();
        systemCalendar.reset();
        bridge.reset();
        host.reset();
        CalendarServiceTest::TearDown();
    }

    // Parses the stored schedule with this id. An unknown id gives a made-up schedule for 3 June
    // from 9 to 10, which lets a test open the page on something the server does not have.
    CalendarSchedule scheduleOf(const QString &id)
    {
        for (const QJsonValue &value : std::as_const(store().schedules)) {
            if (value.toObject().value(u"scheduleId"_s).toString() == id)
                return CalendarSchedule::fromJson(value.toObject()).value();
        }
        CalendarSchedule missing;
        missing.scheduleId = id;
        missing.startTime = calendarLocal(2025, 6, 3, 9);
        missing.endTime = calendarLocal(2025, 6, 3, 10);
        return missing;
    }

    // Opens the page on the schedule and waits until its detail settled.
    CalendarEntryPage *open(const CalendarSchedule &schedule)
    {
        // The window owns the page, while the fixture's guarded pointer turns null when a test
        // deletes it.
        page = new CalendarEntryPage(schedule, service, systemCalendar, window.get());
        window->layout()->addWidget(page);
        // New spies for each page start their counts at zero, and connecting them before the wait
        // also catches signals sent during the load.
        deleted = std::make_unique<QSignalSpy>(page.data(), &CalendarEntryPage::scheduleDeleted);
        closed = std::make_unique<QSignalSpy>(page.data(), &CalendarEntryPage::closeRequested);
        // Detail and deep preparation load separately, so both must be done. EXPECT is used
        // because ASSERT cannot stand in a function that returns a value.
        EXPECT_TRUE(waitUntil([&] { return !page->isLoadingDetail() && !page->isLoadingFocusDeep(); }));
        settle();
        return page;
    }

    // One event can post another, for example a layout pass after a rebuild, so a few rounds are
    // run. This does not wait for time to pass; results that need it go through waitUntil.
    void settle()
    {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }
    // Clicks the middle of a widget once it is visible and has a size. A null widget fails the
    // test here, so callers can pass the result of a lookup directly.
    void click(QWidget *widget)
    {
        ASSERT_NE(widget, nullptr);
        // Handling events may let the page rebuild and delete the widget. The guarded pointer then
        // turns null and the wait fails, where a plain pointer would dangle.
        const QPointer<QWidget> target(widget);
        ASSERT_TRUE(waitUntil([&] {
            settle();
            return target && target->isVisible() && !target->rect().isEmpty();
        }));
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        settle();
    }
    // Searches only below the current page and gives null when there is no page or no match, so
    // tests can also use it to show that something is absent.
    template<typename T = QWidget>
    T *find(const QString &name) const
    {
        return page ? page->findChild<T *>(name) : nullptr;
    }
    // The dialog opened last. The result of the wait is not needed, because a dialog that never
    // opens leaves the list empty and gives null.
    NolkDialogRoute *topRoute()
    {
        waitUntil([] { return !NolkDialogRoute::openRoutes().isEmpty(); });
        const QList<NolkDialogRoute *> routes = NolkDialogRoute::openRoutes();
        return routes.isEmpty() ? nullptr : routes.constLast();
    }
    // For buttons that the tests know by their translated label and not by object name; null when
    // no label matches exactly.
    NolkButton *buttonLabelled(QWidget *root, const QString &label)
    {
        for (NolkButton *button : root->findChildren<NolkButton *>()) {
            if (accessibleName(button) == label)
                return button;
        }
        return nullptr;
    }
    // Requests of every method under this path are returned, so the delete test compares the count
    // with an earlier one and checks the method itself.
    QList<RecordedRequest> deletes() const { return requestsUnder(CalendarService::kSchedulePath); }
    // Only GET requests count as loads; others under the same path are left out.
    QList<RecordedRequest> detailLoads() const
    {
        QList<RecordedRequest> loads;
        for (const RecordedRequest &request : requestsUnder(CalendarService::kDetailPath)) {
            if (request.method == "GET")
                loads.append(request);
        }
        return loads;
    }
    // Each comparison adds 0 or 1, so only deleteEvent calls on the present host are counted. A
    // new host starts again from zero.
    int hostDeletes() const
    {
        int count = 0;
        for (const MethodCall &call : host->calls())
            count += call.method == u"deleteEvent"_s;
        return count;
    }
    // A part of the toast's name is enough, so text around the message does not matter.
    bool toastSays(const QString &text) const
    {
        for (NolkToast *toast : nolkToastsOnScreen()) {
            if (accessibleName(toast).contains(text))
                return true;
        }
        return false;
    }

    std::unique_ptr<QWidget> window;
    std::unique_ptr<FakeHostChannel> host;
    // Code 0 with deleted set is the host's success; the write-back test replaces it with code 1
    // and a message.
    MethodResult hostAnswer = MethodResult::success(QVariantMap {{u"code"_s, 0}, {u"deleted"_s, true}});
    std::unique_ptr<DesktopSystemCalendarBridge> bridge;
    std::shared_ptr<SystemCalendarOperateService> systemCalendar;
    QPointer<CalendarEntryPage> page;
    std::unique_ptr<QSignalSpy> deleted;
    std::unique_ptr<QSignalSpy> closed;
    QStringList launched;
    // Kept so that a test running several cases can put the store back before each one.
    QJsonArray initialSchedules;
};

// The ways a test can answer the delete dialog. The three scopes belong to a series and confirm to
// a single event; barrier is a click beside the panel, and cancel is used with both dialogs.
enum class Answer { thisOnly, thisAndFuture, all, cancel, barrier, closeControl, confirm };

TEST_F(CalendarEntryPageTest, DeleteScopesReachTheServerAndTheSystemCalendar)
{
    const S s = S::current();
    // One run through the dialog: which schedule is opened, how the dialog is answered, which
    // deleteType the server must see and how many events the host must be asked to delete.
    struct Case {
        const char *name;
        QString scheduleId;
        Answer answer;
        std::optional<int> deleteType; // none: nothing is sent
        int hostDeletes;
    };
    // "This and later" from series-3 covers 3 and 4 June, so the host gets two deletes; the whole
    // series gives three even when opened from series-2. A single event is sent with deleteType 3,
    // like a whole series, but reaches the host once.
    const Case cases[] = {
        {"one occurrence stays off the system calendar", u"series-3"_s, Answer::thisOnly, 1, 0},
        {"this and later", u"series-3"_s, Answer::thisAndFuture, 2, 2},
        {"the whole series", u"series-2"_s, Answer::all, 3, 3},
        {"cancel", u"series-2"_s, Answer::cancel, std::nullopt, 0},
        {"a click beside the dialog", u"series-2"_s, Answer::barrier, std::nullopt, 0},
        {"the close control", u"series-2"_s, Answer::closeControl, std::nullopt, 0},
        {"a single event after one confirmation", u"single"_s, Answer::confirm, 3, 1},
        {"a single event, cancelled", u"single"_s, Answer::cancel, std::nullopt, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on the fixture's store, with a fresh host.
        store().schedules = initialSchedules;
        host.reset(); // the channel has one handler at a time
        host = std::make_unique<FakeHostChannel>(DesktopSystemCalendarBridge::kChannelName.toString(),
                                                 [this](const MethodCall &) { return hostAnswer; });
        // A toast left over from an earlier case could otherwise be taken for one of this case.
        dismissAllNolkToasts();
        // In the first round the pointer is null, and deleting null does nothing.
        delete page.data();
        // The backend's record runs on through all the cases, so each one is measured against the
        // count it began with.
        const qsizetype before = deletes().size();
        open(scheduleOf(c.scheduleId));
        ASSERT_NE(find<NolkButton>(u"calendar-entry-delete"_s), nullptr);
        click(find<NolkButton>(u"calendar-entry-delete"_s));
        NolkDialogRoute *route = topRoute();
        ASSERT_NE(route, nullptr);
        QWidget *dialog = route->content();
        switch (c.answer) {
        case Answer::thisOnly:
            // By keyboard: the first choice has the focus.
            ASSERT_TRUE(waitUntil([&] {
                return QApplication::focusWidget() == dialog->findChild<NolkButton *>(u"calendar-delete-this-only"_s);
            }));
            // The key goes to whatever has the focus and not to a button looked up by name, so
            // this works only if the dialog really placed the focus there.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            break;
        case Answer::thisAndFuture: click(dialog->findChild<NolkButton *>(u"calendar-delete-this-and-future"_s)); break;
        case Answer::all: click(dialog->findChild<NolkButton *>(u"calendar-delete-all"_s)); break;
        case Answer::cancel:
            // The series dialog has a named cancel button, while in the confirmation for a single
            // event it is found by its label.
            click(c.scheduleId == u"single"_s ? buttonLabelled(dialog, s.calendarCancel())
                                              : dialog->findChild<NolkButton *>(u"calendar-delete-cancel"_s));
            break;
        // The click goes to the route itself, near its top left corner, where the panel does not
        // reach.
        case Answer::barrier: QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(3, 3)); break;
        case Answer::closeControl: {
            // The panel builds its header again once shown: the live control is the visible one.
            NolkIconButton *close = nullptr;
            // Header buttons may be replaced while this waits, so they are looked up anew on each
            // try. If none turns up, close stays null and click() reports it.
            waitUntil([&] {
                for (NolkIconButton *button : dialog->findChildren<NolkIconButton *>(u"nolk-dialog-close"_s)) {
                    if (button->isVisible())
                        close = button;
                }
                return close != nullptr;
            });
            click(close);
            break;
        }
        case Answer::confirm: click(buttonLabelled(dialog, s.calendarDelete())); break;
        }
        ASSERT_TRUE(waitUntil([] { return NolkDialogRoute::openRoutes().isEmpty(); }));
        // Without a deleteType the answer was a refusal: the page must stay open and idle, with no
        // new request. Events are handled first so that a stray request would have a chance to
        // show.
        if (!c.deleteType) {
            settle();
            EXPECT_EQ(deletes().size(), before);
            EXPECT_EQ(closed->count(), 0);
            EXPECT_FALSE(page->isSaving());
            continue;
        }
        // Nothing below waits again. By the time the page asks to close, the server request, the
        // host's deletes and the scheduleDeleted signal must all have happened.
        ASSERT_TRUE(waitUntil([&] { return closed->count() == 1; }));
        ASSERT_EQ(deletes().size(), before + 1);
        const RecordedRequest request = deletes().last();
        EXPECT_EQ(request.method, "DELETE");
        EXPECT_EQ(request.query.queryItemValue(u"deleteType"_s), QString::number(*c.deleteType));
        // The single event belongs to no rule; a missing query item reads as an empty string,
        // which is what is compared here.
        EXPECT_EQ(request.query.queryItemValue(u"scheduleRuleId"_s),
                  c.scheduleId == u"single"_s ? QString() : u"rule-sync"_s);
        EXPECT_EQ(hostDeletes(), c.hostDeletes);
        ASSERT_EQ(deleted->count(), 1);
        // The signal carries the id of the occurrence that was opened, even when the whole series
        // was deleted.
        EXPECT_EQ(deleted->first().first().toString(), c.scheduleId);
        EXPECT_FALSE(toastSays(s.calendarSystemCalendarDeleteWriteBackFailed()));
    }
}

TEST_F(CalendarEntryPageTest, AFailedWriteBackStillFinishesAndSaysSo)
{
    // The server still accepts the delete; only the host reports a failure, so the page has to
    // finish and show the toast as well.
    hostAnswer = MethodResult::success(QVariantMap {{u"code"_s, 1}, {u"message"_s, u"event not found"_s}});
    open(scheduleOf(u"single"_s));
    click(find<NolkButton>(u"calendar-entry-delete"_s));
    click(buttonLabelled(topRoute()->content(), S::current().calendarDelete()));
    ASSERT_TRUE(waitUntil([&] { return closed->count() == 1; }));
    EXPECT_EQ(deleted->count(), 1) << "the server's delete stands: the agenda reloads";
    EXPECT_EQ(hostDeletes(), 1);
    EXPECT_TRUE(toastSays(S::current().calendarSystemCalendarDeleteWriteBackFailed()));
}

TEST_F(CalendarEntryPageTest, AFailedDeleteKeepsThePage)
{
    // The page is opened before the store is emptied. Its detail has loaded and the delete button
    // is there, but the server then no longer knows the schedule.
    open(scheduleOf(u"single"_s));
    store().schedules = QJsonArray(); // gone on the server meanwhile
    click(find<NolkButton>(u"calendar-entry-delete"_s));
    click(buttonLabelled(topRoute()->content(), S::current().calendarDelete()));
    ASSERT_TRUE(waitUntil([&] { return toastSays(u"schedule not found"_s); }));
    EXPECT_EQ(closed->count(), 0);
    EXPECT_EQ(deleted->count(), 0);
    // The system calendar must be left alone when the server refuses, or the two calendars would
    // differ.
    EXPECT_EQ(hostDeletes(), 0);
    EXPECT_FALSE(page->isSaving());
    NolkButton *remove = find<NolkButton>(u"calendar-entry-delete"_s);
    ASSERT_NE(remove, nullptr);
    EXPECT_TRUE(remove->isInteractive());
}

TEST_F(CalendarEntryPageTest, UnavailableAndFailedLoads)
{
    CalendarSchedule gone = scheduleOf(u"single"_s);
    // Only the copy handed to the page is changed. The stored schedule stays available, so the
    // unavailable view must come from that copy, without a request.
    gone.status = 3;
    open(gone);
    EXPECT_TRUE(detailLoads().isEmpty()) << "an unavailable schedule never loads";
    ASSERT_NE(find(u"calendar-detail-unavailable"_s), nullptr);
    EXPECT_FALSE(page->canEdit());
    click(find<NolkButton>(u"calendar-detail-back"_s));
    EXPECT_EQ(closed->count(), 1);
    EXPECT_EQ(deleted->count(), 0) << "going back does not reload the agenda";
    delete page.data();

    // A detail the server no longer has: the failed view, no edit, and a retry that asks again.
    open(scheduleOf(u"nowhere"_s));
    ASSERT_NE(find(u"calendar-detail-load-failed"_s), nullptr);
    EXPECT_EQ(page->detailError(), u"schedule not found"_s);
    EXPECT_FALSE(page->canEdit());
    // The unavailable page above sent no load, so this first request is the only one so far.
    EXPECT_EQ(detailLoads().size(), 1);
    click(find<NolkButton>(u"calendar-detail-retry"_s));
    // The request is recorded before its answer is handled, so the count alone is not enough: the
    // loading flag must have cleared too.
    ASSERT_TRUE(waitUntil([&] { return detailLoads().size() == 2 && !page->isLoadingDetail(); }));
    EXPECT_NE(find(u"calendar-detail-load-failed"_s), nullptr);
    delete page.data();

    // A loaded detail that turns out deleted shows the unavailable view.
    const CalendarSchedule listed = CalendarSchedule::fromJson(store().schedules.at(0).toObject()).value();
    QJsonObject flagged = store().schedules.at(0).toObject();
    flagged.insert(u"isDeleted"_s, true);
    // at() gives a copy of the stored object, so the changed one has to be put back for the
    // backend to serve it.
    store().schedules.replace(0, flagged);
    open(listed);
    // One failed load, its retry, and the load of this page.
    EXPECT_EQ(detailLoads().size(), 3);
    EXPECT_NE(find(u"calendar-detail-unavailable"_s), nullptr);
    EXPECT_FALSE(page->canEdit());
}

TEST_F(CalendarEntryPageTest, ReadOnlyAndLoadingStatesOfferNoEditOrDelete)
{
    // Built by hand because open() waits until loading is over, and the loading state is what is
    // checked here.
    page = new CalendarEntryPage(scheduleOf(u"single"_s), service, systemCalendar, window.get());
    window->layout()->addWidget(page);
    EXPECT_TRUE(page->isLoadingDetail());
    EXPECT_FALSE(page->canEdit()) << "no edit while the detail loads";
    EXPECT_NE(find(u"calendar-detail-skeleton"_s), nullptr);
    // Closing while the request runs leaves nothing behind.
    delete page.data();
    settle();
    // The request still reaches the backend although the page is gone, so an answer is on its way
    // to a receiver that no longer exists.
    ASSERT_TRUE(waitUntil([&] { return detailLoads().size() == 1; }));
    // Time for the answer to reach the dropped page.
    QTest::qWait(200);

    open(scheduleOf(u"locked"_s));
    EXPECT_FALSE(page->canEdit());
    EXPECT_EQ(find(u"calendar-entry-delete"_s), nullptr) << "a read-only schedule cannot be deleted";
    EXPECT_NE(find(u"calendar-entry-start-recording"_s), nullptr) << "but it can be recorded";
    QSignalSpy recording(page.data(), &CalendarEntryPage::recordRequested);
    click(find<NolkButton>(u"calendar-entry-start-recording"_s));
    EXPECT_EQ(recording.count(), 1);
    delete page.data();

    open(scheduleOf(u"single"_s));
    EXPECT_TRUE(page->canEdit());
    QSignalSpy editing(page.data(), &CalendarEntryPage::editRequested);
    page->requestEdit();
    ASSERT_EQ(editing.count(), 1);
    // The signal hands over the whole schedule, so the receiver can start editing without looking
    // it up again.
    EXPECT_EQ(editing.first().first().value<CalendarSchedule>().scheduleId, u"single"_s);
    // The delete button is reachable by keyboard.
    NolkButton *remove = find<NolkButton>(u"calendar-entry-delete"_s);
    ASSERT_NE(remove, nullptr);
    EXPECT_TRUE(remove->focusPolicy() & Qt::TabFocus);
    EXPECT_EQ(accessibleName(remove), S::current().calendarDeleteEvent());
}

TEST_F(CalendarEntryPageTest, AiSuggestionsReadyOrFailing)
{
    const S s = S::current();
    QJsonObject single = store().schedules.at(store().schedules.size() - 2).toObject();
    // Guards the position used above, since the tests find this schedule by counting back from the
    // end of the store.
    ASSERT_EQ(single.value(u"scheduleId"_s).toString(), u"single"_s);
    // The suggestion is planted in the stored schedule under the fake backend's own key, so that a
    // later generate request has something to return.
    single.insert(kFakeAiReadyKey.toString(),
                  QJsonObject {{u"title"_s, u"Prep"_s},
                               {u"highLightList"_s, QJsonArray {u"1. One"_s, u"12.5% more"_s, u"Plain"_s}}});
    store().schedules.replace(store().schedules.size() - 2, single);
    open(scheduleOf(u"single"_s));
    ASSERT_NE(find(u"calendar-schedule-ai-empty"_s), nullptr);
    auto *generate = find<ScheduleAiGenerateButton>(u"calendar-schedule-ai-generate"_s);
    ASSERT_NE(generate, nullptr);
    EXPECT_EQ(generate->label(), s.calendarGenerateAiSuggestion());
    click(generate);
    ASSERT_TRUE(waitUntil([&] { return !page->isGeneratingAi(); }));
    settle();
    EXPECT_EQ(find(u"calendar-schedule-ai-empty"_s), nullptr);
    // Each of the three highlights gets a dot, whether it starts with a list number, with a figure
    // like 12.5% or with plain text.
    EXPECT_EQ(page->findChildren<QWidget *>(u"calendar-schedule-ai-highlight-dot"_s).size(), 3);

    // A failing generation keeps the schedule and says why.
    delete page.data();
    QJsonObject failing = store().schedules.at(0).toObject();
    failing.insert(kFakeAiFailsKey.toString(), true);
    // The delay keeps the request running while the checks below look at the button in its loading
    // state.
    failing.insert(kFakeAiDelayKey.toString(), 200);
    store().schedules.replace(0, failing);
    open(CalendarSchedule::fromJson(failing).value());
    click(find<ScheduleAiGenerateButton>(u"calendar-schedule-ai-generate"_s));
    EXPECT_TRUE(page->isGeneratingAi());
    // Looked up again, because the page may have rebuilt its cards when the generation began.
    auto *loading = find<ScheduleAiGenerateButton>(u"calendar-schedule-ai-generate"_s);
    ASSERT_NE(loading, nullptr);
    EXPECT_EQ(loading->label(), s.calendarGenerateAiSuggestionLoading());
    EXPECT_FALSE(loading->isInteractive());
    EXPECT_DOUBLE_EQ(loading->currentOpacity(), 0.42);
    page->generateAiSuggestion(); // refused while one runs
    ASSERT_TRUE(waitUntil([&] { return toastSays(u"AI 建议生成失败，请稍后重试"_s); }));
    // One request came from the successful run above and one from this run. The call made while it
    // was running must not add a third.
    EXPECT_EQ(requestsUnder(CalendarService::kAiSuggestionPath).size(), 2);
    EXPECT_NE(find(u"calendar-schedule-ai-empty"_s), nullptr);
}

TEST_F(CalendarEntryPageTest, BriefDeepPreparationAndMaterials)
{
    QJsonObject meeting = store().schedules.at(store().schedules.size() - 2).toObject();
    // Status 2 is what makes the brief ready here; the page then loads the deep preparation and
    // leaves out the AI briefing.
    meeting.insert(u"meetingBriefData"_s, QJsonObject {{u"meetingBriefStatus"_s, 2}});
    meeting.insert(u"meetingUrl"_s, u"https://meet.example.com/x"_s);
    meeting.insert(u"remark"_s, u"Bring slides"_s);
    meeting.insert(u"fileList"_s,
                   QJsonArray {QJsonObject {{u"uid"_s, u"f1"_s},
                                            {u"name"_s, u"invite.txt"_s},
                                            {u"size"_s, 1023},
                                            {u"url"_s, u"file:///etc/passwd"_s}}});
    store().schedules.replace(store().schedules.size() - 2, meeting);
    // The deep preparation is stored by schedule id, apart from the schedule itself, and the page
    // fetches it with a request of its own.
    store().deep.insert(
        u"single"_s,
        QJsonObject {
            {u"meetingTarget"_s, QJsonObject {{u"summary"_s, u"Agree on scope"_s}}},
            {u"meetingFocus"_s, QJsonObject {{u"agendaList"_s, QJsonArray {u"Goals"_s, u"Demo"_s}}}},
            {u"riskActionList"_s, QJsonArray {QJsonObject {{u"title"_s, u"Creep"_s}, {u"action"_s, u"Park"_s}}}},
            {u"materialList"_s,
             QJsonObject {
                 {u"meetingList"_s,
                  QJsonArray {QJsonObject {{u"meetingId"_s, u"m-9"_s}, {u"meetingTitle"_s, u"Last time"_s}}}}}},
            {u"relatedTaskList"_s, QJsonArray {QJsonObject {{u"taskId"_s, u"t1"_s}, {u"status"_s, 2}}}}});
    open(scheduleOf(u"single"_s));
    const QString deepPath = CalendarService::kFocusDeepPath.toString();
    EXPECT_EQ(requestsUnder(deepPath).size(), 1) << "a ready brief loads its deep preparation once";
    EXPECT_EQ(find(u"calendar-schedule-ai-advice"_s), nullptr) << "a ready brief replaces the AI briefing";
    ASSERT_NE(find(u"calendar-schedule-deep-prep"_s), nullptr);
    auto *resources = find<ScheduleResourcesCard>(u"calendar-schedule-resources"_s);
    ASSERT_NE(resources, nullptr);
    // One row each for the file of the invitation, the meeting's web link and the earlier meeting
    // from the deep preparation, in that order; the clicks below go by these positions.
    ASSERT_EQ(resources->list()->rows().size(), 3);
    auto *tasks = find<ScheduleRelatedTasksCard>(u"calendar-schedule-related-tasks"_s);
    ASSERT_NE(tasks, nullptr);
    // The task comes without a title, so its row shows the fallback label, and its status of 2
    // shows as completed.
    EXPECT_EQ(tasks->list()->rows().first()->item().label, S::current().calendarLinkedTaskFallback());
    EXPECT_TRUE(tasks->list()->rows().first()->item().completed);

    // The cards in reading order.
    const QStringList order {u"calendar-schedule-header"_s,        u"calendar-entry-start-recording"_s,
                             u"calendar-schedule-meeting-brief"_s, u"calendar-schedule-resources"_s,
                             u"calendar-schedule-related-tasks"_s, u"calendar-schedule-notes"_s};
    QWidget *content = find(u"calendar-schedule-detail-content"_s);
    ASSERT_NE(content, nullptr);
    QStringList seen;
    // children() lists the cards in the order they were added. Children with other names are
    // skipped, so a missing, doubled or misplaced card makes the two lists differ.
    for (QObject *child : content->children()) {
        if (order.contains(child->objectName()))
            seen.append(child->objectName());
    }
    EXPECT_EQ(seen, order);

    // A link from the invitation is refused; the meeting's web link opens.
    QSignalSpy meetings(page.data(), &CalendarEntryPage::openMeetingRequested);
    // This row holds the file: address. It must end in a toast and never reach the launcher, which
    // would have noted it.
    click(resources->list()->rows().at(0));
    ASSERT_TRUE(waitUntil([&] { return toastSays(S::current().calendarLinkRefused()); }));
    EXPECT_TRUE(launched.isEmpty());
    // The card is looked up afresh before each click, so the test does not depend on the page
    // keeping the same widgets in between.
    click(find<ScheduleResourcesCard>(u"calendar-schedule-resources"_s)->list()->rows().at(1));
    ASSERT_TRUE(waitUntil([&] { return launched.size() == 1; }));
    EXPECT_EQ(launched.first(), u"https://meet.example.com/x"_s);
    click(find<ScheduleResourcesCard>(u"calendar-schedule-resources"_s)->list()->rows().at(2));
    ASSERT_EQ(meetings.count(), 1);
    EXPECT_EQ(meetings.first().at(0).toString(), u"m-9"_s);

    // The reload button asks again.
    click(find<NolkButton>(u"calendar-schedule-deep-reload"_s));
    // Waiting for the flag as well as the second request lets the reload finish before the fixture
    // is taken down.
    ASSERT_TRUE(waitUntil([&] { return requestsUnder(deepPath).size() == 2 && !page->isLoadingFocusDeep(); }));
}

TEST(ScheduleDetailCardsViewTest, CardsShowWhatTheyAreGiven)
{
    const S s = S::current();
    QWidget host;
    NolkThemeScope::install(&host, NolkTheme::cached(Brightness::Light, NolkThemeStyle::classic));
    new QVBoxLayout(&host);

    // An empty briefing without an action has no button; while generating it reads so and is dimmed.
    const ScheduleAiAdviceCard quiet(CalendarAiDetail {u"prep"_s, u" "_s, {}}, u"  "_s, false, {}, &host);
    EXPECT_EQ(quiet.generateButton(), nullptr);
    // The blank strings passed in do not count as content, so the empty view is still shown.
    EXPECT_NE(quiet.findChild<QWidget *>(u"calendar-schedule-ai-empty"_s), nullptr);
    // No action is passed here either, yet the button exists: a running generation is enough to
    // show it.
    const ScheduleAiAdviceCard busy(CalendarAiDetail {}, {}, true, {}, &host);
    ASSERT_NE(busy.generateButton(), nullptr);
    EXPECT_EQ(busy.generateButton()->label(), s.calendarGenerateAiSuggestionLoading());
    EXPECT_DOUBLE_EQ(busy.generateButton()->currentOpacity(), 0.42);

    // A highlight of a number alone is text; one with a prefix gets the prefix column.
    const ScheduleAiAdviceCard highlights(CalendarAiDetail {{}, {}, {u"1."_s, u"2. Bring **numbers**\nand charts"_s}},
                                          {}, false, {}, &host);
    const QList<ScheduleMarkdownText *> texts = highlights.findChildren<ScheduleMarkdownText *>();
    ASSERT_EQ(texts.size(), 2);
    // With nothing after the number there is no text to put beside a prefix, so "1." stays whole.
    // In the second highlight "2. " leaves the text and the bold marks are removed.
    EXPECT_EQ(texts[0]->plainText(), u"1."_s);
    EXPECT_EQ(texts[1]->plainText(), u"Bring numbers\nand charts"_s);
    EXPECT_GT(texts[1]->heightForWidth(400), texts[0]->heightForWidth(400)) << "the hard break makes a second line";

    // A brief with one item shows it as a check row and nothing else.
    CalendarFocusDeep deep;
    deep.summary = u"Agree"_s;
    const ScheduleMeetingBriefCard items(
        CalendarMeetingBrief {2, u"Summary"_s, {{u"Confirm scope"_s, true}}}, deep, false, [] {}, &host);
    EXPECT_FALSE(items.isEmptyCard());
    // The card was given both a deep preparation with a summary and a reload action, but the
    // brief's own item takes precedence and neither is shown.
    EXPECT_EQ(items.reloadButton(), nullptr);
    EXPECT_EQ(items.findChild<QWidget *>(u"calendar-schedule-deep-prep"_s), nullptr);
    const QList<ScheduleInfoListRow *> checks = items.findChildren<ScheduleInfoListRow *>();
    ASSERT_EQ(checks.size(), 1);
    EXPECT_TRUE(checks.first()->item().completed);
    const ScheduleMeetingBriefCard nothing(CalendarMeetingBrief {2, {}, {}}, std::nullopt, false, {}, &host);
    EXPECT_TRUE(nothing.isEmptyCard());
    // An empty card shrinks to nothing, so it leaves no gap between its neighbours.
    EXPECT_EQ(nothing.size(), QSize(0, 0));

    // Five attachments and a meeting link: the first three attachments; one without a url is inert.
    CalendarSchedule schedule;
    schedule.scheduleId = u"s"_s;
    // Only the first attachment has no url, so the inert row and the working rows can be compared
    // in one list.
    for (int i = 0; i < 5; ++i)
        schedule.attachments.append({u"a%1"_s.arg(i),
                                     u"file %1"_s.arg(i),
                                     10,
                                     u"image/png"_s,
                                     i == 0 ? QString() : u"https://x.test/%1"_s.arg(i),
                                     {}});
    // The sixth candidate for the list; with the limit of three rows already filled by
    // attachments, it must not appear.
    schedule.meetingSync = CalendarMeetingSync {u"m"_s, u"Last"_s, {}};
    QStringList opened;
    const ScheduleResourcesCard resources(
        schedule, std::nullopt, {}, [&opened](const QString &url) { opened.append(url); }, &host);
    ASSERT_NE(resources.list(), nullptr);
    const QList<ScheduleInfoListRow *> rows = resources.list()->rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[2]->item().label, u"file 2"_s);
    EXPECT_FALSE(rows[0]->isInteractive());
    EXPECT_TRUE(rows[1]->isInteractive());
    // The accessible name joins the label and the readable size, so the 10 bytes set above are
    // read out as "10 B".
    EXPECT_EQ(accessibleName(rows[1]), u"file 1, 10 B"_s);

    // Spaces and line breaks alone do not count as notes.
    EXPECT_TRUE(ScheduleTextCard(s.calendarNotes(), u" \n "_s, &host).isEmptyCard());
    EXPECT_TRUE(ScheduleRelatedTasksCard({}, &host).isEmptyCard());
}

} // namespace
} // namespace nolk::test
