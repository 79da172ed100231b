/*
 * Turns diagram source into pictures through a helper process and keeps the answers in memory and
 * on disk. diagram() hashes the request to a key and answers from memory or starts a disk read;
 * looked() settles the entry from that read or queues its key. pump() starts the helper when
 * needed and sends the front of m_queue, the one m_inFlight stands for; readAnswers() or
 * helperEnded() settles it and pumps again. Entries, queue and process are used on the renderer's
 * own thread; workers get copies and post results back.
 */
#include "app/services/diagram/diagram_renderer.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/diagram/diagram_disk_cache.h"
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"
#include "runtime/log/log.h"
#include "runtime/paths/standard_paths.h"
#include "runtime/testing/test_hooks.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QThreadPool>
#include <QtGui/QImageReader>

#include <limits>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
namespace {

constexpr QStringView kDiagramTag = u"DiagramRenderer";
constexpr QStringView kCacheFolderName = u"diagrams";
// What the helper writes about itself on its error output; the web engine's
// own chatter is left out of the log.
constexpr QByteArrayView kHelperLinePrefix = "nolk_diagram_renderer:";
// Disk reads that run at once: diagrams come into view a few at a time.
constexpr int kReadThreads = 2;
// A picture drawn at another scale than asked keeps its scale in its PNG.
constexpr QStringView kScaleText = u"nolk-scale";

// A picture only when the reader says the whole PNG decoded, never a partly
// filled one from a cut-off file.
QImage decodedPng(const QByteArray &png)
{
    QBuffer buffer;
    buffer.setData(png);
    QImageReader reader(&buffer, "PNG");
    QImage image;
    if (!reader.read(&image))
        return {};
    // In the form the screen draws, converted here rather than when shown.
    if (image.hasAlphaChannel())
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    return image;
}

} // namespace

struct DiagramRenderer::Settings {
    Helper helper;
    bool replaced = false;
};

// Part of the hash in diagram(): a style value left out here would let two looks share one kept
// picture.
QString DiagramStyle::key() const
{
    QString text = (dark ? u"dark|"_s : u"light|"_s) + font;
    for (const auto &[name, value] : colors)
        text += u'|' + name + u'=' + value;
    return text;
}

DiagramRenderer::Settings &DiagramRenderer::settings()
{
    static Settings current;
    return current;
}

QString DiagramRenderer::failureNote(const Diagram &diagram)
{
    if (diagram.status != Status::failed)
        return {};
    switch (diagram.failure) {
    case Failure::none: break;
    case Failure::notInstalled: return S::current().chatDiagramRendererMissing();
    case Failure::tooLong: return S::current().chatDiagramTooLong(int(kMaxSourceLength));
    case Failure::unparsed: {
        // Mermaid's own words are in English: the note says what and where.
        const int line = parseErrorLine(diagram.error);
        return line > 0 ? S::current().chatDiagramParseError(line) : S::current().chatDiagramInvalid();
    }
    case Failure::timedOut: return S::current().chatDiagramTimedOut();
    case Failure::stopped: return S::current().chatDiagramFailed();
    case Failure::tooLarge: return S::current().chatDiagramTooLarge();
    }
    return S::current().chatDiagramFailed();
}

int DiagramRenderer::parseErrorLine(const QString &error)
{
    static const QRegularExpression pattern(uR"(^Parse error on line (\d+))"_s);
    const QRegularExpressionMatch match = pattern.match(error);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

DiagramRenderer &DiagramRenderer::instance()
{
    // Never deleted, so the process and the thread pools are not torn down among the other statics
    // after the application object is gone.
    static DiagramRenderer *const renderer = new DiagramRenderer;
    return *renderer;
}

DiagramRenderer::DiagramRenderer()
    : m_limit(new Timer(this))
    , m_disk(new QThreadPool(this))
    , m_reads(new QThreadPool(this))
{
    // One thread runs the jobs one after another: two at once could each rewrite the index and
    // lose the other's entry.
    m_disk->setMaxThreadCount(1);
    m_reads->setMaxThreadCount(kReadThreads);
    m_limit->setSingleShot(true);
    // One timer serves both limits, the helper's start and a single drawing; m_ready tells which
    // ran out. failHead() settles the diagram first, then m_killing is set before kill(), so
    // helperEnded() knows this end was wanted and does not fail the next diagram in the queue for
    // it.
    connect(m_limit, &Timer::timeout, this, [this] {
        const bool starting = !m_ready;
        Log::warning(kDiagramTag,
                     starting ? u"the renderer did not start in time; stopping it"_s
                              : u"a diagram ran past its time limit; stopping the renderer"_s);
        failHead(Failure::timedOut,
                 starting ? u"the diagram renderer did not start in time"_s : u"the diagram took too long to draw"_s);
        if (m_process) {
            m_killing = true;
            m_process->kill();
        }
    });
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, [this] {
            // Its input closed, the helper leaves by itself.
            if (m_process)
                m_process->closeWriteChannel();
        });
}

