/*
 * Supplies the calendar page with replaceable hooks: the default set builds an entry page under a
 * header of its own and opens the event composer. Callers reach the hooks through current(), which
 * makes one shared set on first use. The entry page speaks through signals, and each is passed on
 * to a callback of the caller if that callback was set. Tests change the shared set in place, and
 * a reset writes the defaults back into it.
 */
#include "app/pages/calendar/calendar_page_seams.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/calendar/detail/calendar_entry_page.h"
#include "app/pages/calendar/month/calendar_overview_chrome.h"
#include "runtime/testing/test_hooks.h"

using namespace Qt::StringLiterals;

namespace nolk {

QString calendarPageScheduleTitle(const S &s, const QString &title)
{
    // Only an empty title is replaced; one made of spaces stays as it is.
    return title.isEmpty() ? s.calendarUntitledSchedule() : title;
}

namespace seam {
namespace {

CalendarPageNeighbourServices *calendarPageNeighbourServicesInstance = nullptr;

// The entry page's header: its title, edit while the page offers it, and close.
QWidget *entryPageWithChrome(std::shared_ptr<CalendarRepository> repository, CalendarSchedule schedule,
                             CalendarEntryPageActions actions)
{
    auto *page = new CalendarEntryPage(std::move(schedule), std::move(repository));
    auto *chrome = new CalendarInspectorChrome;
    chrome->setTitle(CalendarEntryPage::title());
    // The handlers below share this one copy, which lives as long as any of their connections
    // does.
    const auto shared = std::make_shared<CalendarEntryPageActions>(std::move(actions));
    const auto applyChrome = [page, chrome, shared] {
        // While the page saves, edit and close get empty functions, so the header starts neither
        // during a save.
        const bool usable = !page->isSaving();
        chrome->setShowEdit(page->canEdit());
        chrome->setOnEdit(usable ? std::function<void()>([page] { page->requestEdit(); }) : std::function<void()>());
        chrome->setOnClose(usable ? std::function<void()>([page] { page->requestClose(); }) : std::function<void()>());
    };
    QObject::connect(page, &CalendarEntryPage::stateChanged, chrome, applyChrome);
    // The caller's callbacks take no schedule, so the signal's argument is dropped here and in the
    // edit and record handlers.
    QObject::connect(page, &CalendarEntryPage::scheduleDeleted, page, [shared](const QString &) {
        if (shared->changed)
            shared->changed();
    });
    QObject::connect(page, &CalendarEntryPage::closeRequested, page, [shared] {
        if (shared->close)
            shared->close();
    });
    QObject::connect(page, &CalendarEntryPage::editRequested, page, [shared](const CalendarSchedule &) {
        if (shared->edit)
            shared->edit();
    });
    QObject::connect(page, &CalendarEntryPage::recordRequested, page, [shared](const CalendarSchedule &) {
        if (shared->startRecording)
            shared->startRecording();
    });
    QObject::connect(page, &CalendarEntryPage::openMeetingRequested, page,
                     [shared](const QString &meetingId, const QString &title) {
                         if (shared->openRelatedMeeting)
                             shared->openRelatedMeeting(meetingId, title);
                     });
    // Run once by hand, since stateChanged reports only later changes.
    applyChrome();
    page->setChrome(chrome);
    return page;
}

} // namespace

CalendarPageNeighbourServices CalendarPageNeighbourServices::defaults()
{
    return {
        .makeEntryPage = entryPageWithChrome,
        .showEventComposer = showCalendarEventComposerDialog,
    };
}

CalendarPageNeighbourServices &CalendarPageNeighbourServices::current()
{
    // Made on first use and then kept, so references handed out earlier stay valid.
    if (!calendarPageNeighbourServicesInstance)
        calendarPageNeighbourServicesInstance = new CalendarPageNeighbourServices(defaults());
    return *calendarPageNeighbourServicesInstance;
}

CalendarPageNeighbourServices &CalendarPageNeighbourServices::replaceForTesting()
{
    static bool pending = false;
    // Assigns into the existing set instead of making a new one, so a reference a test still holds
    // sees the defaults again.
    TestHooks::onResetOnce(pending, [] { current() = defaults(); });
    return current();
}

} // namespace seam
} // namespace nolk
