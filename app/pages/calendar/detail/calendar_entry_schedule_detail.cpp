/*
 * Builds the widgets that show one schedule read-only, and the placeholder, unavailable and failed
 * views that can stand in for it. planScheduleDetail decides once, in the detail's constructor,
 * which parts appear; the constructor then turns that plan into widgets from top to bottom and
 * hands the page's callbacks to the buttons and cards. An empty callback tells a card that the
 * action is not on offer. Nothing here updates the content of a built widget, so a changed
 * schedule or flag needs a new one. After construction the one thing still at work is the event
 * filter, which keeps the scrolled column as wide as its viewport.
 */
#include "app/pages/calendar/detail/calendar_entry_schedule_detail.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/calendar/detail/schedule_detail_cards.h"
#include "app/services/calendar/entry/schedule_detail_plan.h"
#include "app/theme/nolk_theme_context.h"
#include "app/utils/display_helpers.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_text.h"

#include <QtCore/QEvent>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// A minimum, not a fixed width: short labels leave the values starting at the same x, while a
// longer translated label widens the column for all rows.
constexpr int kLabelColumnWidth = 64;

// Installs the layout on the widget, which must not have one yet. Fractions are dropped from both
// measures, so a padding of 12.5 becomes 12.
QVBoxLayout *paddedColumn(QWidget *widget, qreal padding, qreal spacing)
{
    auto *layout = new QVBoxLayout(widget);
    const int p = int(padding);
    layout->setContentsMargins(p, p, p, p);
    layout->setSpacing(int(spacing));
    return layout;
}

// Shared by the unavailable and failed views, which differ in texts, names and action. The object
// name goes on the inner view made here, so a lookup by name finds that child and not the class
// that wraps it.
QWidget *emptyStateView(const QString &objectName, const QString &title, const QString &message,
                        const QString &buttonLabel, const QString &buttonName, std::function<void()> action,
                        QWidget *parent)
{
    auto *view = new QWidget(parent);
    view->setObjectName(objectName);
    auto *layout = paddedColumn(view, nolkSpace(view).pageGutter(), 0);
    auto *button = new NolkButton(buttonLabel, view);
    button->setObjectName(buttonName);
    button->setVariant(NolkButtonVariant::primary);
    button->setSize(NolkControlSize::sm);
    button->setOnPressed(std::move(action));
    button->setFocusPolicy(Qt::StrongFocus);
    NolkEmptyState::Params params;
    params.icon = u"assets/icons/nolk/nav-calendar.svg"_s;
    params.title = title;
    params.message = message;
    params.action = button;
    params.layout = NolkEmptyStateLayout::list;
    params.messageMaxWidth = 240;
    // Stretches of 1 above and 2 below set the block higher than the middle: of 300 free pixels,
    // 100 go above it and 200 below.
    layout->addStretch(1);
    layout->addWidget(new NolkEmptyState(params, view));
    layout->addStretch(2);
    return view;
}

} // namespace

// There is no widget to ask for its strings here, so the current ones are used, unlike in the
// constructors below.
QString calendarScheduleDetailTimeText(const CalendarSchedule &schedule)
{
    return formatCalendarScheduleDetailTime(S::current(), schedule.startTime, schedule.endTime, schedule.isDaily,
                                            scheduleDetailLocaleTag());
}

