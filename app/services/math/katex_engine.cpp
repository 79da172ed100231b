/*
 * Renders TeX to HTML by running KaTeX in a Qt JavaScript engine on its own thread, and offers
 * this through a table returned by one C function. Jobs enter a queue, the worker takes them in
 * order, calls the script's render function and passes the outcome to the job's callback, normally
 * on the worker's thread. A watchdog thread interrupts the engine when a job exceeds its limit.
 * One mutex guards the queue, the running state and the engine pointer, and one condition variable
 * announces changes to them.
 */
#include "app/services/math/katex_module.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QUrl>
#include <QtQml/QJSEngine>
#include <QtQml/QJSValue>
#include <QtQml/qqmlprivate.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

// The bytecode qmlcachegen made of the three modules at build time.
namespace QmlCacheGeneratedCode {
namespace _nolk_katex_katex_mjs {
// The namespace spells the resource path /nolk_katex/katex.mjs with underscores, so renaming or
// moving a module means changing these declarations together with lookUpKatexUnit().
extern const unsigned char qmlData[];
extern const QQmlPrivate::AOTCompiledFunction aotBuiltFunctions[];
} // namespace _nolk_katex_katex_mjs
namespace _nolk_katex_mhchem_mjs {
extern const unsigned char qmlData[];
extern const QQmlPrivate::AOTCompiledFunction aotBuiltFunctions[];
} // namespace _nolk_katex_mhchem_mjs
namespace _nolk_katex_nolk_katex_mjs {
extern const unsigned char qmlData[];
extern const QQmlPrivate::AOTCompiledFunction aotBuiltFunctions[];
} // namespace _nolk_katex_nolk_katex_mjs
} // namespace QmlCacheGeneratedCode

namespace nolk {
namespace {

namespace compiled = QmlCacheGeneratedCode;

// The arrays are template arguments, so each module gets a static unit of its own whose address
// stays valid after the hook returns.
template<const unsigned char *Data, const QQmlPrivate::AOTCompiledFunction *Functions>
const QQmlPrivate::CachedQmlUnit *cachedUnit()
{
    static const QQmlPrivate::CachedQmlUnit unit {reinterpret_cast<const QV4::CompiledData::Unit *>(Data), Functions,
                                                  nullptr};
    return &unit;
}

// Hands the engine the bytecode of our three modules instead of compiling them.
const QQmlPrivate::CachedQmlUnit *lookUpKatexUnit(const QUrl &url)
{
    // Null says that the URL is not one of ours and leaves the engine to load it in its usual way.
    if (url.scheme() != u"qrc"_s)
        return nullptr;
    const QString path = url.path();
    if (path == u"/nolk_katex/katex.mjs"_s)
        return cachedUnit<compiled::_nolk_katex_katex_mjs::qmlData,
                          compiled::_nolk_katex_katex_mjs::aotBuiltFunctions>();
    if (path == u"/nolk_katex/mhchem.mjs"_s)
        return cachedUnit<compiled::_nolk_katex_mhchem_mjs::qmlData,
                          compiled::_nolk_katex_mhchem_mjs::aotBuiltFunctions>();
    if (path == u"/nolk_katex/nolk_katex.mjs"_s)
        return cachedUnit<compiled::_nolk_katex_nolk_katex_mjs::qmlData,
                          compiled::_nolk_katex_nolk_katex_mjs::aotBuiltFunctions>();
    return nullptr;
}

// One request. KatexWorker calls done once for a job, whether it was rendered, interrupted,
// refused or left in the queue at shutdown.
struct KatexJob {
    QString tex;
    int timeLimitMs = 0;
    std::function<void(KatexHtml)> done;
};

// One thread runs KaTeX, one expression at a time; a second one watches the
// running expression's time limit, since JavaScript holds the first.
class KatexWorker final {
public:
    static KatexWorker &instance()
    {
        // A function-local static is initialised once even when several threads call together. The
        // worker is not deleted; stop() ends its threads instead.
        static KatexWorker *const worker = [] {
            // Interrupting JIT-compiled code at the time limit can crash Qt 6.4's
            // engine; KaTeX in the interpreter is about as fast. Ours is the
            // process's only JavaScript engine, and this runs before it exists.
            if (!qEnvironmentVariableIsSet("QV4_FORCE_INTERPRETER"))
                qputenv("QV4_FORCE_INTERPRETER", "1");
            auto *made = new KatexWorker;
            // Post routines run while the QCoreApplication is being destroyed, so both threads are
            // joined before the application object is gone.
            qAddPostRoutine([] { KatexWorker::instance().stop(); });
            return made;
        }();
        return *worker;
    }

    void submit(KatexJob job)
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            // Here the callback runs on the caller's thread with the mutex held, so it must not
            // call submit() itself.
            job.done(KatexHtml {.outcome = KatexHtml::Outcome::failed, .error = u"the formula library is stopping"_s});
            return;
        }
        m_jobs.push_back(std::move(job));
        // The worker and the watchdog wait on the same variable for different conditions, so
        // waking just one could wake the wrong one.
        m_changed.notify_all();
    }

private:
    KatexWorker()
        : m_thread([this] { run(); })
        , m_watchdog([this] { watch(); })
    {
    }

