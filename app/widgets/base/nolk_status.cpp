/*
 * Provides small widgets that report a state: labels, dots, glyphs, notices, progress,
 * placeholders and empty pages. The simple ones read the theme each time they are measured or
 * painted and keep no colours. The ones built from child widgets copy sizes and colours into those
 * children in applyMetrics(), which runs at the end of the constructor and again on each theme
 * event. The progress bar asks its owner for fraction and colour while painting, so a new value
 * needs no more than a repaint.
 */
#include "app/widgets/base/nolk_status.h"

#include "app/generated/l10n/l10n.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text_style_painter.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

// Rounds up, so a fractional measure never yields a box smaller than its content: 40.2 by 16
// becomes 41 by 16.
QSize ceilSize(qreal w, qreal h)
{
    return QSize(static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h)));
}

// The strip's action: announced as a button, never usable.
class StripAction final : public NolkPressable {
public:
    StripAction(QString label, QWidget *parent)
        : NolkPressable(parent)
        , m_label(std::move(label))
    {
        setSemanticLabel(m_label);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    }
    QSize sizeHint() const override
    {
        const QSizeF s = NolkTextPainter::measure(m_label, style());
        // The spare pixel keeps rounding in the text layout from cutting the last letter.
        return ceilSize(s.width() + 1, s.height());
    }

protected:
    void paintControl(QPainter &painter, bool, bool) override
    {
        // Dimmed whatever the hover or press state, which the paint arguments would otherwise
        // report.
        painter.setOpacity(0.42);
        NolkTextPainter::draw(painter, QRectF(rect()), m_label, style(),
                              NolkToneColors::resolve(nolk(this), NolkTone::warning).foreground,
                              Qt::AlignLeading | Qt::AlignVCenter, 1, false);
    }

private:
    // Measuring and drawing share this style; if they differed, the label would no longer fit the
    // size hint.
    NolkTextStyle style() const { return nolkType(this).controlLabel.withWeight(600); }
    QString m_label;
};

// The progress track and its filled part.
class ProgressBar final : public QWidget {
public:
    explicit ProgressBar(NolkProgress *owner)
        : QWidget(owner)
        , m_owner(owner)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        // Never more than half the height, so a bar 8 high has ends of radius at most 4.
        const qreal r = std::min(nolkShape(this).statusPill(), box.height() / 2);
        // Both fills are plain rectangles; the clip gives them the rounded ends, also where a
        // short filled part lies inside the curve.
        QPainterPath clip;
        clip.addRoundedRect(box, r, r);
        painter.setClipPath(clip);
        painter.fillRect(box, nolk(this).borderDefault);
        QRectF filled = box;
        filled.setWidth(box.width() * m_owner->fraction());
        // The fill grows from the leading side. At a quarter of a width of 200 it covers 0 to 50,
        // or 150 to 200 from right to left.
        if (layoutDirection() == Qt::RightToLeft)
            filled.moveRight(box.right());
        painter.fillRect(filled, m_owner->barColor());
    }

private:
    // Also the parent, so it is there whenever the bar paints.
    NolkProgress *m_owner;
};

// A circle in the subtle fill behind the empty state's icon.
class IconCircle final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(nolk(this).backgroundSubtle);
        painter.drawEllipse(QRectF(rect()));
    }
};

} // namespace

NolkBadge::NolkBadge(QString label, NolkTone tone, QWidget *parent)
    : QWidget(parent)
    , m_label(std::move(label))
    , m_tone(tone)
{
    // The factory has to be registered before semantics() can reach assistive technology.
    nolkInstallAccessibility();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Used by both sizeHint() and paintEvent(), so the badge is measured in the weight it is drawn in.
NolkTextStyle NolkBadge::textStyle() const
{
    return nolkType(this).supportingMicro.withWeight(600);
}

QSize NolkBadge::sizeHint() const
{
    const NolkSpaceMetrics space = nolkSpace(this);
    const QSizeF text = NolkTextPainter::measure(m_label, textStyle());
    // A text of 30.4 by 14 with side padding 8 and vertical padding 4 needs 47.4 by 22, so the
    // badge is 48 by 22.
    return ceilSize(text.width() + 2 * space.stackRelated() + 1, text.height() + 2 * space.inlineTight());
}

NolkSemantics NolkBadge::semantics() const
{
    NolkSemantics s;
    s.role = QAccessible::StaticText;
    s.label = m_label;
    return s;
}

void NolkBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const NolkToneColors tone = NolkToneColors::resolve(nolk(this), m_tone);
    // Limited to half the height, which turns a low badge into a pill instead of distorting its
    // corners.
    const qreal r = std::min(nolkShape(this).controlDefault(), height() / 2.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tone.background);
    painter.drawRoundedRect(QRectF(rect()), r, r);
    NolkTextPainter::draw(painter, QRectF(rect()), m_label, textStyle(), tone.foreground,
                          Qt::AlignHCenter | Qt::AlignVCenter, 1, true);
}

