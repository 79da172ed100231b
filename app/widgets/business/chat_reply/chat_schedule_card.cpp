/*
 * Draws a card of calendar entries and runs their confirmation. The constructor builds the widgets
 * once from the data; after that refresh() derives labels, icons, strike-through and button state
 * from the data, m_running and m_confirmed. A press goes through confirmRow(), which marks the row
 * as running, awaits the callback and refreshes again with the answer. Hover takes a separate
 * path: eventFilter() records the row, and paintEvent() tints it beneath the child widgets before
 * drawing the outline around m_box.
 */
#include "app/widgets/business/chat_reply/chat_schedule_card.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/chat/chat_reply_formats.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_semantics.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "runtime/async/spawn.h"

#include <QtCore/QEvent>
#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kScheduleCardTag = u"ChatScheduleCard";
constexpr qreal kTileEdge = 36;
const QString kCheckIcon = u"assets/icons/nolk/feedback-check.svg"_s;

struct StatusTexts {
    QString cardLabel;
    QString confirm;
    QString done;
};

// The switch has no default, so a compiler can warn when a status is added. States that break out
// share the create wording; query has its own card label but reuses the create button texts, which
// stay unseen because a query card gets no buttons.
StatusTexts statusTexts(const S &texts, ChatScheduleCardStatus status)
{
    switch (status) {
    case ChatScheduleCardStatus::pendingUpdate:
    case ChatScheduleCardStatus::updated:
        return {texts.chatScheduleCardModify(), texts.chatScheduleConfirmModify(), texts.chatScheduleUpdated()};
    case ChatScheduleCardStatus::pendingDelete:
        return {texts.chatScheduleCardDelete(), texts.chatScheduleConfirmDelete(), texts.chatScheduleDeleted()};
    case ChatScheduleCardStatus::query:
        return {texts.chatScheduleCardQuery(), texts.chatScheduleConfirmCreate(), texts.chatScheduleCreated()};
    case ChatScheduleCardStatus::notCreated:
    case ChatScheduleCardStatus::created:
    case ChatScheduleCardStatus::completed: break;
    }
    return {texts.chatScheduleCardCreate(), texts.chatScheduleConfirmCreate(), texts.chatScheduleCreated()};
}

QString uiLocaleTag()
{
    // QLocale joins language and territory with an underscore, so "en_US" becomes "en-US" here.
    return QLocale().name().replace(u'_', u'-');
}

// The calendar tile at the start of a row.
class ScheduleTile final : public QWidget {
public:
    ScheduleTile() { setFixedSize(int(kTileEdge), int(kTileEdge)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        nolkPaintRoundedBox(this, nolk(this).backgroundSubtle, std::nullopt, nolkShape(this).controlDefault());
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Centres the icon in the tile: an icon edge of 16 would leave (36 - 16) / 2 = 10 on each
        // side.
        const qreal e = nolkIconSize(this).inlineSize();
        NolkIcon::paint(painter, QRectF((width() - e) / 2, (height() - e) / 2, e, e),
                        u"assets/icons/nolk/nav-calendar.svg"_s, nolk(this).textSecondary, false);
    }
};

} // namespace

