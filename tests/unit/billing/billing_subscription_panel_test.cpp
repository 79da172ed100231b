/*
 * Puts the subscription panel into a window over the fake billing service and uses it as a person
 * would, by pressing tiles and buttons, typing, and reading the texts found by object name. A test
 * prepares its data or scripts a path first and then opens the panel, since the panel builds
 * itself from the billing holders. Moving to a sub-page publishes a header to the fixture, and
 * calling that header's onBack is the way back. Answers arrive later than the press that asked for
 * them, so results are awaited with waitUntil before they are checked.
 */
#include "app/pages/settings/panels/subscription/account_subscription_panel.h"
#include "app/pages/settings/panels/subscription/subscription_invoice_views.h"
#include "app/pages/settings/panels/subscription/subscription_records_views.h"
#include "app/providers/app_state_seams.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/business/settings_panel_widgets.h"
#include "tests/unit/billing/billing_purchase_fixture.h"

#include <QtWidgets/QVBoxLayout>

namespace nolk::test {
namespace {

// Converted once here, because scripting a path and looking up its requests both take it as a
// string.
const QString kPortal = BillingRepository::kCustomerPortalPath.toString();
const QString kUsage = BillingRepository::kUsageSummaryPath.toString();
const QString kApply = BillingRepository::kInvoiceApplyPath.toString();
const QString kResend = BillingRepository::kInvoiceResendPath.toString();
const QString kSubscriptionOrders = BillingRepository::kOrdersPath.toString();

using Field = SubscriptionInvoiceApplyView::Field;

// A paid order of the demo's records, in the invoice state given.
QJsonObject invoiceOrder(const QString &orderNo, const QString &invoiceStatus, const QString &status = u"PAID"_s)
{
    QJsonObject order = fakeBillingOrder(orderNo, u"POINTS"_s, status, 1999, 1709629200000);
    order.insert(u"pointsAmount"_s, 1000);
    // An empty state leaves the key out altogether, which is a different input from the state
    // NONE; the records test uses both.
    if (!invoiceStatus.isEmpty())
        order.insert(u"invoiceStatus"_s, invoiceStatus);
    return order;
}

// The subscription panel in the shown window over the demo's billing; the
// headers it publishes are kept.
class BillingSubscriptionPanelTest : public BillingPurchaseTest {
protected:
    void SetUp() override
    {
        BillingPurchaseTest::SetUp();
        // Set after the base's set-up, so that the default hook is the one in force while a test
        // runs.
        seam::AppStateNeighbourServices::current().invalidateHolder
            = seam::AppStateNeighbourServices::defaults().invalidateHolder;
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
    }
    void TearDown() override
    {
        // The panel holds a plain pointer to the container, so it must go before the base takes
        // its fixture down. If the panel is already gone the QPointer gives null, which delete
        // accepts.
        delete panel.data();
        BillingPurchaseTest::TearDown();
    }
    // Changes the plan of the user and waits until it is loaded. The order matters: the data is
    // replaced before the invalidation so that the reload finds it, and a panel opened afterwards
    // starts from the new status.
    void useStatus(QJsonObject status)
    {
        billing->data().subscriptionStatus = std::move(status);
        container->invalidate(subscriptionStatusProvider);
        loaded(subscriptionStatusProvider);
    }
    AccountSubscriptionPanel *open()
    {
        // A panel from an earlier call is removed first, so lookups by name find parts of one
        // panel. Pointers to its widgets must be fetched again after this.
        delete panel.data();
        SettingsPanelHost host;
        host.container = container.get();
        // An empty header is recorded as well, since it is how the home page says that it has
        // none. The list is not cleared between openings, so tests look at its last entry.
        host.onHeaderChanged = [this](std::optional<SettingsSubpageHeader> header) { headers.append(header); };
        panel = new AccountSubscriptionPanel(std::move(host));
        window->layout()->addWidget(panel);
        // The plan card appears once the panel has built its content, so finding it marks the
        // panel as ready to be pressed.
        waitUntil([&] { return panel->findChild<QWidget *>(u"subscription-plan-card"_s) != nullptr; });
        settle();
        return panel;
    }
    // Finds a part by object name and type, in the whole panel or inside the widget given. The
    // narrower search is needed where names repeat: both meters, for example, have a
    // subscription-meter-meta. Without a panel the answer is null.
    template<typename T = QWidget>
    T *part(const QString &key, QWidget *in = nullptr) const
    {
        QWidget *scope = in ? in : panel.data();
        return scope ? scope->findChild<T *>(key) : nullptr;
    }
    // A missing label reads as an empty string, so a row that expects no price passes whether the
    // label is absent or blank.
    QString text(const QString &key, QWidget *in = nullptr) const
    {
        auto *label = part<NolkText>(key, in);
        return label ? label->text() : QString();
    }

