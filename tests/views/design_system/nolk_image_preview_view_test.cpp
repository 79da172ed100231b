/*
 * Opens the image preview over a test window and checks its scale limits, paging, zooming,
 * fallback pages, disk reuse and fades. The scale functions are tested on plain numbers; the other
 * tests share a fixture that serves pictures from a fake gateway and runs fades on a fake clock.
 * Its open helper starts the preview's coroutine, keeps the task and returns the overlay, so a
 * test acts on the widget and then reads from the task whether the waiter was released. Loading
 * and page snaps are polled for, while a fade moves when the test advances the clock.
 */
#include "app/services/media/media_image_loader.h"
#include "app/theme/design_style/nolk_style_resolver.h"
#include "app/widgets/base/nolk_pressable.h"
#include "app/widgets/media/nolk_image_preview.h"
#include "runtime/ui/desktop_appearance.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/views/design_system/image_view_test_support.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QWheelEvent>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// The fit factor is the smaller of window over picture in width and height, the covering factor
// the larger. Opening uses the fit capped at 1, the minimum is 0.8 of that, and the maximum is
// three times the covering factor. For 2560x400 the ratios are 0.5 and 2, giving 0.5, 0.4 and 6.
TEST(ImagePreviewScalesTest, RasterSvgAndPlaceholderScales)
{
    struct Case {
        const char *name;
        QSizeF pixels;
        qreal initial, minimum, maximum;
    };
    const QSizeF window(1280, 800);
    const Case cases[] = {
        {"small picture is not enlarged", {400, 300}, 1.0, 0.8, 1280.0 / 400 * 3},
        {"large picture fits its height", {4000, 3000}, 800.0 / 3000, 0.8 * 800.0 / 3000, 0.32 * 3},
        {"wide picture fits its width", {2560, 400}, 0.5, 0.4, 2.0 * 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ImagePreviewScales scales = imagePreviewRasterScales(c.pixels, window);
        EXPECT_NEAR(scales.initial, c.initial, 1e-4);
        EXPECT_NEAR(scales.minimum, c.minimum, 1e-4);
        EXPECT_NEAR(scales.maximum, c.maximum, 1e-4);
    }
    EXPECT_NEAR(imagePreviewRasterScales({4000, 3000}, window).initial, 0.2667, 1e-4);
    EXPECT_NEAR(imagePreviewRasterScales({4000, 3000}, window).minimum, 0.2133, 1e-4);
    // No picture size goes in, so the result rests on the window alone; 1.6 is 1280 / 800.
    const ImagePreviewScales svg = imagePreviewSvgScales(window);
    EXPECT_DOUBLE_EQ(svg.initial, 1.0);
    EXPECT_DOUBLE_EQ(svg.minimum, 0.8);
    EXPECT_DOUBLE_EQ(svg.maximum, 1.6 * 3);
    const ImagePreviewScales placeholder = imagePreviewPlaceholderScales(window);
    EXPECT_DOUBLE_EQ(placeholder.initial, 1.0);
    EXPECT_DOUBLE_EQ(placeholder.minimum, 1.0);
    EXPECT_DOUBLE_EQ(placeholder.maximum, 3.0);
}

class ImagePreviewTest : public ImageGatewayViewTest {
protected:
    // The base set-up comes first because m_root is used below. The size matches the scale test,
    // so its numbers also hold for live pages.
    void SetUp() override
    {
        ImageGatewayViewTest::SetUp();
        m_clock.emplace();
        m_root->resize(1280, 800);
        m_root->show();
    }
    // The override sits on a shared instance and would otherwise carry over into the next test.
    void TearDown() override
    {
        DesktopAppearance::instance().setOverride(std::nullopt);
        ImageGatewayViewTest::TearDown();
    }
    // Opened and, unless told otherwise, faded in fully.
    ImagePreview *open(QList<ImagePreviewItem> items, int initialIndex, bool fadeIn = true)
    {
        // Assigning drops the task held before, so a test that opens twice first waits for the
        // earlier one. The overlay can be looked up straight away because a QCoro task runs at
        // once up to its first suspension.
        m_shown = std::make_unique<QCoro::Task<>>(ImagePreview::showList(m_root.get(), std::move(items), initialIndex));
        ImagePreview *preview = ImagePreview::openOver(m_root.get());
        EXPECT_NE(preview, nullptr);
        if (fadeIn)
            (*m_clock)->advance(ImagePreview::kFadeInDuration);
        return preview;
    }
    // deleteLater() posts a DeferredDelete event, which plain event processing outside a running
    // loop may leave queued; naming the event type delivers it.
    static void runDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    // The file name is taken from the path without the query, so the signature stays out of it.
    ImagePreviewItem networkItem(const QString &path) const
    {
        ImagePreviewItem item;
        item.url = gateway.url(path + u"?Signature=s"_s).toString();
        item.fileName = path.section(u'/', -1);
        return item;
    }
    // Takes a position in the target's own coordinates. The angle is in eighths of a degree, so
    // 120 is one usual notch.
    void wheel(QWidget *target, QPoint at, QPoint angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWheelEvent event(at, target->mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(target, &event);
    }

    // Optional so that it is built after the base set-up. Declared before m_shown, it also
    // outlives the task.
    std::optional<ScopedFakeClock> m_clock;
    std::unique_ptr<QCoro::Task<>> m_shown;
};

// An index outside the list is pulled to the nearest end: of three pages, -3 opens 0 and 7 opens
// 2.
TEST_F(ImagePreviewTest, InitialIndexIsClampedAndTheCounterFollowsPaging)
{
    const QList<ImagePreviewItem> items {networkItem(FakeImageRoutes::photo), networkItem(FakeImageRoutes::other),
                                         networkItem(FakeImageRoutes::photo)};
    ImagePreview *below = open(items, -3);
    EXPECT_EQ(below->currentIndex(), 0);
    EXPECT_EQ(below->counterText(), u"1 / 3"_s);
    QTest::keyClick(below, Qt::Key_Escape);
    // The first preview must be finished before the second opens, as both use the same root and
    // the same task slot.
    EXPECT_TRUE(waitUntil([&] { return m_shown->isReady(); }));

    ImagePreview *preview = open(items, 7);
    EXPECT_EQ(preview->currentIndex(), 2);
    EXPECT_EQ(preview->counterText(), u"3 / 3"_s);
    QTest::keyClick(preview, Qt::Key_Left);
    ASSERT_TRUE(waitUntil([&] { return !preview->isSnapping() && preview->currentIndex() == 1; }));
    EXPECT_EQ(preview->counterText(), u"2 / 3"_s);
    EXPECT_DOUBLE_EQ(preview->stripPosition(), 1.0);
    // A horizontal wheel pages as well.
    wheel(preview, QPoint(640, 400), QPoint(-120, 0));
    ASSERT_TRUE(waitUntil([&] { return !preview->isSnapping() && preview->currentIndex() == 2; }));
    QTest::keyClick(preview, Qt::Key_Right);
    ASSERT_TRUE(waitUntil([&] { return !preview->isSnapping(); }));
    EXPECT_EQ(preview->currentIndex(), 2) << "no page past the last";
    preview->closePreview();
}

// The first drag covers 60 of 1280 pixels and returns to page 0; the second covers 400, close to a
// third of the width, and turns the page. The turning point lies somewhere between.
TEST_F(ImagePreviewTest, DragSnapsToTheNextPageOrBack)
{
    ImagePreview *preview = open({networkItem(FakeImageRoutes::photo), networkItem(FakeImageRoutes::other)}, 0);
    // A short drag snaps back.
    QTest::mousePress(preview, Qt::LeftButton, {}, QPoint(700, 400));
    QTest::mouseMove(preview, QPoint(640, 400));
    QTest::mouseRelease(preview, Qt::LeftButton, {}, QPoint(640, 400));
    ASSERT_TRUE(waitUntil([&] { return !preview->isSnapping(); }));
    EXPECT_EQ(preview->currentIndex(), 0);
    EXPECT_DOUBLE_EQ(preview->stripPosition(), 0.0);
    // A long one turns the page.
    QTest::mousePress(preview, Qt::LeftButton, {}, QPoint(1000, 400));
    QTest::mouseMove(preview, QPoint(600, 400));
    QTest::mouseRelease(preview, Qt::LeftButton, {}, QPoint(600, 400));
    ASSERT_TRUE(waitUntil([&] { return !preview->isSnapping(); }));
    EXPECT_EQ(preview->currentIndex(), 1);
    EXPECT_EQ(preview->counterText(), u"2 / 2"_s);
    preview->closePreview();
}

// For 4000x3000 the page opens at 0.2667, goes down to 0.2133 and up to 1280 / 4000 * 3 = 0.96.
// The loops take more steps than the range needs, so they check the clamping and not the size of a
// step.
TEST_F(ImagePreviewTest, ZoomStaysWithinThePageLimitsByKeysAndWheel)
{
    QTemporaryDir dir;
    const QString local = dir.filePath(u"big.png"_s);
    QImage big(4000, 3000, QImage::Format_RGB32);
    big.fill(Qt::darkYellow);
    ASSERT_TRUE(big.save(local));
    ImagePreviewItem item;
    item.localPath = local;
    ImagePreview *preview = open({item}, 0);
    EXPECT_TRUE(preview->counterText().isEmpty());
    ImagePreviewPage *page = preview->currentPage();
    // The scale follows from the picture's pixel size, which is known once the file is decoded.
    ASSERT_TRUE(waitUntil([&] { return page->content() == ImagePreviewPage::Content::picture; }));
    EXPECT_NEAR(page->scale(), 0.2667, 1e-4);
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(preview, Qt::Key_Minus);
    EXPECT_NEAR(page->scale(), 0.2133, 1e-4) << "zoom out stops at 0.8 of fit";
    for (int i = 0; i < 40; ++i)
        wheel(preview, QPoint(300, 200), QPoint(0, 120));
    EXPECT_NEAR(page->scale(), 0.96, 1e-4) << "zoom in stops at three times covered";
    EXPECT_TRUE(page->isZoomedIn());
    // Zoomed in, a drag pans instead of paging.
    const QPointF before = page->panOffset();
    QTest::mousePress(preview, Qt::LeftButton, {}, QPoint(600, 400));
    QTest::mouseMove(preview, QPoint(500, 350));
    QTest::mouseRelease(preview, Qt::LeftButton, {}, QPoint(500, 350));
    EXPECT_NE(page->panOffset(), before);
    EXPECT_EQ(preview->currentIndex(), 0);
    QTest::keyClick(preview, Qt::Key_Plus);
    EXPECT_NEAR(page->scale(), 0.96, 1e-4);
    preview->closePreview();
}

// The expected contents match the items by index. An item without a source, undecodable bytes and
// an SVG whose sole URL carries an image-process instruction end as failed; the plain SVG is
// recognised without a MIME type on the item.
TEST_F(ImagePreviewTest, PagesWithoutAPictureShowTheFallback)
{
    ImagePreviewItem nothing;
    ImagePreviewItem svgOnlyProcess;
    svgOnlyProcess.url = gateway.url(FakeImageRoutes::svg + u"?x-oss-process=image/resize"_s).toString();
    svgOnlyProcess.mimeType = u"image/svg+xml"_s;
    ImagePreviewItem svg;
    svg.url = gateway.url(FakeImageRoutes::svg).toString();
    ImagePreview *preview = open(
        {nothing, networkItem(FakeImageRoutes::corrupt), svgOnlyProcess, svg, networkItem(FakeImageRoutes::photo)}, 0);
    const ImagePreviewPage::Content expected[]
        = {ImagePreviewPage::Content::failed, ImagePreviewPage::Content::failed, ImagePreviewPage::Content::failed,
           ImagePreviewPage::Content::svg, ImagePreviewPage::Content::picture};
    for (int i = 0; i < preview->pageCount(); ++i) {
        SCOPED_TRACE(i);
        // The preview stays on its first page here, so the others must load without being paged
        // to, and failed pages have to report a provider too.
        ASSERT_TRUE(waitUntil([&] { return preview->page(i)->hasProvider(); }));
        EXPECT_EQ(preview->page(i)->content(), expected[i]);
    }
    // Dark even though the app is light.
    const NolkColors dark = NolkStyleResolver::resolve(Brightness::Dark, NolkThemeStyle::classic);
    EXPECT_EQ(preview->grab().toImage().pixelColor(5, 700), dark.backgroundCanvas);
    // The close button ends the preview.
    QTest::mouseClick(preview->closeButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return m_shown->isReady(); }));
}

