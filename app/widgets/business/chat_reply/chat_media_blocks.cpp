/*
 * Turns the media blocks of a chat reply into widgets: single pictures, strips of pictures, file
 * and audio cards, and diagrams. Addresses and labels are read from a block's extra data, and an
 * address is used for a card or picture only after it passes the http or https check. Pictures
 * load in a child widget that reports its phase, while the surrounding block paints the bitmap
 * itself and sets its height from it. Presses start previews as spawned tasks. Diagrams pass from
 * text to a renderer request, and a small state machine shows source, spinner, picture or failure.
 */
#include "app/widgets/business/chat_reply/chat_media_blocks.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/chat/chat_reply_formats.h"
#include "app/services/diagram/diagram_renderer.h"
#include "app/services/media/file_preview_service.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/business/chat_reply/chat_reply_text.h"
#include "app/widgets/business/markdown/chat_markdown.h"
#include "app/widgets/media/nolk_network_image.h"
#include "app/widgets/media/nolk_style_media.h"
#include "runtime/async/spawn.h"

#include <QtCore/QUrl>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kChatMediaTag = u"ChatMediaBlocks";

// Scales the alpha the colour already has instead of replacing it: a colour at 0.5 with a factor
// of 0.1 ends at 0.05.
QColor chatMediaAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

// The 40 x 40 tinted square with the kind's icon.
class ChatMediaGlyph final : public QWidget {
public:
    ChatMediaGlyph(QString icon, bool warning, QWidget *parent)
        : QWidget(parent)
        , m_icon(std::move(icon))
        , m_warning(warning)
    {
        setFixedSize(40, 40);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const NolkColors colors = nolk(this);
        const QColor tint = m_warning ? colors.statusWarning : colors.actionAccent;
        const qreal radius = nolkShape(this).containerCard();
        painter.setPen(Qt::NoPen);
        painter.setBrush(chatMediaAlpha(tint, 0.1));
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
        // The 20 px icon starts at 10 because (40 - 20) / 2 leaves equal margins on both sides.
        NolkIcon::paint(painter, QRectF(10, 10, 20, 20), m_icon, tint, false);
    }

private:
    QString m_icon;
    bool m_warning;
};

