/*
 * Stacks one optional child without margins and joins the selected texts of the pieces inside it
 * line by line.
 */
#include "app/widgets/business/markdown/line_break_selection_container.h"

#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {

LineBreakSelectionContainer::LineBreakSelectionContainer(QWidget *child, bool trailingLineBreak, QWidget *parent)
    : SelectionContainer(parent)
    , m_child(child)
    , m_trailingLineBreak(trailingLineBreak)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);
}

QString LineBreakSelectionContainer::joinSelected(const QStringList &contents, bool throughEnd) const
{
    QString text = contents.join(u'\n');
    // A text that already ends in a newline gets no second one, while an empty one still becomes a
    // single newline.
    if (m_trailingLineBreak && throughEnd && !text.endsWith(u'\n'))
        text.append(u'\n');
    return text;
}

} // namespace nolk
