/*
 * Drives the shared diagram renderer through its ways to answer, with a fake helper process whose
 * behaviour is chosen by words in the source. An ask either gets its answer at once or is pending;
 * then the disk is looked up, after that the helper draws, and a callback tells that a second ask
 * will find the result in memory. Cases about the disk clear the memory and swap in a helper that
 * does not exist; cases about the time limit install a fake clock before the helper and move time
 * by hand.
 */
#include "app/generated/l10n/l10n.h"
#include "app/services/diagram/diagram_disk_cache.h"
#include "app/services/diagram/diagram_renderer.h"
#include "app/widgets/business/chat_reply/chat_media_blocks.h"
#include "runtime/paths/standard_paths.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtGui/QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

using Status = DiagramRenderer::Status;
using Failure = DiagramRenderer::Failure;

// The fake helper paints its picture in the background colour, so one pixel tells whether a real
// drawing arrived. The asks here share this one style, which leaves source and scale as the only
// differences between them.
DiagramStyle fakeStyle()
{
    return {.dark = false, .font = u"Inter"_s, .colors = {{u"background"_s, u"#336699"_s}}};
}

void useFakeHelper()
{
    DiagramRenderer::replaceHelperForTesting(
        {.program = QCoreApplication::applicationDirPath() + u"/nolk_fake_diagram_renderer"_s});
}

bool processGone(qint64 pid)
{
    // Signal 0 only asks whether the process exists. A pid of 0 would mean the test's own process
    // group and a negative one a group or all processes, so neither counts as gone.
    return pid > 0 && ::kill(pid_t(pid), 0) != 0;
}

// Asks for the diagram and waits until it is no longer pending.
DiagramRenderer::Diagram drawn(const QString &source, qreal scale = 1)
{
    DiagramRenderer &renderer = DiagramRenderer::instance();
    bool done = false;
    QObject receiver;
    DiagramRenderer::Diagram diagram = renderer.diagram(source, fakeStyle(), scale, &receiver, [&] { done = true; });
    // A refusal or a result in memory needs no callback. When pending, the callback carries no
    // diagram, so the same ask is made again to fetch it.
    if (diagram.status == Status::pending) {
        EXPECT_TRUE(waitUntil([&] { return done; }, 10s)) << source.toStdString();
        diagram = renderer.diagram(source, fakeStyle(), scale);
    }
    return diagram;
}

TEST(DiagramGraphBlockSourceTest, FencesAreStrippedAndAStreamedDiagramWaitsForItsClosingFence)
{
    struct Case {
        QString text;
        QString source;
        bool completeWhileStreaming;
    };
    // Space at the ends goes along with the fences: the fourth text loses the blank after its
    // arrow. Text without a fence has no end to wait for and counts as complete. A lone fence
    // opens a block and cannot close it as well, so it stays incomplete with an empty source.
    const Case cases[] = {
        {u"```mermaid\ngraph TD\n  A --> B\n```"_s, u"graph TD\n  A --> B"_s, true},
        {u"  ```\ngraph TD\n  A --> B\n```  \n"_s, u"graph TD\n  A --> B"_s, true},
        {u"graph TD\n  A --> B"_s, u"graph TD\n  A --> B"_s, true},
        {u"```mermaid\ngraph TD\n  A --> "_s, u"graph TD\n  A -->"_s, false},
        {u"```mermaid"_s, QString(), false},
        {u"```"_s, QString(), false},
        {u"```mermaid\npie\n```"_s, u"pie"_s, true},
    };
    for (const Case &row : cases) {
        EXPECT_EQ(chatGraphBlockSource(row.text), row.source) << row.text.toStdString();
        EXPECT_EQ(chatGraphBlockComplete(row.text, true), row.completeWhileStreaming) << row.text.toStdString();
        EXPECT_TRUE(chatGraphBlockComplete(row.text, false)) << "a finished reply draws " << row.text.toStdString();
    }
}