ChatScheduleCard::ChatScheduleCard(ChatScheduleCardData data, ChatScheduleCardConfirm confirm, bool actionable,
                                   QWidget *parent)
    : QWidget(parent)
    , m_data(std::move(data))
    , m_confirm(std::move(confirm))
    , m_actionable(actionable)
{
    setObjectName(kKey.toString());
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Returning here leaves m_box null and m_rows empty, so later code must not assume either is
    // filled; refresh() and paintEvent() test m_box for this reason.
    if (m_data.items.isEmpty()) {
        // A card without entries is drawn as nothing.
        outer->setSpacing(0);
        hide();
        return;
    }
    const S texts = S::of(this);
    const NolkSpaceMetrics space = nolkSpace(this);
    const StatusTexts labels = statusTexts(texts, m_data.status);
    nolkSetAccessibleRole(this, QAccessible::Grouping);
    setAccessibleName(labels.cardLabel);

    m_box = new QWidget;
    outer->addWidget(m_box);
    // This gap lies below m_box and thus outside the outline, which follows the geometry of m_box
    // and not that of the card.
    outer->addSpacing(int(space.stackRelated()));
    auto *boxRow = new QHBoxLayout(m_box);
    const int pad = int(space.insetControl());
    // With several actionable rows the left padding moves from the box into each row (rowPad
    // below), so the hover wash can reach the left edge of the box while the text keeps its
    // indent.
    boxRow->setContentsMargins(multiRow() ? 0 : pad, int(space.inlineTight()), pad, int(space.inlineTight()));
    boxRow->setSpacing(int(space.insetControl()));
    auto *rows = new QVBoxLayout;
    rows->setSpacing(0);
    boxRow->addLayout(rows, 1);

    const qreal rowPad = multiRow() ? space.insetControl() : 0;
    const qreal gap = space.insetControl();
    const QString tag = uiLocaleTag();
    for (int i = 0; i < m_data.items.size(); ++i) {
        const ChatScheduleCardItem &item = m_data.items.at(i);
        if (i > 0) {
            // Under the text, past the tile and its gap.
            auto *divider = new NolkDivider(Qt::Horizontal);
            auto *inset = new QHBoxLayout;
            // If insetControl were 12, the divider would start at 12 + 36 + 12 = 60 in a multi-row
            // card and at 0 + 36 + 12 = 48 in a query list, where rowPad is 0.
            inset->setContentsMargins(int(rowPad + kTileEdge + gap), 0, 0, 0);
            inset->addWidget(divider);
            rows->addLayout(inset);
        }
        Row row;
        row.row = new QWidget;
        row.row->setObjectName(kRowKeyPrefix + QString::number(i));
        row.row->setMinimumHeight(int(nolkControlHeight(NolkControlSize::lg)));
        row.row->installEventFilter(this);
        auto *line = new QHBoxLayout(row.row);
        line->setContentsMargins(int(rowPad), 0, int(rowPad), 0);
        line->setSpacing(int(gap));
        line->addWidget(new ScheduleTile, 0, Qt::AlignVCenter);
        auto *lines = new QVBoxLayout;
        lines->setSpacing(0);
        // Equal stretches above and below keep the text centred against the tile, whether or not
        // there is a time line.
        lines->addStretch(1);
        row.title = new NolkText(item.title, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::semibold);
        row.title->setMaxLines(1);
        row.title->setEllipsis(true);
        lines->addWidget(row.title);
        // An empty range adds no label and leaves row.time null, which refresh() has to check.
        if (const QString range = formatScheduleTimeRange(texts, item.startTime, item.endTime, tag); !range.isEmpty()) {
            row.time = new NolkText(range, NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::regular);
            row.time->setMaxLines(1);
            row.time->setEllipsis(true);
            lines->addWidget(row.time);
        }
        lines->addStretch(1);
        line->addLayout(lines, 1);
        if (multiRow()) {
            row.button = makeButton(i);
            line->addWidget(row.button, 0, Qt::AlignVCenter);
        }
        rows->addWidget(row.row);
        m_rows.append(row);
    }
    // A single entry has its button beside the column of rows instead of inside the row. Index 0
    // exists because an empty card returned earlier.
    if (!multiRow() && m_data.status != ChatScheduleCardStatus::query) {
        m_rows[0].button = makeButton(0);
        boxRow->addWidget(m_rows[0].button, 0, Qt::AlignVCenter);
    }
    // Must come after the buttons are made: makeButton() gives them an empty label, and refresh()
    // fills in text, icon and usability.
    refresh();
}

bool ChatScheduleCard::multiRow() const
{
    // Two entries to create count as multi-row, while five queried ones do not. This one answer
    // decides padding, button placement and hover tracking together.
    return m_data.items.size() >= 2 && m_data.status != ChatScheduleCardStatus::query;
}

bool ChatScheduleCard::isSettled(int index) const
{
    // An entry is settled when it was confirmed in this view or when the data already says so. The
    // range check guards at(), which must not be given an index outside the list.
    return m_confirmed.contains(index)
        || (index >= 0 && index < m_data.items.size() && m_data.isConfirmed(m_data.items.at(index)));
}

