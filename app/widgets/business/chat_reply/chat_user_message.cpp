/*
 * Builds the user's side of a chat: a right-aligned column of voice bubbles, attachments, typed
 * text and a row of action icons that fades in under the pointer. The message is parsed once in
 * the constructor, and parts without content are left out. Clicks that lead to slow work, such as
 * playback, dialogs and previews, start coroutines through spawn(); those that go on to use their
 * widget after waiting hold a QPointer to it, since the message may be gone by then. Voice state
 * lives in two flags that the painted bubble reads from its owner. The fade is driven by a timer
 * but computed from elapsed time.
 */
#include "app/widgets/business/chat_reply/chat_user_message.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/chat/user_attachment_values.h"
#include "app/services/media/chat_podcast_playback_controller.h"
#include "app/services/media/file_preview_service.h"
#include "app/services/media/media_url_cache_keys.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_selectable_text.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/business/composer/chat_attachment_tiles.h"
#include "app/widgets/media/nolk_image_preview.h"
#include "app/widgets/media/nolk_network_image.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"
#include "runtime/paths/standard_paths.h"
#include "runtime/testing/test_hooks.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
namespace {

// A box laid out for left to right, mirrored across the widget under right to left.
QRectF chatVisualRect(const QWidget *widget, const QRectF &box)
{
    // In a widget 200 wide, a box from 150 to 170 lands at 30 to 50 under right to left; its top
    // and size stay the same.
    if (widget->layoutDirection() != Qt::RightToLeft)
        return box;
    return QRectF(widget->width() - box.right(), box.top(), box.width(), box.height());
}

constexpr QStringView kUserMessageTag = u"ChatUserMessage";
// The width an image tile is counted at when the attachment group decides whether its pictures fit
// in one row.
constexpr qreal kImageTileEdge = 64;
constexpr qreal kVoiceBubbleHeight = 46;

// Three corners of the control radius and the detail radius top right.
QPainterPath chatUserBubblePath(const QRectF &box, qreal radius, qreal corner)
{
    QPainterPath path;
    // Runs clockwise from the end of the top left curve. Each quadTo() takes the box's own corner
    // as its control point, so the curve starts and ends along the two edges it joins.
    path.moveTo(box.left() + radius, box.top());
    path.lineTo(box.right() - corner, box.top());
    path.quadTo(box.right(), box.top(), box.right(), box.top() + corner);
    path.lineTo(box.right(), box.bottom() - radius);
    path.quadTo(box.right(), box.bottom(), box.right() - radius, box.bottom());
    path.lineTo(box.left() + radius, box.bottom());
    path.quadTo(box.left(), box.bottom(), box.left(), box.bottom() - radius);
    path.lineTo(box.left(), box.top() + radius);
    path.quadTo(box.left(), box.top(), box.left() + radius, box.top());
    path.closeSubpath();
    return path;
}

void paintChatUserBubble(QWidget *widget, QPainter &painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(nolk(widget).backgroundSubtle);
    painter.drawPath(
        chatUserBubblePath(QRectF(widget->rect()), nolkShape(widget).controlDefault(), nolkShape(widget).detail()));
}

// The typed text on the subtle background.
class ChatUserTextBubble final : public QWidget {
public:
    explicit ChatUserTextBubble(const QString &text)
    {
        setObjectName(u"chat-user-message-text"_s);
        auto *layout = new QHBoxLayout(this);
        const NolkSpaceMetrics space = nolkSpace(this);
        layout->setContentsMargins(int(space.insetCard()), int(space.insetControl()), int(space.insetCard()),
                                   int(space.insetControl()));
        // Selectable with the replies' text on the chat page.
        auto *label
            = new NolkSelectableText(text, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::regular);
        label->setObjectName(u"chat-user-message-text-label"_s);
        label->setHugsText(true);
        layout->addWidget(label);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintChatUserBubble(this, painter);
    }
};

// A picture of a sent message; over a spinning placeholder until it shows,
// except for the pictures that load at once.
QWidget *chatUserImage(const UserAttachmentItem &item)
{
    NolkMediaImage::Params params;
    const QString display = userAttachmentDisplayUrl(item);
    if (!display.isEmpty())
        params.url = display;
    // The original address is a fallback only when it differs from the display address; otherwise
    // it would name the same picture twice.
    if (!item.url.trimmed().isEmpty() && item.url.trimmed() != display)
        params.fallbackUrl = item.url.trimmed();
    if (!item.localPath.isEmpty())
        params.localPath = item.localPath;
    params.mimeType = item.mimeType;
    params.fileName = item.name;
    params.fit = NolkMediaFit::cover;
    auto *image = new NolkMediaImage(params);
    if (shouldSkipChatImageLoadingOverlay(params.url, params.mimeType, params.fileName, params.localPath))
        return image;
    auto *stack = new QWidget;
    auto *layout = new QStackedLayout(stack);
    // StackAll keeps both widgets visible with the current one, the image, on top. The default
    // mode would hide the placeholder behind it.
    layout->setStackingMode(QStackedLayout::StackAll);
    layout->addWidget(image);
    layout->addWidget(new ChatAttachmentImagePlaceholder(std::nullopt));
    layout->setCurrentWidget(image);
    return stack;
}

// A static inside the function, handed out by reference, so the test setter and play() work on the
// same object. While it is empty, play() creates the default player.
ChatUserVoiceBubble::PlayerFactory &voicePlayerFactoryOverride()
{
    static ChatUserVoiceBubble::PlayerFactory factory;
    return factory;
}

// Expects a path that is already canonical and resolves only the folder, so that both sides are
// compared without links. The folder itself doesn't count as inside.
bool pathInside(const QString &path, const QString &folder)
{
    if (folder.isEmpty())
        return false;
    const QString root = QFileInfo(folder).canonicalFilePath();
    // The slash ends the folder's name: "/data/app" takes in "/data/app/a.pdf" but not
    // "/data/app2/a.pdf". A folder that doesn't exist resolves to an empty string, and without the
    // check its bare slash would match every absolute Unix path.
    return !root.isEmpty() && path.startsWith(root + u'/');
}

} // namespace

