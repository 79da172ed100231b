/*
 * Draws the attachment strip: fixed-size image and file tiles with an optional remove button, set
 * side by side in a row that scrolls sideways. A tile paints through a pressable face that calls
 * back into paintFace, while spinner, placeholder and image lie on the face as child widgets. New
 * params go through setParamsBase for the shared parts, then through the subclass's applyState,
 * which shows or hides those children by state. The strip measures its row in queued checks, grows
 * by the scroll bar's room when the row is too wide, and can follow its end as tiles are added.
 */
#include "app/widgets/business/composer/chat_attachment_tiles.h"

#include "app/generated/l10n/l10n.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text_style_painter.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QMetaObject>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

const QString kAttachmentTileRefreshIcon = u"assets/icons/nolk/refresh.svg"_s;
const QString kAttachmentTileDocIcon = u"assets/icons/nolk/doc.svg"_s;
const QString kAttachmentTileCloseIcon = u"assets/icons/nolk/close.svg"_s;
constexpr qreal kAttachmentTilePressedOpacity = 0.68;
constexpr qreal kAttachmentTileFailedFillOpacity = 0.42;
constexpr qreal kAttachmentTileSpinnerStroke = 2;
constexpr qreal kAttachmentRemoveBorder = 2;
// Room the scroll bar takes under an overflowing row, besides inlineTight.
constexpr qreal kAttachmentScrollBarRoom = 8;

} // namespace

// --- spinner ---

ChatAttachmentTileSpinner::ChatAttachmentTileSpinner(std::optional<double> progress, std::optional<qreal> size,
                                                     QWidget *parent)
    : QWidget(parent)
    , m_size(size)
    , m_spinner(new NolkSpinner(this))
{
    // Presses pass through to the face below, so a tile can still be pressed while it uploads.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setProgress(progress);
}

// A size given by the caller wins. Without one the edge is read from the theme on each call, so it
// follows theme changes.
qreal ChatAttachmentTileSpinner::edge() const
{
    return m_size.value_or(nolkIconSize(this).control());
}

// Doubles as the refresh step: size, colour and visibility are all set again here, so a theme
// event just passes the stored progress back in. The child spinner shows while the progress is
// unknown; otherwise paintEvent draws an arc.
void ChatAttachmentTileSpinner::setProgress(std::optional<double> progress)
{
    m_progress = progress;
    const bool determinate = shownProgress().has_value();
    m_spinner->setVisible(!determinate);
    m_spinner->setSpinnerSize(edge());
    m_spinner->setColor(nolk(this).actionAccent);
    m_spinner->setGeometry(rect());
    update();
}

// Null, zero and negative progress count as unknown, so the child spinner shows instead of an
// empty arc. Values above one are clamped: 1.3 becomes 1.0, a full ring.
std::optional<double> ChatAttachmentTileSpinner::shownProgress() const
{
    if (m_progress && *m_progress > 0)
        return std::clamp(*m_progress, 0.0, 1.0);
    return std::nullopt;
}

QSize ChatAttachmentTileSpinner::sizeHint() const
{
    const int e = nolkPx(edge());
    return QSize(e, e);
}

bool ChatAttachmentTileSpinner::event(QEvent *event)
{
    if (event->type() == QEvent::Resize)
        m_spinner->setGeometry(rect());
    if (nolkIsThemeEvent(event))
        setProgress(m_progress);
    return QWidget::event(event);
}

