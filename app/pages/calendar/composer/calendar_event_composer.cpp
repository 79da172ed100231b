/*
 * Presents one calendar event as a form, for a new event or an existing one. The controller owns
 * the event state: field edits and picked values are written into it, and refresh() copies it back
 * onto the widgets, so the widgets are never the source of truth. Pickers are coroutines that open
 * a popover, wait, and apply the value only if the composer still exists and is not busy. Saving
 * goes through submit() to the controller, whose outcome returns as signals: a save ends the
 * dialog with its result, a failure raises a toast with a retry. The two functions at the end wrap
 * this in dialog routes and turn what the route popped into an optional result.
 */
#include "app/pages/calendar/composer/calendar_event_composer.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/calendar/composer/calendar_composer_pickers.h"
#include "app/providers/calendar/calendar_display_preferences.h"
#include "app/services/calendar/calendar_date_format.h"
#include "app/services/calendar/composer/calendar_event_composer_controller.h"
#include "app/services/calendar/entry/calendar_entry_actions.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_switch.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/base/nolk_text_style_painter.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/state/provider_container.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

constexpr QStringView kLogTag = u"CalendarComposer";

// Goes through Clock::current() instead of asking Qt directly, so the start of a new event, the
// today mark in the date picker and the timezone caption share one clock. The result is in local
// time.
QDateTime now()
{
    return Clock::current().now().toLocalTime();
}

// A row of the time section: its title, the current value and a chevron, the
// whole row pressable.
class ComposerSettingsRow final : public NolkPressable {
public:
    // The divider flag asks for a line under the row; the repeat row sets it to separate itself
    // from the reminder row below. Strong focus lets both Tab and a click give the row the
    // keyboard.
    ComposerSettingsRow(QString title, bool divider, QWidget *parent = nullptr)
        : NolkPressable(parent)
        , m_title(std::move(title))
        , m_divider(divider)
    {
        setFocusPolicy(Qt::StrongFocus);
        setIsButton(true);
        setExpandedState(false);
    }
    // The text is painted, not held in a child label, so a new value needs an explicit repaint and
    // its own spoken label. With title Repeat and value Daily the row is read as "Repeat, Daily".
    // The size hint does not depend on the value, so no new layout is requested.
    void setValue(const QString &value)
    {
        m_value = value;
        setSemanticLabel(m_title + u", "_s + value);
        update();
    }
    QSize sizeHint() const override { return QSize(240, nolkPx(nolkGeometry(this).minimumTarget())); }

protected:
    // Lays the row out from right to left: the chevron first, then the value, and the title gets
    // what is left. In a row 240 wide with a 16 icon, a gap of 8 and a value measuring 60, the
    // value starts at 240 - 16 - 8 - 60 = 156 and the title is 156 - 8 = 148 wide.
    void paintControl(QPainter &painter, bool, bool pressed) override
    {
        const NolkColors colors = nolk(this);
        const NolkTypeScale type = nolkType(this);
        const qreal gap = nolkSpace(this).stackRelated();
        const qreal icon = nolkIconSize(this).inlineSize();
        painter.setRenderHint(QPainter::Antialiasing);
        // The pressed look fades the title, value and chevron only; opacity goes back to 1 before
        // the focus ring, which is drawn at full strength.
        if (pressed)
            painter.setOpacity(0.72);
        const QRectF box = rect();
        const QRectF chevron(box.right() - icon, box.center().y() - icon / 2, icon, icon);
        // The value takes its natural width but at most half the row, so a long one cannot squeeze
        // out the title: in a row 240 wide it stops at 120.
        const qreal valueWidth
            = std::min(NolkTextPainter::measure(m_value, type.supportingCaption, -1, 1).width(), box.width() / 2);
        const QRectF value(chevron.left() - gap - valueWidth, box.top(), valueWidth, box.height());
        NolkTextPainter::draw(painter, QRectF(box.left(), box.top(), value.left() - gap - box.left(), box.height()),
                              m_title, type.bodyDefault, colors.textPrimary, Qt::AlignLeft | Qt::AlignVCenter, 1, true);
        NolkTextPainter::draw(painter, value, m_value, type.supportingCaption, colors.textMeta,
                              Qt::AlignRight | Qt::AlignVCenter, 1, true);
        NolkIcon::paint(painter, chevron, u"assets/icons/nolk/chevron-down.svg"_s, colors.textSecondary, false);
        painter.setOpacity(1);
        if (m_divider) {
            painter.setPen(QPen(colors.borderSubtle, 1));
            painter.drawLine(QPointF(box.left(), box.bottom() + 0.5), QPointF(box.right(), box.bottom() + 0.5));
        }
        // Pulled in by one pixel on each side because a widget clips what is painted beyond its
        // own edges.
        paintFocusRing(painter, box.adjusted(1, 1, -1, -1), 4);
    }

private:
    QString m_title;
    QString m_value;
    bool m_divider;
};