CalendarEntryScheduleDetailHeader::CalendarEntryScheduleDetailHeader(const CalendarSchedule &schedule,
                                                                     const QString &locationText,
                                                                     const QString &timeText, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"calendar-schedule-header"_s);
    const S s = S::of(this);
    const NolkSpaceMetrics space = nolkSpace(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(int(space.stackRelated()));
    auto *title = new NolkText(calendarScheduleDisplayTitle(s, schedule.title), NolkTextVariant::titleSmall,
                               NolkTextTone::primary, NolkTextWeight::semibold, this);
    title->setObjectName(u"calendar-schedule-title"_s);
    title->setHeading(true);
    layout->addWidget(title);
    auto *rows = new QGridLayout();
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setHorizontalSpacing(int(space.stackRelated()));
    rows->setVerticalSpacing(int(space.inlineTight()));
    rows->setColumnMinimumWidth(0, kLabelColumnWidth);
    rows->setColumnStretch(1, 1);
    // Appends a label and value pair below the last one. An empty QGridLayout already counts one
    // row, so the first pair lands in row 1 and row 0 stays empty without taking height.
    const auto addRow = [this, rows](const QString &label, const QString &value, const QString &name) {
        const int row = rows->rowCount();
        auto *key
            = new NolkText(label, NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::regular, this);
        auto *text = new NolkText(value, NolkTextVariant::label, NolkTextTone::primary, NolkTextWeight::regular, this);
        text->setObjectName(name);
        // Read as "Time: Wed · 12 · 9:00–10:30 AM".
        text->setAccessibleName(label + u": "_s + value);
        // Top alignment keeps the label level with the first line of a value that wraps.
        rows->addWidget(key, row, 0, Qt::AlignTop);
        rows->addWidget(text, row, 1);
    };
    addRow(s.calendarDetailTimeLabel(), timeText, u"calendar-schedule-time"_s);
    if (!locationText.trimmed().isEmpty())
        addRow(s.calendarDetailRoomLabel(), locationText.trimmed(), u"calendar-schedule-location"_s);
    const QString attendees = scheduleAttendeeLine(schedule);
    // The free participant text is used when the attendee list is empty; otherwise the line built
    // from the list is. With no attendees and a participant of " Team A ", the row reads "Team A".
    // The branches exclude each other, so the object name they share occurs at most once.
    if (schedule.attendees.isEmpty() && !schedule.participant.trimmed().isEmpty())
        addRow(s.calendarDetailAttendeesLabel(), schedule.participant.trimmed(), u"calendar-schedule-attendees"_s);
    else if (!attendees.isEmpty())
        addRow(s.calendarDetailAttendeesLabel(), attendees, u"calendar-schedule-attendees"_s);
    layout->addLayout(rows);
}

// The deep preparation and the two loading flags shape the plan and the cards, whereas saving
// affects nothing but the delete button.
CalendarEntryScheduleDetail::CalendarEntryScheduleDetail(const CalendarSchedule &schedule,
                                                         const std::optional<CalendarFocusDeep> &focusDeep,
                                                         bool deepLoading, bool generatingAi, bool saving,
                                                         CalendarEntryScheduleDetailActions actions, QWidget *parent)
    : QWidget(parent)
    , m_scroll(new QScrollArea(this))
{
    setObjectName(u"calendar-schedule-detail-5b"_s);
    const S s = S::of(this);
    const NolkSpaceMetrics space = nolkSpace(this);
    const ScheduleDetailPlan plan = planScheduleDetail(s, schedule, focusDeep, deepLoading, generatingAi);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area sizes the column itself, and with the horizontal bar off an overwide column
    // would be cut with no way to reach the rest. The event filter below prevents that by fixing
    // the width.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(m_scroll);
    content->setObjectName(u"calendar-schedule-detail-content"_s);
    QVBoxLayout *list = paddedColumn(content, space.insetCard(), space.groupDefault());

    if (plan.syncNotice) {
        auto *banner = new NolkBanner(*plan.syncNotice, NolkTone::warning, std::nullopt,
                                      u"assets/icons/nolk/warning.svg"_s, nullptr, content);
        banner->setObjectName(u"calendar-entry-sync-pending"_s);
        list->addWidget(banner);
    }
    list->addWidget(new CalendarEntryScheduleDetailHeader(schedule, plan.locationText,
                                                          calendarScheduleDetailTimeText(schedule), content));
    auto *record = new NolkButton(s.calendarStartRecordingAutoLink(), content);
    record->setObjectName(u"calendar-entry-start-recording"_s);
    record->setVariant(NolkButtonVariant::accent);
    record->setSize(NolkControlSize::sm);
    record->setLeadingIcon(u"assets/icons/nolk/mic.svg"_s);
    record->setOnPressed(actions.onStartRecording);
    record->setFocusPolicy(Qt::StrongFocus);
    // Left alignment keeps the button at its own width; without it the column would stretch it
    // across.
    list->addWidget(record, 0, Qt::AlignLeft);

    // When the plan rules out generating, the card gets an empty function and leaves its button
    // out, unless a generation is already running.
    if (plan.showAiAdvice) {
        list->addWidget(new ScheduleAiAdviceCard(schedule.aiDetail, schedule.aiSuggestion, generatingAi,
                                                 plan.aiCanGenerate ? actions.onGenerateAi : std::function<void()>(),
                                                 content));
    }
    // The same convention holds for the brief: an empty function means no reload button beside the
    // deep preparation.
    if (plan.showMeetingBrief) {
        list->addWidget(new ScheduleMeetingBriefCard(
            plan.brief, plan.focusDeep, deepLoading,
            plan.briefReloadable ? actions.onLoadFocusDeep : std::function<void()>(), content));
    }
    if (plan.showResources) {
        list->addWidget(new ScheduleResourcesCard(schedule, plan.focusDeep, actions.onOpenRelatedMeeting,
                                                  actions.onOpenUrl, content));
    }
    if (!plan.relatedTasks.isEmpty())
        list->addWidget(new ScheduleRelatedTasksCard(plan.relatedTasks, content));
    if (!plan.notes.isEmpty())
        list->addWidget(new ScheduleTextCard(s.calendarNotes(), plan.notes, content));
    // Takes up the spare height, so that a short column stays at the top instead of spreading its
    // cards apart.
    list->addStretch(1);
    content->setMinimumWidth(0);
    m_scroll->setWidget(content);
    // The viewport is watched rather than the scroll area, because its width is what remains for
    // the column once a vertical scroll bar has taken its share.
    m_scroll->viewport()->installEventFilter(this);
    outer->addWidget(m_scroll, 1);

    // The footer sits outside the scroll area, so it stays in view. Without it m_delete remains
    // null, which callers of deleteButton() must expect.
    if (plan.showDelete) {
        auto *footer = new QWidget(this);
        auto *row = new QHBoxLayout(footer);
        const int inset = int(space.insetCard());
        row->setContentsMargins(inset, int(space.stackRelated()), inset, inset);
        m_delete = new NolkButton(s.calendarDeleteEvent(), footer);
        m_delete->setObjectName(u"calendar-entry-delete"_s);
        m_delete->setVariant(NolkButtonVariant::danger);
        m_delete->setSize(NolkControlSize::sm);
        m_delete->setFocusPolicy(Qt::StrongFocus);
        // While saving, the button gets no handler and is marked unusable, so pressing it cannot
        // start a second delete.
        if (!saving)
            m_delete->setOnPressed(actions.onDelete);
        m_delete->setUsable(!saving);
        row->addWidget(m_delete);
        row->addStretch(1);
        outer->addWidget(footer);
    }
}

