/*
 * Builds a developer page that lists push channel diagnostics as cards of label and value rows,
 * many of them read by key from one map. The constructor lays out the header and a scrolling list,
 * then calls reloadDiagnostics, which replaces the map and has rebuild recreate the whole list
 * from it. Here the map holds a single error text, so the other rows keyed to it fall back to
 * their empty forms, while the session and request headers are read afresh on each rebuild.
 */
#include "app/pages/dev/feature_test_wns_page.h"

#include "app/generated/l10n/l10n.h"
#include "app/network/http/api_http_manager.h"
#include "app/pages/dev/feature_test_kv_card.h"
#include "app/pages/dev/feature_test_page.h"
#include "app/providers/app_providers.h"
#include "app/services/auth/auth_service.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_selectable_text.h"
#include "app/widgets/base/nolk_text.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Every card gets the same width, so the label columns line up from card to card.
constexpr int kLabelWidth = 220;

// A key absent from the map arrives as an invalid QVariant and gives an empty string, while a
// stored false gives "false", so a missing flag can be told from one that is off.
QString valueText(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    if (value.metaType() == QMetaType::fromType<bool>())
        return value.toBool() ? u"true"_s : u"false"_s;
    return value.toString();
}

} // namespace

FeatureTestWnsPage::FeatureTestWnsPage(ProviderContainer *container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
{
    setObjectName(u"feature-test-wns-page"_s);
    const S &s = S::current();
    QVBoxLayout *frame = devPageFrame(this, s.devWnsTitle(), s.devWnsCaption());
    devHeaderRefreshButton(frame, s.devWnsRefresh(), [this] { reloadDiagnostics(); });
    // The cast is unchecked: it relies on devPageFrame putting a header widget first in the frame,
    // with a QHBoxLayout as its layout.
    auto *header = static_cast<QHBoxLayout *>(frame->itemAt(0)->widget()->layout());
    auto *request = new NolkButton(s.devWnsRequestChannel());
    request->setObjectName(u"dev-wns-request"_s);
    request->setVariant(NolkButtonVariant::primary);
    request->setSize(NolkControlSize::sm);
    // No channel to ask for on this desktop.
    request->setEnabled(false);
    header->addWidget(request, 0, Qt::AlignTop);
    auto *list = new QWidget;
    // rebuild empties and refills this layout, so it has to exist before the reloadDiagnostics
    // call that ends the constructor.
    m_cards = new QVBoxLayout(list);
    m_cards->setContentsMargins(0, 0, 0, 0);
    m_cards->setSpacing(12);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(list);
    frame->addWidget(scroll, 1);
    reloadDiagnostics();
}

void FeatureTestWnsPage::reloadDiagnostics()
{
    // A fresh map replaces the old one, so no key survives from an earlier load. rebuild must
    // follow, since the rows hold texts taken from the map when they were built.
    m_diagnostics = {{u"error"_s, S::current().devWnsWindowsOnly()}};
    rebuild();
}

void FeatureTestWnsPage::copy(const QString &value, const QString &emptyMessage)
{
    devCopyValue(this, value, emptyMessage);
}

std::optional<QString> FeatureTestWnsPage::shownValue(const QString &label) const
{
    return devKvShownText(this, label);
}

void FeatureTestWnsPage::rebuild()
{
    const S &s = S::current();
    // Without this each reload would append a second set of cards. The closing stretch is an item
    // with no widget, and deleting a null pointer does nothing. The widget has to go first, as it
    // is reached through the item.
    while (QLayoutItem *item = m_cards->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The handler keeps its own copies of both strings, because it runs after the locals of
    // rebuild are gone; it copies what the row held when it was built.
    const auto copier = [this](QString value, const QString &empty) {
        return [this, value = std::move(value), empty] { copy(value, empty); };
    };
    // A diagnostics row; `empty` names the toast of an empty copy, none for no copy button.
    const auto row = [&](const QString &label, const QString &key, std::optional<QString> empty = std::nullopt) {
        const QString value = valueText(m_diagnostics.value(key));
        return DevKvRow {label, value, {}, empty ? copier(value, *empty) : std::function<void()>()};
    };
    // The package names: "none, unpackaged" and no copy when empty.
    const auto packageRow = [&](const QString &label, const QString &key, const QString &empty) {
        // Trimmed, so a name made of blanks alone counts as unpackaged too.
        const QString value = valueText(m_diagnostics.value(key)).trimmed();
        return value.isEmpty() ? DevKvRow {label, s.devWnsUnpackaged(), {}, {}}
                               : DevKvRow {label, value, {}, copier(value, empty)};
    };
    const QString error = valueText(m_diagnostics.value(u"error"_s));
    // The error card leads the list and is left out altogether when there is no error text.
    if (!error.isEmpty())
        m_cards->addWidget(new DevKvCard(s.devWnsErrorCard(), {DevKvRow {u"error"_s, error, {}, {}}}, kLabelWidth));
    m_cards->addWidget(new DevKvCard(
        s.devWnsIdentityCard(),
        {row(s.devWnsAzureAppId(), u"azureAppId"_s, s.devValueIsEmpty(u"azureAppId"_s)),
         row(s.devWnsAumidCompileTime(), u"aumidCompileTime"_s, s.devValueIsEmpty(u"AUMID"_s)),
         row(s.devWnsAumidProcess(), u"aumidProcess"_s, s.devWnsProcessAumidEmpty()),
         packageRow(s.devWnsPackageFamilyName(), u"packageFamilyName"_s, s.devValueIsEmpty(u"PFN"_s)),
         packageRow(u"packageFullName"_s, u"packageFullName"_s, s.devValueIsEmpty(u"fullName"_s)),
         row(u"packaging"_s, u"packaging"_s), row(u"hasPackageIdentity"_s, u"hasPackageIdentity"_s),
         row(s.devWnsMicrosoftSees(), u"microsoftSees"_s), row(u"createChannelApi"_s, u"createChannelApi"_s)},
        kLabelWidth));
    // The trimmed text decides just whether the row gets a copy button: a lastError of blanks
    // keeps its row but has nothing worth copying.
    const QString lastError = valueText(m_diagnostics.value(u"lastError"_s)).trimmed();
    m_cards->addWidget(new DevKvCard(
        s.devWnsRuntimeCard(),
        {row(u"runtimeReady"_s, u"runtimeReady"_s), row(u"requestInFlight"_s, u"requestInFlight"_s),
         row(u"wasdkReleaseMajorMinor"_s, u"wasdkReleaseMajorMinor"_s), row(u"wasdkVersionTag"_s, u"wasdkVersionTag"_s),
         row(s.devWnsChannelUriCached(), u"channelUri"_s, s.devValueIsEmpty(u"channelUri"_s)),
         lastError.isEmpty() ? row(u"lastError"_s, u"lastError"_s)
                             : row(u"lastError"_s, u"lastError"_s, s.devValueIsEmpty(u"lastError"_s))},
        kLabelWidth));
    // These rows come from fixed values, not from the diagnostics map. The copy handler of
    // channelUri therefore carries an empty string and passes the message for an empty result.
    m_cards->addWidget(
        new DevKvCard(s.devWnsResultCard(),
                      {DevKvRow {u"requestedAt"_s, s.devWnsNotRequested(), {}, {}},
                       DevKvRow {u"channelUri"_s, QString(), {}, copier({}, s.devWnsResultUriEmpty())},
                       DevKvRow {u"error"_s, QString(), {}, {}}, DevKvRow {u"busy"_s, u"false"_s, {}, {}}},
                      kLabelWidth));

    // A null container, a null service and a missing session all end the same way: signedIn shows
    // "false" and userId is empty. The session is read, not listened to, so a later sign-in shows
    // after the next reload.
    const std::shared_ptr<AuthService> auth = m_container ? m_container->read(authServiceProvider) : nullptr;
    const std::optional<UserSession> session = auth ? auth->session() : std::nullopt;
    const ApiHttpHeaders headers = ApiHttpManager::syncHeaders();
    const QString userId = session ? session->userId : QString();
    m_cards->addWidget(
        new DevKvCard(s.devWnsContextCard(),
                      {DevKvRow {u"currentMarket"_s, u"overseas"_s, {}, {}},
                       DevKvRow {u"signedIn"_s, session ? u"true"_s : u"false"_s, {}, {}},
                       DevKvRow {u"userId"_s, userId, {}, copier(userId, s.devValueIsEmpty(u"userId"_s))},
                       DevKvRow {u"X-Environment-Region"_s, headers.value(u"X-Environment-Region"_s), {}, {}},
                       DevKvRow {u"x-client-type"_s, headers.value(u"x-client-type"_s), {}, {}},
                       DevKvRow {u"pushChannel / system"_s, u"wns / windows"_s, {}, {}}},
                      kLabelWidth));
    auto *note = new NolkText(s.devWnsComparisonNote(), NolkTextVariant::caption, NolkTextTone::secondary,
                              NolkTextWeight::regular);
    m_cards->addWidget(note);
    // Takes up the spare height, so a short list stays at the top instead of spreading its cards.
    m_cards->addStretch();
}

} // namespace nolk