// The label starts empty and is filled by refresh(). The key becomes the object name, by which the
// button can be found. The button has no parent until a layout takes it in.
NolkButton *pickerButton(const QString &key)
{
    auto *button = new NolkButton(QString());
    button->setObjectName(key);
    button->setVariant(NolkButtonVariant::secondary);
    button->setSize(NolkControlSize::xs);
    button->setWeight(NolkTextWeight::semibold);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

// One end of the range: its label over the date and (unless all-day) the time button.
NolkSurface *dateTimeCard(const QString &key, const QString &label, NolkButton *date, NolkButton *time)
{
    // The widgets are created without parents; installing the column on this container and handing
    // it to the surface is what brings them into the widget tree.
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(nolkPx(4));
    column->addWidget(new NolkText(label, NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::medium));
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(nolkPx(4));
    buttons->addWidget(date);
    buttons->addWidget(time);
    // Absorbs the spare width so the buttons stay at the leading edge, also when the time button
    // is hidden for an all-day event and the date stands alone.
    buttons->addStretch(1);
    column->addLayout(buttons);
    auto *card = new NolkSurface(NolkSurfaceVariant::subtle, content);
    card->setObjectName(key);
    return card;
}

// Uses the same locale tag as the pickers, so a date reads in the UI's language on the button too.
QString formatYmd(const QDateTime &date)
{
    return formatCalendarFullDate(composerCalendarTag(), date);
}

// Fixed 24-hour form with two digits each, whatever the locale: five past nine in the evening
// gives 21:05.
QString formatTime(const QDateTime &date)
{
    return date.toString(u"HH:mm"_s);
}

} // namespace