QString DiagramRenderer::helperFileName()
{
    return u"nolk_diagram_renderer"_s;
}

void DiagramRenderer::replaceHelperForTesting(Helper helper)
{
    settings().helper = std::move(helper);
    settings().replaced = true;
    static bool pending = false;
    TestHooks::onResetOnce(pending, [] {
        settings() = {};
        instance().clearMemoryForTesting();
    });
}

bool DiagramRenderer::installed() const
{
    const QString program = settings().replaced ? settings().helper.program
                                                : QCoreApplication::applicationDirPath() + u'/' + helperFileName();
    const QFileInfo file(program);
    return !program.isEmpty() && file.isFile() && file.isExecutable();
}

qint64 DiagramRenderer::helperProcessId() const
{
    return m_process ? m_process->processId() : 0;
}

// Sets m_killing before the kill, so the helper's end is not taken for a crash. Reads still
// running when the entries go post answers that looked() drops, as it finds no entry for them.
void DiagramRenderer::clearMemoryForTesting()
{
    if (m_process) {
        m_killing = true;
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    m_entries.clear();
    m_queue.clear();
    m_starts = 0;
    waitForDiskForTesting();
}

void DiagramRenderer::waitForDiskForTesting()
{
    m_reads->waitForDone();
    m_disk->waitForDone();
}

void DiagramRenderer::onWorker(QThreadPool *pool, std::function<void()> job, int priority)
{
    // What a test case queued reads and lands in its own folders, before they go.
    static bool pending = false;
    TestHooks::onResetOnce(pending, [this] { waitForDiskForTesting(); });
    pool->start(std::move(job), priority);
}

QString DiagramRenderer::cacheFolder()
{
    const QString support = StandardPaths::applicationSupport();
    return support.isEmpty() ? QString() : support + u'/' + kCacheFolderName;
}

// Runs on a worker thread and touches no member. A picture is looked for before a parse error;
// with neither, or with a picture that does not decode, the status stays pending, which looked()
// takes as nothing found.
DiagramRenderer::Cached DiagramRenderer::readCached(const QString &folder, const QString &key)
{
    Cached cached;
    const QString picture = key + u".png"_s;
    if (QFile file(folder + u'/' + picture); file.open(QIODevice::ReadOnly)) {
        cached.diagram.image = decodedPng(file.readAll());
        if (cached.diagram.image.isNull()) {
            // Drawn again, and kept over it.
            cached.unreadable = true;
            return cached;
        }
        cached.diagram.status = Status::ready;
        cached.name = picture;
    } else if (QFile error(folder + u'/' + key + u".error"_s); error.open(QIODevice::ReadOnly)) {
        cached.diagram.status = Status::failed;
        cached.diagram.failure = Failure::unparsed;
        cached.diagram.error = QString::fromUtf8(error.readAll());
        cached.name = key + u".error"_s;
    }
    return cached;
}

void DiagramRenderer::lookUp(const QString &key, Entry &entry)
{
    // The number ties the answer to this request and is also the job's priority, higher running
    // first: read 8 overtakes a waiting read 7. The remainder taken below keeps it in the range of
    // int.
    const quint64 read = m_nextRead++;
    entry.read = read;
    const QString folder = cacheFolder();
    if (folder.isEmpty()) {
        // Queued although nothing is read, so that diagram() returns its pending answer before
        // looked() settles the entry.
        QMetaObject::invokeMethod(
            this, [this, key, read] { looked(key, read, {}); }, Qt::QueuedConnection);
        return;
    }
    // The latest asked first: what is in view now before what was scrolled past.
    onWorker(
        m_reads,
        [this, folder, key, read] {
            Cached cached = readCached(folder, key);
            QMetaObject::invokeMethod(
                this, [this, key, read, cached = std::move(cached)]() mutable { looked(key, read, std::move(cached)); },
                Qt::QueuedConnection);
        },
        int(read % quint64(std::numeric_limits<int>::max())));
}

void DiagramRenderer::looked(const QString &key, quint64 read, Cached cached)
{
    Entry *entry = m_entries.find(key);
    // Forgotten meanwhile, or asked for again after that: a newer read answers.
    if (!entry || entry->read != read)
        return;
    entry->read = 0;
    if (cached.diagram.status != Status::pending) {
        // Noting the use rewrites the index: off the UI thread.
        onWorker(m_disk, [folder = cacheFolder(), name = cached.name, now = Clock::current().nowMs()] {
            DiagramDiskCache(folder).touch(name, now);
        });
        finish(key, std::move(cached.diagram));
        return;
    }
    if (cached.unreadable)
        Log::warning(kDiagramTag, u"a kept diagram picture could not be read; drawing it again"_s);
    // Asked after the disk had nothing to give, so kept diagrams show even where the helper is
    // missing.
    if (!installed()) {
        finish(key,
               {.status = Status::failed,
                .failure = Failure::notInstalled,
                .error = u"the diagram renderer is not installed"_s});
        return;
    }
    m_queue.push_back(key);
    pump();
}

void DiagramRenderer::writeCached(const QString &key, const Diagram &diagram, const QByteArray &png)
{
    const QString folder = cacheFolder();
    if (folder.isEmpty())
        return;
    // Only what the same source gives again: a picture or its parse error.
    const bool picture = diagram.status == Status::ready;
    const QString name = key + (picture ? u".png"_s : u".error"_s);
    const QByteArray bytes = picture ? png : diagram.error.toUtf8();
    // The time is taken here and not when the worker gets to the job, so a wait in the pool does
    // not make the file look newer.
    onWorker(m_disk, [folder, name, bytes, now = Clock::current().nowMs()] {
        if (const QString failed = DiagramDiskCache(folder).keep(name, bytes, now); !failed.isEmpty())
            Log::warning(kDiagramTag, u"could not keep a diagram: "_s + failed);
    });
}

// Answers at once from memory, or gives a pending diagram and hands done to the entry store for
// later. The key holds the style, scale and source, so a change in one of them makes another
// entry, and so does a new version of the renderer or of Mermaid: pictures kept from before are
// then no longer found.
DiagramRenderer::Diagram DiagramRenderer::diagram(const QString &source, const DiagramStyle &style, qreal scale,
                                                  QObject *receiver, std::function<void()> done)
{
    // Two decimals go into the key: 1.251 and 1.254 both give 1.25 and share a picture, drawn at
    // the scale that was asked first.
    const QString scaleText = QString::number(scale, 'f', 2);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QString(QString::number(kRendererVersion) + u'|' + QString::fromLatin1(NOLK_MERMAID_VERSION) + u'\n'
                         + style.key() + u'\n' + scaleText + u'\n' + source)
                     .toUtf8());
    const QString key = QString::fromLatin1(hash.result().toHex());
    // One still pending stays in memory, since the queue or a disk read names it.
    if (const Entry *kept = m_entries.ask(key, receiver, std::move(done)))
        return kept->diagram;
    Entry entry;
    if (source.size() > kMaxSourceLength) {
        // Never drawn, so never on disk either.
        entry.diagram = {.status = Status::failed,
                         .failure = Failure::tooLong,
                         .error = u"the diagram is longer than %1 characters"_s.arg(kMaxSourceLength)};
        return m_entries.addSettled(key, std::move(entry)).diagram;
    }
    QJsonObject colors;
    for (const auto &[name, value] : style.colors)
        colors.insert(name, value);
    const QJsonObject request {
        {u"source"_s, source},        {u"scale"_s, scale},
        {u"dark"_s, style.dark},      {u"font"_s, style.font},
        {u"colors"_s, colors},        {u"maxLength"_s, kMaxSourceLength},
        {u"maxPixels"_s, kMaxPixels}, {u"ganttWidth"_s, kGanttWidth},
        {u"maxEdges"_s, kMaxEdges},   {u"maxArea"_s, double(kMaxPixelArea)},
        {u"minScale"_s, kMinScale},
    };
    // Compact JSON has no line breaks of its own and escapes those in the source, so a request
    // stays one line, ended by the newline that sendHead() adds.
    entry.request = QJsonDocument(request).toJson(QJsonDocument::Compact);
    entry.scale = scale;
    lookUp(key, m_entries.addPending(key, std::move(entry), receiver, std::move(done)));
    return {};
}

