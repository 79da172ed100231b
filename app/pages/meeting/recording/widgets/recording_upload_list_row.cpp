/*
 * Draws one upload task as a pressable card with its file name, up to two detail lines and the
 * buttons that fit its phase. The constructor creates the fixed widgets and setParams() replaces
 * the data; both end in rebuild(), which derives texts, colours and buttons from m_params. The
 * phase tests isFailed(), isWaiting() and isInProgress() never hold together, and rebuild() picks
 * its layout by them. Painting reads the selection and the theme directly, which is why rebuild()
 * ends with update().
 */
#include "app/pages/meeting/recording/widgets/recording_upload_list_row.h"

#include "app/generated/l10n/l10n.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_widget_metrics.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {

RecordingUploadListRow::RecordingUploadListRow(RecordingUploadListRowParams params, QWidget *parent)
    : NolkPressable(parent)
    , m_params(std::move(params))
{
    setClickCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    const NolkSpaceMetrics space = nolkSpace(this);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(nolkPx(space.insetCard()), nolkPx(space.insetCard()), nolkPx(space.insetCard()),
                            nolkPx(space.insetCard()));
    row->setSpacing(nolkPx(space.insetCard()));
    m_icon = new NolkIcon(u"assets/icons/nolk/nav-waveform.svg"_s);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(nolkPx(space.inlineTight()));
    m_title = new NolkText(QString(), NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::semibold);
    m_title->setMaxLines(2);
    m_title->setEllipsis(true);
    m_first = new NolkText(QString(), NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::regular);
    m_first->setMaxLines(3);
    m_first->setEllipsis(true);
    m_second = new NolkText(QString(), NolkTextVariant::caption, NolkTextTone::meta, NolkTextWeight::regular);
    m_actions = new QWidget;
    m_actionsLayout = new QHBoxLayout(m_actions);
    m_actionsLayout->setContentsMargins(0, nolkPx(space.inlineTight()), 0, 0);
    m_actionsLayout->setSpacing(nolkPx(space.inlineTight()));
    column->addWidget(m_title);
    column->addWidget(m_first);
    column->addWidget(m_second);
    column->addWidget(m_actions);
    row->addLayout(column, 1);
    // Looks up onTap at press time, so a callback replaced by setParams() takes effect without
    // wiring the press again.
    setOnPressed([this] {
        if (m_params.onTap)
            m_params.onTap();
    });
    rebuild();
}

// Replaces the whole set and recreates the action buttons, so a pointer to one of them must not be
// kept across this call.
void RecordingUploadListRow::setParams(RecordingUploadListRowParams params)
{
    m_params = std::move(params);
    rebuild();
}

bool RecordingUploadListRow::isFailed() const
{
    return m_params.task.phase == MeetingAudioUploadPhase::failed;
}

// Offline counts just for the two active phases: an uploading task becomes waiting, a failed one
// stays failed.
bool RecordingUploadListRow::isWaiting() const
{
    const MeetingAudioUploadPhase phase = m_params.task.phase;
    return phase == MeetingAudioUploadPhase::waitingNetwork
        || (m_params.offline
            && (phase == MeetingAudioUploadPhase::uploading || phase == MeetingAudioUploadPhase::registering));
}

// Excludes waiting tasks, so an upload in phase uploading shows its percentage and a cancel button
// when online and neither when offline.
bool RecordingUploadListRow::isInProgress() const
{
    const MeetingAudioUploadPhase phase = m_params.task.phase;
    return !isWaiting()
        && (phase == MeetingAudioUploadPhase::uploading || phase == MeetingAudioUploadPhase::registering);
}

// Turns the fraction into a whole percentage: 0.456 gives 45.6 and rounds to 46. Values outside 0
// to 1 are held at 0 or 100.
int RecordingUploadListRow::percentage() const
{
    return std::clamp(int(std::lround(m_params.task.progress * 100)), 0, 100);
}

QString RecordingUploadListRow::statusText() const
{
    const S s = S::of(this);
    if (isFailed())
        return s.meetingStatusUploadFailed();
    if (isWaiting())
        return s.meetingStatusWaitingNetwork();
    return s.meetingStatusUploading();
}

// Reads back what rebuild() put on the labels. isHidden() reports an explicit hide, so the answer
// is right even before the row is on screen, when isVisible() would still be false.
QStringList RecordingUploadListRow::detailLines() const
{
    QStringList lines {m_first->text()};
    if (!m_second->isHidden())
        lines.append(m_second->text());
    return lines;
}

