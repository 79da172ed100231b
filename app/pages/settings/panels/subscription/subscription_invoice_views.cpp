/*
 * Draws the two invoice pages of a paid billing record, the application form and the issued
 * invoice, and the dialog that mails an issued invoice again. The form gathers its fields into a
 * BillingInvoiceApplication, sends it as JSON through the billing repository and, on success,
 * hands the same value to the callback it was built with. The issued page prints such an
 * application beside the record and opens the dialog, which borrows the page's container, record
 * and busy flag. Sending runs in spawned coroutines that hold widgets by QPointer and test them
 * again after the reply, since a page or dialog can be closed meanwhile.
 */
#include "app/pages/settings/panels/subscription/subscription_invoice_views.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/billing/billing_dialog_parts.h"
#include "app/providers/settings/billing_providers.h"
#include "app/services/billing/billing_formatters.h"
#include "app/services/billing/billing_repository.h"
#include "app/services/settings/settings_data_export.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_segmented_control.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/business/settings_panel_widgets.h"
#include "runtime/async/spawn.h"

#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Passed to spawn() with a short description by the submit, resend and dialog coroutines, so the
// three share one tag.
constexpr QStringView kInvoiceTag = u"SubscriptionInvoice";
constexpr std::chrono::milliseconds kInvoiceTipDuration {2400};
constexpr int kFieldGap = 12;

// Failures get the danger tone and a fixed 2.4 seconds; successes and input hints go through
// showSettingsTip instead.
void showInvoiceFailure(QWidget *context, const QString &text)
{
    NolkToastOptions options;
    options.tone = NolkTone::danger;
    options.duration = kInvoiceTipDuration;
    showNolkToast(context, text, options);
}

// The server's own words for a refusal, else the generic failure.
QString refusalText(const BillingError &error, const QString &fallback)
{
    // Null when the error is not an API refusal. That case, a missing message and one made only of
    // spaces all end as an empty string, which selects the fallback.
    const BillingApiException *refusal = billingApiExceptionOf(error);
    const QString message = refusal ? refusal->resMessage.value_or(QString()).trimmed() : QString();
    return message.isEmpty() ? fallback : message;
}

// Takes the container's repository when there is one and otherwise makes a repository for this
// call, so a null container is accepted.
std::shared_ptr<const BillingRepository> invoiceRepository(ProviderContainer *container)
{
    return container ? container->read(billingRepositoryProvider) : makeBillingRepository();
}

// Spaces around the address do not count. Both places that send an address trim it the same way,
// so what was checked is what goes out.
bool isInvoiceEmail(const QString &typed)
{
    return isDataExportEmailAddress(typed.trimmed());
}

// Shared by the submit and resend buttons. The key becomes the object name, and strong focus lets
// the button be reached by Tab as well as by click. The button has no parent until actionGroup()
// lays it out.
NolkButton *primaryAction(const QString &label, const QString &key, std::function<void()> onPressed)
{
    auto *button = new NolkButton(label);
    button->setObjectName(key);
    button->setVariant(NolkButtonVariant::primary);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setOnPressed(std::move(onPressed));
    return button;
}

// The stretch before the button pushes it to the trailing edge. Adding it to the row makes the
// group its parent, so the two are deleted together.
QWidget *actionGroup(NolkButton *button)
{
    auto *group = new QWidget;
    auto *row = new QHBoxLayout(group);
    row->setContentsMargins(0, 16, 0, 0);
    row->addStretch(1);
    row->addWidget(button);
    return group;
}

// Stands in for the whole form when the record has no order id to apply with.
NolkText *missingOrderNote(const S &s)
{
    auto *note = new NolkText(s.subscriptionInvoiceMissingOrder(), NolkTextVariant::body, NolkTextTone::secondary,
                              NolkTextWeight::regular);
    note->setObjectName(u"invoice-missing-order"_s);
    note->setTextAlign(Qt::AlignCenter);
    return note;
}