// Gives the resolved path of a local attachment when it lies in the application support or private
// temp folder, else an empty string. Callers get the resolved path rather than the one they
// passed, so what they open is what was checked here.
QString chatUserAttachmentOpenablePath(const QString &localPath)
{
    const QString trimmed = localPath.trimmed();
    if (trimmed.isEmpty())
        return {};
    // Resolved first, so neither "..", nor a link out of the folder, passes.
    const QString real = QFileInfo(trimmed).canonicalFilePath();
    // canonicalFilePath() is empty for a file that doesn't exist, so a deleted attachment ends
    // here.
    if (real.isEmpty())
        return {};
    if (pathInside(real, StandardPaths::applicationSupport()) || pathInside(real, StandardPaths::privateTemp()))
        return real;
    return {};
}

// Three widths by length in seconds: 9 gives 120, 10 and 60 give 240, 61 gives 360. The transcript
// row takes its width from this too.
int chatUserVoiceBubbleWidth(qint64 duration)
{
    if (duration < 10)
        return 120;
    return duration <= 60 ? 240 : 360;
}

// --- voice bubble ---

class ChatUserVoiceBubble::Bubble final : public NolkPressable {
public:
    // Holds no playback state of its own: it reads the owner's loading and playing flags, so
    // sync() has to run after they change, or the label, spinner and mark would show the old
    // state.
    Bubble(ChatUserVoiceBubble *owner, int width)
        : NolkPressable(owner)
        , m_owner(owner)
    {
        setFixedSize(width, int(kVoiceBubbleHeight));
        setFocusPolicy(Qt::StrongFocus);
        m_spinner = new ChatAttachmentTileSpinner(std::nullopt, nolkIconSize(this).inlineSize(), this);
        m_spinner->hide();
    }
    void sync()
    {
        m_spinner->setVisible(m_owner->m_loading);
        setSemanticLabel(m_owner->m_playing ? S::current().msgStopVoice() : S::current().msgPlayVoice());
        // Taken from the label just set, so the tooltip and the spoken text agree.
        setToolTip(semanticLabel());
        setBusyState(m_owner->m_loading);
        update();
    }
    QString mark() const
    {
        return m_owner->m_playing ? u"assets/icons/nolk/pause.svg"_s : u"assets/icons/nolk/mic.svg"_s;
    }
    // The mark at the bubble's trailing edge and the duration beside it, mirrored under right to left.
    QRectF markBox() const
    {
        const qreal pad = nolkSpace(this).insetCard();
        // The spinner is sized differently from the icon, so the mark's box, and with it the room
        // for the duration, changes while loading.
        const qreal markWidth = m_owner->m_loading ? nolkIconSize(this).inlineSize() : nolkIconSize(this).prominent();
        return chatVisualRect(this,
                              QRectF(width() - pad - markWidth, (height() - markWidth) / 2, markWidth, markWidth));
    }
    QRectF durationBox() const
    {
        const qreal pad = nolkSpace(this).insetCard();
        const qreal gap = nolkSpace(this).inlineTight();
        // Computed for left to right and mirrored as a whole; only the mark's width is used, which
        // mirroring leaves alone. With a width of 240, a pad of 16, a mark of 24 and a gap of 8,
        // the text gets 16 to 192 and the mark starts at 200.
        return chatVisualRect(this, QRectF(pad, 0, width() - 2 * pad - markBox().width() - gap, height()));
    }

protected:
    void paintControl(QPainter &painter, bool, bool) override
    {
        paintChatUserBubble(this, painter);
        const NolkColors colors = nolk(this);
        const QRectF mark = markBox();
        // The spinner is a child widget that paints itself, so here it is only moved to the mark's
        // place, and the icon is left out.
        if (m_owner->m_loading)
            m_spinner->setGeometry(mark.toRect());
        else
            NolkIcon::paint(painter, mark, this->mark(), colors.textPrimary, false);
        QFont font = this->font();
        font.setPixelSize(15);
        painter.setFont(font);
        painter.setPen(colors.textPrimary);
        // The duration stands beside the mark: at its trailing side, whichever way the row runs.
        painter.drawText(durationBox(), Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(m_owner->m_item.duration) + u'"');
        paintFocusRing(painter, QRectF(rect()), nolkShape(this).controlDefault());
    }

private:
    ChatUserVoiceBubble *m_owner;
    ChatAttachmentTileSpinner *m_spinner;
};