void RecordingUploadListRow::rebuild()
{
    const S s = S::of(this);
    const NolkColors &colors = nolkColors(this);
    setObjectName(kKeyPrefix + m_params.task.id);
    setSemanticLabel(m_params.task.fileName);
    setSelectedState(m_params.selected);
    m_icon->setColor(isFailed() ? colors.actionDanger : colors.textMeta);
    m_title->setText(m_params.task.fileName);
    const NolkTextTone tone = isFailed() ? NolkTextTone::danger
        : isWaiting()                    ? NolkTextTone::warning
                                         : NolkTextTone::accent;
    // A waiting row with a date puts source and date first, as in "<source> | May 3", and the
    // status below in the warning colour. Without a date the status moves up to the first line and
    // the second is hidden, so it does not appear twice.
    if (isWaiting()) {
        const bool dated = !m_params.dateText.isEmpty();
        m_first->setColor(nolkToneColor(colors, dated ? NolkTextTone::meta : tone));
        m_first->setText(dated ? s.meetingRecordingUploadSource() + u" | "_s + m_params.dateText : statusText());
        m_second->setColor(nolkToneColor(colors, tone));
        m_second->setText(statusText());
        m_second->setVisible(dated);
    } else {
        // At a progress of 0.42 the first line reads status, "42%" and source, joined by " · ". A
        // failed task leaves out the percentage. The date has the second line to itself, and that
        // line is hidden when there is none.
        QString status = statusText();
        if (isInProgress())
            status += u" · "_s + QString::number(percentage()) + u'%';
        m_first->setColor(nolkToneColor(colors, tone));
        m_first->setText(status + u" · "_s + s.meetingRecordingUploadSource());
        m_second->setColor(nolkToneColor(colors, NolkTextTone::meta));
        m_second->setText(m_params.dateText);
        m_second->setVisible(!m_params.dateText.isEmpty());
    }
    // Taking an item out of a layout does not delete its widget, so both are deleted here. The
    // stretch from the previous rebuild has no widget, and deleting the null pointer does nothing.
    // takeAt() returns null once the layout is empty, which ends the loop.
    while (QLayoutItem *item = m_actionsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto addButton = [this](const QString &label, NolkButtonVariant variant, QStringView key,
                                  const std::function<void()> &action) {
        auto *button = new NolkButton(label);
        button->setObjectName(key.toString());
        button->setVariant(variant);
        button->setSize(NolkControlSize::xs);
        // Captures action by value, because the parameter is a reference into m_params. The button
        // keeps its own copy of the callback and gets a new one at the next rebuild().
        button->setOnPressed([action] {
            if (action)
                action();
        });
        m_actionsLayout->addWidget(button);
    };
    // Retry and remove go with a failed task, cancel with a running one; cancel and remove share
    // one callback, which has to tell the two apart by itself. A waiting task gets no button.
    if (isFailed()) {
        addButton(s.calendarRetry(), NolkButtonVariant::primary, kRetryKey, m_params.onRetry);
        addButton(s.meetingRecordsRemoveAction(), NolkButtonVariant::secondary, kRemoveKey, m_params.onCancelOrRemove);
    } else if (isInProgress()) {
        addButton(s.commonCancel(), NolkButtonVariant::secondary, kCancelKey, m_params.onCancelOrRemove);
    }
    m_actionsLayout->addStretch(1);
    // Hiding the container also takes its top margin out of the column, so a row without buttons
    // has no gap at the foot.
    m_actions->setVisible(isFailed() || isInProgress());
    update();
}

void RecordingUploadListRow::paintControl(QPainter &painter, bool hovered, bool pressed)
{
    const NolkColors &colors = nolkColors(this);
    const qreal radius = nolkShape(this).containerCompact();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(pressed ? 0.68 : 1.0);
    painter.setPen(QPen(m_params.selected ? colors.actionAccent : colors.borderDefault, 1));
    painter.setBrush(m_params.selected || hovered ? colors.actionAccentSoft : colors.backgroundSurface);
    // A pen of width 1 is centred on its path, so the half-pixel inset makes it fill whole pixels.
    // In a row 100 wide the path runs from 0.5 to 99.5 and the border covers 0 to 1 and 99 to 100.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    if (hasFocus()) {
        QPen ring(colors.borderFocus);
        ring.setWidthF(1.5);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        // An inset of 1 keeps the ring of width 1.5 inside the widget: it covers 0.25 to 1.75 from
        // the edge and is not clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius, radius);
    }
}

void RecordingUploadListRow::changeEvent(QEvent *event)
{
    NolkPressable::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        rebuild();
}

void RecordingUploadListRow::keyPressEvent(QKeyEvent *event)
{
    // These keys call onTap directly and are accepted without reaching the base class, so one key
    // event gives at most one tap here. Other keys go on to NolkPressable.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        if (m_params.onTap)
            m_params.onTap();
        event->accept();
        return;
    }
    NolkPressable::keyPressEvent(event);
}

} // namespace nolk
