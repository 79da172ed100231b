/*
 * Checks how connector icons, status labels and the incomplete-permissions dialog behave as a user
 * would see them. The brand tests build icon widgets against a fake HTTP gateway, wait for loading
 * to end, then look at both the widget's flags and its rendered pixels. Counting gateway requests
 * shows whether a URL was fetched, refused up front or answered from the shared icon store. The
 * label test compares texts in English, while the dialog test drives a coroutine by clicking and
 * reads its answer.
 */
#include "app/generated/l10n/l10n.h"
#include "app/services/connector/connector_models.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/business/connectors/connector_brand_mark.h"
#include "app/widgets/business/connectors/connector_incomplete_permissions_dialog.h"
#include "app/widgets/business/connectors/connector_status_labels.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/views/design_system/image_view_test_support.h"
#include "tests/views/design_system/overlay_view_test_support.h"

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// The icon store is a singleton that outlives a single test, so it is emptied on both sides. A
// picture kept from an earlier test would otherwise make the request counts wrong.
class ConnectorBrandViewTest : public ImageGatewayViewTest {
protected:
    void SetUp() override
    {
        ImageGatewayViewTest::SetUp();
        ConnectorBrandIconStore::instance().clear();
        gateway.route("GET", u"/icons/LOGO.SVG"_s, FakeResponse::raw(FakeImageRoutes::svgBytes(), "image/svg+xml"));
        // One byte over the cap, so it is the smallest body that must be refused. The content type
        // is valid, which leaves the size as the tested reason.
        gateway.route("GET", u"/icons/huge.png"_s,
                      FakeResponse::raw(QByteArray(ConnectorBrandIconStore::kMaxIconBytes + 1, 'x'), "image/png"));
    }
    void TearDown() override
    {
        ConnectorBrandIconStore::instance().clear();
        ImageGatewayViewTest::TearDown();
    }
    int requests() const { return int(gateway.requests().size()); }
    // Loading also ends when an icon falls back, so a true result says nothing about success.
    // Callers check showsFallback() afterwards.
    static bool settled(ConnectorBrandIcon *icon)
    {
        return waitUntil([icon] { return !icon->isLoading(); });
    }
    // The share of the icon's pixels painted in the tertiary text colour.
    double tertiaryShare(ConnectorBrandIcon *icon)
    {
        // Pixels with an alpha of 200 or less are skipped because blended edges do not keep the
        // exact text colour. The rest must match it exactly, and the count is divided by the whole
        // face, transparent pixels included.
        const QImage face = render(icon);
        int hits = 0;
        for (int y = 0; y < face.height(); ++y)
            for (int x = 0; x < face.width(); ++x)
                hits += qAlpha(face.pixel(x, y)) > 200 && QColor(face.pixel(x, y)).rgb() == colors().textTertiary.rgb();
        return double(hits) / (face.width() * face.height());
    }
};

