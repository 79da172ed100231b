/*
 * Drives the calendar's event composer dialog as a user would, with clicks and keys, and checks
 * the requests that reach the fake server. The fixture opens the dialog as a task, whose result
 * stays empty until the dialog ends, so tests wait on that result rather than on widgets. A fake
 * clock fixes the default times and keeps toasts on screen. Saves run asynchronously, and the
 * write-back to the system calendar goes through a service that a test can hold and release. The
 * last test uses the compact month calendar without a dialog.
 */
#include "app/generated/l10n/l10n.h"
#include "app/pages/calendar/composer/calendar_composer_pickers.h"
#include "app/pages/calendar/composer/calendar_event_composer.h"
#include "app/services/calendar/composer/calendar_event_composer_controller.h"
#include "app/services/calendar/entry/calendar_entry_actions.h"
#include "app/services/system_calendar/desktop_system_calendar_bridge.h"
#include "app/services/system_calendar/system_calendar_operate_service.h"
#include "app/theme/design_style/nolk_design_style_catalog.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_switch.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/toast_texts.h"
#include "tests/unit/calendar/calendar_service_test_support.h"

#include <QtCore/QJsonArray>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include <coroutine>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// Where a held write-back waits; opening it resumes the waiter on a later turn.
struct WriteBackGate {
    // Starts open, so a write-back answers at once unless the test calls hold().
    bool open = true;
    // Room for one waiter: a second write-back held at the same time would overwrite the first
    // handle, which would then never resume.
    std::coroutine_handle<> waiter;
};

// Holds the gate by pointer: a coroutine's promise may copy what it awaits.
struct WriteBackGateAwaiter {
    std::shared_ptr<WriteBackGate> gate;

    // With the gate open the coroutine goes on without suspending, so no waiter is stored.
    bool await_ready() const noexcept { return gate->open; }
    void await_suspend(std::coroutine_handle<> handle) const noexcept { gate->waiter = handle; }
    void await_resume() const noexcept { }
};

// The system calendar's write-back, held until the test lets it answer.
class HeldOperateService final : public SystemCalendarOperateService {
public:
    // The analytics callbacks take any arguments and do nothing, so no events are reported from
    // these tests.
    HeldOperateService()
        : SystemCalendarOperateService(DesktopSystemCalendarBridge::instance(),
                                       SystemCalendarOperateAnalytics {[](auto &&...) {}, [](auto &&...) {}})
    {
    }

    // Records the call before it waits, so a test can see that the write-back was reached while
    // its answer is still held.
    QCoro::Task<SystemCalendarOperateResult> operate(QJsonValue data, bool isUpdate) const override
    {
        calls->append({data, isUpdate});
        // Built apart: GCC 12 destroys a temporary in a co_await operand twice.
        const WriteBackGateAwaiter held {gate};
        co_await held;
        co_return SystemCalendarOperateResult {true, u"ok"_s, 1, 0};
    }
    void hold() const { gate->open = false; }
    void release() const
    {
        // Opened before the waiter resumes, so a write-back that starts in between passes straight
        // through.
        gate->open = true;
        // The exchange empties the slot, so a second release() can't resume the same coroutine
        // twice. The queued call runs the waiter from the event loop and not inside release().
        if (const std::coroutine_handle<> waiter = std::exchange(gate->waiter, {}))
            QMetaObject::invokeMethod(
                qApp, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }

    // Both members are shared pointers because operate(), hold() and release() are const and still
    // change what they point to.
    std::shared_ptr<QList<std::pair<QJsonValue, bool>>> calls = std::make_shared<QList<std::pair<QJsonValue, bool>>>();
    std::shared_ptr<WriteBackGate> gate = std::make_shared<WriteBackGate>();
};

// Owns the window, the clock and the held service. The dialog's parent is the window, and its
// actions share the service.
class CalendarEventComposerDialogTest : public CalendarServiceTest {
protected:
    void SetUp() override
    {
        CalendarServiceTest::SetUp();
        // Toasts stay until dismissed, and the composer opens at a known time.
        clock.emplace(calendarLocal(2025, 6, 2, 14, 40));
        // Styles and themes are cached across tests, so both caches are cleared before the window
        // takes its theme.
        NolkDesignStyleCatalog::resetForTesting();
        NolkTheme::clearCacheForTesting();
        window = std::make_unique<QWidget>();
        NolkThemeScope::install(window.get(), NolkTheme::cached(Brightness::Light, NolkThemeStyle::classic));
        window->resize(1200, 900);
        window->show();
        window->activateWindow();
        // The tests check keyboard focus, which needs an active window. If activation fails, the
        // set-up stops here.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        operate = std::make_shared<HeldOperateService>();
    }
    // The order matters: dialogs and toasts are dismissed and settled while their window still
    // exists, then the window goes, and the clock is put back after them.
    void TearDown() override
    {
        dismissAllNolkDialogs();
        dismissAllNolkToasts();
        settle();
        window.reset();
        NolkTheme::clearCacheForTesting();
        clock.reset();
        CalendarServiceTest::TearDown();
    }