// The row of a file or audio card: the glyph, the name over its detail, and
// a trailing mark when given.
void chatMediaCardRow(QWidget *card, const QString &icon, bool warning, const QString &name, const QString &detail,
                      const QString &trailing, qreal trailingSize)
{
    // Installs the card's own layout, so it is to be called once per card, on a widget that has no
    // layout yet.
    const NolkSpaceMetrics space = nolkSpace(card);
    auto *row = new QHBoxLayout(card);
    const int pad = int(space.insetControl());
    row->setContentsMargins(pad, pad, pad, pad);
    row->setSpacing(pad);
    row->addWidget(new ChatMediaGlyph(icon, warning, card), 0, Qt::AlignVCenter);
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *title = new ChatReplyText(name, 14, NolkTextTone::primary, NolkTextWeight::medium);
    title->setObjectName(u"chat-media-name"_s);
    title->setMaxLines(1);
    title->setEllipsis(true);
    column->addWidget(title);
    if (!detail.isEmpty()) {
        auto *detailText = new ChatReplyText(detail, 12, NolkTextTone::secondary);
        detailText->setObjectName(u"chat-media-detail"_s);
        column->addWidget(detailText);
    }
    // Adding the column to the installed row also makes the texts children of the card, as they
    // were created without a parent. The search for children below relies on this.
    row->addLayout(column, 1);
    if (!trailing.isEmpty()) {
        auto *mark = new NolkIcon(trailing, card);
        mark->setObjectName(u"chat-media-trailing"_s);
        mark->setIconSize(trailingSize);
        mark->setColorRole(warning ? &NolkColors::statusWarning : &NolkColors::textSecondary);
        row->addWidget(mark, 0, Qt::AlignVCenter);
    }
    // Comes last so that it reaches every child added above, nested ones included. Without it the
    // glyph and texts would take the mouse events, and a press on them might not count as one on
    // the card.
    for (QWidget *child : card->findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void chatMediaPaintFrame(QWidget *card, QPainter &painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const NolkColors colors = nolk(card);
    const qreal radius = nolkShape(card).containerCard();
    painter.setPen(QPen(colors.borderDefault, 1));
    painter.setBrush(colors.backgroundSurface);
    painter.drawRoundedRect(QRectF(card->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// Gathers what the full size preview needs. The address stays unset unless it is a web address,
// and a size that is missing or not a number gives 0, so callers must check the address before
// relying on it.
ImagePreviewItem chatImagePreviewItem(const ChatContentBlock &block)
{
    const std::optional<QJsonObject> &extra = block.extra();
    ImagePreviewItem item;
    const std::optional<QString> preview = imagePreviewNetworkUrl(extra);
    if (preview && chatReplyWebAddress(*preview))
        item.url = preview->trimmed();
    // The order of the keys is the order of preference: "mimeType" is read only when "type" is
    // missing, empty or not a string.
    const QString mime = chatReplyExtraText(extra, {u"type", u"mimeType"});
    const QString name = chatReplyExtraText(extra, {u"name", u"fileName"});
    if (!mime.isEmpty())
        item.mimeType = mime;
    if (!name.isEmpty())
        item.fileName = name;
    if (extra) {
        const QJsonValue size = extra->value(u"size");
        item.size = size.isDouble() ? qint64(size.toDouble()) : 0;
    }
    return item;
}

// Gives the small picture's address for showing in the reply, or nothing when there is none or it
// is not a web address. The preview address is never substituted here.
std::optional<QString> chatImageDisplayUrl(const ChatContentBlock &block)
{
    const std::optional<QString> thumb = imageThumbNetworkUrl(block.extra());
    return thumb ? chatReplyWebAddress(*thumb) : std::nullopt;
}

NolkMediaImage *chatMediaImage(const ChatContentBlock &block, const ImagePreviewItem &item, NolkMediaFit fit,
                               QWidget *parent)
{
    NolkMediaImage::Params params;
    params.url = chatImageDisplayUrl(block);
    // The preview address serves as fallback only when it differs from the display address. For a
    // picture without a usable thumbnail, url stays empty and the fallback carries the one address
    // there is.
    if (item.url && item.url != params.url)
        params.fallbackUrl = item.url;
    params.mimeType = item.mimeType;
    params.fileName = item.fileName;
    params.fit = fit;
    auto *image = new NolkMediaImage(params, parent);
    // The image must not take the mouse, as the press belongs to the tile or block around it.
    image->setAttribute(Qt::WA_TransparentForMouseEvents);
    return image;
}

// A loaded picture drawn by its block, so that it is clipped to the card
// corners; an SVG shows in its own widget.
void chatPaintMediaPicture(QPainter &painter, NolkMediaImage *image, const QRectF &box, NolkMediaFit fit)
{
    // In the loading, failed and svg phases nothing is drawn, so callers may call this without
    // checking the phase first.
    if (image->phase() == NolkMediaImage::Phase::picture) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(nolkMediaFitRect(QSizeF(image->picture().size()), box, fit), image->picture());
    }
}

// What a screen reader calls a reply's picture: its file name, else its text,
// else "image".
QString chatImageLabel(const ChatContentBlock &block, const ImagePreviewItem &item)
{
    // Trimming only decides whether the name counts as blank; the name itself is returned as it
    // came, while the text below is returned trimmed.
    if (item.fileName && !item.fileName->trimmed().isEmpty())
        return *item.fileName;
    if (!block.text().trimmed().isEmpty())
        return block.text().trimmed();
    return S::current().msgImageFallback();
}

// One tile of a strip: the picture covering it, clipped to the card corners.
class ChatImageTile final : public NolkPressable {
public:
    // Takes over an image made without a parent and waits for it to settle. The picture is painted
    // by the tile, so the image widget stays hidden unless it holds an SVG.
    ChatImageTile(NolkMediaImage *image, QString label, QWidget *parent)
        : NolkPressable(parent)
        , m_image(image)
    {
        setObjectName(u"chat-image-tile"_s);
        setFixedSize(ChatImageStrip::kTileWidth, ChatImageStrip::kTileHeight);
        setSemanticLabel(std::move(label));
        setSemanticRole(QAccessible::Graphic);
        setFocusPolicy(Qt::StrongFocus);
        m_image->setParent(this);
        m_image->setGeometry(rect());
        m_image->hide();
        m_spinner = chatAccentSpinner(24, 0.6, this);
        m_spinner->move((width() - 24) / 2, (height() - 24) / 2);
        // Shared by success and failure: both end the spinner and repaint, and paintControl() then
        // picks the picture or the album icon from the phase.
        const auto settled = [this] {
            m_spinner->hide();
            m_image->setVisible(m_image->phase() == NolkMediaImage::Phase::svg);
            update();
        };
        connect(m_image, &NolkMediaImage::loaded, this, settled);
        connect(m_image, &NolkMediaImage::failed, this, settled);
        // The image began its work before the signals were connected, so it may have settled
        // already. Without this check the spinner would then keep turning.
        if (m_image->phase() != NolkMediaImage::Phase::loading)
            settled();
    }

protected:
    void paintControl(QPainter &painter, bool, bool) override
    {
        painter.setRenderHint(QPainter::Antialiasing);
        const NolkColors colors = nolk(this);
        const qreal radius = nolkShape(this).containerCard();
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), radius, radius);
        // The clip is set before the fill so that the background, too, keeps to the rounded
        // corners.
        painter.setClipPath(clip);
        painter.fillRect(rect(), colors.backgroundSurface);
        if (m_image->phase() == NolkMediaImage::Phase::failed) {
            NolkIcon::paint(painter, QRectF(width() / 2.0 - 16, height() / 2.0 - 16, 32, 32),
                            u"assets/icons/nolk/album.svg"_s, colors.textSecondary, false);
        } else {
            chatPaintMediaPicture(painter, m_image, QRectF(rect()), NolkMediaFit::cover);
        }
        // Clipping ends before the focus ring is drawn, otherwise the tile's rounded clip would
        // apply to the ring as well.
        painter.setClipping(false);
        paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), radius);
    }

private:
    NolkMediaImage *m_image;
    NolkSpinner *m_spinner;
};

} // namespace

