/*
 * Plays whole sign-ins through against the demo routes of the fake gateway, with the test acting
 * as the user. For Google and Apple it waits until the service has handed an address to the
 * browser, fetches that page itself and posts its form, after which a later poll brings the
 * session. The e-mail test takes its link from a line the gateway writes to the console, and the
 * phone test takes its code from the demo notes. The fixture collects the console lines, and
 * `auth->session()` is what shows that a sign-in went through. The last test asks for sign-ins
 * that were never started.
 */
#include "app/services/auth/desktop_web_sign_in.h"
#include "tests/support/fake_gateway/fake_gateway_demo_data.h"
#include "tests/unit/sign_in/web_sign_in_test_support.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QUrlQuery>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// The demo data set, with its console kept by the test.
class DemoSignInGatewayTest : public WebSignInTest {
protected:
    void SetUp() override
    {
        WebSignInTest::SetUp();
        // The callback writes into a member through `this`, so it must not be called once the
        // fixture is gone.
        addDemoRoutes(gateway, [this](const QString &line) { console.append(line); });
    }
    // The address the approval form posts to, read from the page.
    static QUrl approveAction(const QUrl &page, const QString &html)
    {
        static const QRegularExpression action(u"<form method=\"post\" action=\"([^\"]+)\""_s);
        const QRegularExpressionMatch match = action.match(html);
        // No form on the page gives an empty QUrl, which is not valid; approveOnThePage() stops on
        // that before it posts anything.
        if (!match.hasMatch())
            return {};
        // The address comes out of an HTML attribute, so `/x?a=1&amp;b=2` has to become
        // `/x?a=1&b=2` before it is parsed. Resolving it against the page supplies the host and
        // port when the form gives only a path.
        return page.resolved(QUrl(match.captured(1).replace(u"&amp;"_s, u"&"_s)));
    }
    // Opens the sign-in page the browser was sent to and presses its button.
    void approveOnThePage(const QString &provider)
    {
        // A failing ASSERT returns from this helper only, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_EQ(browserOpened.size(), 1);
        const QUrl page = browserOpened.first();
        EXPECT_EQ(page.host(), u"127.0.0.1"_s) << "the gateway's own page";
        const PageReply shown = fetchPage("GET", page);
        EXPECT_EQ(shown.status, 200);
        EXPECT_TRUE(shown.contentType.startsWith("text/html"));
        EXPECT_TRUE(shown.body.contains(u"Sign in to Nolk with "_s + provider)) << qPrintable(shown.body);
        const QUrl action = approveAction(page, shown.body);
        ASSERT_TRUE(action.isValid()) << qPrintable(shown.body);
        EXPECT_EQ(fetchPage("POST", action).status, 200);
    }

    QStringList console;
};

TEST_F(DemoSignInGatewayTest, GoogleIsApprovedOnTheGatewaysPage)
{
    DesktopGoogleOAuthService service(*auth);
    RunningSignIn<DesktopGoogleOAuthResult> running(service.signIn());
    ASSERT_TRUE(waitUntil([&] { return polls() == 1; }));
    // One more poll is made before anything is approved, so the sign-in has seen an unapproved
    // answer twice by the check below.
    ASSERT_TRUE(advanceToNextPoll(2s, [] { return false; }));
    EXPECT_FALSE(running.done()) << "pending until approved, however long it takes";

    ASSERT_NO_FATAL_FAILURE(approveOnThePage(u"Google"_s));
    ASSERT_TRUE(advanceToNextPoll(2s, [&] { return running.done(); }));
    // The step above can be met by the poll itself, before the sign-in has worked through the
    // answer, so its end is awaited separately.
    ASSERT_TRUE(waitUntil([&] { return running.done(); }));
    EXPECT_TRUE(running.result()->success);
    ASSERT_TRUE(auth->session());
    EXPECT_EQ(auth->session()->userId, u"u-1001"_s);
}