TEST_F(ImagePreviewTest, APictureShownOnceIsReadFromDiskAtTheNextStart)
{
    const auto showPhoto = [&] {
        ImagePreview *preview = open({networkItem(FakeImageRoutes::photo)}, 0);
        EXPECT_TRUE(waitUntil([&] { return preview->page(0)->hasProvider(); }));
        EXPECT_EQ(preview->page(0)->content(), ImagePreviewPage::Content::picture);
        QTest::keyClick(preview, Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([&] { return m_shown->isReady(); }));
    };
    showPhoto();
    ASSERT_EQ(gateway.requestsTo(FakeImageRoutes::photo).size(), 1);
    // A new start: nothing in memory, the copy on disk.
    MediaImageLoader::instance().clear();
    showPhoto();
    EXPECT_EQ(gateway.requestsTo(FakeImageRoutes::photo).size(), 1) << "the preview downloaded it again";
}

// Both fades are linear, 250 ms in and 200 ms out: 128 ms gives 0.512, 256 ms is past the end, and
// 96 ms after closing leaves 0.52.
TEST_F(ImagePreviewTest, FadesInAndOutOnTheClockAndReleasesTheWaiterAtClose)
{
    ImagePreview *opened = open({networkItem(FakeImageRoutes::photo)}, 0, false);
    const QPointer<ImagePreview> preview(opened);
    EXPECT_DOUBLE_EQ(preview->fadeOpacity(), 0.0);
    EXPECT_TRUE(preview->isFading());
    (*m_clock)->advance(128ms);
    EXPECT_NEAR(preview->fadeOpacity(), 128.0 / 250, 1e-9);
    (*m_clock)->advance(128ms);
    EXPECT_DOUBLE_EQ(preview->fadeOpacity(), 1.0);
    EXPECT_FALSE(preview->isFading());
    EXPECT_EQ(preview->grab().toImage().pixelColor(5, 700),
              NolkStyleResolver::resolve(Brightness::Dark, NolkThemeStyle::classic).backgroundCanvas);

    preview->closePreview();
    // The clock stands still during this wait, so the release cannot come from the end of the
    // fade.
    EXPECT_TRUE(waitUntil([&] { return m_shown->isReady(); }))
        << "the waiter is released when the preview closes, not after its fade";
    EXPECT_EQ(ImagePreview::openOver(m_root.get()), nullptr);
    (*m_clock)->advance(96ms);
    ASSERT_FALSE(preview.isNull());
    EXPECT_NEAR(preview->fadeOpacity(), 1 - 96.0 / 200, 1e-9);
    (*m_clock)->advance(112ms);
    // 208 ms after closing the 200 ms fade is over, but the deletion is still a queued event.
    runDeferredDeletes();
    EXPECT_TRUE(preview.isNull()) << "gone once faded out";
}