// Accepts only a string holding an absolute http or https address with a host; numbers, relative
// paths and other schemes give nullopt. The result is the trimmed input, not a form rebuilt by
// QUrl, so two spellings of one address remain different strings.
std::optional<QString> chatReplyWebAddress(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString().trimmed();
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return std::nullopt;
    return text;
}

// Returns the first non-empty string among the keys, untrimmed. A key holding a number or an empty
// string is passed over, so {"name": "", "fileName": "a.png"} gives "a.png".
QString chatReplyExtraText(const std::optional<QJsonObject> &extra, std::initializer_list<QStringView> keys)
{
    if (!extra)
        return {};
    for (QStringView key : keys) {
        const QJsonValue value = extra->value(key);
        if (value.isString() && !value.toString().isEmpty())
            return value.toString();
    }
    return {};
}

ChatImageBlock::ChatImageBlock(const ChatContentBlock &block, QWidget *parent)
    : NolkPressable(parent)
    , m_text(block.text())
    , m_item(chatImagePreviewItem(block))
{
    setObjectName(u"chat-image-block"_s);
    setSemanticRole(QAccessible::Graphic);
    setSemanticLabel(chatImageLabel(block, m_item));
    // Both addresses are required here: the preview one to open on a press, the display one to
    // show in the reply. With either missing the block ends as plain text, without an image, focus
    // or press handler.
    if (!m_item.url || m_item.url->isEmpty() || !chatImageDisplayUrl(block)) {
        showFallback();
        return;
    }
    setFocusPolicy(Qt::StrongFocus);
    m_image = chatMediaImage(block, m_item, NolkMediaFit::contain, this);
    m_image->hide();
    m_spinner = chatAccentSpinner(24, 0.6, this);
    connect(m_image, &NolkMediaImage::loaded, this, [this] {
        m_spinner->hide();
        m_image->setVisible(m_image->phase() == NolkMediaImage::Phase::svg);
        // A loaded picture has a new natural size but the widget's width has not changed, so no
        // resize would come by itself. Calling the handler with null runs the fitting again.
        resizeEvent(nullptr);
    });
    connect(m_image, &NolkMediaImage::failed, this, [this] { showFallback(); });
    setOnPressed([this] {
        // The preview reads m_item when the press happens; the block keeps its own copy, as the
        // content block passed to the constructor may be gone by then.
        spawn(kChatMediaTag, u"image preview"_s,
              ImagePreview::show(this, m_item.url.value_or(QString()), m_item.fileName, m_item.mimeType));
    });
}

// Reached from the constructor, before an image or spinner exists, and from a failed load, when
// both do; hence the null checks. It first takes away press and focus, since there is no picture
// to open.
void ChatImageBlock::showFallback()
{
    setOnPressed({});
    setFocusPolicy(Qt::NoFocus);
    if (m_image)
        m_image->hide();
    if (m_spinner)
        m_spinner->hide();
    // The text widget is made once, and only if there is text. From then on m_fallback decides
    // both the height and the painting of the block.
    if (!m_fallback && !m_text.isEmpty()) {
        m_fallback = new ChatMarkdown(m_text, false, this);
        m_fallback->show();
    }
    resizeEvent(nullptr);
}

// Where the picture sits, centred at the top, or an empty rectangle while loading or after a
// failure. It shrinks to fit the width and kMaxHeight but is never enlarged: 100 x 50 in a width
// of 300 keeps its size and starts at x = 100.
QRectF ChatImageBlock::pictureBox() const
{
    if (!m_image || m_image->phase() == NolkMediaImage::Phase::loading
        || m_image->phase() == NolkMediaImage::Phase::failed)
        return {};
    // An SVG has no bitmap to measure, so it gets a square of kMaxHeight before scaling.
    QSizeF natural = m_image->picture().isNull() ? QSizeF(kMaxHeight, kMaxHeight) : QSizeF(m_image->picture().size());
    if (natural.isEmpty())
        natural = QSizeF(kMaxHeight, kMaxHeight);
    const qreal scale = std::min({1.0, width() / natural.width(), kMaxHeight / natural.height()});
    const QSizeF size = natural * scale;
    return QRectF(QPointF((width() - size.width()) / 2, 0), size);
}