TEST(DiagramRendererTest, EachFailureComesBackAsItsOwnAndTheNextDiagramStillDraws)
{
    useFakeHelper();
    DiagramRenderer &renderer = DiagramRenderer::instance();
    ASSERT_TRUE(renderer.installed());

    const DiagramRenderer::Diagram crashed = drawn(u"graph crash"_s);
    EXPECT_EQ(crashed.status, Status::failed);
    EXPECT_EQ(crashed.failure, Failure::stopped);

    const DiagramRenderer::Diagram unparsed = drawn(u"graph parse"_s);
    EXPECT_EQ(unparsed.failure, Failure::unparsed);
    EXPECT_TRUE(unparsed.error.startsWith(u"Parse error on line 1:")) << unparsed.error.toStdString();
    // The note takes its 1 from the line number in the error text; the English text itself stays
    // out of what the user reads.
    EXPECT_EQ(DiagramRenderer::failureNote(unparsed), S::current().chatDiagramParseError(1));

    const DiagramRenderer::Diagram large = drawn(u"graph large"_s);
    EXPECT_EQ(large.failure, Failure::tooLarge);
    EXPECT_EQ(DiagramRenderer::failureNote(large), S::current().chatDiagramTooLarge());

    EXPECT_EQ(drawn(u"graph empty"_s).failure, Failure::stopped) << "an answer without a picture";

    const QString tooLong = u"graph TD\n"_s + QString(DiagramRenderer::kMaxSourceLength, u'A');
    const int starts = renderer.helperStarts();
    const DiagramRenderer::Diagram refused = renderer.diagram(tooLong, fakeStyle(), 1);
    EXPECT_EQ(refused.failure, Failure::tooLong) << "refused at once, without the helper";
    EXPECT_EQ(renderer.helperStarts(), starts);

    const DiagramRenderer::Diagram picture = drawn(u"graph TD\n  A --> B"_s, 2);
    ASSERT_EQ(picture.status, Status::ready);
    // The fake draws 20 by 10 units, so scale 2 gives 40 by 20 pixels, and the ratio of 2 brings
    // the picture back to its own size.
    EXPECT_EQ(picture.image.size(), QSize(40, 20));
    EXPECT_EQ(picture.image.devicePixelRatio(), 2);
    EXPECT_EQ(picture.image.pixelColor(0, 0), QColor(u"#336699"_s)) << "drawn in the style's background";
}

TEST(DiagramRendererTest, ARenderPastItsTimeLimitIsKilledWithItsHelper)
{
    // Installed before the helper is asked, so that the render's limit is a timer on this clock
    // and real delays cannot use it up.
    ScopedFakeClock clock;
    useFakeHelper();
    DiagramRenderer &renderer = DiagramRenderer::instance();
    bool done = false;
    QObject receiver;
    ASSERT_EQ(renderer.diagram(u"graph hang"_s, fakeStyle(), 1, &receiver, [&] { done = true; }).status,
              Status::pending);
    // Started once the disk has no picture for it.
    ASSERT_TRUE(waitUntil([&] { return renderer.helperProcessId() > 0; }));
    const qint64 pid = renderer.helperProcessId();
    // The helper is ready and the request sent: the render's own limit runs.
    ASSERT_TRUE(waitUntil([&] {
        // A remaining time of at most the limit and less than a second under it marks the render's
        // own timer. Advancing while an earlier timer still runs would test the wrong limit.
        const auto left = clock->remainingTimes();
        return !left.empty() && left.front() <= std::chrono::milliseconds(DiagramRenderer::kTimeLimitMs)
            && left.front() > std::chrono::milliseconds(DiagramRenderer::kTimeLimitMs - 1000)
            && renderer.helperStarts() == 1;
    }));
    // Stops 100 ms short of the limit, where nothing may have been told yet; the 200 ms after it
    // lead to 100 ms past.
    clock->advance(std::chrono::milliseconds(DiagramRenderer::kTimeLimitMs - 100));
    EXPECT_FALSE(done);
    clock->advance(200ms);
    // Not waited for: the timer fires inside advance, so the callback has to have run by now.
    ASSERT_TRUE(done);
    EXPECT_EQ(renderer.diagram(u"graph hang"_s, fakeStyle(), 1).failure, Failure::timedOut);
    EXPECT_TRUE(waitUntil([&] { return processGone(pid); }, 5s)) << "the helper is killed";
}

// Waits until the helper is ready and the request sent: the render's own limit runs.
bool renderLimitArmed(FakeClock &clock)
{
    // Other timers may run on the clock too: the limit is the one with about its time left.
    return waitUntil([&] {
        // Looks at each timer rather than the nearest, since another one that is due sooner would
        // otherwise hide the limit.
        const auto left = clock.remainingTimes();
        return std::any_of(left.cbegin(), left.cend(), [](std::chrono::milliseconds time) {
            return time <= std::chrono::milliseconds(DiagramRenderer::kTimeLimitMs)
                && time > std::chrono::milliseconds(DiagramRenderer::kTimeLimitMs - 1000);
        });
    });
}