    // The outer optional is filled when the dialog ends. The inner one holds the action's result
    // and is empty after a cancel, so has_value() on the outer one means closed and not saved.
    std::shared_ptr<std::optional<std::optional<CalendarActionResult>>>
    open(std::optional<CalendarSchedule> editing = std::nullopt, std::optional<QDate> day = QDate(2025, 6, 4))
    {
        CalendarEventComposerOptions options;
        options.editingSchedule = std::move(editing);
        options.initialDate = day;
        // The composer gets the fixture's own write-back service, so operate->calls shows whatever
        // it sends to the system calendar.
        options.actions = std::make_shared<const CalendarEntryActions>(service, operate);
        auto result = startTask(showCalendarEventComposerDialog(window.get(), service, std::move(options)));
        settle();
        return result;
    }
    // Loads the schedule the way the app does. A timeout or a missing schedule gives a
    // default-constructed one, so the caller's own checks must catch it.
    CalendarSchedule detail(const QString &id)
    {
        const std::optional<CalendarScheduleResult> loaded = test::waitFor(service->fetchScheduleDetail(id));
        return loaded && loaded->schedule ? *loaded->schedule : CalendarSchedule {};
    }
    // In the newest open dialog that has one: a closed dialog may not be deleted yet.
    CalendarEventComposer *composer() const { return find<CalendarEventComposer>(u"calendar-event-composer"_s); }
    // Walks the open dialogs from newest to oldest, which lets the same call reach a popover or a
    // scope question on top of the composer. Returns null when none has a child of that type and
    // name.
    template<typename W = QWidget>
    W *find(const QString &key) const
    {
        const QList<NolkDialogRoute *> routes = NolkDialogRoute::openRoutes();
        for (auto route = routes.rbegin(); route != routes.rend(); ++route) {
            if (W *found = (*route)->findChild<W *>(key))
                return found;
        }
        return nullptr;
    }
    // Asks the window for its focus widget, which Qt remembers even while another window is
    // active.
    QWidget *focused() const { return window->focusWidget(); }
    void typeTitle(const QString &text)
    {
        QLineEdit *edit = composer()->titleField()->lineEdit();
        // The selection makes the typed text replace the old title instead of adding to it.
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    static void click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }
    // Does no more than click. The save goes on afterwards, so the caller has to wait or settle
    // before it checks anything.
    void save() { click(find(u"calendar-event-composer-save"_s)); }
    // Filters by method because loading a schedule's detail also leaves requests under this
    // prefix.
    QList<RecordedRequest> writes(QByteArrayView method) const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest &request : requestsUnder(FakeCalendarService::kSchedulePrefix)) {
            if (request.method == method)
                found.append(request);
        }
        return found;
    }
    std::optional<ScopedFakeClock> clock;
    std::unique_ptr<QWidget> window;
    std::shared_ptr<HeldOperateService> operate;
};

