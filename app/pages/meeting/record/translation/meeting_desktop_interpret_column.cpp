/*
 * Shows live interpretation blocks as a scrolling column of rows, each a time label over a card of
 * rendered markdown. The controller's signals mark blocks as dirty, and refresh() adds rows for
 * new ids and passes new text only to the dirty ones. New text runs down from row to markdown
 * view, whose rendered() signal makes the card measure it and ease to the new height. Scrolling to
 * the end is a separate path, started by the session's request and repeated because heights go on
 * changing after the first jump.
 */
#include "app/pages/meeting/record/translation/meeting_desktop_interpret_column.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/record/translation/meeting_interpret_markdown.h"
#include "app/services/meeting/recording/meeting_record_page_state.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_widget_metrics.h"

#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {

// Markdown view ---------------------------------------------------------------------------

MeetingInterpretMarkdownView::MeetingInterpretMarkdownView(QWidget *parent)
    : QTextBrowser(parent)
{
    // The view is given the full height of its text, so it has no scroll bars of its own and the
    // column's scroll area does the scrolling.
    setObjectName(u"meeting-interpret-block-text"_s);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Keeps QTextBrowser from loading a clicked link as its own document; the click still arrives
    // through anchorClicked below.
    setOpenLinks(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByMouse
                            | Qt::LinksAccessibleByKeyboard);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // Text on the card, not an input field: none of the style sheet's field fill, border or padding.
    setStyleSheet(u"QTextBrowser{background:transparent;border:none;padding:0;}"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Only web and mail links leave the window.
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl &url) {
        const QString scheme = url.scheme().toLower();
        if (scheme == u"http"_s || scheme == u"https"_s || scheme == u"mailto"_s)
            QDesktopServices::openUrl(url);
    });
}

bool MeetingInterpretMarkdownView::setMarkdown(const QString &markdown)
{
    // The render count lets the first call through even when the text is empty, since an empty
    // string equals the initial m_markdown. Without that first render, rendered() would not fire
    // and the card would not be measured.
    if (markdown == m_markdown && m_renderCount > 0)
        return false;
    m_markdown = markdown;
    render();
    return true;
}

void MeetingInterpretMarkdownView::render()
{
    const NolkColors colors = nolk(this);
    const NolkTypeScale type = nolkType(this);
    MeetingInterpretMarkdownStyle style;
    style.body = type.bodyDefault.font();
    style.mono = style.body;
    style.mono.setFamilies({u"monospace"_s});
    style.mono.setStyleHint(QFont::Monospace);
    style.text = colors.textPrimary;
    style.muted = colors.textSecondary;
    style.link = colors.actionAccent;
    style.paragraphGap = nolkSpace(this).inlineTight();
    style.indent = nolkSpace(this).insetControl();
    // Colours and fonts are written into the document here, so a theme change needs a whole new
    // render and not just a repaint.
    renderMeetingInterpretMarkdown(*document(), m_markdown.trimmed(), style);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Highlight, colors.backgroundSelection);
    palette.setColor(QPalette::HighlightedText, colors.textPrimary);
    palette.setColor(QPalette::Text, colors.textPrimary);
    setPalette(palette);
    ++m_renderCount;
    // Emitted last, because the card measures the document straight from this signal.
    Q_EMIT rendered();
}

// Measures by laying the live document out at the asked width and then putting its former width
// back, so asking does not change what is shown. With a frame 2 px wider and higher than its
// contents, a width of 300 lays the text out at 298, and a text 44 high gives 46. Blank text takes
// no height at all, frame included.
int MeetingInterpretMarkdownView::heightForWidth(int width) const
{
    if (m_markdown.trimmed().isEmpty())
        return 0;
    // The text is laid out in the frame's contents, not the whole widget.
    const QRect inner = contentsRect();
    const int chromeWidth = this->width() - inner.width();
    const int chromeHeight = this->height() - inner.height();
    const int textWidth = std::max(1, width - chromeWidth);
    QTextDocument *doc = document();
    const qreal previous = doc->textWidth();
    doc->setTextWidth(textWidth);
    const int height = int(std::ceil(doc->size().height()));
    doc->setTextWidth(previous);
    return height + chromeHeight;
}

QSize MeetingInterpretMarkdownView::sizeHint() const
{
    return {240, heightForWidth(240)};
}

QSize MeetingInterpretMarkdownView::minimumSizeHint() const
{
    return {0, 0};
}