// The order matters here: the controller must exist before the sections are built, because they
// read its state, and refresh() may run only once the widgets it touches exist, so it comes last.
CalendarEventComposer::CalendarEventComposer(std::shared_ptr<CalendarRepository> repository,
                                             CalendarEventComposerOptions options, QWidget *parent)
    : QWidget(parent)
    , m_container(options.container)
{
    setObjectName(u"calendar-event-composer"_s);
    // Actions passed in by the caller win, and the repository is then not used. Without them, new
    // actions are built and take over the repository pointer.
    std::shared_ptr<const CalendarEntryActions> actions = options.actions
        ? options.actions
        : std::make_shared<const CalendarEntryActions>(std::move(repository),
                                                       CalendarEntryActions::processSystemCalendar());
    // An event to edit takes precedence: initialDate is consulted only when there is none.
    CalendarEventComposerState state = options.editingSchedule
        ? CalendarEventComposerState::forEdit(*options.editingSchedule)
        : CalendarEventComposerState::forNew(now(), options.initialDate);
    // The state moves into the controller here, so everything after this line has to read it
    // through m_controller->state(). As a child of the composer, the controller is deleted with
    // it.
    m_controller = new CalendarEventComposerController(std::move(state), std::move(actions), this);
    // Lets the controller ask which part of a recurring series a change applies to, without
    // knowing about dialogs. The question opens over this composer.
    m_controller->setScopePicker([this] { return pickCalendarRecurringModifyType(this); });
    connect(m_controller, &CalendarEventComposerController::changed, this, &CalendarEventComposer::refresh);
    connect(m_controller, &CalendarEventComposerController::titleMissing, this,
            [this] { showNolkToast(this, S::current().calendarComposerMissingTitle(), {.tone = NolkTone::danger}); });
    connect(m_controller, &CalendarEventComposerController::saveFailed, this, &CalendarEventComposer::showFailureToast);
    connect(m_controller, &CalendarEventComposerController::syncedToSystemCalendar, this,
            [this] { showNolkToast(this, S::current().calendarSyncedToSystemCalendar()); });
    // An old failure toast is taken down before the signal goes out, since a listener may end the
    // dialog in response and a retry offer would then make no sense.
    connect(m_controller, &CalendarEventComposerController::saved, this, [this](const CalendarActionResult &result) {
        dismissFailureToast();
        Q_EMIT saved(result);
    });

    const CalendarEventComposerState &s = m_controller->state();
    const int gutter = nolkPx(nolkSpace(this).pageGutter());
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    NolkTextField::Params title;
    title.hint = S::current().calendarComposerTitlePlaceholder();
    title.semanticLabel = S::current().calendarComposerTitlePlaceholder();
    title.autofocus = true;
    title.text = s.title;
    // The error is looked up before setTitle(), because the new text may change it. Only a title
    // that was showing an error triggers a refresh, so ordinary typing does not rewrite the whole
    // form on each key.
    title.onChanged = [this](const QString &text) {
        const bool hadError = m_controller->state().titleError().has_value();
        m_controller->state().setTitle(text);
        if (hadError)
            refresh();
    };
    m_title = new NolkTextField(std::move(title));
    m_title->setObjectName(u"m03-create-event-title-field"_s);
    column->addWidget(m_title);
    column->addSpacing(gutter);
    column->addWidget(buildTimeSection());
    column->addSpacing(gutter);
    column->addWidget(buildPeopleSection());
    column->addSpacing(gutter);

    NolkTextArea::AreaParams notes;
    notes.label = S::current().calendarNotes();
    notes.hint = S::current().calendarComposerNotesHint();
    notes.minLines = 3;
    // Written straight into the state with no notification, as refresh() shows nothing that comes
    // from the notes.
    notes.onChanged = [this](const QString &text) { m_controller->state().notes = text; };
    m_notes = new NolkTextArea(std::move(notes));
    m_notes->setObjectName(u"m03-create-notes"_s);
    // Tab leaves the notes for the buttons instead of typing a tab.
    if (QPlainTextEdit *edit = m_notes->plainTextEdit())
        edit->setTabChangesFocus(true);
    m_notes->setText(s.notes);
    column->addWidget(m_notes);
    // Gives the picker buttons and setting rows their first texts, which they were built without.
    // The dialog panel does not exist yet, so its part is skipped.
    refresh();
}

// The toast is shown separately from the form, so it is closed here. The members are still alive
// in this body, so an onDismissed callback that runs during the call can still reset the stored
// closer.
CalendarEventComposer::~CalendarEventComposer()
{
    dismissFailureToast();
}

bool CalendarEventComposer::isEditing() const
{
    return m_controller->state().isEditing();
}