// The preview gets a window of its own, since that window is destroyed during the fade. 100 ms
// falls inside both the 250 ms fade-in and the 200 ms fade-out.
TEST_F(ImagePreviewTest, TheWindowGoingAwayMidFadeReleasesTheWaiter)
{
    struct Case {
        const char *name;
        bool closeFirst;
    };
    const Case cases[] = {{"mid fade-in", false}, {"mid fade-out", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto window = std::make_unique<QWidget>();
        NolkThemeScope::install(window.get(), m_theme);
        window->resize(640, 400);
        window->show();
        QCoro::Task<> shown = ImagePreview::showList(window.get(), {networkItem(FakeImageRoutes::photo)}, 0);
        const QPointer<ImagePreview> preview(ImagePreview::openOver(window.get()));
        ASSERT_FALSE(preview.isNull());
        if (c.closeFirst) {
            (*m_clock)->advance(ImagePreview::kFadeInDuration);
            preview->closePreview();
        }
        (*m_clock)->advance(100ms);
        ASSERT_FALSE(preview.isNull());
        EXPECT_TRUE(preview->isFading());
        // The preview goes down with its window, so the waiter must be released by the destruction
        // and not by the fade's end.
        window.reset();
        EXPECT_TRUE(preview.isNull());
        EXPECT_TRUE(waitUntil([&] { return shown.isReady(); }));
        (*m_clock)->advance(300ms);
        // 300 ms outlasts either fade; a timer still active now would belong to a widget that is
        // gone.
        EXPECT_EQ((*m_clock)->activeTimerCount(), 0);
    }
}

// The clock is not advanced here, so full opacity after opening and the hidden widget after
// closing come from the calls themselves. The override must be set before opening to affect the
// fade-in.
TEST_F(ImagePreviewTest, ReducedMotionShowsAndClosesAtOnce)
{
    DesktopAppearance::instance().setOverride(AppearanceSettings {Brightness::Light, true});
    const QPointer<ImagePreview> preview(open({networkItem(FakeImageRoutes::photo)}, 0, false));
    EXPECT_DOUBLE_EQ(preview->fadeOpacity(), 1.0);
    EXPECT_FALSE(preview->isFading());
    preview->closePreview();
    EXPECT_TRUE(waitUntil([&] { return m_shown->isReady(); }));
    EXPECT_FALSE(preview->isVisible());
    runDeferredDeletes();
    EXPECT_TRUE(preview.isNull());
}

} // namespace
} // namespace nolk::test
