/*
 * Tests how pictures get from a URL, file or asset to the screen: the shared loader with its
 * limits and errors, the image widget with its fallbacks, and the two window backgrounds. A fake
 * gateway serves the pictures and counts requests, which is how the tests tell a download from a
 * copy in memory or on disk. Some routes hold their response at a gate until the test releases it,
 * so states in the middle of a download can be checked. Loader and appearance are shared
 * instances, so clearing or overriding them reaches widgets beyond the one under test.
 */
#include "app/services/media/chat_image_cache_service.h"
#include "app/services/media/media_image_loader.h"
#include "app/services/media/theme_background_cache_service.h"
#include "app/widgets/media/nolk_network_image.h"
#include "app/widgets/media/nolk_style_media.h"
#include "runtime/ui/desktop_appearance.h"
#include "tests/support/coro_wait.h"
#include "tests/support/log_capture.h"
#include "tests/views/design_system/image_view_test_support.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

class MediaImageTest : public ImageGatewayViewTest {
protected:
    // A wait that ends without a value is recorded as a failure and a default result goes back, so
    // the caller can carry on. The call is qualified because QCoro has a waitFor of its own, which
    // argument-dependent lookup would also find.
    MediaImageResult load(const QString &target)
    {
        const std::optional<MediaImageResult> result = nolk::test::waitFor(MediaImageLoader::instance().load(target));
        EXPECT_TRUE(result);
        return result.value_or(MediaImageResult {});
    }
};

// The two URLs differ in Expires and Signature but name the same object, so the second load must
// be met without another request and without decoding again.
TEST_F(MediaImageTest, ResignedUrlsShareOneDownloadAndOneDecode)
{
    const MediaImageResult first = load(url(FakeImageRoutes::photo, u"Expires=1&Signature=aaa"_s));
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first.image.size(), QSize(64, 48));
    const MediaImageResult second = load(url(FakeImageRoutes::photo, u"Expires=2&Signature=bbb"_s));
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(gateway.requestsTo(FakeImageRoutes::photo).size(), 1);
    EXPECT_EQ(MediaImageLoader::instance().decodeCountForTesting(), 1);
    // Equality leaves out the signature and also the second constructor argument, 2.0 here against
    // the default.
    EXPECT_EQ(NolkStableNetworkImage(url(FakeImageRoutes::photo, u"Signature=a"_s)),
              NolkStableNetworkImage(url(FakeImageRoutes::photo, u"Signature=b"_s), 2.0));
    // An image-process instruction is another picture.
    EXPECT_FALSE(NolkStableNetworkImage(url(FakeImageRoutes::photo, u"Signature=a"_s))
                 == NolkStableNetworkImage(url(FakeImageRoutes::photo, u"x-oss-process=image/w_1"_s)));
}

TEST_F(MediaImageTest, ConcurrentLoadsOfOneObjectShareTheSlowDownload)
{
    QCoro::Task<MediaImageResult> a = MediaImageLoader::instance().load(url(FakeImageRoutes::slow, u"s=1"_s));
    QCoro::Task<MediaImageResult> b = MediaImageLoader::instance().load(url(FakeImageRoutes::slow, u"s=2"_s));
    // Both loads have been started by now, and one held request shows that the second joined the
    // first. Releasing the gate before the request arrived would not test sharing during a
    // download.
    ASSERT_TRUE(waitUntil([&] { return gateway.heldCount(FakeImageRoutes::slowGate) == 1; }));
    EXPECT_FALSE(a.isReady());
    gateway.release(FakeImageRoutes::slowGate);
    const std::optional<MediaImageResult> ra = nolk::test::waitFor(std::move(a));
    const std::optional<MediaImageResult> rb = nolk::test::waitFor(std::move(b));
    ASSERT_TRUE(ra && rb);
    EXPECT_TRUE(ra->ok());
    EXPECT_TRUE(rb->ok());
    EXPECT_EQ(gateway.requestsTo(FakeImageRoutes::slow).size(), 1);
}