// Builds the all-day switch, the two range cards, the error line and the repeat and reminder rows.
// Their values are left to refresh(), so this has to run before the first refresh.
QWidget *CalendarEventComposer::buildTimeSection()
{
    const S s = S::current();
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(nolkPx(nolkSpace(this).stackRelated()));

    auto *allDayRow = new QWidget;
    allDayRow->setObjectName(u"m03-create-all-day"_s);
    auto *allDayLayout = new QHBoxLayout(allDayRow);
    allDayLayout->setContentsMargins(0, 0, 0, 0);
    allDayLayout->addWidget(
        new NolkText(s.calendarAllDay(), NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::regular), 1);
    // While the controller is busy the flip is not written to the state. Otherwise the change is
    // announced, and the refresh that follows hides or shows the time buttons.
    m_allDay = new NolkSwitch(m_controller->state().allDay(), s.calendarAllDay(), false, [this](bool on) {
        if (m_controller->busy())
            return;
        m_controller->state().setAllDay(on);
        m_controller->notifyChanged();
    });
    m_allDay->setObjectName(u"m03-create-all-day-switch"_s);
    m_allDay->setFocusPolicy(Qt::StrongFocus);
    allDayLayout->addWidget(m_allDay);
    allDayRow->setMinimumHeight(nolkPx(nolkGeometry(this).minimumTarget()));
    column->addWidget(allDayRow);
    column->addWidget(new NolkDivider(Qt::Horizontal));

    auto *captions = new QHBoxLayout;
    captions->addWidget(new NolkText(s.calendarComposerRange(), NolkTextVariant::caption, NolkTextTone::secondary,
                                     NolkTextWeight::medium));
    captions->addStretch(1);
    // Computed once, for the system zone at the moment the form is built; refresh() leaves it
    // alone.
    m_timezone = new NolkText(calendarComposerTimezoneCaption(QTimeZone::systemTimeZone(), now()),
                              NolkTextVariant::caption, NolkTextTone::tertiary, NolkTextWeight::regular);
    m_timezone->setObjectName(u"m03-create-timezone"_s);
    captions->addWidget(m_timezone);
    column->addLayout(captions);

    m_startDate = pickerButton(u"m03-composer-start-date"_s);
    m_startTime = pickerButton(u"m03-composer-start-time"_s);
    m_endDate = pickerButton(u"m03-composer-end-date"_s);
    m_endTime = pickerButton(u"m03-composer-end-time"_s);
    // The flag tells which end of the range is meant: true for the start, false for the end. Each
    // press starts a coroutine that runs on after the handler returns, which is why the pickers
    // guard against the composer disappearing.
    m_startDate->setOnPressed([this] { spawn(kLogTag, u"start date"_s, pickDate(true)); });
    m_startTime->setOnPressed([this] { spawn(kLogTag, u"start time"_s, pickTime(true)); });
    m_endDate->setOnPressed([this] { spawn(kLogTag, u"end date"_s, pickDate(false)); });
    m_endTime->setOnPressed([this] { spawn(kLogTag, u"end time"_s, pickTime(false)); });
    auto *cards = new QHBoxLayout;
    cards->setSpacing(nolkPx(nolkSpace(this).stackRelated()));
    cards->addWidget(dateTimeCard(u"m03-create-start-time"_s, s.calendarComposerStart(), m_startDate, m_startTime), 1);
    auto *arrow = new NolkIcon(u"assets/icons/nolk/chevron-right.svg"_s);
    arrow->setColorRole(&NolkColors::textTertiary);
    cards->addWidget(arrow);
    cards->addWidget(dateTimeCard(u"m03-create-end-time"_s, s.calendarComposerEnd(), m_endDate, m_endTime), 1);
    column->addLayout(cards);
    // Starts empty; refresh() shows it only while the state reports a range error.
    m_rangeError = new NolkText(QString(), NolkTextVariant::caption, NolkTextTone::danger, NolkTextWeight::regular);
    m_rangeError->setObjectName(u"m03-create-time-error"_s);
    column->addWidget(m_rangeError);
    column->addWidget(new NolkDivider(Qt::Horizontal));

    auto *repeat = new ComposerSettingsRow(s.calendarRepeat(), true);
    repeat->setObjectName(u"m03-create-repeat"_s);
    repeat->setOnPressed([this] { spawn(kLogTag, u"repeat"_s, selectChoice(false)); });
    // ComposerSettingsRow is local to this file, so the member holds the base type and refresh()
    // casts it back. Whatever is stored here must therefore be a ComposerSettingsRow.
    m_repeat = repeat;
    auto *reminder = new ComposerSettingsRow(s.calendarReminder(), false);
    reminder->setObjectName(u"m03-create-reminder"_s);
    reminder->setOnPressed([this] { spawn(kLogTag, u"reminder"_s, selectChoice(true)); });
    m_reminder = reminder;
    // The anchors the choice lists open at.
    const std::pair<ComposerSettingsRow *, QString> anchors[]
        = {{repeat, u"m03-composer-repeat"_s}, {reminder, u"m03-composer-reminder"_s}};
    // Each row sits alone in a named wrapper. selectChoice() takes the row's direct parent as the
    // place to open the list, so putting another widget between the two would move the popover.
    for (const auto &[row, key] : anchors) {
        auto *anchor = new QWidget;
        anchor->setObjectName(key);
        auto *layout = new QVBoxLayout(anchor);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(row);
        column->addWidget(anchor);
    }

    auto *section = new NolkSurface(NolkSurfaceVariant::card, content);
    section->setObjectName(u"m03-create-time-section"_s);
    return section;
}