TEST_F(CalendarEventComposerDialogTest, CreatesAScheduleOnTheChosenDayAtTheNextHalfHour)
{
    const auto result = open();
    ASSERT_NE(composer(), nullptr);
    EXPECT_EQ(find<NolkDesktopDialogPanel>(u"calendar-event-composer-dialog"_s)->isVisible(), true);
    EXPECT_EQ(composer()->timeButton(true)->objectName(), u"m03-composer-start-time");
    // The clock says 14:40, so the next half hour is 15:00, placed on 4 June, the day passed to
    // open(), and not on the clock's 2 June.
    EXPECT_EQ(composer()->controller()->state().start(), calendarLocal(2025, 6, 4, 15));
    EXPECT_EQ(focused(), composer()->titleField()->lineEdit())
        << "the title takes the keyboard, not " << (focused() ? focused()->metaObject()->className() : "none");
    const S text = S::current();
    EXPECT_TRUE(composer()->dateButton(true)->semanticLabel().startsWith(text.calendarComposerStart()));
    EXPECT_TRUE(composer()->timeButton(false)->semanticLabel().startsWith(text.calendarComposerEnd()));
    EXPECT_EQ(composer()->repeatRow()->semanticLabel(), text.calendarRepeat() + u", "_s + text.calendarRepeatNone());
    typeTitle(u"Planning"_s);
    composer()->locationField()->setText(u"Room 4"_s);
    save();
    // The result arrives after the request has been answered, so the recorded POST can be read
    // from here on.
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    ASSERT_TRUE(result->value().has_value());
    EXPECT_TRUE(result->value()->ok);
    const QList<RecordedRequest> posts = writes("POST");
    ASSERT_EQ(posts.size(), 1);
    const QJsonObject body = posts.first().json().object();
    EXPECT_EQ(body.value(u"title"_s), u"Planning"_s);
    EXPECT_EQ(body.value(u"startDate"_s), u"2025-06-04"_s);
    EXPECT_EQ(body.value(u"startTime"_s), u"15:00:00"_s);
    // No end was chosen, so it lies one hour after the start: 15:00 gives 16:00.
    EXPECT_EQ(body.value(u"endTime"_s), u"16:00:00"_s);
    EXPECT_EQ(body.value(u"isRemind"_s), true);
    // The default reminder of 5. Other tests compare against it to prove that a value was chosen
    // or kept.
    EXPECT_EQ(body.value(u"remindTime"_s), 5);
    EXPECT_EQ(body.value(u"isRepeat"_s), false);
    EXPECT_EQ(body.value(u"locationInfo"_s).toObject().value(u"name"_s), u"Room 4"_s);
    EXPECT_TRUE(operate->calls->isEmpty()) << "a create writes nothing back";
    EXPECT_TRUE(NolkDialogRoute::openRoutes().isEmpty());
}

TEST_F(CalendarEventComposerDialogTest, AMissingTitleOrAnEndBeforeTheStartSendsNothing)
{
    const auto result = open();
    save();
    settle();
    EXPECT_EQ(composer()->titleField()->captionText()->text(), S::current().calendarComposerMissingTitle());
    // The missing title is reported twice, under the field and in a toast.
    EXPECT_EQ(toastTextsOnScreen(), QStringList {S::current().calendarComposerMissingTitle()});
    typeTitle(u"T"_s);
    EXPECT_FALSE(composer()->controller()->state().titleError()) << "typing clears it";
    // The start is 15:00 on the same day, so an end at 09:00 lies before it. The title is filled
    // by now, which leaves the range as the one reason to refuse.
    composer()->controller()->state().pickTime(false, QTime(9, 0));
    // The state was changed directly and not through a picker, so the controller has to announce
    // it.
    composer()->controller()->notifyChanged();
    save();
    settle();
    EXPECT_TRUE(composer()->rangeErrorText()->isVisible());
    EXPECT_EQ(composer()->rangeErrorText()->text(), S::current().calendarInvalidRange());
    // Covers both refused saves, since neither may have sent a request.
    EXPECT_TRUE(writes("POST").isEmpty());
    EXPECT_FALSE(result->has_value());
}