class ChatUserVoiceBubble::Transcript final : public NolkPressable {
public:
    // Wraps the text in curly quotes once; shownText() returns it in full with them, while
    // painting may shorten it.
    Transcript(const QString &text, int width, QWidget *parent)
        : NolkPressable(parent)
        , m_text(u"\u201C"_s + text + u"\u201D"_s)
    {
        setObjectName(u"user-voice-transcript"_s);
        setFocusPolicy(Qt::StrongFocus);
        setSemanticLabel(S::current().msgViewVoiceFull());
        setToolTip(semanticLabel());
        setFixedWidth(width);
        const qreal pad = nolkSpace(this).stackRelated();
        // One line of 12 px text at a line height of 1.3, plus a spare pixel and the padding: with
        // a pad of 8 that is 16 + 15.6 + 1 = 32.6, cut to 32.
        setFixedHeight(int(2 * pad + 12 * 1.3 + 1));
    }
    const QString &shownText() const { return m_text; }

protected:
    void paintControl(QPainter &painter, bool, bool) override
    {
        const NolkColors colors = nolk(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.backgroundSubtle);
        const qreal radius = nolkShape(this).containerCard();
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
        const qreal pad = nolkSpace(this).stackRelated();
        const qreal chevron = 12;
        const QRectF chevronBox
            = chatVisualRect(this, QRectF(width() - pad - chevron, (height() - chevron) / 2, chevron, chevron));
        NolkIcon::paint(painter, chevronBox, NolkIcons::chevronRight, colors.textPrimary,
                        nolkMirrorsHere(this, NolkIcons::chevronRight));
        QFont font = this->font();
        font.setPixelSize(12);
        painter.setFont(font);
        painter.setPen(colors.textSecondary);
        // Leaves out the chevron, the padding on both sides and 4 px between text and chevron.
        const QRectF textBox = chatVisualRect(this, QRectF(pad, 0, width() - 2 * pad - chevron - 4, height()));
        // The text is cut with the painter's own metrics, so the 12 px font has to be set before
        // this. Elided at the end, the opening quote stays and the closing one goes.
        painter.drawText(textBox, Qt::AlignRight | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(m_text, Qt::ElideRight, int(textBox.width())));
        paintFocusRing(painter, QRectF(rect()), radius);
    }

private:
    QString m_text;
};