QWidget *CalendarEventComposer::buildPeopleSection()
{
    const S s = S::current();
    const CalendarEventComposerState &state = m_controller->state();
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    m_guests = new NolkInlineTextField(s.calendarComposerAttendees(), s.calendarComposerAttendeesHint());
    m_guests->setObjectName(u"m03-create-attendees"_s);
    // Filled before the signal is connected, so loading the stored text is not written back as if
    // the user had typed it. The location field below follows the same order.
    m_guests->setText(state.guests);
    // Guests and location go into the state as typed, with no notification, because nothing
    // refresh() displays depends on them.
    connect(m_guests->lineEdit(), &QLineEdit::textChanged, this,
            [this](const QString &text) { m_controller->state().guests = text; });
    column->addWidget(m_guests);
    column->addWidget(new NolkDivider(Qt::Horizontal));
    m_location = new NolkInlineTextField(s.calendarComposerMeetingLocation(), s.calendarComposerMeetingLocationHint());
    m_location->setObjectName(u"m03-create-location"_s);
    m_location->setText(state.location);
    connect(m_location->lineEdit(), &QLineEdit::textChanged, this,
            [this](const QString &text) { m_controller->state().location = text; });
    column->addWidget(m_location);
    auto *section = new NolkSurface(NolkSurfaceVariant::card, content);
    section->setObjectName(u"m03-create-attendees-location"_s);
    return section;
}

// Builds the surrounding dialog on the first call and returns the same panel afterwards. The
// composer itself goes into the panel's body, so the caller places the panel, not the composer.
NolkDesktopDialogPanel *CalendarEventComposer::panel()
{
    if (m_panel)
        return m_panel;
    const S s = S::current();
    NolkDesktopDialogPanelParams params;
    params.title = new NolkDesktopDialogPanelTitle(isEditing() ? s.calendarEditEvent() : s.calendarNewEvent());
    params.onClose = [this] { cancel(); };
    params.body = new NolkHoverBackground(false, this);
    params.primaryAction = NolkDesktopDialogAction {
        .label = s.calendarSave(),
        .onPressed = [this] { submit(); },
        .variant = NolkButtonVariant::primary,
        .key = u"calendar-event-composer-save"_s,
    };
    params.secondaryAction = NolkDesktopDialogAction {
        .label = s.calendarCancel(),
        .onPressed = [this] { cancel(); },
        .variant = NolkButtonVariant::secondary,
        .key = u"calendar-event-composer-cancel"_s,
    };
    params.width = NolkDesktopDialogWidth::wide;
    params.fitContent = true;
    m_panel = new NolkDesktopDialogPanel(std::move(params));
    m_panel->setObjectName(u"calendar-event-composer-dialog"_s);
    // Earlier refreshes ran without a panel and skipped its buttons, so one more brings Save,
    // Cancel and the close control in line with the controller.
    refresh();
    return m_panel;
}

// Shared by the Save button and the toast's retry. Nothing is returned: a missing title, a failure
// or a success comes back through the controller's signals connected in the constructor.
void CalendarEventComposer::submit()
{
    spawn(kLogTag, u"save"_s, m_controller->submit());
}

// Reached from both the Cancel button and the close control. It does nothing while the controller
// is busy, so the form cannot be closed from here in the middle of a save.
void CalendarEventComposer::cancel()
{
    if (m_controller->busy())
        return;
    dismissFailureToast();
    Q_EMIT cancelled();
}