TEST_F(CalendarEventComposerDialogTest, AnEditOfARepeatingScheduleAsksItsScopeAndSendsIt)
{
    // Each button's key is paired with the modifyType it must send.
    struct Case {
        QString key;
        int scope;
    };
    for (const Case &c : {Case {u"calendar-modify-this-only"_s, 1}, Case {u"calendar-modify-this-and-future"_s, 2},
                          Case {u"calendar-modify-all"_s, 3}}) {
        const auto result = open(detail(u"mon-1"_s));
        typeTitle(u"Weekly sync"_s);
        save();
        ASSERT_TRUE(waitUntil([&] { return find(c.key) != nullptr; })) << c.scope;
        // The save counts as running while the scope question is open, although no request has
        // gone out yet.
        EXPECT_TRUE(composer()->controller()->saving());
        click(find(c.key));
        ASSERT_TRUE(waitUntil([&] { return result->has_value(); })) << c.scope;
        ASSERT_TRUE(result->value().has_value());
        // Requests add up over the loop, so the newest PUT belongs to this round.
        const RecordedRequest put = writes("PUT").last();
        EXPECT_EQ(put.query.queryItemValue(u"modifyType"_s), QString::number(c.scope));
        // The rule's id goes along with every scope, including the one for this occurrence alone.
        EXPECT_EQ(put.json().object().value(u"scheduleRuleId"_s), u"rule-mon"_s);
        EXPECT_EQ(put.json().object().value(u"title"_s), u"Weekly sync"_s);
    }
    // One PUT for each of the three rounds. The cancelled round below is measured against this
    // number.
    EXPECT_EQ(writes("PUT").size(), 3);

    // Cancelling the scope writes nothing and the dialog stays as it was.
    const auto result = open(detail(u"mon-1"_s));
    save();
    ASSERT_TRUE(waitUntil([&] { return find(u"calendar-modify-cancel"_s) != nullptr; }));
    click(find(u"calendar-modify-cancel"_s));
    // Cancelling the question must end the saving state, or the dialog could not be saved again.
    ASSERT_TRUE(waitUntil([&] { return !composer()->controller()->saving(); }));
    EXPECT_EQ(writes("PUT").size(), 3);
    EXPECT_FALSE(result->has_value());
    EXPECT_NE(composer(), nullptr);
}

TEST_F(CalendarEventComposerDialogTest, AFailedSaveKeepsTheDraftAndItsRetrySavesAgain)
{
    // The schedule is not on the server yet: the first update is refused.
    CalendarSchedule ghost = detail(u"sun-8"_s);
    // The id changes in the local copy alone, so the server has nothing to update under it.
    ghost.scheduleId = u"ghost"_s;
    const auto result = open(ghost);
    typeTitle(u"Family lunch, later"_s);
    save();
    ASSERT_TRUE(waitUntil([&] { return !nolkToastsOnScreen().isEmpty(); }));
    EXPECT_EQ(toastTextsOnScreen(), QStringList {S::current().calendarComposerSaveFailedKept()});
    NolkToast *toast = nolkToastsOnScreen().first();
    ASSERT_NE(toast->action(), nullptr);
    EXPECT_FALSE(result->has_value());
    EXPECT_EQ(composer()->titleField()->text(), u"Family lunch, later"_s);
    // The failed save has ended, so the toast's action can start another one.
    EXPECT_FALSE(composer()->controller()->saving());

    // Entry 5 is sun-8, the schedule the draft came from. A copy under the id ghost lets the same
    // request succeed the second time.
    QJsonObject stored = store().schedules.at(5).toObject();
    stored.insert(u"scheduleId"_s, u"ghost"_s);
    store().schedules.append(stored);
    click(toast->action());
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    ASSERT_TRUE(result->value().has_value());
    // The refused update and its retry. The draft was not typed again in between.
    EXPECT_EQ(writes("PUT").size(), 2);
    EXPECT_EQ(writes("PUT").first().query.queryItemValue(u"modifyType"_s), u"3"_s) << "no scope asked, the whole";
    EXPECT_TRUE(nolkToastsOnScreen().isEmpty()) << "the failure's toast goes with the success";
}

TEST_F(CalendarEventComposerDialogTest, CancelWhileAFailureToastShowsRemovesIt)
{
    CalendarSchedule ghost = detail(u"sun-8"_s);
    ghost.scheduleId = u"ghost"_s;
    const auto result = open(ghost);
    save();
    ASSERT_TRUE(waitUntil([&] { return !nolkToastsOnScreen().isEmpty(); }));
    click(find(u"calendar-event-composer-cancel"_s));
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    // The dialog ended, but without an action result: the outer optional is set and the inner one
    // is empty.
    EXPECT_FALSE(result->value().has_value());
    // The toast would not run out by itself under the fake clock, so its absence shows that Cancel
    // removed it.
    EXPECT_TRUE(nolkToastsOnScreen().isEmpty());
}