ChatUserVoiceBubble::ChatUserVoiceBubble(UserVoiceItem item, std::function<void()> onEdit, QWidget *parent)
    : QWidget(parent)
    , m_item(std::move(item))
    , m_onEdit(std::move(onEdit))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(nolkSpace(this).stackRelated()));
    // Fixed at construction from the duration; the transcript row below is narrower than the
    // bubble by one section space.
    const int width = chatUserVoiceBubbleWidth(m_item.duration);
    m_bubble = new Bubble(this, width);
    m_bubble->setObjectName(u"user-voice-bubble"_s);
    // Without an address there is nothing to play, so the bubble gets no press handler and only
    // shows the duration.
    if (!m_item.url.trimmed().isEmpty())
        m_bubble->setOnPressed([this] { togglePlayback(); });
    // Sets the first label and tooltip, which the bubble's constructor leaves out.
    m_bubble->sync();
    column->addWidget(m_bubble, 0, Qt::AlignRight);
    // A recording with no transcript, or a blank one, gets no second row.
    if (!m_item.text.trimmed().isEmpty()) {
        m_transcript = new Transcript(m_item.text, width - int(nolkSpace(this).sectionDefault()), this);
        m_transcript->setOnPressed([this] { openTranscript(); });
        column->addWidget(m_transcript, 0, Qt::AlignRight);
    }
}

QRectF ChatUserVoiceBubble::markRect() const
{
    return m_bubble->markBox();
}

QRectF ChatUserVoiceBubble::durationRect() const
{
    return m_bubble->durationBox();
}

NolkPressable *ChatUserVoiceBubble::bubble() const
{
    return m_bubble;
}

NolkPressable *ChatUserVoiceBubble::transcriptRow() const
{
    return m_transcript;
}

ChatUserVoiceBubble::~ChatUserVoiceBubble()
{
    // The player exists only after a first play. A message removed while its recording runs takes
    // the sound with it.
    if (m_player)
        m_player->stop();
}

// Affects bubbles that haven't played yet, since a bubble keeps the player it made first. The undo
// given to the test hooks empties the override, which brings back the default player.
void ChatUserVoiceBubble::setPlayerFactoryForTesting(PlayerFactory factory)
{
    static bool undoPending = false;
    TestHooks::onResetOnce(undoPending, [] { voicePlayerFactoryOverride() = {}; });
    voicePlayerFactoryOverride() = std::move(factory);
}

// The one place that writes both flags, so the bubble is refreshed with them. The pairs in use are
// loading (true, false), playing (false, true) and idle (false, false).
void ChatUserVoiceBubble::setFlags(bool loading, bool playing)
{
    m_loading = loading;
    m_playing = playing;
    m_bubble->sync();
}

void ChatUserVoiceBubble::togglePlayback()
{
    // A click while loading is dropped, which keeps a second play() from starting while the first
    // still waits.
    if (m_item.url.trimmed().isEmpty() || m_loading)
        return;
    if (m_playing) {
        if (m_player)
            m_player->stop();
        setFlags(false, false);
        return;
    }
    spawn(kUserMessageTag, u"voice playback"_s, play());
}