NolkButton *ChatScheduleCard::makeButton(int index)
{
    auto *button = new NolkButton(QString());
    button->setObjectName(kActionKeyPrefix + QString::number(index));
    button->setVariant(NolkButtonVariant::secondary);
    button->setSize(NolkControlSize::xs);
    button->setWeight(NolkTextWeight::semibold);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setOnPressed([this, index] { confirmRow(index); });
    return button;
}

void ChatScheduleCard::confirmRow(int index)
{
    // m_running is an optional, so this tests whether any row is running; a running row 0 blocks
    // as well.
    if (!m_actionable || m_running || !m_confirm || isSettled(index))
        return;
    // Set before the callback is invoked, so a second press arriving meanwhile is turned away by
    // the guard above.
    m_running = index;
    refresh();
    const QPointer<ChatScheduleCard> self(this);
    // The lambda captures nothing and takes its state as parameters, because parameters are kept
    // in the coroutine frame while captures would die with the temporary lambda at the first
    // suspension. The card can be destroyed during the wait, hence the QPointer.
    spawn(kScheduleCardTag, u"confirm"_s,
          [](QPointer<ChatScheduleCard> card, QCoro::Task<bool> confirming, int row) -> QCoro::Task<> {
              const bool confirmed = co_await std::move(confirming);
              if (!card)
                  co_return;
              // Cleared for either answer. After false the row is not added to m_confirmed, so it
              // returns to its confirm label and can be pressed again.
              card->m_running.reset();
              if (confirmed)
                  card->m_confirmed.insert(row);
              card->refresh();
          }(self, m_confirm(m_data.items.at(index)), index));
}

void ChatScheduleCard::refresh()
{
    const StatusTexts labels = statusTexts(S::of(this), m_data.status);
    const bool strike = m_data.status == ChatScheduleCardStatus::pendingDelete;
    for (int i = 0; i < m_rows.size(); ++i) {
        const Row &row = m_rows.at(i);
        const bool settled = isSettled(i);
        // Only a deletion strikes text out, and only once settled: with row 0 of two deletions
        // confirmed, its title and time are struck while row 1 stays plain.
        row.title->setDecoration(false, strike && settled);
        if (row.time)
            row.time->setDecoration(false, strike && settled);
        if (!row.button)
            continue;
        row.button->setLabel(settled ? labels.done : labels.confirm);
        row.button->setLeadingIcon(settled ? kCheckIcon : QString());
        // An empty optional never equals an index, so no button shows loading when nothing runs.
        row.button->setLoading(m_running == i);
        row.button->setUsable(m_actionable && m_confirm && !settled && m_running != i);
    }
    update();
    if (m_box)
        m_box->update();
}

// Watches the row widgets for enter and leave, and passes each event on to the base class so the
// rows still receive it.
bool ChatScheduleCard::eventFilter(QObject *watched, QEvent *event)
{
    if (multiRow() && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        for (int i = 0; i < m_rows.size(); ++i) {
            if (m_rows.at(i).row != watched)
                continue;
            // Leaving any row clears the mark.
            if (event->type() == QEvent::Enter)
                m_hovered = i;
            else
                m_hovered.reset();
            update();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ChatScheduleCard::paintEvent(QPaintEvent *)
{
    if (!m_box)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const NolkColors c = nolk(this);
    const qreal radius = nolkShape(this).containerCard();
    // Half a pixel inward puts the 1 wide pen fully inside the box: the left edge at 0.5 is
    // stroked from 0 to 1.
    const QRectF box = QRectF(m_box->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A settled row has nothing left to confirm and gets no wash. The index is valid because
    // eventFilter() takes it from m_rows, which does not change after construction.
    if (m_hovered && !isSettled(*m_hovered)) {
        QColor wash = c.textPrimary;
        wash.setAlphaF(0.03f);
        // The row's geometry is relative to m_box, while the painter works in card coordinates.
        const QRect row = m_rows.at(*m_hovered).row->geometry().translated(m_box->pos());
        painter.save();
        QPainterPath clip;
        clip.addRoundedRect(box, radius, radius);
        // Keeps the wash of the first and last row inside the rounded corners. The restore below
        // lifts the clip again so that it does not trim the outline.
        painter.setClipPath(clip);
        painter.fillRect(row, wash);
        painter.restore();
    }
    painter.setPen(QPen(c.borderDefault, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, radius, radius);
}

} // namespace nolk
