#pragma once

#include "app/utils/recent_async_cache.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QImage>

#include <functional>
#include <list>
#include <memory>
#include <vector>

class QProcess;
class QThreadPool;

namespace nolk {

class Timer;

// The colours and font a diagram is drawn in: Mermaid's theme variables
// (name and #rrggbb), "background" among them.
struct DiagramStyle {
    bool dark = false;
    QString font;
    std::vector<std::pair<QString, QString>> colors;

    QString key() const;
};

// Mermaid diagrams drawn to pictures by nolk_diagram_renderer, a helper
// process over Qt WebEngine (only a browser engine lays Mermaid out, and
// linking one into the program would cost its start 26 MiB or more). The
// helper starts with the first diagram that is not cached on disk and exits
// after a minute without work or when the program closes its input. Each
// picture is kept on disk by source, style, scale and renderer version, so an
// old conversation shows its diagrams without starting the engine; the
// folder keeps to DiagramDiskCache's size, the least recently used going.
// A picture on disk is read and decoded on a worker (a PNG takes about 10 ms),
// pending meanwhile like one the helper draws.
class DiagramRenderer final : public QObject {
    Q_OBJECT
public:
    enum class Status : quint8 { pending, ready, failed };
    enum class Failure : quint8 { none, notInstalled, tooLong, unparsed, timedOut, stopped, tooLarge };
    struct Diagram {
        Status status = Status::pending;
        QImage image; // when ready: device pixels, its device pixel ratio the scale
        Failure failure = Failure::none;
        QString error; // when failed: the renderer's message (a parse error's "Parse error on line N: ...")
    };

    static DiagramRenderer &instance();

    // Why a diagram is not drawn, in the user's language; empty for one that is not failed.
    static QString failureNote(const Diagram &diagram);
    // The line a Mermaid parse error names ("Parse error on line N: ..."), or 0.
    static int parseErrorLine(const QString &error);

    // The diagram's state; one not seen yet is pending while it is looked up
    // on disk, and only when it is not there is it drawn. While it is
    // pending, done runs once it is ready or failed, if receiver still lives then.
    Diagram diagram(const QString &source, const DiagramStyle &style, qreal scale, QObject *receiver = nullptr,
                    std::function<void()> done = {});

    // Whether the helper was built beside the program (it needs Mermaid from
    // the set-up); without it no diagram is drawn.
    bool installed() const;

    // Mermaid's own limit: above it Mermaid draws a one-node "Maximum text
    // size" diagram, so such a source is refused here with a clear text.
    static constexpr qsizetype kMaxSourceLength = 50000;
    // Mermaid's own limit on a diagram's edges: a flowchart of 500 nodes has as many.
    static constexpr int kMaxEdges = 5000;
    // One render; a longer one is killed with its helper. Mermaid lays a
    // flowchart of 500 nodes out in 10 to 30 s.
    static constexpr int kTimeLimitMs = 60000;
    // From the helper's start to its page being loaded.
    static constexpr int kStartLimitMs = 30000;
    // The helper exits after this long without a request.
    static constexpr int kIdleMs = 60000;
    // The widest or highest picture, and the most pixels of one, in device
    // pixels: a larger drawing is drawn at a smaller scale than asked (its
    // image's device pixel ratio), down to kMinScale, and is too large below it.
    static constexpr int kMaxPixels = 32767;
    static constexpr qint64 kMaxPixelArea = 32 * 1024 * 1024;
    static constexpr qreal kMinScale = 0.5;
    // A Gantt chart takes its width from its page, which has none.
    static constexpr int kGanttWidth = 720;
    // Raise it when the helper draws differently: older pictures are then not used.
    static constexpr int kRendererVersion = 2;
    // Diagrams kept in memory, the least recently asked for going first (pending ones besides).
    static constexpr qsizetype kCapacity = 200;

    static QString helperFileName();

    // Tests: another helper program (an empty one is missing), time limits,
    // and what the helper did.
    struct Helper {
        QString program;
        QStringList arguments;
        int timeLimitMs = kTimeLimitMs;
    };
    static void replaceHelperForTesting(Helper helper);
    qint64 helperProcessId() const;
    int helperStarts() const { return m_starts; }
    void clearMemoryForTesting();
    // Returns once every disk read has posted its result and the disk cache
    // has noted every use and kept every picture.
    void waitForDiskForTesting();

Q_SIGNALS:
    // The helper process started or ended (tests and measurements watch it).
    void helperRunningChanged(bool running);

private:
    DiagramRenderer();
    struct Entry {
        Diagram diagram;
        QByteArray request; // the line for the helper, while pending
        qreal scale = 1;
        quint64 read = 0; // the disk read under way, 0 once it came back
    };
    // What a disk read found: nothing (pending), the picture or the parse error.
    struct Cached {
        Diagram diagram;
        QString name; // the file it came from
        bool unreadable = false; // a picture file was there but did not decode
    };
    struct Settings;
    static Settings &settings();

    static QString cacheFolder();
    static Cached readCached(const QString &folder, const QString &key);
    // Reads the entry's picture or parse error on a worker; a miss is queued for the helper.
    void lookUp(const QString &key, Entry &entry);
    void looked(const QString &key, quint64 read, Cached cached);
    void writeCached(const QString &key, const Diagram &diagram, const QByteArray &png);
    void onWorker(QThreadPool *pool, std::function<void()> job, int priority = 0);
    void pump();
    void startHelper();
    void readAnswers();
    void helperEnded();
    void sendHead();
    void failHead(Failure failure, const QString &error);
    void finish(const QString &key, Diagram diagram);

    RecentAsyncCache<Entry> m_entries {kCapacity};
    std::list<QString> m_queue; // keys waiting for the helper, the head in flight once sent
    QProcess *m_process = nullptr;
    Timer *m_limit = nullptr;
    QThreadPool *m_disk = nullptr; // one thread: the index is read, changed and written in turn
    // Pictures decoded apart from the index writes, whose syncs would hold them up.
    QThreadPool *m_reads = nullptr;
    quint64 m_nextRead = 1;
    QByteArray m_output;
    qint64 m_nextId = 1;
    qint64 m_inFlight = 0; // id of the head's request, 0 while none is sent
    bool m_ready = false;
    bool m_retried = false; // the head was sent again after the helper left idle
    bool m_killing = false; // stopped by us: its end fails nothing more
    int m_starts = 0;
};

} // namespace nolk
