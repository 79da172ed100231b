/*
 * Checks a stack of named pages through what its observers are told and which widgets show or
 * survive. Observers write each push and pop as a line of text, so a single list comparison covers
 * the names, the neighbours and the order. Popped pages are deleted later rather than at once, so
 * a test that looks for their end first has to run the pending deletions.
 */
#include "runtime/ui/navigator.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QStringList>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

class RecordingObserver final : public NavigatorObserver {
public:
    // A null previous is written as "-", so the first push reads "push home over -".
    void didPush(const NavigatorRoute &route, const NavigatorRoute *previous) override
    {
        records << u"push "_s + route.name + u" over "_s + (previous ? previous->name : u"-"_s);
    }
    // Here previous is the route that the pop uncovers, not one that was left earlier.
    void didPop(const NavigatorRoute &route, const NavigatorRoute *previous) override
    {
        records << u"pop "_s + route.name + u" to "_s + (previous ? previous->name : u"-"_s);
    }

    QStringList records;
};

QWidget *page(const QString &name)
{
    // Made without a parent, because push hands the page to the navigator. The object name lets
    // findChild find a page that is no longer on top.
    auto *widget = new QWidget;
    widget->setObjectName(name);
    return widget;
}

void runDeferredDeletes()
{
    // Qt handles deleteLater only from an event loop, and these tests run none, so the pending
    // deletions are sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(NavigatorTest, PushAndPopAreSeenWithRouteNames)
{
    Navigator navigator;
    RecordingObserver observer;
    navigator.addObserver(&observer);
    // isVisible() is true only when every ancestor shows as well, so the checks below need the
    // navigator itself on screen.
    navigator.show();

    navigator.push(u"home"_s, page(u"home"_s));
    navigator.push(u"detail"_s, page(u"detail"_s));
    navigator.push(u"editor"_s, page(u"editor"_s));
    EXPECT_EQ(navigator.routeNames(), (QStringList {u"home"_s, u"detail"_s, u"editor"_s}));
    EXPECT_EQ(navigator.currentName(), u"editor"_s);
    EXPECT_TRUE(navigator.currentPage()->isVisible());
    EXPECT_FALSE(navigator.findChild<QWidget *>(u"detail"_s)->isVisible()) << "only the top page shows";

    // A QPointer turns null when its widget is destroyed, so it can be checked safely after the
    // pop.
    const QPointer<QWidget> editor = navigator.currentPage();
    ASSERT_TRUE(navigator.pop());
    runDeferredDeletes();
    EXPECT_TRUE(editor.isNull()) << "a popped page goes";
    EXPECT_EQ(navigator.currentName(), u"detail"_s);
    EXPECT_TRUE(navigator.currentPage()->isVisible());

    EXPECT_EQ(observer.records,
              (QStringList {u"push home over -"_s, u"push detail over home"_s, u"push editor over detail"_s,
                            u"pop editor to detail"_s}));
}

TEST(NavigatorTest, PopUntilFirstPopsEachRouteAndKeepsTheFirst)
{
    Navigator navigator;
    for (const QString &name : {u"home"_s, u"list"_s, u"detail"_s, u"editor"_s})
        navigator.push(name, page(name));
    // Added after the four pushes, so the records hold nothing but pops.
    RecordingObserver observer;
    navigator.addObserver(&observer);

    navigator.popUntilFirst();
    EXPECT_EQ(observer.records,
              (QStringList {u"pop editor to detail"_s, u"pop detail to list"_s, u"pop list to home"_s}));
    EXPECT_EQ(navigator.depth(), 1);
    EXPECT_EQ(navigator.currentName(), u"home"_s);

    // The first route stays; popping it changes nothing and tells nobody.
    EXPECT_FALSE(navigator.canPop());
    EXPECT_FALSE(navigator.pop());
    navigator.popUntilFirst();
    EXPECT_EQ(observer.records.size(), 3);
    EXPECT_EQ(navigator.depth(), 1);
}

TEST(NavigatorTest, NestedNavigatorsAndObserversThatLeave)
{
    Navigator outer;
    auto *section = new Navigator;
    outer.push(u"section"_s, section);
    QWidget *inner = page(u"inner"_s);
    section->push(u"inner"_s, inner);

    EXPECT_EQ(Navigator::of(inner), section);
    // The search starts above the given widget: a navigator that is itself a page yields the one
    // around it, not itself.
    EXPECT_EQ(Navigator::of(section), &outer);
    EXPECT_EQ(Navigator::of(&outer), nullptr);

    RecordingObserver outerObserver;
    RecordingObserver innerObserver;
    outer.addObserver(&outerObserver);
    section->addObserver(&innerObserver);
    section->push(u"more"_s, page(u"more"_s));
    EXPECT_EQ(innerObserver.records, QStringList {u"push more over inner"_s});
    EXPECT_TRUE(outerObserver.records.isEmpty()) << "each navigator tells only its own observers";

    section->removeObserver(&innerObserver);
    section->pop();
    // Still only the push of "more": the pop came after the observer had left.
    EXPECT_EQ(innerObserver.records.size(), 1);
}

} // namespace
} // namespace nolk::test
