#pragma once

#include "app/theme/design_style/nolk_theme_types.h"
#include "app/widgets/business/minutes_editor/rich_text_editor_widget.h"

#include <QtGui/QColor>

#include <array>

class QPainter;
class QTextBlock;
class QWidget;

namespace nolk {

// Spacing of the minutes editor's chrome, from the theme's foundation.
struct MeetingMinutesEditorChromeMetrics final {
    static qreal sectionGapOf(const QWidget *context);
    static qreal toolbarInsetOf(const QWidget *context);
    static qreal toolbarHeightOf(const QWidget *context);
    static qreal toolbarGapOf(const QWidget *context);
    static qreal sectionTitleGapOf(const QWidget *context);
    static qreal iconSizeOf(const QWidget *context);
    static qreal controlSizeOf(const QWidget *context);
};

// How many of the block's ancestors are bulleted or numbered items.
int meetingMinutesListDepth(const QTextBlock &block);
// "N." of a numbered item: a run of numbered siblings counts on from its
// first item's "number" (else 1); the same form at every depth.
QString meetingMinutesNumberedListLabel(const QTextBlock &block);

// The bullet of a depth (disc, circle, square, again), `fontSize * 0.36`
// across, at the centre left of `box`.
struct MeetingMinutesUnorderedListMarker final {
    static void paint(QPainter &painter, const QRectF &box, int depth, const QColor &color, qreal fontSize);
};

// The text list markers are measured in: the body style, primary colour, line height 1.6.
NolkTextStyle meetingMinutesListIconTextStyle(const QWidget *context);

// The minutes editor's look of its text, caret and selection.
struct MeetingMinutesEditorStyle {
    NolkTextStyle text;
    // Headings of levels 1 to 6 and a quote's text, as the read-only minutes draw them.
    std::array<NolkTextStyle, 6> headings;
    NolkTextStyle quoteText;
    NolkTextStyle bold;
    QColor link;
    QString inlineCodeFamily;
    QColor inlineCodeBackground;
    QColor cursor;
    int cursorWidth = 2;
    QColor selection;
    QColor selectedText;
    // The list markers and the quote bar.
    NolkTextStyle listIcon;
    QColor quoteBar;
    qreal quoteBarWidth = 3;
    qreal quoteBarGap = 12;
};

MeetingMinutesEditorStyle meetingMinutesEditorStyle(const QWidget *context);
// The standard builders with the minutes bullets, numbers and quote bar.
RichTextBlockBuilders meetingMinutesBlockBuilders(const MeetingMinutesEditorStyle &style);
// The style's fonts and colours on the editor's view and on its document's
// kinds of text; the document's nodes stay as they are.
void applyMeetingMinutesEditorStyle(RichTextEditorWidget &editor, const MeetingMinutesEditorStyle &style);

} // namespace nolk
