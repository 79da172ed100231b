// The meeting process's own icon: on Linux the application's window icon,
// which the task bar and window switcher show in place of a dock tile.

#include "host/meeting/meeting_launch_file.h"
#include "host/meeting/meeting_multi_process_controller.h"
#include "runtime/testing/test_hooks.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>
#include <QtSvg/QSvgRenderer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr qreal kDockCanvasPoints = 128.0;
// Centres the icon on the canvas: 15.36 + 97.28 + 15.36 = 128. A change to one of the three values
// needs the others adjusted.
constexpr qreal kDockIconOrigin = 15.36;
constexpr qreal kDockIconSide = 97.28;
constexpr qreal kDockIconCornerRadius = 21.761536;
constexpr qreal kDockDotDiameter = 12.0;
constexpr qreal kDockDotInset = 8.0;

// Returns a reference to the one stored path, so that setDockIconAssetForTesting can replace what
// loadDockMeetingAsset reads.
QString &dockIconAssetPath()
{
    static QString path = u":/host/meeting/DockMeeting.svg"_s;
    return path;
}

// The named image, drawn at the largest size the canvas asks for; null when missing.
QImage loadDockMeetingAsset()
{
    const QString &path = dockIconAssetPath();
    if (path.isEmpty())
        return {};
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return {};
    // 256 is the 128-point canvas at scale 2, the larger of the two scales in
    // applyMeetingDockIcon.
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    // A QImage made from a size starts with undefined pixels; without the fill they would show
    // wherever the drawing is transparent.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

} // namespace

// The path in force is copied before it is replaced, and the reset hook owns that copy, so it can
// put the path back later.
void MeetingMultiProcessController::setDockIconAssetForTesting(QString resourcePath)
{
    static bool pending = false;
    const QString previous = dockIconAssetPath();
    dockIconAssetPath() = std::move(resourcePath);
    TestHooks::onResetOnce(pending, [previous] { dockIconAssetPath() = previous; });
}

// Does nothing until applyMeetingDockIcon has replaced the icon once, as no earlier icon is kept
// before that.
void MeetingMultiProcessController::restoreApplicationIcon()
{
    if (m_applicationIcon)
        QGuiApplication::setWindowIcon(*m_applicationIcon);
}

// Refused until claimMeetingLaunchConfig has armed this process. Switching on redraws with the
// current recording state; switching off clears that state, so the next switch on starts without a
// dot. True means the request was accepted: an icon that could not be loaded is only logged.
bool MeetingMultiProcessController::armMeetingChrome(bool isMeeting)
{
    if (!meetingModeArmed) {
        appendNativeLog(u"armMeetingChromeBlocked,reason:notArmed"_s);
        return false;
    }
    if (isMeeting) {
        applyMeetingDockIcon(dockRecordingActive);
    } else {
        dockRecordingActive = false;
        restoreApplicationIcon();
    }
    appendNativeLog(u"armMeetingChromeOk,isMeeting:"_s + meetingFlagText(isMeeting));
    return true;
}

bool MeetingMultiProcessController::setMeetingDockRecording(bool active)
{
    if (!meetingModeArmed) {
        appendNativeLog(u"setMeetingDockRecordingBlocked,reason:notArmed"_s);
        return false;
    }
    // Kept as well as drawn, so that a later armMeetingChrome(true) shows the same dot.
    dockRecordingActive = active;
    applyMeetingDockIcon(active);
    appendNativeLog(u"setMeetingDockRecordingOk,active:"_s + meetingFlagText(active));
    return true;
}

