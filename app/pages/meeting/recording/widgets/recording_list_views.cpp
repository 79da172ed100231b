/*
 * Builds the visual parts of the recordings list: the meeting card, the filter menu, the load-more
 * footer, the section label and the empty state. Owners push data in through constructors and
 * setters, and the widgets report back through std::function callbacks without changing the list
 * themselves. Texts are set apart from construction, in apply() or applyTexts(), so a language
 * change can run the same code again. The section label is the exception and shows what its owner
 * gives it. Clickable parts share one key filter that turns Return, Enter and Space into a press.
 */
#include "app/pages/meeting/recording/widgets/recording_list_views.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/meeting/recordings/recording_list_time.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_checkbox.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text.h"

#include <QtCore/QEvent>
#include <QtCore/QLocale>
#include <QtGui/QAccessible>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Gives a NolkPressable a keyboard press. It goes through the control's accessible press action,
// so a key and a screen reader take the same path.
class RecordingKeyPressFilter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Space)
            return false;
        // The cast is unchecked, so this filter may be installed on a NolkPressable and nothing
        // else. recordingMakeKeyboardReachable() ensures that through its parameter type.
        auto *control = static_cast<NolkPressable *>(watched);
        if (control->isInteractive())
            control->performSemanticAction(QAccessibleActionInterface::pressAction());
        // The key is consumed even when the control is not interactive. Otherwise Return on a busy
        // button inside a meeting card could travel up to the card and open the meeting.
        return true;
    }
};

QColor recordingStatusColor(const NolkColors &colors, RecordingStatusTone tone)
{
    // There is no default case, so compilers that check enum switches can point out a tone added
    // later. The return below covers values outside the enumerators.
    switch (tone) {
    case RecordingStatusTone::success: return colors.statusSuccess;
    case RecordingStatusTone::accent: return colors.actionAccent;
    case RecordingStatusTone::warningText: return colors.statusWarningText;
    case RecordingStatusTone::warning: return colors.statusWarning;
    case RecordingStatusTone::danger: return colors.statusDanger;
    case RecordingStatusTone::tertiary: return colors.textTertiary;
    }
    return colors.actionAccent;
}

// One option row of the filter menu.
class RecordingFilterOptionRow final : public NolkPressable {
public:
    RecordingFilterOptionRow(RecordingListFilter filter, bool current, QWidget *parent)
        : NolkPressable(parent)
        , m_filter(filter)
        , m_current(current)
    {
        setObjectName(u"meeting-filter-"_s + recordingListFilterName(filter));
        setSemanticRole(QAccessible::MenuItem);
        setCheckedState(current);
        setFixedHeight(int(nolkControlHeight(NolkControlSize::md)));
        recordingMakeKeyboardReachable(this);
        applyTexts();
    }
    // Keeps the text in m_label because paintControl() draws it by hand; hence the explicit
    // update() after a change.
    void applyTexts()
    {
        m_label = recordingListFilterLabel(S::of(this), m_filter);
        setSemanticLabel(m_label);
        update();
    }

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override
    {
        const NolkColors colors = nolk(this);
        painter.setOpacity(pressed ? 0.68 : 1.0);
        const qreal radius = nolkShape(this).controlDefault();
        const QRectF box(rect());
        QColor fill = Qt::transparent;
        // The current option keeps its accent fill under the mouse, since hover and focus are
        // tested after it.
        if (m_current)
            fill = colors.actionAccentSoft;
        else if (hovered || hasFocus())
            fill = colors.backgroundSubtle;
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(box, radius, radius);
        const qreal side = nolkSpace(this).stackRelated();
        const qreal icon = nolkIconSize(this).inlineSize();
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // Room for the check mark is reserved on every row, so labels elide at the same width
        // whether or not they are current. With width 200, side 8 and icon 16, the text spans 8 to
        // 168 and the mark 176 to 192. Right to left, the text shifts by 24 to span 32 to 192 and
        // the mark sits at 8 to 24.
        const QRectF text = box.adjusted(side, 0, -(side + icon + side), 0);
        painter.setPen(colors.textPrimary);
        painter.setFont(font());
        // The side has already been chosen from the layout direction. AlignAbsolute stops Qt from
        // mirroring it a second time.
        painter.drawText(rtl ? text.translated(icon + side, 0) : text,
                         Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute,
                         painter.fontMetrics().elidedText(m_label, Qt::ElideRight, int(text.width())));
        if (m_current) {
            const qreal x = rtl ? side : box.width() - side - icon;
            NolkIcon::paint(painter, QRectF(x, (box.height() - icon) / 2, icon, icon), u"assets/icons/nolk/check.svg"_s,
                            colors.actionAccent, false);
        }
    }
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::LanguageChange)
            applyTexts();
        NolkPressable::changeEvent(event);
    }

