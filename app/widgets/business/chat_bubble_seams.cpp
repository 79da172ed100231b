/*
 * Keeps one shared set of replaceable view hooks, made on first use; replaceForTesting hands out
 * that same set after registering a reset that puts the defaults back.
 */
#include "app/widgets/business/chat_bubble_seams.h"

#include "runtime/testing/test_hooks.h"

namespace nolk::seam {
namespace {

ChatBubbleNeighbourViews chatBubbleNeighbourDefaults()
{
    return {};
}

} // namespace

ChatBubbleNeighbourViews &ChatBubbleNeighbourViews::current()
{
    static ChatBubbleNeighbourViews views = chatBubbleNeighbourDefaults();
    return views;
}

ChatBubbleNeighbourViews &ChatBubbleNeighbourViews::replaceForTesting()
{
    static bool pending = false;
    TestHooks::onResetOnce(pending, [] { current() = chatBubbleNeighbourDefaults(); });
    return current();
}

} // namespace nolk::seam