NolkStatusDot::NolkStatusDot(QString label, NolkStatusDotStatus status, bool showLabel, QWidget *parent)
    : QWidget(parent)
    , m_label(std::move(label))
    , m_status(status)
    , m_showLabel(showLabel)
{
    nolkInstallAccessibility();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor NolkStatusDot::dotColor() const
{
    const NolkColors c = nolk(this);
    switch (m_status) {
    case NolkStatusDotStatus::inactive: return c.textDisabled;
    case NolkStatusDotStatus::success: return c.statusSuccess;
    case NolkStatusDotStatus::warning: return c.statusWarning;
    case NolkStatusDotStatus::danger: return c.statusDanger;
    }
    // Reached only for a number outside the enum, which then looks inactive.
    return c.textDisabled;
}

QSize NolkStatusDot::sizeHint() const
{
    // One spacing value serves as the dot's diameter and as the gap to the label. With 8 and a
    // label 40.5 wide the width is 8 + 8 + 40.5 + 1 = 57.5, rounded up to 58.
    const qreal dot = nolkSpace(this).stackRelated();
    if (!m_showLabel)
        return ceilSize(dot, dot);
    const QSizeF text = NolkTextPainter::measure(m_label, nolkType(this).supportingCaption.withWeight(400));
    return ceilSize(dot + nolkSpace(this).stackRelated() + text.width() + 1, std::max(dot, text.height()));
}

NolkSemantics NolkStatusDot::semantics() const
{
    NolkSemantics s;
    // A dot without visible text is announced as a graphic, but its label is still given as the
    // name, so the status is not told by colour alone.
    s.role = m_showLabel ? QAccessible::StaticText : QAccessible::Graphic;
    s.label = m_label;
    return s;
}

void NolkStatusDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal dot = nolkSpace(this).stackRelated();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // With a label the dot sits at the leading edge; without one this position is ignored and the
    // dot is centred.
    const qreal x = rtl ? width() - dot : 0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(dotColor());
    painter.drawEllipse(QRectF(m_showLabel ? x : (width() - dot) / 2, (height() - dot) / 2, dot, dot));
    if (!m_showLabel)
        return;
    const qreal gap = nolkSpace(this).stackRelated();
    // In a width of 58 with dot and gap of 8, the text runs from 16 to 58, or from 0 to 42 from
    // right to left, where the dot starts at 50.
    const QRectF text(rtl ? 0 : dot + gap, 0, width() - dot - gap, height());
    NolkTextPainter::draw(painter, text, m_label, nolkType(this).supportingCaption.withWeight(400),
                          nolk(this).textSecondary, Qt::AlignLeading | Qt::AlignVCenter, 1, true);
}

NolkStatusGlyph::NolkStatusGlyph(QString icon, NolkTone tone, bool large, QString semanticLabel, QWidget *parent)
    : QWidget(parent)
    , m_icon(std::move(icon))
    , m_tone(tone)
    , m_large(large)
    , m_semanticLabel(std::move(semanticLabel))
{
    nolkInstallAccessibility();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

qreal NolkStatusGlyph::iconEdge() const
{
    return m_large ? nolkIconSize(this).prominent() + nolkSpace(this).inlineTight() : nolkIconSize(this).control();
}

QSize NolkStatusGlyph::sizeHint() const
{
    return ceilSize(circleEdge(), circleEdge());
}

NolkSemantics NolkStatusGlyph::semantics() const
{
    NolkSemantics s;
    s.role = QAccessible::Graphic;
    s.label = m_semanticLabel;
    return s;
}

void NolkStatusGlyph::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const NolkToneColors tone = NolkToneColors::resolve(nolk(this), m_tone);
    const qreal d = circleEdge();
    // A square centred in the widget, so the circle stays round when the layout gives another size
    // than the hint.
    const QRectF circle((width() - d) / 2, (height() - d) / 2, d, d);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tone.background);
    painter.drawEllipse(circle);
    const qreal e = iconEdge();
    // The icon is centred on the circle: an edge of 16 in a circle of 32 leaves 8 on each side.
    NolkIcon::paint(painter, QRectF(circle.center().x() - e / 2, circle.center().y() - e / 2, e, e), m_icon,
                    tone.foreground, nolkMirrorsHere(this, m_icon));
}

