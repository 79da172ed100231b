/*
 * Turns the JSON of podcast and music picks into cards. For podcasts, the list is filtered into
 * items, ChatPodcastListCard builds a row for each, and a click on a row runs a callback that asks
 * the playback controller to play or pause. The rows never decide their own mark: the controller's
 * changed signal leads to refresh(), which sets every row from the controller's state. Covers load
 * in the background and repaint themselves when a picture arrives. ChatMusicItemCard shares the
 * cover and text helpers but only displays its data.
 */
#include "app/widgets/business/chat_reply/chat_podcast_cards.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/media/media_image_loader.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/business/chat_reply/chat_reply_text.h"
#include "runtime/async/spawn.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kPodcastCardsTag = u"ChatPodcastCards";
constexpr int kMaxPodcastItems = 5;
const QString kMicIcon = u"assets/icons/nolk/mic.svg"_s;
const QString kAlbumIcon = u"assets/icons/nolk/album.svg"_s;

ChatReplyText *cardText(QString text, qreal fontSize, NolkTextTone tone, NolkTextWeight weight,
                        std::optional<qreal> lineHeight = std::nullopt)
{
    return new ChatReplyText(std::move(text), fontSize, tone, weight, lineHeight);
}

// Hands back the widget it was given, so the call can wrap cardText() right inside addWidget().
ChatReplyText *oneLine(ChatReplyText *text)
{
    text->setMaxLines(1);
    text->setEllipsis(true);
    return text;
}

// The podcast cover with its play or pause layer.
class PodcastCover final : public ChatCardCover {
public:
    // The radius of 0 is not a square corner: paintControl() takes the theme's control radius for
    // it.
    explicit PodcastCover(const QString &url, QWidget *parent = nullptr)
        : ChatCardCover(url, 42, 0, kMicIcon, 20, &NolkColors::statusMemory, parent)
    {
    }
    // Only paintOverlay() reads m_playing, so the repaint has to be asked for here or the old mark
    // would stay.
    void setPlaying(bool playing)
    {
        m_playing = playing;
        setCheckedState(playing);
        update();
    }

protected:
    // Runs inside the rounded clip that ChatCardCover::paintControl() has set, so filling the
    // whole rectangle still leaves round corners. The black has an alpha of 89 of 255, about 35
    // percent, to keep the mark readable on a bright picture. With the cover 42 wide, the mark's
    // box runs from 21 - 7 = 14 to 28 on both axes.
    void paintOverlay(QPainter &painter) override
    {
        painter.fillRect(QRectF(rect()), QColor(0, 0, 0, 89));
        const qreal edge = 14;
        const QRectF box(width() / 2.0 - edge / 2, height() / 2.0 - edge / 2, edge, edge);
        NolkIcon::paint(painter, box, m_playing ? u"assets/icons/nolk/pause.svg"_s : u"assets/icons/nolk/play.svg"_s,
                        nolk(this).textInverse, false);
    }

private:
    bool m_playing = false;
};

} // namespace

// Keeps the list's order and does not remove duplicates. Entries that are no objects or have no
// song id are passed over without using up a place: of seven entries with two unusable ones, the
// other five are all returned.
QList<ChatPodcastItem> chatPodcastCardItems(const QJsonArray &list)
{
    QList<ChatPodcastItem> items;
    for (const QJsonValue &entry : list) {
        if (!entry.isObject())
            continue;
        ChatPodcastItem item = ChatPodcastItem::fromJson(entry.toObject());
        if (item.songId.isEmpty())
            continue;
        items.append(std::move(item));
        // Tested after the append, so the limit counts kept items and not entries read.
        if (items.size() == kMaxPodcastItems)
            break;
    }
    return items;
}

// Works on whole minutes once the seconds are rounded: 90 seconds are 1.5 minutes and give "2m",
// 5400 are 90 minutes and give "1h 30m". Zero and negative durations give an empty text, which
// infoLine() leaves out.
QString chatPodcastDurationText(qint64 seconds)
{
    if (seconds <= 0)
        return {};
    const auto minutes = static_cast<qint64>(std::round(double(seconds) / 60));
    // The rounded value is compared, not the seconds: 3570 seconds are 59.5 minutes, round to 60
    // and come out as "1h" instead of "60m".
    if (minutes < 60)
        return QString::number(minutes) + u'm';
    const qint64 hours = minutes / 60;
    const qint64 rest = minutes % 60;
    if (rest == 0)
        return QString::number(hours) + u'h';
    return QString::number(hours) + u"h "_s + QString::number(rest) + u'm';
}

