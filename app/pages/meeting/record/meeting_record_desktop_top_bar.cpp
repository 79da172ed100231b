/*
 * Builds the recording top bar once and from then on rewrites its parts from a model. setModel
 * stores the model whole and apply pushes it into the child widgets; a language change runs apply
 * again on the stored model. Callbacks travel in the model too: apply hands them to the buttons
 * and the microphone chip, or hands over an empty function while the model is busy. The chip, the
 * state dot and the voice meter draw themselves from the state that apply last gave them.
 */
#include "app/pages/meeting/record/meeting_record_desktop_top_bar.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/record/meeting_record_wrap_layout.h"
#include "app/theme/design_style/nolk_font_fallbacks.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_pressable.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_style_painter.h"
#include "app/widgets/base/nolk_widget_metrics.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

const QString kTopBarIconDir = u"assets/icons/nolk/"_s;

// The elapsed time: the body style in the monospace family at the brand's size.
class MeetingRecordElapsedText final : public NolkText {
public:
    MeetingRecordElapsedText()
        : NolkText(QString(), NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::semibold)
    {
        setMaxLines(1);
    }

protected:
    // Worked out from the theme on each call. Monospace digits share one width, so the meter
    // beside the time does not shift as the time counts on.
    NolkTextStyle baseStyle() const override
    {
        const NolkTypeScale scale = nolkType(this);
        NolkTextStyle style = scale.bodyDefault;
        style.fontFamily = scale.monoFamily;
        style.fontFamilyFallback = NolkFontFallbacks::mono();
        style.fontSize = scale.displayBrand.fontSize;
        style.height = scale.rhythmHeading;
        return style;
    }
};

// The round state dot: warning while paused, danger otherwise.
class MeetingRecordStatusDot final : public QWidget {
public:
    void setPaused(bool paused)
    {
        m_paused = paused;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const NolkColors colors = nolk(this);
        painter.setBrush(m_paused ? colors.statusWarning : colors.statusDanger);
        painter.drawEllipse(QRectF(rect()));
    }

private:
    bool m_paused = false;
};

// The microphone select chip: icon or spinner, label cut with an ellipsis, chevron.
class MeetingRecordMicSelect final : public NolkPressable {
public:
    void setState(QString label, bool loading, bool warning)
    {
        m_label = std::move(label);
        m_loading = loading;
        m_warning = warning;
        // A screen reader hears the button's name and what it shows.
        setAccessibleDescription(m_label);
        setBusyState(loading);
        // The size hint depends on the label, so the layout has to ask for it again; a repaint
        // alone would keep the old width.
        updateGeometry();
        update();
    }
    const QString &label() const { return m_label; }
    bool isWarning() const { return m_warning; }
    QSize sizeHint() const override
    {
        const NolkTextStyle style = labelStyle();
        const QSizeF text = NolkTextPainter::measure(m_label, style, -1, 1);
        const NolkSpaceMetrics space = nolkSpace(this);
        // Lead icon, gap, text, tight gap and chevron, plus 2 to spare. paintControl subtracts the
        // same parts without the spare 2, so an uncapped label gets slightly more room than it
        // measured and is not cut by rounding. Change the two sums together.
        const qreal w = 14 + space.stackRelated() + text.width() + space.inlineTight() + 12 + 2;
        // A long label stops at the maximum width and is elided when painted. The height of at
        // least 16 keeps room for the 14 high icon.
        return {std::min(nolkPx(w), MeetingRecordDesktopTopBar::kMicSelectMaxWidth),
                std::max(16, nolkPx(text.height()))};
    }

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override
    {
        painter.setOpacity(pressed ? 0.68 : (hovered ? 0.88 : 1.0));
        const NolkColors colors = nolk(this);
        const NolkSpaceMetrics space = nolkSpace(this);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const QRectF box = rect();
        // Positions below are given left-to-right and flipped here: in a box 200 wide, the icon at
        // 0 with width 14 lands at 186.
        const auto mirror = [&](QRectF r) {
            if (rtl)
                r.moveLeft(box.width() - r.left() - r.width());
            return r;
        };
        const qreal cy = box.height() / 2;
        const QColor tone = m_warning ? colors.statusWarningText : colors.textTertiary;
        const QRectF lead = mirror(QRectF(0, cy - 7, 14, 14));
        if (m_loading)
            NolkSpinner::paint(painter, lead, tone, NolkSpinner::currentTurn());
        else
            NolkIcon::paint(painter, lead, kTopBarIconDir + u"mic.svg"_s, tone, false);
        const QRectF chevron = mirror(QRectF(box.width() - 12, cy - 6, 12, 12));
        NolkIcon::paint(painter, chevron, kTopBarIconDir + u"chevron-down.svg"_s, tone, false);
        const qreal textStart = 14 + space.stackRelated();
        // A box too narrow for its icons would give a negative width, so the text gets zero
        // instead.
        const qreal textWidth = std::max<qreal>(0, box.width() - textStart - space.inlineTight() - 12);
        const QRectF textRect = mirror(QRectF(textStart, 0, textWidth, box.height()));
        NolkTextStyle style = labelStyle();
        const QFontMetricsF metrics(style.font());
        const QString shown = metrics.elidedText(m_label, Qt::ElideRight, textWidth);
        painter.setFont(style.font());
        painter.setPen(tone);
        painter.drawText(textRect, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft), shown);
        if (m_loading)
            update(); // the spinner turns while a switch runs
    }