// drawArc counts in sixteenths of a degree and a negative span runs clockwise, so a progress of
// 0.25 gives a span of -1440.
void ChatAttachmentTileSpinner::paintEvent(QPaintEvent *)
{
    const std::optional<double> progress = shownProgress();
    if (!progress)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal e = std::min<qreal>(std::min(width(), height()), edge());
    // The pen is centred on the arc, so half its width is taken off on each side: with an edge of
    // 20 and a stroke of 2 the arc runs in an 18 by 18 box and its outer rim just reaches the 20.
    const qreal inset = kAttachmentTileSpinnerStroke / 2;
    const QRectF ring((width() - e) / 2 + inset, (height() - e) / 2 + inset, e - 2 * inset, e - 2 * inset);
    QPen pen(nolk(this).actionAccent, kAttachmentTileSpinnerStroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // From twelve o'clock, clockwise.
    painter.drawArc(ring, 90 * 16, -int(std::lround(*progress * 360 * 16)));
}

// --- placeholder ---

ChatAttachmentImagePlaceholder::ChatAttachmentImagePlaceholder(std::optional<double> progress, QWidget *parent)
    : QWidget(parent)
    , m_spinner(new ChatAttachmentTileSpinner(progress))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_spinner, 0, Qt::AlignCenter);
}

void ChatAttachmentImagePlaceholder::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), nolk(this).backgroundSubtle);
}

// --- remove button ---

ChatAttachmentRemoveButton::ChatAttachmentRemoveButton(std::function<void()> onRemove, QWidget *parent)
    : NolkPressable(parent)
{
    setObjectName(u"chat-attachment-remove"_s);
    setSemanticLabel(S::of(this).commonDelete());
    setFocusPolicy(Qt::StrongFocus);
    setOnPressed(std::move(onRemove));
}

// The tile's resizeEvent takes this as the button's real size, not just as a hint to a layout.
QSize ChatAttachmentRemoveButton::sizeHint() const
{
    const int d = nolkPx(nolkSpace(this).pageGutter());
    return QSize(d, d);
}

bool ChatAttachmentRemoveButton::event(QEvent *event)
{
    // The label is stored as translated text, so it has to be fetched again when the language
    // changes.
    if (event->type() == QEvent::LanguageChange)
        setSemanticLabel(S::of(this).commonDelete());
    return NolkPressable::event(event);
}