TEST_F(DemoSignInGatewayTest, AppleIsApprovedOnTheGatewaysPage)
{
    DesktopAppleOAuthService service(*auth);
    // The page forwards the engine's lifecycle as it changes.
    ApplicationLifecycle lifecycle;
    QObject::connect(&lifecycle, &ApplicationLifecycle::stateChanged, &service,
                     &DesktopAppleOAuthService::onAppLifecycleChanged);
    // Reported before the sign-in starts, so that the later report of Inactive is a real change of
    // state.
    lifecycle.report(Qt::ApplicationActive, true);
    RunningSignIn<DesktopAppleOAuthResult> running(service.signIn());
    ASSERT_TRUE(waitUntil([&] { return !browserOpened.isEmpty(); }));
    lifecycle.report(Qt::ApplicationInactive, true);
    ASSERT_NO_FATAL_FAILURE(approveOnThePage(u"Apple"_s));
    // Gives work that is already queued its chance to run; otherwise a poll made by mistake might
    // not be counted yet.
    WebSignInTest::settle();
    EXPECT_EQ(polls(), 0) << "nothing polls while the user is in the browser";
    lifecycle.report(Qt::ApplicationActive, true);
    // The approval was given before the return, so the poll made on coming back already finds it
    // and the clock need not be moved.
    ASSERT_TRUE(waitUntil([&] { return running.done(); }));
    EXPECT_TRUE(running.result()->success);
    EXPECT_TRUE(auth->session());
}

TEST_F(DemoSignInGatewayTest, TheEmailLinkOnTheConsoleSignsIn)
{
    const auto sent = test::waitFor(auth->sendEmailMagicLink(u"ada@example.com"_s));
    ASSERT_TRUE(sent && sent->isSuccess());
    // The token from the reply is what the test polls with, while the link that confirms the same
    // sign-in is read from the console.
    const QString loginToken = sent->resContent->value(u"loginToken"_s).toString();
    ASSERT_EQ(console.size(), 1);
    const QString prefix = u"e-mail sign-in link for ada@example.com: "_s;
    ASSERT_TRUE(console.first().startsWith(prefix)) << qPrintable(console.first());
    const QUrl link(console.first().sliced(prefix.size()));
    EXPECT_EQ(link.host(), u"127.0.0.1"_s);

    // Polled before the link is opened, to show that sending the e-mail alone confirms nothing;
    // the same token gives "success" after the GET.
    const auto pending = test::waitFor(auth->pollEmailMagicLink(loginToken));
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->resContent->value(u"status"_s).toString(), u"pending"_s);
    const PageReply opened = fetchPage("GET", link);
    EXPECT_EQ(opened.status, 200);
    EXPECT_TRUE(opened.body.contains(u"Signed in"_s));
    const auto confirmed = test::waitFor(auth->pollEmailMagicLink(loginToken));
    ASSERT_TRUE(confirmed);
    EXPECT_EQ(confirmed->resContent->value(u"status"_s).toString(), u"success"_s);
    EXPECT_TRUE(auth->session());
}

TEST_F(DemoSignInGatewayTest, TheCodeOnTheConsoleSignsInByPhone)
{
    const QStringList notes = demoSignInNotes();
    ASSERT_FALSE(notes.isEmpty());
    // The six digits are read from the note, so the test follows whatever code the notes announce.
    static const QRegularExpression code(u"code (\\d{6})"_s);
    const QRegularExpressionMatch match = code.match(notes.first());
    ASSERT_TRUE(match.hasMatch()) << qPrintable(notes.first());
    // The wrong code goes first, which also shows that a refused attempt does not spoil the right
    // one after it. This needs a demo code other than 000000.
    const auto wrong = test::waitFor(auth->login(u"000000"_s, u"13800138000"_s));
    ASSERT_TRUE(wrong);
    EXPECT_FALSE(wrong->isSuccess());
    const auto signedIn = test::waitFor(auth->login(match.captured(1), u"13800138000"_s));
    ASSERT_TRUE(signedIn);
    EXPECT_TRUE(signedIn->isSuccess());
    EXPECT_TRUE(auth->session());
}

TEST_F(DemoSignInGatewayTest, AnUnknownSignInIsNeitherShownNorApproved)
{
    QUrl page = gateway.url(FakeAccountService::signInPagePath);
    QUrlQuery query;
    query.addQueryItem(u"loginToken"_s, u"<script>alert(1)</script>"_s);
    page.setQuery(query);
    const PageReply shown = fetchPage("GET", page);
    EXPECT_EQ(shown.status, 404);
    // The status alone would not show this: a 404 page could still repeat the token from the query
    // as markup.
    EXPECT_FALSE(shown.body.contains(u"<script>"_s));
    QUrl approve = gateway.url(FakeAccountService::approvePath);
    // No sign-in was started in this test, so the gateway knows no such token and must refuse to
    // approve it.
    approve.setQuery(u"loginToken=google-login-1"_s);
    EXPECT_EQ(fetchPage("POST", approve).status, 404);
}

} // namespace
} // namespace nolk::test