private:
    NolkTextStyle labelStyle() const { return nolkType(this).supportingCaption; }

    QString m_label;
    bool m_loading = false;
    bool m_warning = false;
};

NolkText *topBarCaption(QStringView key)
{
    auto *text = new NolkText(QString(), NolkTextVariant::caption, NolkTextTone::tertiary, NolkTextWeight::regular);
    text->setObjectName(key.toString());
    return text;
}

} // namespace

// Returns the chip's text for the device in use. The entry in the list with the same id wins over
// the copy in `current`, so a current device with a blank label still shows the name the list has
// for it. A device missing from the list keeps its own label, and no device or a blank label gives
// the general select text.
QString meetingMicInputSelectLabel(const QList<InputDevice> &devices, const std::optional<InputDevice> &current)
{
    const S texts = S::current();
    if (!current)
        return texts.meetingMicInputSelect();
    InputDevice shown = *current;
    for (const InputDevice &device : devices) {
        if (device.id == current->id) {
            shown = device;
            break;
        }
    }
    const QString label = shown.label.trimmed();
    return label.isEmpty() ? texts.meetingMicInputSelect() : texts.meetingMicInputLabeled(label);
}

MeetingRecordVoiceMeter::MeetingRecordVoiceMeter(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"meeting-record-voice-meter"_s);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void MeetingRecordVoiceMeter::setLevels(const QList<int> &levels, bool active)
{
    // Unchanged input costs no repaint.
    if (m_levels == levels && m_active == active)
        return;
    m_levels = levels;
    m_active = active;
    update();
}

QSize MeetingRecordVoiceMeter::sizeHint() const
{
    // Room for 17 bars at the full step of 6, the same count and step that paintEvent uses for an
    // empty list.
    return {17 * 6, 24};
}

void MeetingRecordVoiceMeter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const NolkColors colors = nolk(this);
    painter.setBrush(m_active ? colors.actionAccent : colors.textDisabled);
    // An empty list still draws a row of 17 resting bars, which also keeps the division below from
    // having a zero count.
    const int count = m_levels.isEmpty() ? 17 : int(m_levels.size());
    // Bars move closer together when they would not fit: 34 levels in a width of 102 get a step of
    // 3 and bars 1.5 wide. With room to spare the step stays at 6.
    const qreal step = std::min<qreal>(6, width() / qreal(count));
    const qreal bar = step * 0.5;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    for (int i = 0; i < count; ++i) {
        // An inactive meter rests at level 0 whatever levels it holds, and levels outside 0 to 100
        // are clamped so that a bar cannot outgrow the widget's height.
        const int level = m_active && i < m_levels.size() ? std::clamp(m_levels.at(i), 0, 100) : 0;
        // The minimum of 3 keeps silent bars visible. At a height of 24, level 50 gives 12, while
        // level 5 would give 1.2 and is drawn as 3.
        const qreal h = std::max<qreal>(3, height() * level / 100.0);
        qreal x = i * step;
        // Right-to-left puts the first level at the right edge.
        if (rtl)
            x = width() - x - bar;
        painter.drawRoundedRect(QRectF(x, (height() - h) / 2, bar, h), bar / 2, bar / 2);
    }
}