TEST_F(MediaImageTest, FailuresAreValuesWithALogLine)
{
    MediaImageLimits limits;
    // One and a half chunks, so the first chunk fits and the second crosses the cap while the
    // download is still running.
    limits.maxBytes = FakeImageRoutes::oversizedChunk + FakeImageRoutes::oversizedChunk / 2;
    limits.maxPixels = 50'000'000;
    MediaImageLoader::instance().setLimitsForTesting(limits);
    struct Case {
        const char *name;
        QString path;
        MediaImageError error;
    };
    // Broken or refused transfers count as network errors, bytes that arrive but make no picture
    // as undecodable, and either limit as tooLarge.
    const Case cases[] = {
        {"truncated", FakeImageRoutes::truncated, MediaImageError::network},
        {"missing", FakeImageRoutes::missing, MediaImageError::network},
        {"wrong type", FakeImageRoutes::wrongType, MediaImageError::undecodable},
        {"corrupt", FakeImageRoutes::corrupt, MediaImageError::undecodable},
        {"too many pixels", FakeImageRoutes::hugePixels, MediaImageError::tooLarge},
        // The server holds the rest forever: only stopping at the cap ends this.
        {"past the size cap", FakeImageRoutes::oversized, MediaImageError::tooLarge},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture per case keeps the count of one warning from adding up over the table.
        ScopedLogCapture log;
        const MediaImageResult result = load(url(c.path, u"Signature=x"_s));
        EXPECT_FALSE(result.ok());
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(log.count(LogLevel::Warning, u"MediaImage"), 1);
        EXPECT_FALSE(log.lines().join(u'\n').contains(u"Signature=x"_s)) << "signatures stay out of the log";
    }
}

// The first widget's URL fails and its fallback loads. The second has the same broken address
// twice, so it must end as failed without having switched to the fallback.
TEST_F(MediaImageTest, MediaImageFallsBackOnceThenShowsThePlaceholder)
{
    NolkMediaImage::Params params;
    params.url = url(FakeImageRoutes::missing);
    params.fallbackUrl = url(FakeImageRoutes::photo);
    auto *image = add(new NolkMediaImage(params));
    ASSERT_TRUE(waitUntil([&] { return image->phase() != NolkMediaImage::Phase::loading; }));
    EXPECT_EQ(image->phase(), NolkMediaImage::Phase::picture);
    EXPECT_TRUE(image->usingFallback());

    NolkMediaImage::Params broken;
    broken.url = url(FakeImageRoutes::corrupt);
    // The added spaces show that the fallback is trimmed before it is compared with the URL.
    broken.fallbackUrl = u"  "_s + url(FakeImageRoutes::corrupt) + u" "_s;
    auto *failing = add(new NolkMediaImage(broken));
    ASSERT_TRUE(waitUntil([&] { return failing->phase() == NolkMediaImage::Phase::failed; }));
    EXPECT_FALSE(failing->usingFallback()) << "a fallback equal to the URL is ignored";
    // An exact pixel match needs an opaque colour; a translucent one would blend with what lies
    // behind it.
    if (colors().backgroundSubtle.alpha() == 255) {
        EXPECT_EQ(failing->grab().toImage().pixelColor(2, 2), colors().backgroundSubtle);
    }
}

// The slow route sends its first half and then waits at the gate, so bytes are reported while the
// widget is still loading. The picture can appear after the release.
TEST_F(MediaImageTest, MediaImageReportsTheBytesOfItsDownloadAsTheyArrive)
{
    NolkMediaImage::Params params;
    params.url = url(FakeImageRoutes::slow, u"progress=1"_s);
    auto *image = add(new NolkMediaImage(params));
    qint64 received = 0;
    QObject::connect(image, &NolkMediaImage::progressed, image, [&](qint64 bytes, qint64) { received = bytes; });
    ASSERT_TRUE(waitUntil([&] { return received > 0; })) << "the first half, before the gate";
    EXPECT_EQ(image->phase(), NolkMediaImage::Phase::loading);
    gateway.release(FakeImageRoutes::slowGate);
    ASSERT_TRUE(waitUntil([&] { return image->phase() == NolkMediaImage::Phase::picture; }));
    EXPECT_GT(received, 0);
}

