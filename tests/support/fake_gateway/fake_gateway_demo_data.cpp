#include "tests/support/fake_gateway/fake_gateway_demo_data.h"

#include "tests/support/fake_gateway/calendar/fake_gateway_calendar.h"
#include "tests/support/fake_gateway/calendar/fake_gateway_calendar_sync.h"
#include "tests/support/fake_gateway/chat/fake_gateway_chat.h"
#include "tests/support/fake_gateway/chat/fake_gateway_connectors.h"
#include "tests/support/fake_gateway/chat/fake_gateway_conversations.h"
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/support/fake_gateway/fake_gateway_account.h"
#include "tests/support/fake_gateway/fake_gateway_analytics.h"
#include "tests/support/fake_gateway/fake_gateway_app_state.h"
#include "tests/support/fake_gateway/fake_gateway_images.h"
#include "tests/support/fake_gateway/fake_gateway_onboarding.h"
#include "tests/support/fake_gateway/fake_gateway_push.h"
#include "tests/support/fake_gateway/meeting/fake_gateway_meeting.h"
#include "tests/support/fake_gateway/settings/fake_gateway_billing.h"
#include "tests/support/fake_gateway/settings/fake_gateway_memory_import.h"
#include "tests/support/fake_gateway/settings/fake_gateway_message_center.h"
#include "tests/support/fake_gateway/settings/fake_gateway_points.h"
#include "tests/support/fake_gateway/settings/fake_gateway_settings.h"
#include "tests/support/fake_gateway/settings/fake_gateway_support_desk.h"
#include "tests/support/fake_gateway/settings/fake_gateway_user_memory.h"

#include <QtCore/QJsonObject>
#include <QtCore/QSet>

using namespace Qt::StringLiterals;

namespace nolk::test {

void addHealthRoute(FakeGateway &gateway)
{
    gateway.routeEnvelope("GET", u"/health"_s, QJsonObject {{u"status"_s, u"up"_s}});
}

namespace {

FakeAccountOptions demoAccountOptions(DemoConsole console, std::shared_ptr<FakeOnboardingService> onboarding,
                                      std::shared_ptr<FakeBillingService> billing)
{
    FakeAccountOptions options;
    options.approveOnGatewayPages = true;
    auto newUsers = std::make_shared<QSet<QString>>();
    options.onMagicLinkSent
        = [console = std::move(console), onboarding, billing, newUsers](const QString &email, const QUrl &link) {
              onboarding->noteEmailSignIn(email);
              // A new user starts without credits and with this month's recording time used up.
              const QString address = email.trimmed().toLower();
              if (address != FakeOnboardingService::kRegularDemoEmail && !newUsers->contains(address)) {
                  newUsers->insert(address);
                  billing->startNewAccount();
              }
              // Addresses that show the subscription panel's other states.
              if (address.startsWith(u"guest"))
                  billing->startGuestAccount();
              if (address.startsWith(u"nousage"))
                  billing->makeUsageUnavailable();
              if (console)
                  console(u"e-mail sign-in link for "_s + email + u": "_s + link.toString(QUrl::FullyEncoded));
          };
    return options;
}

} // namespace

QStringList demoSignInNotes()
{
    const FakeAccountOptions options;
    return {
        u"demo sign-in: any phone number with the code "_s + options.smsCode,
        u"demo sign-in: e-mail links are written here; open one in a browser to sign in"_s,
        u"demo sign-in: Google and Apple open this gateway's own page; approve there"_s,
        u"demo sign-in: "_s + FakeOnboardingService::kRegularDemoEmail
            + u" is the regular demo user; any other new e-mail address is a new user, who sees the first-run guide"_s,
        u"demo billing: a new user has no credits and this month's recording time used up, so the hotword "
        u"extraction and a new recording ask to buy credits or recording time; the checkout page's Pay grants them"_s,
        u"demo invoices: the billing records hold orders to invoice, being invoiced and invoiced; the tax ID "_s
            + FakeBillingService::kRefusedTaxNo.toString() + u" and addresses ending "_s
            + FakeBillingService::kBouncingDomain.toString() + u" are refused"_s,
        u"demo billing: an e-mail address starting \"guest\" signs in on the free plan, one starting \"nousage\" "
        u"has its usage unmetered"_s,
    };
}

// The seeded data set grows here, route by route, as the features that read it land.
void addDemoRoutes(FakeGateway &gateway, DemoConsole console)
{
    addHealthRoute(gateway);
    // The signed-in user's profile, plan, usage, models and notification switches.
    const std::shared_ptr<FakeAppStateService> appState = addAppStateDemoRoutes(gateway);
    // Every billing route: plans, add-ons and credit packages of every kind,
    // records of each type and status, a pending plan, offers and usage records.
    const std::shared_ptr<FakeBillingService> billing = addBillingDemoRoutes(gateway);
    // The recording pre-check, by the billing's recording time and credits.
    FakePointsService::install(gateway)->setAccountSource(
        [billing](const QString &) { return std::optional(billing->recordingAccount()); });
    // Sign-in: the SMS code of demoSignInNotes(), the demo Google and Apple
    // tokens, e-mail links and web sign-ins approved in the browser.
    // An e-mail sign-in to a new address starts the first-run onboarding.
    FakeAccountService::install(gateway,
                                demoAccountOptions(std::move(console), addOnboardingDemoRoutes(gateway), billing));
    // The analytics collector, so that the app's events are taken, not retried.
    FakeAnalyticsCollector::install(gateway);
    // Object-storage pictures, so that avatars, chat images and the preview have something to show.
    FakeImageRoutes::install(gateway);
    // The memory switches, account identity, auto-save, profile saves, the data
    // export and the note-service connection of the settings page.
    addSettingsDemoRoutes(gateway, appState);
    // The update check (none until switched) and the support desk's feedback.
    FakeSupportDesk::install(gateway, fakeSupportDeskDemoData());
    // The stored memories of every dimension, in Chinese and English.
    FakeMemoryImport::install(gateway, FakeUserMemories::install(gateway));
    // The connector service: the catalogue, OAuth sessions approved on the gateway's own page, disconnects.
    addConnectorDemoRoutes(gateway);
    // The notifications of the sidebar's bell and the meeting badge's count.
    addMessageCenterDemoRoutes(gateway);
    // The silent-push stream, kept open.
    addPushStreamDemoRoute(gateway);
    // The signed-in user's conversations, enough to page the sidebar.
    addConversationDemoRoutes(gateway);
    // The chat's streamed replies: markdown, cards, thoughts, sources and follow-ups.
    addChatDemoRoutes(gateway);
    // The signed-in user's recorded meetings over several weeks, in every state.
    addMeetingDemoRoutes(gateway);
    // The calendar's schedules, tasks and preferences, two weeks around today.
    addCalendarDemoRoutes(gateway);
    // Calendar accounts: Google connected, Outlook expired, and the system calendar's sync.
    addCalendarSyncDemoRoutes(gateway);
}

} // namespace nolk::test
