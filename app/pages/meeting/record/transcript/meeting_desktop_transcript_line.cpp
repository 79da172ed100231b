/*
 * Measures, lays out and paints single transcript rows, either a speech segment or a timeline
 * notice. The metrics read fonts, sizes and colours from the theme once; the layout functions turn
 * them and a row's data into boxes in row coordinates, and `paint` draws from those boxes without
 * measuring again. Height estimates stand in for rows that have no layout yet. Hit testing, caret
 * movement and selection boxes all rest on the fixed line pitch that the segment layout gives its
 * body. Avatar images are made on first use and kept in caches inside the metrics, which const
 * methods fill.
 */
#include "app/pages/meeting/record/transcript/meeting_desktop_transcript_line.h"

#include "app/generated/l10n/l10n.h"
#include "app/models/meeting/meeting_segment.h"
#include "app/services/meeting/recording/meeting_transcript_timeline_store.h"
#include "app/theme/design_style/nolk_font_fallbacks.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/composite/nolk_identity.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtGui/QTransform>

#include <algorithm>
#include <cmath>

namespace nolk {

namespace {
// Shared by the layout, which reserves the width of the dots, and `paint`, which steps through
// them; the two must agree.
constexpr qreal kTranscriptDotEdge = 4;
constexpr qreal kTranscriptDividerWidth = 0.5;

qreal transcriptLineAdvance(const QFont &font, const QString &text)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

// The same box seen from the row's other side.
QRectF transcriptLineMirrored(const QRectF &rect, qreal rowWidth)
{
    // In a 400 wide row a box from 20 to 52 moves to 348 to 380. A null box belongs to a part the
    // row doesn't have and stays null instead of landing at the right edge.
    return rect.isNull() ? rect : QRectF(rowWidth - rect.right(), rect.top(), rect.width(), rect.height());
}

// Shapes the text ahead of painting. The painter must have the same font set when it draws,
// otherwise Qt lays the text out again.
QStaticText transcriptLineStaticText(const QString &text, const QFont &font)
{
    QStaticText shaped(text);
    // Without this Qt guesses the format, and a name that contains markup would be drawn as rich
    // text.
    shaped.setTextFormat(Qt::PlainText);
    shaped.prepare(QTransform(), font);
    return shaped;
}

// A line of text drawn at the start of its box (centred when `centred`), centred vertically.
void transcriptLineDrawStatic(QPainter &painter, const QRectF &box, const QStaticText &text, qreal fontHeight,
                              bool centred = false)
{
    // A text wider than its box gets a negative offset when centred, so it overhangs both sides
    // equally.
    const qreal x = centred ? box.left() + (box.width() - text.size().width()) / 2 : box.left();
    painter.drawStaticText(QPointF(x, box.top() + (box.height() - fontHeight) / 2), text);
}

// At most this many speakers' pictures stay cut to a circle.
constexpr qsizetype kTranscriptAvatarPictureBudget = 64;
} // namespace

// --- metrics -------------------------------------------------------------------

MeetingDesktopTranscriptMetrics MeetingDesktopTranscriptMetrics::of(const QWidget *themed)
{
    MeetingDesktopTranscriptMetrics m;
    // Kept as a plain pointer and used again whenever an avatar is painted, so the widget has to
    // outlive these metrics.
    m.themed = themed;
    m.colors = nolk(themed);
    const NolkSpaceMetrics space = nolkSpace(themed);
    m.insetCard = space.insetCard();
    m.pageGutter = space.pageGutter();
    m.insetControl = space.insetControl();
    m.stackRelated = space.stackRelated();
    m.inlineTight = space.inlineTight();
    m.avatarEdge = nolkAvatarEdge(NolkAvatarSize::sm);
    m.badgeRadius = nolkShape(themed).controlDefault();
    const NolkTypeScale type = nolkType(themed);
    m.bodyFont = type.bodyDefault.font();
    m.bodyLineHeight = type.bodyDefault.lineHeight();
    m.labelFont = type.bodyDefault.withWeight(600).font();
    m.labelLineHeight = m.bodyLineHeight;
    NolkTextStyle time = type.supportingMicro.withWeight(500);
    // The time takes the monospaced family with that family's own fallbacks; size and weight still
    // come from the micro style.
    time.fontFamily = type.monoFamily;
    time.fontFamilyFallback = NolkFontSet::monoFallback();
    m.timeFont = time.font();
    m.timeLineHeight = time.lineHeight();
    m.badgeFont = type.supportingMicro.withWeight(600).font();
    // One tight gap above and below the text, rounded up to a whole pixel: a 13.2 line with gaps
    // of 2 gives 17.2, so 18.
    m.badgeHeight = std::ceil(type.supportingMicro.lineHeight() + 2 * m.inlineTight);
    // Font heights are stored because drawing static text centres by the font's height, while the
    // boxes are sized by the style's line height.
    m.labelFontHeight = QFontMetricsF(m.labelFont).height();
    m.timeFontHeight = QFontMetricsF(m.timeFont).height();
    m.badgeFontHeight = QFontMetricsF(m.badgeFont).height();
    m.noticeFont = type.supportingMicro.font();
    m.noticeLineHeight = type.supportingMicro.lineHeight();
    // Taken from the fallback type scale, not the themed one, so the icon doesn't grow with the
    // themed text; without a size there it is 10 + 2 = 12.
    m.noticeIconSize = NolkTypeScale::fallback().supportingMicro.fontSize.value_or(10) + 2;
    const QFontMetricsF body(m.bodyFont);
    m.narrowCharWidth = body.averageCharWidth();
    // An ideograph stands for all wide characters; together with the average width above it feeds
    // the height estimate.
    m.wideCharWidth = body.horizontalAdvance(QChar(0x4E2D));
    return m;
}

// Returns a reference into the cache. Letter, tone and pixel ratio all form the key, so moving to
// a screen with another ratio makes a new image instead of scaling the old one.
const QImage &MeetingDesktopTranscriptMetrics::avatarImage(const QString &letter, bool soft,
                                                           qreal devicePixelRatio) const
{
    const QString key = letter + QChar(soft ? u'1' : u'0') + QString::number(devicePixelRatio);
    if (const auto found = avatarImages.constFind(key); found != avatarImages.cend())
        return *found;
    // The image is sized in device pixels, rounded up so that the edge isn't cut: 30 at a ratio of
    // 1.25 is 37.5, so 38. With the ratio set on the image, painting below stays in logical units.
    const int edge = int(std::ceil(avatarEdge * devicePixelRatio));
    QImage image(edge, edge, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    NolkAvatar::paint(painter, QRectF(0, 0, avatarEdge, avatarEdge), themed, letter, NolkAvatarSize::sm,
                      soft ? NolkAvatarTone::soft : NolkAvatarTone::neutral, QImage());
    painter.end();
    return *avatarImages.insert(key, image);
}

// Only looks the picture up and never makes one; null means `avatarPicture` has yet to be called
// for this address and ratio. The pointer leads into the cache and must not be kept across a later
// insertion or clearing.
const QImage *MeetingDesktopTranscriptMetrics::madeAvatarPicture(const QString &url, qreal devicePixelRatio) const
{
    // The separator keeps the digits of the ratio from running into the address.
    const auto found = avatarPictures.constFind(QString::number(devicePixelRatio) + QChar(1) + url);
    return found == avatarPictures.cend() ? nullptr : &*found;
}

const QImage &MeetingDesktopTranscriptMetrics::avatarPicture(const QString &url, const QImage &picture,
                                                             qreal devicePixelRatio) const
{
    if (const QImage *made = madeAvatarPicture(url, devicePixelRatio))
        return *made;
    const QString key = QString::number(devicePixelRatio) + QChar(1) + url;
    // A full cache is emptied as a whole rather than by age, so pictures still on screen are cut
    // again when next asked for. Clearing also ends every reference handed out before. The same
    // address at two pixel ratios counts as two entries.
    if (avatarPictures.size() >= kTranscriptAvatarPictureBudget)
        avatarPictures.clear();
    const int edge = int(std::ceil(avatarEdge * devicePixelRatio));
    QImage image(edge, edge, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    NolkAvatar::paint(painter, QRectF(0, 0, avatarEdge, avatarEdge), themed, QString(), NolkAvatarSize::sm,
                      NolkAvatarTone::neutral, picture);
    painter.end();
    return *avatarPictures.insert(key, image);
}

qreal MeetingDesktopTranscriptMetrics::contentWidth(int rowWidth) const
{
    // At least 1 even in a very narrow row, because the height estimate divides by it and the text
    // lines are set to this width.
    return std::max<qreal>(1, rowWidth - pageGutter - contentLeft());
}

// Guesses the height without shaping any text, so it is cheap enough for rows far from the
// viewport. It assumes a header of one run, and the real layout may turn out taller or shorter.
int MeetingDesktopTranscriptMetrics::estimateSegmentHeight(const MeetingSegment &segment, int rowWidth) const
{
    const QString text = segment.displayText();
    qreal advance = 0;
    // Counts UTF-16 units, each either wide or narrow. Both halves of a surrogate pair lie above
    // the limit, so such a character counts as two wide ones.
    for (const QChar c : text)
        advance += c.unicode() >= 0x2E80 ? wideCharWidth : narrowCharWidth;
    // An advance of 950 in a width of 300 is 3.17, so 4 lines; an empty text still counts as one.
    const int lines = std::max(1, int(std::ceil(advance / contentWidth(rowWidth))));
    // Mirrors the sum in `layoutSegment`: the avatar sets the height when it is taller than
    // header, gap and text together. A change to the spacing there belongs here too.
    const qreal content = std::max(avatarEdge, labelLineHeight + stackRelated + lines * bodyLineHeight);
    return int(std::ceil(2 * insetControl + content));
}

// Assumes a notice of a single line, so the row width plays no part; a notice that wraps gets its
// true height from `layoutNotice`.
int MeetingDesktopTranscriptMetrics::estimateNoticeHeight(const TranscriptFooterNotice &, int) const
{
    return int(std::ceil(2 * stackRelated + std::max(noticeIconSize, noticeLineHeight)));
}

// --- row layout ----------------------------------------------------------------

MeetingDesktopTranscriptRowLayout::MeetingDesktopTranscriptRowLayout() = default;
MeetingDesktopTranscriptRowLayout::~MeetingDesktopTranscriptRowLayout() = default;

// Null for a notice row, which has no body. The height comes from the fixed line pitch, not from
// the fonts' own bounds.
QRectF MeetingDesktopTranscriptRowLayout::bodyRect() const
{
    if (!body)
        return {};
    return QRectF(bodyOrigin, QSizeF(body->lineCount() > 0 ? body->boundingRect().width() : 0, bodyHeight));
}

// Finds the UTF-16 position nearest to a point in row coordinates. Points above the text give 0
// and points below it give the end, so a drag that leaves the text still selects up to its edge.
int MeetingDesktopTranscriptRowLayout::positionAt(QPointF point) const
{
    if (!body || body->lineCount() == 0)
        return 0;
    const QPointF p = point - bodyOrigin;
    const int index = std::clamp(int(std::floor(p.y() / lineHeight)), 0, body->lineCount() - 1);
    if (p.y() < 0)
        return 0;
    if (p.y() >= body->lineCount() * lineHeight)
        return int(body->text().size());
    return body->lineAt(index).xToCursor(p.x());
}

std::optional<QPointF> MeetingDesktopTranscriptRowLayout::caretPoint(int position) const
{
    if (!body || body->lineCount() == 0)
        return std::nullopt;
    const QTextLine line = body->lineForTextPosition(std::clamp(position, 0, int(body->text().size())));
    if (!line.isValid())
        return std::nullopt;
    return bodyOrigin + QPointF(line.cursorToX(position), (line.lineNumber() + 0.5) * lineHeight);
}

// One box for each line the selection touches, each a full pitch high so that boxes on
// neighbouring lines meet without a gap.
std::vector<QRectF> MeetingDesktopTranscriptRowLayout::selectionBoxes(MeetingTranscriptTextSelection selection) const
{
    std::vector<QRectF> boxes;
    if (!body || !selection.isValid())
        return boxes;
    // The ends may come in either order.
    const int start = std::min(selection.start, selection.end);
    const int end = std::max(selection.start, selection.end);
    for (int i = 0; i < body->lineCount(); ++i) {
        const QTextLine line = body->lineAt(i);
        const int from = std::max(start, line.textStart());
        const int to = std::min(end, line.textStart() + line.textLength());
        if (from >= to)
            continue;
        const qreal x1 = line.cursorToX(from);
        const qreal x2 = line.cursorToX(to);
        // In right-to-left text a later position lies further left, so the smaller x is the box's
        // left side.
        boxes.emplace_back(bodyOrigin.x() + std::min(x1, x2), bodyOrigin.y() + i * lineHeight, std::abs(x2 - x1),
                           lineHeight);
    }
    return boxes;
}

// Works on visual lines, not on the whole text: Home and End stay within the wrapped line. Keys it
// doesn't handle, and rows without body lines, leave the caret where it is.
int MeetingDesktopTranscriptRowLayout::caretMovedTo(int caret, int key) const
{
    if (!body || body->lineCount() == 0)
        return caret;
    const int length = int(body->text().size());
    const QTextLine line = body->lineForTextPosition(std::clamp(caret, 0, length));
    if (!line.isValid())
        return caret;
    switch (key) {
    case Qt::Key_Home: return line.textStart();
    case Qt::Key_End: {
        // For a line from 0 to 20 with a space at 19, End gives 19: position 20 already belongs to
        // the next line, and the caret would jump down.
        const int end = line.textStart() + line.textLength();
        // Before the space the line wraps at, except on the last line.
        return end < length && end > line.textStart() && body->text().at(end - 1).isSpace() ? end - 1 : end;
    }
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // Up from the first line goes to the start of the text, Down from the last line to its
        // end.
        const int next = line.lineNumber() + (key == Qt::Key_Up ? -1 : 1);
        if (next < 0)
            return 0;
        if (next >= body->lineCount())
            return length;
        // Keeps the caret's x, read afresh from its present position. No column is remembered, so
        // after passing a short line the caret continues from that line's end.
        return body->lineAt(next).xToCursor(line.cursorToX(caret));
    }
    default: return caret;
    }
}

// --- line ----------------------------------------------------------------------

QString MeetingDesktopTranscriptLine::speakerLabel(const MeetingSegment &segment, const S &texts)
{
    const QString name = segment.speakerName.value_or(QString()).trimmed();
    if (!name.isEmpty())
        return name;
    return segment.speakerUnresolved ? texts.meetingSpeakerUnrecognized() : texts.meetingSpeakerRecognizing();
}

// A placeholder id gives the question mark even when a name is set. `soft` is optional and reports
// the same unknown state, which selects the avatar's tone.
QString MeetingDesktopTranscriptLine::avatarLetter(const MeetingSegment &segment, bool *soft)
{
    static const QRegularExpression placeholderId(QStringLiteral("^UserId-\\d+$"));
    const QString name = segment.speakerName.value_or(QString()).trimmed();
    const QString id = segment.speakerId.value_or(QString());
    const bool unknown = name.isEmpty() || placeholderId.match(id).hasMatch();
    if (soft)
        *soft = unknown;
    return unknown ? QStringLiteral("?") : nolkAvatarInitial(name).toUpper();
}

// A triangle wave between 0.3 and 1, with each dot a third of a cycle behind the one before. At
// 0.5 the first dot is at 1.0, the second at t = 0.17, which gives about 0.54, and the third at t
// = 0.84, about 0.52.
qreal MeetingDesktopTranscriptLine::dotOpacity(int index, qreal value)
{
    qreal t = value - 0.33 * index + 1;
    // Keeps only the fraction, so the wave repeats for phases past 1.
    t -= std::floor(t);
    const qreal level = t < 0.5 ? 2 * t : 2 * (1 - t);
    return 0.3 + 0.7 * level;
}

// Builds everything from the left: first the header parts, wrapped into runs, then the body
// beneath the last run, then the height. A right-to-left row is mirrored only at the end, so the
// steps before it need no case for direction, apart from the text's own alignment.
std::unique_ptr<MeetingDesktopTranscriptRowLayout>
MeetingDesktopTranscriptLine::layoutSegment(const MeetingSegment &segment, const MeetingDesktopTranscriptMetrics &m,
                                            int rowWidth, const S &texts, Qt::LayoutDirection direction)
{
    auto layout = std::make_unique<MeetingDesktopTranscriptRowLayout>();
    layout->rowWidth = rowWidth;
    layout->rightToLeft = direction == Qt::RightToLeft;
    layout->lineFrom = m.insetCard;
    layout->lineTo = rowWidth - m.pageGutter;
    layout->segmentId = segment.segmentId;
    layout->completed = segment.completed;
    layout->recognizing = segment.isSpeakerRecognizing();
    layout->showsDots = layout->recognizing;
    layout->isMark = segment.isMark;
    layout->avatarRect = QRectF(m.insetCard, m.insetControl, m.avatarEdge, m.avatarEdge);
    layout->avatarLetter = avatarLetter(segment, &layout->avatarSoft);
    layout->avatarUrl = segment.speakerAvatar.value_or(QString()).trimmed();

    // The header wraps its parts, each run centred vertically.
    const qreal left = m.contentLeft();
    const qreal width = m.contentWidth(rowWidth);
    struct Part {
        QRectF *rect;
        QSizeF size;
    };
    // Parts point at the boxes inside the heap-allocated layout, so the loop below writes
    // positions straight into it. Their order here is their order in the header.
    std::vector<Part> parts;
    layout->label = speakerLabel(segment, texts);
    parts.push_back({&layout->labelRect, {transcriptLineAdvance(m.labelFont, layout->label), m.labelLineHeight}});
    // Three dots with two gaps: 3 * 4 + 2 * 4 = 20 wide when the tight gap is 4.
    if (layout->showsDots)
        parts.push_back({&layout->dotsRect, {3 * kTranscriptDotEdge + 2 * m.inlineTight, kTranscriptDotEdge}});
    layout->startTime = segment.segmentStartTime;
    parts.push_back({&layout->timeRect, {transcriptLineAdvance(m.timeFont, layout->startTime), m.timeLineHeight}});
    if (segment.isMark) {
        layout->badgeText = texts.meetingMarkedLabel();
        parts.push_back({&layout->badgeRect,
                         {std::ceil(transcriptLineAdvance(m.badgeFont, layout->badgeText) + 2 * m.stackRelated + 1),
                          m.badgeHeight}});
    }
    qreal runTop = m.insetControl;
    qreal x = 0;
    qreal runHeight = 0;
    size_t runStart = 0;
    // Centres the parts of a finished run. It has to wait until the run is complete, because the
    // tallest part may be the last one.
    const auto closeRun = [&](size_t end) {
        for (size_t i = runStart; i < end; ++i)
            parts[i].rect->moveTop(runTop + (runHeight - parts[i].size.height()) / 2);
    };
    for (size_t i = 0; i < parts.size(); ++i) {
        const QSizeF size = parts[i].size;
        // In a width of 200, a label of 120 and a gap of 8 leave x at 128, so a time of 80 would
        // reach 208 and wraps. The test on x keeps a part wider than the row in its run instead of
        // opening an empty one before it.
        if (x > 0 && x + size.width() > width) {
            closeRun(i);
            runTop += runHeight + m.inlineTight;
            x = 0;
            runHeight = 0;
            runStart = i;
        }
        *parts[i].rect = QRectF(QPointF(left + x, runTop), size);
        x += size.width() + m.stackRelated;
        runHeight = std::max(runHeight, size.height());
    }
    closeRun(parts.size());
    const qreal headerBottom = runTop + runHeight;
    layout->labelText = transcriptLineStaticText(layout->label, m.labelFont);
    layout->timeText = transcriptLineStaticText(layout->startTime, m.timeFont);
    if (segment.isMark)
        layout->badgeStaticText = transcriptLineStaticText(layout->badgeText, m.badgeFont);

    layout->lineHeight = m.bodyLineHeight;
    // `paint` draws the text from this position on in the tail colour while the segment isn't
    // completed.
    layout->fixedLength = int(segment.fixedText.size());
    layout->body = std::make_unique<QTextLayout>(segment.displayText(), m.bodyFont);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Aligned to the leading edge, the right one in a mirrored row (a text
    // layout takes its alignment as visual).
    option.setTextDirection(direction);
    option.setAlignment(direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    layout->body->setTextOption(option);
    // Qt otherwise drops most of the shaping data when the layout ends, and would shape the text
    // again for drawing and caret queries.
    layout->body->setCacheEnabled(true);
    layout->body->beginLayout();
    for (int i = 0;; ++i) {
        QTextLine line = layout->body->createLine();
        if (!line.isValid())
            break;
        // The width comes first, since it decides which text falls on the line and so how high the
        // line is.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, i * m.bodyLineHeight + (m.bodyLineHeight - line.height()) / 2));
    }
    layout->body->endLayout();
    // A body without lines still takes up one, so the row doesn't collapse before text arrives.
    layout->bodyHeight = std::max(1, layout->body->lineCount()) * m.bodyLineHeight;
    layout->bodyOrigin = QPointF(left, headerBottom + m.stackRelated);
    // A short text leaves the avatar as the lowest part, and the row must enclose whichever
    // reaches further down.
    const qreal contentBottom = std::max(layout->avatarRect.bottom(), layout->bodyOrigin.y() + layout->bodyHeight);
    layout->height = int(std::ceil(contentBottom + m.insetControl));
    if (layout->rightToLeft) {
        // Laid out from the left, then seen from the right; the text aligns itself.
        for (QRectF *rect :
             {&layout->avatarRect, &layout->labelRect, &layout->dotsRect, &layout->timeRect, &layout->badgeRect})
            *rect = transcriptLineMirrored(*rect, rowWidth);
        // Moves the text column to the other side: in a 400 wide row, a column at 64 with a width
        // of 312 starts at 24.
        layout->bodyOrigin.setX(rowWidth - (left + width));
        layout->lineFrom = m.pageGutter;
        layout->lineTo = rowWidth - m.insetCard;
    }
    return layout;
}

// Places an icon and its text in the middle of the row with a rule on each side. The segment id
// stays empty and no body is made; `paint` tells a notice by the empty id.
std::unique_ptr<MeetingDesktopTranscriptRowLayout>
MeetingDesktopTranscriptLine::layoutNotice(const TranscriptFooterNotice &notice,
                                           const MeetingDesktopTranscriptMetrics &m, int rowWidth,
                                           Qt::LayoutDirection direction)
{
    auto layout = std::make_unique<MeetingDesktopTranscriptRowLayout>();
    layout->rowWidth = rowWidth;
    layout->rightToLeft = direction == Qt::RightToLeft;
    layout->noticeText = notice.text;
    layout->noticeIcon = notice.iconAsset;
    layout->noticePositive = notice.positive;
    const qreal left = m.insetCard;
    // Keeps at least one unit between the margins when the row is narrower than both together.
    const qreal right = std::max(left + 1, rowWidth - m.pageGutter);
    const qreal available = right - left;
    // The centre takes at most 80 % of the row, with its own padding.
    const qreal centreMax = available * 0.8;
    // With 400 available the centre may take 320; paddings of 8, an icon of 12 and a gap of 4
    // leave 288 for the text.
    const qreal textMax = std::max<qreal>(1, centreMax - 2 * m.stackRelated - m.noticeIconSize - m.inlineTight);
    // The box is tall enough never to limit the height. The wrapping flags match those used in
    // `paint`, so the text breaks where it was measured to.
    const QRectF textBounds
        = QFontMetricsF(m.noticeFont)
              .boundingRect(QRectF(0, 0, textMax, 1e6), Qt::TextWordWrap | Qt::AlignHCenter, notice.text);
    const qreal textHeight = std::max(m.noticeLineHeight, textBounds.height());
    const qreal contentHeight = std::max(m.noticeIconSize, textHeight);
    const qreal centreWidth = 2 * m.stackRelated + m.noticeIconSize + m.inlineTight + std::ceil(textBounds.width());
    const qreal centreLeft = left + (available - centreWidth) / 2;
    const qreal top = m.stackRelated;
    layout->noticeIconRect = QRectF(centreLeft + m.stackRelated, top + (contentHeight - m.noticeIconSize) / 2,
                                    m.noticeIconSize, m.noticeIconSize);
    // The width is rounded up, because a box even slightly narrower than the measured text could
    // make it wrap once more when painted.
    layout->noticeTextRect = QRectF(layout->noticeIconRect.right() + m.inlineTight,
                                    top + (contentHeight - textHeight) / 2, std::ceil(textBounds.width()), textHeight);
    layout->noticeLineY = top + contentHeight / 2;
    // The rules run from the margins to the centre's padding, which keeps them clear of the icon
    // and the text.
    layout->noticeLines[0] = {left, centreLeft};
    layout->noticeLines[1] = {centreLeft + centreWidth, right};
    layout->height = int(std::ceil(top + contentHeight + m.stackRelated));
    if (layout->rightToLeft) {
        // The icon after the text, the margins swapped.
        layout->noticeIconRect = transcriptLineMirrored(layout->noticeIconRect, rowWidth);
        layout->noticeTextRect = transcriptLineMirrored(layout->noticeTextRect, rowWidth);
        // Mirroring swaps the ends to keep from before to: 20 to 100 in a 400 wide row becomes 300
        // to 380.
        for (std::pair<qreal, qreal> &line : layout->noticeLines)
            line = {rowWidth - line.second, rowWidth - line.first};
    }
    return layout;
}

// Draws in row coordinates, so the painter's origin has to be at the row's top left. The layout
// must have been built with the same metrics, because the fonts set here have to match the
// prepared texts.
void MeetingDesktopTranscriptLine::paint(QPainter &painter, const MeetingDesktopTranscriptRowLayout &layout,
                                         const MeetingDesktopTranscriptMetrics &m,
                                         const MeetingDesktopTranscriptPaintState &state)
{
    const NolkColors &c = m.colors;
    // A notice returns early and so gets neither a focus ring nor a divider.
    if (layout.segmentId.isEmpty()) {
        painter.setPen(QPen(c.borderSubtle, 1));
        for (const auto &[from, to] : layout.noticeLines)
            painter.drawLine(QPointF(from, layout.noticeLineY), QPointF(to, layout.noticeLineY));
        NolkIcon::paint(painter, layout.noticeIconRect, layout.noticeIcon,
                        layout.noticePositive ? c.actionAccent : c.statusWarning, false);
        painter.setFont(m.noticeFont);
        painter.setPen(c.textSecondary);
        painter.drawText(layout.noticeTextRect, Qt::TextWordWrap | Qt::AlignHCenter | Qt::AlignVCenter,
                         layout.noticeText);
        return;
    }
    painter.drawImage(layout.avatarRect.topLeft(),
                      state.avatarPicture ? *state.avatarPicture
                                          : m.avatarImage(layout.avatarLetter, layout.avatarSoft,
                                                          painter.device()->devicePixelRatioF()));
    // An unrecognised speaker stays in the secondary colour even during the current turn.
    const QColor labelColor
        = layout.recognizing ? c.textSecondary : (state.isCurrentTurn ? c.actionAccent : c.textPrimary);
    painter.setFont(m.labelFont);
    painter.setPen(labelColor);
    transcriptLineDrawStatic(painter, layout.labelRect, layout.labelText, m.labelFontHeight);
    if (layout.showsDots) {
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < 3; ++i) {
            QColor dot = c.textSecondary;
            // Scales the colour's own alpha rather than replacing it, so a translucent theme
            // colour stays translucent.
            dot.setAlphaF(dot.alphaF() * dotOpacity(i, state.dotsPhase));
            painter.setBrush(dot);
            // The first dot at the leading edge.
            const qreal step = i * (kTranscriptDotEdge + m.inlineTight);
            const qreal x = layout.rightToLeft ? layout.dotsRect.right() - kTranscriptDotEdge - step
                                               : layout.dotsRect.left() + step;
            painter.drawEllipse(QRectF(x, layout.dotsRect.top(), kTranscriptDotEdge, kTranscriptDotEdge));
        }
        painter.setBrush(Qt::NoBrush);
    }
    painter.setFont(m.timeFont);
    painter.setPen(c.textTertiary);
    transcriptLineDrawStatic(painter, layout.timeRect, layout.timeText, m.timeFontHeight);
    if (layout.isMark) {
        const NolkToneColors tone = NolkToneColors::resolve(c, NolkTone::accent);
        // Limited to half the height, where the badge's ends become full half circles.
        const qreal radius = std::min(m.badgeRadius, layout.badgeRect.height() / 2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tone.background);
        painter.drawRoundedRect(layout.badgeRect, radius, radius);
        painter.setBrush(Qt::NoBrush);
        painter.setFont(m.badgeFont);
        painter.setPen(tone.foreground);
        transcriptLineDrawStatic(painter, layout.badgeRect, layout.badgeStaticText, m.badgeFontHeight, true);
    }
    if (layout.body) {
        QList<QTextLayout::FormatRange> formats;
        QColor base = state.isCurrentTurn ? c.textPrimary : c.textSecondary;
        // With 12 fixed characters out of 20, the range starts at 12 and is 8 long. Once the
        // segment is completed the whole text takes the base colour.
        if (!layout.completed && layout.fixedLength < layout.body->text().size()) {
            // The streaming tail in a weaker colour.
            QColor tail = c.textSecondary;
            if (!state.isCurrentTurn)
                tail.setAlphaF(tail.alphaF() * 0.85);
            QTextLayout::FormatRange range;
            range.start = layout.fixedLength;
            range.length = int(layout.body->text().size()) - layout.fixedLength;
            range.format.setForeground(tail);
            formats.append(range);
        }
        if (layout.completed && state.selection && state.selection->isValid()) {
            QTextLayout::FormatRange range;
            range.start = state.selection->start;
            // The ends must already be in order here, unlike in `selectionBoxes`; a reversed pair
            // would give a negative length.
            range.length = state.selection->end - state.selection->start;
            range.format.setBackground(c.backgroundSelection);
            formats.append(range);
        }
        painter.setPen(base);
        layout.body->draw(&painter, layout.bodyOrigin, formats);
        // A selection that isn't valid marks just the caret, drawn at its end position while the
        // row has focus.
        if (state.hasFocus && state.selection && !state.selection->isValid())
            layout.body->drawCursor(&painter, layout.bodyOrigin, state.selection->end, 1);
    }
    if (state.hasFocus) {
        painter.setPen(QPen(c.borderFocus, 1));
        // Reaches a tight gap beyond the content at both sides but stays 1 inside the row's top
        // and bottom, so neighbouring rows don't paint over it.
        painter.drawRoundedRect(QRectF(layout.lineFrom - m.inlineTight, 1,
                                       layout.lineTo - layout.lineFrom + 2 * m.inlineTight, layout.height - 2),
                                m.inlineTight, m.inlineTight);
    }
    if (!state.showDivider)
        return;
    painter.setPen(QPen(c.borderDefault, kTranscriptDividerWidth));
    // A pen is centred on its path, so half its width is taken off to keep the line inside the
    // row: in a height of 60 it runs at 59.75.
    const qreal bottom = layout.height - kTranscriptDividerWidth / 2;
    painter.drawLine(QPointF(layout.lineFrom, bottom), QPointF(layout.lineTo, bottom));
}

} // namespace nolk