// Asks for a diagram that is never drawn, and waits until its render's limit runs.
bool startHanging(FakeClock &clock, const QString &source, QObject *receiver, bool &done)
{
    // The caller's flag is captured by reference and set when the limit passes, so it has to
    // outlive the wait. An answer that comes at once gives false.
    const DiagramRenderer::Diagram asked
        = DiagramRenderer::instance().diagram(source, fakeStyle(), 1, receiver, [&done] { done = true; });
    return asked.status == Status::pending && renderLimitArmed(clock);
}

TEST(DiagramRendererTest, ADiagramPastItsTimeLimitFailsAloneAndTheNextOneIsDrawn)
{
    ScopedFakeClock clock;
    useFakeHelper();
    DiagramRenderer &renderer = DiagramRenderer::instance();
    QObject receiver;
    bool hungDone = false;
    bool nextDone = false;
    ASSERT_TRUE(startHanging(clock.clock(), u"graph hang alone"_s, &receiver, hungDone));
    const QString next = u"graph TD\n  queued --> behind"_s;
    ASSERT_EQ(renderer.diagram(next, fakeStyle(), 1, &receiver, [&] { nextDone = true; }).status, Status::pending);
    // Its disk read came back: it waits in the queue behind the hung one.
    renderer.waitForDiskForTesting();
    // The result of the disk read arrives as an event. Without this the second diagram could still
    // be on its way from the disk when the limit passes, and the queue would go untested.
    QCoreApplication::processEvents();
    clock->advance(std::chrono::milliseconds(DiagramRenderer::kTimeLimitMs + 100));
    ASSERT_TRUE(hungDone);
    EXPECT_EQ(renderer.diagram(u"graph hang alone"_s, fakeStyle(), 1).failure, Failure::timedOut);
    ASSERT_TRUE(waitUntil([&] { return nextDone; }, 10s)) << "the queued diagram waits for ever";
    const DiagramRenderer::Diagram drawnNext = renderer.diagram(next, fakeStyle(), 1);
    EXPECT_EQ(drawnNext.status, Status::ready) << "drawn by a new helper, not failed with the hung one";
    EXPECT_EQ(renderer.helperStarts(), 2);
}

TEST(DiagramRendererTest, AHelperThatCrashesIsNotAskedAgainAsIfItHadLeftIdle)
{
    useFakeHelper();
    DiagramRenderer &renderer = DiagramRenderer::instance();
    const DiagramRenderer::Diagram crashed = drawn(u"graph crash once"_s);
    EXPECT_EQ(crashed.status, Status::failed);
    EXPECT_EQ(crashed.failure, Failure::stopped);
    // The count is taken before the next ask, so a second start could only come from sending the
    // crashing source again.
    EXPECT_EQ(renderer.helperStarts(), 1) << "the crashing diagram is not sent to a second helper";
    EXPECT_EQ(drawn(u"graph TD\n  next --> drawn"_s).status, Status::ready);
    EXPECT_EQ(renderer.helperStarts(), 2);
}

TEST(DiagramRendererTest, AFullMemoryKeepsAPendingDiagramSoThatItsBlockHearsItsEnd)
{
    ScopedFakeClock clock;
    useFakeHelper();
    DiagramRenderer &renderer = DiagramRenderer::instance();
    QObject receiver;
    bool done = false;
    ASSERT_TRUE(startHanging(clock.clock(), u"graph hang kept"_s, &receiver, done));
    // Newer diagrams than it fill the memory, each refused at once.
    const QString tooLong = u"graph TD\n"_s + QString(DiagramRenderer::kMaxSourceLength, u'A');
    // The number at the end makes each source a new diagram with its own entry, so kCapacity of
    // them would push out the older one if a pending entry were treated like the rest.
    for (qsizetype i = 0; i < DiagramRenderer::kCapacity; ++i)
        ASSERT_EQ(renderer.diagram(tooLong + QString::number(i), fakeStyle(), 1).failure, Failure::tooLong);
    clock->advance(std::chrono::milliseconds(DiagramRenderer::kTimeLimitMs + 100));
    EXPECT_TRUE(done) << "the pending diagram was dropped: its block would wait for ever";
    EXPECT_EQ(renderer.diagram(u"graph hang kept"_s, fakeStyle(), 1).failure, Failure::timedOut);
}