// Fixing the width sets both minimum and maximum: with a viewport of 320 the column is 320, even
// if a card would ask for 400. The event is passed on, not consumed, since the scroll area needs
// the resize too. The widget check covers a resize that comes before the column is set.
bool CalendarEntryScheduleDetail::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize && m_scroll->widget())
        m_scroll->widget()->setFixedWidth(m_scroll->viewport()->width());
    return QWidget::eventFilter(watched, event);
}

CalendarScheduleDetailSkeleton::CalendarScheduleDetailSkeleton(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"calendar-detail-skeleton"_s);
    const NolkSpaceMetrics space = nolkSpace(this);
    auto *layout = paddedColumn(this, space.insetCard(), space.groupDefault());
    auto *title = new NolkSkeleton(std::nullopt, 28, this);
    // Stretches of 76 and 24 give the title bar about three quarters of the row, some 228 of 300
    // pixels, as a real title seldom fills the line.
    auto *titleRow = new QHBoxLayout();
    titleRow->addWidget(title, 76);
    titleRow->addStretch(24);
    layout->addLayout(titleRow);
    layout->addWidget(new NolkSkeleton(std::nullopt, 120, this));
    layout->addWidget(new NolkSkeleton(std::nullopt, 180, this));
    layout->addStretch(1);
}

// The wrapper adds no margins, because the inner view brings the page gutter itself.
CalendarScheduleDetailUnavailable::CalendarScheduleDetailUnavailable(std::function<void()> onBack, QWidget *parent)
    : QWidget(parent)
{
    const S s = S::of(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(emptyStateView(u"calendar-detail-unavailable"_s, s.calendarDetailUnavailableTitle(),
                                     s.calendarDetailUnavailableMessage(), s.calendarBackToCalendar(),
                                     u"calendar-detail-back"_s, std::move(onBack), this));
}

// Built like the unavailable view, but its button runs the retry callback, so the page decides
// what loading again means.
CalendarScheduleDetailLoadFailed::CalendarScheduleDetailLoadFailed(std::function<void()> onRetry, QWidget *parent)
    : QWidget(parent)
{
    const S s = S::of(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(emptyStateView(u"calendar-detail-load-failed"_s, s.calendarDetailLoadFailedTitle(),
                                     s.calendarDetailLoadFailedMessage(), s.calendarRetry(), u"calendar-detail-retry"_s,
                                     std::move(onRetry), this));
}

} // namespace nolk
