/*
 * Turns a code block's fence word into a grammar name and gets the block's coloured spans from the
 * highlighting library. A request is answered from a shared cache when it can be; otherwise it
 * waits for a single worker thread, which stores the spans and posts them back to the
 * application's thread. Both sides reach the cache, so its lock guards each use.
 */
#include "app/services/code/code_highlighter.h"

#include "runtime/modules/module_loader.h"

#include <QtCore/QCache>
#include <QtCore/QCoreApplication>
#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QPointer>
#include <QtCore/QThreadPool>

#include <atomic>
#include <memory>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// A parse of a few thousand lines takes tens of milliseconds; past this it is not worth waiting for.
constexpr int kTimeLimitMs = 2000;
constexpr int kCachedBlocks = 64;

struct Cache {
    QMutex lock;
    // Each entry has QCache's default cost of 1, so the limit counts blocks, whatever their size,
    // and the least recently used one goes first.
    QCache<QString, QList<CodeHighlightSpan>> blocks {kCachedBlocks};
};

Cache &cache()
{
    static auto *const shared = new Cache;
    return *shared;
}

// The newline keeps the two parts apart: "c" with "pp" and "cp" with "p" would otherwise give the
// same key.
QString cacheKey(const QString &language, const QString &code)
{
    return language + u'\n' + code;
}

QThreadPool &pool()
{
    // One thread: blocks are highlighted in the order asked, never two at once.
    static QThreadPool *const single = [] {
        auto *threads = new QThreadPool;
        threads->setMaxThreadCount(1);
        threads->setExpiryTimeout(30'000);
        // A block still being highlighted when the application goes would
        // read the grammars while the process tears them down: drop what
        // waits and let the running one end (each is bounded by its limit).
        qAddPostRoutine([] {
            single->clear();
            single->waitForDone();
        });
        return threads;
    }();
    return *single;
}

} // namespace

// " C++ title=x" is trimmed, cut at the first space to "C++" and lowered to "c++", which maps to
// "cpp"; an empty info finds no alias.
std::optional<QString> codeHighlightLanguage(QStringView info)
{
    QStringView word = info.trimmed();
    if (const qsizetype space = word.indexOf(u' '); space >= 0)
        word = word.left(space);
    static const QHash<QString, QString> aliases {
        {u"c"_s, u"c"_s},
        {u"h"_s, u"c"_s},
        {u"cpp"_s, u"cpp"_s},
        {u"c++"_s, u"cpp"_s},
        {u"cc"_s, u"cpp"_s},
        {u"cxx"_s, u"cpp"_s},
        {u"hpp"_s, u"cpp"_s},
        {u"python"_s, u"python"_s},
        {u"py"_s, u"python"_s},
        {u"javascript"_s, u"javascript"_s},
        {u"js"_s, u"javascript"_s},
        {u"jsx"_s, u"javascript"_s},
        {u"mjs"_s, u"javascript"_s},
        {u"typescript"_s, u"typescript"_s},
        {u"ts"_s, u"typescript"_s},
        {u"tsx"_s, u"tsx"_s},
        {u"bash"_s, u"bash"_s},
        {u"sh"_s, u"bash"_s},
        {u"shell"_s, u"bash"_s},
        {u"zsh"_s, u"bash"_s},
        {u"json"_s, u"json"_s},
        {u"go"_s, u"go"_s},
        {u"golang"_s, u"go"_s},
        {u"rust"_s, u"rust"_s},
        {u"rs"_s, u"rust"_s},
        {u"java"_s, u"java"_s},
        {u"css"_s, u"css"_s},
        {u"html"_s, u"html"_s},
    };
    const auto found = aliases.constFind(word.toString().toLower());
    if (found == aliases.constEnd())
        return std::nullopt;
    return *found;
}

bool codeHighlightAvailable(const QString &language)
{
    const AppCodeHighlightModule *module = onDemandModule<AppCodeHighlightModule>();
    return module && module->languages().contains(language);
}

// On a cache hit, or when the library is missing, done is called before this returns; otherwise it
// comes later from the event loop. Callers must be ready for both.
void highlightCodeBlock(QObject *receiver, QString language, QString code,
                        std::function<void(std::optional<QList<CodeHighlightSpan>>)> done)
{
    if (!receiver || !done)
        return;
    const QString key = cacheKey(language, code);
    {
        const QMutexLocker locker(&cache().lock);
        if (const QList<CodeHighlightSpan> *spans = cache().blocks.object(key)) {
            done(*spans);
            return;
        }
    }
    const AppCodeHighlightModule *module = onDemandModule<AppCodeHighlightModule>();
    if (!module) {
        done(std::nullopt);
        return;
    }
    // Set on the receiver's thread when it goes: a block left waiting is skipped.
    auto gone = std::make_shared<std::atomic_bool>(false);
    // The worker reads this flag and leaves the QPointer alone, as a test of that on another
    // thread could be outdated at once.
    QObject::connect(receiver, &QObject::destroyed, QCoreApplication::instance(), [gone] { *gone = true; });
    const QPointer<QObject> target(receiver);
    pool().start([module, gone, target, key, language = std::move(language), code = std::move(code),
                  done = std::move(done)]() mutable {
        if (*gone)
            return;
        std::optional<QList<CodeHighlightSpan>> result;
        QList<CodeHighlightSpan> spans;
        // A failure is not cached, so asking for the same block again tries again.
        if (module->highlight(language, code, kTimeLimitMs, &spans)) {
            const QMutexLocker locker(&cache().lock);
            cache().blocks.insert(key, new QList<CodeHighlightSpan>(spans));
            result = std::move(spans);
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [target, result = std::move(result), done = std::move(done)] {
                // The receiver may have gone between the worker's check and this call.
                if (target)
                    done(result);
            },
            Qt::QueuedConnection);
    });
}

} // namespace nolk