// The height for a given width, without touching the widget, so sizeHint() can ask before layout.
// Fallback text comes first, then 0 when there is no image, then the loading height, then the
// scaled picture.
int ChatImageBlock::heightAt(int width) const
{
    if (m_fallback)
        return m_fallback->hasHeightForWidth() ? m_fallback->heightForWidth(width) : m_fallback->sizeHint().height();
    if (!m_image)
        return 0;
    if (m_image->phase() == NolkMediaImage::Phase::loading)
        return kLoadingHeight;
    QSizeF natural = m_image->picture().isNull() ? QSizeF(kMaxHeight, kMaxHeight) : QSizeF(m_image->picture().size());
    if (natural.isEmpty())
        return kLoadingHeight;
    // Must stay the same formula as in pictureBox(), or the box and the block's height drift
    // apart.
    const qreal scale = std::min({1.0, width / natural.width(), kMaxHeight / natural.height()});
    // Rounding up keeps the last partial row: 300 x 100 in a width of 200 scales to 66.67, which
    // gives 67.
    return int(std::ceil(natural.height() * scale));
}

QSize ChatImageBlock::sizeHint() const
{
    // Before the first layout the width may be tiny; the floor of 300 keeps the hint from
    // describing a needlessly squeezed picture.
    const int width = std::max(this->width(), 300);
    return {width, heightAt(width)};
}

void ChatImageBlock::fitHeight()
{
    // A fixed height that follows the width: the layouts above see each change.
    const int wanted = heightAt(width() > 0 ? width() : sizeHint().width());
    // Fixing the height triggers another resize, which comes back here. Finding both limits
    // already at the wanted value ends that round trip.
    if (minimumHeight() != wanted || maximumHeight() != wanted)
        setFixedHeight(wanted);
}

// Places the children by hand, as the block has no layout. The event is null when a load or the
// fallback calls this directly, and the base class must then be left out.
void ChatImageBlock::resizeEvent(QResizeEvent *event)
{
    if (event)
        NolkPressable::resizeEvent(event);
    // The height goes first, so the children are placed for the size the block is meant to have.
    fitHeight();
    if (m_fallback)
        m_fallback->setGeometry(0, 0, width(), heightAt(width()));
    if (m_spinner)
        m_spinner->move((width() - 24) / 2, (kLoadingHeight - 24) / 2);
    // While loading, or after a failure, pictureBox() is empty and so is the image's geometry.
    if (m_image)
        m_image->setGeometry(pictureBox().toAlignedRect());
}

void ChatImageBlock::paintControl(QPainter &painter, bool, bool)
{
    // The fallback text paints itself, and without an image there is nothing to draw.
    if (m_fallback || !m_image)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = nolkShape(this).containerCard();
    if (m_image->phase() == NolkMediaImage::Phase::loading) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(nolk(this).backgroundSurface);
        painter.drawRoundedRect(QRectF(0, 0, width(), kLoadingHeight), radius, radius);
        return;
    }
    // The picture is drawn here, clipped to the card corners, not by its own widget.
    const QRectF box = pictureBox();
    QPainterPath clip;
    clip.addRoundedRect(box, radius, radius);
    // Saving and restoring confines the clip to the picture; the focus ring afterwards is drawn
    // without it.
    painter.save();
    painter.setClipPath(clip);
    chatPaintMediaPicture(painter, m_image, box, NolkMediaFit::contain);
    painter.restore();
    paintFocusRing(painter, box.adjusted(1, 1, -1, -1), radius);
}

