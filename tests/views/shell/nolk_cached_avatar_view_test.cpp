/*
 * Checks how the sidebar avatar loads, keeps and drops its picture, using image routes of a fake
 * gateway. Each test reads the inner cached avatar's state, counts gateway requests to prove when
 * a load happens, and renders the widget to check its circular clip.
 */
#include "app/pages/shell/sidebar_avatar.h"
#include "app/widgets/business/nolk_cached_avatar.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/views/design_system/image_view_test_support.h"

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

class NolkCachedAvatarViewTest : public ImageGatewayViewTest {
protected:
    SidebarAvatar *avatar(const QString &url) { return add(new SidebarAvatar(url)); }
    int requests() const { return int(gateway.requests().size()); }
    // True once loading has ended, with success or failure; false if the wait runs out.
    bool settled(NolkCachedAvatar *a)
    {
        return waitUntil([a] { return !a->isLoading(); });
    }
};

TEST_F(NolkCachedAvatarViewTest, BlankOrFailingUrlShowsThePlaceholderInACircle)
{
    struct Case {
        const char *what;
        QString url;
        // Whether the URL must reach the gateway: blank ones stop before any request.
        bool requests;
    };
    const Case cases[] = {
        {"empty", QString(), false},
        {"only spaces", u"   "_s, false},
        {"missing picture", u"missing"_s, true},
        {"not a picture", u"wrong-type"_s, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Requests add up across the cases, so each case compares with its own starting count.
        const int before = requests();
        // The route URLs need the running fixture, so the table holds short marks that are swapped
        // for real URLs here.
        QString url = c.url;
        if (url == u"missing")
            url = this->url(FakeImageRoutes::missing);
        else if (url == u"wrong-type")
            url = this->url(FakeImageRoutes::wrongType);
        NolkCachedAvatar *a = avatar(url)->cachedAvatar();
        ASSERT_TRUE(settled(a));
        EXPECT_TRUE(a->showsPlaceholder());
        EXPECT_TRUE(a->picture().isNull());
        EXPECT_EQ(requests() > before, c.requests);
        EXPECT_EQ(a->size(), QSize(28, 28)) << "full size";
        const QImage face = render(a);
        // In a 28 by 28 square the circle has radius 14. The centre of the corner pixel lies about
        // 19 away from the middle, so it must be transparent.
        EXPECT_EQ(qAlpha(face.pixel(0, 0)), 0) << "clipped to a circle";
        EXPECT_EQ(qAlpha(face.pixel(27, 27)), 0);
        // This pixel is about 10.5 left of the middle: inside the disc, yet away from whatever is
        // drawn at its centre.
        const QColor centreLeft = face.pixelColor(3, 14);
        EXPECT_EQ(centreLeft.rgb(), colors().actionAccent.rgb()) << "the accent disc";
    }
}

TEST_F(NolkCachedAvatarViewTest, UrlChangesReloadOnlyWhenTheTrimmedUrlChanges)
{
    const QString a = url(FakeImageRoutes::photo);
    SidebarAvatar *view = avatar(a);
    NolkCachedAvatar *cached = view->cachedAvatar();
    ASSERT_TRUE(settled(cached));
    ASSERT_FALSE(cached->showsPlaceholder());
    const QImage first = cached->picture();
    ASSERT_FALSE(first.isNull());
    const int before = requests();
    // The shown URL is trimmed before it is compared, so this equals the current one and the
    // picture stays.
    view->setAvatarUrl(u"  "_s + a + u" "_s);
    EXPECT_EQ(cached->displayUrl(), a);
    EXPECT_FALSE(cached->isLoading());
    EXPECT_EQ(requests(), before) << "blanks around the URL load nothing";

    // The next picture is held at the gateway: the old one stays until it comes.
    const QString b = url(FakeImageRoutes::slow);
    view->setAvatarUrl(b);
    // Waiting until the gateway holds the request makes the loading state stable for the checks
    // below.
    ASSERT_TRUE(waitUntil([&] { return gateway.heldCount(FakeImageRoutes::slowGate) == 1; }));
    EXPECT_TRUE(cached->isLoading());
    EXPECT_FALSE(cached->showsPlaceholder());
    // An equal cache key means the very same image data, not just a similar picture.
    EXPECT_EQ(cached->picture().cacheKey(), first.cacheKey());
    gateway.release(FakeImageRoutes::slowGate);
    ASSERT_TRUE(settled(cached));
    EXPECT_FALSE(cached->showsPlaceholder());
    EXPECT_NE(cached->picture().cacheKey(), first.cacheKey()) << "b's picture";
    const QImage face = render(cached);
    EXPECT_EQ(qAlpha(face.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(face.pixel(14, 14)), 255);

    // Back to an empty URL: the placeholder, without a request.
    const int now = requests();
    // Clearing takes effect at once, so nothing is waited for here.
    view->setAvatarUrl(QString());
    EXPECT_TRUE(cached->showsPlaceholder());
    EXPECT_EQ(requests(), now);
}

} // namespace
} // namespace nolk::test