// shownText() already runs while the members are being initialised, so m_title and m_detail have
// to be declared before m_text in the class.
NolkStatusStrip::NolkStatusStrip(QString title, std::optional<QString> detail, std::optional<QString> actionLabel,
                                 QWidget *parent)
    : QWidget(parent)
    , m_title(std::move(title))
    , m_detail(std::move(detail))
    , m_row(new QHBoxLayout(this))
    , m_icon(new NolkIcon(NolkIcons::warning))
    , m_text(new NolkText(shownText(), NolkTextVariant::label, NolkTextTone::warning, NolkTextWeight::regular))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A fixed size, unlike the colours: applyMetrics() does not touch it on a theme change.
    m_icon->setIconSize(14);
    // One line with an ellipsis keeps the strip's height steady; a long detail is shortened
    // instead of wrapping.
    m_text->setMaxLines(1);
    m_text->setEllipsis(true);
    m_row->addWidget(m_icon, 0, Qt::AlignVCenter);
    // The stretch gives spare width to the text and so pushes the action to the trailing edge.
    m_row->addWidget(m_text, 1);
    if (actionLabel) {
        m_action = new StripAction(*actionLabel, this);
        m_row->addWidget(m_action);
    }
    applyMetrics();
}

// The title "Offline" with the detail "Retrying" shows as "Offline · Retrying"; without a detail
// the separator goes too.
QString NolkStatusStrip::shownText() const
{
    if (m_detail)
        return m_title + u" · "_s + *m_detail;
    return m_title;
}

void NolkStatusStrip::applyMetrics()
{
    const NolkColors c = nolk(this);
    const NolkToneColors warning = NolkToneColors::resolve(c, NolkTone::warning);
    const int h = static_cast<int>(nolkSpace(this).insetCard());
    const int v = static_cast<int>(nolkShape(this).detail());
    // The bottom edge is drawn inside the box.
    m_row->setContentsMargins(h, v, h, v + 1);
    m_row->setSpacing(static_cast<int>(nolkShape(this).detail()));
    // Icon and text hold their own colour, so it has to be handed to them again after each theme
    // change, while the background is looked up in paintEvent().
    m_icon->setColor(warning.foreground);
    m_text->setColor(warning.foreground);
}

bool NolkStatusStrip::event(QEvent *event)
{
    if (nolkIsThemeEvent(event))
        applyMetrics();
    return QWidget::event(event);
}

void NolkStatusStrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const NolkToneColors warning = NolkToneColors::resolve(nolk(this), NolkTone::warning);
    painter.fillRect(rect(), warning.background);
    // Fills the row of pixels that the extra bottom margin in applyMetrics() keeps free of
    // content.
    painter.fillRect(QRect(0, height() - 1, width(), 1), warning.border);
}

// Icon, message and action are optional and leave no empty place when absent. The icon stands
// beside a column that holds the title, the message and the action.
NolkBanner::NolkBanner(QString title, NolkTone tone, std::optional<QString> message, std::optional<QString> icon,
                       QWidget *action, QWidget *parent)
    : QWidget(parent)
    , m_tone(tone)
    , m_row(new QHBoxLayout(this))
    , m_column(new QVBoxLayout)
    , m_title(new NolkText(std::move(title), NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::semibold))
{
    nolkInstallAccessibility();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_row->setAlignment(Qt::AlignTop);
    if (icon) {
        m_icon = new NolkIcon(*icon);
        m_row->addWidget(m_icon, 0, Qt::AlignTop);
    }
    m_row->addLayout(m_column, 1);
    m_column->addWidget(m_title);
    if (message) {
        m_message = new NolkText(*message, NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::regular);
        m_column->addWidget(m_message);
    }
    // Adding it to the layout makes the banner its parent, so the banner deletes it from then on.
    if (action)
        m_column->addWidget(action, 0, Qt::AlignLeading);
    applyMetrics();
}

