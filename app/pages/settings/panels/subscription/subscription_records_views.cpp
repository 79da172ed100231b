/*
 * Lists the usage of one ability and the billing orders, each in a view that rebuilds its content
 * whenever a watched provider changes. The usage view makes its rows in a single pass. The billing
 * view adds filter chips and invoice actions, and spreads long lists over several turns of the
 * event loop: rebuild() shows the first part, timers append the rest, and the replaced list is
 * taken apart in steps as well. A generation counter ties those timers to the rebuild that started
 * them. Pressing a chip just writes the filter provider; the new list then arrives through the
 * listener.
 */
#include "app/pages/settings/panels/subscription/subscription_records_views.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/billing/billing_dialog_parts.h"
#include "app/pages/meeting/record/meeting_record_wrap_layout.h"
#include "app/providers/settings/billing_providers.h"
#include "app/services/billing/billing_formatters.h"
#include "app/services/billing/billing_invoice.h"
#include "app/theme/nolk_theme_context.h"
#include "app/utils/display_helpers.h"
#include "app/widgets/base/nolk_chip.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "app/widgets/business/settings_panel_widgets.h"

#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Height of the gap between usage rows; doubled, to 16, it also separates the price from the
// invoice word in a billing record.
constexpr int kRecordRowGap = 8;
constexpr int kStatePadding = 24;
constexpr qreal kEmptyTextWidth = 240;
// Records built, or let go, in one turn of the event loop: the first part fills the view.
constexpr qsizetype kRecordsPerTurn = 24;
// Larger than the building step, so a retired list is let go in fewer turns than it took to fill.
constexpr int kRetiredPerTurn = 48;

// A centred secondary text with room above and below.
NolkText *centredNote(const QString &text, const QString &key)
{
    auto *note = new NolkText(text, NolkTextVariant::body, NolkTextTone::secondary, NolkTextWeight::regular);
    note->setObjectName(key);
    note->setTextAlign(Qt::AlignHCenter);
    note->setContentsMargins(0, kStatePadding, 0, kStatePadding);
    return note;
}

// None stands for "all"; a type other than points falls to the subscription label.
QString filterLabel(const S &s, std::optional<BillingProductType> type)
{
    if (!type)
        return s.subscriptionFilterAll();
    return *type == BillingProductType::points ? s.subscriptionFilterPoints() : s.subscriptionFilterSubscription();
}

// These keys become the chips' object names. rebuild() finds the focused chip again by this name,
// so a key has to be distinct and stay the same from one rebuild to the next.
QString filterKey(std::optional<BillingProductType> type)
{
    if (!type)
        return u"billing-filter-all"_s;
    return *type == BillingProductType::points ? u"billing-filter-points"_s : u"billing-filter-subscription"_s;
}

QWidget *usageRecordRow(const S &s, BillingAbilityCode ability, const UsageRecord &record)
{
    auto *inner = new QWidget;
    auto *row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    auto *title = new NolkText(record.title, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::regular);
    title->setObjectName(u"usage-record-title"_s);
    texts->addWidget(title);
    // Time and amount are kept in locals because they are used twice, on screen and in the
    // accessible name, which therefore cannot drift apart.
    const QString time = formatUsageRecordTime(record.occurTime);
    auto *when = new NolkText(time, NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::regular);
    when->setObjectName(u"usage-record-time"_s);
    texts->addWidget(when);
    row->addLayout(texts, 1);
    const QString amount = formatUsageRecordAmount(s, ability, record.usedValue);
    auto *used = new NolkText(amount, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::semibold);
    used->setObjectName(u"usage-record-amount"_s);
    row->addWidget(used, 0, Qt::AlignVCenter);
    auto *box = new NolkSurface(NolkSurfaceVariant::outline, inner);
    box->setObjectName(u"usage-record"_s);
    // Read as one line: what, when, how much.
    box->setAccessibleName(QStringList {record.title, time, amount}.join(u", "_s));
    // The row does nothing when pressed; Tab focus lets a keyboard user move through the records.
    box->setFocusPolicy(Qt::TabFocus);
    return box;
}

} // namespace

