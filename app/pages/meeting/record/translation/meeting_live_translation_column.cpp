/*
 * Shows the live transcript beside its translation, one row per segment, with an error banner
 * above and a footer notice below. Session and transcript changes lead to refresh(), which matches
 * segments with translation items, reuses rows by segment id and hands each row its content. A row
 * passes the segment to its source line, which paints unfinished text and shows finished text in a
 * selectable label. Scrolling runs through a hidden list bar that holds the position and a visible
 * bar that mirrors it. Each movement is tagged with its source, so that the follow state, the
 * column's own or a shared one, hears of scrolling but not of layout shifts.
 */
#include "app/pages/meeting/record/translation/meeting_live_translation_column.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/record/transcript/meeting_desktop_transcript_line.h"
#include "app/services/meeting/recording/meeting_record_page_state.h"
#include "app/services/meeting/translation/meeting_live_translation_controller.h"
#include "app/services/meeting/translation/meeting_translation_tab_filter.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"

#include <QtGui/QPainter>
#include <QtGui/QShowEvent>
#include <QtGui/QTextLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Builds a wrapping label whose text can be selected. The plain text format shows characters such
// as < literally, and the ignored width policy keeps a long text from widening its side of the
// row.
QLabel *makeLiveTranslationSelectableText(QWidget *parent, const QString &objectName)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// Sets the text colour under both WindowText and Text, and the selection colours with it, starting
// from the label's present palette so that its other roles stay.
void styleLiveTranslationText(QLabel *label, const QFont &font, const QColor &color, const NolkColors &colors)
{
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::Highlight, colors.backgroundSelection);
    palette.setColor(QPalette::HighlightedText, colors.textPrimary);
    label->setPalette(palette);
}

// Laid out by width: the row's two sides split its width 5 : 4 whatever their texts.
QSizePolicy liveTranslationSidePolicy()
{
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Without this flag the layout would not ask the side for its height at a given width, and
    // wrapped text would get the wrong room.
    policy.setHeightForWidth(true);
    return policy;
}

// Decides whether a row may skip an update. A segment field that comes to affect what is shown
// must be added here, or a change in it alone will not reach the screen.
bool sameLiveTranslationSegment(const MeetingSegment &a, const MeetingSegment &b)
{
    return a.segmentId == b.segmentId && a.speakerId == b.speakerId && a.speakerName == b.speakerName
        && a.speakerUnresolved == b.speakerUnresolved && a.segmentStartTime == b.segmentStartTime
        && a.fixedText == b.fixedText && a.tmpText == b.tmpText && a.completed == b.completed && a.isMark == b.isMark;
}

// A 1-high line in the subtle border colour, as wide as it is given.
class LiveTranslationDivider final : public QWidget {
public:
    explicit LiveTranslationDivider(QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), nolk(this).borderSubtle); }
};

} // namespace

// Source line --------------------------------------------------------------------------------

MeetingLiveTranslationSourceLine::MeetingLiveTranslationSourceLine(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"meeting-translation-row-source-line"_s);
    setSizePolicy(liveTranslationSidePolicy());
    // Placed by hand in placeBody(), not by a layout, so that it sits exactly where the transcript
    // layout puts the body.
    m_body = makeLiveTranslationSelectableText(this, u"meeting-translation-row-source"_s);
    m_body->hide();
    m_dots = new Timer(this);
    m_dots->setInterval(MeetingClockTween::kFrame);
    // Each tick only asks for a repaint; paintEvent() works out the phase and also starts and
    // stops the timer.
    connect(m_dots, &Timer::timeout, this, qOverload<>(&QWidget::update));
    applyStyle();
}

MeetingLiveTranslationSourceLine::~MeetingLiveTranslationSourceLine() = default;

// Built on first use and kept until event() drops it. Code that changes the theme, language or
// font must go through that reset, or the old sizes stay.
const MeetingDesktopTranscriptMetrics &MeetingLiveTranslationSourceLine::metrics() const
{
    if (!m_metrics) {
        m_metrics = std::make_unique<MeetingDesktopTranscriptMetrics>(MeetingDesktopTranscriptMetrics::of(this));
        // No padding of its own: the row pads, the list holds the column's insets.
        m_metrics->insetCard = 0;
        m_metrics->pageGutter = 0;
        m_metrics->insetControl = 0;
    }
    return *m_metrics;
}