ChatCardCover::ChatCardCover(const QString &url, qreal edge, qreal radius, QString fallbackIcon, qreal fallbackIconSize,
                             QColor NolkColors::*fallbackColor, QWidget *parent)
    : NolkPressable(parent)
    , m_radius(radius)
    , m_fallbackIcon(std::move(fallbackIcon))
    , m_fallbackIconSize(fallbackIconSize)
    , m_fallbackColor(fallbackColor)
{
    setFixedSize(int(edge), int(edge));
    // An address of blanks only counts as none: no load starts and the fallback icon stays.
    const QString address = url.trimmed();
    if (address.isEmpty())
        return;
    // The cover may be deleted while its picture loads, so the coroutine holds a QPointer and
    // tests it after the wait. The lambda takes the pointer and the address as parameters because
    // a coroutine copies its parameters into its own frame, whereas captures would be gone with
    // the temporary lambda.
    const QPointer<ChatCardCover> self(this);
    spawn(kPodcastCardsTag, u"cover"_s, [](QPointer<ChatCardCover> cover, QString source) -> QCoro::Task<> {
        QCoro::Task<MediaImageResult> loading = MediaImageLoader::instance().load(source);
        const MediaImageResult result = co_await std::move(loading);
        // A failed load changes nothing: m_picture stays null and paintControl() goes on drawing
        // the fallback icon.
        if (cover && result.ok()) {
            cover->m_picture = result.image;
            cover->update();
        }
    }(self, address));
}

// The order matters: surface, picture or icon, and overlay are drawn under the rounded clip, then
// the clip is dropped for the focus ring. Hover and press do not change the look.
void ChatCardCover::paintControl(QPainter &painter, bool, bool)
{
    const NolkColors c = nolk(this);
    const qreal radius = m_radius > 0 ? m_radius : nolkShape(this).controlDefault();
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius, radius);
    painter.save();
    painter.setClipPath(shape);
    painter.fillRect(QRectF(rect()), c.backgroundSurface);
    if (!m_picture.isNull()) {
        // Cropped to fill the square.
        const QSizeF source = m_picture.size();
        // The larger of the two ratios makes the picture cover the square, and the excess is cut
        // evenly from both sides. For a 400 x 200 picture in a 42 square the ratios are 0.105 and
        // 0.21; with 0.21 the part shown is 200 x 200, starting at x = 100. The smaller ratio
        // would leave bare strips.
        const qreal scale = std::max(width() / source.width(), height() / source.height());
        const QSizeF shown(width() / scale, height() / scale);
        const QRectF from((source.width() - shown.width()) / 2, (source.height() - shown.height()) / 2, shown.width(),
                          shown.height());
        painter.drawImage(QRectF(rect()), m_picture, from);
    } else {
        const qreal e = m_fallbackIconSize;
        // The colour is kept as a pointer to a theme member and looked up at each paint, so the
        // icon uses the theme's current colour.
        NolkIcon::paint(painter, QRectF(width() / 2.0 - e / 2, height() / 2.0 - e / 2, e, e), m_fallbackIcon,
                        c.*m_fallbackColor, false);
    }
    paintOverlay(painter);
    // Must come before the focus ring, which follows the same outline and would be cut by the
    // clip.
    painter.restore();
    paintFocusRing(painter, QRectF(rect()), radius);
}

ChatPodcastItemView::ChatPodcastItemView(ChatPodcastItem item, bool playing, std::function<void()> onPlay,
                                         std::function<void()> onPause, QWidget *parent)
    : QWidget(parent)
    , m_item(std::move(item))
    , m_playing(playing)
    , m_onPlay(std::move(onPlay))
    , m_onPause(std::move(onPause))
{
    const NolkSpaceMetrics space = nolkSpace(this);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(int(space.insetControl()), int(space.stackRelated()), int(space.insetControl()),
                            int(space.stackRelated()));
    row->setSpacing(int(space.insetControl()));
    auto *cover = new PodcastCover(m_item.coverImgUrl);
    cover->setFocusPolicy(Qt::StrongFocus);
    cover->setOnPressed([this] { toggle(); });
    // Stored as a NolkPressable, but setPlaying() casts it back to PodcastCover, so nothing else
    // may be assigned here.
    m_cover = cover;
    row->addWidget(cover, 0, Qt::AlignVCenter);

    auto *texts = new QWidget;
    auto *column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(space.inlineTight()));
    column->addWidget(oneLine(cardText(m_item.songName, 14, NolkTextTone::primary, NolkTextWeight::medium)));
    if (const QString info = infoLine(); !info.isEmpty())
        column->addWidget(oneLine(cardText(info, 12, NolkTextTone::secondary, NolkTextWeight::regular)));
    // The text takes the cover's tap; the cover alone takes the keyboard.
    texts->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(texts, 1, Qt::AlignVCenter);
    setCursor(Qt::PointingHandCursor);
    // Comes last because it needs m_cover; it also gives the cover its first mark and spoken
    // label.
    setPlaying(playing);
}

