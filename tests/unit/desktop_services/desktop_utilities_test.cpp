/*
 * Exercises the small desktop helpers: opening external links, reacting to taps in agreement text,
 * naming the computer, and dragging or pulling a list with the mouse. The link tests run the real
 * filtering and encoding but end in a ScopedUrlLauncher, which records the URLs instead of handing
 * them to the system. The list tests send synthetic mouse events to a shown QListWidget and read
 * the scroll bar, the refresh count and the spinner.
 */
#include "app/services/core/protocol_agreement.h"
#include "app/utils/desktop_computer_name.h"
#include "app/utils/open_external_url.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/desktop/nolk_desktop_pull_to_refresh.h"
#include "app/widgets/desktop/nolk_desktop_scroll_behavior.h"
#include "runtime/async/signal_latch.h"
#include "runtime/deploy/deployment_settings.h"
#include "tests/support/coro_wait.h"
#include "tests/support/log_capture.h"
#include "tests/unit/desktop_services/desktop_services_test_support.h"

#include <QtTest/QTest>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QScrollBar>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

using DesktopUtilitiesTest = DesktopServicesTest;

// Waits for the task to finish; an empty answer from waitFor counts as not opened. The default
// origin is content, the stricter of the two rules, so a test has to ask for userTyped by name.
bool open(const std::optional<QString> &url, ExternalUrlOrigin origin = ExternalUrlOrigin::content)
{
    return test::waitFor(openExternalUrl(url, origin)).value_or(false);
}

TEST_F(DesktopUtilitiesTest, BlankOrSchemeLessLinksOpenNothing)
{
    ScopedUrlLauncher launcher;
    for (const std::optional<QString> &url : {std::optional<QString>(), std::optional(u""_s), std::optional(u"   \t"_s),
                                              std::optional(u"example.com/path"_s), std::optional(u"/tmp/file.txt"_s),
                                              std::optional(u"http://exa mple.com"_s)}) {
        EXPECT_FALSE(open(url)) << url.value_or(u"<none>"_s).toStdString();
        // Typed links follow a wider rule, but a missing scheme or a space in the host is refused
        // for them too.
        EXPECT_FALSE(open(url, ExternalUrlOrigin::userTyped)) << url.value_or(u"<none>"_s).toStdString();
    }
    EXPECT_TRUE(launcher.opened().isEmpty());
}

TEST_F(DesktopUtilitiesTest, OpensTrimmedLinksAndAnswersTheLauncher)
{
    bool launcherOpens = true;
    // The lambda holds launcherOpens by reference, so flipping the variable later changes what the
    // next call answers.
    ScopedUrlLauncher launcher([&launcherOpens](const QUrl &) { return launcherOpens; });
    EXPECT_TRUE(open(u"  https://example.com/release?id=1  "_s));
    EXPECT_TRUE(open(u"mailto:support@example.com"_s));
    launcherOpens = false;
    EXPECT_FALSE(open(u"http://example.com"_s));
    // Three, although the last call returned false: the launcher was asked all the same, and its
    // answer became the result.
    ASSERT_EQ(launcher.opened().size(), 3);
    EXPECT_EQ(launcher.opened().at(0), QUrl(u"https://example.com/release?id=1"_s));
}

TEST_F(DesktopUtilitiesTest, RawSpacesBarsAndBracesAreEncodedLikeABrowserDoes)
{
    struct Case {
        QString link;
        std::optional<QString> opened; // none: false and nothing opened
    };
    // Encoding must not be applied twice: "%20ok" stays as it is and does not become "%2520ok",
    // while a raw space becomes %20 in path, query and fragment. A space in the host cannot be
    // encoded, so that link is refused, and javascript: is refused for its scheme whatever its
    // braces would become.
    const Case cases[] = {
        {u"https://x.test/a b"_s, u"https://x.test/a%20b"_s},
        {u"https://x.test/?q={a}|b"_s, u"https://x.test/?q=%7Ba%7D%7Cb"_s},
        {u"https://x.test/%20ok"_s, u"https://x.test/%20ok"_s},
        {u" https://x.test/trim "_s, u"https://x.test/trim"_s},
        {u"https://x.test/p#a b"_s, u"https://x.test/p#a%20b"_s},
        {u"mailto:team@x.test?subject=a b"_s, u"mailto:team@x.test?subject=a%20b"_s},
        {u"https://x .test/"_s, std::nullopt},
        {u"javascript:alert({a})"_s, std::nullopt},
        {u"no scheme"_s, std::nullopt},
        {u""_s, std::nullopt},
    };
    for (const Case &c : cases) {
        // A new launcher for each case, so the recorded list starts empty.
        ScopedUrlLauncher launcher;
        EXPECT_EQ(open(c.link), c.opened.has_value()) << c.link.toStdString();
        std::vector<std::string> opened;
        for (const QUrl &url : launcher.opened())
            opened.push_back(url.toString(QUrl::FullyEncoded).toStdString());
        // Comparing encoded strings rather than QUrl objects pins the exact bytes sent out, and
        // gtest can print them when they differ.
        const std::vector<std::string> expected
            = c.opened ? std::vector<std::string> {c.opened->toStdString()} : std::vector<std::string>();
        EXPECT_EQ(opened, expected) << c.link.toStdString();
    }
}

