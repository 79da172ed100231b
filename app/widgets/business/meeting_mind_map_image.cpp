/*
 * Shows a picture drawn from markdown as a framed preview and, on request, in a zoomable
 * full-screen page. Drawing starts when event() first reads the theme colours, not in the
 * constructor; a coroutine awaits the renderer and reports through setPhase, which rebuilds the
 * child widgets for the new phase. A generation counter shared by startRender, the coroutine and
 * the destructor discards outcomes that are no longer wanted. The full-screen page decodes the
 * stored PNG bytes into its own pixmap, so it does not lean on the preview afterwards.
 */
#include "app/widgets/business/meeting_mind_map_image.h"

#include "app/generated/l10n/l10n.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text.h"
#include "runtime/async/spawn.h"
#include "runtime/ui/navigator.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kMindMapTag = u"MeetingMindMapImage";
// Loading and failure share this height, so going from one to the other does not move the content
// below.
constexpr int kStateBoxHeight = 220;
constexpr int kMinPreviewHeight = 180;
constexpr int kMaxPreviewHeight = 360;
constexpr qreal kViewerMargin = 24;

} // namespace

MeetingMindMapImage::MeetingMindMapImage(QString markdown, QWidget *parent)
    : QWidget(parent)
    , m_markdown(std::move(markdown))
{
    setObjectName(u"meeting-mind-map"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // With text the phase stays at its initial loading and the spinner is there at once, though
    // nothing is being drawn yet. Blank text goes straight to empty, without a phaseChanged
    // signal.
    if (m_markdown.trimmed().isEmpty())
        m_phase = Phase::empty;
    rebuildChildren();
}

MeetingMindMapImage::~MeetingMindMapImage()
{
    // A drawing still running finds its token stale and touches nothing.
    ++m_renderGeneration;
}

void MeetingMindMapImage::setMarkdown(const QString &markdown)
{
    if (markdown == m_markdown)
        return;
    m_markdown = markdown;
    // Before the first polish or show there are no colours; the stored text is then picked up by
    // the drawing that event() starts.
    if (m_colors)
        startRender();
}

bool MeetingMindMapImage::event(QEvent *event)
{
    // Built before it joined its window it may have read another theme: shown, it looks again.
    if (event->type() == QEvent::Polish || event->type() == QEvent::Show || nolkIsThemeEvent(event)) {
        const NolkColors colors = nolkColors(this);
        // Polish and Show may both arrive with the same colours; the comparison keeps the second
        // from starting another drawing. The colours are stored first because startRender reads
        // them.
        if (!m_colors || *m_colors != colors) {
            m_colors = colors;
            startRender();
        }
    }
    return QWidget::event(event);
}

void MeetingMindMapImage::startRender()
{
    const QString text = m_markdown.trimmed();
    // Taking a new token makes a drawing still running stale, even when the text is now blank and
    // no new one follows.
    const int token = ++m_renderGeneration;
    // Dropped at once, so that openFullscreen and the size methods cannot use the old picture's
    // result. The old pixmap may stay while loading, as paintEvent ignores it until the phase is
    // ready.
    m_result.reset();
    if (text.isEmpty()) {
        m_picture = {};
        setPhase(Phase::empty);
        return;
    }
    setPhase(Phase::loading);
    spawn(kMindMapTag, u"render"_s, renderTask(text, m_colors.value_or(nolkColors(this)), token));
}

QCoro::Task<> MeetingMindMapImage::renderTask(QString markdown, NolkColors colors, int token)
{
    // The widget may be destroyed while the renderer works. After the await the guard is therefore
    // tested before a member is read, and the token is compared only when the widget still exists.
    QPointer<MeetingMindMapImage> self(this);
    QCoro::Task<MeetingMindMapRenderer::Outcome> rendering
        = MeetingMindMapRenderer::render(std::move(markdown), std::move(colors));
    const MeetingMindMapRenderer::Outcome outcome = co_await std::move(rendering);
    if (!self || self->m_renderGeneration != token)
        co_return;
    // Ready takes three things: a successful outcome, a value in it, and bytes that decode as PNG.
    // When one is missing, control falls through to the failure phase below.
    if (outcome.isSuccess() && outcome.value()) {
        QPixmap picture;
        if (picture.loadFromData(outcome.value()->pngBytes, "PNG")) {
            // Stored before setPhase: the ready height comes from m_result, and a listener of
            // phaseChanged may read it right away.
            m_result = *outcome.value();
            m_picture = picture;
            setPhase(Phase::ready);
            co_return;
        }
    }
    m_result.reset();
    setPhase(Phase::failure);
}

void MeetingMindMapImage::setPhase(Phase phase)
{
    m_phase = phase;
    rebuildChildren();
    updateGeometry();
    update();
    // Emitted last, when the children and the layout request already match the phase. It fires on
    // each call, so also for loading and empty, and again when a new drawing replaces one still
    // loading.
    Q_EMIT phaseChanged(phase);
}

void MeetingMindMapImage::rebuildChildren()
{
    delete m_spinner;
    m_spinner = nullptr;
    delete m_failure;
    m_failure = nullptr;
    // Cleared for each phase and set again only for ready, so that a screen reader is not told of
    // a mind map while none is shown.
    setAccessibleName(QString());
    if (m_phase == Phase::loading) {
        m_spinner = new NolkSpinner(this);
        m_spinner->setObjectName(u"meeting-mind-map-loading"_s);
        m_spinner->setColor(nolkColors(this).actionAccent);
        const int edge = int(m_spinner->edge());
        // No layout holds the spinner, so it is centred by hand: at width 400 and edge 20 it sits
        // at x 190, y 100. The width may still change, so paintEvent repeats the sum.
        m_spinner->setGeometry((width() - edge) / 2, (kStateBoxHeight - edge) / 2, edge, edge);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        m_spinner->show();
    } else if (m_phase == Phase::failure) {
        const S s = S::of(this);
        m_failure = new QWidget(this);
        auto *column = new QVBoxLayout(m_failure);
        column->setAlignment(Qt::AlignCenter);
        column->setSpacing(int(nolkSpace(this).stackRelated()));
        auto *text = new NolkText(s.mindMapGenerateFailed(), NolkTextVariant::body, NolkTextTone::secondary,
                                  NolkTextWeight::regular, m_failure);
        column->addWidget(text, 0, Qt::AlignHCenter);
        auto *retry = new NolkButton(s.commonRetry(), m_failure);
        retry->setObjectName(u"meeting-mind-map-retry"_s);
        retry->setVariant(NolkButtonVariant::ghost);
        retry->setSize(NolkControlSize::sm);
        retry->setFocusPolicy(Qt::StrongFocus);
        retry->setOnPressed([this] { startRender(); });
        column->addWidget(retry, 0, Qt::AlignHCenter);
        m_failure->setGeometry(0, 0, width(), kStateBoxHeight);
        m_failure->show();
    } else if (m_phase == Phase::ready) {
        setAccessibleName(S::of(this).mindMapTitle());
    }
}

int MeetingMindMapImage::previewHeight(const QSizeF &pictureSize, int width)
{
    // Also keeps the division below from meeting a width of zero.
    if (pictureSize.width() <= 0)
        return kMinPreviewHeight;
    // A picture of 1000 by 500 at width 600 gives 300. One of 1000 by 100 gives 60, raised to 180;
    // one of 500 by 1000 gives 1200, cut to 360.
    const qreal height = width * pictureSize.height() / pictureSize.width();
    return std::clamp(int(std::round(height)), kMinPreviewHeight, kMaxPreviewHeight);
}

int MeetingMindMapImage::heightForWidth(int width) const
{
    switch (m_phase) {
    case Phase::empty: return 0;
    case Phase::loading:
    case Phase::failure: return kStateBoxHeight;
    // A default QSizeF has a width of -1, so a missing result falls to the minimum height.
    case Phase::ready: return previewHeight(m_result ? m_result->size : QSizeF(), width);
    }
    return 0;
}

QSize MeetingMindMapImage::sizeHint() const
{
    // The picture's own width, or 320 before there is one, unless the widget is already wider. The
    // height is worked out for that same width, so the two parts of the hint belong together.
    const int width = std::max(this->width(), m_result ? int(m_result->size.width()) : 320);
    return {width, heightForWidth(width)};
}

void MeetingMindMapImage::paintEvent(QPaintEvent *)
{
    // There is no resizeEvent in this class; the repaint that follows a resize is where the
    // hand-placed children take the new width.
    if (m_spinner) {
        const int edge = int(m_spinner->edge());
        m_spinner->setGeometry((width() - edge) / 2, (kStateBoxHeight - edge) / 2, edge, edge);
    }
    if (m_failure)
        m_failure->setGeometry(0, 0, width(), kStateBoxHeight);
    if (m_phase != Phase::ready || m_picture.isNull())
        return;
    const NolkColors colors = nolkColors(this);
    const qreal radius = NolkShapeMetrics(nolkFoundation(this)).containerCard();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Half a pixel in on each side puts the middle of the 1 px border on pixel centres, so it is
    // neither blurred nor cut at the edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath clip;
    clip.addRoundedRect(box, radius, radius);
    // Shows through where the picture's aspect leaves part of the box free.
    painter.fillPath(clip, colors.backgroundCanvas);
    painter.save();
    painter.setClipPath(clip);
    // Contain: the whole picture, centred.
    const QSizeF picture = m_picture.size();
    // The smaller ratio wins. Taking the box as 600 by 180 and the picture as 1000 by 100, the
    // ratios are 0.6 and 1.8, so it is drawn 600 by 60 with 60 free above and below.
    const qreal scale = std::min(box.width() / picture.width(), box.height() / picture.height());
    const QSizeF shown = picture * scale;
    painter.drawPixmap(QRectF(box.center() - QPointF(shown.width(), shown.height()) / 2, shown), m_picture,
                       QRectF(QPointF(), picture));
    // Lifts the clip before the border is drawn; under it the outer half of the line would be cut
    // away.
    painter.restore();
    painter.setPen(QPen(colors.borderDefault, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(clip);
}

bool MeetingMindMapImage::openFullscreen()
{
    // isVisible() is also false when an ancestor is hidden, so a preview in a tab that is not
    // showing opens nothing.
    if (!m_result || m_phase != Phase::ready || !isVisible())
        return false;
    return openMeetingMindMapFullscreen(this, *m_result);
}

MeetingMindMapViewer::MeetingMindMapViewer(QPixmap picture, QWidget *parent)
    : QWidget(parent)
    , m_picture(std::move(picture))
{
    setObjectName(u"meeting-mind-map-viewer"_s);
    // Key events go to the focused widget; the zoom and pan keys depend on this policy.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(S::of(this).mindMapTitle());
    setCursor(Qt::OpenHandCursor);
}

QRectF MeetingMindMapViewer::fittedRect() const
{
    const QRectF area = QRectF(rect()).adjusted(kViewerMargin, kViewerMargin, -kViewerMargin, -kViewerMargin);
    // A null picture would mean dividing by zero. A widget of 48 px or less in either direction
    // has no area left inside the margins.
    if (m_picture.isNull() || area.isEmpty())
        return {};
    const qreal scale = std::min(area.width() / m_picture.width(), area.height() / m_picture.height());
    const QSizeF shown = QSizeF(m_picture.size()) * scale;
    return QRectF(area.center() - QPointF(shown.width(), shown.height()) / 2, shown);
}

QRectF MeetingMindMapViewer::pictureRect() const
{
    // Zoom and pan are kept relative to the fitted picture: zoom 1 and pan 0 are the fitted view.
    // After a resize the picture is fitted anew and the same zoom and pan apply on top.
    const QRectF fitted = fittedRect();
    const QPointF centre = fitted.center() + m_pan;
    const QSizeF size = fitted.size() * m_zoom;
    return QRectF(centre - QPointF(size.width(), size.height()) / 2, size);
}

void MeetingMindMapViewer::zoomBy(qreal factor, std::optional<QPointF> anchor)
{
    // The pan below works with the clamped value: at zoom 4.5 a factor of 1.2 asks for 5.4, gets
    // 5, and the ratio used is 5 / 4.5. At a limit the early return leaves the pan alone too.
    const qreal next = std::clamp(m_zoom * factor, kMinScale, kMaxScale);
    if (qFuzzyCompare(next, m_zoom))
        return;
    // The point under the anchor stays where it is.
    const QPointF at = anchor.value_or(QRectF(rect()).center());
    const QPointF centre = fittedRect().center() + m_pan;
    // The distance from anchor to centre grows with the zoom. With the centre at 300, the anchor
    // at 200 and zoom going from 1 to 2, the pan gains 100 and the centre lands at 400, twice as
    // far away. This needs the old m_zoom, so it comes before the assignment.
    m_pan += (centre - at) * (next / m_zoom - 1);
    m_zoom = next;
    update();
}

void MeetingMindMapViewer::resetView()
{
    m_zoom = 1;
    m_pan = {};
    update();
}

void MeetingMindMapViewer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), nolkColors(this).backgroundCanvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(pictureRect(), m_picture, QRectF(QPointF(), QSizeF(m_picture.size())));
}

void MeetingMindMapViewer::wheelEvent(QWheelEvent *event)
{
    // An ordinary wheel notch reports 120, one step, for a factor of 1.2. Finer devices send
    // fractions: 30 is a quarter step, about 1.047. A purely sideways scroll has y 0 and is
    // accepted without effect.
    const qreal steps = event->angleDelta().y() / 120.0;
    if (steps != 0)
        zoomBy(std::pow(1.2, steps), event->position());
    event->accept();
}

void MeetingMindMapViewer::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragFrom = event->position();
        setCursor(Qt::ClosedHandCursor);
    }
    event->accept();
}