// Caches the layout for one width. The returned reference holds until a call with another width or
// a reset: asking for 400 and then 320 rebuilds it, so don't keep the first result across the
// second call.
const MeetingDesktopTranscriptRowLayout &MeetingLiveTranslationSourceLine::layoutFor(int width) const
{
    if (!m_layout || m_layout->rowWidth != width) {
        m_layout = MeetingDesktopTranscriptLine::layoutSegment(m_segment, metrics(), width, S::of(this));
        // A completed text is the selectable label, not painted.
        if (m_segment.completed)
            m_layout->body.reset();
    }
    return *m_layout;
}

// Replaces the segment and brings everything that depends on it up to date. The cached layout is
// dropped first and the font set before placeBody(), because the label's height is measured from
// both.
void MeetingLiveTranslationSourceLine::setSegment(const MeetingSegment &segment, bool currentTurn)
{
    m_segment = segment;
    m_currentTurn = currentTurn;
    m_layout.reset();
    m_body->setText(segment.displayText());
    m_body->setVisible(segment.completed);
    setAccessibleName(segment.displayText());
    applyStyle();
    placeBody();
    updateGeometry();
    update();
}

QString MeetingLiveTranslationSourceLine::text() const
{
    return m_segment.displayText();
}

bool MeetingLiveTranslationSourceLine::isSelectable() const
{
    // Asks for visibility relative to this widget, so the answer does not depend on whether the
    // column itself is on screen.
    return m_segment.completed && m_body->isVisibleTo(this);
}

QString MeetingLiveTranslationSourceLine::speakerLabel() const
{
    // A widget that has not been laid out can have width 0; the layout is then made for 1, since
    // the label is wanted whatever the width.
    return layoutFor(std::max(1, width())).label;
}

QString MeetingLiveTranslationSourceLine::startTime() const
{
    return layoutFor(std::max(1, width())).startTime;
}

// The body's place in the line. A completed segment is measured by its label; an unfinished one
// takes the height from the transcript layout, rounded up so the last line is not cut.
QRect MeetingLiveTranslationSourceLine::bodyRect() const
{
    const MeetingDesktopTranscriptRowLayout &layout = layoutFor(std::max(1, width()));
    const int contentWidth = int(metrics().contentWidth(width()));
    const int height = m_segment.completed ? m_body->heightForWidth(contentWidth) : int(std::ceil(layout.bodyHeight));
    return QRect(layout.bodyOrigin.toPoint(), QSize(contentWidth, height));
}

int MeetingLiveTranslationSourceLine::heightForWidth(int width) const
{
    const MeetingDesktopTranscriptRowLayout &layout = layoutFor(std::max(1, width));
    if (!m_segment.completed)
        return layout.height;
    const int body = m_body->heightForWidth(int(metrics().contentWidth(width)));
    // The line ends at the lower of avatar and text. With the avatar's bottom at 40 and a body 60
    // high starting at 24, the height is 84; with a body of 10 it stays 40.
    return int(std::ceil(std::max(layout.avatarRect.bottom(), layout.bodyOrigin.y() + body)));
}

QSize MeetingLiveTranslationSourceLine::sizeHint() const
{
    const int width = this->width() > 1 ? this->width() : 320;
    return {width, heightForWidth(width)};
}

QSize MeetingLiveTranslationSourceLine::minimumSizeHint() const
{
    // Leaves at least one pixel to the right of where the content begins; the height is left to
    // heightForWidth().
    return {int(metrics().contentLeft()) + 1, 0};
}

void MeetingLiveTranslationSourceLine::applyStyle()
{
    const NolkColors colors = nolk(this);
    styleLiveTranslationText(m_body, nolkType(this).bodyDefault.font(),
                             m_currentTurn ? colors.textPrimary : colors.textSecondary, colors);
}

void MeetingLiveTranslationSourceLine::placeBody()
{
    // An unfinished segment's label is hidden, so its geometry can wait until the segment
    // completes.
    if (m_segment.completed)
        m_body->setGeometry(bodyRect());
}

bool MeetingLiveTranslationSourceLine::event(QEvent *event)
{
    if (nolkIsThemeEvent(event) || event->type() == QEvent::LanguageChange || event->type() == QEvent::FontChange) {
        // Both caches go before the style is applied and the body placed, as placeBody() would
        // otherwise measure with the old metrics. A language change counts too, because the layout
        // is made with localized texts.
        m_metrics.reset();
        m_layout.reset();
        applyStyle();
        placeBody();
        updateGeometry();
    }
    return QWidget::event(event);
}

void MeetingLiveTranslationSourceLine::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeBody();
}