void ChatAttachmentRemoveButton::paintControl(QPainter &painter, bool, bool pressed)
{
    const NolkColors colors = nolk(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(pressed ? kAttachmentTilePressedOpacity : 1.0);
    const qreal d = std::min(width(), height());
    // Inset by half the border so the stroke stays inside the widget: for d = 20 and a border of 2
    // the ellipse spans 1 to 19 and the stroke reaches 0 and 20.
    const QRectF circle(kAttachmentRemoveBorder / 2, kAttachmentRemoveBorder / 2, d - kAttachmentRemoveBorder,
                        d - kAttachmentRemoveBorder);
    painter.setPen(QPen(colors.backgroundSurface, kAttachmentRemoveBorder));
    painter.setBrush(colors.textPrimary);
    painter.drawEllipse(circle);
    const qreal icon = nolkSpace(this).stackRelated();
    NolkIcon::paint(painter, QRectF((d - icon) / 2, (d - icon) / 2, icon, icon), kAttachmentTileCloseIcon,
                    colors.textInverse, false);
    paintFocusRing(painter, QRectF(rect()), d / 2);
}

// --- tile frame ---

class ChatAttachmentTile::Face final : public NolkPressable {
public:
    // The tile is also the parent, so the face is destroyed along with it and m_tile needs no
    // guard.
    explicit Face(ChatAttachmentTile *tile)
        : NolkPressable(tile)
        , m_tile(tile)
    {
        setObjectName(u"chat-attachment-tile-face"_s);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintControl(QPainter &painter, bool, bool pressed) override
    {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(pressed ? kAttachmentTilePressedOpacity : 1.0);
        // The box is in the face's own coordinates and starts at 0, 0, whatever offset the face
        // has in the tile.
        m_tile->paintFace(painter, QRectF(rect()));
        // Back to full opacity, so a press dims the content but not the focus ring.
        painter.setOpacity(1.0);
        paintFocusRing(painter, QRectF(rect()), nolkShape(this).containerCard());
    }

private:
    ChatAttachmentTile *m_tile;
};

ChatAttachmentTile::ChatAttachmentTile(qreal faceWidth, Params params, QWidget *parent)
    : QWidget(parent)
    , m_faceWidth(faceWidth)
    , m_face(new Face(this))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setParamsBase(std::move(params));
}

void ChatAttachmentTile::setParamsBase(Params params)
{
    m_params = std::move(params);
    m_face->setSemanticLabel(m_params.label);
    m_face->setOnPressed(m_params.onTap);
    m_face->setClickCursor(Qt::PointingHandCursor);
    // The button exists only while onRemove is set. Creating or deleting it changes overhang() and
    // so the size hint, which is why the layout is told; swapping one callback for another leaves
    // the size alone.
    if (m_params.onRemove && !m_remove) {
        m_remove = new ChatAttachmentRemoveButton(m_params.onRemove, this);
        m_remove->show();
        updateGeometry();
    } else if (m_remove && m_params.onRemove) {
        m_remove->setOnPressed(m_params.onRemove);
    } else if (m_remove && !m_params.onRemove) {
        delete m_remove;
        m_remove = nullptr;
        updateGeometry();
    }
    // The button overlaps the corner of the face and has to lie above it to be seen and pressed.
    if (m_remove)
        m_remove->raise();
    // The face may have to move by the overhang although the tile itself has not been resized, so
    // the placement is run by hand. The event argument is unused, which is what permits the null.
    resizeEvent(nullptr);
    m_face->update();
}

NolkPressable *ChatAttachmentTile::face() const
{
    return m_face;
}

int ChatAttachmentTile::overhang() const
{
    return m_remove ? nolkPx(kRemoveOverhang) : 0;
}

// Room for the button is kept at the top and on the right only. With a 64 by 64 face and an
// overhang of 6, the face starts at 0, 6 and sizeHint() gives 70 by 70.
QRect ChatAttachmentTile::faceRect() const
{
    return QRect(0, overhang(), nolkPx(m_faceWidth), nolkPx(kTileHeight));
}

QSize ChatAttachmentTile::sizeHint() const
{
    return QSize(nolkPx(m_faceWidth) + overhang(), nolkPx(kTileHeight) + overhang());
}

void ChatAttachmentTile::resizeEvent(QResizeEvent *)
{
    const QRect face = faceRect();
    m_face->setGeometry(face);
    if (m_remove) {
        // The button's top right corner meets that of the tile: with a face 64 wide, an overhang
        // of 6 and a button of 20, x is 64 + 6 - 20 = 50 and y is 0.
        const QSize d = m_remove->sizeHint();
        m_remove->setGeometry(face.x() + face.width() + overhang() - d.width(), face.y() - overhang(), d.width(),
                              d.height());
    }
    // Comes after the face has its geometry, because the subclasses place their children by
    // face()->rect().
    layoutFace();
}

// --- image tile ---

ChatAttachmentImageTile::ChatAttachmentImageTile(QWidget *image, Params params, QWidget *parent)
    : ChatAttachmentTile(kTileHeight, std::move(params), parent)
    , m_image(image)
    , m_placeholder(new ChatAttachmentImagePlaceholder(m_params.progress, face()))
{
    setObjectName(u"chat-attachment-image-tile"_s);
    if (m_image) {
        // Reparenting gives the image to the face and hides it; applyState() shows it again if the
        // state is complete. A null image is allowed and leaves the face without one.
        m_image->setParent(face());
        m_image->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    applyState();
}

void ChatAttachmentImageTile::setParams(Params params)
{
    setParamsBase(std::move(params));
    applyState();
}

// One look per state: the placeholder while uploading, the image when complete, and neither when
// failed, so that the fill from paintFace is not covered.
void ChatAttachmentImageTile::applyState()
{
    const ChatAttachmentTileState state = m_params.state;
    m_placeholder->setVisible(state == ChatAttachmentTileState::uploading);
    m_placeholder->spinner()->setProgress(m_params.progress);
    if (m_image)
        m_image->setVisible(state == ChatAttachmentTileState::complete);
    layoutFace();
    face()->update();
}

void ChatAttachmentImageTile::layoutFace()
{
    if (!m_placeholder)
        return;
    const QRect box = face()->rect();
    // The face clips its content to the card radius; children are masked to it.
    const qreal r = nolkShape(this).containerCard();
    QPainterPath path;
    path.addRoundedRect(QRectF(box), r, r);
    // A mask works in whole pixels, so the rounded path is flattened to a polygon with integer
    // points. It depends on the box and has to be rebuilt whenever the face changes size.
    const QRegion mask(path.toFillPolygon().toPolygon());
    m_placeholder->setGeometry(box);
    m_placeholder->setMask(mask);
    if (m_image) {
        m_image->setGeometry(box);
        m_image->setMask(mask);
    }
}

void ChatAttachmentImageTile::paintFace(QPainter &painter, const QRectF &box)
{
    if (m_params.state != ChatAttachmentTileState::failed)
        return;
    const NolkColors colors = nolk(this);
    const qreal r = nolkShape(this).containerCard();
    QColor fill = colors.statusDanger;
    // Scales the theme colour's own alpha instead of replacing it: an opaque colour ends at 0.42,
    // a half transparent one at 0.21.
    fill.setAlphaF(fill.alphaF() * kAttachmentTileFailedFillOpacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, r, r);
    const qreal icon = nolkIconSize(this).control();
    NolkIcon::paint(painter, QRectF(box.center().x() - icon / 2, box.center().y() - icon / 2, icon, icon),
                    kAttachmentTileRefreshIcon, colors.textInverse, false);
}

// --- file tile ---

ChatAttachmentFileTile::ChatAttachmentFileTile(QString name, QString subtitle, Params params, QWidget *parent)
    : ChatAttachmentTile(kFileTileWidth, std::move(params), parent)
    , m_name(std::move(name))
    , m_subtitle(std::move(subtitle))
    , m_spinner(new ChatAttachmentTileSpinner(m_params.progress, nolkIconSize(this).inlineSize(), face()))
{
    setObjectName(u"chat-attachment-file-tile"_s);
    applyState();
}

void ChatAttachmentFileTile::setParams(Params params)
{
    setParamsBase(std::move(params));
    applyState();
}

QString ChatAttachmentFileTile::shownName() const
{
    return m_name.isEmpty() ? S::of(this).msgUnnamedFile() : m_name;
}

QString ChatAttachmentFileTile::shownSubtitle() const
{
    return m_params.state == ChatAttachmentTileState::failed ? S::of(this).chatUploadFailedRetry() : m_subtitle;
}

QColor ChatAttachmentFileTile::borderColor() const
{
    const NolkColors colors = nolk(this);
    return m_params.state == ChatAttachmentTileState::failed ? colors.statusDanger : colors.borderDefault;
}

void ChatAttachmentFileTile::applyState()
{
    // setParamsBase has already put the empty label on the face, so this replacement has to run
    // after it. A label given by the caller is left as it is.
    if (m_params.label.isEmpty())
        face()->setSemanticLabel(shownName() + u' ' + m_subtitle);
    m_spinner->setVisible(m_params.state == ChatAttachmentTileState::uploading);
    m_spinner->setProgress(m_params.progress);
    layoutFace();
    face()->update();
}

bool ChatAttachmentFileTile::event(QEvent *event)
{
    // Rebuilds the spoken label, which may hold a translated name, and repaints the translated
    // texts.
    if (event->type() == QEvent::LanguageChange)
        applyState();
    return ChatAttachmentTile::event(event);
}

// Shared by layoutFace and paintFace, so the spinner and the painted icons land on the same spot.
// In a face 200 wide with a pad of 8 and a side of 32, x is 8 from left to right and 200 - 8 - 32
// = 160 from right to left.
QRectF ChatAttachmentFileTile::iconBox() const
{
    const qreal pad = nolkSpace(this).stackRelated();
    const qreal side = nolkGeometry(this).controlCompact();
    const QRectF box(face()->rect());
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const qreal x = rtl ? box.right() - pad - side : box.left() + pad;
    return QRectF(x, box.center().y() - side / 2, side, side);
}

void ChatAttachmentFileTile::layoutFace()
{
    if (!m_spinner)
        return;
    const qreal icon = nolkIconSize(this).inlineSize();
    const QRectF ib = iconBox();
    m_spinner->setGeometry(QRectF(ib.center().x() - icon / 2, ib.center().y() - icon / 2, icon, icon).toRect());
}

void ChatAttachmentFileTile::paintFace(QPainter &painter, const QRectF &box)
{
    const NolkColors colors = nolk(this);
    const NolkTypeScale type = nolkType(this);
    const qreal r = nolkShape(this).containerCard();
    painter.setPen(QPen(borderColor(), 1));
    painter.setBrush(colors.backgroundSurface);
    // Moved in by half a pixel so the one pixel border falls on whole pixels and is not cut off at
    // the edge.
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    const QRectF ib = iconBox();
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.backgroundSubtle);
    painter.drawRoundedRect(ib, r, r);
    const qreal icon = nolkIconSize(this).inlineSize();
    const QRectF iconRect(ib.center().x() - icon / 2, ib.center().y() - icon / 2, icon, icon);
    // Nothing is painted while uploading, since the spinner child occupies this place.
    if (m_params.state == ChatAttachmentTileState::complete)
        NolkIcon::paint(painter, iconRect, kAttachmentTileDocIcon, colors.textSecondary, false);
    else if (m_params.state == ChatAttachmentTileState::failed)
        NolkIcon::paint(painter, iconRect, kAttachmentTileRefreshIcon, colors.statusDanger, false);

    const qreal pad = nolkSpace(this).stackRelated();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // The three pads are the outer two and the one between icon and text. For a box of 200, a pad
    // of 8 and an icon box of 32 this leaves 144: from 48 to 192 left to right, or from 8 to 152
    // right to left. A box too narrow gives zero, not a negative width.
    const qreal textWidth = std::max<qreal>(0, box.width() - 3 * pad - ib.width());
    const qreal textX = rtl ? box.left() + pad : ib.right() + pad;
    NolkTextStyle nameStyle = type.controlLabel;
    nameStyle.fontWeight = 600;
    nameStyle.height = type.rhythmTight;
    NolkTextStyle subStyle = type.supportingCaption;
    subStyle.height = type.rhythmTight;
    // Line heights come from a fixed sample, not from the real texts, so an empty subtitle keeps
    // its line and the name does not shift.
    const qreal nameH = NolkTextPainter::measure(u"Ag"_s, nameStyle, textWidth, 1).height();
    const qreal subH = NolkTextPainter::measure(u"Ag"_s, subStyle, textWidth, 1).height();
    const qreal gap = nolkSpace(this).inlineTight();
    const qreal top = box.center().y() - (nameH + gap + subH) / 2;
    // The side is already chosen by direction here; AlignAbsolute keeps it from being mirrored a
    // second time.
    const Qt::Alignment align = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter;
    NolkTextPainter::draw(painter, QRectF(textX, top, textWidth, nameH), shownName(), nameStyle, colors.textPrimary,
                          align, 1, true);
    const QColor subColor
        = m_params.state == ChatAttachmentTileState::failed ? colors.statusDanger : colors.textTertiary;
    NolkTextPainter::draw(painter, QRectF(textX, top + nameH + gap, textWidth, subH), shownSubtitle(), subStyle,
                          subColor, align, 1, true);
}

// --- horizontal scroll ---

ChatAttachmentHorizontalScroll::ChatAttachmentHorizontalScroll(Params params, QWidget *parent)
    : QWidget(parent)
    , m_params(std::move(params))
    , m_area(new QScrollArea(this))
    , m_row(new QWidget)
    , m_scrollTimer(new Timer(this))
{
    m_area->setFrameShape(QFrame::NoFrame);
    m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row keeps its own width instead of being fitted to the view; together with SetFixedSize
    // below, this is what lets it grow past the view and scroll.
    m_area->setWidgetResizable(false);
    m_area->viewport()->setAutoFillBackground(false);
    applyBarStyle();
    auto *row = new QHBoxLayout(m_row);
    row->setContentsMargins(m_params.padding);
    row->setSpacing(nolkPx(nolkSpace(this).insetControl()));
    row->setSizeConstraint(QLayout::SetFixedSize);
    m_area->setWidget(m_row);
    // The strip sits on the composer: setting the widget turned its fill on.
    m_row->setAutoFillBackground(false);
    // Lets eventFilter see the layout requests of the row, such as when a tile gains or loses its
    // remove button.
    m_row->installEventFilter(this);
    m_scrollTimer->setInterval(std::chrono::milliseconds(16));
    connect(m_scrollTimer, &Timer::timeout, this, &ChatAttachmentHorizontalScroll::stepScroll);
    connect(m_area->horizontalScrollBar(), &QScrollBar::rangeChanged, this,
            &ChatAttachmentHorizontalScroll::checkOverflow);
    connect(m_area->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            &ChatAttachmentHorizontalScroll::checkOverflow);
    if (m_params.reversed) {
        // Anchored at the end: the row keeps its distance from its end as
        // it grows or the view resizes, and starts at the end.
        QScrollBar *bar = m_area->horizontalScrollBar();
        connect(bar, &QScrollBar::rangeChanged, this,
                [this, bar] { bar->setValue(std::max(bar->minimum(), bar->maximum() - m_fromEnd)); });
        connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) { m_fromEnd = bar->maximum() - value; });
    }
    if (m_params.width)
        setFixedWidth(nolkPx(*m_params.width));
    // Without a set width the strip takes what its parent offers. The height is fixed in both
    // cases and only changes through checkOverflow().
    setSizePolicy(m_params.width ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(nolkPx(totalHeight()));
    scheduleOverflowCheck();
}