TEST_F(ConnectorBrandViewTest, WithoutAPictureTheExtensionIconShowsAtTheSameSize)
{
    // The last field says whether the gateway must see a request. Blank, foreign plain http and
    // file URLs have to be turned down before any fetch, while the other three fail only after an
    // answer.
    const struct {
        const char *what;
        QString url;
        bool requests;
    } cases[] = {
        {"blank", u"   "_s, false},
        {"missing picture", url(FakeImageRoutes::missing), true},
        {"not a picture", url(FakeImageRoutes::wrongType), true},
        {"over the size cap", url(u"/icons/huge.png"_s), true},
        {"plain http elsewhere", u"http://icons.example.com/notion.png"_s, false},
        {"not a web address", u"file:///etc/passwd.svg"_s, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The gateway keeps counting through the loop, so each case compares with its own starting
        // count.
        const int before = requests();
        ConnectorBrandIcon *icon = add(new ConnectorBrandIcon(c.url, 40));
        ASSERT_TRUE(settled(icon));
        EXPECT_TRUE(icon->showsFallback());
        EXPECT_EQ(requests() > before, c.requests);
        EXPECT_EQ(icon->size(), QSize(40, 40));
        EXPECT_GT(tertiaryShare(icon), 0.05) << "the outlined extension icon";
        const QImage face = render(icon);
        // At 40 px the drawing is 40 x 0.72 = 28.8 px wide, which leaves about 5.6 px free on each
        // side. Pixel (1, 1) therefore has to be transparent.
        EXPECT_EQ(qAlpha(face.pixel(1, 1)), 0) << "drawn at 0.72 of the size, centred";
    }
}

TEST_F(ConnectorBrandViewTest, AnSvgUrlInAnyCaseDrawsTheSvgAndOthersAPictureCoveringTheBox)
{
    // The suffix is judged without regard to case and without the query string. A folder named svg
    // does not count.
    EXPECT_TRUE(ConnectorBrandIcon::isSvgUrl(u"https://x.test/a/LOGO.SVG?v=2"_s));
    EXPECT_FALSE(ConnectorBrandIcon::isSvgUrl(u"https://x.test/a/logo.png"_s));
    EXPECT_FALSE(ConnectorBrandIcon::isSvgUrl(u"https://x.test/svg/logo"_s));

    ConnectorBrandIcon *svg = add(new ConnectorBrandIcon(url(u"/icons/LOGO.SVG"_s), 32));
    ConnectorBrandIcon *png = add(new ConnectorBrandIcon(url(FakeImageRoutes::photo), 32));
    ASSERT_TRUE(settled(svg));
    ASSERT_TRUE(settled(png));
    EXPECT_TRUE(svg->isSvg());
    EXPECT_FALSE(svg->showsFallback());
    EXPECT_FALSE(png->isSvg());
    EXPECT_FALSE(png->showsFallback());
    // A 64 x 48 photo scaled to cover: the middle row is painted edge to edge.
    const QImage face = render(png);
    EXPECT_EQ(qAlpha(face.pixel(0, 16)), 255);
    EXPECT_EQ(qAlpha(face.pixel(31, 16)), 255);
    EXPECT_EQ(qAlpha(face.pixel(0, 0)), 0) << "clipped to the control radius";

    // A second view of the same URL costs nothing.
    const int before = requests();
    ConnectorBrandIcon *again = add(new ConnectorBrandIcon(url(u"/icons/LOGO.SVG"_s), 32));
    ASSERT_TRUE(settled(again));
    EXPECT_TRUE(again->isSvg());
    EXPECT_EQ(requests(), before);
}

TEST_F(ConnectorBrandViewTest, AMarkFramesAnIconOfOneSizeWhateverItsBox)
{
    // The icon stays at 28 px, leaving a margin of 10 px in the 48 px box and 2 px in the 32 px
    // one.
    for (const qreal size : {48.0, 32.0}) {
        ConnectorBrandMark *mark = add(new ConnectorBrandMark(url(u"/icons/LOGO.SVG"_s), size));
        ASSERT_TRUE(settled(mark->icon()));
        EXPECT_EQ(mark->size(), QSize(int(size), int(size)));
        EXPECT_EQ(mark->icon()->size(), QSize(28, 28));
        EXPECT_EQ(mark->icon()->geometry().center(), mark->rect().center());
        const QImage face = render(mark);
        // The middle of the top edge is sampled because it lies away from the corners, where
        // rounding could leave no border colour.
        EXPECT_EQ(QColor(face.pixel(int(size) / 2, 0)).rgb(), colors().borderDefault.rgb()) << "its border";
    }
}

TEST(ConnectorStatusLabelsTest, EachStatusHasItsLabelActionAndTone)
{
    // The loaded language is shared state. English is needed for the literals below, and the test
    // ends by loading Chinese, the language in which the dialog test reads its button names.
    ASSERT_TRUE(test::waitFor(S::load(UiLocale {u"en"_s, std::nullopt, u"US"_s})));
    const S texts = S::current();
    const auto app = [](const QString &status) {
        ConnectorApp entry;
        entry.code = u"a"_s;
        entry.status = status;
        return entry;
    };
    // Three statuses share the label Connect, and only action_required offers a different action,
    // Reauthorize. A connected app has no action at all.
    const struct {
        QString status;
        ConnectorStatusCopy page;
        NolkTextTone panelTone;
    } cases[] = {
        {u"connected"_s, {u"Connected"_s, std::nullopt, NolkTextTone::success}, NolkTextTone::secondary},
        {u"partial"_s, {u"Connect"_s, u"Connect"_s, NolkTextTone::accent}, NolkTextTone::accent},
        {u"action_required"_s, {u"Connect"_s, u"Reauthorize"_s, NolkTextTone::accent}, NolkTextTone::accent},
        {u"pending"_s, {u"Connect"_s, u"Connect"_s, NolkTextTone::accent}, NolkTextTone::accent},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status.toStdString());
        EXPECT_EQ(connectorStatusCopy(texts, app(c.status)), c.page);
        // The conversation panel must give the same label and action as the page. Only the tone
        // may differ, as it does for connected: success on the page, secondary in the panel.
        ConnectorStatusCopy panel = c.page;
        panel.tone = c.panelTone;
        EXPECT_EQ(conversationConnectorStatusCopy(texts, app(c.status)), panel);
    }
    (void)test::waitFor(S::load(UiLocale {u"zh"_s, std::nullopt, u"CN"_s}));
}

class ConnectorPermissionsDialogViewTest : public OverlayViewTest { };

TEST_F(ConnectorPermissionsDialogViewTest, OnlyContinueAnswersTrueAndTheBarrierDoesNotClose)
{
    // The dialog coroutine runs on while the test clicks. The answer stays an empty optional until
    // a button is chosen, hence the double dereference later.
    auto answer = start(showConnectorIncompletePermissionsDialog(window()));
    settle();
    NolkDesktopDialogPanel *panel
        = openRoute() ? qobject_cast<NolkDesktopDialogPanel *>(openRoute()->content()) : nullptr;
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->width(), 400) << "compact";
    // A point near the window's corner, outside the centred panel, so the click lands on the
    // barrier.
    clickAt(QPoint(5, 5));
    settle();
    EXPECT_FALSE(answer->has_value()) << "a click outside does not answer";
    EXPECT_EQ(accessible(panel->primaryButton())->text(QAccessible::Name), u"继续授权"_s);
    EXPECT_EQ(accessible(panel->secondaryButton())->text(QAccessible::Name), u"稍后再说"_s);
    clickOn(panel->primaryButton());
    ASSERT_TRUE(waitUntil([&] { return answer->has_value(); }));
    EXPECT_EQ(**answer, true);

    // The first dialog is finished once answered, so the second button needs a new one. The panel
    // pointer must be fetched again too, since the old one belonged to the closed route.
    answer = start(showConnectorIncompletePermissionsDialog(window()));
    settle();
    panel = qobject_cast<NolkDesktopDialogPanel *>(openRoute()->content());
    clickOn(panel->secondaryButton());
    ASSERT_TRUE(waitUntil([&] { return answer->has_value(); }));
    EXPECT_EQ(**answer, false);
}

} // namespace
} // namespace nolk::test