// A section of rows whose titles are "label: value", read as text.
SettingsPanelSection *labeledRows(const S &s, std::optional<QString> title,
                                  const QList<std::pair<QString, QString>> &rows, const QString &key)
{
    QList<QWidget *> tiles;
    for (const auto &[label, value] : rows) {
        SettingsValueTileParams params;
        // Label and value are joined by a localized string rather than by concatenation, so a
        // translation decides the separator and order.
        params.title = s.subscriptionInvoiceLabeledValue(label, value);
        auto *tile = new SettingsValueTile(std::move(params));
        tile->titleText()->setColorRole(&NolkColors::textSecondary);
        tiles.append(tile);
    }
    auto *section = new SettingsPanelSection(std::move(title), tiles);
    section->setObjectName(key);
    return section;
}

// One row of the form's table. Label and hint are pointers to member functions of S, called on the
// current strings when the field is built; ltr keeps numbers and addresses left to right in a
// right-to-left language.
struct InvoiceFieldSpec {
    SubscriptionInvoiceApplyView::Field field;
    QString key;
    QString (S::*label)() const;
    QString (S::*hint)() const;
    std::optional<NolkInputType> keyboard;
    bool ltr;
};

} // namespace

// Without an order id the constructor stops after the note: no fields, segments or submit button
// are made. The other methods must cope with that state, which is why field() can return null and
// submitNow() tests the order id before it touches the button.
SubscriptionInvoiceApplyView::SubscriptionInvoiceApplyView(ProviderContainer *container, SubscriptionBillingItem item,
                                                           OnIssued onIssued, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_item(std::move(item))
    , m_onIssued(std::move(onIssued))
{
    setObjectName(u"subscription-invoice-apply"_s);
    const S s = S::of(this);
    QVBoxLayout *layout = billingColumn(this);
    if (billingInvoiceOrderId(m_item).isEmpty()) {
        layout->addWidget(missingOrderNote(s), 1);
        return;
    }
    QList<QWidget *> children;

    auto *billInner = new QWidget;
    auto *billColumn = billingColumn(billInner, 4);
    billColumn->addWidget(new NolkText(s.subscriptionInvoiceBillLabel(), NolkTextVariant::body, NolkTextTone::primary,
                                       NolkTextWeight::semibold));
    // Title, price and payment date joined by middle dots; the same string is shown in the card
    // and read out as its accessible name.
    const QString bill = m_item.title(s) + u" · "_s + formatBillingPrice(m_item.currency, m_item.amount) + u" · "_s
        + formatBillingSlashDate(m_item.paidTime);
    auto *billText = new NolkText(bill, NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::regular);
    billText->setObjectName(u"invoice-bill-text"_s);
    billColumn->addWidget(billText);
    auto *billCard = new NolkSurface(NolkSurfaceVariant::card, billInner);
    billCard->setObjectName(u"invoice-bill-card"_s);
    billCard->setAccessibleName(s.subscriptionInvoiceBillLabel() + u", "_s + bill);
    children.append(billCard);

    using Kind = NolkSegmentedControl<BillingInvoiceTitleType>;
    Kind::Params kind;
    kind.value = m_titleType;
    kind.options = {BillingInvoiceTitleType::company, BillingInvoiceTitleType::personal};
    // Captures the strings by value, because the control calls this after the constructor's own
    // copy is gone.
    kind.labelOf = [s](const BillingInvoiceTitleType &type) {
        return type == BillingInvoiceTitleType::company ? s.subscriptionInvoiceTypeCompany()
                                                        : s.subscriptionInvoiceTypePersonal();
    };
    // The callbacks below capture this guarded pointer instead of a bare this, so one that runs
    // late finds null rather than a deleted page.
    const QPointer<SubscriptionInvoiceApplyView> self(this);
    kind.onChanged = [self](const BillingInvoiceTitleType &type) {
        // After the press: choosing resets the segments the press is in.
        QTimer::singleShot(0, self, [self, type] {
            if (self)
                self->setTitleType(type);
        });
    };
    kind.size = NolkSegmentedSize::compact;
    m_segments = new Kind(std::move(kind));
    m_segments->setObjectName(u"invoice-title-type"_s);
    // The two types exclude each other, so each segment is announced as a radio button and can
    // take keyboard focus.
    for (int i = 0; i < m_segments->count(); ++i) {
        m_segments->segment(i)->setFocusPolicy(Qt::StrongFocus);
        m_segments->segment(i)->setSemanticRole(QAccessible::RadioButton);
    }
    auto *segmentRow = new QWidget;
    auto *segmentLayout = new QHBoxLayout(segmentRow);
    segmentLayout->setContentsMargins(0, 16, 0, 4);
    segmentLayout->addWidget(m_segments);
    segmentLayout->addStretch(1);
    children.append(segmentRow);

    using F = Field;
    // The order of these rows matters: fields are appended to m_fields in this order and field()
    // uses the enum's value as the index. Swapping two rows, or adding one without the matching
    // enum position, would make fieldText() read the wrong box.
    const InvoiceFieldSpec specs[] = {
        {F::companyName, u"invoice-field-company-name"_s, &S::subscriptionInvoiceFieldCompanyName,
         &S::subscriptionInvoiceHintCompanyName, NolkInputType::text, false},
        {F::taxNo, u"invoice-field-tax-no"_s, &S::subscriptionInvoiceFieldTaxId, &S::subscriptionInvoiceHintTaxId,
         NolkInputType::text, true},
        {F::address, u"invoice-field-address"_s, &S::subscriptionInvoiceFieldAddress,
         &S::subscriptionInvoiceHintAddress, NolkInputType::text, false},
        {F::companyPhone, u"invoice-field-company-phone"_s, &S::subscriptionInvoiceFieldCompanyPhone,
         &S::subscriptionInvoiceHintPhone, NolkInputType::phone, true},
        {F::bankName, u"invoice-field-bank-name"_s, &S::subscriptionInvoiceFieldBankName,
         &S::subscriptionInvoiceHintBankName, NolkInputType::text, false},
        {F::bankAccount, u"invoice-field-bank-account"_s, &S::subscriptionInvoiceFieldBankAccount,
         &S::subscriptionInvoiceHintBankAccount, NolkInputType::text, true},
        {F::contact, u"invoice-field-contact"_s, &S::subscriptionInvoiceFieldContact,
         &S::subscriptionInvoiceHintContact, NolkInputType::text, false},
        {F::contactPhone, u"invoice-field-contact-phone"_s, &S::subscriptionInvoiceFieldContactPhone,
         &S::subscriptionInvoiceHintContactPhone, NolkInputType::phone, true},
        {F::email, u"invoice-field-email"_s, &S::subscriptionInvoiceFieldEmail, &S::subscriptionInvoiceHintEmail,
         NolkInputType::emailAddress, true},
    };
    auto *form = new QWidget;
    form->setObjectName(u"invoice-form"_s);
    auto *formColumn = billingColumn(form, kFieldGap);
    for (const InvoiceFieldSpec &spec : specs) {
        NolkTextField::Params params;
        params.label = (s.*spec.label)();
        params.hint = (s.*spec.hint)();
        params.keyboardType = spec.keyboard;
        params.forceLtr = spec.ltr;
        // Enter in any field submits the form just as the button does, so submitNow() cannot rely
        // on the button's state to stop a second send.
        params.onSubmitted = [self](const QString &) {
            if (self)
                self->submit();
        };
        auto *field = new NolkTextField(std::move(params));
        field->setObjectName(spec.key);
        formColumn->addWidget(field);
        m_fields.append(field);
    }
    children.append(form);

    m_submit = primaryAction(s.subscriptionInvoiceSubmit(), u"invoice-submit"_s, [self] {
        if (self)
            self->submit();
    });
    children.append(actionGroup(m_submit));
    auto *scroll = new SettingsPanelScrollView(children);
    scroll->setObjectName(u"invoice-apply-scroll"_s);
    layout->addWidget(scroll);
    // Runs last because it needs the fields and segments in place: all nine fields have been
    // created, and this hides those that do not belong to the initial type.
    setTitleType(m_titleType);
}

// Null when the index lies past the list, as it does for every field on a page built without an
// order id.
NolkTextField *SubscriptionInvoiceApplyView::field(Field which) const
{
    const auto index = qsizetype(which);
    return index < m_fields.size() ? m_fields.at(index) : nullptr;
}

// A field that was not built reads as empty text, so callers need no null check.
QString SubscriptionInvoiceApplyView::fieldText(Field which) const
{
    NolkTextField *edit = field(which);
    return edit ? edit->text() : QString();
}

// Only visibility changes here. Hidden fields keep their text, so switching from company to
// personal and back loses nothing that was typed.
void SubscriptionInvoiceApplyView::setTitleType(BillingInvoiceTitleType type)
{
    m_titleType = type;
    const bool company = type == BillingInvoiceTitleType::company;
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        const auto which = Field(i);
        const bool personalField = which == Field::contact || which == Field::contactPhone;
        // Email shows for both types. For company, contact gives true != true and is hidden while
        // taxNo gives false != true and is shown; for personal, the two results swap.
        m_fields.at(i)->setVisible(which == Field::email || personalField != company);
    }
    // Writes the choice back to the control, so the segments also follow a type that was set from
    // code.
    if (m_segments)
        m_segments->setValue(type);
}