private:
    RecordingListFilter m_filter;
    bool m_current = false;
    QString m_label;
};

} // namespace

// The filter is a child of the control and is deleted with it. Each call adds another filter, so
// call this once per control.
void recordingMakeKeyboardReachable(NolkPressable *control)
{
    control->setFocusPolicy(Qt::StrongFocus);
    control->installEventFilter(new RecordingKeyPressFilter(control));
}

// --- the meeting card ---

RecordingMeetingListRow::RecordingMeetingListRow(Params params, QWidget *parent)
    : NolkPressable(parent)
{
    // Builds every child once, with empty texts, and leaves all content to setParams() at the end.
    // That call must stay last, because apply() touches every widget created here.
    setSemanticRole(QAccessible::ListItem);
    recordingMakeKeyboardReachable(this);
    const qreal inset = nolkSpace(this).insetCard();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(int(inset), int(inset), int(inset), int(inset));
    outer->setSpacing(int(nolkSpace(this).inlineTight()));
    auto *row = new QHBoxLayout;
    row->setSpacing(int(nolkSpace(this).stackRelated()));
    m_icon = new NolkIcon(QString(), this);
    m_icon->setIconSize(nolkIconSize(this).inlineSize());
    // Icon and selection mark share the leading place: apply() shows exactly one of them,
    // depending on the selection mode.
    m_mark = new NolkSelectionMark(NolkSelectionMarkKind::multi, false, this);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    row->addWidget(m_mark, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    // Kept as a member because apply() reorders the status and metadata labels in it.
    m_column = column;
    column->setSpacing(int(nolkSpace(this).inlineTight()));
    m_title = new NolkText(QString(), NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::semibold, this);
    m_title->setMaxLines(2);
    m_title->setEllipsis(true);
    m_status = new NolkText(QString(), NolkTextVariant::caption, NolkTextTone::accent, NolkTextWeight::medium, this);
    m_status->setMaxLines(2);
    m_meta = new NolkText(QString(), NolkTextVariant::caption, NolkTextTone::tertiary, NolkTextWeight::regular, this);
    m_meta->setMaxLines(1);
    m_meta->setEllipsis(true);
    column->addWidget(m_title);
    column->addWidget(m_status);
    column->addWidget(m_meta);
    row->addLayout(column, 1);
    outer->addLayout(row);
    m_actions = new QWidget(this);
    auto *actions = new QHBoxLayout(m_actions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(int(nolkSpace(this).inlineTight()));
    m_action = new NolkButton(QString(), m_actions);
    m_action->setVariant(NolkButtonVariant::primary);
    m_action->setSize(NolkControlSize::xs);
    recordingMakeKeyboardReachable(m_action);
    m_remove = new NolkButton(QString(), m_actions);
    m_remove->setVariant(NolkButtonVariant::secondary);
    m_remove->setSize(NolkControlSize::xs);
    recordingMakeKeyboardReachable(m_remove);
    actions->addWidget(m_action);
    actions->addWidget(m_remove);
    actions->addStretch(1);
    outer->addWidget(m_actions);
    setParams(std::move(params));
}

// Replaces the whole set instead of merging, so a caller must pass the callbacks again along with
// the changed values.
void RecordingMeetingListRow::setParams(Params params)
{
    m_params = std::move(params);
    apply();
}

QString RecordingMeetingListRow::statusText() const
{
    // isVisibleTo() asks whether the label would show if the card did. Plain isVisible() would be
    // false for as long as the card or its page is hidden.
    return m_status->isVisibleTo(this) ? m_status->text() : QString();
}

QString RecordingMeetingListRow::metadataText() const
{
    return m_meta->isVisibleTo(this) ? m_meta->text() : QString();
}

bool RecordingMeetingListRow::showsSelectionMark() const
{
    return m_mark->isVisibleTo(this);
}

// Brings every child in line with m_params. It sets both the shown and the hidden case each time,
// so it can run again after new params, a language change or a change of direction.
void RecordingMeetingListRow::apply()
{
    const S s = S::of(this);
    const QString id = m_params.meeting.meetingId;
    setObjectName(u"meeting-card-"_s + id);
    const RecordingRowPresentation row
        = recordingRowPresentation(s, m_params.meeting, m_params.offline, QLocale().name());
    m_title->setText(row.title);
    m_status->setVisible(row.statusLabel.has_value());
    m_status->setText(row.statusLabel.value_or(QString()));
    m_status->setColor(recordingStatusColor(nolk(this), row.tone));
    m_meta->setVisible(row.metadataLine.has_value());
    m_meta->setText(row.metadataLine.value_or(QString()));
    // An upload waiting for the network shows its metadata first.
    m_column->removeWidget(m_status);
    // Both labels are taken out before either is added, as addWidget() appends at the end. The
    // title stays in front, giving title, metadata, status when metadataFirst is set and title,
    // status, metadata otherwise. removeWidget() leaves the labels alive and parented.
    m_column->removeWidget(m_meta);
    m_column->addWidget(row.metadataFirst ? m_meta : m_status);
    m_column->addWidget(row.metadataFirst ? m_status : m_meta);
    m_icon->setAsset(row.leadingIcon);
    m_icon->setVisible(!m_params.selectionMode);
    m_mark->setVisible(m_params.selectionMode);
    m_mark->setSelected(m_params.selected);
    // The action needs a label that is not empty as well as a callback. A callback with the label
    // "" shows no button.
    const bool showAction = !m_params.selectionMode && m_params.processingActionLabel
        && !m_params.processingActionLabel->isEmpty() && m_params.onProcessingAction;
    // Removal depends on its callback alone and stays available while the processing action is
    // busy.
    const bool showRemove = !m_params.selectionMode && static_cast<bool>(m_params.onProcessingRemove);
    m_action->setObjectName(u"meeting-processing-action-"_s + id);
    m_action->setLabel(m_params.processingActionLabel.value_or(QString()));
    m_action->setLoading(m_params.processingActionBusy);
    // While busy the button loses its callback, so a second press cannot start the action twice.
    // It stays visible, because showAction looks at the params and not at the button.
    m_action->setOnPressed(m_params.processingActionBusy ? std::function<void()>() : m_params.onProcessingAction);
    m_action->setVisible(showAction);
    m_remove->setObjectName(u"meeting-processing-remove-"_s + id);
    m_remove->setLabel(s.meetingRecordsRemoveAction());
    m_remove->setOnPressed(m_params.onProcessingRemove);
    m_remove->setVisible(showRemove);
    // Hiding the whole strip also removes the spacing above it, so a card without buttons does not
    // end in a gap.
    m_actions->setVisible(showAction || showRemove);
    setSemanticLabel(row.title);
    // The selected state means ticked in selection mode and currently open otherwise.
    setSelectedState(m_params.selectionMode ? std::optional<bool>(m_params.selected)
                                            : std::optional<bool>(m_params.active));
    QStringList description;
    // Assistive tools get the status before the metadata, whatever order the labels have on
    // screen.
    if (row.statusLabel)
        description << *row.statusLabel;
    if (row.metadataLine)
        description << *row.metadataLine;
    setAccessibleDescription(description.join(u", "_s));
    // One callback serves both modes. The card does not flip its own mark; its owner has to call
    // setParams() with the new value.
    setOnPressed(m_params.onTap);
    update();
}

void RecordingMeetingListRow::paintControl(QPainter &painter, bool hovered, bool pressed)
{
    const NolkColors colors = nolk(this);
    painter.setOpacity(pressed ? 0.68 : 1.0);
    const qreal radius = nolkShape(this).containerCompact();
    // Hover changes nothing on an active card, which already has the same soft fill, and nothing
    // in selection mode, where the mark carries the state.
    const bool showHover = hovered && !m_params.selectionMode && !m_params.active;
    const QColor fill = (m_params.active && !m_params.selectionMode) || showHover ? colors.actionAccentSoft
                                                                                  : colors.backgroundSurface;
    // Keyboard focus wins over the active border, so the focused card can be found even when it is
    // the open one.
    const QColor border = hasFocus()
        ? colors.borderFocus
        : (m_params.active && !m_params.selectionMode ? colors.actionAccent : colors.borderSubtle);
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    // A one pixel pen is centred on its path. On a card 100 wide the path runs from 0.5 to 99.5,
    // so the stroke fills the outermost pixels and is not cut off at the edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

void RecordingMeetingListRow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LayoutDirectionChange)
        apply();
    NolkPressable::changeEvent(event);
}

// --- the filter menu ---

RecordingFilterPopoverPanel::RecordingFilterPopoverPanel(RecordingListFilter current,
                                                         std::function<void(RecordingListFilter)> onSelected,
                                                         std::function<void()> onDismiss, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"meeting-filter-panel"_s);
    auto *layout = new QVBoxLayout(this);
    const int inset = int(nolkSpace(this).inlineTight());
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->setSpacing(0);
    // Empty until the first filter, which therefore always starts a group but gets no divider. For
    // filters in groups A, A, B the result is label A, two rows, divider, label B, one row. The
    // filters of a group must be adjacent in recordingListFilters(), or its label would appear
    // twice.
    std::optional<RecordingListFilterGroup> group;
    for (const RecordingListFilter filter : recordingListFilters()) {
        const RecordingListFilterGroup next = recordingListFilterGroup(filter);
        if (group != next) {
            if (group) {
                auto *divider = new QWidget(this);
                divider->setObjectName(u"meeting-filter-divider"_s);
                divider->setFixedHeight(1);
                // A plain child QWidget does not paint its own Window colour unless this is on;
                // without it the divider would be invisible.
                divider->setAutoFillBackground(true);
                QPalette palette = divider->palette();
                palette.setColor(QPalette::Window, nolk(this).borderSubtle);
                divider->setPalette(palette);
                layout->addSpacing(inset);
                layout->addWidget(divider);
                layout->addSpacing(inset);
            }
            group = next;
            auto *label = new RecordingSectionMicroLabel(this);
            label->setObjectName(u"meeting-filter-group-"_s + QString::number(int(next)));
            // Remembers the group on the label itself, so applyTexts() can find the right wording
            // again without a separate list.
            label->setProperty("filterGroup", int(next));
            layout->addWidget(label);
        }
        auto *row = new RecordingFilterOptionRow(filter, filter == current, this);
        // Reports the choice before asking for dismissal, and tolerates either callback being
        // empty. Picking the option that is already current is reported too.
        row->setOnPressed([onSelected, onDismiss, filter] {
            if (onSelected)
                onSelected(filter);
            if (onDismiss)
                onDismiss();
        });
        layout->addWidget(row);
    }
    applyTexts();
}