// Moves the queue on by one step and may be called in any state. Without a process it starts one,
// and the helper's ready line leads back here; while the helper is starting or drawing it does
// nothing, and the answer or the helper's end calls it again.
void DiagramRenderer::pump()
{
    if (m_queue.empty())
        return;
    if (!m_process) {
        startHelper();
        return;
    }
    if (m_ready && m_inFlight == 0)
        sendHead();
}

void DiagramRenderer::startHelper()
{
    const Helper helper = settings().replaced
        ? settings().helper
        : Helper {.program = QCoreApplication::applicationDirPath() + u'/' + helperFileName()};
    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    // What the last helper left behind, half a line of output included, must not be read as the
    // new one's.
    m_ready = false;
    m_inFlight = 0;
    m_output.clear();
    QStringList arguments = helper.arguments;
    if (!arguments.contains(u"--idle-ms"_s))
        arguments << u"--idle-ms"_s << QString::number(kIdleMs);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &DiagramRenderer::readAnswers);
    connect(m_process, &QProcess::readyReadStandardError, this, [process = m_process] {
        for (const QByteArray &line : process->readAllStandardError().split('\n')) {
            if (line.startsWith(kHelperLinePrefix))
                Log::warning(kDiagramTag, QString::fromUtf8(line));
        }
    });
    connect(m_process, &QProcess::finished, this, &DiagramRenderer::helperEnded);
    // A program that fails to start sends no finished signal, so this error stands in for it. A
    // crash brings both, and finished alone handles it.
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            helperEnded();
    });
    ++m_starts;
    Log::info(kDiagramTag, u"starting the diagram renderer"_s);
    // Started before the process, which may report a failed start at once: helperEnded() then
    // stops the timer, which would otherwise run on with no helper to wait for. For the same
    // reason m_process is checked again below.
    m_limit->start(std::chrono::milliseconds(kStartLimitMs));
    m_process->start(helper.program, arguments);
    if (m_process && m_process->state() != QProcess::NotRunning)
        Q_EMIT helperRunningChanged(true);
}

