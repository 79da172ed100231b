/*
 * Checks the attachment tiles, their scrolling row and the dock around the composer as separate
 * widgets, without a message or a chat page. A tile takes its state, progress, label and callbacks
 * as one parameter set, and the tests swap that set on a living tile to see that its texts,
 * border, buttons and visible parts follow. The row and dock tests look at sizes and scroll
 * position once layout has settled.
 */
#include "app/generated/l10n/l10n.h"
#include "app/pages/chat/widgets/chat_composer_dock.h"
#include "app/widgets/business/composer/chat_attachment_tiles.h"
#include "tests/support/coro_wait.h"
#include "tests/views/design_system/design_view_test_support.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

using ChatAttachmentTilesTest = DesignViewTest;

TEST_F(ChatAttachmentTilesTest, FileTilesNameTheirStateAndFailure)
{
    int removed = 0;
    // The empty name brings out the unnamed-file text, which also leads the spoken label, followed
    // by a space and the subtitle.
    auto *file = add(new ChatAttachmentFileTile(
        QString(), u"PDF · 1.5 MB"_s,
        {.state = ChatAttachmentTileState::complete, .progress = 1.0, .label = {}, .onTap = {}, .onRemove = [&] {
             ++removed;
         }}));
    const S s = S::current();
    EXPECT_EQ(file->shownName(), s.msgUnnamedFile());
    EXPECT_EQ(file->face()->semanticLabel(), s.msgUnnamedFile() + u" PDF · 1.5 MB"_s);
    EXPECT_EQ(file->borderColor(), colors().borderDefault);
    EXPECT_FALSE(file->face()->isInteractive()) << "no tap action: inert";
    // The remove mark overhangs the face's top-right corner by 6 both ways.
    ASSERT_NE(file->removeButton(), nullptr);
    EXPECT_EQ(file->removeButton()->semanticLabel(), s.commonDelete());
    const QRect face = file->faceRect();
    const QRect mark = file->removeButton()->geometry();
    EXPECT_EQ(face.size(), QSize(184, 64));
    // QRect::right is the last pixel inside, hence the + 1 on both sides. With the face from x = 0
    // its right is 183, so the mark's must be 189.
    EXPECT_EQ(mark.right() + 1, face.right() + 1 + 6);
    EXPECT_EQ(mark.top(), face.top() - 6);
    EXPECT_EQ(mark.size(), QSize(20, 20));
    click(file->removeButton());
    EXPECT_EQ(removed, 1);

    int taps = 0;
    // The new set replaces the old one whole: leaving out onRemove takes the button away, so
    // pointers to it from before are stale.
    file->setParams({.state = ChatAttachmentTileState::failed,
                     .progress = 0.3,
                     .label = {},
                     .onTap = [&] { ++taps; },
                     .onRemove = {}});
    EXPECT_EQ(file->shownSubtitle(), s.chatUploadFailedRetry());
    EXPECT_EQ(file->borderColor(), colors().statusDanger);
    EXPECT_EQ(file->removeButton(), nullptr);
    click(file->face());
    EXPECT_EQ(taps, 1);
}

TEST_F(ChatAttachmentTilesTest, TheSpinnerShowsProgressOnlyAboveZero)
{
    auto *image = add(new ChatAttachmentImageTile(new QLabel(u"picture"_s),
                                                  {.state = ChatAttachmentTileState::uploading, .progress = 0.0}));
    // The optional itself must be empty here. A progress of 0 is not passed on as a value.
    EXPECT_FALSE(image->placeholder()->spinner()->shownProgress());
    EXPECT_TRUE(image->placeholder()->isVisible());
    EXPECT_FALSE(image->image()->isVisible());
    image->setParams({.state = ChatAttachmentTileState::uploading, .progress = 0.4});
    EXPECT_EQ(image->placeholder()->spinner()->shownProgress(), std::optional<double>(0.4));
    image->setParams({.state = ChatAttachmentTileState::complete, .progress = 1.0});
    EXPECT_FALSE(image->placeholder()->isVisible());
    EXPECT_TRUE(image->image()->isVisible());
    EXPECT_EQ(image->faceRect().size(), QSize(64, 64));
}

TEST_F(ChatAttachmentTilesTest, ARowThatOverflowsGrowsForItsScrollBarAndFollowsItsEnd)
{
    auto *scroll = add(new ChatAttachmentHorizontalScroll(
        {.width = 300, .reversed = false, .scrollToEndOnGrowth = true, .padding = {}, .contentHeight = 78}));
    // A new tile on each call, since a widget can stand in only one place.
    const auto tile = [] { return new ChatAttachmentImageTile(nullptr, {.state = ChatAttachmentTileState::complete}); };
    scroll->setTiles({tile(), tile()});
    settle();
    EXPECT_FALSE(scroll->overflows());
    EXPECT_EQ(scroll->height(), 78);
    QList<QWidget *> many;
    for (int i = 0; i < 8; ++i)
        many.append(tile());
    // The pictures alone make 8 x 64 = 512, well over the 300 allowed, while the two before made
    // 128.
    scroll->setTiles(many);
    ASSERT_TRUE(waitUntil([&] { return scroll->overflows(); }));
    EXPECT_EQ(scroll->height(), 78 + 4 + 8);
    QScrollBar *bar = scroll->scrollArea()->horizontalScrollBar();
    // The maximum must be above zero first. Before the range is known both numbers are 0, and the
    // comparison would hold without any scrolling.
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
}

TEST_F(ChatAttachmentTilesTest, TheDockKeepsTheComposerAtMost750WideAndCentred)
{
    int clears = 0;
    auto *dock = add(new ChatComposerDock(ChatInputParams {}, [&] { ++clears; }));
    // Far wider than the limit, so the composer's width comes from its cap and not from the room
    // it has.
    m_root->resize(1200, 400);
    settle();
    ChatInput *input = dock->input();
    EXPECT_EQ(input->width(), 750);
    EXPECT_NEAR(input->geometry().center().x(), dock->rect().center().x(), 2);
    // The text field's viewport, not its frame, receives the mouse events. One press and release
    // must run the callback once, not once for each.
    press(input->textField()->viewport());
    release(input->textField()->viewport());
    EXPECT_EQ(clears, 1);
}

} // namespace
} // namespace nolk::test