    // The panel on the billing records of these orders.
    BillingRecordsView *openBilling(const QJsonArray &orders)
    {
        // The orders are replaced before the panel opens, so it never starts from the demo's
        // longer list.
        billing->data().orders = orders;
        container->invalidate(billingOrdersProvider);
        open();
        panel->goBilling();
        BillingRecordsView *view = nullptr;
        // The view is looked up again in each poll, and the wait ends when it holds as many
        // records as were served.
        waitUntil([&] {
            view = part<BillingRecordsView>(u"billing-records-view"_s);
            return view && view->records().size() == orders.size();
        });
        return view;
    }
    SettingsValueTile *record(BillingRecordsView *view, const QString &orderNo) const
    {
        // A record's object name ends in its order number, so N-1 is found as billing-record-N-1.
        return view ? view->findChild<SettingsValueTile *>(u"billing-record-"_s + orderNo) : nullptr;
    }
    // The form for the order, shown by a press on its record.
    SubscriptionInvoiceApplyView *openForm(const QString &orderNo = u"N-1"_s)
    {
        // AVAILABLE is the invoice state in which a press on a paid record leads to the form. The
        // result is null when the form never appears, so callers assert it.
        BillingRecordsView *view = openBilling({invoiceOrder(orderNo, u"AVAILABLE"_s)});
        press(record(view, orderNo));
        SubscriptionInvoiceApplyView *form = nullptr;
        waitUntil([&] { return (form = part<SubscriptionInvoiceApplyView>(u"subscription-invoice-apply"_s)); });
        return form;
    }
    static void type(SubscriptionInvoiceApplyView *form, Field field, const QString &text)
    {
        // A failed assertion leaves this helper alone and not the calling test, so the test goes
        // on and reports its later checks too.
        ASSERT_TRUE(form && form->field(field));
        form->field(field)->setText(text);
    }
    // Looks in the topmost dialog route only. Null means that no resend dialog is on top, which is
    // how a test sees that it has closed.
    SubscriptionInvoiceResendDialog *resendDialog() const
    {
        NolkDialogRoute *route = topRoute();
        return route ? route->findChild<SubscriptionInvoiceResendDialog *>() : nullptr;
    }