TEST_F(DesktopUtilitiesTest, ContentLinksAreLimitedToWebAndMailWhileTypedLinksKeepTheGeneralRule)
{
    ScopedUrlLauncher launcher;
    ScopedLogCapture log;
    const QString others[]
        = {u"file:///etc/passwd"_s, u"javascript:alert(1)"_s, u"smb://host/share"_s, u"tarvexdintl://auth?code=1"_s};
    for (const QString &url : others)
        EXPECT_FALSE(open(url)) << url.toStdString();
    EXPECT_TRUE(launcher.opened().isEmpty());
    // The refusal names the scheme alone; the next check makes sure the path stays out of the log.
    EXPECT_TRUE(log.contains(LogLevel::Warning, u"openExternalUrl", u"refused a content link with scheme file"));
    EXPECT_FALSE(log.lines().join(u'\n').contains(u"passwd"_s));

    for (const QString &url : others)
        EXPECT_TRUE(open(url, ExternalUrlOrigin::userTyped)) << url.toStdString();
    // The four typed links account for the whole list, as the content pass above left it empty.
    EXPECT_EQ(launcher.opened().size(), 4);
}

TEST_F(DesktopUtilitiesTest, MailLinksFromContentKeepOnlySubjectBodyAndCopies)
{
    struct Case {
        QString link;
        QString opened; // fully encoded
    };
    // The filter looks at the decoded parameter name without regard to case: "%61ttach" is attach
    // and goes, "BODY" is body and stays with its own spelling. Values are not split again, so
    // "a%26attach%3D/etc/passwd" remains one subject. Empty items between ampersands vanish,
    // repeated subjects are both kept, and when nothing is left the question mark goes as well.
    // Other schemes keep their query, as the https case shows.
    const Case cases[] = {
        {u"mailto:team@x.test"_s, u"mailto:team@x.test"_s},
        {u"mailto:team@x.test?subject=Hi&body=Hello%20there&cc=a@x.test&bcc=b@x.test"_s,
         u"mailto:team@x.test?subject=Hi&body=Hello%20there&cc=a@x.test&bcc=b@x.test"_s},
        {u"mailto:team@x.test?Subject=Hi&BODY=b&Cc=a@x.test&bCC=b@x.test"_s,
         u"mailto:team@x.test?Subject=Hi&BODY=b&Cc=a@x.test&bCC=b@x.test"_s},
        {u"mailto:team@x.test?subject=Hi&attach=/etc/passwd"_s, u"mailto:team@x.test?subject=Hi"_s},
        {u"mailto:team@x.test?ATTACH=~/.ssh/id_rsa&body=b"_s, u"mailto:team@x.test?body=b"_s},
        {u"mailto:team@x.test?attachment=%2Fetc%2Fshadow"_s, u"mailto:team@x.test"_s},
        {u"mailto:team@x.test?%61ttach=/etc/passwd&subject=s"_s, u"mailto:team@x.test?subject=s"_s},
        {u"mailto:team@x.test?to=other@x.test&from=me@x.test&in-reply-to=x&subject=s"_s,
         u"mailto:team@x.test?subject=s"_s},
        {u"mailto:team@x.test?attach"_s, u"mailto:team@x.test"_s},
        {u"mailto:team@x.test?subject=a%26attach%3D/etc/passwd"_s,
         u"mailto:team@x.test?subject=a%26attach%3D/etc/passwd"_s},
        {u"mailto:team@x.test?&&subject=s&&"_s, u"mailto:team@x.test?subject=s"_s},
        {u"mailto:?subject=s&attach=/etc/passwd"_s, u"mailto:?subject=s"_s},
        {u"MAILTO:team@x.test?attach=/etc/passwd"_s, u"mailto:team@x.test"_s},
        {u"mailto:team@x.test?subject=a b&attach=c d"_s, u"mailto:team@x.test?subject=a%20b"_s},
        {u"mailto:team@x.test?subject=s&subject=t"_s, u"mailto:team@x.test?subject=s&subject=t"_s},
        {u"https://x.test/?attach=1"_s, u"https://x.test/?attach=1"_s},
    };
    for (const Case &c : cases) {
        ScopedUrlLauncher launcher;
        // Dropping parameters does not refuse the link; each of these still opens.
        EXPECT_TRUE(open(c.link)) << c.link.toStdString();
        std::vector<std::string> opened;
        for (const QUrl &url : launcher.opened())
            opened.push_back(url.toString(QUrl::FullyEncoded).toStdString());
        EXPECT_EQ(opened, std::vector<std::string> {c.opened.toStdString()}) << c.link.toStdString();
    }

    // A link the user typed is theirs to send as it stands.
    ScopedUrlLauncher launcher;
    EXPECT_TRUE(open(u"mailto:team@x.test?attach=/tmp/report.pdf"_s, ExternalUrlOrigin::userTyped));
    ASSERT_EQ(launcher.opened().size(), 1);
    EXPECT_EQ(launcher.opened().first().toString(QUrl::FullyEncoded), u"mailto:team@x.test?attach=/tmp/report.pdf"_s);
}

