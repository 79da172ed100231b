/*
 * Splits minutes markdown into blocks once, at construction, and stacks one child view per block:
 * text goes to the chat renderer, tables to a framed table widget. An explicit left or right
 * alignment is laid over the rendered documents afterwards, and again after a theme or language
 * change. A text block remembers the theme it was built under and has its view refreshed if it is
 * shown under another.
 */
#include "app/widgets/business/meeting_minutes_markdown.h"

#include "app/services/meeting/minutes/meeting_minutes_read_blocks.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/business/markdown/chat_markdown.h"
#include "app/widgets/business/meeting_minutes_table.h"
#include "runtime/ui/selection_area.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Every text piece of the rendered view takes the alignment; the renderer
// builds its pieces anew on a theme change, so this runs again after it.
void alignPieces(QWidget *view, Qt::Alignment alignment)
{
    for (SelectableText *piece : view->findChildren<SelectableText *>()) {
        QTextCursor cursor(piece->document());
        cursor.select(QTextCursor::Document);
        QTextBlockFormat format;
        format.setAlignment(alignment);
        // Merging changes the alignment alone and keeps the other block properties the renderer
        // set, such as margins.
        cursor.mergeBlockFormat(format);
        piece->update();
    }
}

// A child of the view it watches, so it goes when the view goes; creating one with new is enough
// and nobody has to keep the pointer.
class AlignmentKeeper final : public QObject {
public:
    AlignmentKeeper(QWidget *view, Qt::Alignment alignment)
        : QObject(view)
        , m_view(view)
        , m_alignment(alignment)
    {
        view->installEventFilter(this);
        alignPieces(view, alignment);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The filter sees the event before the view has handled it, so the new pieces do not exist
        // yet. The zero timer waits for the event loop, and with this as its context the call is
        // dropped if the keeper is gone by then.
        if (watched == m_view && (nolkIsThemeEvent(event) || event->type() == QEvent::LanguageChange))
            QTimer::singleShot(0, this, [this] { alignPieces(m_view, m_alignment); });
        return false;
    }

private:
    QWidget *m_view;
    Qt::Alignment m_alignment;
};

} // namespace

MeetingMinutesAlignedMarkdownText::MeetingMinutesAlignedMarkdownText(const QString &markdown,
                                                                     MeetingMinutesTextAlign align, QWidget *parent)
    : QWidget(parent)
    , m_align(align)
    , m_view(new ChatMarkdown(meetingMinutesInlineFormulasForChat(markdown), true, this))
{
    setObjectName(u"meeting-minutes-text"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    m_builtFor = NolkThemeScope::of(this);
    // Other alignments get no keeper and leave the text where the renderer put it.
    if (align == MeetingMinutesTextAlign::right)
        new AlignmentKeeper(m_view, Qt::AlignRight);
    else if (align == MeetingMinutesTextAlign::left)
        new AlignmentKeeper(m_view, Qt::AlignLeft);
}

bool MeetingMinutesAlignedMarkdownText::event(QEvent *event)
{
    // Built and laid out before its tree joined a window, the text took another theme: shown, it takes the window's.
    if (event->type() == QEvent::Show && NolkThemeScope::of(this) != m_builtFor) {
        m_builtFor = NolkThemeScope::of(this);
        QEvent changed(nolkThemeChangeEventType());
        // Sent to the view itself, so it also passes the keeper's filter and the alignment follows
        // the refreshed text.
        QCoreApplication::sendEvent(m_view, &changed);
    }
    return QWidget::event(event);
}

MeetingMinutesMarkdown::MeetingMinutesMarkdown(const QString &markdown, QWidget *parent)
    : QWidget(parent)
    , m_markdown(markdown)
{
    setObjectName(u"meeting-minutes-markdown"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(nolkSpace(this).stackRelated()));
    const QList<MeetingMinutesReadBlock> blocks = parseMeetingMinutesReadBlocks(markdown);
    for (const MeetingMinutesReadBlock &block : blocks) {
        QWidget *view = nullptr;
        if (const auto *text = std::get_if<MeetingMinutesReadTextBlock>(&block)) {
            view = new MeetingMinutesAlignedMarkdownText(text->markdown, text->align, this);
        } else {
            // A block that is not text is taken to be a table; with a third kind std::get would
            // throw here. The table is made without a parent because the surface adopts it.
            const auto &table = std::get<MeetingMinutesReadTableBlock>(block);
            view = new MeetingMinutesTableSurface(new MeetingMinutesTable(table.table), &NolkColors::backgroundSurface,
                                                  this);
        }
        m_views.append(view);
        column->addWidget(view);
    }
    if (blocks.isEmpty())
        setFixedHeight(0);
}

} // namespace nolk