void MeetingLiveTranslationSourceLine::paintEvent(QPaintEvent *)
{
    const MeetingDesktopTranscriptRowLayout &layout = layoutFor(width());
    MeetingDesktopTranscriptPaintState state;
    state.isCurrentTurn = m_currentTurn;
    // The row draws its own bottom border, so the transcript's divider would be a second line.
    state.showDivider = false;
    const qint64 period = MeetingDesktopTranscriptLine::kDotsPeriod.count();
    // The phase is the fraction of the current period, from 0 up to but not including 1: a clock
    // at 2250 with a period of 1000 gives 0.25. It comes from the shared clock, so the dots of
    // different rows move in step.
    state.dotsPhase = double(Clock::current().monotonic().count() % period) / double(period);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    MeetingDesktopTranscriptLine::paint(painter, layout, metrics(), state);
    // The dots move only while they are shown.
    if (layout.showsDots != m_dots->isActive())
        layout.showsDots ? m_dots->start() : m_dots->stop();
}

// Row ----------------------------------------------------------------------------------------

bool MeetingLiveTranslationSegmentRow::Content::operator==(const Content &other) const
{
    // Covers everything setContent() shows. A new member of Content has to be compared here as
    // well, or rows will keep its old value.
    return sameLiveTranslationSegment(segment, other.segment) && currentTurn == other.currentTurn
        && label == other.label && displayText == other.displayText && tone == other.tone;
}

// Builds the two sides once; later changes go through setContent(). Both sides are aligned to the
// top, so a short text stays level with the first line of a long one.
MeetingLiveTranslationSegmentRow::MeetingLiveTranslationSegmentRow(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"meeting-translation-row"_s);
    auto *row = new QHBoxLayout(this);
    row->setSpacing(0);
    m_source = new MeetingLiveTranslationSourceLine(this);
    auto *right = new QWidget(this);
    right->setObjectName(u"meeting-translation-row-translation"_s);
    right->setSizePolicy(liveTranslationSidePolicy());
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(int(nolkSpace(this).inlineTight()));
    m_label = new NolkText(QString(), NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::medium, right);
    m_label->setObjectName(u"meeting-translation-row-language"_s);
    m_translation = makeLiveTranslationSelectableText(right, u"meeting-translation-row-text"_s);
    rightLayout->addWidget(m_label);
    rightLayout->addWidget(m_translation);
    // The stretch factors apply to what the gap leaves: of 900 pixels the source gets 500 and the
    // translation 400. The ignored width policies are what keep the texts from shifting this
    // split.
    row->addWidget(m_source, 5, Qt::AlignTop);
    row->addSpacing(int(nolkSpace(this).groupDefault()));
    row->addWidget(right, 4, Qt::AlignTop);
    applyStyle();
}

void MeetingLiveTranslationSegmentRow::setContent(const Content &content)
{
    // The column calls this for each of its rows on every refresh, so equal content returns before
    // any label or layout is touched. The flag lets the first call through even if its content
    // equals a default one.
    if (m_set && content == m_content)
        return;
    m_set = true;
    m_content = content;
    m_source->setSegment(content.segment, content.currentTurn);
    m_label->setText(content.label);
    m_translation->setText(content.displayText);
    setAccessibleName(content.segment.displayText());
    applyStyle();
}

// Picks the translation's colour from the tone and sets the row's vertical padding. The source
// line has no padding of its own, so this is what separates neighbouring rows.
void MeetingLiveTranslationSegmentRow::applyStyle()
{
    const NolkColors colors = nolk(this);
    QColor translation = colors.textPrimary;
    if (m_content.tone == MeetingTranslationRowTone::failed)
        translation = colors.statusDangerText;
    else if (m_content.tone == MeetingTranslationRowTone::placeholder)
        translation = colors.textTertiary;
    styleLiveTranslationText(m_translation, nolkType(this).bodyDefault.font(), translation, colors);
    const int pad = nolkPx(nolkSpace(this).insetControl());
    layout()->setContentsMargins(0, pad, 0, pad);
}

bool MeetingLiveTranslationSegmentRow::event(QEvent *event)
{
    if (nolkIsThemeEvent(event))
        applyStyle();
    return QWidget::event(event);
}

void MeetingLiveTranslationSegmentRow::paintEvent(QPaintEvent *)
{
    // The bottom border between rows (0.5 wide).
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(nolk(this).borderDefault, 0.5));
    // A line is drawn around its centre, so a quarter pixel up keeps it inside the row. At height
    // 60 it is centred on 59.75 and covers 59.5 to 60.
    const qreal y = height() - 0.25;
    painter.drawLine(QPointF(0, y), QPointF(width(), y));
}

// Column -------------------------------------------------------------------------------------