// Starts the recording and moves the flags from loading to playing, or back to idle on failure.
// The player is made on first use and kept for later plays.
QCoro::Task<> ChatUserVoiceBubble::play()
{
    const QPointer<ChatUserVoiceBubble> self(this);
    // Set before the wait below, so that togglePlayback() turns further clicks away in the
    // meantime.
    setFlags(true, false);
    if (!m_player) {
        const PlayerFactory &factory = voicePlayerFactoryOverride();
        m_player = factory ? factory() : createDefaultChatPodcastAudioPlayer();
    }
    // The player outlives a single play, so connecting at each one would run the completion
    // handler once more after every replay.
    if (!m_subscribed) {
        m_subscribed = true;
        connect(m_player.get(), &ChatPodcastAudioPlayer::completed, this, [this] {
            setFlags(false, false);
            m_player->stop();
        });
    }
    QCoro::Task<Result<void, QString>> starting = m_player->play(m_item.url.trimmed());
    const Result<void, QString> started = co_await std::move(starting);
    // The bubble can be destroyed during the wait. No member may be touched before this check,
    // flags and toast included.
    if (!self)
        co_return;
    if (!started.isSuccess()) {
        // Back to idle, so another click can try again.
        setFlags(false, false);
        showNolkToast(this, S::current().msgVoicePlayFailed());
        co_return;
    }
    setFlags(false, true);
}

void ChatUserVoiceBubble::openTranscript()
{
    spawn(kUserMessageTag, u"voice instruction"_s, runTranscriptDialog());
}

// Shows the full transcript and acts on the answer only after the dialog is done: its buttons just
// pop "copy" or "edit", and the code after the wait does the work.
QCoro::Task<> ChatUserVoiceBubble::runTranscriptDialog()
{
    const QPointer<ChatUserVoiceBubble> self(this);
    // Copies for the dialog's builder, which captures them by value and so never reads the bubble.
    const QString transcript = m_item.text;
    const bool canEdit = static_cast<bool>(m_onEdit);
    QCoro::Task<std::optional<QString>> shown = showNolkDialog<QString>(
        this,
        [transcript, canEdit](NolkDialogRoute &route) -> QWidget * {
            auto *content = new QWidget;
            content->setObjectName(u"user-voice-instruction-dialog"_s);
            auto *column = new QVBoxLayout(content);
            const NolkSpaceMetrics space = nolkSpace(content);
            const int pad = int(space.sectionDefault());
            column->setContentsMargins(pad, pad, pad, pad);
            column->setSpacing(int(space.insetCard()));
            column->addWidget(new NolkText(S::current().msgVoiceInstruction(), NolkTextVariant::title,
                                           NolkTextTone::primary, NolkTextWeight::semibold));
            auto *scroll = new QScrollArea;
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidgetResizable(true);
            // A longer transcript scrolls inside the dialog instead of stretching it.
            scroll->setMaximumHeight(260);
            auto *text
                = new NolkText(transcript, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::regular);
            text->setObjectName(u"user-voice-instruction-text"_s);
            scroll->setWidget(text);
            column->addWidget(scroll);
            auto *buttons = new QHBoxLayout;
            buttons->setSpacing(int(space.stackRelated()));
            buttons->addStretch(1);
            auto *copy = new NolkButton(S::current().msgCopyFullText());
            copy->setObjectName(u"user-voice-instruction-copy"_s);
            copy->setVariant(NolkButtonVariant::secondary);
            // The route is held by reference, so the button must not outlive it; the button sits
            // in the content built for that same route.
            copy->setOnPressed([&route] { route.popWith(u"copy"_s); });
            buttons->addWidget(copy);
            // The edit button appears only when there is a handler behind it.
            if (canEdit) {
                auto *edit = new NolkButton(S::current().msgEditInstruction());
                edit->setObjectName(u"user-voice-instruction-edit"_s);
                edit->setVariant(NolkButtonVariant::primary);
                edit->setOnPressed([&route] { route.popWith(u"edit"_s); });
                buttons->addWidget(edit);
            }
            column->addLayout(buttons);
            return content;
        },
        NolkDialogOptions {.width = 420});
    const std::optional<QString> chosen = co_await std::move(shown);
    // Covers both a bubble that went away while the dialog was up and a dialog that ended with no
    // answer.
    if (!self || !chosen)
        co_return;
    if (*chosen == u"copy") {
        QGuiApplication::clipboard()->setText(transcript);
        showNolkToast(this, S::current().msgCopied());
    } else if (*chosen == u"edit" && m_onEdit) {
        m_onEdit();
    }
}