    // The window's layout makes the window the panel's parent; a QPointer turns null if the parent
    // deletes it first, so it is not deleted twice.
    QPointer<AccountSubscriptionPanel> panel;
    QList<std::optional<SettingsSubpageHeader>> headers;
};

TEST_F(BillingSubscriptionPanelTest, ThePlanCardOfEachPlan)
{
    const S s = S::current();
    // Noon in local time keeps the moment far from midnight, so the renewal day shown is
    // 2027-01-01.
    const qint64 renewal = QDateTime(QDate(2027, 1, 1), QTime(12, 0)).toMSecsSinceEpoch();
    // The price is looked up in the catalogue by plan and cycle. The expired row keeps its name
    // and price but loses the renewal line, and its Max button stays in place without being
    // usable.
    const struct {
        const char *what;
        QJsonObject status;
        QString title;
        QString price;
        bool renews;
        bool maxUsable;
    } rows[] = {
        {"free",
         {{u"planCode"_s, u"FREE"_s}, {u"status"_s, u"FREE"_s}},
         s.subscriptionGuestMode(),
         QString(),
         false,
         false},
        {"plus monthly",
         {{u"planCode"_s, u"PLUS"_s},
          {u"status"_s, u"ACTIVE"_s},
          {u"billingCycle"_s, u"MONTHLY"_s},
          {u"nextBillingTime"_s, renewal}},
         u"Plus"_s,
         s.subscriptionPricePerCycle(u"$9.99"_s, s.subscriptionCycleShortMonth()),
         true,
         true},
        {"max yearly, expired",
         {{u"planCode"_s, u"MAX"_s}, {u"status"_s, u"EXPIRED"_s}, {u"billingCycle"_s, u"YEARLY"_s}},
         u"Max"_s,
         s.subscriptionPricePerCycle(u"$479.88"_s, s.subscriptionCycleShortYear()),
         false,
         false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        useStatus(row.status);
        open();
        EXPECT_EQ(text(u"subscription-plan-title"_s), row.title);
        EXPECT_EQ(text(u"subscription-plan-price"_s), row.price);
        EXPECT_EQ(part(u"subscription-plan-renewal"_s) != nullptr, row.renews);
        if (row.renews) {
            EXPECT_EQ(text(u"subscription-plan-renewal"_s), s.subscriptionNextRenewal(u"2027-01-01"_s));
        }
        // The guest title marks the free row. A free user gets the buy button, and a paid one gets
        // the Max button, which is looked up in that case alone because a free card may not have
        // it.
        const bool free = row.title == s.subscriptionGuestMode();
        EXPECT_EQ(part(u"subscription-plan-buy"_s) != nullptr, free);
        if (!free) {
            EXPECT_EQ(part<NolkButton>(u"subscription-plan-max"_s)->isInteractive(), row.maxUsable);
        }
        EXPECT_TRUE(part(u"subscription-plan-card"_s)->accessibleName().startsWith(row.title))
            << "the card reads as text";
    }
    // A plan the catalogue has no price for shows the placeholder.
    billing->data().plans = {{u"plans"_s, QJsonArray()}};
    // The catalogue was loaded by the openings above, so the emptied one is seen only after an
    // invalidation.
    container->invalidate(billingPlansProvider);
    // This status names no billing cycle, and the placeholder then uses the month.
    useStatus({{u"planCode"_s, u"PRO"_s}, {u"status"_s, u"ACTIVE"_s}});
    loaded(billingPlansProvider);
    open();
    EXPECT_EQ(text(u"subscription-plan-price"_s),
              s.subscriptionPricePlaceholder(u"$"_s, s.subscriptionCycleShortMonth()));
}

TEST_F(BillingSubscriptionPanelTest, TheMetersForGuestsAndPaidUsers)
{
    const S s = S::current();
    // Only the recording ability is listed, in seconds, so the model meter has to cope without an
    // item of its own.
    billing->data().usageSummary
        = {{u"items"_s,
            QJsonArray {QJsonObject {
                {u"abilityCode"_s, u"MEETING_RECORDING"_s}, {u"quotaAmount"_s, 5400}, {u"usedAmount"_s, 3600}}}}};
    container->invalidate(usageSummaryProvider);
    open();
    QWidget *recording = part(u"subscription-meter-recording"_s);
    ASSERT_TRUE(recording);
    // 3600 of 5400 seconds used reads as 1 of 1.5 hours, and the bar stands at two thirds. The
    // fraction is compared with a tolerance because 2/3 has no exact binary form.
    EXPECT_EQ(text(u"subscription-meter-meta"_s, recording), s.subscriptionHoursMeta(u"1"_s, u"1.5"_s));
    auto *bar = part<NolkProgress>(u"subscription-meter-bar"_s, recording);
    ASSERT_TRUE(bar);
    EXPECT_NEAR(bar->fraction(), 2.0 / 3.0, 1e-9);
    EXPECT_TRUE(part<NolkButton>(u"subscription-meter-buy"_s, recording)->isInteractive());
    QWidget *model = part(u"subscription-meter-model"_s);
    // An ability missing from the answer still gets its meter and reads as zero of zero.
    EXPECT_EQ(text(u"subscription-meter-meta"_s, model), s.subscriptionPointsMeta(u"0"_s, u"0"_s));

    // A guest: no bars, nothing to buy, the details still open.
    useStatus({{u"planCode"_s, u"FREE"_s}, {u"status"_s, u"FREE"_s}});
    open();
    // Opening again deleted the earlier panel together with this meter, so the pointer is fetched
    // anew.
    recording = part(u"subscription-meter-recording"_s);
    EXPECT_EQ(text(u"subscription-meter-meta"_s, recording), s.subscriptionGuestUnavailable());
    EXPECT_FALSE(part(u"subscription-meter-bar"_s, recording));
    EXPECT_FALSE(part<NolkButton>(u"subscription-meter-buy"_s, recording)->isInteractive());
    press(part<NolkButton>(u"subscription-meter-detail"_s, recording));
    EXPECT_EQ(panel->view(), AccountSubscriptionPanel::View::recordingDetail);
    ASSERT_FALSE(headers.isEmpty());
    EXPECT_EQ(headers.last()->title, s.subscriptionRecordingDetailTitle());
}

TEST_F(BillingSubscriptionPanelTest, UsageTheServerCannotMeterLeavesTheRestInPlace)
{
    const S s = S::current();
    // Usage alone is scripted to fail. The plan card and the three manage tiles come from other
    // data and must stay, with the error shown in the place of the meters.
    billing->script(kUsage, FakeResponse::envelope(QJsonValue::Null, u"BILLING_USAGE_UNAVAILABLE"_s));
    open();
    ASSERT_TRUE(waitUntil([&] { return part(u"subscription-usage-error"_s) != nullptr; }));
    EXPECT_EQ(part<SettingsPanelError>(u"subscription-usage-error"_s)->messageText()->text(),
              s.subscriptionUsageUnavailable());
    EXPECT_TRUE(part(u"subscription-plan-card"_s));
    EXPECT_EQ(panel->manageTiles().size(), 3);
    // Its reload asks for the usage alone.
    billing->clearScript(kUsage);
    press(part<SettingsPanelError>(u"subscription-usage-error"_s)->reloadButton());
    ASSERT_TRUE(waitUntil([&] { return part(u"subscription-meter-recording"_s) != nullptr; }));
}

TEST_F(BillingSubscriptionPanelTest, ThePortalAsksOnceAndSaysWhenItCannotOpen)
{
    // The envelope is a success, but its content has no portal address. That makes this a portal
    // which cannot be opened rather than a refused request.
    gateway.routeSequence("POST", kPortal, {FakeResponse::envelope(QJsonObject {})});
    open();
    SettingsValueTile *portal = panel->manageTiles().at(0);
    press(portal);
    // The flag is set during the press itself, before the answer comes, and this is what makes the
    // second tap do nothing.
    EXPECT_TRUE(panel->openingPortal());
    // The tile is taken from the panel again, in case the change of state has rebuilt the list.
    press(panel->manageTiles().at(0));
    ASSERT_TRUE(waitUntil([&] { return !panel->openingPortal(); }));
    EXPECT_EQ(gateway.requestsTo(kPortal).size(), 1u) << "two quick taps, one request";
    EXPECT_TRUE(toastSays(S::current().subscriptionManageStripeOpenFailed()));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(panel->manageTiles().at(0)->isInteractive()) << "usable again";
}

TEST_F(BillingSubscriptionPanelTest, SubPagesPublishTheirHeadersAndHomeResetsTheFilter)
{
    const S s = S::current();
    // The number on the pending tile comes from the status, so the three shown here needs no list
    // of pending subscriptions.
    useStatus({{u"planCode"_s, u"PRO"_s}, {u"status"_s, u"ACTIVE"_s}, {u"pendingCount"_s, 3}});
    open();
    EXPECT_EQ(panel->manageTiles().at(1)->valueText()->text(), u"3"_s);
    const struct {
        int tile;
        AccountSubscriptionPanel::View view;
        QString title;
    } rows[] = {
        {1, AccountSubscriptionPanel::View::pending, s.subscriptionPendingTitle()},
        {2, AccountSubscriptionPanel::View::billing, s.subscriptionBillingTitle()},
    };
    for (const auto &row : rows) {
        // The tiles are fetched in each round because the panel has left home and come back in
        // between.
        press(panel->manageTiles().at(row.tile));
        EXPECT_EQ(panel->view(), row.view);
        ASSERT_TRUE(headers.last().has_value());
        EXPECT_EQ(headers.last()->title, row.title);
        if (row.view == AccountSubscriptionPanel::View::billing) {
            // A filter is chosen while the records are open, so that the last check has something
            // to find reset.
            container->notifier(productTypeFilterProvider)->setState(BillingProductType::points);
        }
        // Calls back through the published header, as the window around the panel would.
        headers.last()->onBack();
        EXPECT_EQ(panel->view(), AccountSubscriptionPanel::View::home);
        EXPECT_FALSE(headers.last().has_value()) << "home publishes none";
        settle();
    }
    EXPECT_EQ(container->read(productTypeFilterProvider), std::nullopt) << "back home shows every type again";
}

TEST_F(BillingSubscriptionPanelTest, PaidRecordsOfferTheirInvoiceByState)
{
    const S s = S::current();
    // Six orders that differ in invoice state, plus one whose payment failed. They are opened
    // together so that one list shows all the cases side by side.
    BillingRecordsView *view
        = openBilling({invoiceOrder(u"N-1"_s, u"AVAILABLE"_s), invoiceOrder(u"N-2"_s, u"PENDING"_s),
                       invoiceOrder(u"N-3"_s, u"ISSUED"_s), invoiceOrder(u"N-4"_s, u"NONE"_s),
                       invoiceOrder(u"N-5"_s, QString()), invoiceOrder(u"N-6"_s, u"AVAILABLE"_s, u"FAILED"_s)});
    ASSERT_TRUE(view);
    // leads tells whether a press on the record goes anywhere. A pending invoice shows its word
    // but cannot be pressed. N-6 has an available invoice, yet its order is not paid, so it gets
    // no entry: the payment is checked as well as the invoice state.
    const struct {
        QString order;
        QString word; // empty: no invoice entry
        bool leads;
    } rows[] = {
        {u"N-1"_s, s.subscriptionInvoiceApplyAction(), true},
        {u"N-2"_s, s.subscriptionInvoicePending(), false},
        {u"N-3"_s, s.subscriptionInvoiceViewAction(), true},
        {u"N-4"_s, QString(), false},
        {u"N-5"_s, QString(), false},
        {u"N-6"_s, QString(), false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.order.toStdString());
        SettingsValueTile *tile = record(view, row.order);
        ASSERT_TRUE(tile);
        auto *word = tile->findChild<NolkText *>(u"billing-record-invoice"_s);
        EXPECT_EQ(word ? word->text() : QString(), row.word);
        EXPECT_EQ(tile->isInteractive(), row.leads);
        // Focus is kept apart from being pressable, so a record that leads nowhere can still be
        // read from the keyboard.
        EXPECT_NE(tile->focusPolicy() & Qt::TabFocus, 0) << "every record is reached by Tab";
    }
    press(record(view, u"N-3"_s));
    EXPECT_EQ(panel->view(), AccountSubscriptionPanel::View::invoiceView);
    EXPECT_EQ(headers.last()->title, s.subscriptionInvoiceViewTitle());
    EXPECT_FALSE(panel->invoiceApplication()) << "an invoice issued before has no details here";
    headers.last()->onBack();
    EXPECT_EQ(panel->view(), AccountSubscriptionPanel::View::billing) << "back to the records";
    settle();
    // The records page has been shown anew after the way back, so the old view pointer must not be
    // used. The wait then lets the records load into the new one.
    view = part<BillingRecordsView>(u"billing-records-view"_s);
    waitUntil([&] { return record(view, u"N-1"_s) != nullptr; });
    press(record(view, u"N-1"_s));
    EXPECT_EQ(panel->view(), AccountSubscriptionPanel::View::invoiceApply);
    EXPECT_EQ(headers.last()->title, s.subscriptionInvoiceApplyTitle());
    // Goes straight home from the form without passing the records, and the chosen record must be
    // cleared on that way as well.
    panel->goHome();
    EXPECT_FALSE(panel->invoiceItem()) << "home forgets the record";
}

TEST_F(BillingSubscriptionPanelTest, TheFormChecksItsFieldsAndSendsTheChosenKind)
{
    const S s = S::current();
    SubscriptionInvoiceApplyView *form = openForm();
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->field(Field::contact)->isHidden()) << "a company invoice first";
    type(form, Field::companyName, u" Acme Ltd "_s);
    type(form, Field::taxNo, u"91350200MA2XYZ"_s);
    // An address of blanks alone is typed on purpose: the form still becomes valid below, so the
    // address is optional for a company.
    type(form, Field::address, u"   "_s);
    // The cases are a domain without a dot, a blank inside, two at signs, and blanks around a good
    // address, which are trimmed before the check.
    const struct {
        QString email;
        bool valid;
    } emails[] = {{u"a@b"_s, false}, {u"a b@c.de"_s, false}, {u"a@@b.c"_s, false}, {u" a@b.co "_s, true}};
    for (const auto &row : emails) {
        type(form, Field::email, row.email);
        EXPECT_EQ(form->isValid(), row.valid) << row.email.toStdString();
    }
    // The loop ended on a valid address, so a bad one is typed again. The button can be pressed
    // even then, and the form answers with a toast instead of a request.
    type(form, Field::email, u"a@b"_s);
    press(form->submitButton());
    EXPECT_TRUE(waitUntil([&] { return toastSays(s.subscriptionInvoiceToastInvalid()); }));
    EXPECT_TRUE(gateway.requestsTo(kApply).isEmpty()) << "nothing is sent";

    // A personal invoice needs the contact only; the company's texts stay unsent.
    form->setTitleType(BillingInvoiceTitleType::personal);
    EXPECT_FALSE(form->field(Field::contact)->isHidden());
    EXPECT_TRUE(form->field(Field::companyName)->isHidden());
    type(form, Field::email, u" li@example.cn "_s);
    // The address is good and the company's fields are still filled, but those no longer count
    // once the type is personal.
    EXPECT_FALSE(form->isValid()) << "no contact yet";
    type(form, Field::contact, u"Li Lei"_s);
    // Counted before sending, so that the reload of the records after a successful application can
    // be told from the earlier loads.
    const qsizetype ordersAsked = gateway.requestsTo(kSubscriptionOrders).size();
    press(form->submitButton());
    press(form->submitButton());
    ASSERT_TRUE(waitUntil([&] { return panel->view() == AccountSubscriptionPanel::View::invoiceView; }));
    ASSERT_EQ(gateway.requestsTo(kApply).size(), 1u) << "a second press while sending does nothing";
    // The whole body is compared, so a company name, tax number or address left from the other
    // type would fail here. The email was typed with blanks around it and is sent without them.
    EXPECT_EQ(gateway.requestsTo(kApply).first().json().object(),
              (QJsonObject {{u"orderId"_s, u"N-1"_s},
                            {u"invoiceType"_s, u"personal"_s},
                            {u"email"_s, u"li@example.cn"_s},
                            {u"personName"_s, u"Li Lei"_s}}));
    EXPECT_TRUE(toastSays(s.subscriptionInvoiceSubmitHint()));
    EXPECT_EQ(headers.last()->title, s.subscriptionInvoiceViewTitle());
    ASSERT_TRUE(panel->invoiceApplication());
    EXPECT_EQ(panel->invoiceApplication()->personName, u"Li Lei"_s);
    // The fake marks the order as issued when it accepts the application, so the records that load
    // again carry the new state.
    EXPECT_EQ(billing->invoiceStatusOf(u"N-1"_s), u"ISSUED"_s);
    EXPECT_TRUE(waitUntil([&] { return gateway.requestsTo(kSubscriptionOrders).size() > ordersAsked; }))
        << "the records load again";
    auto *issued = part<SubscriptionInvoiceIssuedView>(u"subscription-invoice-issued"_s);
    ASSERT_TRUE(issued);
    QStringList labels;
    // The rows come as pairs of label and value; collecting the labels checks both which rows
    // there are and their order.
    for (const auto &[label, value] : issued->titleRows(s))
        labels.append(label);
    EXPECT_EQ(labels, (QStringList {s.subscriptionInvoiceFieldContact(), s.subscriptionInvoiceFieldEmail()}))
        << "a personal invoice lists its own rows, those with a value";
}

TEST_F(BillingSubscriptionPanelTest, ARefusalShowsTheServersWordsAndKeepsTheForm)
{
    const S s = S::current();
    SubscriptionInvoiceApplyView *form = openForm();
    ASSERT_TRUE(form);
    type(form, Field::companyName, u"Acme"_s);
    // The fake refuses this one tax number with a message of its own, and the form must show that
    // message rather than its generic text.
    type(form, Field::taxNo, FakeBillingService::kRefusedTaxNo.toString());
    type(form, Field::email, u"a@b.co"_s);
    press(form->submitButton());
    EXPECT_TRUE(waitUntil([&] { return toastSays(u"This tax ID isn't registered."_s); }));
    // The toast may appear before the form is ready again, and a press while it is still
    // submitting would be ignored, so the next step waits for the flag.
    ASSERT_TRUE(waitUntil([&] { return !form->submitting(); }));
    EXPECT_EQ(panel->view(), AccountSubscriptionPanel::View::invoiceApply);
    EXPECT_EQ(form->field(Field::companyName)->text(), u"Acme"_s) << "every field is kept";
    EXPECT_EQ(form->field(Field::email)->text(), u"a@b.co"_s);

    // A message of two blanks counts as no message. The bad tax number is still in the form, but
    // the script answers before the fake looks at it.
    billing->script(kApply, FakeResponse::envelope(QJsonValue::Null, u"INVOICE_DOWN"_s, u"  "_s));
    press(form->submitButton());
    EXPECT_TRUE(waitUntil([&] { return toastSays(s.subscriptionInvoiceToastSubmitFailed()); }))
        << "a blank message gives the generic words";
    ASSERT_TRUE(waitUntil([&] { return !form->submitting(); }));

    // A record without any order cannot be invoiced.
    SubscriptionInvoiceApplyView orphan(container.get(), SubscriptionBillingItem {}, {});
    EXPECT_TRUE(orphan.findChild<NolkText *>(u"invoice-missing-order"_s));
    EXPECT_FALSE(orphan.field(Field::email));
}

TEST_F(BillingSubscriptionPanelTest, TheIssuedInvoiceAndItsResend)
{
    const S s = S::current();
    SubscriptionBillingItem item;
    item.orderNo = u"N-9"_s;
    item.orderId = u"N-9"_s;
    item.paidTime = 1709629200000;
    // Known channels are matched without regard to case: wechat in lower case and ALIPAY in upper
    // case both get a translated label. An unknown one is shown as it came, and no channel gives
    // no label.
    const struct {
        std::optional<QString> channel;
        std::optional<QString> label;
    } channels[] = {{u"wechat"_s, s.subscriptionInvoicePayWechat()},
                    {u"ALIPAY"_s, s.subscriptionInvoicePayAlipay()},
                    {u"STRIPE"_s, u"STRIPE"_s},
                    {std::nullopt, std::nullopt}};
    for (const auto &row : channels) {
        item.payChannel = row.channel;
        EXPECT_EQ(SubscriptionInvoiceIssuedView(container.get(), item, std::nullopt).payChannelLabel(s), row.label);
    }
    item.payChannel = u"STRIPE"_s;
    SubscriptionInvoiceIssuedView bare(container.get(), item, std::nullopt);
    EXPECT_FALSE(bare.findChild<QWidget *>(u"invoice-title-rows"_s)) << "no application, no bill-to section";
    EXPECT_EQ(
        bare.findChild<SettingsPanelSection *>(u"invoice-bill-rows"_s)->findChildren<SettingsValueTile *>().size(), 3);

    // The fake's records are given N-9 as well, since the resend further down names that order.
    billing->data().orders = {invoiceOrder(u"N-9"_s, u"ISSUED"_s)};
    // Three texts are filled in: the email, the company name and the tax number. The address is
    // left out, so titleRows gives three rows and none for the address.
    BillingInvoiceApplication application {.orderId = u"N-9"_s,
                                           .invoiceType = BillingInvoiceTitleType::company,
                                           .email = u"a@b.co"_s,
                                           .companyName = u"Acme"_s,
                                           .taxNo = u"9135"_s};
    // Shown in the window without the panel, so the view has to open its resend dialog and send by
    // itself.
    auto *view = new SubscriptionInvoiceIssuedView(container.get(), item, application);
    window->layout()->addWidget(view);
    settle();
    EXPECT_EQ(view->titleRows(s).size(), 3);
    press(view->resendButton());
    SubscriptionInvoiceResendDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = resendDialog()); }));
    EXPECT_EQ(dialog->field()->text(), u"a@b.co"_s) << "the address of the application";
    NolkButton *send = dialog->panel()->primaryButton();
    // The button follows the text as it is typed. The last address is well formed and enables
    // sending, but the fake refuses it, which sets up the refusal below.
    const struct {
        QString text;
        bool usable;
    } typed[] = {{u"a@b"_s, false}, {QString(), false}, {u"x@bounce.example"_s, true}};
    for (const auto &row : typed) {
        dialog->field()->setText(row.text);
        EXPECT_EQ(send->isInteractive(), row.usable) << row.text.toStdString();
    }
    press(send);
    EXPECT_TRUE(waitUntil([&] { return toastSays(u"This address can't receive mail."_s); }));
    // Sending again has to wait until the first attempt is over. The dialog is then compared by
    // pointer, so one that was closed and opened anew would not pass.
    ASSERT_TRUE(waitUntil([&] { return !view->resending(); }));
    EXPECT_EQ(resendDialog(), dialog) << "a refusal keeps the dialog open";
    EXPECT_EQ(dialog->field()->text(), u"x@bounce.example"_s);
    // Typed with blanks around it, while the request checked at the end carries the address
    // trimmed.
    dialog->field()->setText(u" me@example.com "_s);
    press(send);
    // Success closes the dialog, in contrast to the refusal before it.
    ASSERT_TRUE(waitUntil([&] { return resendDialog() == nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return toastSays(s.subscriptionInvoiceToastResendSuccess()); }));
    EXPECT_EQ(gateway.requestsTo(kResend).last().json().object(),
              (QJsonObject {{u"orderId"_s, u"N-9"_s}, {u"email"_s, u"me@example.com"_s}}));
    // Deleted here while the container it was given still exists, and before the fixture is taken
    // down.
    delete view;
}

} // namespace
} // namespace nolk::test