MeetingRecordDesktopTopBar::MeetingRecordDesktopTopBar(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"meeting-record-top-bar"_s);
    const NolkSpaceMetrics space = nolkSpace(this);
    const int related = nolkPx(space.stackRelated());
    const int control = nolkPx(space.insetControl());
    const int card = nolkPx(space.insetCard());
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *head = new QHBoxLayout;
    head->setSpacing(0);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    m_title = new NolkText(QString(), NolkTextVariant::bodyLarge, NolkTextTone::primary, NolkTextWeight::semibold);
    m_title->setObjectName(kTitleKey.toString());
    m_title->setMaxLines(2);
    m_title->setEllipsis(true);
    m_title->setHeading(true);
    titles->addWidget(m_title);
    titles->addSpacing(related);
    // The meta row wraps onto further runs when the window is narrow.
    auto *metaRow = new QWidget;
    metaRow->setObjectName(kMetaRowKey.toString());
    auto *meta = new MeetingRecordWrapLayout(control, related, metaRow);
    m_linked = new NolkBadge(S::current().meetingLinkedStatus(), NolkTone::accent);
    m_linked->setObjectName(kLinkedBadgeKey.toString());
    meta->addWidget(m_linked);
    m_startTime = topBarCaption(kStartTimeKey);
    meta->addWidget(m_startTime);
    m_systemAudio = new QWidget;
    m_systemAudio->setObjectName(kSystemAudioChipKey.toString());
    auto *chip = new QHBoxLayout(m_systemAudio);
    chip->setContentsMargins(0, 0, 0, 0);
    chip->setSpacing(related);
    m_systemAudioIcon = new NolkIcon(kTopBarIconDir + u"speak.svg"_s);
    m_systemAudioIcon->setIconSize(14);
    chip->addWidget(m_systemAudioIcon);
    m_systemAudioText = topBarCaption(u"meeting-record-system-audio-label");
    chip->addWidget(m_systemAudioText);
    meta->addWidget(m_systemAudio);
    // The class exists only in this file, so m_mic holds the chip under another type and later
    // code casts it back. Those static casts are unchecked and rely on m_mic being set to nothing
    // else; m_dot works the same way.
    auto *mic = new MeetingRecordMicSelect;
    mic->setObjectName(kMicSelectKey.toString());
    mic->setFocusPolicy(Qt::StrongFocus);
    mic->setMaximumWidth(kMicSelectMaxWidth);
    m_mic = mic;
    meta->addWidget(m_mic);
    titles->addWidget(metaRow);
    // The stretch gives the titles the spare width, while the buttons keep their own and stay at
    // the top when the title takes two lines.
    head->addLayout(titles, 1);
    head->addSpacing(card);
    m_main = new NolkButton(QString());
    m_main->setObjectName(kMainButtonKey.toString());
    m_main->setVariant(NolkButtonVariant::secondary);
    m_main->setSize(NolkControlSize::sm);
    m_main->setWeight(NolkTextWeight::semibold);
    m_main->setFocusPolicy(Qt::StrongFocus);
    head->addWidget(m_main, 0, Qt::AlignTop);
    head->addSpacing(related);
    m_stop = new NolkButton(QString());
    m_stop->setObjectName(kStopButtonKey.toString());
    m_stop->setVariant(NolkButtonVariant::primary);
    m_stop->setSize(NolkControlSize::sm);
    m_stop->setWeight(NolkTextWeight::semibold);
    m_stop->setLeadingIcon(kTopBarIconDir + u"stop.svg"_s);
    m_stop->setFocusPolicy(Qt::StrongFocus);
    head->addWidget(m_stop, 0, Qt::AlignTop);
    column->addLayout(head);
    column->addSpacing(control);

    auto *timeRow = new QHBoxLayout;
    timeRow->setSpacing(0);
    auto *dot = new MeetingRecordStatusDot;
    dot->setFixedSize(related, related);
    m_dot = dot;
    timeRow->addWidget(m_dot, 0, Qt::AlignVCenter);
    timeRow->addSpacing(related);
    m_elapsed = new MeetingRecordElapsedText;
    m_elapsed->setObjectName(kElapsedKey.toString());
    timeRow->addWidget(m_elapsed, 0, Qt::AlignVCenter);
    timeRow->addSpacing(card);
    m_meter = new MeetingRecordVoiceMeter;
    timeRow->addWidget(m_meter, 0, Qt::AlignVCenter);
    // Takes up the rest of the row, so the dot, the time and the meter stay together at the start.
    timeRow->addStretch(1);
    column->addLayout(timeRow);
    // The gap above the status line goes with it.
    m_statusBox = new QWidget;
    auto *statusLayout = new QVBoxLayout(m_statusBox);
    statusLayout->setContentsMargins(0, related, 0, 0);
    m_statusLine = topBarCaption(kStatusLineKey);
    statusLayout->addWidget(m_statusLine);
    column->addWidget(m_statusBox);
    // Fills labels and visibility from the default model, so the bar is consistent before the
    // first setModel. It must come last, since apply uses the child widgets without null checks.
    apply();
}

QString MeetingRecordDesktopTopBar::micSelectLabel() const
{
    return static_cast<const MeetingRecordMicSelect *>(m_mic)->label();
}