// An email address is required for both types. A company also needs its name and tax number, a
// person only the contact name; address, bank details and both phones may stay blank. Text made
// only of spaces counts as blank.
bool SubscriptionInvoiceApplyView::isValid() const
{
    if (!isInvoiceEmail(fieldText(Field::email)))
        return false;
    if (m_titleType == BillingInvoiceTitleType::company)
        return !fieldText(Field::companyName).trimmed().isEmpty() && !fieldText(Field::taxNo).trimmed().isEmpty();
    return !fieldText(Field::contact).trimmed().isEmpty();
}

// Copies only the fields of the chosen type, so text left in the hidden fields of the other type
// is not sent. The email is trimmed to match the check in isValid(); the other values go out as
// typed.
BillingInvoiceApplication SubscriptionInvoiceApplyView::application() const
{
    BillingInvoiceApplication application;
    application.orderId = billingInvoiceOrderId(m_item);
    application.invoiceType = m_titleType;
    application.email = fieldText(Field::email).trimmed();
    if (m_titleType == BillingInvoiceTitleType::company) {
        application.companyName = fieldText(Field::companyName);
        application.taxNo = fieldText(Field::taxNo);
        application.address = fieldText(Field::address);
        // The company's phone goes into phone, while the personal branch below fills the separate
        // contactPhone.
        application.phone = fieldText(Field::companyPhone);
        application.bankName = fieldText(Field::bankName);
        application.bankAccount = fieldText(Field::bankAccount);
    } else {
        application.personName = fieldText(Field::contact);
        application.contactPhone = fieldText(Field::contactPhone);
    }
    return application;
}