// --- attachments ---

ChatUserAttachmentGroup::ChatUserAttachmentGroup(QList<UserAttachmentItem> items, int maxWidth, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"user-attachment-group"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    const NolkSpaceMetrics space = nolkSpace(this);
    column->setSpacing(int(space.stackRelated()));
    // Pictures go to the member list, which openPreview() needs later, and the rest to a local
    // one. The order within each kind is kept, and pictures come first whatever the mixed order
    // was.
    QList<UserAttachmentItem> files;
    for (const UserAttachmentItem &item : items)
        (item.kind == UserAttachmentKind::image ? m_images : files).append(item);

    if (!m_images.isEmpty()) {
        QList<QWidget *> tiles;
        for (qsizetype i = 0; i < m_images.size(); ++i) {
            const UserAttachmentItem &item = m_images[i];
            ChatAttachmentTile::Params params;
            params.state = ChatAttachmentTileState::complete;
            params.label = item.name.isEmpty() ? S::current().msgImageFallback() : item.name;
            // The index counts pictures only. It stays right because openPreview() builds its list
            // from the same m_images, one entry for each picture.
            params.onTap = [this, index = int(i)] { openPreview(index); };
            auto *tile = new ChatAttachmentImageTile(chatUserImage(item), params);
            tile->setObjectName(u"user-image-tile"_s);
            tiles.append(tile);
        }
        const qreal gap = space.insetControl();
        const qsizetype n = m_images.size();
        // n tiles have n - 1 gaps between them. With a gap of 8, five tiles need 5 * 64 + 4 * 8 =
        // 352: at a maximum width of 340 they go into the scrolling strip, at 352 they still fit
        // the plain row.
        if (n * kImageTileEdge + (n - 1) * gap > maxWidth) {
            m_scroll = new ChatAttachmentHorizontalScroll(
                {.width = qreal(maxWidth), .reversed = true, .scrollToEndOnGrowth = false, .contentHeight = 64}, this);
            m_scroll->setObjectName(u"user-image-scroll"_s);
            m_scroll->setTiles(tiles);
            m_imageRow = m_scroll;
        } else {
            m_imageRow = new QWidget(this);
            auto *row = new QHBoxLayout(m_imageRow);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(int(gap));
            // The tiles were made without a parent; adding them to the layout gives them one.
            for (QWidget *tile : tiles)
                row->addWidget(tile);
        }
        m_imageRow->setObjectName(m_scroll ? u"user-image-scroll"_s : u"user-image-row"_s);
        column->addWidget(m_imageRow, 0, Qt::AlignRight);
    }
    for (const UserAttachmentItem &item : files) {
        ChatAttachmentTile::Params params;
        params.state = ChatAttachmentTileState::complete;
        params.label = item.name;
        const QString openable = chatUserAttachmentOpenablePath(item.localPath);
        const QString url = item.url.trimmed();
        if (!openable.isEmpty() || url.startsWith(u"https://") || url.startsWith(u"http://")) {
            // The item is captured by copy, as the local list it comes from ends with the
            // constructor.
            params.onTap = [self = QPointer(this), item, openable, url] {
                if (!self)
                    return;
                // The path may be empty here, when only the address qualified; the request carries
                // both.
                FilePreviewRequest request {openable, item.mimeType, item.name, item.size, url};
                spawn(kUserMessageTag, u"file preview"_s,
                      FilePreviewService::instance().previewWithFeedback(self, request));
            };
        }
        auto *card = new ChatAttachmentFileTile(item.name, userAttachmentSubtitle(item), params, this);
        card->setObjectName(u"user-file-card"_s);
        column->addWidget(card, 0, Qt::AlignRight);
    }
}