void DiagramRenderer::readAnswers()
{
    if (!m_process)
        return;
    // Output comes in pieces of any size, so what follows the last line break waits here for the
    // next signal.
    m_output += m_process->readAllStandardOutput();
    qsizetype end;
    while ((end = m_output.indexOf('\n')) >= 0) {
        const QJsonObject answer = QJsonDocument::fromJson(m_output.left(end)).object();
        m_output.remove(0, end + 1);
        if (answer.value(u"ready"_s).toBool()) {
            m_ready = true;
            m_limit->stop();
            pump();
            continue;
        }
        // Drops an answer that is not waited for: with request 8 out, a line with id 7 changes
        // nothing and the time limit keeps running.
        if (m_inFlight == 0 || answer.value(u"id"_s).toInteger() != m_inFlight || m_queue.empty())
            continue;
        m_limit->stop();
        m_inFlight = 0;
        m_retried = false;
        const QString key = m_queue.front();
        m_queue.pop_front();
        Diagram diagram;
        QByteArray png;
        if (answer.value(u"ok"_s).toBool()) {
            png = QByteArray::fromBase64(answer.value(u"png"_s).toString().toLatin1());
            diagram.image = decodedPng(png);
            const Entry *entry = m_entries.find(key);
            const qreal scale = answer.value(u"scale"_s).toDouble();
            // Asked at 2 and drawn at 1.5, say, the PNG is written anew with 1.5 in its text, so
            // finish() sees the same scale now and after a later read from disk.
            if (!diagram.image.isNull() && entry && scale > 0 && !qFuzzyCompare(scale, entry->scale)) {
                // Drawn smaller than asked: the picture on disk says how much.
                diagram.image.setText(kScaleText.toString(), QString::number(scale));
                QBuffer buffer(&png);
                png.clear();
                buffer.open(QIODevice::WriteOnly);
                diagram.image.save(&buffer, "PNG");
            }
        }
        if (!diagram.image.isNull()) {
            diagram.status = Status::ready;
            writeCached(key, diagram, png);
        } else {
            diagram.status = Status::failed;
            const QString error = answer.value(u"error"_s).toString();
            // No error text, as when ok came with a picture that does not decode, counts as
            // stopped; with a text, the tooLarge flag decides between tooLarge and unparsed. Of
            // the three, just unparsed goes to disk.
            diagram.failure = error.isEmpty()          ? Failure::stopped
                : answer.value(u"tooLarge"_s).toBool() ? Failure::tooLarge
                                                       : Failure::unparsed;
            diagram.error = error.isEmpty() ? u"the diagram renderer gave no picture"_s : error;
            if (diagram.failure == Failure::unparsed)
                writeCached(key, diagram, {});
        }
        finish(key, std::move(diagram));
        pump();
    }
}

