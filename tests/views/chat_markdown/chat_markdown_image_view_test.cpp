/*
 * Drives the loading ring of a chat markdown image through its states under a fake clock. One
 * image goes from an unknown size, through reported progress, to a loaded picture; a second goes
 * straight from loading to failure. The clock is replaced before either image is made, so turns
 * depend on advanced time alone.
 */
#include "app/widgets/business/markdown/chat_markdown_image.h"
#include "tests/support/fake_clock.h"
#include "tests/views/design_system/design_view_test_support.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

class LoadingImage final : public ChatMarkdownImage {
public:
    using ChatMarkdownImage::ChatMarkdownImage;
    using ChatMarkdownImage::setFailed;
    using ChatMarkdownImage::setLoadingProgress;
    using ChatMarkdownImage::setPicture;
};

class ChatMarkdownImageViewTest : public DesignViewTest { };

TEST_F(ChatMarkdownImageViewTest, TheLoadingRingTurnsOnTheClockUntilTheSizeIsKnownThenShowsTheShare)
{
    ScopedFakeClock clock;
    auto *image = add(new LoadingImage(u"https://127.0.0.1:9/a.png"_s));
    ASSERT_EQ(image->phase(), ChatMarkdownImage::Phase::loading);
    EXPECT_TRUE(image->loadingSpins());
    EXPECT_FALSE(image->loadingFraction());
    const qreal start = image->loadingTurn();
    // 225 ms of a 900 ms turn is 0.25; subtracting the first reading allows for a ring that does
    // not begin at zero.
    clock->advance(225ms);
    EXPECT_NEAR(image->loadingTurn() - start, 0.25, 1e-9) << "a turn each 900 ms";

    struct Step {
        qint64 received;
        qint64 total;
        std::optional<double> fraction;
    };
    // Progress of 300 out of 100 is capped at 1.0, while a total of -1 or 0 gives no fraction and
    // sets the ring spinning again.
    for (const Step &step :
         {Step {40, 100, 0.4}, Step {0, 100, 0.0}, Step {300, 100, 1.0}, Step {10, -1, {}}, Step {10, 0, {}}}) {
        image->setLoadingProgress(step.received, step.total);
        EXPECT_EQ(image->loadingFraction(), step.fraction) << step.received << "/" << step.total;
        EXPECT_EQ(image->loadingSpins(), !step.fraction) << step.received << "/" << step.total;
    }

    // The loop ended without a fraction, so one is set here for the picture to clear.
    image->setLoadingProgress(50, 100);
    QImage picture(10, 10, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    image->setPicture(picture);
    EXPECT_FALSE(image->loadingFraction()) << "a loaded picture shows no ring";
    EXPECT_FALSE(image->loadingSpins());

    auto *failing = add(new LoadingImage(u"https://127.0.0.1:9/b.png"_s));
    EXPECT_TRUE(failing->loadingSpins());
    failing->setFailed();
    EXPECT_FALSE(failing->loadingSpins()) << "a failed picture stops the ring";
}

} // namespace
} // namespace nolk::test