bool MeetingRecordDesktopTopBar::micSelectWarns() const
{
    return static_cast<const MeetingRecordMicSelect *>(m_mic)->isWarning();
}

void MeetingRecordDesktopTopBar::setModel(MeetingRecordTopBarModel model)
{
    // The model is replaced, not merged: a field that the caller leaves out falls back to its
    // default, callbacks included.
    m_model = std::move(model);
    apply();
}

bool MeetingRecordDesktopTopBar::event(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        apply();
    return QWidget::event(event);
}

void MeetingRecordDesktopTopBar::apply()
{
    const S texts = S::current();
    const MeetingRecordTopBarModel &m = m_model;
    const QString schedule = m.scheduleTitle.value_or(QString()).trimmed();
    // A schedule title of only spaces counts as none. This one value decides both the title text
    // and whether the linked badge shows.
    const bool linked = !schedule.isEmpty();
    m_title->setText(linked ? schedule
                            : (m.isPaused ? texts.meetingRecordingPausedTitle() : texts.meetingRecordingTitle()));
    // Paused counts as running even when isRecording is false, so such a model offers resume and
    // not start. Recording without a pause offers pause, and neither flag offers start.
    const bool running = m.isRecording || m.isPaused;
    if (running && m.isPaused) {
        m_main->setLabel(texts.meetingResume());
        m_main->setLeadingIcon(kTopBarIconDir + u"play-solid.svg"_s);
    } else if (running) {
        m_main->setLabel(texts.meetingPause());
        m_main->setLeadingIcon(kTopBarIconDir + u"pause.svg"_s);
    } else {
        m_main->setLabel(texts.meetingRecordStartAction());
        m_main->setLeadingIcon(kTopBarIconDir + u"play.svg"_s);
    }
    // One callback serves start, pause and resume; only the label and the icon tell them apart
    // here.
    m_main->setOnPressed(m.busy ? std::function<void()>() : m.onPauseOrResume);
    m_stop->setLabel(texts.meetingStopRecording());
    m_stop->setOnPressed(m.busy ? std::function<void()>() : m.onStop);

    static_cast<MeetingRecordStatusDot *>(m_dot)->setPaused(m.isPaused);
    m_elapsed->setText(m.elapsedText);
    m_elapsed->setAccessibleName(m.elapsedText);
    // isRecording may still be set during a pause, so both flags are checked. A paused meter keeps
    // its levels but draws them as resting bars in the disabled colour.
    m_meter->setLevels(m.voiceLevels, m.isRecording && !m.isPaused);
    const QString status = m.statusLine.value_or(QString());
    m_statusLine->setText(status);
    // Hiding the box rather than the text also removes its top margin, and a status of only spaces
    // is treated as none.
    m_statusBox->setVisible(!status.trimmed().isEmpty());

    m_linked->setVisible(linked);
    const QString start = m.startTimeText.value_or(QString());
    m_startTime->setText(start);
    m_startTime->setVisible(!start.isEmpty());
    m_systemAudio->setVisible(m.showSystemAudioIndicator);
    const NolkColors colors = nolk(this);
    m_systemAudioIcon->setAsset(kTopBarIconDir + (m.systemAudioAvailable ? u"speak.svg"_s : u"speak-mute.svg"_s));
    m_systemAudioIcon->setColor(m.systemAudioAvailable ? colors.textTertiary : colors.statusWarningText);
    m_systemAudioText->setText(m.systemAudioAvailable ? texts.meetingSystemAudioLabel()
                                                      : texts.meetingSystemAudioUnavailableLabel());
    // The warning colour is set only while system audio is unavailable; otherwise an empty
    // optional is passed, so the caption gets no colour of its own.
    m_systemAudioText->setColor(m.systemAudioAvailable ? std::optional<QColor>() : colors.statusWarningText);

    // Empty while the model is busy, while a switch runs, or when the model has no onSelectMic.
    const std::function<void()> micAction = m.busy || m.micSwitching ? std::function<void()>() : m.onSelectMic;
    auto *mic = static_cast<MeetingRecordMicSelect *>(m_mic);
    // A microphone that did not open is not named as if it recorded.
    mic->setState(m.microphoneAvailable ? meetingMicInputSelectLabel(m.inputDevices, m.currentDevice)
                                        : texts.meetingMicUnavailableBanner(),
                  m.micSwitching, !m.microphoneAvailable);
    mic->setOnPressed(micAction);
    mic->setSemanticLabel(texts.meetingMicInputPickerTitle());
    // A running switch has no action but keeps the chip on screen to show its spinner. Without a
    // switch, a busy model or one with no onSelectMic hides the chip.
    mic->setVisible(static_cast<bool>(micAction) || m.micSwitching);
}

} // namespace nolk