// Passes on the whole set of pictures, not just the clicked one, with the index as the one to
// begin at.
void ChatUserAttachmentGroup::openPreview(int index)
{
    QList<ImagePreviewItem> items;
    for (const UserAttachmentItem &item : m_images) {
        const QString url = userAttachmentPreviewUrl(item);
        // Empty strings become nullopt, so that a missing address or path isn't taken for a real
        // one; an unknown size becomes 0.
        items.append({.url = url.isEmpty() ? std::nullopt : std::optional(url),
                      .localPath = item.localPath.isEmpty() ? std::nullopt : std::optional(item.localPath),
                      .mimeType = item.mimeType,
                      .fileName = item.name,
                      .size = item.size.value_or(0)});
    }
    spawn(kUserMessageTag, u"image preview"_s, ImagePreview::showList(this, items, index));
}

// --- actions ---

ChatUserMessageActionIcon::ChatUserMessageActionIcon(const QString &key, const QString &label, const QString &icon,
                                                     std::function<void()> onTap, QWidget *parent)
    : NolkPressable(parent)
    , m_icon(icon)
{
    // The key serves as the object name, by which an icon can be found among the row's children.
    setObjectName(key);
    setFocusPolicy(Qt::StrongFocus);
    setSemanticLabel(label);
    setToolTip(label);
    setOnPressed(std::move(onTap));
}

QSize ChatUserMessageActionIcon::sizeHint() const
{
    const int edge = int(nolkIconSize(this).prominent());
    return {edge, edge};
}

void ChatUserMessageActionIcon::setFade(qreal fade)
{
    m_fade = fade;
    update();
}

void ChatUserMessageActionIcon::paintControl(QPainter &painter, bool hovered, bool pressed)
{
    // Hidden, it still holds its place; the keyboard's focus shows it.
    const qreal fade = hasFocus() ? 1.0 : m_fade;
    // Nothing is drawn, but the widget keeps its size, so the layout doesn't jump when the icons
    // appear.
    if (fade <= 0)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    // Pressed wins over hovered, and both scale the fade: a press at half fade paints at 0.5 * 0.5
    // = 0.25.
    painter.setOpacity(fade * (pressed ? 0.5 : hovered ? 0.7 : 1.0));
    const qreal icon = nolkIconSize(this).inlineSize();
    NolkIcon::paint(painter, QRectF((width() - icon) / 2, (height() - icon) / 2, icon, icon), m_icon,
                    nolk(this).textSecondary, false);
    // Full opacity again, or the focus ring would be dimmed along with the icon.
    painter.setOpacity(1.0);
    paintFocusRing(painter, QRectF(rect()), 4);
}

// --- the message ---

ChatUserMessage::ChatUserMessage(ChatUserMessageParams params, QWidget *parent)
    : QWidget(parent)
    , m_params(std::move(params))
    , m_fadeTimer(new Timer(this))
    , m_content(UserMessageContent::fromMessage(m_params.message))
{
    // About 60 steps a second while a fade runs; setHovered() starts the timer, and it is stopped
    // once the target is reached.
    m_fadeTimer->setInterval(16ms);
    connect(m_fadeTimer, &Timer::timeout, this, &ChatUserMessage::stepFade);
    setObjectName(u"chat-user-message"_s);
    setMaximumWidth(m_params.maxWidth);
    const NolkSpaceMetrics space = nolkSpace(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(space.stackRelated()));
    // The message's id and the item's position together name a voice bubble, so several in one
    // message stay apart.
    const QString id = m_params.message.id();
    for (qsizetype i = 0; i < m_content.voiceItems.size(); ++i) {
        auto *voice = new ChatUserVoiceBubble(m_content.voiceItems[i], m_params.onEdit, this);
        voice->setObjectName(u"user-voice-"_s + id + u'-' + QString::number(i));
        column->addWidget(voice, 0, Qt::AlignRight);
    }
    if (!m_content.attachments.isEmpty())
        column->addWidget(new ChatUserAttachmentGroup(m_content.attachments, m_params.maxWidth, this), 0,
                          Qt::AlignRight);
    if (!m_content.text.isEmpty()) {
        m_text = new ChatUserTextBubble(m_content.text);
        column->addWidget(m_text, 0, Qt::AlignRight);
    }
    const QString editable = m_content.editableText();
    // With nothing to copy and no handlers there is no row at all, which is why setHovered()
    // checks m_actions before using it.
    if (!editable.isEmpty() || m_params.onEdit || m_params.onDelete) {
        m_actions = new QWidget(this);
        m_actions->setObjectName(u"user-message-actions"_s);
        // A fixed height reserves the row's place while its icons are invisible.
        m_actions->setFixedHeight(int(nolkIconSize(this).prominent()));
        auto *row = new QHBoxLayout(m_actions);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(int(space.pageGutter()));
        // Pushes the icons to the trailing end of the row.
        row->addStretch(1);
        const S &s = S::current();
        if (!editable.isEmpty())
            row->addWidget(new ChatUserMessageActionIcon(u"user-message-copy"_s, s.msgCopyFullText(),
                                                         u"assets/icons/nolk/copy.svg"_s, [this] { copyText(); }));
        if (m_params.onEdit)
            row->addWidget(new ChatUserMessageActionIcon(u"user-message-edit"_s, s.msgEdit(),
                                                         u"assets/icons/nolk/pencil.svg"_s, m_params.onEdit));
        if (m_params.onDelete)
            row->addWidget(new ChatUserMessageActionIcon(u"user-message-delete"_s, s.msgDelete(),
                                                         u"assets/icons/nolk/trash.svg"_s, m_params.onDelete));
        column->addWidget(m_actions);
        // Puts the new row into its hidden state, in which it also lets mouse events through.
        setHovered(false);
    }
}