// Builds one tile per image in a row that scrolls sideways. The items list and the tiles grow
// together, so a tile's index is also its picture's place in the preview list.
ChatImageStrip::ChatImageStrip(const QList<ChatContentBlock> &images, QWidget *parent)
    : QScrollArea(parent)
{
    setObjectName(u"chat-image-strip"_s);
    setFrameShape(QFrame::NoFrame);
    // Tab goes to the tiles, and QScrollArea scrolls the focused one into view.
    setFocusPolicy(Qt::NoFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(false);
    viewport()->setAutoFillBackground(false);
    auto *row = new QWidget;
    row->setAutoFillBackground(false);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(int(nolkSpace(this).stackRelated()));
    for (const ChatContentBlock &block : images) {
        const ImagePreviewItem item = chatImagePreviewItem(block);
        const int index = int(m_items.size());
        m_items.append(item);
        // The image is created without a parent because its tile does not exist yet; the tile's
        // constructor adopts it, and the row owns the tile.
        auto *tile = new ChatImageTile(chatMediaImage(block, item, NolkMediaFit::cover, nullptr),
                                       chatImageLabel(block, item), row);
        // The index is captured by value, while the list is read at the press. A press therefore
        // opens the whole strip, starting at this tile's picture, so m_items must keep its order.
        tile->setOnPressed([this, index] {
            spawn(kChatMediaTag, u"image strip preview"_s, ImagePreview::showList(this, m_items, index));
        });
        m_tiles.append(tile);
        layout->addWidget(tile);
    }
    // With widgetResizable off the scroll area leaves the row's size alone, so the row has to take
    // its full width here. Overflow is later judged by that width.
    row->adjustSize();
    setWidget(row);
    // After setWidget(), which turns it on: the reply's background shows between the tiles.
    row->setAutoFillBackground(false);
    setFixedHeight(kTileHeight);
    setMinimumWidth(0);
}

void ChatImageStrip::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    // Room for the scroll bar only when the tiles overflow.
    const bool overflows = widget() && widget()->width() > width();
    const int wanted = kTileHeight + (overflows ? horizontalScrollBar()->sizeHint().height() : 0);
    // Setting the height causes another resize; the comparison stops it from repeating.
    if (height() != wanted)
        setFixedHeight(wanted);
}

// Reads address, name, type and size, then fills the card. The name falls back to the block's text
// and, for display only, to a localised word, so m_name may stay empty in the preview request.
ChatFileBlock::ChatFileBlock(const ChatContentBlock &block, QWidget *parent)
    : NolkPressable(parent)
{
    setObjectName(u"chat-file-block"_s);
    const std::optional<QJsonObject> &extra = block.extra();
    m_address = extra ? chatReplyWebAddress(extra->value(u"url")).value_or(QString()) : QString();
    m_name = chatReplyExtraText(extra, {u"name", u"fileName"});
    if (m_name.isEmpty())
        m_name = block.text();
    m_mimeType = chatReplyExtraText(extra, {u"type"});
    if (extra && extra->contains(u"size")) {
        const QJsonValue size = extra->value(u"size");
        // The size text is formatted from the raw value, apart from the byte count below, so a
        // card can show a size even when no exact count is known.
        m_sizeText = formatFileSize(size);
        // Only whole numbers become a byte count: 2048 is taken, 10.5 is not.
        if (size.isDouble() && size.toDouble() == std::trunc(size.toDouble()))
            m_sizeBytes = qint64(size.toDouble());
        else if (size.isString()) {
            bool ok = false;
            // A string is accepted if it is entirely an integer once trimmed: " 2048 " gives 2048,
            // whereas "2 MB" fails to parse and leaves m_sizeBytes untouched.
            const qint64 parsed = size.toString().trimmed().toLongLong(&ok);
            if (ok)
                m_sizeBytes = parsed;
        }
    }
    const QString shown = m_name.isEmpty() ? S::current().chatFileFallback() : m_name;
    // A screen reader hears name and size together, such as "a.pdf, 2 KB", or the name alone when
    // there is no size text.
    setSemanticLabel(m_sizeText.isEmpty() ? shown : shown + u", "_s + m_sizeText);
    chatMediaCardRow(this, u"assets/icons/nolk/filetype-file.svg"_s, false, shown, m_sizeText,
                     m_address.isEmpty() ? QString() : u"assets/icons/nolk/share.svg"_s, 18);
    // Without a web address the card is for reading only: it has no trailing mark, takes no focus
    // and gets no press handler.
    if (m_address.isEmpty())
        return;
    setFocusPolicy(Qt::StrongFocus);
    setOnPressed([this] {
        // The request is put together at each press from the block's own fields, with the local
        // path empty since the file is known by its address.
        FilePreviewRequest request {
            .localPath = {}, .mimeType = m_mimeType, .fileName = m_name, .sizeBytes = m_sizeBytes, .url = m_address};
        spawn(kChatMediaTag, u"file preview"_s, FilePreviewService::instance().previewWithFeedback(this, request));
    });
}

void ChatFileBlock::paintControl(QPainter &painter, bool hovered, bool pressed)
{
    chatMediaPaintFrame(this, painter);
    // The tint lies over the frame's fill and under the focus ring. Pressed wins over hovered, at
    // 0.08 against 0.04, and the inset of 1 leaves the border uncovered.
    if (hovered || pressed) {
        const qreal radius = nolkShape(this).containerCard();
        painter.setPen(Qt::NoPen);
        painter.setBrush(chatMediaAlpha(nolk(this).textPrimary, pressed ? 0.08 : 0.04));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius, radius);
    }
    paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), nolkShape(this).containerCard());
}