// Month, day and 24-hour time without the year: 5 March, 2:07 in the afternoon, gives "03/05
// 14:07". A value that yields no date becomes a dash, so the line is not left blank.
QString formatUsageRecordTime(qint64 ms)
{
    const std::optional<QDateTime> at = billingDateTimeOf(ms);
    if (!at)
        return u"—"_s;
    return at->toString(u"MM/dd HH:mm"_s);
}

// For meeting recording the value is a count of seconds and is shown as a duration without a sign.
// For other abilities it is an amount taken off, so 50 reads "-50".
QString formatUsageRecordAmount(const S &s, BillingAbilityCode ability, qint64 usedValue)
{
    if (ability == BillingAbilityCode::meetingRecording)
        return formatArchiveDurationSec(s, usedValue);
    return u"-"_s + formatBillingGroupedInt(usedValue);
}

UsageRecordsView::UsageRecordsView(ProviderContainer *container, BillingAbilityCode ability, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_ability(ability)
{
    setObjectName(u"usage-records-view"_s);
    m_layout = billingColumn(this);
    // The provider is keyed by ability, so this view listens to the records of its own ability and
    // rebuild() reads with the same key.
    if (m_container)
        m_watching
            = m_container->listen(usageRecordsProvider(m_ability), [this](const auto &, const auto &) { rebuild(); });
    rebuild();
}

// Swaps the whole content. m_rows points into the old widget and is emptied along with it.
void UsageRecordsView::rebuild()
{
    const S s = S::of(this);
    delete m_content.data();
    m_rows.clear();
    using Value = AsyncValue<UsageRecordsPage>;
    const Value page = m_container ? m_container->read(usageRecordsProvider(m_ability)) : Value::loading();
    QWidget *content = nullptr;
    // A reload that still has a page keeps showing it; the spinner is for the first load. An
    // error, however, replaces the rows even when an older page is at hand.
    if (page.isLoading() && !page.hasValue()) {
        content = new SettingsPanelLoading;
    } else if (page.hasError() || !page.hasValue()) {
        const QPointer<ProviderContainer> container = m_container;
        const BillingAbilityCode ability = m_ability;
        content = new SettingsPanelError(
            [container, ability] {
                if (container)
                    container->invalidate(usageRecordsProvider(ability));
            },
            s.subscriptionRecordsLoadFailed());
    } else if (page.value()->records.isEmpty()) {
        content = new SettingsPanelScrollView({centredNote(s.subscriptionNoRecords(), u"usage-records-empty"_s)});
    } else {
        // The row builder below captures this list and s by reference, so it may run only before
        // rebuild() returns; as it runs it also fills m_rows in display order.
        const QList<UsageRecord> records = page.value()->records;
        content = new SettingsPanelSeparatedScrollView(
            int(records.size()),
            [&](int i) {
                QWidget *row = usageRecordRow(s, m_ability, records.at(i));
                m_rows.append(row);
                return row;
            },
            [](int) {
                auto *gap = new QWidget;
                gap->setFixedHeight(kRecordRowGap);
                return gap;
            });
    }
    content->setObjectName(u"usage-records-content"_s);
    m_content = content;
    m_layout->addWidget(content);
}

BillingRecordsView::BillingRecordsView(ProviderContainer *container, BillingRecordInvoiceActions invoice,
                                       QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_invoice(std::move(invoice))
{
    setObjectName(u"billing-records-view"_s);
    m_layout = billingColumn(this);
    // The filter is watched as well as the orders, so that the selected chip follows a filter
    // changed elsewhere.
    if (m_container) {
        const auto again = [this](const auto &, const auto &) { rebuild(); };
        m_watching.push_back(m_container->listen(productTypeFilterProvider, again));
        m_watching.push_back(m_container->listen(billingOrdersProvider, again));
    }
    rebuild();
}

// Null unless the unfiltered list came back empty; a rebuild resets it.
NolkEmptyState *BillingRecordsView::emptyState() const
{
    return m_empty;
}

SettingsPanelScrollView *BillingRecordsView::scrollView() const
{
    return m_scroll;
}

// The order here is the order of the chips; none, the "all" choice, comes first.
QList<std::optional<BillingProductType>> BillingRecordsView::filterChoices()
{
    return {std::nullopt, BillingProductType::subscription, BillingProductType::points};
}

// Makes the chip row for the given filter and appends the chips to m_chips, which rebuild() has to
// clear beforehand or the old ones would stay listed.
QWidget *BillingRecordsView::buildChips(std::optional<BillingProductType> filter)
{
    const S s = S::of(this);
    auto *box = new QWidget;
    box->setObjectName(u"billing-filters"_s);
    auto *wrap
        = new MeetingRecordWrapLayout(int(nolkSpace(this).stackRelated()), int(nolkSpace(this).stackRelated()), box);
    const QPointer<ProviderContainer> container = m_container;
    for (const std::optional<BillingProductType> &type : filterChoices()) {
        auto *chip = new NolkChip(filterLabel(s, type), false);
        chip->setObjectName(filterKey(type));
        chip->setAppearance(NolkChipAppearance::outline);
        chip->setSelected(type == filter);
        chip->setSelectedState(type == filter);
        chip->setSemanticRole(QAccessible::RadioButton);
        chip->setFocusPolicy(Qt::StrongFocus);
        // The chip does not change its own look: it sets the provider's state, and the rebuild
        // that follows draws the selection. The chip survives that rebuild's synchronous part
        // because retire() hides the old list and does not delete chips on the spot.
        chip->setOnPressed([container, type] {
            if (container)
                container->notifier(productTypeFilterProvider)->setState(type);
        });
        wrap->addWidget(chip);
        m_chips.append(chip);
    }
    return box;
}

void BillingRecordsView::rebuild()
{
    const S s = S::of(this);
    // The keyboard comes back to the chip it was on.
    QWidget *focused = focusWidget();
    // Kept as a name because the widget itself is about to be retired. It is taken before retire()
    // hides the old list, since hiding a focused widget takes its focus away.
    const QString focusKey = focused && isAncestorOf(focused) ? focused->objectName() : QString();
    // Read from the old bar before m_scroll is replaced, and handed to the new one at the end.
    const int scrolled = m_scroll ? m_scroll->verticalScrollBar()->value() : 0;
    retire(m_scroll);
    // Makes timers started by an earlier rebuild return without adding rows. The members cleared
    // next point into the retired list or count its progress; buildRecords() starts from the size
    // of m_records, so that must be empty here.
    ++m_generation;
    m_orders.clear();
    m_section = nullptr;
    m_chips.clear();
    m_records.clear();
    m_empty = nullptr;
    const std::optional<BillingProductType> filter
        = m_container ? m_container->read(productTypeFilterProvider) : std::optional<BillingProductType>();
    using Value = AsyncValue<QList<SubscriptionBillingItem>>;
    const Value orders = m_container ? m_container->read(billingOrdersProvider) : Value::loading();
    QList<QWidget *> children;
    // A list kept from another filter is not this filter's: it loads.
    const bool loading = orders.isLoading() && (!orders.hasValue() || filter != m_listFilter);
    const bool failed = !loading && (orders.hasError() || !orders.hasValue());
    // Recorded only when a list is accepted, so after a failure it still names the filter of the
    // last good list.
    if (!loading && !failed)
        m_listFilter = filter;
    if (loading) {
        auto *spinner = new SettingsPanelLoading;
        spinner->setContentsMargins(0, kStatePadding, 0, kStatePadding);
        children = {buildChips(filter), spinner};
    } else if (failed) {
        const QPointer<ProviderContainer> container = m_container;
        auto *error = new SettingsPanelError(
            [container] {
                if (container)
                    container->invalidate(billingOrdersProvider);
            },
            s.subscriptionBillingLoadFailed());
        children = {buildChips(filter), error};
    } else if (orders.value()->isEmpty() && !filter) {
        NolkEmptyState::Params params;
        params.icon = u"assets/icons/nolk/credit-card.svg"_s;
        params.title = s.subscriptionNoBills();
        params.message = s.subscriptionNoBillsMessage();
        params.layout = NolkEmptyStateLayout::list;
        params.messageMaxWidth = kEmptyTextWidth;
        m_empty = new NolkEmptyState(std::move(params));
        m_empty->setObjectName(u"billing-records-empty"_s);
        children = {m_empty};
    } else if (orders.value()->isEmpty()) {
        children = {buildChips(filter), centredNote(s.subscriptionNoBills(), u"billing-records-none"_s)};
    } else {
        // Copied into the member because later timer turns go on reading it after this function
        // has returned.
        m_orders = *orders.value();
        m_section = new SettingsPanelSection(std::nullopt, buildRecords(kRecordsPerTurn));
        m_section->setObjectName(u"billing-records-section"_s);
        children = {buildChips(filter), m_section};
        scheduleMoreRecords();
    }
    if (children.size() > 1) {
        // The gap between the chips and what follows them.
        children.first()->setContentsMargins(0, 0, 0, int(nolkSpace(this).sectionDefault()));
    }
    m_scroll = new SettingsPanelScrollView(children);
    m_scroll->setObjectName(u"billing-records-scroll"_s);
    // Lets eventFilter() see the viewport's resizes; fitEmptyState() is also called directly below
    // for the first fit and needs m_scroll to be set.
    m_scroll->viewport()->installEventFilter(this);
    m_layout->addWidget(m_scroll);
    fitEmptyState();
    // A focused record can be found again too, as its name holds the order id, provided it is
    // among the first 24 built. If nothing has the name, focus is left alone.
    if (!focusKey.isEmpty()) {
        if (auto *again = m_scroll->findChild<QWidget *>(focusKey))
            again->setFocus(Qt::OtherFocusReason);
    }
    m_scroll->verticalScrollBar()->setValue(scrolled);
}

// Builds the next count tiles, using the size of m_records as the position. With 30 orders and
// steps of 24, the first call makes 0 to 23, the second 24 to 29, and a third would return an
// empty list.
QList<QWidget *> BillingRecordsView::buildRecords(qsizetype count)
{
    const S s = S::of(this);
    QList<QWidget *> tiles;
    const qsizetype end = std::min(m_orders.size(), m_records.size() + count);
    for (qsizetype i = m_records.size(); i < end; ++i) {
        SettingsValueTile *tile = buildRecord(s, m_orders.at(i));
        tiles.append(tile);
        m_records.append(tile);
    }
    return tiles;
}

// Turns one order into a tile. The invoice entry decides two things separately: the word shown
// after the price and the callback to open. "Issuing" has a word but no callback, and an entry
// outside the three handled leaves the plain price.
SettingsValueTile *BillingRecordsView::buildRecord(const S &s, const SubscriptionBillingItem &item)
{
    const QString price = formatBillingPrice(item.currency, item.amount);
    SettingsValueTileParams params;
    params.title = item.title(s);
    params.subtitle = formatBillingSlashDate(item.paidTime) + u" · "_s + item.statusLabel(s);
    params.value = price;
    params.valueTone = NolkTextTone::primary;
    const BillingInvoiceEntry entry = billingInvoiceEntryOf(item);
    QString invoiceWord;
    std::function<void(const SubscriptionBillingItem &)> open;
    if (entry == BillingInvoiceEntry::apply) {
        invoiceWord = s.subscriptionInvoiceApplyAction();
        open = m_invoice.apply;
    } else if (entry == BillingInvoiceEntry::view) {
        invoiceWord = s.subscriptionInvoiceViewAction();
        open = m_invoice.view;
    } else if (entry == BillingInvoiceEntry::issuing) {
        invoiceWord = s.subscriptionInvoicePending();
    }
    if (!invoiceWord.isEmpty()) {
        // The price stays; the invoice's action or state follows it.
        const bool leads = bool(open);
        params.trailing = [price, invoiceWord, leads](QWidget *) -> QWidget * {
            auto *box = new QWidget;
            auto *row = new QHBoxLayout(box);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(kRecordRowGap * 2);
            row->addWidget(
                new NolkText(price, NolkTextVariant::caption, NolkTextTone::primary, NolkTextWeight::regular));
            auto *word = new NolkText(invoiceWord, NolkTextVariant::caption,
                                      leads ? NolkTextTone::accent : NolkTextTone::meta, NolkTextWeight::medium);
            word->setObjectName(u"billing-record-invoice"_s);
            row->addWidget(word);
            return box;
        };
        if (open) {
            // Holds its own copy of the order, so the tap does not depend on m_orders, which a
            // rebuild clears.
            params.onTap = [open, item] { open(item); };
            params.showChevron = false;
        }
    }
    auto *tile = new SettingsValueTile(std::move(params));
    tile->setObjectName(u"billing-record-"_s + item.orderId);
    // Every record is reached by Tab; one that leads somewhere by a click too.
    if (!open)
        tile->setFocusPolicy(Qt::TabFocus);
    // Puts the price and the invoice word into the spoken label, since both sit in the custom
    // trailing widget.
    if (!invoiceWord.isEmpty())
        tile->setSemanticLabel(item.title(s) + u", "_s + price + u", "_s + invoiceWord);
    return tile;
}

// Appends one part per turn and schedules itself until the orders are used up. For 100 orders,
// rebuild() makes 24 and the timers bring the count to 48, 72, 96 and 100; the next call then
// returns at once.
void BillingRecordsView::scheduleMoreRecords()
{
    if (m_records.size() >= m_orders.size())
        return;
    // The view is the timer's context, so the callback is dropped if the view is destroyed first.
    // The generation is captured by value and compared on firing, which stops a stale timer from
    // adding a second run of rows to a newer list.
    QTimer::singleShot(0, this, [this, generation = m_generation] {
        if (generation != m_generation || !m_section)
            return;
        m_section->appendRows(buildRecords(kRecordsPerTurn));
        scheduleMoreRecords();
    });
}

// Hides the old list at once and deletes it over several turns, so that a long one does not hold
// up the event loop. With 120 rows, 48 go now, 48 in the next turn, and the last 24 leave with the
// list itself through deleteLater().
void BillingRecordsView::retire(QWidget *old)
{
    if (!old)
        return;
    old->hide();
    const QList<SettingsValueTile *> rows = old->findChildren<SettingsValueTile *>();
    if (rows.size() <= kRetiredPerTurn) {
        old->deleteLater();
        return;
    }
    for (int i = 0; i < kRetiredPerTurn; ++i)
        delete rows.at(i);
    // The old list is its own timer context: if the view is destroyed in between and takes it
    // along, the callback with its raw pointer does not run.
    QTimer::singleShot(0, old, [old] { retire(old); });
}

bool BillingRecordsView::eventFilter(QObject *watched, QEvent *event)
{
    // The empty state follows the height the list's viewport shows.
    if (m_scroll && watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        fitEmptyState();
    return QWidget::eventFilter(watched, event);
}

// Makes the empty state at least as tall as the viewport less the content insets: a height of 600
// with insets of 24 above and below gives 552. The result is held at zero for a viewport smaller
// than its insets, as a minimum height cannot be negative.
void BillingRecordsView::fitEmptyState()
{
    if (!m_empty || !m_scroll)
        return;
    const QMarginsF insets = settingsMemoryContentInsets(m_scroll, m_scroll->viewport()->width());
    const int visible = m_scroll->viewport()->height() - nolkPx(insets.top()) - nolkPx(insets.bottom());
    m_empty->setMinimumHeight(std::max(0, visible));
}

} // namespace nolk