void ChatUserMessage::copyText()
{
    // The same text whose emptiness decided whether there is a copy icon, so this never copies
    // nothing.
    QGuiApplication::clipboard()->setText(m_content.editableText());
    showNolkToast(this, S::current().msgCopied());
}

void ChatUserMessage::setHovered(bool hovered)
{
    m_hovered = hovered;
    if (!m_actions)
        return;
    // Invisible icons must not take clicks, so the whole row ignores the mouse until the message
    // is hovered.
    m_actions->setAttribute(Qt::WA_TransparentForMouseEvents, !hovered);
    // The fade starts from where it is now, so a pointer that leaves halfway causes no jump. The
    // start time is reset with it, as stepFade() measures from both.
    m_fadeFrom = m_fade;
    m_fadeStartedAt = Clock::current().monotonic();
    // Already there, as a new row's hidden actions are: nothing to animate.
    if (m_fade == (hovered ? 1.0 : 0.0)) {
        m_fadeTimer->stop();
        return;
    }
    m_fadeTimer->start();
}

void ChatUserMessage::stepFade()
{
    const qreal target = m_hovered ? 1.0 : 0.0;
    // Progress comes from elapsed time, so late ticks skip ahead instead of making the fade
    // longer. Raw counts are divided, so the clock and the duration have to use the same unit.
    const qreal t = std::clamp(qreal((Clock::current().monotonic() - m_fadeStartedAt).count())
                                   / qreal(kActionsFadeDuration.count()),
                               0.0, 1.0);
    // Linear between start and target: leaving at 0.4, the fade is 0.2 at half time and 0 at the
    // end.
    applyFade(m_fadeFrom + (target - m_fadeFrom) * t);
    if (t >= 1.0)
        m_fadeTimer->stop();
}

// Needs m_actions. It runs only from the timer's step, and the timer starts only once setHovered()
// has found the row.
void ChatUserMessage::applyFade(qreal fade)
{
    m_fade = fade;
    for (ChatUserMessageActionIcon *icon : m_actions->findChildren<ChatUserMessageActionIcon *>())
        icon->setFade(fade);
}

void ChatUserMessage::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    // Only a real change restarts the fade.
    if (!m_hovered)
        setHovered(true);
}

void ChatUserMessage::leaveEvent(QEvent *event)
{
    // Qt sends no leave event when the pointer moves onto a child, so going from the text to the
    // icons keeps the row shown.
    QWidget::leaveEvent(event);
    if (m_hovered)
        setHovered(false);
}

} // namespace nolk