// Shares the card row with files but passes the warning flag, which switches the glyph and
// trailing mark to the warning colour. It is a plain widget, so no press handler is set up here.
ChatAudioBlock::ChatAudioBlock(const ChatContentBlock &block, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"chat-audio-block"_s);
    const std::optional<QJsonObject> &extra = block.extra();
    m_address = extra ? chatReplyWebAddress(extra->value(u"url")).value_or(QString()) : QString();
    m_name = chatReplyExtraText(extra, {u"name", u"title"});
    if (m_name.isEmpty())
        m_name = block.text();
    // No extra data means an empty duration, and the row then leaves out the detail line.
    m_duration = extra ? formatAudioDurationLabel(extra->value(u"duration")) : QString();
    chatMediaCardRow(this, u"assets/icons/nolk/album.svg"_s, true,
                     m_name.isEmpty() ? S::current().chatAudioFallback() : m_name, m_duration,
                     m_address.isEmpty() ? QString() : u"assets/icons/nolk/play.svg"_s, 28);
}

// Uses the same name fallback as the visible card, so that what is spoken matches what is shown,
// with the duration added after a comma if there is one.
NolkSemantics ChatAudioBlock::semantics() const
{
    const QString shown = m_name.isEmpty() ? S::current().chatAudioFallback() : m_name;
    return {.role = QAccessible::StaticText, .label = m_duration.isEmpty() ? shown : shown + u", "_s + m_duration};
}

void ChatAudioBlock::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    chatMediaPaintFrame(this, painter);
}

} // namespace nolk

namespace nolk {

// Strips an optional code fence and the space around it. Opening fence, "graph TD" and closing
// fence on three lines give "graph TD"; text without fences is merely trimmed.
QString chatGraphBlockSource(const QString &text)
{
    QString source = text.trimmed();
    // The longer prefix is tested first, being 3 backticks and 7 letters. Were the bare fence
    // removed first, the word "mermaid" would remain in the source.
    if (source.startsWith(u"```mermaid"))
        source.remove(0, 10);
    if (source.startsWith(u"```"))
        source.remove(0, 3);
    if (source.endsWith(u"```"))
        source.chop(3);
    return source.trimmed();
}

bool chatGraphBlockComplete(const QString &text, bool streaming)
{
    QString rest = text.trimmed();
    // A diagram block arrives whole; only a fence left open while the reply
    // streams says that more is to come.
    if (!streaming || !rest.startsWith(u"```"))
        return true;
    // The opening fence is cut off before looking for the closing one. Otherwise a lone opening
    // fence, just streamed in, would pass as its own end and count as complete.
    rest.remove(0, rest.startsWith(u"```mermaid") ? 10 : 3);
    return rest.endsWith(u"```");
}

namespace {

// The #RRGGBB form has no alpha, so a translucent colour must be blended to an opaque one before
// it comes here.
QString chatGraphColor(const QColor &color)
{
    return color.name(QColor::HexRgb);
}

// A colour laid over the surface at an opacity, as one opaque colour.
QColor chatGraphBlend(const QColor &over, const QColor &under, qreal alpha)
{
    // A plain mix per channel that ignores the alpha of both inputs: 1.0 over 0.0 at 0.10 gives
    // 0.10, and the result is opaque.
    return QColor::fromRgbF(float(over.redF() * alpha + under.redF() * (1 - alpha)),
                            float(over.greenF() * alpha + under.greenF() * (1 - alpha)),
                            float(over.blueF() * alpha + under.blueF() * (1 - alpha)));
}

// The diagram's source as a code block.
QString chatGraphSourceMarkdown(const QString &source)
{
    QString fence = u"```"_s;
    // The fence grows until the source no longer contains it, so backticks inside cannot close the
    // block early. A source holding a run of three gets a fence of four.
    while (source.contains(fence))
        fence += u'`';
    return fence + u'\n' + source + u'\n' + fence;
}

} // namespace

// Derives the renderer's colours from the widget's current theme, so the result is valid only
// until the theme changes. Accent, warning and success are laid thinly over the surface for fills,
// while text keeps the primary colour throughout.
DiagramStyle ChatGraphBlock::diagramStyle(const QWidget *widget)
{
    const NolkColors colors = nolk(widget);
    const QColor surface = colors.backgroundSurface;
    const QColor node = chatGraphBlend(colors.actionAccent, surface, 0.10);
    const QColor second = chatGraphBlend(colors.statusWarning, surface, 0.12);
    const QColor third = chatGraphBlend(colors.statusSuccess, surface, 0.12);
    const QString text = chatGraphColor(colors.textPrimary);
    const QString line = chatGraphColor(colors.textSecondary);
    const QString border = chatGraphColor(chatGraphBlend(colors.actionAccent, surface, 0.45));
    return {
        .dark = colors.brightness == Brightness::Dark,
        .font = nolkType(widget).uiFamily + u", sans-serif"_s,
        .colors = {
            {u"background"_s, chatGraphColor(surface)},
            {u"mainBkg"_s, chatGraphColor(node)},
            {u"primaryColor"_s, chatGraphColor(node)},
            {u"primaryTextColor"_s, text},
            {u"primaryBorderColor"_s, border},
            {u"secondaryColor"_s, chatGraphColor(second)},
            {u"secondaryTextColor"_s, text},
            {u"secondaryBorderColor"_s, border},
            {u"tertiaryColor"_s, chatGraphColor(third)},
            {u"tertiaryTextColor"_s, text},
            {u"tertiaryBorderColor"_s, border},
            {u"lineColor"_s, line},
            {u"textColor"_s, text},
            {u"titleColor"_s, text},
            {u"nodeTextColor"_s, text},
            {u"edgeLabelBackground"_s, chatGraphColor(surface)},
            {u"clusterBkg"_s, chatGraphColor(colors.backgroundSubtle)},
            {u"clusterBorder"_s, chatGraphColor(colors.borderDefault)},
            {u"noteBkgColor"_s, chatGraphColor(second)},
            {u"noteTextColor"_s, text},
            {u"noteBorderColor"_s, chatGraphColor(colors.borderDefault)},
            {u"actorBkg"_s, chatGraphColor(node)},
            {u"actorBorder"_s, border},
            {u"actorTextColor"_s, text},
            {u"signalColor"_s, line},
            {u"signalTextColor"_s, text},
            {u"labelTextColor"_s, text},
            {u"pieTitleTextColor"_s, text},
            {u"pieSectionTextColor"_s, text},
            {u"pieLegendTextColor"_s, text},
            {u"pieStrokeColor"_s, chatGraphColor(surface)},
            {u"pieOuterStrokeColor"_s, chatGraphColor(colors.borderDefault)},
        },
    };
}

// Lays out a header and a hidden note; the views for source, spinner and picture are made when
// first needed and inserted between the two.
ChatGraphBlock::ChatGraphBlock(const QString &text, bool streaming, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"chat-graph-block"_s);
    const NolkSpaceMetrics space = nolkSpace(this);
    const int pad = int(space.insetControl());
    const int related = int(space.stackRelated());
    auto *column = new QVBoxLayout(this);
    m_column = column;
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(related);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(related);
    auto *icon = new NolkIcon(u"assets/icons/nolk/model-grid.svg"_s, this);
    icon->setIconSize(14);
    icon->setColorRole(&NolkColors::textSecondary);
    header->addWidget(icon, 0, Qt::AlignVCenter);
    auto *title
        = new ChatReplyText(S::current().chatFlowchart(), 12, NolkTextTone::secondary, NolkTextWeight::semibold);
    title->setObjectName(u"chat-graph-title"_s);
    header->addWidget(title, 1, Qt::AlignVCenter);
    column->addLayout(header);
    m_note = new ChatReplyText(QString(), 12, NolkTextTone::secondary);
    m_note->setObjectName(u"chat-graph-note"_s);
    m_note->hide();
    column->addWidget(m_note);
    // Comes last because it may reach present() at once, which needs both the column and the note.
    setInputs(text, streaming);
}

