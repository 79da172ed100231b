#pragma once

#include "runtime/ui/selection_area.h"

namespace nolk {

// Wraps views whose pieces copy as separate lines: their selected texts are
// joined with "\n", and with trailingLineBreak a selection that runs through
// the container's end adds one more, so the next container starts a line.
class LineBreakSelectionContainer : public SelectionContainer {
    Q_OBJECT
public:
    explicit LineBreakSelectionContainer(QWidget *child, bool trailingLineBreak = false, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }
    bool trailingLineBreak() const { return m_trailingLineBreak; }
    void setTrailingLineBreak(bool trailingLineBreak) { m_trailingLineBreak = trailingLineBreak; }

    QString joinSelected(const QStringList &contents, bool throughEnd) const override;

private:
    QWidget *m_child;
    bool m_trailingLineBreak;
};

} // namespace nolk