void MeetingMindMapViewer::mouseMoveEvent(QMouseEvent *event)
{
    // A set m_dragFrom is what marks a drag; moves with another button held end here.
    if (!m_dragFrom)
        return;
    // Adds the distance since the previous move and then advances the start. Measured from the
    // press point, earlier moves would be counted again.
    m_pan += event->position() - *m_dragFrom;
    m_dragFrom = event->position();
    update();
}

void MeetingMindMapViewer::mouseReleaseEvent(QMouseEvent *)
{
    m_dragFrom.reset();
    setCursor(Qt::OpenHandCursor);
}

void MeetingMindMapViewer::keyPressEvent(QKeyEvent *event)
{
    constexpr qreal kPanStep = 48;
    switch (event->key()) {
    case Qt::Key_Plus:
    // On many layouts plus is Shift with the equals key, so this accepts it without Shift.
    // Modifiers are not looked at here, Ctrl included.
    case Qt::Key_Equal: zoomBy(1.2); break;
    case Qt::Key_Minus: zoomBy(1 / 1.2); break;
    case Qt::Key_0: resetView(); break;
    // The arrows move the view, not the picture: Left shifts the picture 48 to the right and
    // uncovers what lies to its left.
    case Qt::Key_Left: m_pan.rx() += kPanStep; break;
    case Qt::Key_Right: m_pan.rx() -= kPanStep; break;
    case Qt::Key_Up: m_pan.ry() += kPanStep; break;
    case Qt::Key_Down: m_pan.ry() -= kPanStep; break;
    // The base class ignores the key, which lets it climb to the parent; returning here keeps the
    // accept() below from stopping it.
    default: QWidget::keyPressEvent(event); return;
    }
    update();
    event->accept();
}