// Takes the full new list. Tiles that appear in both the old and the new list are kept and only
// put in the new order; dropped ones are deleted by the strip.
void ChatAttachmentHorizontalScroll::setTiles(const QList<QWidget *> &tiles)
{
    auto *row = static_cast<QHBoxLayout *>(m_row->layout());
    // Deleting a layout item leaves its widget alive, so dropped tiles need their own deletion. It
    // is deferred because the call may come from a callback of that very tile, and the tile is
    // hidden at once to be out of sight until then.
    while (QLayoutItem *item = row->takeAt(0)) {
        if (QWidget *w = item->widget(); w && !tiles.contains(w)) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    for (QWidget *tile : tiles) {
        row->addWidget(tile, 0, Qt::AlignTop);
        tile->show();
    }
    // Lays the row out now instead of at the next layout request, so that adjustSize() works with
    // the new tiles.
    row->activate();
    m_row->adjustSize();
    const int previous = m_count;
    m_count = int(tiles.size());
    scheduleOverflowCheck();
    // Only a higher count scrolls: going from 2 to 3 tiles does, replacing one of 3 does not. The
    // call is queued behind the overflow check above, so the bar's room is settled before the end
    // is looked up.
    if (m_params.scrollToEndOnGrowth && m_count > previous)
        QMetaObject::invokeMethod(this, &ChatAttachmentHorizontalScroll::followEnd, Qt::QueuedConnection);
}

void ChatAttachmentHorizontalScroll::applyBarStyle()
{
    // The bar takes exactly the room the view grows by (a gap, then the
    // thumb), so the tiles above it keep their whole height.
    const NolkColors colors = nolk(this);
    const QString thumb = colors.borderStrong.name(QColor::HexArgb);
    const int gap = nolkPx(nolkSpace(this).inlineTight());
    const int room = gap + nolkPx(kAttachmentScrollBarRoom);
    // The bar is as high as gap plus thumb, and the top margin of the handle leaves the gap free.
    // Colours and sizes are written into the sheet as plain values, so a theme change needs a new
    // sheet.
    m_area->setStyleSheet(
        u"QScrollArea { background: transparent; }"
        "QScrollBar:horizontal { background: transparent; height: %1px; margin: 0; }"
        "QScrollBar::handle:horizontal { background: %2; border-radius: %3px; min-width: 24px; margin-top: %4px; }"
        "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; height: 0; }"
        "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: transparent; }"_s.arg(
            QString::number(room), thumb, QString::number(nolkPx(kAttachmentScrollBarRoom) / 2), QString::number(gap)));
}

bool ChatAttachmentHorizontalScroll::event(QEvent *event)
{
    if (nolkIsThemeEvent(event))
        applyBarStyle();
    return QWidget::event(event);
}

// With a content height of 70 and an inlineTight of 4, the strip is 70 high while the row fits and
// 70 + 4 + 8 = 82 once it overflows.
qreal ChatAttachmentHorizontalScroll::totalHeight() const
{
    return m_params.contentHeight + (m_overflows ? nolkSpace(this).inlineTight() + kAttachmentScrollBarRoom : 0);
}

QSize ChatAttachmentHorizontalScroll::sizeHint() const
{
    const int w = m_params.width ? nolkPx(*m_params.width) : m_row->sizeHint().width();
    return QSize(w, nolkPx(totalHeight()));
}

// A width of zero lets a parent make the strip narrower than its row, which then scrolls.
QSize ChatAttachmentHorizontalScroll::minimumSizeHint() const
{
    return QSize(0, nolkPx(totalHeight()));
}

void ChatAttachmentHorizontalScroll::resizeEvent(QResizeEvent *)
{
    m_area->setGeometry(rect());
    scheduleOverflowCheck();
}

bool ChatAttachmentHorizontalScroll::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_row && event->type() == QEvent::LayoutRequest)
        scheduleOverflowCheck();
    return QWidget::eventFilter(watched, event);
}