// When each cached file was last used, by the folder's index.
QHash<QString, qint64> diagramCacheUses()
{
    // Read straight from the file rather than through the renderer, so the tests see what is
    // really stored: file names as keys, times in milliseconds as values.
    QFile index(StandardPaths::applicationSupport() + u"/diagrams/"_s + DiagramDiskCache::kIndexName);
    QHash<QString, qint64> uses;
    if (!index.open(QIODevice::ReadOnly))
        return uses;
    const QJsonObject object = QJsonDocument::fromJson(index.readAll()).object();
    for (auto it = object.begin(); it != object.end(); ++it)
        uses.insert(it.key(), it.value().toInteger());
    return uses;
}

// The diagram that is not in memory: pending at first, then what `done`
// (run exactly once) found.
DiagramRenderer::Diagram arrived(const QString &source, qreal scale = 1)
{
    DiagramRenderer &renderer = DiagramRenderer::instance();
    int done = 0;
    QObject receiver;
    // Unlike drawn, this insists on a pending first answer: a diagram still in memory would come
    // back at once and prove nothing about the disk.
    EXPECT_EQ(renderer.diagram(source, fakeStyle(), scale, &receiver, [&] { ++done; }).status, Status::pending)
        << "looked up on disk, off the caller's thread: " << source.toStdString();
    EXPECT_TRUE(waitUntil([&] { return done > 0; }, 10s)) << source.toStdString();
    // Gives a callback that was queued twice the chance to run again before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(done, 1) << source.toStdString();
    return renderer.diagram(source, fakeStyle(), scale);
}

TEST(DiagramRendererTest, EachFailureHasItsNoteInTheUsersLanguage)
{
    using Diagram = DiagramRenderer::Diagram;
    // A line number in the error text, such as 12, goes into the note; an error without one, such
    // as the lexical error, gets the general note. Pending and ready have nothing to explain and
    // give an empty note.
    const std::vector<std::pair<Diagram, QString>> cases {
        {{.status = Status::pending}, QString()},
        {{.status = Status::ready}, QString()},
        {{.status = Status::failed, .failure = Failure::notInstalled}, S::current().chatDiagramRendererMissing()},
        {{.status = Status::failed, .failure = Failure::tooLong},
         S::current().chatDiagramTooLong(int(DiagramRenderer::kMaxSourceLength))},
        {{.status = Status::failed, .failure = Failure::unparsed, .error = u"Parse error on line 12:\n..."_s},
         S::current().chatDiagramParseError(12)},
        {{.status = Status::failed, .failure = Failure::unparsed, .error = u"Lexical error: x"_s},
         S::current().chatDiagramInvalid()},
        {{.status = Status::failed, .failure = Failure::timedOut}, S::current().chatDiagramTimedOut()},
        {{.status = Status::failed, .failure = Failure::stopped}, S::current().chatDiagramFailed()},
        {{.status = Status::failed, .failure = Failure::tooLarge}, S::current().chatDiagramTooLarge()},
    };
    for (const auto &[diagram, note] : cases) {
        SCOPED_TRACE(int(diagram.failure));
        EXPECT_EQ(DiagramRenderer::failureNote(diagram), note);
        EXPECT_FALSE(note.contains(u"Parse error"_s));
    }
}

TEST(DiagramRendererTest, APictureDrawnSmallerThanAskedKeepsItsScaleOnDisk)
{
    useFakeHelper();
    DiagramRenderer &renderer = DiagramRenderer::instance();
    // A line with %% is a comment to Mermaid, so the fake can take its orders from it: scale 0.5
    // makes it draw 10 by 5 pixels for its usual 20 by 10 units, although scale 2 is asked for.
    const QString source = u"graph TD\n  %% scale 0.5\n  A --> B"_s;
    const DiagramRenderer::Diagram picture = drawn(source, 2);
    ASSERT_EQ(picture.status, Status::ready);
    EXPECT_EQ(picture.image.size(), QSize(10, 5));
    EXPECT_EQ(picture.image.devicePixelRatio(), 0.5) << "shown at its own size, with fewer pixels";
    // Waits first, as the file has to be written before memory is cleared and the helper taken
    // away; after that only the disk can answer.
    renderer.waitForDiskForTesting();
    renderer.clearMemoryForTesting();
    DiagramRenderer::replaceHelperForTesting({.program = QDir::tempPath() + u"/no-such-diagram-renderer"_s});
    const DiagramRenderer::Diagram kept = arrived(source, 2);
    ASSERT_EQ(kept.status, Status::ready) << "read from disk";
    EXPECT_EQ(kept.image.size(), QSize(10, 5));
    // The ratio has to come back from the disk too. Taking the 2 of the ask would show the 10 by 5
    // pixels as 5 by 2.5 units instead of 20 by 10.
    EXPECT_EQ(kept.image.devicePixelRatio(), 0.5);
}