void SubscriptionInvoiceApplyView::submit()
{
    // The coroutine gets a guarded pointer, not this, because it can outlive the page.
    spawn(kInvoiceTag, u"the invoice application"_s, submitNow(QPointer(this)));
}

QCoro::Task<> SubscriptionInvoiceApplyView::submitNow(QPointer<SubscriptionInvoiceApplyView> self)
{
    if (!self)
        co_return;
    const S s = S::of(self);
    // Has to come first: a page without an order id has no submit button, and the lines below use
    // m_submit unchecked.
    if (billingInvoiceOrderId(self->m_item).isEmpty()) {
        showSettingsTip(self, s.subscriptionInvoiceMissingOrder());
        co_return;
    }
    if (!self->isValid()) {
        showSettingsTip(self, s.subscriptionInvoiceToastInvalid());
        co_return;
    }
    // Enter can start another submit while a request is running. The flag is set before the first
    // suspension, so the second call ends here and the application is sent once.
    if (self->m_submitting)
        co_return;
    self->m_submitting = true;
    self->m_submit->setLoading(true);
    // Taken once before the wait. The callback then receives exactly what was sent, even if the
    // fields were edited in the meantime.
    const BillingInvoiceApplication application = self->application();
    QCoro::Task<Result<void, BillingError>> sending
        = invoiceRepository(self->m_container)->submitInvoiceApplication(application.toJson());
    const Result<void, BillingError> sent = co_await std::move(sending);
    // The page may have been closed during the request; its members must not be touched then. The
    // strings in s are a local copy and stay usable.
    if (!self)
        co_return;
    // The form stays as it was either way until the panel moves on.
    self->m_submitting = false;
    self->m_submit->setLoading(false);
    // On failure the typed text remains and the button works again, so the user can correct the
    // form and retry.
    if (!sent) {
        showInvoiceFailure(self, refusalText(sent.error(), s.subscriptionInvoiceToastSubmitFailed()));
        co_return;
    }
    // The tip comes before the callback, which may move the panel to another page; nothing of self
    // is used after it.
    showSettingsTip(self, s.subscriptionInvoiceSubmitHint());
    if (self->m_onIssued)
        self->m_onIssued(application);
}