TEST_F(DesktopUtilitiesTest, AgreementLinkTapsAreRewrittenAndOpenedAsContent)
{
    ScopedUrlLauncher launcher;
    // The case's deployment puts every share site on one local host.
    const QString ours = DeploymentSettings::current().environment(u"pro"_s).shareSiteUrl + u"agreement/terms"_s;
    // The handler gives back no task to wait for, so the three taps run on and their results are
    // polled below. The file link sits between the two others; if it opened, the list would not
    // match.
    handleProtocolMarkdownLinkTap(nullptr, ours);
    handleProtocolMarkdownLinkTap(nullptr, u"file:///etc/hosts"_s);
    handleProtocolMarkdownLinkTap(nullptr, u"https://example.com/share/agreement/terms of use"_s);
    ASSERT_TRUE(waitUntil([&] { return launcher.opened().size() == 2; }));
    // A link to our own share site gains the environment and language query, with the language
    // taken from the same helper the handler's result must match. The foreign link has a similar
    // path but gets nothing added, just its spaces encoded.
    EXPECT_EQ(launcher.opened(),
              (QList<QUrl> {QUrl(ours + u"?environment=oversea&lang="_s + protocolAgreementLangTag(nullptr)),
                            QUrl(u"https://example.com/share/agreement/terms%20of%20use"_s)}));
}

TEST(DesktopComputerNameTest, FallsBackToTheHostNameWithoutItsLocalEnding)
{
    struct Case {
        std::optional<QString> computerName;
        QString hostName;
        QString expected;
    };
    // A computer name that is not blank wins, trimmed. Otherwise the trimmed host name is used
    // without a final ".local" in any case, so "STUDIO.LOCAL" gives "STUDIO". "Computer" replaces
    // a blank host name, but not one that is nothing except the ending: ".local" gives an empty
    // string.
    const Case cases[] = {
        {u"  Ada's Desktop "_s, u"ada.local"_s, u"Ada's Desktop"_s},
        {u"   "_s, u"STUDIO.LOCAL"_s, u"STUDIO"_s},
        {std::nullopt, u" mac-mini.Local "_s, u"mac-mini"_s},
        {std::nullopt, u"pc"_s, u"pc"_s},
        {std::nullopt, u".local"_s, u""_s},
        {u""_s, u"  "_s, u"Computer"_s},
        {std::nullopt, u"build-host"_s, u"build-host"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(resolveDesktopComputerNameFrom(c.computerName, c.hostName), c.expected) << c.hostName.toStdString();
}

TEST(DesktopComputerNameTest, ResolvesThroughItsSources)
{
    // The sources are process-wide; nullopt below brings the system's own back, which the last
    // check needs and later tests rely on.
    DesktopComputerNameSources::setForTesting(
        DesktopComputerNameSources {[] { return std::optional<QString>(); }, [] { return u"Lab.local"_s; }});
    EXPECT_EQ(test::waitFor(resolveDesktopComputerName()).value_or(QString()), u"Lab"_s);
    DesktopComputerNameSources::setForTesting(std::nullopt);
    // The system's own sources always give some name.
    EXPECT_FALSE(test::waitFor(resolveDesktopComputerName()).value_or(QString()).isEmpty());
}

// 100 rows scrolled by the pixel in a box of 200 × 120, which the mouse drags.
void fillDraggableList(QListWidget &list)
{
    list.resize(200, 120);
    for (int i = 0; i < 100; ++i)
        list.addItem(u"row %1"_s.arg(i));
    // By pixel, so the scroll bar's value is a distance and can be compared with how far the mouse
    // moved; by item it would count rows.
    list.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    NolkDesktopScrollBehavior::install(&list);
}

TEST(NolkDesktopScrollBehaviorTest, DraggingAListWithTheMouseScrollsIt)
{
    QListWidget list;
    fillDraggableList(list);
    list.show();
    // The scroll range comes from the layout, so the list has to be on screen before its bar means
    // anything.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    QWidget *viewport = list.viewport();
    QScrollBar *bar = list.verticalScrollBar();
    ASSERT_EQ(bar->value(), 0);

    // The mouse goes from 100 up to 20 in steps of 5 pixels, as a hand would move it, not in one
    // jump.
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(50, 100));
    for (int y = 95; y >= 20; y -= 5)
        QTest::mouseMove(viewport, QPoint(50, y));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(50, 20));
    // 100 - 20 = 80: the content follows the whole distance, including the part moved before the
    // press was known to be a drag.
    EXPECT_EQ(bar->value(), 80);

    // A plain click still selects.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(50, 10));
    // The drag handling must let a press without movement through to the list.
    EXPECT_NE(list.currentItem(), nullptr);
}

