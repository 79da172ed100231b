#pragma once

#include "app/services/calendar/entry/schedule_markdown.h"
#include "app/widgets/base/nolk_semantics.h"
#include "app/widgets/base/nolk_text.h"

#include <QtWidgets/QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace nolk {

// A schedule's markdown text as plain runs in a text style of the kit: each
// "\n" a hard break, strong runs in `weight` (semibold when none), blocks
// `blockGap` apart. Not selectable; read by a screen reader as its text.
class ScheduleMarkdownText final : public QWidget, public NolkSemanticsSource {
    Q_OBJECT
public:
    ScheduleMarkdownText(QString text, NolkTextVariant variant, std::optional<NolkTextWeight> weight = std::nullopt,
                         QWidget *parent = nullptr);
    ~ScheduleMarkdownText() override;

    void setLineHeight(qreal factor);
    void setBlockGap(qreal gap);
    void setTextTone(NolkTextTone tone);
    // The style the text is drawn in, line height included.
    NolkTextStyle paragraphStyle() const;

    const QString &text() const { return m_text; }
    const QList<ScheduleMarkdownBlock> &blocks() const { return m_blocks; }
    // The runs' texts with blocks on lines of their own.
    QString plainText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    NolkSemantics semantics() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

protected:
    bool event(QEvent *event) override;

private:
    struct Laid;
    // The blocks laid out at `width`, kept for the last few widths asked:
    // layouts ask a height again and again while they settle.
    const Laid &laidOut(qreal width) const;
    void dropLayouts();

    QString m_text;
    QList<ScheduleMarkdownBlock> m_blocks;
    NolkTextVariant m_variant;
    std::optional<NolkTextWeight> m_weight;
    NolkTextTone m_tone = NolkTextTone::primary;
    qreal m_lineHeight = 1.6;
    qreal m_blockGap = 0;
    mutable std::vector<std::unique_ptr<Laid>> m_laid; // most recent first
};

} // namespace nolk