void RecordingFilterPopoverPanel::paintEvent(QPaintEvent *)
{
    // The popover's custom content brings its own surface.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const NolkColors colors = nolk(this);
    const qreal radius = nolkShape(this).containerCompact();
    painter.setPen(QPen(colors.borderSubtle, 1));
    painter.setBrush(colors.backgroundElevated);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

void RecordingFilterPopoverPanel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        applyTexts();
    QWidget::changeEvent(event);
}

// Covers the group labels and the panel's name. The option rows are left out because each one
// handles the language change itself.
void RecordingFilterPopoverPanel::applyTexts()
{
    const S s = S::of(this);
    for (RecordingSectionMicroLabel *label : findChildren<RecordingSectionMicroLabel *>())
        label->setText(
            recordingListFilterGroupLabel(s, RecordingListFilterGroup(label->property("filterGroup").toInt())));
    setAccessibleName(s.meetingFilterAction());
}

// --- the footer ---

RecordingPaginationFooter::RecordingPaginationFooter(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"meeting-list-footer"_s);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // This stretch and the one at the end keep whichever child is visible in the centre.
    layout->addStretch(1);
    m_spinner = new NolkSpinner(this);
    m_spinner->setFixedSize(22, 22);
    layout->addWidget(m_spinner);
    m_retry = new NolkButton(QString(), this);
    m_retry->setObjectName(u"meeting-list-load-more-retry"_s);
    m_retry->setVariant(NolkButtonVariant::ghost);
    m_retry->setSize(NolkControlSize::xs);
    recordingMakeKeyboardReachable(m_retry);
    layout->addWidget(m_retry);
    layout->addStretch(1);
    // Keeps a small gap at the end of the list when both spinner and button are hidden.
    setMinimumHeight(int(nolkSpace(this).stackRelated()));
    setState(false, std::nullopt, {});
}