void DiagramRenderer::sendHead()
{
    const Entry *entry = m_entries.find(m_queue.front());
    if (!entry) {
        m_queue.pop_front();
        pump();
        return;
    }
    m_inFlight = m_nextId++;
    const QByteArray id = QByteArray::number(m_inFlight);
    // The request's JSON object with the id put first.
    m_process->write("{\"id\":" + id + ',' + entry->request.mid(1) + '\n');
    m_limit->start(std::chrono::milliseconds(settings().replaced ? settings().helper.timeLimitMs : kTimeLimitMs));
}

// Handles the helper's end, be it an idle exit, a crash, a kill or a failed start. A diagram it
// left unanswered stays at the front for a second try or fails, and pump() starts a new helper if
// the queue is not empty. With a program that cannot start, three queued diagrams thus fail one by
// one, after a start for each.
void DiagramRenderer::helperEnded()
{
    if (!m_process)
        return;
    QProcess *process = m_process;
    m_process = nullptr;
    const bool clean = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0
        && process->error() != QProcess::FailedToStart;
    // Later signals of the old process must not touch the state of the next one; deleteLater() is
    // used since this can run inside one of its signals.
    process->disconnect(this);
    process->deleteLater();
    m_limit->stop();
    Q_EMIT helperRunningChanged(false);
    // After a time-out the timer has already failed the diagram at fault. One sent to the dying
    // process meanwhile is still at the front, and pump() sends it to the next helper.
    const bool killed = std::exchange(m_killing, false);
    if (!killed && (m_inFlight != 0 || (!m_ready && !m_queue.empty()))) {
        if (clean && m_ready && !m_retried) {
            // It left idle just as the request went out: ask a new one once.
            m_retried = true;
        } else {
            Log::warning(kDiagramTag, u"the diagram renderer stopped (exit %1)"_s.arg(process->exitCode()));
            failHead(Failure::stopped, u"the diagram renderer stopped"_s);
        }
    }
    m_inFlight = 0;
    m_ready = false;
    pump();
}

void DiagramRenderer::failHead(Failure failure, const QString &error)
{
    m_inFlight = 0;
    // The next diagram gets a retry of its own.
    m_retried = false;
    if (m_queue.empty())
        return;
    const QString key = m_queue.front();
    m_queue.pop_front();
    finish(key, {.status = Status::failed, .failure = failure, .error = error});
}

void DiagramRenderer::finish(const QString &key, Diagram diagram)
{
    m_entries.settle(key, [&diagram](Entry &entry) {
        if (diagram.status == Status::ready) {
            bool drawnAt = false;
            // The scale noted in the picture wins over the one asked: 300 pixels drawn at 1.5 show
            // 200 wide, while the asked ratio of 2 would give 150.
            const qreal scale = diagram.image.text(kScaleText.toString()).toDouble(&drawnAt);
            diagram.image.setDevicePixelRatio(drawnAt && scale > 0 ? scale : entry.scale);
        }
        entry.diagram = std::move(diagram);
        // A settled entry is not sent again, so the request and the source in it need not stay in
        // memory.
        entry.request.clear();
    });
}

} // namespace nolk