// Takes new text while a reply streams. Repeating the same inputs does nothing, so callers may
// call it freely without starting another drawing.
void ChatGraphBlock::setInputs(const QString &text, bool streaming)
{
    // m_started lets the very first call through even if its inputs equal the initial field
    // values; otherwise an empty text would never set a state.
    if (text == m_text && streaming == m_streaming && m_started)
        return;
    m_started = true;
    m_text = text;
    m_streaming = streaming;
    m_source = chatGraphBlockSource(text);
    // An unfinished fence is shown as source and not sent to the renderer, as half a diagram could
    // fail to draw.
    if (!chatGraphBlockComplete(text, streaming)) {
        present(State::source);
        return;
    }
    request();
}

// Asks the renderer for the current source and shows whatever status comes back. When a pending
// diagram is reported through the callback, the same method runs again and picks up the result, so
// there is one path for both cases.
void ChatGraphBlock::request()
{
    // Each request gets a new number, and a callback carrying an older one is ignored. If request
    // 4 starts while 3 is pending, the callback of 3 does nothing, which saves asking again for a
    // result that 4 already covers.
    const quint64 generation = ++m_generation;
    const DiagramRenderer::Diagram diagram = DiagramRenderer::instance().diagram(
        m_source, diagramStyle(this), devicePixelRatioF(), this, [this, generation] {
            if (generation == m_generation)
                request();
        });
    // The old picture is dropped unless a new one is ready, so m_image does not keep a drawing of
    // earlier text.
    m_image = diagram.status == DiagramRenderer::Status::ready ? diagram.image : QImage();
    // The note is set before present(), which reads its text to decide whether to show it.
    m_note->setText(DiagramRenderer::failureNote(diagram));
    switch (diagram.status) {
    case DiagramRenderer::Status::pending: present(State::drawing); break;
    case DiagramRenderer::Status::ready: present(State::picture); break;
    case DiagramRenderer::Status::failed: present(State::failed); break;
    }
}