// Copies state to widgets in one direction and can be repeated at any time once the form is built.
// It runs after construction, on the controller's changed signal, when the panel is created, and
// when a title that had an error is edited.
void CalendarEventComposer::refresh()
{
    const CalendarEventComposerState &s = m_controller->state();
    const bool busy = m_controller->busy();
    m_title->setErrorText(s.titleError());
    m_allDay->setValue(s.allDay());
    m_allDay->setUsable(!busy);
    m_startDate->setLabel(formatYmd(s.start()));
    m_endDate->setLabel(formatYmd(s.end()));
    m_startTime->setLabel(formatTime(s.start()));
    m_endTime->setLabel(formatTime(s.end()));
    // Each button is read with the end of the range it sets.
    const QString starts = S::current().calendarComposerStart() + u", "_s;
    const QString ends = S::current().calendarComposerEnd() + u", "_s;
    m_startDate->setSemanticLabel(starts + formatYmd(s.start()));
    m_endDate->setSemanticLabel(ends + formatYmd(s.end()));
    m_startTime->setSemanticLabel(starts + formatTime(s.start()));
    m_endTime->setSemanticLabel(ends + formatTime(s.end()));
    // The times are only hidden for an all-day event; their labels above are still kept up to
    // date, so they are right when the buttons return.
    m_startTime->setVisible(!s.allDay());
    m_endTime->setVisible(!s.allDay());
    m_rangeError->setText(s.rangeError().value_or(QString()));
    m_rangeError->setVisible(s.rangeError().has_value());
    // The casts hold because buildTimeSection() stores nothing but ComposerSettingsRow objects in
    // these two members.
    static_cast<ComposerSettingsRow *>(m_repeat)->setValue(s.repeatLabel());
    static_cast<ComposerSettingsRow *>(m_reminder)->setValue(s.reminderLabel());
    for (NolkPressable *control :
         {static_cast<NolkPressable *>(m_startDate), static_cast<NolkPressable *>(m_startTime),
          static_cast<NolkPressable *>(m_endDate), static_cast<NolkPressable *>(m_endTime), m_repeat, m_reminder})
        control->setUsable(!busy);
    if (m_panel) {
        if (NolkButton *save = m_panel->primaryButton()) {
            // The caption and loading mark follow saving(), while whether the button can be used
            // follows busy(). The two are separate questions, so Save can be disabled and still
            // read as Save.
            save->setLabel(m_controller->saving() ? S::current().calendarSaving() : S::current().calendarSave());
            save->setLoading(m_controller->saving());
            save->setUsable(!busy);
        }
        if (NolkButton *cancelButton = m_panel->secondaryButton())
            cancelButton->setUsable(!busy);
        // The close control is gone while the dialog may not close.
        if (NolkIconButton *close = m_panel->closeButton())
            close->setVisible(!busy);
    }
    // Only a change is announced, not each refresh. The remembered value is updated before the
    // signal, so a listener that causes another refresh does not get the same change twice.
    if (busy != m_wasBusy) {
        m_wasBusy = busy;
        Q_EMIT busyChanged(busy);
    }
}

// Takes down the previous toast first, so repeated failures do not pile up. The form keeps its
// contents, and the retry sends the current state, including edits made since the failure.
void CalendarEventComposer::showFailureToast()
{
    dismissFailureToast();
    // The callbacks below may run after the composer is gone, so they hold a guarded pointer and
    // do nothing once it is null.
    const QPointer<CalendarEventComposer> self(this);
    NolkToastOptions options;
    options.tone = NolkTone::danger;
    options.duration = std::chrono::milliseconds(2000);
    options.actionLabel = S::current().commonRetry();
    options.onAction = [self] {
        if (self)
            self->submit();
    };
    // Forgets the closer once the toast has gone by itself, so that a later dismissFailureToast()
    // does not call a stale one.
    options.onDismissed = [self] {
        if (self)
            self->m_dismissFailureToast = {};
    };
    m_dismissFailureToast = showNolkToast(this, S::current().calendarComposerSaveFailedKept(), std::move(options));
}

// The member is emptied before the closer is called. If closing triggers onDismissed, that finds
// nothing left to clear, and a second call here does nothing.
void CalendarEventComposer::dismissFailureToast()
{
    if (const std::function<void()> dismiss = std::exchange(m_dismissFailureToast, {}))
        dismiss();
}

// Opens the calendar at the pressed button, waits, and writes the day to the chosen end of the
// range. How the other end reacts is decided by the state's pickDate().
QCoro::Task<> CalendarEventComposer::pickDate(bool isStart)
{
    if (m_controller->busy())
        co_return;
    const QPointer<CalendarEventComposer> self(this);
    const CalendarEventComposerState &s = m_controller->state();
    const CalendarPopoverAnchor anchor = calendarEntryPopoverPosition(this, isStart ? m_startDate : m_endDate);
    // Without a provider container the week starts on Sunday, which is 7 in this numbering.
    const int firstWeekday = m_container ? m_container->read(calendarDisplayPreferencesProvider).firstWeekday() : 7;
    QCoro::Task<std::optional<QDate>> picking = showComposerDatePopover(
        this, anchor, (isStart ? s.start() : s.end()).date(),
        isStart ? u"m03-create-date-picker"_s : u"m03-create-end-date-picker"_s, now().date(), firstWeekday);
    const std::optional<QDate> day = co_await std::move(picking);
    // The order of the tests matters: the controller is reached through the composer, so self must
    // be checked before it. Busy is tested again because a save may have begun while the popover
    // was open. A dismissed popover gives no day and leaves the state as it was.
    if (!self || !day || m_controller->busy())
        co_return;
    m_controller->state().pickDate(isStart, *day);
    m_controller->notifyChanged();
}