MeetingMindMapFullscreen::MeetingMindMapFullscreen(QPixmap picture, QWidget *parent)
    : QWidget(parent)
    , m_viewer(new MeetingMindMapViewer(std::move(picture), this))
{
    setObjectName(u"meeting-mind-map-fullscreen"_s);
    const S s = S::of(this);
    const NolkSpaceMetrics space = nolkSpace(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *bar = new QWidget(this);
    bar->setObjectName(u"meeting-mind-map-fullscreen-bar"_s);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(int(space.pageGutter()), int(space.insetControl()), int(space.pageGutter()),
                            int(space.insetControl()));
    row->setSpacing(int(space.stackRelated()));
    auto *back = new NolkIconButton(NolkIcons::back, s.commonBack(), bar);
    back->setObjectName(u"meeting-mind-map-fullscreen-back"_s);
    back->setFocusPolicy(Qt::StrongFocus);
    back->setOnPressed([this] { close(); });
    row->addWidget(back);
    auto *title = new NolkText(s.mindMapTitle(), NolkTextVariant::titleSmall, NolkTextTone::primary,
                               NolkTextWeight::semibold, bar);
    title->setHeading(true);
    row->addWidget(title, 1);
    column->addWidget(bar);
    column->addWidget(m_viewer, 1);
    // Escape is caught on the viewer and on the page, before either one's own key handling.
    m_viewer->installEventFilter(this);
    installEventFilter(this);
}

void MeetingMindMapFullscreen::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), nolkColors(this).backgroundCanvas);
}