MeetingLiveTranslationColumn::MeetingLiveTranslationColumn(MeetingRecordPageState &session, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_ownFollow(std::make_unique<MeetingTranscriptFollowState>(static_cast<MeetingTranscriptFollowHost *>(this)))
    , m_scrollTween(this, [this](double value) {
        // Marks the movement as animation just for this call. It is set back by hand because
        // setValue() sends no signal when the rounded value is unchanged, and the mark would then
        // stick to the next layout movement.
        m_scrollSource = ScrollSource::animation;
        m_scroll->verticalScrollBar()->setValue(int(std::lround(value)));
        m_scrollSource = ScrollSource::layout;
    })
{
    setObjectName(u"meeting-live-translation-column"_s);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(int(nolkSpace(this).stackRelated()));

    // The banner keeps to the text's grid, like the rows below it.
    m_bannerBox = new QWidget(this);
    m_bannerBox->setObjectName(u"meeting-translation-banner-box"_s);
    auto *bannerLayout = new QHBoxLayout(m_bannerBox);
    bannerLayout->setSpacing(0);
    // Stays hidden until refresh() finds an error to show, so it takes no room above the list.
    m_bannerBox->hide();
    m_layout->addWidget(m_bannerBox);

    m_stack = new QStackedWidget(this);
    m_defaultPlaceholder
        = new NolkText(QString(), NolkTextVariant::body, NolkTextTone::secondary, NolkTextWeight::regular, m_stack);
    m_defaultPlaceholder->setObjectName(u"meeting-translation-placeholder"_s);
    m_defaultPlaceholder->setTextAlign(Qt::AlignCenter);
    m_placeholder = m_defaultPlaceholder;
    m_stack->addWidget(m_placeholder);

    m_scroll = new QScrollArea(m_stack);
    m_scroll->setObjectName(u"meeting-translation-list"_s);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Lets the scroll area keep the list as wide as the viewport, so rows wrap instead of
    // scrolling sideways.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list's own bar only holds the position; the visible one runs in the end strip.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_list = new QWidget;
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setSpacing(0);

    m_footerRow = new QWidget(m_list);
    m_footerRow->setObjectName(u"meeting-translation-footer"_s);
    auto *footer = new QHBoxLayout(m_footerRow);
    footer->setContentsMargins(0, int(nolkSpace(this).groupDefault()), 0, 0);
    m_footerText = new NolkText(QString(), NolkTextVariant::caption, NolkTextTone::tertiary, NolkTextWeight::regular,
                                m_footerRow);
    // Keeps the notice at its text's width, leaving the rest to the two dividers on either side.
    m_footerText->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    footer->addWidget(new LiveTranslationDivider(m_footerRow), 1, Qt::AlignVCenter);
    footer->addWidget(m_footerText, 0, Qt::AlignVCenter);
    footer->addWidget(new LiveTranslationDivider(m_footerRow), 1, Qt::AlignVCenter);
    m_listLayout->addWidget(m_footerRow);
    // The footer and this stretch stay behind the rows, because refresh() inserts rows from index
    // 0. The stretch takes spare height, so a short list sits at the top.
    m_listLayout->addStretch(1);
    // The scroll area takes ownership of the list. The call also turns on the list's background
    // filling, so switching that off has to come after it.
    m_scroll->setWidget(m_list);
    // The column's own background shows through.
    m_list->setAutoFillBackground(false);
    m_stack->addWidget(m_scroll);
    m_layout->addWidget(m_stack, 1);

    QScrollBar *position = m_scroll->verticalScrollBar();
    m_bar = new QScrollBar(Qt::Vertical, this);
    m_bar->setObjectName(u"meeting-translation-scroll-bar"_s);
    m_bar->setFocusPolicy(Qt::NoFocus);
    m_bar->hide();
    // Copies range and steps to the visible bar, then places it again, since whether it is shown
    // depends on the maximum.
    connect(position, &QScrollBar::rangeChanged, this, [this, position](int min, int max) {
        m_bar->setRange(min, max);
        m_bar->setPageStep(position->pageStep());
        m_bar->setSingleStep(position->singleStep());
        placeScrollBar();
    });
    connect(position, &QScrollBar::valueChanged, this, &MeetingLiveTranslationColumn::onListScrolled);
    // The two bars drive each other. This does not loop, because setValue() with the value a bar
    // already has sends no signal.
    connect(m_bar, &QScrollBar::valueChanged, position, &QScrollBar::setValue);
    for (QScrollBar *bar : {position, m_bar})
        connect(bar, &QScrollBar::actionTriggered, this, [this] {
            // actionTriggered arrives before the new value is applied, so the source is in place
            // when onListScrolled() runs. A running animation is stopped first, or it would pull
            // the list away from the user.
            m_scrollTween.stop(true);
            m_scrollSource = m_bar->isSliderDown() ? ScrollSource::drag : ScrollSource::user;
        });
    // A drag reports only updates while it moves; its end is reported here, on release.
    connect(m_bar, &QScrollBar::sliderReleased, this,
            [this] { notifyFollow(MeetingTranscriptScrollNotificationKind::end, false, std::nullopt); });

    connect(&session, &MeetingRecordPageState::changed, this, &MeetingLiveTranslationColumn::refresh);
    // Segments reach the transcript at once; one refresh per turn of the loop follows them.
    MeetingTranscriptModel *model = &session.transcriptModel();
    connect(model, &QAbstractItemModel::rowsInserted, this, &MeetingLiveTranslationColumn::scheduleRefresh);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &MeetingLiveTranslationColumn::scheduleRefresh);
    connect(model, &QAbstractItemModel::rowsMoved, this, &MeetingLiveTranslationColumn::scheduleRefresh);
    connect(model, &QAbstractItemModel::dataChanged, this, &MeetingLiveTranslationColumn::scheduleRefresh);
    connect(model, &QAbstractItemModel::modelReset, this, &MeetingLiveTranslationColumn::scheduleRefresh);
    // The coalesced repaint asks to scroll; the end is followed only while pinned.
    connect(&session, &MeetingRecordPageState::scrollToEndRequested, this, [this](bool transcript, bool) {
        // The request is taken up only on the translation tab.
        if (transcript && m_session.artifactTab() == MeetingArtifactTab::translation)
            followState().scrollToBottomNow();
    });
    applyInsets();
    // Fills the column at once instead of waiting for a signal. It comes last because it uses the
    // widgets created above.
    refresh();
}

