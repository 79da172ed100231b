#include "app/pages/calendar/calendar_page_seams.h"

#include "app/generated/l10n/l10n.h"
#include "app/providers/calendar/calendar_view_range.h"
#include "app/services/calendar/calendar_date_format.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_text.h"
#include "runtime/testing/test_hooks.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {

QString calendarPageScheduleTitle(const S &s, const QString &title)
{
    return title.isEmpty() ? s.calendarUntitledSchedule() : title;
}

namespace seam {
namespace {

CalendarPageNeighbourServices *calendarPageNeighbourServicesInstance = nullptr;

QCoro::Task<std::optional<CalendarActionResult>> noComposer(QWidget *, std::shared_ptr<CalendarRepository>,
                                                            std::optional<CalendarSchedule>, std::optional<QDateTime>)
{
    co_return std::nullopt;
}

QCoro::Task<> noSettings(QWidget *, std::function<void()>)
{
    co_return;
}

} // namespace

CalendarPageNeighbourServices CalendarPageNeighbourServices::defaults()
{
    return {
        .makeEntryPage = [](std::shared_ptr<CalendarRepository>, CalendarSchedule schedule,
                            CalendarEntryPageActions actions) -> QWidget * {
            return new CalendarEntryPageStandIn(std::move(schedule), std::move(actions));
        },
        .showEventComposer = noComposer,
        .showCalendarSettings = noSettings,
    };
}

CalendarPageNeighbourServices &CalendarPageNeighbourServices::current()
{
    if (!calendarPageNeighbourServicesInstance)
        calendarPageNeighbourServicesInstance = new CalendarPageNeighbourServices(defaults());
    return *calendarPageNeighbourServicesInstance;
}

CalendarPageNeighbourServices &CalendarPageNeighbourServices::replaceForTesting()
{
    static bool pending = false;
    TestHooks::onResetOnce(pending, [] { current() = defaults(); });
    return current();
}

CalendarEntryPageStandIn::CalendarEntryPageStandIn(CalendarSchedule schedule, CalendarEntryPageActions actions,
                                                   QWidget *parent)
    : QWidget(parent)
    , m_schedule(std::move(schedule))
    , m_actions(std::move(actions))
{
    setObjectName(u"calendar-entry-page-"_s + m_schedule.scheduleId);
    const S &s = S::of(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    auto *header = new QHBoxLayout;
    auto *heading = new NolkText(s.calendarEventDetail(), NolkTextVariant::title, NolkTextTone::primary,
                                 NolkTextWeight::semibold);
    header->addWidget(heading, 1);
    auto *close = new NolkIconButton(u"assets/icons/nolk/close.svg"_s, s.commonClose());
    close->setOnPressed([this] {
        if (m_actions.close)
            m_actions.close();
    });
    header->addWidget(close);
    column->addLayout(header);
    auto *title = new NolkText(calendarPageScheduleTitle(s, m_schedule.title), NolkTextVariant::body,
                               NolkTextTone::primary, NolkTextWeight::semibold);
    title->setObjectName(u"calendar-entry-title"_s);
    column->addWidget(title);
    const QString tag = calendarCurrentLocaleTag();
    auto *time = new NolkText(formatCalendarPeriodLabel(tag, m_schedule.startTime, false) + u"  "_s
                                  + m_schedule.startTime.toString(u"HH:mm"_s) + u" – "_s
                                  + m_schedule.endTime.toString(u"HH:mm"_s),
                              NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::regular);
    column->addWidget(time);
    auto *row = new QHBoxLayout;
    if (!m_schedule.isReadOnly) {
        auto *edit = new NolkButton(s.calendarEdit());
        edit->setObjectName(u"calendar-entry-edit"_s);
        edit->setVariant(NolkButtonVariant::secondary);
        edit->setOnPressed([this] {
            if (m_actions.edit)
                m_actions.edit();
        });
        row->addWidget(edit);
    }
    auto *record = new NolkButton(s.calendarStartRecordingAutoLink());
    record->setObjectName(u"calendar-entry-record"_s);
    record->setVariant(NolkButtonVariant::secondary);
    record->setOnPressed([this] {
        if (m_actions.startRecording)
            m_actions.startRecording();
    });
    row->addWidget(record);
    row->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);
    for (QWidget *control : findChildren<NolkPressable *>())
        control->setFocusPolicy(Qt::StrongFocus);
}

} // namespace seam
} // namespace nolk