    // Interrupts the running script as well as setting the flag; otherwise the join would last as
    // long as the current layout.
    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            if (m_engine)
                m_engine->setInterrupted(true);
            m_changed.notify_all();
        }
        // Joined outside the lock, because both threads need the mutex to see m_stopping and
        // leave.
        m_thread.join();
        m_watchdog.join();
    }

    // The engine lives on this thread's stack and runs its scripts here. Other threads reach it
    // through m_engine, under the mutex, and just to interrupt it.
    void run()
    {
        QJSEngine engine;
        {
            std::lock_guard lock(m_mutex);
            m_engine = &engine;
        }
        // Registered before the import, since importModule() is what looks the modules up. The
        // resource path ":/" reaches the hook as a "qrc" URL.
        QQmlPrivate::RegisterQmlUnitCacheHook hook {0, &lookUpKatexUnit};
        QQmlPrivate::qmlregister(QQmlPrivate::QmlUnitCacheHookRegistration, &hook);
        const QJSValue module = engine.importModule(u":/nolk_katex/nolk_katex.mjs"_s);
        const QJSValue render = module.property(u"render"_s);
        // A failed load does not end the thread: the text is kept and given as the error to each
        // job that follows.
        const QString unusable
            = module.isError() || !render.isCallable() ? u"cannot load KaTeX: "_s + module.toString() : QString();
        for (;;) {
            KatexJob job;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
                if (m_stopping)
                    break;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
                // The running flag, the limit and the new generation change under one lock, so the
                // watchdog sees them together.
                m_running = true;
                m_runningLimitMs = job.timeLimitMs;
                ++m_generation;
                m_changed.notify_all();
            }
            KatexHtml out = unusable.isEmpty() ? renderOne(engine, render, job.tex)
                                               : KatexHtml {.outcome = KatexHtml::Outcome::failed, .error = unusable};
            bool interrupted = false;
            {
                // The interrupt is read and cleared in the same locked section that ends the job.
                // The watchdog interrupts under this mutex while the job still runs, so a late
                // timeout cannot hit the next expression.
                std::lock_guard lock(m_mutex);
                m_running = false;
                interrupted = engine.isInterrupted();
                engine.setInterrupted(false);
                m_changed.notify_all();
            }
            if (interrupted) {
                out = KatexHtml {.outcome = KatexHtml::Outcome::failed,
                                 .error = u"the layout ran past its time limit of %1 ms"_s.arg(job.timeLimitMs)};
            }
            // Called without the mutex, so the callback may submit another job.
            job.done(std::move(out));
        }
        std::deque<KatexJob> left;
        {
            std::lock_guard lock(m_mutex);
            // Cleared under the lock before the engine goes out of scope, so that no other thread
            // can reach a destroyed engine. The remaining jobs are swapped out so that their
            // callbacks run unlocked.
            m_engine = nullptr;
            left.swap(m_jobs);
        }
        for (KatexJob &job : left)
            job.done(KatexHtml {.outcome = KatexHtml::Outcome::failed, .error = u"the formula library stopped"_s});
    }

    // The script answers with an object, and the property it owns tells the outcome: html,
    // parseError with a position, or else failed with its reason.
    static KatexHtml renderOne(QJSEngine &engine, const QJSValue &render, const QString &tex)
    {
        const QJSValue result = render.call({QJSValue(tex)});
        if (result.isError() || engine.hasError())
            return KatexHtml {.outcome = KatexHtml::Outcome::failed, .error = result.toString()};
        if (result.hasOwnProperty(u"html"_s))
            return KatexHtml {.outcome = KatexHtml::Outcome::html, .html = result.property(u"html"_s).toString()};
        if (result.hasOwnProperty(u"parseError"_s)) {
            return KatexHtml {.outcome = KatexHtml::Outcome::parseError,
                              .error = result.property(u"parseError"_s).toString(),
                              .position = result.property(u"position"_s).toInt()};
        }
        return KatexHtml {.outcome = KatexHtml::Outcome::failed, .error = result.property(u"failed"_s).toString()};
    }

    // Times one job per round: waits for a start, sleeps until the limit or the end, and
    // interrupts if the limit came first.
    void watch()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            m_changed.wait(lock, [this] { return m_stopping || m_running; });
            if (m_stopping)
                break;
            // Tells this job from the next one. A job may end and another start before this thread
            // wakes, and m_running would then look unchanged.
            const quint64 generation = m_generation;
            // A limit of 0 or less counts as 1 ms. With a limit of 200, a job that ends after 50
            // makes this true; one still running at 200 makes it false and is interrupted.
            const bool finished
                = m_changed.wait_for(lock, std::chrono::milliseconds(std::max(1, m_runningLimitMs)),
                                     [&] { return m_stopping || !m_running || m_generation != generation; });
            if (!finished && m_engine)
                m_engine->setInterrupted(true);
            // Without this wait the loop would find the interrupted job still running and start
            // timing it anew.
            m_changed.wait(lock, [&] { return m_stopping || !m_running || m_generation != generation; });
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<KatexJob> m_jobs;
    QJSEngine *m_engine = nullptr;
    bool m_running = false;
    bool m_stopping = false;
    int m_runningLimitMs = 0;
    quint64 m_generation = 0;
    // The threads are declared last because members are built in order of declaration, and both
    // use the members above as soon as they start.
    std::thread m_thread;
    std::thread m_watchdog;
};

void renderKatexToHtml(const QString &tex, int timeLimitMs, std::function<void(KatexHtml)> done)
{
    KatexWorker::instance().submit(KatexJob {tex, timeLimitMs, std::move(done)});
}

} // namespace
} // namespace nolk

// C linkage keeps the symbol's name unmangled. The table is static, so the caller must not free
// it.
extern "C" const nolk::AppKatexModule *nolk_app_katex_module()
{
    static constexpr nolk::AppKatexModule kAppKatexModule {
        .abi = nolk::moduleAbiOf<nolk::AppKatexModule>(),
        .renderToHtml = &nolk::renderKatexToHtml,
    };
    return &kAppKatexModule;
}
