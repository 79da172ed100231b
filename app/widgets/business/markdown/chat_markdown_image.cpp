/*
 * Shows an image of a chat reply as a widget that is loading, loaded or failed.
 * buildChatMarkdownImageWidget picks a subclass by the scheme of the source; the network one
 * listens to a loader's signals, the asset one settles in its constructor. Both report through
 * setPicture, setFailed and setLoadingProgress of the base class, which change the shared phase,
 * picture and fraction. Sizing, painting and the spin timer read that state back, so the state is
 * set before syncSpin, updateGeometry and update run.
 */
#include "app/widgets/business/markdown/chat_markdown_image.h"

#include "app/generated/l10n/l10n.h"
#include "app/markdown/markdown_html_comments.h"
#include "app/services/chat/chat_reply_formats.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/media/nolk_image_preview.h"
#include "app/widgets/media/nolk_network_image.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/timer.h"

#include <QtCore/QUrl>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kChatMarkdownImageTag = u"ChatMarkdownImage";

// The failure text in the tertiary colour of the small body style.
void styleChatMarkdownImageError(QLabel *label)
{
    label->setFont(nolkText(label).bodySmall.font());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, nolkColors(label).textTertiary);
    label->setPalette(palette);
}

} // namespace

std::optional<QString> fileNameFromChatMarkdownImageUrl(const QString &url)
{
    const QUrl parsed(trimMarkdownWhiteSpace(url).toString(), QUrl::TolerantMode);
    if (!parsed.isValid())
        return std::nullopt;
    // QUrl::path leaves out query and fragment, so "/a/cat.png?w=2" gives "cat.png". Without a "/"
    // lastIndexOf returns -1, and the + 1 then takes the whole path from index 0.
    const QString path = parsed.path();
    const QString last = path.mid(path.lastIndexOf(u'/') + 1);
    if (last.isEmpty())
        return std::nullopt;
    return last;
}

QWidget *buildChatMarkdownImageWidget(const QString &source, QWidget *parent)
{
    const QString trimmed = trimMarkdownWhiteSpace(source).toString();
    if (trimmed.isEmpty())
        return nullptr;
    if (trimmed.startsWith(u"http://"_s) || trimmed.startsWith(u"https://"_s))
        return new ChatMarkdownNetworkImage(trimmed, parent);
    return new ChatMarkdownAssetImage(trimmed.startsWith(u'/') ? trimmed.mid(1) : trimmed, parent);
}

ChatMarkdownImage::ChatMarkdownImage(QString source, QWidget *parent)
    : QWidget(parent)
    , m_source(std::move(source))
    , m_spin(new Timer(this))
{
    setObjectName(u"chat-markdown-image"_s);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Layouts ask heightForWidth only when the size policy carries this flag; without it the row
    // would not follow the fitted picture when the width changes.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_spin->setInterval(std::chrono::milliseconds(16));
    // A tick only asks for a repaint. The angle comes from NolkSpinner::currentTurn, so a late or
    // lost tick does not slow the ring.
    connect(m_spin, &Timer::timeout, this, [this] { update(); });
    syncSpin();
}

std::optional<double> ChatMarkdownImage::loadingFraction() const
{
    return m_phase == Phase::loading ? m_loadingFraction : std::nullopt;
}

bool ChatMarkdownImage::loadingSpins() const
{
    return m_spin->isActive();
}

qreal ChatMarkdownImage::loadingTurn() const
{
    return NolkSpinner::currentTurn();
}

void ChatMarkdownImage::setLoadingProgress(qint64 received, qint64 total)
{
    // 50 of 200 bytes gives 0.25. The clamp keeps the share at 1 when more arrives than was
    // announced, and a total of 0 never reaches the division.
    if (total > 0)
        m_loadingFraction = std::clamp(double(received) / double(total), 0.0, 1.0);
    else
        m_loadingFraction.reset();
    syncSpin();
    update();
}