MeetingLiveTranslationColumn::~MeetingLiveTranslationColumn()
{
    // Gives a shared follow state its former host back, so it does not go on calling a column that
    // is being destroyed.
    releaseFollow();
}

// Swaps the page shown when there are no segments; null or the present placeholder changes
// nothing. The stack becomes the new widget's parent, and the old one is deleted later.
void MeetingLiveTranslationColumn::setPlaceholder(QWidget *placeholder)
{
    if (!placeholder || placeholder == m_placeholder)
        return;
    // Read before the old page is removed, because removing it makes the stack choose another
    // current page.
    const bool showing = m_stack->currentWidget() == m_placeholder;
    m_stack->removeWidget(m_placeholder);
    m_placeholder->deleteLater();
    // Tells refresh() to stop writing the status text, which only the built-in placeholder shows.
    m_defaultPlaceholder = nullptr;
    m_placeholder = placeholder;
    m_stack->insertWidget(0, placeholder);
    if (showing)
        m_stack->setCurrentWidget(placeholder);
}

void MeetingLiveTranslationColumn::shareFollowState(MeetingTranscriptFollowState *follow, QObject *owner)
{
    // Has to come before the pointers change, as it uses the old ones to give the previous state
    // back.
    releaseFollow();
    m_sharedFollow = follow;
    m_sharedFollowOwner = owner;
    if (isVisible())
        takeFollow();
}

MeetingTranscriptFollowState &MeetingLiveTranslationColumn::followState() const
{
    // The shared state counts only while both it and its owner are set; otherwise the column falls
    // back to its own, so callers always get a usable state.
    return m_sharedFollow && m_sharedFollowOwner ? *m_sharedFollow : *m_ownFollow;
}

void MeetingLiveTranslationColumn::takeFollow()
{
    MeetingTranscriptFollowState &follow = followState();
    // The former host is noted only when it is another one. Noting it on a second call would store
    // this column as its own predecessor, and the real one would be lost.
    if (follow.host() != this) {
        m_previousHost = follow.host();
        follow.setHost(this);
    }
    // Entering the tab follows the end again.
    follow.setPinnedToBottom(true);
    follow.scrollToBottomIfPinned();
}

void MeetingLiveTranslationColumn::releaseFollow()
{
    m_scrollTween.stop(true);
    // If another host has taken over in the meantime, the state is left to it; handing it back
    // here would undo that.
    if (!m_sharedFollow || !m_sharedFollowOwner || m_sharedFollow->host() != this)
        return;
    m_sharedFollow->setHost(m_previousHost);
    m_previousHost = nullptr;
}

QString MeetingLiveTranslationColumn::segmentSourceText(const MeetingSegment &segment)
{
    return segment.fixedText + segment.tmpText;
}

// A segment without an item is not a failure; it counts as a placeholder instead.
bool MeetingLiveTranslationColumn::isFailedTranslation(const MeetingSegment &segment,
                                                       const MeetingTranslationItemMap &items)
{
    const auto it = items.constFind(segment.segmentId);
    return it != items.constEnd() && it->failed;
}