// Same flow as pickDate(). The initial selection is asked of the state, not read from the start or
// end, because the list holds half hours and a time such as 10:10 has no row of its own.
QCoro::Task<> CalendarEventComposer::pickTime(bool isStart)
{
    if (m_controller->busy())
        co_return;
    const QPointer<CalendarEventComposer> self(this);
    const CalendarPopoverAnchor anchor = calendarEntryPopoverPosition(this, isStart ? m_startTime : m_endTime);
    QCoro::Task<std::optional<QTime>> picking
        = showComposerTimePopover(this, anchor, m_controller->state().timePickerSelection(isStart),
                                  isStart ? u"m03-create-time-picker"_s : u"m03-create-end-time-picker"_s);
    const std::optional<QTime> time = co_await std::move(picking);
    // As in pickDate(), the composer's existence is checked before its controller is touched, and
    // a dismissal or a running save drops the pick.
    if (!self || !time || m_controller->busy())
        co_return;
    m_controller->state().pickTime(isStart, *time);
    m_controller->notifyChanged();
}

// One routine serves both lists: false picks the repeat rule, true the reminder. Options, current
// selection, spoken label and list key all have to follow the same flag.
QCoro::Task<> CalendarEventComposer::selectChoice(bool reminder)
{
    if (m_controller->busy())
        co_return;
    const QPointer<CalendarEventComposer> self(this);
    const CalendarEventComposerState &s = m_controller->state();
    NolkPressable *row = reminder ? m_reminder : m_repeat;
    // The list opens at the row's anchor, the subtree around it.
    QCoro::Task<std::optional<QString>> picking = showComposerSingleSelectPopover(
        this, calendarEntryPopoverPosition(this, row->parentWidget()),
        reminder ? s.reminderOptions() : s.repeatOptions(), reminder ? s.reminderSelection() : s.repeatSelection(),
        reminder ? S::current().calendarReminderMenuA11y() : S::current().calendarRepeatMenuA11y(),
        reminder ? u"m03-create-reminder-dropdown"_s : u"m03-create-repeat-dropdown"_s);
    const std::optional<QString> value = co_await std::move(picking);
    if (!self || !value || m_controller->busy())
        co_return;
    // A repeat value is handed over as the string it is, while a reminder value must first be
    // parsed. One that does not parse leaves the reminder unchanged, though the form is still
    // refreshed.
    if (!reminder)
        m_controller->state().selectRepeat(*value);
    else if (const std::optional<CalendarComposerReminder> picked = calendarComposerReminderOfValue(*value))
        m_controller->state().selectReminder(*picked);
    m_controller->notifyChanged();
}