// The files of the diagram folder with this suffix.
QStringList keptDiagramFiles(const QString &suffix)
{
    return QDir(StandardPaths::applicationSupport() + u"/diagrams"_s).entryList({u"*"_s + suffix}, QDir::Files);
}

TEST(DiagramRendererTest, WithoutAHelperADiagramSaysSoAndACachedOneStillShows)
{
    ScopedFakeClock clock;
    useFakeHelper();
    DiagramRenderer &renderer = DiagramRenderer::instance();
    ASSERT_EQ(drawn(u"graph LR\n  cached"_s).status, Status::ready);
    ASSERT_EQ(drawn(u"graph parse cached"_s).failure, Failure::unparsed);
    renderer.waitForDiskForTesting();
    // The fake clock stands still until it is advanced, so both files carry exactly this time and
    // need no tolerance.
    const qint64 drawnAt = clock->nowMs();
    const QHash<QString, qint64> kept = diagramCacheUses();
    ASSERT_EQ(kept.size(), 2) << "the picture and the parse error, each noted when kept";
    for (auto it = kept.begin(); it != kept.end(); ++it)
        EXPECT_EQ(it.value(), drawnAt) << it.key().toStdString();

    // Five seconds lie between the writes and the reads below, so a use noted by a hit cannot be
    // mistaken for the one noted when the file was kept.
    clock->advance(5s);
    renderer.clearMemoryForTesting();
    DiagramRenderer::replaceHelperForTesting({.program = QDir::tempPath() + u"/no-such-diagram-renderer"_s});
    EXPECT_FALSE(renderer.installed());
    const DiagramRenderer::Diagram cached = arrived(u"graph LR\n  cached"_s);
    EXPECT_EQ(cached.status, Status::ready) << "read from disk";
    EXPECT_EQ(cached.image.size(), QSize(20, 10));
    const DiagramRenderer::Diagram cachedError = arrived(u"graph parse cached"_s);
    EXPECT_EQ(cachedError.status, Status::failed);
    EXPECT_EQ(cachedError.failure, Failure::unparsed);
    EXPECT_TRUE(cachedError.error.startsWith(u"Parse error on line 1:")) << cachedError.error.toStdString();

    const DiagramRenderer::Diagram other = arrived(u"graph LR\n  cached"_s, 2);
    EXPECT_EQ(other.failure, Failure::notInstalled) << "another scale is another picture";
    EXPECT_EQ(renderer.helperStarts(), 0) << "no helper was started";
    renderer.waitForDiskForTesting();
    const QHash<QString, qint64> read = diagramCacheUses();
    // The failed ask at scale 2 leaves no entry: a missing helper says nothing about the diagram
    // and must not be kept as its result.
    EXPECT_EQ(read.keys(), kept.keys());
    for (auto it = read.begin(); it != read.end(); ++it)
        EXPECT_EQ(it.value(), drawnAt + 5000) << "a hit is noted as a use: " << it.key().toStdString();
}

