// The real nolk_diagram_renderer on the offscreen platform: the diagram kinds
// replies carry, a parse error, hostile sources, the time limit and the idle
// exit, in one case (each start of the web engine costs a second or two).

#include "app/services/diagram/diagram_renderer.h"
#include "tests/support/coro_wait.h"
#include "tests/support/log_capture.h"
#include "tests/support/third_party_required.h"

#include <QtCore/QCoreApplication>
#include <QtNetwork/QTcpServer>

#include <gtest/gtest.h>

#include <csignal>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

using Status = DiagramRenderer::Status;

DiagramStyle helperStyle()
{
    return {.dark = false,
            .font = u"Inter, sans-serif"_s,
            .colors = {{u"background"_s, u"#ffffff"_s},
                       {u"primaryColor"_s, u"#eef2ff"_s},
                       {u"primaryTextColor"_s, u"#1f2329"_s},
                       {u"lineColor"_s, u"#646a73"_s}}};
}

DiagramRenderer::Diagram drawnByHelper(const QString &source, std::chrono::milliseconds bound = 30s)
{
    DiagramRenderer &renderer = DiagramRenderer::instance();
    bool done = false;
    QObject receiver;
    // An answer known at once comes back from this call; otherwise the callback only says that
    // there is one, and the second ask below fetches it. Both asks need the same source, style and
    // scale to mean the same diagram.
    DiagramRenderer::Diagram diagram = renderer.diagram(source, helperStyle(), 2, &receiver, [&] { done = true; });
    if (diagram.status == Status::pending) {
        EXPECT_TRUE(waitUntil([&] { return done; }, bound)) << source.toStdString();
        diagram = renderer.diagram(source, helperStyle(), 2);
    }
    return diagram;
}