// Changes only what is shown and never runs a callback, so refresh() can call it freely. The label
// names what a press would do, "pause" while playing, followed by the song's name.
void ChatPodcastItemView::setPlaying(bool playing)
{
    m_playing = playing;
    static_cast<PodcastCover *>(m_cover)->setPlaying(playing);
    const S texts = S::of(this);
    m_cover->setSemanticLabel((playing ? texts.commonPause() : texts.commonPlay()) + u' ' + m_item.songName);
}

QString ChatPodcastItemView::infoLine() const
{
    QStringList parts;
    if (const QString duration = chatPodcastDurationText(m_item.duration); !duration.isEmpty())
        parts.append(duration);
    if (!m_item.artistName.isEmpty())
        parts.append(m_item.artistName);
    return parts.join(u" · "_s);
}

// Handles releases to the right of the cover only, as the cover reports its own presses through
// toggle(). For a cover 42 wide at x = 12, right() is 53, so the text side begins just past 53.
// Other buttons and releases outside the row go to the base class.
void ChatPodcastItemView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())
        && event->position().x() > m_cover->geometry().right()) {
        // Accepted before toggle(), after which nothing of the row is touched, as the callback may
        // have deleted it.
        event->accept();
        toggle();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// Does not flip m_playing itself. The mark changes when the owner calls setPlaying(), so a start
// that fails leaves no wrong mark.
void ChatPodcastItemView::toggle()
{
    // Copies: the callback may rebuild the card.
    const std::function<void()> action = m_playing ? m_onPause : m_onPlay;
    if (action)
        action();
}

ChatPodcastListCard::ChatPodcastListCard(const QJsonArray &list, QWidget *parent)
    : ChatPodcastListCard(list, chatPodcastPlaybackController(), parent)
{
}

ChatPodcastListCard::ChatPodcastListCard(const QJsonArray &list, ChatPodcastPlaybackController &controller,
                                         QWidget *parent)
    : QWidget(parent)
    , m_controller(&controller)
    , m_items(chatPodcastCardItems(list))
{
    const S texts = S::of(this);
    const NolkSpaceMetrics space = nolkSpace(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    const int tight = int(space.inlineTight());
    header->setContentsMargins(tight, tight, tight, int(space.stackRelated()));
    header->setSpacing(int(space.stackRelated()));
    auto *mic = new NolkIcon(kMicIcon);
    mic->setIconSize(16);
    mic->setColorRole(&NolkColors::statusMemory);
    header->addWidget(mic);
    header->addWidget(cardText(texts.chatPodcastRecommend(), 14, NolkTextTone::primary, NolkTextWeight::semibold), 1);
    column->addLayout(header);

    for (const ChatPodcastItem &item : std::as_const(m_items)) {
        // Each row starts as not playing; refresh() at the end of the constructor sets the real
        // state. The play callback holds its own copy of the item.
        auto *row = new ChatPodcastItemView(
            item, false, [this, item] { play(item); },
            [this] {
                if (m_controller)
                    m_controller->pause();
            });
        m_rows.append(row);
        column->addWidget(row);
    }
    if (!m_items.isEmpty()) {
        auto *holder = new QHBoxLayout;
        const int inset = int(space.insetControl());
        const int related = int(space.stackRelated());
        holder->setContentsMargins(inset, related, inset, related);
        m_addButton = new NolkButton(texts.chatPodcastAddToPlaylist());
        m_addButton->setVariant(NolkButtonVariant::primary);
        m_addButton->setSize(NolkControlSize::md);
        m_addButton->setWeight(NolkTextWeight::semibold);
        m_addButton->setFocusPolicy(Qt::StrongFocus);
        m_addButton->setOnPressed([this] { addAllToQueue(); });
        holder->addWidget(m_addButton, 0, Qt::AlignLeading);
        holder->addStretch(1);
        column->addLayout(holder);
    }
    // The refresh() after connecting is needed for a card built while an episode already plays: no
    // signal would come to mark its row.
    connect(&controller, &ChatPodcastPlaybackController::changed, this, &ChatPodcastListCard::refresh);
    refresh();
}

// A row is marked when the controller is playing and its current song id is the row's. Pausing
// clears every row, and two rows with the same id are marked together.
void ChatPodcastListCard::refresh()
{
    if (!m_controller)
        return;
    for (ChatPodcastItemView *row : std::as_const(m_rows))
        row->setPlaying(m_controller->isPlaying() && m_controller->currentSongId() == row->item().songId);
}

void ChatPodcastListCard::play(const ChatPodcastItem &item)
{
    if (!m_controller)
        return;
    const QPointer<ChatPodcastListCard> self(this);
    // The episode is copied into the coroutine and the card is only watched, so playing can go on
    // after the card is gone. Just the failure toast needs the card; on success the rows follow
    // the changed signal.
    spawn(kPodcastCardsTag, u"play"_s,
          [](QPointer<ChatPodcastListCard> card, QPointer<ChatPodcastPlaybackController> controller,
             ChatPodcastItem episode) -> QCoro::Task<> {
              QCoro::Task<Result<void, QString>> playing = controller->play(std::move(episode));
              const Result<void, QString> result = co_await std::move(playing);
              if (!result && card)
                  showNolkToast(card, S::of(card).chatPodcastPlayFailed());
          }(self, m_controller, item));
}

void ChatPodcastListCard::addAllToQueue()
{
    const S texts = S::of(this);
    if (m_items.isEmpty() || !m_controller) {
        showNolkToast(this, texts.chatPodcastListEmpty());
        return;
    }
    m_controller->addAllToPlaylist(m_items);
    // The number is the count of this card's items, not a figure reported by the controller.
    showNolkToast(this, texts.chatPodcastAddedToPlaylist(int(m_items.size())));
}

// Missing keys or values that are not strings read as empty texts, so incomplete data still gives
// a card.
ChatMusicItemCard::ChatMusicItemCard(const QJsonObject &data, QWidget *parent)
    : QWidget(parent)
{
    const NolkSpaceMetrics space = nolkSpace(this);
    auto *row = new QHBoxLayout(this);
    const int related = int(space.stackRelated());
    row->setContentsMargins(0, related, 0, related);
    row->setSpacing(int(space.insetControl()));
    auto *cover = new ChatCardCover(data.value("coverImgUrl"_L1).toString(), 52, nolkShape(this).containerCard(),
                                    kAlbumIcon, 24, &NolkColors::statusWarning);
    // The cover is a pressable by type; letting the mouse through keeps it a plain picture here.
    cover->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(cover, 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *kind = new QHBoxLayout;
    kind->setSpacing(related);
    auto *album = new NolkIcon(kAlbumIcon);
    album->setIconSize(14);
    album->setColorRole(&NolkColors::statusWarning);
    kind->addWidget(album);
    ChatReplyText *label
        = cardText(S::of(this).chatMusicRecommend(), 12, NolkTextTone::warning, NolkTextWeight::medium);
    label->setColorRole(&NolkColors::statusWarning);
    kind->addWidget(label, 1);
    column->addLayout(kind);
    column->addSpacing(related);
    column->addWidget(
        cardText(data.value("songName"_L1).toString(), 15, NolkTextTone::primary, NolkTextWeight::semibold));
    column->addSpacing(int(space.inlineTight()));
    column->addWidget(
        cardText(data.value("artistName"_L1).toString(), 13, NolkTextTone::secondary, NolkTextWeight::regular));
    // The gap is added together with the reason, so a card without one has no empty space below
    // the artist. The line height is 13 * 1.4 = 18.2.
    if (const QString reason = data.value("recommendReason"_L1).toString(); !reason.isEmpty()) {
        column->addSpacing(related);
        column->addWidget(cardText(reason, 13, NolkTextTone::secondary, NolkTextWeight::regular, 13 * 1.4));
    }
    row->addLayout(column, 1);
}

} // namespace nolk