// True while there is nothing to show yet: no item, or one whose text is blank. A failed item is
// excluded, so the two checks never both hold.
bool MeetingLiveTranslationColumn::isPlaceholderTranslation(const MeetingSegment &segment,
                                                            const MeetingTranslationItemMap &items)
{
    const auto it = items.constFind(segment.segmentId);
    return it == items.constEnd() || (!it->failed && it->translation.trimmed().isEmpty());
}

// Failure wins over any text, then comes the trimmed translation. With neither, a segment reads as
// being translated while translation is on, and shows a dash when it is off.
QString MeetingLiveTranslationColumn::translationDisplayText(const S &texts, const MeetingSegment &segment,
                                                             bool translationEnabled,
                                                             const MeetingTranslationItemMap &items)
{
    const auto it = items.constFind(segment.segmentId);
    if (it != items.constEnd() && it->failed)
        return texts.meetingTranslationFailed();
    if (it != items.constEnd() && !it->translation.trimmed().isEmpty())
        return it->translation.trimmed();
    return translationEnabled ? texts.meetingTranslationLiveTranslating() : u"\u2014"_s;
}

// A waiting segment is labelled with the language now chosen. Otherwise the item's own language
// code is passed along, so a turn translated before a change of target need not take the new
// label.
QString MeetingLiveTranslationColumn::translationLabelForSegment(MeetingTranslationTarget target, const S &texts,
                                                                 const MeetingSegment &segment, bool translationEnabled,
                                                                 const MeetingTranslationItemMap &items)
{
    if (translationEnabled && isPlaceholderTranslation(segment, items))
        return meetingTranslationLabeled(texts, target);
    const auto it = items.constFind(segment.segmentId);
    const std::optional<QString> code
        = it != items.constEnd() ? std::optional<QString>(it->targetLanguage) : std::nullopt;
    return meetingTranslationLabeledFromApiCode(texts, code, target);
}

QList<MeetingLiveTranslationSegmentRow *> MeetingLiveTranslationColumn::rows() const
{
    QList<MeetingLiveTranslationSegmentRow *> ordered;
    for (int i = 0; i < m_listLayout->count(); ++i) {
        auto *row = qobject_cast<MeetingLiveTranslationSegmentRow *>(m_listLayout->itemAt(i)->widget());
        // Uses isHidden() because isVisible() would be false for each row while the column itself
        // is off screen. The footer and the stretch fail the cast and drop out.
        if (row && !row->isHidden())
            ordered.append(row);
    }
    return ordered;
}

bool MeetingLiveTranslationColumn::showsList() const
{
    return m_stack->currentWidget() == m_scroll;
}

QString MeetingLiveTranslationColumn::currentTurnId() const
{
    // The transcript's rule: the last segment, while recording or paused.
    const MeetingRecordPhase phase = m_session.phase();
    const QList<MeetingSegmentPtr> &all = m_session.transcriptModel().segments().list();
    if (all.isEmpty() || (phase != MeetingRecordPhase::recording && phase != MeetingRecordPhase::paused))
        return {};
    return all.last()->segmentId;
}

