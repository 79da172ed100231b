// The ambient background's frame at 1440 x 900, a list of 100 cards with
// shadows, and decoding a 4000 x 3000 JPEG on a worker with the UI thread's
// longest stall meanwhile.
#include "app/services/media/media_image_loader.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/media/nolk_style_media.h"
#include "tests/views/design_system/design_composite_gallery.h"

#include <QtCore/QBuffer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <benchmark/benchmark.h>

#include <qcoro/qcorotask.h>

#include <chrono>

using namespace Qt::StringLiterals;

namespace {

void BM_AmbientBackgroundFrame(benchmark::State &state)
{
    QWidget window;
    nolk::NolkThemeScope::install(&window,
                                  nolk::NolkTheme::cached(nolk::Brightness::Light, nolk::NolkThemeStyle::dawn));
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *ambient = new nolk::NolkAmbientBackground(true, nullptr);
    layout->addWidget(ambient);
    window.resize(1440, 900);
    window.show();
    QCoreApplication::processEvents();
    QImage target(ambient->size(), QImage::Format_ARGB32_Premultiplied);
    // Animation time is simulated: it moves on by one frame interval per iteration however long
    // the painting took, so no timer is waited for and successive iterations paint successive
    // moments.
    std::chrono::milliseconds at {0};
    for (auto _ : state) {
        QPainter painter(&target);
        ambient->paintFrame(painter, at);
        painter.end();
        at += std::chrono::milliseconds(nolk::NolkAmbientBackground::kNolkAmbientFrameMs);
        benchmark::ClobberMemory();
    }
    state.counters["blobs"] = ambient->drawsBlobs() ? 2 : 0;
}
BENCHMARK(BM_AmbientBackgroundFrame)->Unit(benchmark::kMillisecond);

void BM_PaintShadowCards(benchmark::State &state)
{
    QWidget window;
    nolk::NolkThemeScope::install(&window,
                                  nolk::NolkTheme::cached(nolk::Brightness::Light, nolk::NolkThemeStyle::classic));
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(nolk::test::makeShadowCards(int(state.range(0))));
    // The hint is read after the cards are in the layout, so the window takes the height they ask
    // for; a fixed, shorter window would clip some of them out of the measured render.
    window.resize(600, window.sizeHint().height());
    window.show();
    QCoreApplication::processEvents();
    QImage target(window.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        window.render(&target);
        benchmark::ClobberMemory();
    }
    state.counters["cards"] = double(state.range(0));
}
BENCHMARK(BM_PaintShadowCards)->Arg(100)->Unit(benchmark::kMillisecond);

QByteArray mediaBenchJpeg()
{
    QImage picture(4000, 3000, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, 4000, 3000);
    gradient.setColorAt(0, Qt::darkBlue);
    gradient.setColorAt(1, Qt::yellow);
    painter.fillRect(picture.rect(), gradient);
    // Painting has to end before the image is encoded. The buffer then writes the JPEG straight
    // into bytes.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", 85);
    return bytes;
}

// The loop ticks every millisecond while the worker decodes; the longest gap
// between two ticks is the UI thread's longest stall.
void BM_DecodeLargeJpegOffThread(benchmark::State &state)
{
    const QByteArray jpeg = mediaBenchJpeg();
    qint64 worstStall = 0;
    for (auto _ : state) {
        bool done = false;
        // The coroutine takes its data as parameters, which are copied into its frame. Captures
        // would live in the temporary lambda, which is gone after this statement while the decode
        // is still running. The flag it points to stays valid because the loop below does not
        // leave the iteration until it is set.
        [](QByteArray bytes, bool *flag) -> QCoro::Task<> {
            QCoro::Task<nolk::MediaImageResult> decode = nolk::decodeMediaImageBytes(std::move(bytes), 50'000'000);
            const nolk::MediaImageResult result = co_await std::move(decode);
            benchmark::DoNotOptimize(result.image.width());
            *flag = true;
        }(jpeg, &done);
        // Started after the coroutine call, so work done there before its first suspension is not
        // part of a gap.
        QElapsedTimer sinceTick;
        sinceTick.start();
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            // The gap includes the timer's own 1 ms interval, so an idle loop reads about 1 ms
            // rather than 0, and a tick arriving after 7 ms raises the maximum to 7 ms. The
            // maximum carries over between iterations.
            worstStall = std::max(worstStall, sinceTick.nsecsElapsed());
            sinceTick.restart();
        });
        ticker.start(1);
        // Sleeps until an event arrives instead of spinning; the ticker wakes it regularly, so the
        // flag is checked again soon after it changes.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // Nanoseconds to milliseconds: 3,500,000 becomes 3.5.
    state.counters["ui_longest_stall_ms"] = double(worstStall) / 1e6;
}
BENCHMARK(BM_DecodeLargeJpegOffThread)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