void NolkBanner::applyMetrics()
{
    const NolkSpaceMetrics space = nolkSpace(this);
    const int p = static_cast<int>(space.insetControl());
    m_row->setContentsMargins(p, p, p, p);
    m_row->setSpacing(p);
    m_column->setSpacing(static_cast<int>(space.inlineTight()));
    const NolkToneColors tone = NolkToneColors::resolve(nolk(this), m_tone);
    // The title takes the tone's colour in place of the primary one it was built with; the message
    // keeps its secondary tone.
    m_title->setColor(tone.foreground);
    // The icon exists only if the constructor was given one.
    if (m_icon) {
        m_icon->setIconSize(nolkIconSize(this).control());
        m_icon->setColor(tone.foreground);
    }
}

NolkSemantics NolkBanner::semantics() const
{
    NolkSemantics s;
    s.role = QAccessible::AlertMessage;
    s.label = m_title->text();
    s.liveRegion = true;
    return s;
}

bool NolkBanner::event(QEvent *event)
{
    if (nolkIsThemeEvent(event))
        applyMetrics();
    // Announced each time the banner is shown, so one that is hidden and shown again is read out
    // again.
    if (event->type() == QEvent::Show)
        nolkAnnounceLiveRegion(this);
    return QWidget::event(event);
}

void NolkBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const NolkToneColors tone = NolkToneColors::resolve(nolk(this), m_tone);
    const qreal r = std::min(nolkShape(this).overlayDialog(), height() / 2.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tone.background);
    painter.drawRoundedRect(QRectF(rect()), r, r);
}