// Asks how far a change to a recurring event reaches and gives 1 for this one, 2 for this and the
// future ones, 3 for the whole series. Cancel, the close control and a tap on the barrier give no
// value, so the caller must treat none as a decision not to proceed.
QCoro::Task<std::optional<int>> pickCalendarRecurringModifyType(QWidget *context)
{
    NolkDialogRoute::Setup setup;
    setup.barrierDismissible = true;
    setup.maxWidth = resolveNolkDialogPanelLayout(NolkDesktopDialogWidth::narrow).width;
    setup.maxHeightFactor = 1;
    setup.frame = NolkDialogRoute::Frame::padded;
    // Filled by the builder below through a reference and read once present() has returned. It
    // tracks the button, so it turns null if the button is destroyed before it can take the
    // keyboard.
    QPointer<QWidget> first;
    NolkDialogAwaiter awaiter = NolkDialogRoute::present(
        context,
        [&first](NolkDialogRoute &route) -> QWidget * {
            // The buttons and the close control call back later, when the route may already have
            // ended; the guarded pointer turns such a call into nothing.
            const QPointer<NolkDialogRoute> guard(&route);
            const S s = S::current();
            auto *body = new QWidget;
            auto *column = new QVBoxLayout(body);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(nolkPx(nolkSpace(&route).stackRelated()));
            struct Choice {
                QString label;
                NolkButtonVariant variant;
                QString key;
                std::optional<int> scope;
            };
            const Choice choices[] = {
                {s.calendarModifyThisOnly(), NolkButtonVariant::primary, u"calendar-modify-this-only"_s, 1},
                {s.calendarModifyThisAndFuture(), NolkButtonVariant::primary, u"calendar-modify-this-and-future"_s, 2},
                {s.calendarModifyAllInSeries(), NolkButtonVariant::primary, u"calendar-modify-all"_s, 3},
                {s.calendarCancel(), NolkButtonVariant::secondary, u"calendar-modify-cancel"_s, std::nullopt},
            };
            for (const Choice &choice : choices) {
                auto *button = new NolkButton(choice.label);
                button->setObjectName(choice.key);
                button->setVariant(choice.variant);
                button->setSize(NolkControlSize::sm);
                button->setWeight(NolkTextWeight::semibold);
                button->setFullWidth(true);
                button->setFocusPolicy(Qt::StrongFocus);
                // Copied out because the array lives only as long as the builder, while the
                // handler runs when the button is pressed.
                const std::optional<int> scope = choice.scope;
                button->setOnPressed([guard, scope] {
                    if (!guard)
                        return;
                    // A choice with a scope pops that number as the result, for example 2 for this
                    // and future events; Cancel carries none and ends the route without a value.
                    if (scope)
                        guard->popWith(*scope);
                    else
                        guard->dismiss();
                });
                column->addWidget(button);
                // Remembers the first button made, the one for this event only, as the place where
                // the keyboard starts.
                if (!first)
                    first = button;
            }
            NolkDesktopDialogPanelParams params;
            params.title = new NolkDesktopDialogPanelTitle(s.calendarModifyRecurringConfirmTitle());
            params.onClose = [guard] {
                if (guard)
                    guard->dismiss();
            };
            params.body = body;
            params.width = NolkDesktopDialogWidth::narrow;
            params.fitContent = true;
            auto *panel = new NolkDesktopDialogPanel(std::move(params));
            panel->setObjectName(u"calendar-modify-scope-dialog"_s);
            return panel;
        },
        setup);
    QCoro::Task<std::optional<QVariant>> ending = awaitComposerRoute(std::move(awaiter), first);
    const std::optional<QVariant> result = co_await std::move(ending);
    co_return nolkDialogResultAs<int>(result);
}

// Runs the composer as a modal dialog and gives the result of a successful save, or none when the
// user leaves without saving. The composer only emits signals; the connections made here translate
// them into the end of the route.
QCoro::Task<std::optional<CalendarActionResult>>
showCalendarEventComposerDialog(QWidget *context, std::shared_ptr<CalendarRepository> repository,
                                CalendarEventComposerOptions options)
{
    NolkDialogRoute::Setup setup;
    setup.barrierDismissible = true;
    setup.maxWidth = resolveNolkDialogPanelLayout(NolkDesktopDialogWidth::wide).width;
    setup.maxHeightFactor = 0.9;
    setup.frame = NolkDialogRoute::Frame::padded;
    QPointer<CalendarEventComposer> shown;
    NolkDialogAwaiter awaiter = NolkDialogRoute::present(
        context,
        [&](NolkDialogRoute &route) -> QWidget * {
            const QPointer<NolkDialogRoute> guard(&route);
            // The repository and options are moved out of the coroutine's parameters, so the
            // builder can run only once and neither may be used after it.
            auto *composer = new CalendarEventComposer(std::move(repository), std::move(options));
            shown = composer;
            // The route is the context object of the three connections, so Qt drops them when it
            // is destroyed; the guard inside covers the pointer used by the handler.
            QObject::connect(composer, &CalendarEventComposer::cancelled, &route, [guard] {
                if (guard)
                    guard->dismiss();
            });
            QObject::connect(composer, &CalendarEventComposer::saved, &route,
                             [guard](const CalendarActionResult &result) {
                                 if (guard)
                                     guard->popWith(result);
                             });
            // Inert while it saves or writes back: no barrier tap or Escape ends it.
            QObject::connect(composer, &CalendarEventComposer::busyChanged, &route, [guard](bool busy) {
                if (guard)
                    guard->setBarrierDismissible(!busy);
            });
            // The panel contains the composer, so handing it to the route places both.
            return composer->panel();
        },
        setup);
    // The panel lays its parts out again once it is placed: the title takes the keyboard after that.
    QCoro::Task<std::optional<QVariant>> ending
        = awaitComposerRoute(std::move(awaiter), shown ? shown->titleField()->edit() : nullptr);
    const std::optional<QVariant> result = co_await std::move(ending);
    // Converts the popped value back to the type given to popWith() above; a cancelled dialog
    // popped nothing and yields none.
    co_return nolkDialogResultAs<CalendarActionResult>(result);
}

} // namespace nolk