TEST_F(CalendarEventComposerDialogTest, AnEditOfTheTitleAloneSendsTheSchedulesOwnRepeatReminderAndAttachments)
{
    QJsonObject own = store().schedules.at(5).toObject(); // sun-8, not repeating
    // Everything but the title is given a value that differs from the composer's defaults, so a
    // field that was reset instead of kept shows up in the PUT.
    own.insert(u"scheduleId"_s, u"yearly"_s);
    own.insert(u"isRepeat"_s, true);
    own.insert(u"repeatUnit"_s, u"Y"_s);
    own.insert(u"repeatTime"_s, QJsonArray {u"1"_s});
    own.insert(u"isRemind"_s, true);
    own.insert(u"remindTime"_s, 10);
    own.insert(u"remindUnit"_s, u"MM"_s);
    own.insert(u"type"_s, 2);
    own.insert(u"fileList"_s,
               QJsonArray {QJsonObject {{u"uid"_s, u"f1"_s},
                                        {u"name"_s, u"agenda.pdf"_s},
                                        {u"size"_s, 2048},
                                        {u"type"_s, u"application/pdf"_s},
                                        {u"url"_s, u"https://files.example/agenda.pdf"_s}}});
    own.insert(
        u"locationInfo"_s,
        QJsonObject {
            {u"name"_s, u"HQ"_s}, {u"location"_s, u"1 Main St"_s}, {u"longitude"_s, 13.4}, {u"latitude"_s, 52.5}});
    // The store must hold the schedule before detail() asks the server for it.
    store().schedules.append(own);
    const CalendarSchedule yearly = detail(u"yearly"_s);
    // Without the repeat flag the save would ask for no scope, and the wait for its button would
    // run out.
    ASSERT_TRUE(yearly.isRepeat);

    const auto result = open(yearly);
    EXPECT_EQ(composer()->controller()->state().repeatLabel(), S::current().calendarRepeatYearly());
    typeTitle(u"Anniversary"_s);
    save();
    ASSERT_TRUE(waitUntil([&] { return find(u"calendar-modify-all"_s) != nullptr; }));
    click(find(u"calendar-modify-all"_s));
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    const QJsonObject body = writes("PUT").last().json().object();
    EXPECT_EQ(body.value(u"title"_s), u"Anniversary"_s);
    EXPECT_EQ(body.value(u"isRepeat"_s), true);
    EXPECT_EQ(body.value(u"repeatUnit"_s), u"Y"_s);
    EXPECT_EQ(body.value(u"repeatTime"_s), (QJsonArray {u"1"_s}));
    EXPECT_EQ(body.value(u"isRemind"_s), true);
    // A new event gets 5, so 10 proves that the reminder came from the loaded schedule.
    EXPECT_EQ(body.value(u"remindTime"_s), 10);
    EXPECT_EQ(body.value(u"remindUnit"_s), u"MM"_s);
    EXPECT_EQ(body.value(u"type"_s), 2);
    ASSERT_EQ(body.value(u"fileList"_s).toArray().size(), 1);
    EXPECT_EQ(body.value(u"fileList"_s).toArray().at(0).toObject().value(u"name"_s), u"agenda.pdf"_s);
    // The coordinates go back as well, not just the name of the place.
    EXPECT_EQ(body.value(u"locationInfo"_s).toObject().value(u"longitude"_s), 13.4);
}

TEST_F(CalendarEventComposerDialogTest, TheDialogStaysInertUntilTheSystemCalendarIsWrittenBack)
{
    QJsonObject synced = store().schedules.at(5).toObject();
    synced.insert(u"scheduleId"_s, u"synced"_s);
    // This flag makes the save go on to the system calendar after the server has accepted it.
    synced.insert(u"isSysSync"_s, true);
    store().schedules.append(synced);
    // The gate must be closed before the save reaches the write-back, since an open gate lets it
    // through without waiting.
    operate->hold();

    const auto result = open(detail(u"synced"_s));
    typeTitle(u"Synced lunch"_s);
    save();
    // The call is recorded just before it waits, so a filled list means that the save now stands
    // at the gate.
    ASSERT_TRUE(waitUntil([&] { return !operate->calls->isEmpty(); }));
    EXPECT_TRUE(composer()->controller()->writingBack());
    NolkDialogRoute *route = NolkDialogRoute::openRoutes().last();
    EXPECT_FALSE(route->barrierDismissible());
    QTest::keyClick(route, Qt::Key_Escape);
    // The point lies in the corner of the route, beside the panel, so the click lands on the
    // barrier.
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(2, 2));
    click(find(u"calendar-event-composer-cancel"_s));
    settle();
    EXPECT_FALSE(result->has_value()) << "neither Escape, the barrier nor Cancel ends it";
    // Either there is no close button or it is hidden. Both leave no way to close the panel.
    EXPECT_FALSE(composer()->panel()->closeButton() && composer()->panel()->closeButton()->isVisible());

    operate->release();
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    ASSERT_TRUE(result->value().has_value());
    // The second half of a recorded call is the isUpdate flag.
    EXPECT_TRUE(operate->calls->first().second) << "an update";
    EXPECT_EQ(toastTextsOnScreen(), QStringList {S::current().calendarSyncedToSystemCalendar()});
}