// The bar receives this object while it is still being constructed; that works because the bar
// only stores the pointer and reads the value when it paints. The row with the percentage is built
// only if there is a label.
NolkProgress::NolkProgress(double value, NolkProgressTone tone, std::optional<QString> label, QWidget *parent)
    : QWidget(parent)
    , m_value(value)
    , m_tone(tone)
    , m_column(new QVBoxLayout(this))
    , m_bar(new ProgressBar(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_column->setContentsMargins(0, 0, 0, 0);
    if (label) {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(new NolkText(*label, NolkTextVariant::label, NolkTextTone::primary, NolkTextWeight::regular), 1);
        m_percent
            = new NolkText(percentText(), NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::regular);
        m_percent->setMaxLines(1);
        row->addWidget(m_percent, 0, Qt::AlignTrailing);
        m_column->addLayout(row);
    }
    m_column->addWidget(m_bar);
    applyMetrics();
}

void NolkProgress::setValue(double value)
{
    // Kept as given, even out of range; fraction() limits it when it is read, so the bar and the
    // percentage agree.
    m_value = value;
    if (m_percent)
        m_percent->setText(percentText());
    // The bar's size does not depend on the value, so a repaint is enough and no new layout is
    // asked for.
    m_bar->update();
}

double NolkProgress::fraction() const
{
    // NaN passes through std::clamp unchanged, since its comparisons are false, and would reach
    // the bar's width. Other values are limited: 1.4 gives 1 and -0.2 gives 0.
    if (std::isnan(m_value))
        return 0;
    return std::clamp(m_value, 0.0, 1.0);
}

// Works on the limited fraction: 0.456 becomes 45.6 and shows as "46%", and a value of 1.4 shows
// as "100%".
QString NolkProgress::percentText() const
{
    // std::round rounds halves away from zero.
    return QString::number(static_cast<long long>(std::round(fraction() * 100))) + u"%"_s;
}

QColor NolkProgress::barColor() const
{
    const NolkColors c = nolk(this);
    switch (m_tone) {
    case NolkProgressTone::accent: return c.actionAccent;
    case NolkProgressTone::success: return c.statusSuccess;
    case NolkProgressTone::warning: return c.statusWarning;
    case NolkProgressTone::danger: return c.statusDanger;
    }
    // Reached only for a number outside the enum.
    return c.actionAccent;
}

QRectF NolkProgress::barRect() const
{
    // In this widget's coordinates, as the bar is its direct child; right only once the layout has
    // run.
    return QRectF(m_bar->geometry());
}

void NolkProgress::applyMetrics()
{
    // The same spacing sets the bar's thickness and its distance from the label row.
    const qreal gap = nolkSpace(this).stackRelated();
    m_column->setSpacing(static_cast<int>(gap));
    m_bar->setFixedHeight(static_cast<int>(gap));
}

bool NolkProgress::event(QEvent *event)
{
    if (nolkIsThemeEvent(event))
        applyMetrics();
    return QWidget::event(event);
}

// Nothing to draw here: label, percentage and bar are child widgets that paint themselves.
void NolkProgress::paintEvent(QPaintEvent *)
{
}

NolkSkeleton::NolkSkeleton(std::optional<qreal> width, std::optional<qreal> height, QWidget *parent)
    : QWidget(parent)
    , m_width(width)
    , m_height(height)
{
    nolkInstallAccessibility();
    // With a width given the placeholder keeps it; without one it takes the width the layout
    // offers.
    setSizePolicy(width ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize NolkSkeleton::sizeHint() const
{
    // Without a height it is as high as the body font size, so it stands in for a line of text; 14
    // is used if the style has no size.
    const qreal h = m_height.value_or(nolkType(this).bodyDefault.fontSize.value_or(14));
    // A hint of 0 is enough when no width was given, because the expanding policy fills the space.
    return ceilSize(m_width.value_or(0), h);
}

NolkSemantics NolkSkeleton::semantics() const
{
    NolkSemantics s;
    s.role = QAccessible::StaticText;
    s.label = S::of(this).commonContentLoading();
    return s;
}

void NolkSkeleton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(0.68);
    // Half the height is the limit, so a placeholder 14 high has corners of radius 7 at most.
    const qreal r = std::min(nolkShape(this).containerCard(), height() / 2.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(nolk(this).borderDefault);
    painter.drawRoundedRect(QRectF(rect()), r, r);
}

// The parameters are moved into m_params first and read from there, as the argument is empty
// afterwards. The icon is a child of the circle, which therefore has to be created before it; the
// class must declare these members in the same order.
NolkEmptyState::NolkEmptyState(Params params, QWidget *parent)
    : QWidget(parent)
    , m_params(std::move(params))
    , m_content(new QWidget)
    , m_circle(new IconCircle)
    , m_icon(new NolkIcon(m_params.icon, m_circle))
    , m_title(new NolkText(m_params.title, NolkTextVariant::label, NolkTextTone::primary, NolkTextWeight::semibold))
    , m_texts(new QWidget)
{
    m_title->setTextAlign(Qt::AlignHCenter);
    m_title->setMaximumWidth(static_cast<int>(m_params.messageMaxWidth));
    // A fixed height would be the one at the full width: squeezed narrower,
    // the wrapped text would lose its last line. Height for width instead.
    const auto followWidth = [](QWidget *w) {
        // Changing a copy of the policy and setting it back keeps the horizontal policy and the
        // height-for-width flag the text already had.
        QSizePolicy policy = w->sizePolicy();
        policy.setVerticalPolicy(QSizePolicy::Preferred);
        w->setSizePolicy(policy);
    };
    followWidth(m_title);
    auto *textColumn = new QVBoxLayout(m_texts);
    textColumn->setContentsMargins(0, 0, 0, 0);
    textColumn->addWidget(m_title);
    if (m_params.message) {
        m_message = new NolkText(*m_params.message, NolkTextVariant::caption, NolkTextTone::secondary,
                                 NolkTextWeight::regular);
        m_message->setTextAlign(Qt::AlignHCenter);
        m_message->setMaximumWidth(static_cast<int>(m_params.messageMaxWidth));
        followWidth(m_message);
        textColumn->addWidget(m_message);
    }
    m_texts->setMaximumWidth(static_cast<int>(m_params.messageMaxWidth));
    auto *column = new QVBoxLayout(m_content);
    column->addWidget(m_circle, 0, Qt::AlignHCenter);
    column->addWidget(m_texts, 0, Qt::AlignHCenter);
    // The layout gives the action a parent inside this widget, which owns it from here on.
    if (m_params.action)
        column->addWidget(m_params.action, 0, Qt::AlignHCenter);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The filling form centres the content and scrolls it when the space is too low; the other
    // form sits at the top of the leading side and takes no more than it needs.
    if (fills()) {
        auto *scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        // Lets the inner widget grow to the viewport; without it the stretches would have no spare
        // height to share.
        scroll->setWidgetResizable(true);
        scroll->viewport()->setAutoFillBackground(false);
        auto *centre = new QWidget;
        centre->setAutoFillBackground(false);
        auto *grid = new QVBoxLayout(centre);
        grid->setContentsMargins(0, 0, 0, 0);
        // Equal stretches above and below centre the content; when there is no room they shrink to
        // nothing and the area scrolls.
        grid->addStretch(1);
        grid->addWidget(m_content, 0, Qt::AlignHCenter);
        grid->addStretch(1);
        // setWidget() turns on the widget's background fill, so the flag has to be cleared once
        // more after this call.
        scroll->setWidget(centre);
        // The scroll area fills what it holds from the palette; under a local theme
        // and the application's style sheet that is the application's window colour.
        centre->setAutoFillBackground(false);
        outer->addWidget(scroll);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    } else {
        outer->addWidget(m_content, 0, Qt::AlignLeading | Qt::AlignTop);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // A narrower width wraps the text into more lines, so the height has to follow the width.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // Has to come last: it reaches the spacing through the layouts of m_content and m_texts, which
    // do not exist before the code above has run.
    applyMetrics();
}

bool NolkEmptyState::isCompact() const
{
    // A layout, when set, decides alone and the compact flag is ignored: list is compact, other
    // layouts are not. Without a layout the flag counts, and its absence means not compact.
    if (m_params.layout)
        return *m_params.layout == NolkEmptyStateLayout::list;
    return m_params.compact.value_or(false);
}

bool NolkEmptyState::fills() const
{
    // An explicit choice wins. Otherwise having a layout at all means filling, so list with no
    // fill set fills, while a state with neither does not.
    if (m_params.fill)
        return *m_params.fill;
    return m_params.layout.has_value();
}

qreal NolkEmptyState::circleEdge() const
{
    return isCompact() ? nolkGeometry(this).minimumTarget() : nolkGeometry(this).navigationMinimal();
}

qreal NolkEmptyState::iconEdge() const
{
    return isCompact() ? nolkIconSize(this).control() : nolkIconSize(this).prominent();
}

int NolkEmptyState::outerPadding() const
{
    // A compact state uses the page gutter, a full one the section spacing; the cast drops any
    // fraction.
    return static_cast<int>(isCompact() ? nolkSpace(this).pageGutter() : nolkSpace(this).sectionDefault());
}

NolkTextVariant NolkEmptyState::titleVariant() const
{
    return isCompact() ? NolkTextVariant::label : NolkTextVariant::titleSmall;
}

void NolkEmptyState::applyMetrics()
{
    const NolkSpaceMetrics space = nolkSpace(this);
    const int p = outerPadding();
    m_content->layout()->setContentsMargins(p, p, p, p);
    m_content->layout()->setSpacing(static_cast<int>(space.insetControl()));
    m_texts->layout()->setSpacing(static_cast<int>(space.stackRelated()));
    // Circle and icon are cut to whole pixels before the offset is worked out, so both use the
    // sizes really set.
    const int circle = static_cast<int>(circleEdge());
    m_circle->setFixedSize(circle, circle);
    const int icon = static_cast<int>(iconEdge());
    m_icon->setIconSize(icon);
    m_icon->setColor(nolk(this).textTertiary);
    // The circle has no layout, so the icon is placed by hand. A circle of 48 and an icon of 24
    // give an offset of 12; an odd difference rounds down, so 45 and 24 give 10.
    m_icon->setGeometry((circle - icon) / 2, (circle - icon) / 2, icon, icon);
    // Replaces the variant given in the constructor, which only served to create the text.
    m_title->setVariant(titleVariant());
}

bool NolkEmptyState::event(QEvent *event)
{
    // The children hold copies of sizes and colours, so a theme change has to be written into them
    // again; the event then goes on to QWidget.
    if (nolkIsThemeEvent(event))
        applyMetrics();
    return QWidget::event(event);
}

} // namespace nolk