TEST_F(MediaImageTest, MediaImageSourcesTable)
{
    QTemporaryDir dir;
    const QString local = dir.filePath(u"local.png"_s);
    ASSERT_TRUE(FakeImageRoutes::photoImage().save(local));
    const QString svgFile = dir.filePath(u"d.svg"_s);
    QFile svg(svgFile);
    ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
    svg.write(FakeImageRoutes::svgBytes());
    // Closing writes out buffered bytes, so the widget reads a complete file.
    svg.close();
    struct Case {
        const char *name;
        NolkMediaImage::Params params;
        NolkMediaImage::Phase phase;
        QString error;
    };
    // Params is filled by position: the URL first, the local path third, the MIME type fourth and
    // the fit last, so a reordered struct would shift these rows. An SVG whose sole URL carries an
    // image-process instruction ends with the same error as no source at all.
    const Case cases[] = {
        {"local file", {{}, {}, local, {}, {}, NolkMediaFit::cover}, NolkMediaImage::Phase::picture, {}},
        {"broken local falls to the url",
         {url(FakeImageRoutes::photo), {}, dir.filePath(u"gone.png"_s), {}, {}, NolkMediaFit::cover},
         NolkMediaImage::Phase::picture,
         {}},
        {"nothing", {}, NolkMediaImage::Phase::failed, u"empty"_s},
        {"svg from file", {{}, {}, svgFile, {}, {}, NolkMediaFit::contain}, NolkMediaImage::Phase::svg, {}},
        {"svg from network",
         {url(FakeImageRoutes::svg), {}, {}, {}, {}, NolkMediaFit::contain},
         NolkMediaImage::Phase::svg,
         {}},
        {"svg with only an image-process url",
         {url(FakeImageRoutes::photo, u"x-oss-process=image/w_1"_s),
          {},
          {},
          u"image/svg+xml"_s,
          {},
          NolkMediaFit::contain},
         NolkMediaImage::Phase::failed,
         u"empty"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *image = add(new NolkMediaImage(c.params));
        ASSERT_TRUE(waitUntil([&] { return image->phase() != NolkMediaImage::Phase::loading; }));
        EXPECT_EQ(image->phase(), c.phase);
        // An empty error in the table means the text is not checked for that row.
        if (!c.error.isEmpty()) {
            EXPECT_EQ(image->errorText(), c.error);
        }
    }
}

TEST_F(MediaImageTest, DecodingRunsOffTheCallingThread)
{
    // A picture that takes a while to decode; the loop keeps turning meanwhile.
    QImage big(3000, 2000, QImage::Format_RGB32);
    big.fill(Qt::darkCyan);
    const QByteArray bytes = FakeImageRoutes::png(big);
    // 3000x2000 is 6 million pixels, well under the limit of 50 million passed here. Had the
    // decoding run inside this call, the task would be ready before the ticker below starts.
    QCoro::Task<MediaImageResult> decoding = decodeMediaImageBytes(bytes, 50'000'000);
    int turns = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    // An interval of 0 fires whenever the event loop comes round, so turns counts how often the
    // loop was free during the wait.
    ticker.start(0);
    const std::optional<MediaImageResult> result = nolk::test::waitFor(std::move(decoding));
    ASSERT_TRUE(result && result->ok());
    EXPECT_EQ(result->image.size(), big.size());
    EXPECT_GT(turns, 0);
}

// ---- window backgrounds

TEST_F(MediaImageTest, AmbientBackgroundRunsOnlyWithColoursAndFullMotion)
{
    // Full motion is pinned so that the outcome does not depend on the settings of the machine
    // running the test.
    DesktopAppearance::instance().setOverride(AppearanceSettings {Brightness::Light, false});
    auto *ambient = add(new NolkAmbientBackground(true, new QWidget));
    ambient->resize(1440, 900);
    // One visible ambient colour is enough for the blobs to run; a theme with both fully
    // transparent is expected to draw and animate nothing.
    const bool coloured = colors().backgroundAmbientStart.alpha() > 0 || colors().backgroundAmbientEnd.alpha() > 0;
    EXPECT_EQ(ambient->drawsBlobs(), coloured);
    EXPECT_EQ(ambient->isAnimating(), coloured);
    ambient->setEnabledBlobs(false);
    EXPECT_FALSE(ambient->isAnimating());
    EXPECT_FALSE(ambient->drawsBlobs());
    // Switched on again before motion is reduced, or the blobs would stand still for the wrong
    // reason.
    ambient->setEnabledBlobs(true);

    DesktopAppearance::instance().setOverride(AppearanceSettings {Brightness::Light, true});
    EXPECT_FALSE(ambient->isAnimating()) << "reduced motion freezes the blobs";
    // Both blobs are held at one fixed progress, so the frozen picture is the same whenever the
    // setting changes.
    EXPECT_DOUBLE_EQ(ambient->blobProgress(0), NolkAmbientBackground::kReducedMotionProgress);
    EXPECT_DOUBLE_EQ(ambient->blobProgress(1), NolkAmbientBackground::kReducedMotionProgress);
    const QRectF frozen = ambient->blobRect(0);
    EXPECT_GT(frozen.width(), 0);
    DesktopAppearance::instance().setOverride(std::nullopt);
}

TEST_F(MediaImageTest, AmbientBackgroundWithClearColoursDrawsNothing)
{
    auto dark = NolkTheme::cached(Brightness::Dark, NolkThemeStyle::classic);
    DesktopAppearance::instance().setOverride(AppearanceSettings {Brightness::Dark, false});
    auto *ambient = new NolkAmbientBackground(true, new QWidget);
    NolkThemeScope::install(ambient, dark);
    ambient->resize(400, 300);
    ambient->show();
    // The checks apply to a theme whose two ambient colours are fully transparent; if the dark
    // theme gains such a colour, this block is skipped.
    if (dark->colors().backgroundAmbientStart.alpha() == 0 && dark->colors().backgroundAmbientEnd.alpha() == 0) {
        EXPECT_FALSE(ambient->drawsBlobs());
        EXPECT_FALSE(ambient->isAnimating());
        const QImage shot = ambient->grab().toImage();
        EXPECT_EQ(shot.pixelColor(200, 150), dark->colors().backgroundCanvas);
    }
    // This widget was not passed to add, so the test deletes it, and does so before the override
    // is lifted.
    delete ambient;
    DesktopAppearance::instance().setOverride(std::nullopt);
}

TEST_F(MediaImageTest, CanvasBackgroundDrawsANetworkPictureAtItsOpacity)
{
    auto *canvas = add(new NolkCanvasBackground(new QWidget));
    // Five pixels in from the far corner, a point the picture has to reach when it fills the
    // canvas.
    const QPoint corner(canvas->width() - 5, canvas->height() - 5);
    EXPECT_FALSE(canvas->hasPicture());
    NolkStyleMedia media;
    media.packId = u"dawn"_s;
    media.desktopBackground = url(FakeImageRoutes::photo, u"sig=1"_s);
    media.backgroundOpacity = 1.5;
    canvas->setMediaForTesting(media);
    ASSERT_TRUE(waitUntil([&] { return canvas->hasPicture(); }));
    const QImage shown = canvas->grab().toImage();
    EXPECT_EQ(shown.pixelColor(corner), QColor(200, 40, 40)) << "opacity 1.5 draws fully opaque";

    // Opacity is held to the range 0 to 1: 1.5 above drew the picture's own colour, and -0.2
    // leaves the canvas colour. The picture is the same, so no wait is needed before grabbing.
    media.backgroundOpacity = -0.2;
    media.desktopBackground = url(FakeImageRoutes::photo, u"sig=1"_s);
    canvas->setMediaForTesting(media);
    const QImage hidden = canvas->grab().toImage();
    EXPECT_EQ(hidden.pixelColor(corner), colors().backgroundCanvas);

    // The picture goes at once; the test ends once every download has been read.
    media.desktopBackground = url(FakeImageRoutes::corrupt);
    // A new source drops the old picture at once instead of keeping it until the download ends.
    // Waiting for the lookups then shows that the corrupt bytes bring no picture back.
    canvas->setMediaForTesting(media);
    EXPECT_FALSE(canvas->hasPicture());
    ASSERT_TRUE(waitUntil([&] { return canvas->lookupsRunning() == 0; }));
    EXPECT_FALSE(canvas->hasPicture()) << "a broken picture shows the canvas colour";
    EXPECT_EQ(canvas->grab().toImage().pixelColor(10, 10), colors().backgroundCanvas);
}

// Shows the same three sources twice with the loader's memory cleared in between. The request
// counts at the end cover both rounds, so anything downloaded again would raise them.
TEST_F(MediaImageTest, NetworkPicturesAreKeptOnDiskAndTheNextStartDownloadsNothing)
{
    const QString plain = url(FakeImageRoutes::photo, u"Signature=a"_s);
    const QString thumbnail = url(FakeImageRoutes::photo, u"x-oss-process=image/w_1"_s);
    const QString background = url(FakeImageRoutes::other, u"Signature=a"_s);
    // An ASSERT that fails in here leaves the lambda and not the test, which is why it must return
    // void.
    const auto showAll = [&](const char *name) {
        SCOPED_TRACE(name);
        for (const QString &source : {plain, thumbnail}) {
            NolkMediaImage::Params params;
            params.url = source;
            auto *image = add(new NolkMediaImage(params));
            ASSERT_TRUE(waitUntil([&] { return image->phase() != NolkMediaImage::Phase::loading; }));
            EXPECT_EQ(image->phase(), NolkMediaImage::Phase::picture);
        }
        auto *canvas = add(new NolkCanvasBackground(new QWidget));
        NolkStyleMedia media;
        media.packId = u"dawn"_s;
        media.desktopBackground = background;
        canvas->setMediaForTesting(media);
        ASSERT_TRUE(waitUntil([&] { return canvas->hasPicture(); }));
    };
    showAll("first start");
    // The wait wraps the service's own optional in another; value_or flattens them, so a timeout
    // and a picture that is not cached both count as false.
    EXPECT_TRUE(nolk::test::waitFor(ChatImageCacheService::instance().cachedPathForUrl(plain, u"photo.png"_s))
                    .value_or(std::nullopt))
        << "the plain picture is the chat image's copy";
    EXPECT_TRUE(nolk::test::waitFor(ThemeBackgroundCacheService::cachedPathForUrl(background, u"other.png"_s))
                    .value_or(std::nullopt));

    // A new start: nothing in memory, the copies on disk.
    MediaImageLoader::instance().clear();
    showAll("next start");
    // Plain picture and thumbnail share a path and differ in the query, so they count together as
    // two requests.
    EXPECT_EQ(gateway.requestsTo(FakeImageRoutes::photo).size(), 2) << "the plain picture and the thumbnail, once";
    EXPECT_EQ(gateway.requestsTo(FakeImageRoutes::other).size(), 1);
}

// The picture is twice as wide as high, red on the left and blue on the right. The probes tell
// from the colours at chosen points how it was scaled and cropped.
TEST_F(MediaImageTest, CanvasBackgroundRendersAnSvgAssetPerSizeAndFit)
{
    const QColor red(0xc8, 0x28, 0x28);
    const QColor blue(0x28, 0x50, 0xc8);
    const QColor canvasColour = colors().backgroundCanvas;
    auto canvas = std::make_unique<NolkCanvasBackground>(new QWidget);
    NolkThemeScope::install(canvas.get(), m_theme);
    canvas->resize(400, 100);
    canvas->show();
    NolkStyleMedia media;
    media.packId = u"canvas-fixture"_s;
    // The spaces around the name must be trimmed for the asset to be found.
    media.desktopBackground = u" split.svg "_s;
    canvas->setMediaForTesting(media);
    ASSERT_TRUE(waitUntil([&] { return canvas->hasPicture(); }));
    EXPECT_TRUE(canvas->isSvgPicture());
    struct Probe {
        QPoint at;
        QColor colour;
    };
    // Grabs the canvas once and compares single pixels; a failure prints the name and the point.
    const auto expectPixels = [&](const char *name, std::initializer_list<Probe> probes) {
        SCOPED_TRACE(name);
        const QImage shot = canvas->grab().toImage();
        for (const Probe &probe : probes)
            EXPECT_EQ(shot.pixelColor(probe.at), probe.colour) << probe.at.x() << "," << probe.at.y();
    };
    // Covering a 4:1 window, the 2:1 picture overflows above and below.
    expectPixels("cover", {{{20, 5}, red}, {{180, 95}, red}, {{220, 5}, blue}, {{380, 95}, blue}});

    // Contained in 400x400, the picture is 400x200 and lies between y = 100 and y = 300. So y = 20
    // and y = 380 show the canvas, while y = 200 shows red and blue.
    canvas->resize(400, 400);
    media.fit = NolkMediaFit::contain;
    canvas->setMediaForTesting(media);
    ASSERT_TRUE(waitUntil([&] { return canvas->hasPicture(); }));
    expectPixels("contain",
                 {{{200, 20}, canvasColour}, {{200, 380}, canvasColour}, {{100, 200}, red}, {{300, 200}, blue}});

    // Back to a size drawn before: served from the renders kept per size.
    media.fit = NolkMediaFit::cover;
    canvas->setMediaForTesting(media);
    canvas->resize(400, 100);
    // Checked without a wait: cover at 400x100 was rendered at the start of the test and has to be
    // there as soon as the resize returns.
    EXPECT_TRUE(canvas->hasPicture());
    expectPixels("cover again", {{{20, 50}, red}, {{380, 50}, blue}});

    media.backgroundOpacity = -0.2;
    canvas->setMediaForTesting(media);
    expectPixels("transparent", {{{20, 50}, canvasColour}});

    // A document that is not there leaves the canvas colour.
    media.backgroundOpacity = 1;
    media.desktopBackground = u"missing.svg"_s;
    canvas->setMediaForTesting(media);
    QCoreApplication::processEvents();
    EXPECT_FALSE(canvas->hasPicture());
    expectPixels("missing", {{{20, 50}, canvasColour}, {{380, 50}, canvasColour}});
}

} // namespace
} // namespace nolk::test