// Queued so that the height is not changed in the middle of a resize or layout pass, and so that
// the check sees the sizes after it.
void ChatAttachmentHorizontalScroll::scheduleOverflowCheck()
{
    QMetaObject::invokeMethod(this, &ChatAttachmentHorizontalScroll::checkOverflow, Qt::QueuedConnection);
}

void ChatAttachmentHorizontalScroll::checkOverflow()
{
    m_row->adjustSize();
    const bool overflows
        = m_row->sizeHint().width() > m_area->viewport()->width() || m_area->horizontalScrollBar()->maximum() > 0;
    // Stops the cycle: a new fixed height causes a resize, which schedules another check, and that
    // one ends here once the answer stays the same.
    if (overflows == m_overflows)
        return;
    m_overflows = overflows;
    m_area->setHorizontalScrollBarPolicy(m_overflows ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
    setFixedHeight(nolkPx(totalHeight()));
    updateGeometry();
}

void ChatAttachmentHorizontalScroll::followEnd()
{
    QScrollBar *bar = m_area->horizontalScrollBar();
    // Brings the row to its full width first, so that the bar's maximum takes in the tiles just
    // added.
    m_row->adjustSize();
    // A reversed strip jumps straight to its end; only the other kind is animated.
    if (m_params.reversed) {
        if (bar->value() != bar->maximum())
            bar->setValue(bar->maximum());
        return;
    }
    if (std::abs(bar->maximum() - bar->value()) < 1)
        return;
    // Start and target are fixed here for the whole run. Another call during a run begins anew
    // from the current position, so the strip does not jump back.
    m_scrollFrom = bar->value();
    m_scrollTo = bar->maximum();
    m_scrollStartedAt = Clock::current().monotonic();
    m_scrollTimer->start();
}

void ChatAttachmentHorizontalScroll::stepScroll()
{
    const auto elapsed = Clock::current().monotonic() - m_scrollStartedAt;
    const qreal t = std::clamp(qreal(elapsed.count()) / qreal(kScrollToEndDuration.count()), qreal(0), qreal(1));
    // Moves fast at first and slows towards the end: halfway through the time the eased value is
    // 0.875, so a scroll from 100 to 300 stands at 275.
    const qreal eased = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t);
    QScrollBar *bar = m_area->horizontalScrollBar();
    bar->setValue(int(std::lround(m_scrollFrom + (m_scrollTo - m_scrollFrom) * eased)));
    // t is clamped to 1, so the last step lands exactly on the target before the timer stops,
    // however late it fires.
    if (t >= 1)
        m_scrollTimer->stop();
}

} // namespace nolk