bool MeetingMindMapFullscreen::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        close();
        // Ends the key here. Let through by the viewer, it would climb to the page, meet this
        // filter again and close a second time.
        return true;
    }
    return false;
}

void MeetingMindMapFullscreen::close()
{
    // Emitted while the page still exists and is in place, so listeners can use it.
    Q_EMIT closed();
    if (m_pushed) {
        // pop() names no page, so it is called only while this page is the current one.
        if (Navigator *navigator = Navigator::of(this); navigator && navigator->currentPage() == this) {
            navigator->pop();
            return;
        }
    }
    hide();
    // Deleted later, since close() runs inside an event of this page, from its back button or its
    // filter.
    deleteLater();
}

bool openMeetingMindMapFullscreen(QWidget *context, const MeetingMindMapRenderResult &result)
{
    QPixmap picture;
    // Decoded before a page is made, so bytes that are no PNG return false and leave the
    // navigation untouched.
    if (!context || !picture.loadFromData(result.pngBytes, "PNG"))
        return false;
    auto *page = new MeetingMindMapFullscreen(picture);
    if (Navigator *navigator = Navigator::of(context)) {
        // Tells close() to leave through the navigator; set before the push, so it holds from the
        // moment the page is on show.
        page->m_pushed = true;
        navigator->push(u"meeting-mind-map-fullscreen"_s, page);
    } else {
        // Without a navigator it covers the window, as a page would.
        QWidget *window = context->window();
        // Gives the page to the window to own. Changing the parent hides a widget, hence the
        // show() below; raise() puts it over its siblings.
        page->setParent(window);
        page->setGeometry(window->rect());
        page->raise();
        page->show();
    }
    // Done once the page is in place, so the keys work without a click first.
    page->viewer()->setFocus(Qt::OtherFocusReason);
    return true;
}

} // namespace nolk