TEST_F(CalendarEventComposerDialogTest, TheKeyboardReachesThePickersAndEscapeClosesThePopoverFirst)
{
    const auto result = open();
    typeTitle(u"By keyboard"_s);
    NolkButton *startTime = composer()->timeButton(true);
    startTime->setFocus(Qt::TabFocusReason);
    QTest::keyClick(startTime, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return find(u"m03-create-time-picker"_s) != nullptr; }));
    auto *list = find<ComposerTimeList>(u"m03-create-time-picker"_s);
    // The list opens with the keyboard on the row of the current start, so the arrows count from
    // 15:00.
    EXPECT_EQ(focused(), list->initialRow());
    EXPECT_EQ(list->initialRow()->label(), u"15:00"_s);
    QTest::keyClick(focused(), Qt::Key_Down);
    QTest::keyClick(focused(), Qt::Key_Down);
    // Two steps lead from 15:00 to 16:00, so the rows are half an hour apart.
    EXPECT_EQ(static_cast<ComposerPickerRow *>(focused())->label(), u"16:00"_s);
    QTest::keyClick(focused(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return find(u"m03-create-time-picker"_s) == nullptr; }));
    settle();
    EXPECT_EQ(composer()->controller()->state().start(), calendarLocal(2025, 6, 4, 16));
    // The old end was 16:00, the same as the new start. It moves to 16:30, half an hour after the
    // start.
    EXPECT_EQ(composer()->controller()->state().end(), calendarLocal(2025, 6, 4, 16, 30));

    // Escape closes the open popover and leaves the dialog.
    NolkPressable *repeat = composer()->repeatRow();
    repeat->setFocus(Qt::TabFocusReason);
    QTest::keyClick(repeat, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return find(u"m03-create-repeat-dropdown"_s) != nullptr; }));
    QTest::keyClick(focused(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return find(u"m03-create-repeat-dropdown"_s) == nullptr; }));
    settle();
    settle();
    EXPECT_NE(composer(), nullptr);
    // Escape was meant for the popover alone. An Escape passed on to the dialog would have ended
    // it and filled the result.
    EXPECT_FALSE(result->has_value());

    // The date picker: arrows move by day and week, Enter picks.
    NolkButton *endDate = composer()->dateButton(false);
    endDate->setFocus(Qt::TabFocusReason);
    QTest::keyClick(endDate, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return find(u"m03-create-end-date-picker"_s) != nullptr; }));
    // Down adds a week and Right a day: 4 June becomes 11 June and then 12 June.
    QTest::keyClick(focused(), Qt::Key_Down);
    QTest::keyClick(focused(), Qt::Key_Right);
    QTest::keyClick(focused(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return find(u"m03-create-end-date-picker"_s) == nullptr; }));
    settle();
    // Picking a date keeps the time of day, so the end stays at 16:30.
    EXPECT_EQ(composer()->controller()->state().end(), calendarLocal(2025, 6, 12, 16, 30));

    // The reminder list: Down then Enter picks the next choice.
    NolkPressable *reminder = composer()->reminderRow();
    reminder->setFocus(Qt::TabFocusReason);
    QTest::keyClick(reminder, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return find(u"m03-create-reminder-dropdown"_s) != nullptr; }));
    // The list starts on the default of 5 minutes, and the next choice is 15.
    QTest::keyClick(focused(), Qt::Key_Down);
    QTest::keyClick(focused(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return find(u"m03-create-reminder-dropdown"_s) == nullptr; }));
    settle();
    EXPECT_EQ(composer()->controller()->state().reminder(), CalendarComposerReminder::m15);

    // Save by keyboard too.
    auto *saveButton = find<NolkButton>(u"calendar-event-composer-save"_s);
    saveButton->setFocus(Qt::TabFocusReason);
    QTest::keyClick(saveButton, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    ASSERT_TRUE(result->value().has_value());
    // The body combines what was picked by keyboard above: the start time, the end date and the
    // reminder.
    const QJsonObject body = writes("POST").last().json().object();
    EXPECT_EQ(body.value(u"startTime"_s), u"16:00:00"_s);
    EXPECT_EQ(body.value(u"endDate"_s), u"2025-06-12"_s);
    EXPECT_EQ(body.value(u"remindTime"_s), 15);
}