QString ChatGraphBlock::note() const
{
    // The label may hold text in other states as well, so the state is checked and not just the
    // text.
    return m_state == State::failed ? m_note->text() : QString();
}

// Switches the view: it creates or updates what the state needs, then sets the visibility of all
// the views. Existing ones are hidden and kept, so going back to a state reuses its widget.
void ChatGraphBlock::present(State state)
{
    m_state = state;
    const bool text = state == State::source || state == State::failed;
    if (text) {
        const QString markdown = chatGraphSourceMarkdown(m_source);
        if (!m_markdown) {
            m_markdown = new ChatMarkdown(markdown, false, this);
            m_markdown->setObjectName(u"chat-graph-source"_s);
            // Index 1 is the place right below the header. The other views are inserted there too,
            // which keeps the note at the end; their order among themselves does not matter, as
            // one shows at a time.
            m_column->insertWidget(1, m_markdown);
        } else if (m_markdown->text() != markdown) {
            // The comparison above avoids setting the same markdown again when a diagram fails
            // whose source is already in the view.
            m_markdown->setText(markdown);
        }
    }
    if (state == State::drawing && !m_drawing) {
        m_drawing = new QWidget(this);
        m_drawing->setObjectName(u"chat-graph-drawing"_s);
        m_drawing->setFixedHeight(ChatImageBlock::kLoadingHeight / 2);
        m_drawing->setAccessibleName(S::current().chatDiagramDrawing());
        auto *row = new QHBoxLayout(m_drawing);
        row->setContentsMargins(0, 0, 0, 0);
        row->addStretch(1);
        row->addWidget(chatAccentSpinner(24, 0.6, m_drawing), 0, Qt::AlignVCenter);
        row->addStretch(1);
        m_column->insertWidget(1, m_drawing);
    }
    if (state == State::picture) {
        if (!m_scroller) {
            m_scroller = new QScrollArea(this);
            m_scroller->setObjectName(u"chat-graph-scroller"_s);
            m_scroller->setFrameShape(QFrame::NoFrame);
            m_scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            m_scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            m_scroller->setWidgetResizable(false);
            m_scroller->viewport()->setAutoFillBackground(false);
            m_picture = new QLabel;
            m_picture->setObjectName(u"chat-graph-picture"_s);
            m_scroller->setWidget(m_picture);
            // Has to follow setWidget(), which turns the background fill on for the label.
            m_picture->setAutoFillBackground(false);
            m_column->insertWidget(1, m_scroller);
        }
        m_picture->setPixmap(QPixmap::fromImage(m_image));
        // The image is measured in device pixels and the label in logical ones: 800 x 600 at a
        // ratio of 2 makes a label of 400 x 300.
        m_picture->setFixedSize((QSizeF(m_image.size()) / m_image.devicePixelRatio()).toSize());
        m_picture->setAccessibleName(S::current().chatFlowchart());
        // The diagram's source is its description, so that a screen reader has the content and not
        // just the title.
        m_picture->setAccessibleDescription(m_source);
        fitScroller();
    }
    if (m_markdown)
        m_markdown->setVisible(text);
    if (m_drawing)
        m_drawing->setVisible(state == State::drawing);
    if (m_scroller)
        m_scroller->setVisible(state == State::picture);
    m_note->setVisible(state == State::failed && !m_note->text().isEmpty());
}

// Gives the scroller the picture's full height, as its vertical scroll bar is off and anything
// beyond could not be reached. Before the first picture there is no scroller, and a resize passes
// through without effect.
void ChatGraphBlock::fitScroller()
{
    if (!m_scroller || !m_picture)
        return;
    // Room for the scroll bar only when the picture overflows.
    const bool overflows = m_picture->width() > m_scroller->width();
    const int wanted = m_picture->height() + (overflows ? m_scroller->horizontalScrollBar()->sizeHint().height() : 0);
    // The minimum is checked as well as the height: the scroller may happen to have the wanted
    // height without being fixed to it.
    if (m_scroller->height() != wanted || m_scroller->minimumHeight() != wanted)
        m_scroller->setFixedHeight(wanted);
}

bool ChatGraphBlock::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    // A new theme draws the diagram again in its colours.
    if (nolkIsThemeEvent(event) && m_state != State::source && m_started)
        request();
    return handled;
}

void ChatGraphBlock::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The width decides whether the picture overflows, so the room for the scroll bar is worked
    // out again after a resize.
    fitScroller();
}

void ChatGraphBlock::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    chatMediaPaintFrame(this, painter);
}

} // namespace nolk