TEST(DiagramRendererTest, AKeptPictureArrivesLaterForEveryAskWithoutStartingTheHelper)
{
    useFakeHelper();
    DiagramRenderer &renderer = DiagramRenderer::instance();
    const QString source = u"graph TD\n  %% size 560x360\n  kept"_s;
    ASSERT_EQ(drawn(source, 2).status, Status::ready);
    // No wait for the disk here: the asks below have to find the picture even when its file was
    // still being written at this point.
    renderer.clearMemoryForTesting();
    // The drawing above needed a helper, so this zero shows that clearing the memory resets the
    // count as well.
    ASSERT_EQ(renderer.helperStarts(), 0);

    // Two asks while the one read runs: both wait for it, each told once.
    int first = 0;
    int second = 0;
    QObject receiver;
    EXPECT_EQ(renderer.diagram(source, fakeStyle(), 2, &receiver, [&] { ++first; }).status, Status::pending);
    EXPECT_EQ(renderer.diagram(source, fakeStyle(), 2, &receiver, [&] { ++second; }).status, Status::pending);
    EXPECT_EQ(first + second, 0) << "not told before the read comes back";
    ASSERT_TRUE(waitUntil([&] { return first > 0 && second > 0; }, 10s));
    QCoreApplication::processEvents();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    const DiagramRenderer::Diagram kept = renderer.diagram(source, fakeStyle(), 2);
    ASSERT_EQ(kept.status, Status::ready);
    EXPECT_EQ(kept.image.size(), QSize(1120, 720));
    EXPECT_EQ(kept.image.devicePixelRatio(), 2);
    EXPECT_EQ(kept.image.pixelColor(0, 0), QColor(u"#336699"_s));
    EXPECT_EQ(renderer.helperStarts(), 0) << "a picture on disk is not drawn again";
    EXPECT_EQ(renderer.helperProcessId(), 0);

    // What a read forgotten meanwhile finds is dropped; the next ask reads again.
    renderer.clearMemoryForTesting();
    int forgotten = 0;
    EXPECT_EQ(renderer.diagram(source, fakeStyle(), 2, &receiver, [&] { ++forgotten; }).status, Status::pending);
    // Clears a second time while the read is under way. Its result belongs to a forgotten ask, so
    // that callback must stay silent even though arrived asks for the same diagram right after.
    renderer.clearMemoryForTesting();
    EXPECT_EQ(arrived(source, 2).status, Status::ready);
    QCoreApplication::processEvents();
    EXPECT_EQ(forgotten, 0);
    EXPECT_EQ(renderer.helperStarts(), 0);
}

TEST(DiagramRendererTest, AnUnreadableKeptPictureIsDrawnAgainAndNeverShownBlank)
{
    ScopedLogCapture log;
    useFakeHelper();
    DiagramRenderer &renderer = DiagramRenderer::instance();
    const QString source = u"graph TD\n  %% size 560x360\n  spoiled"_s;
    ASSERT_EQ(drawn(source).status, Status::ready);
    renderer.waitForDiskForTesting();
    const QStringList pictures = keptDiagramFiles(u".png"_s);
    ASSERT_EQ(pictures.size(), 1);
    const QString path = StandardPaths::applicationSupport() + u"/diagrams/"_s + pictures.first();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();
    // Large enough that the half kept in the first case still holds an intact PNG header. Size and
    // format then look right, and only the decoding of the pixels shows the damage.
    ASSERT_GT(whole.size(), 1000);

    struct Case {
        const char *what;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"cut off", whole.left(whole.size() / 2)},
        {"not a picture", QByteArray(4000, 'x')},
        {"empty", QByteArray()},
    };
    for (const Case &row : cases) {
        // Each round starts over: the one before left the missing helper in place, and the clear
        // makes the disk the first place to look and sets the count of starts back to 0 for the
        // check below.
        renderer.clearMemoryForTesting();
        useFakeHelper();
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(row.bytes);
        file.close();
        // The file is there, so the ask begins as a disk read; its bytes fail to decode and the
        // ask goes on to the helper under the same callback.
        const DiagramRenderer::Diagram redrawn = arrived(source);
        ASSERT_EQ(redrawn.status, Status::ready) << row.what;
        EXPECT_EQ(redrawn.image.size(), QSize(560, 360)) << row.what;
        EXPECT_EQ(redrawn.image.pixelColor(0, 0), QColor(u"#336699"_s)) << row.what;
        EXPECT_EQ(renderer.helperStarts(), 1) << row.what;
        renderer.waitForDiskForTesting();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(QImage::fromData(file.readAll(), "PNG").size(), QSize(560, 360)) << row.what << ": kept again";
        file.close();

        // Without a helper it says so, with no picture.
        renderer.clearMemoryForTesting();
        DiagramRenderer::replaceHelperForTesting({.program = QDir::tempPath() + u"/no-such-diagram-renderer"_s});
        // Spoiled once more, because the redraw has just put a good picture back.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(row.bytes);
        file.close();
        const DiagramRenderer::Diagram missing = arrived(source);
        EXPECT_EQ(missing.status, Status::failed) << row.what;
        EXPECT_EQ(missing.failure, Failure::notInstalled) << row.what;
        EXPECT_TRUE(missing.image.isNull()) << row.what;
    }
    EXPECT_TRUE(log.lines().join(u'\n').contains(u"could not be read"_s)) << log.lines().join(u'\n').toStdString();
}

} // namespace
} // namespace nolk::test