bool MeetingInterpretMarkdownView::event(QEvent *event)
{
    // Before the first setMarkdown() there is nothing to restyle, and rendering then would send
    // rendered() for a text not yet set.
    if (nolkIsThemeEvent(event) && m_renderCount > 0)
        render();
    return QTextBrowser::event(event);
}

// Block card -------------------------------------------------------------------------------

MeetingInterpretBlockCard::MeetingInterpretBlockCard(QWidget *parent)
    : QWidget(parent)
    , m_content(new MeetingInterpretMarkdownView(this))
    , m_tween(this, [this](double height) { setShownHeight(int(std::lround(height))); })
{
    setObjectName(u"meeting-interpret-block-card"_s);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(m_content, &MeetingInterpretMarkdownView::rendered, this, [this] { settle(true); });
}

// Places the text and brings the card to the matching height, at once or eased. With an inset of
// 12 and a card 300 wide, the text gets 276; if it is 44 high there, the target is 44 + 24 = 68.
// The text view takes its full height immediately, and only the card's own height moves over time.
void MeetingInterpretBlockCard::settle(bool animate)
{
    const int inset = nolkPx(nolkSpace(this).insetControl());
    const int textWidth = std::max(1, width() - 2 * inset);
    // Anchored at the top: while the card eases, its bottom edge clips the text.
    const int textHeight = m_content->heightForWidth(textWidth);
    m_content->setGeometry(inset, inset, textWidth, textHeight);
    m_target = textHeight + 2 * inset;
    // The first height is the text's own; only later changes ease.
    if (!animate || m_shown < 0) {
        // The running tween is stopped first; its next tick would otherwise overwrite the height
        // set here.
        m_tween.stop(false);
        setShownHeight(m_target);
        return;
    }
    // While a tween runs, its target is compared and not the height of the moment, so a render
    // that leaves the height alone does not restart the easing.
    if (m_target == (m_tween.isRunning() ? int(std::lround(m_tween.target())) : m_shown))
        return;
    // Starts from the height now shown, so a change in mid-run goes on without a jump: a card at
    // 80 on its way to 114 that now needs 136 eases from 80 to 136.
    m_tween.start(m_shown, m_target, kResizeDuration, QEasingCurve(QEasingCurve::OutCubic));
}

void MeetingInterpretBlockCard::setShownHeight(int height)
{
    // A value of 0 or more also marks the card as measured, which is what allows later changes to
    // ease.
    m_shown = height;
    setFixedHeight(height);
}

bool MeetingInterpretBlockCard::event(QEvent *event)
{
    if (nolkIsThemeEvent(event) || event->type() == QEvent::Polish)
        settle(false);
    return QWidget::event(event);
}

// The tween's own steps come through here too, as they change the height. They must not reach
// settle(false), which would stop the tween at its first step; hence the test on the width alone.
// A card measured before its layout gave it a width is corrected here as well.
void MeetingInterpretBlockCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new width lays the text out again at once; only new text eases.
    if (event->size().width() != event->oldSize().width())
        settle(false);
}

void MeetingInterpretBlockCard::paintEvent(QPaintEvent *)
{
    const NolkColors colors = nolk(this);
    QColor fill = colors.actionAccentSoft;
    // The soft accent blended over the surface, as the card sits on it.
    const QColor surface = colors.backgroundSurface;
    // Each channel is accent * a + surface * (1 - a): with a = 0.1, an accent of 0.2 over a
    // surface of 1.0 gives 0.92. The result is opaque, so the card's colour does not depend on
    // what lies behind it.
    const qreal a = fill.alphaF();
    fill = QColor::fromRgbF(fill.redF() * a + surface.redF() * (1 - a), fill.greenF() * a + surface.greenF() * (1 - a),
                            fill.blueF() * a + surface.blueF() * (1 - a), 1.0);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    const qreal radius = nolkShape(this).containerCard();
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
}

// Block row --------------------------------------------------------------------------------

MeetingInterpretBlockRow::MeetingInterpretBlockRow(const MeetingInterpretBlockItem &block, bool first, QWidget *parent)
    : QWidget(parent)
    , m_blockId(block.blockId)
    , m_first(first)
{
    setObjectName(u"meeting-interpret-block"_s);
    m_layout = new QVBoxLayout(this);
    m_time = new NolkMonoLabel(block.timeLabel, NolkTextTone::tertiary, NolkTextWeight::medium, this);
    m_time->setObjectName(u"meeting-interpret-block-time"_s);
    m_layout->addWidget(m_time);
    m_card = new MeetingInterpretBlockCard(this);
    m_layout->addWidget(m_card);
    applyMetrics();
    // Comes after the card exists, since the text goes straight into its view; this first render
    // also gives the card its first height, without easing.
    setBlock(block);
}