void MeetingMultiProcessController::applyMeetingDockIcon(bool showRecordingDot)
{
    const QImage asset = loadDockMeetingAsset();
    if (asset.isNull()) {
        appendNativeLog(u"armMeetingChrome,dockIconMissing:DockMeeting"_s);
        restoreApplicationIcon();
        return;
    }
    QIcon icon;
    // Gives the icon a 128-pixel and a 256-pixel bitmap, for normal and high-density screens. One
    // failed size is skipped; only the loss of both counts as a failure.
    for (const qreal scale : {1.0, 2.0}) {
        const QImage bitmap = renderMeetingDockIcon(asset, showRecordingDot, scale);
        if (!bitmap.isNull())
            icon.addPixmap(QPixmap::fromImage(bitmap));
    }
    if (icon.availableSizes().isEmpty()) {
        appendNativeLog(u"armMeetingChrome,dockIconResizeFailed"_s);
        restoreApplicationIcon();
        return;
    }
    // The icon the application showed before is kept once, to be given back.
    if (!m_applicationIcon)
        m_applicationIcon = std::make_shared<QIcon>(QGuiApplication::windowIcon());
    // Has to follow the saving above: once this is set, windowIcon() would return the meeting icon
    // and the original would be lost.
    QGuiApplication::setWindowIcon(icon);
    appendNativeLog(u"applyMeetingDockIconOk,recordingDot:"_s + meetingFlagText(showRecordingDot));
}

QImage renderMeetingDockIcon(const QImage &asset, bool showRecordingDot, qreal scale)
{
    const int pixels = qRound(kDockCanvasPoints * scale);
    QImage bitmap(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    if (bitmap.isNull())
        return {};
    // Set before the painter is opened, which takes its point-to-pixel mapping from the image.
    bitmap.setDevicePixelRatio(scale);
    bitmap.fill(Qt::transparent);
    QPainter painter(&bitmap);
    if (!painter.isActive())
        return bitmap;
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRectF iconRect(kDockIconOrigin, kDockIconOrigin, kDockIconSide, kDockIconSide);
    painter.save();
    QPainterPath clip;
    clip.addRoundedRect(iconRect, kDockIconCornerRadius, kDockIconCornerRadius);
    painter.setClipPath(clip);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    painter.drawImage(iconRect, asset, QRectF(asset.rect()));
    // Drops the rounded clip, so that the dot is drawn without it.
    painter.restore();
    if (showRecordingDot)
        drawRecordingRedDot(&painter, iconRect, QSizeF(kDockCanvasPoints, kDockCanvasPoints));
    return bitmap;
}

// Places the dot at the upper right as seen. For the icon rectangle used here, x is 112.64 - 12 -
// 8 = 92.64; y is 15.36 + 8 = 23.36 when flipped and 92.64 otherwise.
QRectF meetingRecordingDotRect(const QRectF &iconRect, const QSizeF &canvas, bool flipped)
{
    qreal x = iconRect.right() - kDockDotDiameter - kDockDotInset;
    qreal y = flipped ? iconRect.top() + kDockDotInset : iconRect.bottom() - kDockDotDiameter - kDockDotInset;
    // Keeps the dot on the canvas. The lower bound is applied last, so a canvas smaller than the
    // dot gives 0 and not a negative position.
    x = std::max<qreal>(0, std::min<qreal>(canvas.width() - kDockDotDiameter, x));
    y = std::max<qreal>(0, std::min<qreal>(canvas.height() - kDockDotDiameter, y));
    return {x, y, kDockDotDiameter, kDockDotDiameter};
}

void drawRecordingRedDot(QPainter *painter, const QRectF &iconRect, const QSizeF &canvas)
{
    if (!painter)
        return;
    // Qt's own coordinates grow downwards: "flipped". Only a painter turned
    // upside down by its transform counts as unflipped.
    const bool flipped = painter->worldTransform().m22() >= 0;
    const QRectF dot = meetingRecordingDotRect(iconRect, canvas, flipped);
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(Qt::white);
    // A white disc of 14 points goes under the red one of 12, leaving a ring one point wide; the
    // order matters, as the larger disc would cover the smaller.
    painter->drawEllipse(dot.adjusted(-1, -1, 1, 1));
    painter->setBrush(QColor::fromRgbF(0.91F, 0.15F, 0.16F, 1.0F));
    painter->drawEllipse(dot);
    painter->restore();
}

} // namespace nolk