TEST(DiagramRendererHelperTest, DrawsEveryKindRefusesBadAndHostileSourcesAndLeavesWhenIdleOrTooSlow)
{
    DiagramRenderer &renderer = DiagramRenderer::instance();
    const QString helper = QCoreApplication::applicationDirPath() + u'/' + DiagramRenderer::helperFileName();
    // The helper leaves after 1.5 seconds without work. That is short enough to wait for below,
    // yet longer than the gap between two asks should be, so a single helper lasts through the
    // list of kinds.
    DiagramRenderer::replaceHelperForTesting({.program = helper, .arguments = {u"--idle-ms"_s, u"1500"_s}});
    NOLK_SKIP_WITHOUT_THIRD_PARTY(renderer.installed(),
                                  "nolk_diagram_renderer is not built (no Mermaid from scripts/setup.sh)");
    QTcpServer outside;
    ASSERT_TRUE(outside.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&outside, &QTcpServer::newConnection, [&] { ++connections; });
    const QString port = QString::number(outside.serverPort());
    ScopedLogCapture log;

    const QString kinds[] = {
        u"flowchart LR\n  A[Open] --> B{Signed in?}\n  B -->|yes| C[Home]\n  B -->|no| D[Sign in]"_s,
        u"sequenceDiagram\n  Alice->>Bob: Hello\n  Bob-->>Alice: Hi"_s,
        u"classDiagram\n  class Animal {\n    +String name\n    +move()\n  }\n  Animal <|-- Dog"_s,
        u"stateDiagram-v2\n  [*] --> Idle\n  Idle --> Busy: start\n  Busy --> [*]"_s,
        u"erDiagram\n  CUSTOMER ||--o{ ORDER : places\n  ORDER ||--|{ LINE : contains"_s,
        u"gantt\n  title Plan\n  dateFormat YYYY-MM-DD\n  section A\n  Design :a1, 2024-01-01, 7d\n  Build :after a1, 10d"_s,
        u"pie title Pets\n  \"Dogs\" : 40\n  \"Cats\" : 35"_s,
        u"mindmap\n  root((Plan))\n    Goals\n      Ship\n    Risks"_s,
        u"timeline\n  title History\n  2023 : Beta\n  2024 : Launch"_s,
    };
    for (const QString &source : kinds) {
        const DiagramRenderer::Diagram diagram = drawnByHelper(source);
        EXPECT_EQ(diagram.status, Status::ready) << source.toStdString() << ": " << diagram.error.toStdString();
        EXPECT_GT(diagram.image.width(), 40) << source.toStdString();
        EXPECT_GT(diagram.image.height(), 40) << source.toStdString();
        EXPECT_EQ(diagram.image.devicePixelRatio(), 2);
    }
    EXPECT_EQ(renderer.helperStarts(), 1) << "one helper drew them all";

    // A flowchart of 500 nodes and 600 edges, taller than the largest picture at this scale.
    QString chain = u"flowchart TD\n"_s;
    // Chains N0 to N500 with 500 edges; the next loop adds 100 more, from N0, N5 and so on up to
    // N495, each passing over one node, so N495 goes to N497 and no new node appears.
    for (int i = 0; i < 500; ++i)
        chain += u"  N%1[Step %1] --> N%2[Step %2]\n"_s.arg(i).arg(i + 1);
    for (int i = 0; i < 500; i += 5)
        chain += u"  N%1 --> N%2\n"_s.arg(i).arg(i + 2);
    const DiagramRenderer::Diagram large = drawnByHelper(chain, 120s);
    EXPECT_EQ(large.status, Status::ready) << large.error.toStdString();
    // The picture's pixels are bounded, so a tall diagram gets a lower ratio rather than a smaller
    // size on screen: the height divided by the ratio is the size shown, as 1000 pixels at 0.5
    // stand for 2000 units.
    EXPECT_LE(std::max(large.image.width(), large.image.height()), DiagramRenderer::kMaxPixels);
    EXPECT_GE(large.image.devicePixelRatio(), DiagramRenderer::kMinScale);
    EXPECT_GT(large.image.height() / large.image.devicePixelRatio(), 20000) << "at its own size";

    const DiagramRenderer::Diagram unparsed = drawnByHelper(u"graph TD\n  A --> B -->"_s);
    EXPECT_EQ(unparsed.failure, DiagramRenderer::Failure::unparsed);
    // The raw Mermaid text is kept in the error, since the line number for the user's note is read
    // from this opening.
    EXPECT_TRUE(unparsed.error.startsWith(u"Parse error on line "_s)) << unparsed.error.toStdString();

    // Each would reach the local server if a script ran or a resource loaded.
    const QString outsideUrl = u"http://127.0.0.1:"_s + port;
    // Script tags, event handlers, javascript links, a directive that asks for looser security,
    // remote images and callbacks. Those with %1 point at the local server, so a load shows up as
    // a connection; a script that runs is looked for in the log.
    const QString hostile[] = {
        u"flowchart TD\n  A[\"<script>alert('script')</script>\"] --> B"_s,
        u"flowchart TD\n  A[\"<img src=%1/img onerror=alert(2)>\"] --> B"_s.arg(outsideUrl),
        u"flowchart TD\n  A[\"<a href=javascript:alert(3) onclick=alert(4)>x</a>\"] --> B\n"
        u"  click A \"javascript:alert('clickjs')\"\n  click B href \"%1/link\""_s.arg(outsideUrl),
        u"%%{init: {\"securityLevel\": \"loose\", \"flowchart\": {\"htmlLabels\": true}}}%%\n"
        u"flowchart TD\n  A[\"<img src=%1/loose onerror=alert(5)>\"] --> B"_s.arg(outsideUrl),
        u"flowchart TD\n  A[\"![x](%1/markdown.png)\"] --> I@{ img: \"%1/shape.png\", label: \"i\" }"_s.arg(outsideUrl),
        u"classDiagram\n  class A\n  link A \"javascript:alert('classlink')\"\n  callback A \"alert\""_s,
    };
    for (const QString &source : hostile) {
        const DiagramRenderer::Diagram diagram = drawnByHelper(source);
        // Drawn or refused are both fine here; what counts is that an answer comes and the source
        // does not leave the ask hanging.
        EXPECT_NE(diagram.status, Status::pending) << source.toStdString();
    }
    // Delivers a connection that is still waiting as an event, so that the count below is up to
    // date.
    QCoreApplication::processEvents();
    EXPECT_EQ(connections, 0) << "a diagram reached outside";
    EXPECT_FALSE(log.lines().join(u'\n').contains(u"ran a script"_s)) << log.lines().join(u'\n').toStdString();

    // Idle: the helper leaves by itself.
    const qint64 idlePid = renderer.helperProcessId();
    // A pid of 0 would make the kill below address the test's own process group, which exists, and
    // the wait would run out.
    ASSERT_GT(idlePid, 0);
    EXPECT_TRUE(waitUntil([&] { return renderer.helperProcessId() == 0; }, 10s)) << "gone after its idle time";
    // Signal 0 sends nothing and only asks whether the process exists. It can linger a moment
    // after the renderer has let go of it, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return ::kill(pid_t(idlePid), 0) != 0; }, 5s));

    // Past the time limit: killed, the diagram failed, and the next one starts a new helper.
    DiagramRenderer::replaceHelperForTesting(
        {.program = helper, .arguments = {u"--idle-ms"_s, u"1500"_s}, .timeLimitMs = 1});
    // One millisecond is too short for a real drawing, so the limit passes first without a source
    // made to hang.
    const DiagramRenderer::Diagram slow = drawnByHelper(u"graph LR\n  slow --> one"_s);
    EXPECT_EQ(slow.failure, DiagramRenderer::Failure::timedOut);
    DiagramRenderer::replaceHelperForTesting({.program = helper, .arguments = {u"--idle-ms"_s, u"1500"_s}});
    EXPECT_EQ(drawnByHelper(u"graph LR\n  fast --> one"_s).status, Status::ready);
    // Swapping the helper does not reset the count: one start for everything up to the idle exit,
    // one for the slow diagram, one for the fast one.
    EXPECT_EQ(renderer.helperStarts(), 3);
}

} // namespace
} // namespace nolk::test
