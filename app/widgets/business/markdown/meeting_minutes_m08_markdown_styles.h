#pragma once

#include "app/theme/design_style/nolk_colors.h"
#include "app/theme/design_style/nolk_foundation.h"
#include "app/theme/design_style/nolk_theme_types.h"

#include <array>

class QWidget;

namespace nolk {

// Which sides of a table cell carry the 1-pixel divider; the outer frame is the table surface's.
struct MeetingMinutesTableCellBorder {
    bool right = false;
    bool bottom = false;
    friend bool operator==(const MeetingMinutesTableCellBorder &, const MeetingMinutesTableCellBorder &) = default;
};

// The current theme's colours and foundation, as the minutes editor reads them.
struct MeetingMinutesM08EditorTokens {
    NolkColors colors;
    NolkFoundation foundation;
    static MeetingMinutesM08EditorTokens of(const QWidget *context);

    QColor divider() const { return colors.borderDefault; }
    // Right except in the last column, bottom except in the last row.
    static MeetingMinutesTableCellBorder tableCellBorder(int columnCount, int column, int rowCount, int row)
    {
        return {column + 1 != columnCount, row + 1 != rowCount};
    }
};

// What the markdown views of a reply or of minutes are drawn with.
struct NolkMarkdownConfig {
    struct Heading {
        NolkTextStyle style;
        qreal topPadding = 0;
    };
    std::array<Heading, 6> headings;
    NolkTextStyle paragraph;
    NolkTextStyle inlineCode;
    QColor inlineCodeBackground;
    struct CodeBlock {
        qreal padding = 0;
        QColor background, border;
        qreal radius = 0;
        NolkTextStyle text;
        // The syntax colours, by CodeHighlightKind: the a11y-light theme in every brightness.
        std::array<QColor, 6> highlight;
    } codeBlock;
    struct Quote {
        QColor sideColor;
        qreal sideWidth = 0;
        QColor textColor;
        qreal paddingLeft = 0;
    } quote;
    NolkTextStyle link;
    struct Rule {
        qreal thickness = 1;
        QColor color;
    } rule;
    struct List {
        qreal marginLeft = 18;
        qreal marginBottom = 0;
    } list;
    // Task items: the box icon's size and colour.
    struct Checkbox {
        qreal size = 18;
        QColor color;
    } checkbox;
    // Tables: inner lines, head row, cell styles and padding.
    struct Table {
        QColor border;
        QColor headerBackground;
        NolkTextStyle headerText;
        NolkTextStyle bodyText;
        qreal cellPadding = 0;
        QColor chromeBackground;
        qreal chromeRadius = 6;
    } table;
    // The selection's highlight on text.
    QColor selectionBackground, selectionForeground;
};

// The minutes look (design M08) that chat replies share.
struct MeetingMinutesM08MarkdownStyles final {
    static NolkTextStyle body(const QWidget *context);
    static NolkTextStyle heading(const QWidget *context, int level);
    static NolkTextStyle strong(const QWidget *context);
    static NolkTextStyle blockquoteText(const QWidget *context);
    static NolkTextStyle codeBlockTextStyle(const QWidget *context);
    static NolkTextStyle inlineCodeStyle(const QWidget *context);
    static qreal blockquotePadding(const QWidget *context);
    // Headings, paragraph, inline code, code block, quote, link, rule and
    // list margins; the rest of the config keeps its defaults.
    static NolkMarkdownConfig markdownWidgetConfigs(const QWidget *context);
};

} // namespace nolk