// Shows one of three things: the spinner while loading, the retry button after an error, or
// nothing. Loading wins, so a call with loading true and an old error text shows the spinner
// alone.
void RecordingPaginationFooter::setState(bool loading, const std::optional<QString> &errorText,
                                         std::function<void()> onRetry)
{
    // The bare error is kept, not the finished sentence, so applyTexts() can word it again in a
    // new language.
    m_errorText = errorText;
    m_spinner->setVisible(loading);
    m_retry->setVisible(!loading && errorText.has_value());
    m_retry->setOnPressed(std::move(onRetry));
    applyTexts();
}

void RecordingPaginationFooter::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        applyTexts();
    QWidget::changeEvent(event);
}

void RecordingPaginationFooter::applyTexts()
{
    m_retry->setLabel(m_errorText ? S::of(this).meetingLoadMoreFailedRetry(*m_errorText) : QString());
}

// --- the section label ---

RecordingSectionMicroLabel::RecordingSectionMicroLabel(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    const int side = int(nolkSpace(this).stackRelated());
    layout->setContentsMargins(side, int(nolkSpace(this).inlineTight()), side, int(nolkSpace(this).inlineTight()));
    m_text = new NolkText(QString(), NolkTextVariant::label, NolkTextTone::tertiary, NolkTextWeight::semibold, this);
    m_text->setHeading(true);
    layout->addWidget(m_text);
}