bool MeetingInterpretBlockRow::setBlock(const MeetingInterpretBlockItem &block)
{
    m_time->setText(block.timeLabel);
    return m_card->content()->setMarkdown(block.content);
}

void MeetingInterpretBlockRow::setFirst(bool first)
{
    if (first == m_first)
        return;
    m_first = first;
    applyMetrics();
}

void MeetingInterpretBlockRow::applyMetrics()
{
    const NolkSpaceMetrics space = nolkSpace(this);
    // The gap between blocks is the top margin of the lower one, so the first row has none and the
    // list's own spacing stays 0.
    m_layout->setContentsMargins(0, m_first ? 0 : int(space.groupDefault()), 0, 0);
    m_layout->setSpacing(int(space.inlineTight()));
}

bool MeetingInterpretBlockRow::event(QEvent *event)
{
    if (nolkIsThemeEvent(event) || event->type() == QEvent::Polish)
        applyMetrics();
    return QWidget::event(event);
}

// Column -----------------------------------------------------------------------------------

MeetingDesktopInterpretColumn::MeetingDesktopInterpretColumn(MeetingRecordPageState &session, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_controller(session.realtimeInterpret())
{
    setObjectName(u"meeting-interpret-column"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const S texts = S::current();
    m_header = new NolkText(texts.meetingTabRealtimeInterpret(), NolkTextVariant::bodyLarge, NolkTextTone::primary,
                            NolkTextWeight::semibold, this);
    m_header->setObjectName(u"meeting-interpret-header"_s);
    m_header->setHeading(true);
    layout->addWidget(m_header);

    m_empty = new NolkText(QString(), NolkTextVariant::body, NolkTextTone::secondary, NolkTextWeight::regular, this);
    m_empty->setObjectName(u"meeting-interpret-empty"_s);
    m_empty->setTextAlign(Qt::AlignCenter);
    // The note takes the rest of the height, so the header keeps to the top.
    QSizePolicy fill(QSizePolicy::Preferred, QSizePolicy::Expanding);
    fill.setHeightForWidth(true);
    m_empty->setSizePolicy(fill);
    layout->addWidget(m_empty, 1);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(u"meeting-interpret-list"_s);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list = new QWidget;
    m_list->setAutoFillBackground(false);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    // Takes up the spare height below the rows, so a few blocks stay at the top of the viewport.
    m_listLayout->addStretch(1);
    m_scroll->setWidget(m_list);
    // The column's own background shows through.
    m_list->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_scroll, 1);

    m_followTimer.setSingleShot(true);
    connect(&m_followTimer, &Timer::timeout, this, [this] { jumpToBottomOnce(); });
    // Only notes the id; the text is fetched at the next refresh(), so several changes to one
    // block before then cost one layout.
    connect(&m_controller, &RealtimeInterpretController::blockChanged, this,
            [this](const QString &blockId) { m_dirty.insert(blockId); });
    connect(&m_controller, &RealtimeInterpretController::changed, this, &MeetingDesktopInterpretColumn::refresh);
    // The session's coalesced repaint carries the scroll request.
    connect(&session, &MeetingRecordPageState::changed, this, &MeetingDesktopInterpretColumn::refresh);
    connect(&session, &MeetingRecordPageState::scrollToEndRequested, this, [this](bool, bool interpret) {
        if (interpret)
            scrollToBottomNow();
    });
    applyMetrics();
    refresh();
}

bool MeetingDesktopInterpretColumn::isShownFor(MeetingRecordPageState &session)
{
    return session.artifactTab() == MeetingArtifactTab::transcript && session.realtimeInterpret().isEnabled();
}

// Read from the layout, as the hash of rows keeps no order. The stretch has no widget and drops
// out at the cast.
QList<MeetingInterpretBlockRow *> MeetingDesktopInterpretColumn::rows() const
{
    QList<MeetingInterpretBlockRow *> ordered;
    for (int i = 0; i < m_listLayout->count(); ++i) {
        if (auto *row = qobject_cast<MeetingInterpretBlockRow *>(m_listLayout->itemAt(i)->widget()))
            ordered.append(row);
    }
    return ordered;
}

// Can run at any time and repeatedly: existing rows are kept, and their markdown is touched only
// when their id is dirty. This matters because the session's general changes lead here too, not
// just new text.
void MeetingDesktopInterpretColumn::refresh()
{
    const S texts = S::current();
    const MeetingRecordPhase phase = m_session.phase();
    const bool generating = phase == MeetingRecordPhase::recording || phase == MeetingRecordPhase::paused;
    m_empty->setText(generating ? texts.meetingInterpretGenerating() : texts.meetingInterpretEmptyPlaceholder());
    m_header->setText(texts.meetingTabRealtimeInterpret());

    const QStringList order = m_controller.blockOrder();
    for (int i = 0; i < order.size(); ++i) {
        const QString &id = order[i];
        const std::optional<MeetingInterpretBlockItem> block = m_controller.block(id);
        // An id listed without a block yet gets no row; a later refresh tries it again.
        if (!block)
            continue;
        MeetingInterpretBlockRow *row = m_rows.value(id);
        if (!row) {
            row = new MeetingInterpretBlockRow(*block, i == 0, m_list);
            // A new row already has the block's current text from its constructor, so it needs no
            // look at the dirty set.
            m_rows.insert(id, row);
            // Blocks only ever join at the end; the stretch stays last.
            m_listLayout->insertWidget(m_listLayout->count() - 1, row);
        } else if (m_dirty.contains(id)) {
            row->setBlock(*block);
        }
        row->setFirst(i == 0);
    }
    // Cleared after the loop, once the rows have taken their text; the next refresh starts with an
    // empty set.
    m_dirty.clear();
    const bool hasBlocks = !order.isEmpty();
    m_empty->setVisible(!hasBlocks);
    m_scroll->setVisible(hasBlocks);
}

void MeetingDesktopInterpretColumn::scrollToBottomNow()
{
    // Tells a queued jump whether it is still the latest. Two calls in one turn of the event loop
    // take 1 and 2; the first queued jump then finds 2 and leaves the work to the second.
    const quint64 generation = ++m_scrollGeneration;
    jumpToBottomOnce();
    const QPointer<MeetingDesktopInterpretColumn> self(this);
    // Once more after the new rows are laid out, then after the card has settled.
    QMetaObject::invokeMethod(
        this,
        [self, generation] {
            if (!self || self->m_scrollGeneration != generation)
                return;
            self->jumpToBottomOnce();
            // 240 ms outlasts the card's 220 ms easing, so the last jump meets the final height.
            // Starting the timer again also replaces a wait left from an earlier call.
            self->m_followTimer.start(kFollowAgainDelay);
        },
        Qt::QueuedConnection);
}

// Goes to the end wherever the reader is; whether to follow is decided by whoever asks for the
// scroll.
void MeetingDesktopInterpretColumn::jumpToBottomOnce()
{
    QScrollBar *bar = m_scroll->verticalScrollBar();
    if (bar->maximum() - bar->value() >= 1)
        bar->setValue(bar->maximum());
}

void MeetingDesktopInterpretColumn::applyMetrics()
{
    const NolkSpaceMetrics space = nolkSpace(this);
    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    layout->setSpacing(int(space.stackRelated()));
    // The slot reaches pageGutter past the column: the text ends on the grid, the bar runs in that strip.
    const int end = nolkPx(space.pageGutter());
    // Set by hand for each direction, because QMargins names left and right and does not mirror:
    // the strip for the bar lies on the left in right-to-left layouts.
    const QMargins margins = layoutDirection() == Qt::RightToLeft ? QMargins(end, 0, 0, 0) : QMargins(0, 0, end, 0);
    m_header->setContentsMargins(margins);
    m_empty->setContentsMargins(margins);
    m_list->setContentsMargins(margins + QMargins(0, 0, 0, int(space.sectionDefault())));
}

bool MeetingDesktopInterpretColumn::event(QEvent *event)
{
    if (nolkIsThemeEvent(event) || event->type() == QEvent::Polish || event->type() == QEvent::LayoutDirectionChange)
        applyMetrics();
    // The header and the empty note hold translated strings, which refresh() reads again.
    if (event->type() == QEvent::LanguageChange)
        refresh();
    return QWidget::event(event);
}

} // namespace nolk