// Keeps the timer running exactly while the ring has to turn: loading with no known share. It must
// be called after each change of the phase or the fraction. The isActive check leaves a running
// timer alone when further reports without a size come in.
void ChatMarkdownImage::syncSpin()
{
    if (m_phase == Phase::loading && !m_loadingFraction) {
        if (!m_spin->isActive())
            m_spin->start();
    } else {
        m_spin->stop();
    }
}

QSize ChatMarkdownImage::fittedSize(int width) const
{
    if (m_picture.isNull() || width <= 0)
        return {};
    const QSizeF natural = m_picture.deviceIndependentSize();
    // The 1.0 keeps small pictures from being enlarged. A 1200 x 900 picture in a width of 600 has
    // the limits 1, 0.5 and 0.33, so it becomes 400 x 300. The null check above also keeps zero
    // out of the divisors.
    const qreal scale = std::min({1.0, width / natural.width(), kMaxHeight / natural.height()});
    // A very flat picture can round to a height of 0: 2000 x 1 in a width of 100 gives 100 x 0.05.
    // At least one pixel is kept each way.
    return (natural * scale).toSize().expandedTo(QSize(1, 1));
}

QRect ChatMarkdownImage::pictureRect() const
{
    const int margin = int(nolkSpace(this).inlineTight());
    return QRect(QPoint(0, margin), fittedSize(width()));
}

int ChatMarkdownImage::heightForWidth(int width) const
{
    const int margins = 2 * int(nolkSpace(this).inlineTight());
    switch (m_phase) {
    case Phase::loading: return kLoadingHeight + margins;
    // The wrapped text decides the height here. The layout's contents margins already hold the
    // outer margins, so they are not added again. Until setFailed has installed the layout, only
    // the margins count.
    case Phase::failed: return layout() ? layout()->totalHeightForWidth(width) : margins;
    case Phase::loaded: break;
    }
    return fittedSize(width).height() + margins;
}

QSize ChatMarkdownImage::sizeHint() const
{
    const int width = this->width() > 0 ? this->width() : 320;
    return QSize(width, heightForWidth(width));
}

void ChatMarkdownImage::setPicture(QImage picture)
{
    // A null picture counts as a failure, so callers can hand over the result of a read without
    // testing it first.
    if (picture.isNull()) {
        setFailed();
        return;
    }
    m_picture = std::move(picture);
    m_phase = Phase::loaded;
    syncSpin();
    updateGeometry();
    update();
}

void ChatMarkdownImage::setFailed()
{
    m_phase = Phase::failed;
    syncSpin();
    // The label and its layout are made at the first failure and reused after that; this widget
    // owns both. Installing the layout is also what gives heightForWidth its height for the failed
    // phase.
    if (!m_error) {
        auto *label = new QLabel(S::of(this).imageLoadFailed(), this);
        label->setObjectName(u"chat-markdown-image-error"_s);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        styleChatMarkdownImageError(label);
        m_error = label;
        auto *layout = new QVBoxLayout(this);
        const NolkSpaceMetrics space = nolkSpace(this);
        const int margin = int(space.inlineTight());
        const int inset = int(space.insetControl());
        // margin is the space outside the band and inset the space between the band's edge and the
        // text. paintEvent fills from margin to height minus margin, so the two must agree on it.
        layout->setContentsMargins(inset, margin + inset, inset, margin + inset);
        layout->addWidget(m_error);
    }
    // A child added to a parent that is already visible stays hidden until it is shown.
    m_error->show();
    updateGeometry();
    update();
}

void ChatMarkdownImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const NolkColors colors = nolkColors(this);
    const qreal radius = nolkShape(this).containerCard();
    const int margin = int(nolkSpace(this).inlineTight());
    if (m_phase == Phase::loading) {
        const QRectF box(0, margin, width(), kLoadingHeight);
        QPainterPath clip;
        clip.addRoundedRect(box, radius, radius);
        painter.fillPath(clip, colors.backgroundSubtle);
        QColor ring = colors.actionAccent;
        ring.setAlphaF(0.6);
        painter.setPen(QPen(ring, 2, Qt::SolidLine, Qt::RoundCap));
        // 24 across the stroke's outer edge; from twelve o'clock, clockwise.
        painter.translate(box.center());
        const QRectF arc(-11, -11, 22, 22);
        if (const std::optional<double> fraction = loadingFraction()) {
            // drawArc counts in sixteenths of a degree, with negative spans clockwise. A fraction
            // of 0.25 gives a span of -1440, a quarter of the ring.
            painter.drawArc(arc, 90 * 16, -int(std::lround(*fraction * 360 * 16)));
        } else {
            // With no known size the arc is a fixed 270 degrees and the painter turns instead: a
            // turn of 0.5 rotates it by 180 degrees.
            painter.rotate(loadingTurn() * 360);
            painter.drawArc(arc, 90 * 16, -270 * 16);
        }
        return;
    }
    if (m_phase == Phase::failed) {
        // The failure band: as wide as the line, on the subtle background.
        painter.fillRect(QRectF(0, margin, width(), height() - 2 * margin), colors.backgroundSubtle);
        return;
    }
    if (m_phase == Phase::loaded) {
        const QRect target = pictureRect();
        QPainterPath clip;
        clip.addRoundedRect(QRectF(target), radius, radius);
        painter.setClipPath(clip);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, m_picture);
    }
}

bool ChatMarkdownImage::event(QEvent *event)
{
    // The label's font and palette are set by hand, so they have to be taken from the theme again
    // here. Before the first failure m_error is null and the cast simply yields null.
    if (event->type() == QEvent::Polish || nolkIsThemeEvent(event)) {
        if (auto *label = qobject_cast<QLabel *>(m_error))
            styleChatMarkdownImageError(label);
        update();
    }
    return QWidget::event(event);
}

// The url is moved into the base class first, so the loader's parameters read source() and not the
// emptied argument.
ChatMarkdownNetworkImage::ChatMarkdownNetworkImage(QString url, QWidget *parent)
    : ChatMarkdownImage(std::move(url), parent)
    , m_loader(new NolkMediaImage(NolkMediaImage::Params {.url = source(),
                                                          .fileName = fileNameFromChatMarkdownImageUrl(source()),
                                                          .fit = NolkMediaFit::contain},
                                  this))
{
    m_loader->hide();
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(fileNameFromChatMarkdownImageUrl(source()).value_or(source()));
    connect(m_loader, &NolkMediaImage::loaded, this, [this] {
        if (m_loader->picture().isNull()) {
            // An SVG: the loader paints it itself.
            m_loader->setGeometry(0, int(nolkSpace(this).inlineTight()), width(), kMaxHeight);
            m_loader->show();
        }
        setPicture(m_loader->picture());
    });
    connect(m_loader, &NolkMediaImage::failed, this, [this] { setFailed(); });
    connect(m_loader, &NolkMediaImage::progressed, this,
            [this](qint64 received, qint64 total) { setLoadingProgress(received, total); });
    // A failure inside the loader's constructor would come before the connections above, so the
    // phase is read once here.
    if (m_loader->phase() == NolkMediaImage::Phase::failed)
        setFailed();
}

void ChatMarkdownNetworkImage::openPreview()
{
    spawn(kChatMarkdownImageTag, u"preview"_s,
          ImagePreview::show(this, source(), fileNameFromChatMarkdownImageUrl(source())));
}

void ChatMarkdownNetworkImage::mouseReleaseEvent(QMouseEvent *event)
{
    // Qt sends the release to the widget that took the press, even outside it. The rect test lets
    // the user drag off the picture to cancel.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        openPreview();
}

void ChatMarkdownNetworkImage::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        openPreview();
        return;
    }
    ChatMarkdownImage::keyPressEvent(event);
}

ChatMarkdownAssetImage::ChatMarkdownAssetImage(QString path, QWidget *parent)
    : ChatMarkdownImage(std::move(path), parent)
{
    // Only a path under the app's own assets is read; anything else shows the failure band.
    const std::optional<QString> resource = resolveChatMarkdownAssetResource(source());
    // A path that does not resolve and a file that cannot be read both give a null image, hence
    // the failure band. The phase leaves loading here, which also stops the timer the base
    // constructor started.
    setPicture(resource ? QImage(*resource) : QImage());
}

} // namespace nolk