// Brings banner, placeholder, rows and footer in line with the session. It can be run at any time,
// as unchanged rows and an unchanged banner are left alone.
void MeetingLiveTranslationColumn::refresh()
{
    // Cleared first, so a model change that arrives during the refresh can queue another one.
    m_refreshQueued = false;
    const S texts = S::current();
    MeetingLiveTranslationController &controller = m_session.liveTranslation();

    // The banner is made again only when its title changes.
    const std::optional<QString> error = controller.errorText();
    // An error with an empty text counts as no error, which also removes a banner that is showing.
    const QString title = error && !error->isEmpty() ? meetingTranslationErrorBannerTitle(texts, *error) : QString();
    if (title != m_bannerTitle) {
        m_bannerTitle = title;
        delete m_banner;
        m_banner = nullptr;
        // The button was handed to the banner, so its pointer must not outlive it.
        m_retry = nullptr;
        if (!title.isEmpty()) {
            m_retry = new NolkButton(texts.meetingTranslationRetry());
            m_retry->setObjectName(u"meeting-translation-retry"_s);
            m_retry->setVariant(NolkButtonVariant::secondary);
            m_retry->setSize(NolkControlSize::xs);
            m_retry->setWeight(NolkTextWeight::semibold);
            m_retry->setOnPressed([&controller] { controller.retryEnable(); });
            m_banner = new NolkBanner(title, NolkTone::danger, std::nullopt, NolkIcons::warning, m_retry, m_bannerBox);
            m_banner->setObjectName(u"meeting-translation-error-banner"_s);
            m_bannerBox->layout()->addWidget(m_banner);
        }
        m_bannerBox->setVisible(m_banner != nullptr);
    }

    MeetingTranslationItemMap items;
    for (const MeetingTranslationTurnItem &item : controller.items()) {
        // Items are looked up by segment id below, so one without an id could not be matched to a
        // row.
        if (!item.segmentId.isEmpty())
            items.insert(item.segmentId, item);
    }
    const QList<MeetingSegmentPtr> segments = m_session.translationVisibleSegments();
    const QString currentTurn = currentTurnId();
    const MeetingTranslationTarget target = controller.target();
    const bool enabled = controller.isEnabled();

    if (m_defaultPlaceholder) {
        const std::optional<QString> status = m_session.statusText();
        m_defaultPlaceholder->setText(status.value_or(texts.meetingRecordListening()));
    }
    m_stack->setCurrentWidget(segments.isEmpty() ? m_placeholder : m_scroll);

    // Rows in use move from m_rows to this map; what is left in m_rows belongs to segments that
    // are gone. With rows A, B, C and segments B, C, D, the first two are reused, D is created and
    // A is deleted at the end.
    QHash<QString, MeetingLiveTranslationSegmentRow *> kept;
    int position = 0;
    for (const MeetingSegmentPtr &segment : segments) {
        MeetingLiveTranslationSegmentRow *row = m_rows.take(segment->segmentId);
        if (!row)
            row = new MeetingLiveTranslationSegmentRow(m_list);
        kept.insert(segment->segmentId, row);
        // A new row has index -1 and so is always inserted. A row already in place is not touched,
        // which spares the layout when segments are only added at the end.
        if (m_listLayout->indexOf(row) != position) {
            m_listLayout->removeWidget(row);
            m_listLayout->insertWidget(position, row);
        }
        ++position;
        // A segment without any text takes no space.
        row->setVisible(!segmentSourceText(*segment).trimmed().isEmpty());
        MeetingTranslationRowTone tone = MeetingTranslationRowTone::primary;
        if (isFailedTranslation(*segment, items))
            tone = MeetingTranslationRowTone::failed;
        else if (isPlaceholderTranslation(*segment, items))
            tone = MeetingTranslationRowTone::placeholder;
        row->setContent({
            .segment = *segment,
            .currentTurn = segment->segmentId == currentTurn,
            .label = translationLabelForSegment(target, texts, *segment, enabled, items),
            .displayText = translationDisplayText(texts, *segment, enabled, items),
            .tone = tone,
        });
    }
    // Deleting a widget also takes it out of its layout, so no separate removal is needed.
    qDeleteAll(m_rows);
    m_rows = kept;

    const std::optional<TranscriptFooterNotice> &notice = m_session.transcriptModel().footer();
    const QString footer = notice ? notice->text.trimmed() : QString();
    m_footerText->setText(footer);
    m_footerRow->setVisible(!footer.isEmpty());
    // The stack may have switched between placeholder and list, and the bar is shown only with the
    // list.
    placeScrollBar();
}

void MeetingLiveTranslationColumn::scheduleRefresh()
{
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    // Runs on a later turn of the event loop: five model signals in a row find the flag set after
    // the first and cause one refresh. The queued call is dropped if the column is destroyed
    // before then.
    QMetaObject::invokeMethod(this, &MeetingLiveTranslationColumn::refresh, Qt::QueuedConnection);
}

void MeetingLiveTranslationColumn::applyInsets()
{
    // The main slot reaches insetCard before the column and pageGutter past
    // it: the text starts and ends on the grid, the bar runs in the end strip.
    const NolkSpaceMetrics space = nolkSpace(this);
    const int start = nolkPx(space.insetCard());
    const int end = nolkPx(space.pageGutter());
    // Margins are given as left and right, so a right-to-left layout needs them swapped by hand.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    m_listLayout->setContentsMargins(rtl ? end : start, 0, rtl ? start : end, end);
    m_bannerBox->layout()->setContentsMargins(rtl ? end : start, 0, rtl ? start : end, 0);
    placeScrollBar();
}

// Centres the visible bar in the gutter at the column's end. With a width of 400, a gutter of 24
// and a bar of 10, the inset is 7 and x is 383, or 7 in a right-to-left layout.
void MeetingLiveTranslationColumn::placeScrollBar()
{
    const int gutter = nolkPx(nolkSpace(this).pageGutter());
    const int barWidth = std::min(gutter, m_bar->sizeHint().width());
    // The stack's geometry, not the column's, so that the bar begins below the banner.
    const QRect list = m_stack->geometry();
    const int inset = (gutter - barWidth) / 2;
    const int x = layoutDirection() == Qt::RightToLeft ? inset : width() - gutter + inset;
    m_bar->setGeometry(x, list.top(), barWidth, list.height());
    const bool show = showsList() && m_bar->maximum() > 0;
    m_bar->setVisible(show);
    // The bar lies over the stack as a sibling and has to be above it to be seen and clicked.
    if (show)
        m_bar->raise();
}