// A list of 100 rows at its top; each case drags from one height to another.
TEST(NolkDesktopPullToRefreshTest, OnlyAPullPastTheTriggerFromTheTopRefreshes)
{
    struct Case {
        const char *name;
        int startScroll;
        int fromY;
        int toY;
        bool refreshes;
    };
    // The heights are built from the real trigger distance, so the cases hold if it changes: 5
    // pixels past it refreshes, 10 short of it does not.
    const int trigger = NolkDesktopPullToRefresh::kTriggerDistance;
    const Case cases[] = {
        {"a pull past the trigger", 0, 10, 10 + trigger + 5, true},
        {"a pull that stops short", 0, 10, 10 + trigger - 10, false},
        {"a pull on a list scrolled down", 40, 10, 10 + trigger + 5, false},
        {"a drag up at the top", 0, 100, 20, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QListWidget list;
        fillDraggableList(list);
        int refreshes = 0;
        // Keeps the refresh running until the test fires it, so the busy state can be looked at.
        // The callback holds its own reference to the latch.
        auto release = std::make_shared<SignalLatch>();
        auto *pull = NolkDesktopPullToRefresh::install(&list, [&refreshes, release]() -> QCoro::Task<> {
            ++refreshes;
            // Awaiting a signal that has already been emitted would wait for another one, so a
            // fired latch is checked first.
            if (!release->isFired())
                co_await qCoro(release.get(), &SignalLatch::fired);
        });
        list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
        // Set after the list is exposed; before the layout the bar has no range and would clamp
        // the value to 0.
        list.verticalScrollBar()->setValue(c.startScroll);
        QWidget *viewport = list.viewport();
        QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(50, c.fromY));
        const int step = c.toY > c.fromY ? 5 : -5;
        // One loop for both directions: the sign of step picks the end test. From 100 to 20 it
        // moves through 95, 90 and so on down to 20.
        for (int y = c.fromY + step; step > 0 ? y <= c.toY : y >= c.toY; y += step)
            QTest::mouseMove(viewport, QPoint(50, y));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(50, c.toY));
        // Gives queued work a turn before the counters are read.
        QCoreApplication::processEvents();
        EXPECT_EQ(refreshes, c.refreshes ? 1 : 0);
        // The latch has not fired yet, so a refresh that started must still be running here.
        EXPECT_EQ(pull->isRefreshing(), c.refreshes);
        EXPECT_EQ(pull->indicator()->isVisible(), c.refreshes) << "the spinner turns while the refresh runs";
        // Taking over downward pulls must not cost the list its normal drag scrolling.
        if (c.fromY > c.toY) {
            EXPECT_GT(list.verticalScrollBar()->value(), 0) << "a drag up still scrolls";
        }
        if (c.refreshes) {
            // A second pull while one runs starts nothing more.
            QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(50, 10));
            // The same distance as the first case, so this pull would refresh if none were
            // running.
            for (int y = 15; y <= 10 + trigger + 5; y += 5)
                QTest::mouseMove(viewport, QPoint(50, y));
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(50, 10 + trigger + 5));
            QCoreApplication::processEvents();
            EXPECT_EQ(refreshes, 1);
            release->fire();
            // The callback's end may need several turns of the event loop. The limit of ten makes
            // a refresh that never ends fail the check below instead of hanging the test.
            for (int i = 0; i < 10 && pull->isRefreshing(); ++i)
                QCoreApplication::processEvents();
            EXPECT_FALSE(pull->isRefreshing());
            EXPECT_FALSE(pull->indicator()->isVisible());
        }
    }
}

} // namespace
} // namespace nolk::test
