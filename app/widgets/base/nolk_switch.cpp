/*
 * Draws an on/off switch, with or without a label, and hands toggles to the caller's callback. The
 * state lives in m_value, which changes only in setValue; that call also starts a blend of
 * m_onAmount, the 0 to 1 share of the on colour in the track. The thumb is placed from m_value
 * itself, so it changes side at once while the colour follows. Painting, hit testing and the thumb
 * position all start from switchRect, and the track and thumb sizes are read from the theme at
 * each call.
 */
#include "app/widgets/base/nolk_switch.h"

#include "app/theme/nolk_shadow_painter.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_style_painter.h"
#include "app/widgets/base/nolk_widget_metrics.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>

#include <cmath>

namespace nolk {

namespace {

// Material's standard easing.
} // namespace

// The blend amount starts at the end that matches value, so a new switch shows its state without
// animating.
NolkSwitch::NolkSwitch(bool value, QString label, bool showLabel, std::function<void(bool)> onChanged, QWidget *parent)
    : NolkPressable(parent)
    , m_value(value)
    , m_label(std::move(label))
    , m_showLabel(showLabel)
    , m_onChanged(std::move(onChanged))
    , m_blend(new QVariantAnimation(this))
    , m_onAmount(value ? 1 : 0)
{
    setSizePolicy(showLabel ? QSizePolicy::Preferred : QSizePolicy::Fixed, QSizePolicy::Fixed);
    setIsButton(false);
    m_blend->setDuration(180);
    m_blend->setEasingCurve(nolkStandardEasing());
    connect(m_blend, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_onAmount = v.toReal();
        update();
    });
    applyAction();
}

NolkSwitch::~NolkSwitch() = default;

void NolkSwitch::applyAction()
{
    setSemanticLabel(m_label);
    setCheckedState(m_value);
    // The getter reads m_value when called, so a later setValue needs no new binding; a change of
    // m_enabled does, which is why setEnabledState runs this again.
    bindToggle(m_enabled, m_onChanged, [this] { return m_value; });
}

void NolkSwitch::setValue(bool value)
{
    if (m_value == value)
        return;
    m_value = value;
    setCheckedState(value);
    m_blend->stop();
    // Starting from the amount shown now keeps the colour from jumping when the value flips
    // mid-blend: switched off at 0.6, it runs from 0.6 to 0.
    m_blend->setStartValue(m_onAmount);
    m_blend->setEndValue(value ? 1.0 : 0.0);
    m_blend->start();
}

void NolkSwitch::setEnabledState(bool enabled)
{
    m_enabled = enabled;
    applyAction();
}

qreal NolkSwitch::trackWidth() const
{
    return nolkGeometry(this).minimumTarget() - nolkSpace(this).inlineTight();
}
qreal NolkSwitch::trackHeight() const
{
    return nolkSpace(this).sectionDefault() + nolkSpace(this).inlineTight();
}
qreal NolkSwitch::thumbDiameter() const
{
    return nolkSpace(this).sectionDefault() - nolkSpace(this).inlineTight();
}
bool NolkSwitch::isAnimating() const
{
    return m_blend->state() == QAbstractAnimation::Running;
}

// Beside a label the box is 36 high and sits at the trailing edge: with a width of 200 and a track
// of 40, x is 160 left to right and 0 right to left. With no label the box is centred.
QRectF NolkSwitch::switchRect() const
{
    const qreal w = trackWidth();
    const qreal h = m_showLabel ? 36 : trackHeight();
    const qreal x = layoutDirection() == Qt::RightToLeft ? 0 : width() - w;
    return QRectF(m_showLabel ? x : (width() - w) / 2, (height() - h) / 2, w, h);
}

QRectF NolkSwitch::thumbRect() const
{
    const QRectF box = switchRect();
    const qreal pad = nolkSpace(this).inlineTight();
    const QRectF track(box.left(), box.center().y() - trackHeight() / 2, trackWidth(), trackHeight());
    const qreal d = thumbDiameter();
    // On means the right side left to right and the left side right to left, hence the inequality.
    const bool atRight = (m_value) != (layoutDirection() == Qt::RightToLeft);
    const qreal x = atRight ? track.right() - pad - d : track.left() + pad;
    return QRectF(x, track.center().y() - d / 2, d, d);
}

QColor NolkSwitch::currentTrackFill() const
{
    const NolkColors c = nolk(this);
    return nolkLerpColor(c.borderStrong, c.actionConfirm, m_onAmount);
}

qreal NolkSwitch::currentOpacity() const
{
    return nolkStateOpacity(!m_enabled, pressed(), false);
}

QSize NolkSwitch::sizeHint() const
{
    if (!m_showLabel)
        return QSize(static_cast<int>(trackWidth()), static_cast<int>(trackHeight()));
    const NolkTextStyle style = nolkType(this).bodyDefault;
    const qreal text = NolkTextPainter::measure(m_label, style).width();
    return QSize(static_cast<int>(std::ceil(text + nolkSpace(this).stackRelated() + trackWidth())), 36);
}

bool NolkSwitch::hitTest(const QPoint &point) const
{
    return switchRect().contains(point);
}

void NolkSwitch::paintControl(QPainter &painter, bool, bool)
{
    const NolkColors c = nolk(this);
    if (m_showLabel) {
        const QRectF box = switchRect();
        const qreal gap = nolkSpace(this).stackRelated();
        const QRectF text = layoutDirection() == Qt::RightToLeft
            ? QRectF(box.right() + gap, 0, width() - box.width() - gap, height())
            : QRectF(0, 0, width() - box.width() - gap, height());
        NolkTextPainter::draw(painter, text, m_label, nolkType(this).bodyDefault.withWeight(400), c.textPrimary,
                              Qt::AlignLeading | Qt::AlignVCenter, 1, true);
    }
    // Set after the label is drawn, so only the track and thumb dim.
    painter.setOpacity(currentOpacity());
    const QRectF box = switchRect();
    const QRectF track(box.left(), box.center().y() - trackHeight() / 2, trackWidth(), trackHeight());
    painter.setPen(Qt::NoPen);
    painter.setBrush(currentTrackFill());
    const qreal r = std::min(nolkShape(this).statusPill(), track.height() / 2);
    painter.drawRoundedRect(track, r, r);
    const QRectF thumb = thumbRect();
    // Drawn before the thumb, which then covers the part of the shadow beneath it.
    NolkShadowPainter::paint(painter, thumb, thumb.width() / 2, nolkEffects(this).card);
    painter.setBrush(c.backgroundSurface);
    painter.drawEllipse(thumb);
}

} // namespace nolk