void MeetingLiveTranslationColumn::syncListSize() const
{
    // What the scroll area would do on its next layout pass, now, so the end is exact.
    m_listLayout->activate();
    const QSize viewport = m_scroll->viewport()->size();
    // At least as high as the viewport, and higher when the wrapped rows need it.
    const QSize wanted(viewport.width(), std::max(viewport.height(), m_list->heightForWidth(viewport.width())));
    if (m_list->size() != wanted)
        m_list->resize(wanted);
}

std::optional<MeetingTranscriptScrollMetrics> MeetingLiveTranslationColumn::scrollMetrics() const
{
    if (!showsList())
        return std::nullopt;
    // Done before the maximum is read; otherwise rows just added would not count and the end would
    // be too early.
    syncListSize();
    const QScrollBar *position = m_scroll->verticalScrollBar();
    return MeetingTranscriptScrollMetrics {double(position->value()), 0, double(position->maximum())};
}

void MeetingLiveTranslationColumn::requestFrame(std::function<void()> callback)
{
    // A call for a column that is gone is dropped with it.
    QMetaObject::invokeMethod(this, std::move(callback), Qt::QueuedConnection);
}

// Moves from the present position to the target. Each step passes through the tween's callback set
// in the constructor, which marks it as animation.
void MeetingLiveTranslationColumn::animateTo(double target, std::chrono::milliseconds duration,
                                             std::function<void(bool)> done)
{
    m_scrollTween.start(m_scroll->verticalScrollBar()->value(), target, duration,
                        MeetingTranscriptFollowState::scrollCurve(), std::move(done));
}

void MeetingLiveTranslationColumn::onListScrolled(int value)
{
    // The step since the last value: from 120 to 150 gives 30. The last value is stored even for
    // layout movements, so the next reported step does not include them.
    const int delta = value - m_lastOffset;
    m_lastOffset = value;
    m_bar->setValue(value);
    // Takes the source and resets it in one go, so a movement that nobody announced, such as a
    // change of range, counts as layout and is not reported.
    const ScrollSource source = std::exchange(m_scrollSource, ScrollSource::layout);
    if (source == ScrollSource::layout || !showsList())
        return;
    notifyFollow(MeetingTranscriptScrollNotificationKind::update, source == ScrollSource::drag, double(delta));
    // A wheel turn or key press has no release to wait for, so its end follows at once; a drag's
    // end comes from sliderReleased.
    if (source == ScrollSource::user)
        notifyFollow(MeetingTranscriptScrollNotificationKind::end, false, std::nullopt);
}

void MeetingLiveTranslationColumn::notifyFollow(MeetingTranscriptScrollNotificationKind kind, bool drag,
                                                std::optional<double> delta)
{
    MeetingTranscriptScrollNotification notification;
    notification.kind = kind;
    notification.hasDragDetails = drag;
    notification.scrollDelta = delta;
    const QScrollBar *position = m_scroll->verticalScrollBar();
    // Reads the list's bar directly, without the size sync of scrollMetrics(), so a report made
    // during scrolling triggers no layout.
    notification.metrics = MeetingTranscriptScrollMetrics {double(position->value()), 0, double(position->maximum())};
    followState().handleScrollNotification(notification);
}

void MeetingLiveTranslationColumn::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeScrollBar();
}

void MeetingLiveTranslationColumn::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    placeScrollBar();
    // A window coming back is not the tab being entered.
    if (!event->spontaneous())
        takeFollow();
}

void MeetingLiveTranslationColumn::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Minimising the window is a spontaneous hide, so the column keeps the follow state through it
    // and gives it up only when it is hidden by the program.
    if (!event->spontaneous())
        releaseFollow();
}

bool MeetingLiveTranslationColumn::event(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        // Clearing the title makes refresh() see a difference and build the banner again, with its
        // title and button in the new language.
        m_bannerTitle.clear();
        delete m_banner;
        m_banner = nullptr;
        m_retry = nullptr;
        refresh();
    }
    if (nolkIsThemeEvent(event) || event->type() == QEvent::LayoutDirectionChange)
        applyInsets();
    // A banner coming or going moves the stack without resizing the column, so resizeEvent() alone
    // would leave the bar at its old place.
    if (event->type() == QEvent::LayoutRequest)
        placeScrollBar();
    return QWidget::event(event);
}

} // namespace nolk
