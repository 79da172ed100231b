#pragma once

#include "app/services/meeting/recording/meeting_desktop_transcript_selection.h"
#include "app/theme/design_style/nolk_colors.h"

#include <QtCore/QHash>
#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtGui/QStaticText>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QPainter;
class QTextLayout;
class QWidget;

namespace nolk {

class S;
struct MeetingSegment;
struct TranscriptFooterNotice;

// The tokens a transcript row is laid out and painted with, read once per
// theme; and the cheap height estimate of a row not laid out yet.
struct MeetingDesktopTranscriptMetrics {
    static MeetingDesktopTranscriptMetrics of(const QWidget *themed);

    NolkColors colors;
    qreal insetCard = 16, pageGutter = 20, insetControl = 12, stackRelated = 8, inlineTight = 4;
    qreal avatarEdge = 34;
    qreal badgeRadius = 12;
    QFont bodyFont, labelFont, timeFont, badgeFont, noticeFont, avatarFont;
    qreal bodyLineHeight = 22, labelLineHeight = 22, timeLineHeight = 16, noticeLineHeight = 16;
    // The fonts' own line heights, to centre a line of them in its box.
    qreal labelFontHeight = 20, timeFontHeight = 14, badgeFontHeight = 14;
    qreal badgeHeight = 24;
    qreal noticeIconSize = 12;
    qreal narrowCharWidth = 7, wideCharWidth = 14;
    const QWidget *themed = nullptr;
    mutable QHash<QString, QImage> avatarImages;
    mutable QHash<QString, QImage> avatarPictures;

    qreal contentLeft() const { return insetCard + avatarEdge + stackRelated; }
    // The letter avatar drawn once per letter and tone, then blitted.
    const QImage &avatarImage(const QString &letter, bool soft, qreal devicePixelRatio) const;
    // A speaker's picture cut to the avatar's circle once per URL, then blitted.
    const QImage &avatarPicture(const QString &url, const QImage &picture, qreal devicePixelRatio) const;
    const QImage *madeAvatarPicture(const QString &url, qreal devicePixelRatio) const;
    qreal contentWidth(int rowWidth) const;
    int estimateSegmentHeight(const MeetingSegment &segment, int rowWidth) const;
    int estimateNoticeHeight(const TranscriptFooterNotice &notice, int rowWidth) const;
};

// One laid-out row: a segment line (avatar, header, body) or a timeline
// notice, in the row's own coordinates.
struct MeetingDesktopTranscriptRowLayout {
    MeetingDesktopTranscriptRowLayout();
    ~MeetingDesktopTranscriptRowLayout();

    int height = 0;
    int rowWidth = 0;
    // Mirrored: the avatar and the header's start on the right, the text aligned right.
    bool rightToLeft = false;
    // Where the divider and the focus ring run.
    qreal lineFrom = 0;
    qreal lineTo = 0;
    QString segmentId; // empty for a notice
    bool completed = false;
    bool showsDots = false;
    bool isMark = false;
    bool recognizing = false;
    // segment
    QRectF avatarRect;
    QString avatarLetter;
    bool avatarSoft = false;
    QString avatarUrl; // trimmed; empty for the letter alone
    QString label;
    QRectF labelRect;
    // The header's texts shaped once with the layout, not at every paint.
    QStaticText labelText, timeText, badgeStaticText;
    QRectF dotsRect;
    QString startTime;
    QRectF timeRect;
    QString badgeText;
    QRectF badgeRect;
    QPointF bodyOrigin;
    std::unique_ptr<QTextLayout> body;
    int fixedLength = 0;
    qreal lineHeight = 0;
    qreal bodyHeight = 0;
    // notice
    QString noticeText;
    QString noticeIcon;
    bool noticePositive = false;
    QRectF noticeIconRect;
    QRectF noticeTextRect;
    qreal noticeLineY = 0;
    // The two dividers either side of the centre, as (from, to).
    std::pair<qreal, qreal> noticeLines[2] {};

    QRectF bodyRect() const;
    // The text position nearest to a point of the row (clamped into the text).
    int positionAt(QPointF point) const;
    // The middle of the line at a position, in row coordinates.
    std::optional<QPointF> caretPoint(int position) const;
    // One box per line the selection covers, in row coordinates.
    std::vector<QRectF> selectionBoxes(MeetingTranscriptTextSelection selection) const;
    // The caret after Home, End, Up or Down within the text.
    int caretMovedTo(int caret, int key) const;
};

struct MeetingDesktopTranscriptPaintState {
    bool isCurrentTurn = false;
    bool hasFocus = false;
    std::optional<MeetingTranscriptTextSelection> selection;
    qreal dotsPhase = 0;
    // The translation tab's lines have no divider of their own.
    bool showDivider = true;
    // The speaker's picture in its circle; the letter avatar while there is none.
    const QImage *avatarPicture = nullptr;
};

// A transcript line: the speaker avatar and a header (speaker label, the
// recognising dots, start time, "Marked") over the segment's text; and the
// timeline notice between lines.
struct MeetingDesktopTranscriptLine final {
    static constexpr std::chrono::milliseconds kDotsPeriod {900};

    static QString speakerLabel(const MeetingSegment &segment, const S &texts);
    // The letter of the fallback avatar; "?" for a missing name or a placeholder id.
    static QString avatarLetter(const MeetingSegment &segment, bool *soft);
    static std::unique_ptr<MeetingDesktopTranscriptRowLayout>
    layoutSegment(const MeetingSegment &segment, const MeetingDesktopTranscriptMetrics &metrics, int rowWidth,
                  const S &texts, Qt::LayoutDirection direction = Qt::LeftToRight);
    static std::unique_ptr<MeetingDesktopTranscriptRowLayout>
    layoutNotice(const TranscriptFooterNotice &notice, const MeetingDesktopTranscriptMetrics &metrics, int rowWidth,
                 Qt::LayoutDirection direction = Qt::LeftToRight);
    static void paint(QPainter &painter, const MeetingDesktopTranscriptRowLayout &layout,
                      const MeetingDesktopTranscriptMetrics &metrics, const MeetingDesktopTranscriptPaintState &state);
    // The opacity of dot i for an animation value in [0, 1).
    static qreal dotOpacity(int index, qreal value);
};

} // namespace nolk