// The label does not translate anything: whoever sets the text has to set it again after a
// language change, as the filter panel does.
void RecordingSectionMicroLabel::setText(const QString &text)
{
    m_text->setText(text);
    setAccessibleName(text);
}

QString RecordingSectionMicroLabel::text() const
{
    return m_text->text();
}

// --- the empty state ---

RecordingEmptyState::RecordingEmptyState(std::function<void()> onStartRecording,
                                         std::function<void()> onUploadRecording, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"meeting-records-empty"_s);
    auto *layout = new QVBoxLayout(this);
    layout->addStretch(1);
    auto *icon = new NolkIcon(u"assets/icons/nolk/nav-waveform.svg"_s, this);
    icon->setIconSize(nolkIconSize(this).inlineSize() * 2);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    m_title
        = new NolkText(QString(), NolkTextVariant::titleSmall, NolkTextTone::primary, NolkTextWeight::semibold, this);
    m_title->setHeading(true);
    m_title->setTextAlign(Qt::AlignHCenter);
    layout->addWidget(m_title, 0, Qt::AlignHCenter);
    m_message = new NolkText(QString(), NolkTextVariant::body, NolkTextTone::secondary, NolkTextWeight::regular, this);
    m_message->setTextAlign(Qt::AlignHCenter);
    // Limits the line length, so the message does not stretch across a wide window.
    m_message->setMaximumWidth(360);
    layout->addWidget(m_message, 0, Qt::AlignHCenter);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_upload = new NolkButton(QString(), this);
    m_upload->setObjectName(u"meeting-empty-upload-recording"_s);
    m_upload->setVariant(NolkButtonVariant::secondary);
    m_upload->setSize(NolkControlSize::sm);
    m_upload->setLeadingIcon(u"assets/icons/nolk/filetype-file.svg"_s);
    m_upload->setOnPressed(std::move(onUploadRecording));
    recordingMakeKeyboardReachable(m_upload);
    m_start = new NolkButton(QString(), this);
    m_start->setObjectName(u"meeting-empty-start-recording"_s);
    m_start->setVariant(NolkButtonVariant::primary);
    m_start->setSize(NolkControlSize::sm);
    m_start->setLeadingIcon(u"assets/icons/nolk/mic.svg"_s);
    // Kept as a member so that setUploadBusy() can take the action away and give it back. The
    // parameter is empty after the move, so the button must be given m_onStart.
    m_onStart = std::move(onStartRecording);
    m_start->setOnPressed(m_onStart);
    recordingMakeKeyboardReachable(m_start);
    buttons->addWidget(m_upload);
    buttons->addWidget(m_start);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addStretch(1);
    applyTexts();
}

// Blocks both buttons while an upload is being prepared: upload shows its loading state and start
// loses its callback. Passing false restores start from m_onStart, so the call can be repeated in
// either direction.
void RecordingEmptyState::setUploadBusy(bool busy)
{
    // A button without its action is disabled.
    m_upload->setLoading(busy);
    m_start->setOnPressed(busy ? std::function<void()>() : m_onStart);
}

void RecordingEmptyState::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        applyTexts();
    QWidget::changeEvent(event);
}

// Called at the end of the constructor and on each language change. It needs all four labelled
// children to exist.
void RecordingEmptyState::applyTexts()
{
    const S s = S::of(this);
    m_title->setText(s.meetingEmptyTitle());
    m_message->setText(s.meetingEmptyMessage());
    m_upload->setLabel(s.meetingUploadRecording());
    m_start->setLabel(s.meetingStartRecording());
    setAccessibleName(s.meetingEmptyTitle());
}

} // namespace nolk