TEST_F(CalendarEventComposerDialogTest, PopoversOpenAtTheirControlOrInTheMiddleWithoutOne)
{
    const auto result = open();
    QWidget *anchor = composer()->dateButton(true);
    // The anchor is given as four distances, each from one edge of the window to the nearest edge
    // of the control, so right and bottom are not coordinates.
    const CalendarPopoverAnchor at = calendarEntryPopoverPosition(composer(), anchor);
    const QPoint topLeft = anchor->mapTo(window.get(), QPoint(0, 0));
    EXPECT_EQ(at.left(), topLeft.x());
    EXPECT_EQ(at.top(), topLeft.y());
    EXPECT_EQ(at.right(), window->width() - topLeft.x() - anchor->width());
    EXPECT_EQ(at.bottom(), window->height() - topLeft.y() - anchor->height());
    // Never shown and outside the window, so it has no usable place on screen.
    QWidget hidden;
    // In the window of 1200 by 900, insets of 500 and 370 on either side leave 200 by 160 in the
    // middle. A null anchor gives the same.
    EXPECT_EQ(calendarEntryPopoverPosition(composer(), &hidden), CalendarPopoverAnchor(500, 370, 500, 370));
    EXPECT_EQ(calendarEntryPopoverPosition(composer(), nullptr), CalendarPopoverAnchor(500, 370, 500, 370));

    click(anchor);
    ASSERT_TRUE(waitUntil([&] { return find(u"m03-create-date-picker"_s) != nullptr; }));
    settle();
    // The picker's parent is the panel that gets positioned, so its origin is the one to compare.
    QWidget *panel = find(u"m03-create-date-picker"_s)->parentWidget();
    const QPoint origin = panel->mapTo(window.get(), QPoint(0, 0));
    EXPECT_EQ(origin.x(), topLeft.x()) << "the left edges line up";
    EXPECT_EQ(origin.y(), topLeft.y() + anchor->height() + 8) << "8 below the button";
    // A tap beside the popover closes it without a pick.
    QTest::mouseClick(find(u"m03-composer-popover-frame"_s), Qt::LeftButton, {}, QPoint(4, 4));
    ASSERT_TRUE(waitUntil([&] { return find(u"m03-create-date-picker"_s) == nullptr; }));
    settle();
    // Still the start the composer opened with, so closing the popover picked nothing.
    EXPECT_EQ(composer()->controller()->state().start(), calendarLocal(2025, 6, 4, 15));
}