// The container and record are kept beyond drawing, as the resend dialog sends with them. The
// application is optional and only feeds the title rows and the suggested address.
SubscriptionInvoiceIssuedView::SubscriptionInvoiceIssuedView(ProviderContainer *container, SubscriptionBillingItem item,
                                                             std::optional<BillingInvoiceApplication> application,
                                                             QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_item(std::move(item))
    , m_application(std::move(application))
{
    setObjectName(u"subscription-invoice-issued"_s);
    const S s = S::of(this);
    QList<QWidget *> children;

    auto *amountInner = new QWidget;
    auto *amountRow = new QHBoxLayout(amountInner);
    amountRow->setContentsMargins(0, 0, 0, 0);
    auto *amountColumn = new QVBoxLayout;
    amountColumn->setSpacing(4);
    amountColumn->addWidget(new NolkMonoLabel(s.subscriptionInvoiceInvoicedAmount(), NolkTextTone::secondary));
    const QString amount = formatBillingPrice(m_item.currency, m_item.amount);
    auto *amountText
        = new NolkText(amount, NolkTextVariant::titleSmall, NolkTextTone::primary, NolkTextWeight::semibold);
    amountText->setObjectName(u"invoice-amount"_s);
    amountColumn->addWidget(amountText);
    // The amount column takes the spare width, which keeps the badge at the trailing edge, aligned
    // with the top.
    amountRow->addLayout(amountColumn, 1);
    amountRow->addWidget(new NolkBadge(s.subscriptionInvoiceIssued(), NolkTone::success), 0, Qt::AlignTop);
    auto *amountCard = new NolkSurface(NolkSurfaceVariant::card, amountInner);
    amountCard->setObjectName(u"invoice-amount-card"_s);
    amountCard->setAccessibleName(s.subscriptionInvoiceInvoicedAmount() + u", "_s + amount + u", "_s
                                  + s.subscriptionInvoiceIssued());
    children.append(amountCard);

    const QList<std::pair<QString, QString>> titles = titleRows(s);
    // Without an application there are no rows, and the section is left out rather than shown
    // empty.
    if (!titles.isEmpty()) {
        SettingsPanelSection *section
            = labeledRows(s, s.subscriptionInvoiceTitleSection(), titles, u"invoice-title-rows"_s);
        section->setContentsMargins(0, 16, 0, 0);
        children.append(section);
    }
    // The payment row is the date alone, or the date, a middle dot and the channel when the record
    // names one.
    QString payment = formatBillingSlashDate(m_item.paidTime);
    if (const std::optional<QString> channel = payChannelLabel(s))
        payment += u" · "_s + *channel;
    SettingsPanelSection *bill
        = labeledRows(s, std::nullopt,
                      {{s.subscriptionInvoiceRelatedBill(), m_item.title(s)},
                       {s.subscriptionInvoicePaymentInfo(), payment},
                       {s.subscriptionInvoiceIssuedDate(), formatBillingSlashDate(m_item.paidTime)}},
                      u"invoice-bill-rows"_s);
    bill->setContentsMargins(0, 16, 0, 0);
    children.append(bill);

    const QPointer<SubscriptionInvoiceIssuedView> self(this);
    m_resend = primaryAction(s.subscriptionInvoiceResend(), u"invoice-resend"_s, [self] {
        if (self)
            self->openResend();
    });
    children.append(actionGroup(m_resend));
    auto *scroll = new SettingsPanelScrollView(children);
    scroll->setObjectName(u"invoice-issued-scroll"_s);
    billingColumn(this)->addWidget(scroll);
}

// Rows appear in the order of the add() calls and use the same split between personal and company
// fields as the form, with the email last for both.
QList<std::pair<QString, QString>> SubscriptionInvoiceIssuedView::titleRows(const S &s) const
{
    QList<std::pair<QString, QString>> rows;
    if (!m_application)
        return rows;
    const BillingInvoiceApplication &a = *m_application;
    // Optional fields left blank in the form produce no row, so a label never stands without a
    // value.
    const auto add = [&rows](const QString &label, const std::optional<QString> &value) {
        if (value && !value->isEmpty())
            rows.append({label, *value});
    };
    if (a.invoiceType == BillingInvoiceTitleType::personal) {
        add(s.subscriptionInvoiceFieldContact(), a.personName);
        add(s.subscriptionInvoiceFieldContactPhone(), a.contactPhone);
    } else {
        add(s.subscriptionInvoiceFieldCompanyName(), a.companyName);
        add(s.subscriptionInvoiceFieldTaxId(), a.taxNo);
        add(s.subscriptionInvoiceFieldAddress(), a.address);
        add(s.subscriptionInvoiceFieldCompanyPhone(), a.phone);
        add(s.subscriptionInvoiceFieldBankName(), a.bankName);
        add(s.subscriptionInvoiceFieldBankAccount(), a.bankAccount);
    }
    add(s.subscriptionInvoiceFieldEmail(), a.email);
    return rows;
}

// Compares in upper case, so "wechat" and "WeChat" both get the localized name. A channel not
// known here is shown as the record spells it, and an empty one gives no label.
std::optional<QString> SubscriptionInvoiceIssuedView::payChannelLabel(const S &s) const
{
    const QString channel = m_item.payChannel.value_or(QString());
    if (channel.isEmpty())
        return std::nullopt;
    if (channel.toUpper() == u"WECHAT")
        return s.subscriptionInvoicePayWechat();
    if (channel.toUpper() == u"ALIPAY")
        return s.subscriptionInvoicePayAlipay();
    return channel;
}

// The flag lives on the page rather than in the dialog, so it survives a dialog closed in mid-send
// and a dialog opened meanwhile still sees the send as running.
void SubscriptionInvoiceIssuedView::setResending(bool resending)
{
    m_resending = resending;
    m_resend->setLoading(resending);
}

void SubscriptionInvoiceIssuedView::openResend()
{
    spawn(kInvoiceTag, u"the invoice resend"_s, openResendNow(QPointer(this)));
}

QCoro::Task<> SubscriptionInvoiceIssuedView::openResendNow(QPointer<SubscriptionInvoiceIssuedView> self)
{
    if (!self)
        co_return;
    // Checked before the dialog opens, so the user is not asked for an address that could not be
    // used without an order.
    if (billingInvoiceOrderId(self->m_item).isEmpty()) {
        showSettingsTip(self, S::of(self).subscriptionInvoiceMissingOrder());
        co_return;
    }
    // Suggests the address the invoice was applied with; without an application the field starts
    // empty.
    const QString email = self->m_application ? self->m_application->email : QString();
    NolkDialogRoute::Setup setup;
    setup.frame = NolkDialogRoute::Frame::padded;
    // Uses the same standard width as the panel inside the dialog, so frame and content agree.
    setup.maxWidth = resolveNolkDialogPanelLayout(NolkDesktopDialogWidth::standard).width;
    // The field lives in the dialog and goes with it.
    const NolkDialogBuilder build = [self, email](NolkDialogRoute &route) -> QWidget * {
        return new SubscriptionInvoiceResendDialog(route, self, email);
    };
    NolkDialogAwaiter shown = NolkDialogRoute::present(self, build, setup);
    // Waits until the dialog is done. No result is read, since the dialog sends and reports by
    // itself.
    co_await shown;
}

// Builds the field first and then the panel around it. Enter and the Send button both lead to
// send(), while the close button and Cancel share one closing function.
SubscriptionInvoiceResendDialog::SubscriptionInvoiceResendDialog(NolkDialogRoute &route,
                                                                 SubscriptionInvoiceIssuedView *view, QString email)
    : m_route(&route)
    , m_view(view)
{
    setObjectName(u"invoice-resend-dialog"_s);
    const S s = S::of(&route);
    const QPointer<SubscriptionInvoiceResendDialog> self(this);
    NolkTextField::Params params;
    params.label = s.subscriptionInvoiceFieldEmail();
    params.hint = s.subscriptionInvoiceEmailPlaceholder();
    params.keyboardType = NolkInputType::emailAddress;
    params.autofocus = true;
    params.text = std::move(email);
    params.onSubmitted = [self](const QString &) {
        if (self)
            self->send();
    };
    m_field = new NolkTextField(std::move(params));
    m_field->setObjectName(u"invoice-resend-field"_s);
    // Send follows the address, however it changes.
    if (QLineEdit *edit = m_field->lineEdit())
        connect(edit, &QLineEdit::textChanged, this, &SubscriptionInvoiceResendDialog::sync);

    // Both the dialog and its route are tested, as either may be gone when a button's callback
    // runs.
    const auto close = [self] {
        if (self && self->m_route)
            self->m_route->dismiss();
    };
    NolkDesktopDialogPanelParams panel;
    panel.title = new NolkDesktopDialogPanelTitle(s.subscriptionInvoiceResendTitle());
    panel.message = s.subscriptionInvoiceResendDesc();
    panel.closeLabel = s.commonClose();
    panel.onClose = close;
    panel.body = m_field;
    panel.primaryAction = NolkDesktopDialogAction {.label = s.subscriptionInvoiceResendSend(),
                                                   .onPressed =
                                                       [self] {
                                                           if (self)
                                                               self->send();
                                                       },
                                                   .key = u"invoice-resend-send"_s};
    panel.secondaryAction = NolkDesktopDialogAction {.label = s.commonCancel(),
                                                     .onPressed = close,
                                                     .variant = NolkButtonVariant::secondary,
                                                     .key = u"invoice-resend-cancel"_s};
    panel.width = NolkDesktopDialogWidth::standard;
    panel.fitContent = true;
    m_panel = new NolkDesktopDialogPanel(std::move(panel), this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_panel);
    // The address was filled in before textChanged was connected, so Send needs this first
    // evaluation. It must follow the creation of m_panel, which sync() uses unchecked.
    sync();
}

// Send is disabled while a resend runs or the address is not valid, but shows its loading state
// only for the running resend. Call this after each change of the page's flag, because nothing
// signals that change to the dialog.
void SubscriptionInvoiceResendDialog::sync()
{
    const bool busy = m_view && m_view->resending();
    m_panel->setPrimaryDisabled(busy || !isInvoiceEmail(m_field->text()));
    if (NolkButton *primary = m_panel->primaryButton())
        primary->setLoading(busy);
}

// The timer has the dialog as its context, so if the dialog is destroyed before the next turn of
// the event loop nothing is sent.
void SubscriptionInvoiceResendDialog::send()
{
    // After the press: sending turns off the button whose press this is.
    QTimer::singleShot(0, this, [this] { spawn(kInvoiceTag, u"the invoice resend"_s, sendNow(QPointer(this))); });
}

QCoro::Task<> SubscriptionInvoiceResendDialog::sendNow(QPointer<SubscriptionInvoiceResendDialog> self)
{
    if (!self || !self->m_view)
        co_return;
    const S s = S::of(self);
    const QString address = self->m_field->text().trimmed();
    // Repeats the check behind the disabled button, because Enter in the field gets here without
    // it.
    if (!isInvoiceEmail(address)) {
        showSettingsTip(self, s.subscriptionInvoiceToastInvalid());
        co_return;
    }
    // A copy of its own, since the dialog may be destroyed during the request while the page still
    // needs its flag cleared and the outcome shown.
    const QPointer<SubscriptionInvoiceIssuedView> view = self->m_view;
    if (view->resending())
        co_return;
    // The flag is set before sync(), which reads it to disable the button and show it loading.
    view->setResending(true);
    self->sync();
    QCoro::Task<Result<void, BillingError>> sending
        = invoiceRepository(view->m_container)->resendInvoiceEmail(address, billingInvoiceOrderId(view->m_item));
    const Result<void, BillingError> sent = co_await std::move(sending);
    // Only success closes the dialog. After a failure it stays open with the typed address, ready
    // for another try.
    if (sent && self && self->m_route)
        self->m_route->dismiss();
    // Messages are shown on the page, not on the dialog, which may just have been dismissed. If
    // the page is gone too, the outcome is dropped.
    if (view) {
        if (sent)
            showSettingsTip(view, s.subscriptionInvoiceToastResendSuccess());
        else
            showInvoiceFailure(view, refusalText(sent.error(), s.subscriptionInvoiceToastResendFailed()));
        view->setResending(false);
    }
    // Runs after the flag is cleared; any earlier and sync() would leave a dialog that is still
    // open in its loading state.
    if (self)
        self->sync();
}

} // namespace nolk