TEST_F(CalendarEventComposerDialogTest, TabReachesEveryFieldAndButtonInOrderAndStaysInTheDialog)
{
    const auto result = open();
    // Tab asks the application which widget has the keyboard.
    QApplication::setActiveWindow(window.get());
    composer()->titleField()->edit()->setFocus(Qt::OtherFocusReason);
    QStringList reached;
    // Twenty presses are more than the thirteen expected stops, so the focus has to wrap round and
    // would be seen leaving the dialog.
    for (int i = 0; i < 20; ++i) {
        QWidget *at = focused();
        // Fields take the keyboard in their edit: name them by the field around it.
        for (QWidget *w = at; w; w = w->parentWidget()) {
            const QString name = w->objectName();
            // Skips the names of inner parts and climbs on until a name that belongs to the
            // composer's own controls is found.
            if (!name.isEmpty() && !name.startsWith(u"qt_"_s) && !name.startsWith(u"nolk-"_s)) {
                reached.append(name);
                break;
            }
        }
        QTest::keyClick(at, Qt::Key_Tab);
    }
    const QStringList expected = {u"m03-create-event-title-field"_s,
                                  u"m03-create-all-day-switch"_s,
                                  u"m03-composer-start-date"_s,
                                  u"m03-composer-start-time"_s,
                                  u"m03-composer-end-date"_s,
                                  u"m03-composer-end-time"_s,
                                  u"m03-create-repeat"_s,
                                  u"m03-create-reminder"_s,
                                  u"m03-create-attendees"_s,
                                  u"m03-create-location"_s,
                                  u"m03-create-notes"_s,
                                  u"calendar-event-composer-cancel"_s,
                                  u"calendar-event-composer-save"_s};
    // Each search starts where the last key was found, which checks the order and not just the
    // presence. Other stops may lie in between.
    qsizetype from = 0;
    for (const QString &key : expected) {
        const qsizetype at = reached.indexOf(key, from);
        EXPECT_GE(at, 0) << key.toStdString() << " in " << reached.join(u", "_s).toStdString();
        // A missing key leaves the position alone, so one failure does not spoil the checks of the
        // keys after it.
        if (at >= 0)
            from = at;
    }
    // find() looks in open dialogs and nowhere else, so a name it can't find belongs to a widget
    // behind the dialog.
    for (const QString &key : reached)
        EXPECT_NE(find(key), nullptr) << key.toStdString() << " lies outside the dialog";
    EXPECT_FALSE(result->has_value());
}

TEST_F(CalendarEventComposerDialogTest, TheCompactMonthStepsAcrossYearsAndItsPeriodPickerChoosesAMonth)
{
    QList<QDate> picked;
    // Selected day, today and first weekday, then the callback for a pick. The window is the
    // parent and deletes the calendar.
    auto *calendar = new ComposerCompactCalendar(
        QDate(2026, 1, 15), QDate(2026, 1, 20), 7, [&picked](QDate day) { picked.append(day); }, window.get());
    calendar->resize(248, 320);
    calendar->show();
    const auto child = [calendar](const QString &key) { return calendar->findChild<QWidget *>(key); };
    click(child(u"m03-create-date-picker-previous-month"_s));
    // One step back from January 2026 crosses into the year before.
    EXPECT_EQ(calendar->displayedMonth(), QDate(2025, 12, 1));
    click(child(u"m03-create-date-picker-next-month"_s));
    settle();
    click(child(u"m03-create-date-picker-next-month"_s));
    settle();
    EXPECT_EQ(calendar->displayedMonth(), QDate(2026, 2, 1));
    // Six weeks of seven days.
    ASSERT_EQ(calendar->cells().size(), 42);
    EXPECT_EQ(calendar->cells().first()->day(), QDate(2026, 2, 1)) << "1 February 2026 is a Sunday";
    // February 2026 has 28 days and starts in the first cell, so index 28 is 1 March.
    EXPECT_FALSE(calendar->cells().at(28)->inMonth());
    click(calendar->cells().at(28));
    EXPECT_EQ(picked, QList<QDate> {QDate(2026, 3, 1)}) << "a day of the next month is chosen too";

    click(child(u"m03-create-date-picker-period"_s));
    settle();
    EXPECT_TRUE(calendar->periodPickerOpen());
    EXPECT_TRUE(calendar->cells().isEmpty()) << "the grid gives way to the picker";
    click(child(u"calendar-period-next-year"_s));
    settle();
    // Changing the year keeps the month, February, and leaves the picker open for choosing one.
    EXPECT_EQ(calendar->displayedMonth(), QDate(2027, 2, 1));
    click(child(u"calendar-period-month-5"_s));
    settle();
    EXPECT_EQ(calendar->displayedMonth(), QDate(2027, 5, 1));
    // Choosing the month is what closes the picker, unlike the step to the next year.
    EXPECT_FALSE(calendar->periodPickerOpen());
    click(child(u"m03-create-date-picker-today"_s));
    // Today is the date passed to the constructor, 20 January 2026, and not the fake clock's 2
    // June 2025.
    EXPECT_EQ(picked.last(), QDate(2026, 1, 20));
    EXPECT_EQ(calendar->displayedMonth(), QDate(2027, 5, 1)) << "Today does not move the month";
}

} // namespace
} // namespace nolk::test
