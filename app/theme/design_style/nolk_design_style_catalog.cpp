#include "app/theme/design_style/nolk_design_style_catalog.h"

#include "runtime/async/result.h"

#include "runtime/async/signal_latch.h"
#include "runtime/testing/test_hooks.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include <cstdio>
#include <map>
#include <memory>

using namespace Qt::StringLiterals;

namespace nolk {

// Named, not anonymous: a coroutine frame over a type of an anonymous
// namespace warns when the file is compiled in a unity batch.
inline namespace nolk_design_style_catalog_internal {

struct CatalogState {
    std::map<NolkDesignStyleId, NolkDesignStylePackage> cache;
    std::shared_ptr<SignalLatch> loaded;
    QString assetRoot = u":/"_s;
    std::atomic<int> reads {0};
};

CatalogState &state()
{
    static CatalogState s;
    return s;
}

void forgetLoaded(const QString &assetRoot)
{
    CatalogState &s = state();
    s.cache.clear();
    s.loaded.reset();
    s.assetRoot = assetRoot;
    s.reads = 0;
}

// A test's folder or package stays until the case ends: then the engine's
// catalogue starts afresh from the resources.
void undoAfterTheCase()
{
    static bool undoPending = false;
    TestHooks::onResetOnce(undoPending, [] { forgetLoaded(u":/"_s); });
}

struct ReadResult {
    NolkDesignStyleId id;
    std::optional<NolkDesignStylePackage> package;
    QString error;
};

Result<QByteArray, QString> readAsset(const QString &root, const QString &path)
{
    QFile file(root + path);
    if (!file.open(QIODevice::ReadOnly))
        return QString(u"Unable to load asset: "_s + path);
    return file.readAll();
}

// Off the UI thread: reading and decoding never touch shared state.
// The decoder turns 600.0 into the integer 600, but a weight's grammar reads
// the number's text form, in which 600.0 is no integer. Such weights keep
// their literal as text.
QString keepRealWeights(const QString &text)
{
    // Scanned by hand: a regular expression here would load and compile PCRE
    // on the start's path for every package.
    static constexpr QStringView key = u"\"fontWeight\"";
    const auto isSpace
        = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v'; };
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    const qsizetype size = text.size();
    const auto skip = [&](qsizetype at, auto &&accept) {
        while (at < size && accept(text[at]))
            ++at;
        return at;
    };
    QString out;
    qsizetype last = 0;
    for (qsizetype found = text.indexOf(key); found >= 0; found = text.indexOf(key, found + 1)) {
        qsizetype at = skip(found + key.size(), isSpace);
        if (at >= size || text[at] != u':')
            continue;
        const qsizetype numberStart = skip(at + 1, isSpace);
        at = numberStart;
        if (at < size && text[at] == u'-')
            ++at;
        const qsizetype digits = at;
        at = skip(at, isDigit);
        if (at == digits)
            continue;
        bool real = false;
        if (at + 1 < size && text[at] == u'.' && isDigit(text[at + 1])) {
            at = skip(at + 1, isDigit);
            real = true;
        }
        if (at < size && (text[at] == u'e' || text[at] == u'E')) {
            qsizetype exponent = at + 1;
            if (exponent < size && (text[exponent] == u'+' || text[exponent] == u'-'))
                ++exponent;
            if (exponent < size && isDigit(text[exponent])) {
                at = skip(exponent, isDigit);
                real = true;
            }
        }
        const qsizetype after = skip(at, isSpace);
        if (!real || after >= size || (text[after] != u',' && text[after] != u'}'))
            continue;
        out += QStringView(text).mid(last, numberStart - last);
        out += u'"' + QStringView(text).mid(numberStart, at - numberStart) + u'"';
        last = at;
    }
    if (last == 0)
        return text;
    out += QStringView(text).mid(last);
    return out;
}

ReadResult loadOne(QString root, NolkDesignStyleId id)
{
    ReadResult result {id, std::nullopt, {}};
    const Result<QByteArray, QString> asset = readAsset(root, NolkDesignStyleIds::assetPath(id));
    if (!asset) {
        result.error = asset.error();
        return result;
    }
    QJsonParseError parseError;
    const QJsonDocument document
        = QJsonDocument::fromJson(keepRealWeights(QString::fromUtf8(asset.value())).toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        result.error
            = u"FormatException: "_s + parseError.errorString() + u" at offset "_s + QString::number(parseError.offset);
    } else if (!document.isObject()) {
        result.error = u"FormatException: design-style root must be object"_s;
    } else {
        result.package = NolkDesignStylePackage::fromJson(id, document.object());
    }
    return result;
}

QList<ReadResult> loadEach(const QString &root, const QList<NolkDesignStyleId> &ids)
{
    QList<ReadResult> results;
    for (const NolkDesignStyleId id : ids)
        results.append(loadOne(root, id));
    return results;
}

QCoro::Task<> loadAll()
{
    CatalogState &s = state();
    QList<NolkDesignStyleId> missing;
    for (const NolkDesignStyleId id : NolkDesignStyleIds::values()) {
        if (s.cache.count(id))
            continue;
        s.reads.fetch_add(1);
        missing.append(id);
    }
    if (missing.isEmpty())
        co_return;
    // One worker reads them in turn: a package is read in well under a
    // millisecond, and a pool thread each would cost the start its stack and
    // allocator arena.
    const QList<ReadResult> results = co_await QtConcurrent::run(&loadEach, s.assetRoot, missing);
    for (const ReadResult &result : results) {
        if (result.package) {
            s.cache.insert_or_assign(result.id, *result.package);
        } else {
            // Plain standard output on purpose: the log file does not carry this line.
            const QString line = u"NolkDesignStyleCatalog: failed to load "_s + NolkDesignStyleIds::id(result.id)
                + u": "_s + result.error + u"\n"_s;
            std::fputs(line.toUtf8().constData(), stdout);
            std::fflush(stdout);
        }
    }
}

} // namespace nolk_design_style_catalog_internal

QCoro::Task<> NolkDesignStyleCatalog::ensureLoaded()
{
    CatalogState &s = state();
    if (std::shared_ptr<SignalLatch> running = s.loaded) {
        if (!running->isFired())
            co_await qCoro(running.get(), &SignalLatch::fired);
        co_return;
    }
    s.loaded = std::make_shared<SignalLatch>();
    std::shared_ptr<SignalLatch> latch = s.loaded;
    co_await loadAll();
    latch->fire();
}

const NolkDesignStylePackage *NolkDesignStyleCatalog::peek(NolkDesignStyleId id)
{
    const CatalogState &s = state();
    const auto it = s.cache.find(id);
    return it == s.cache.end() ? nullptr : &it->second;
}

void NolkDesignStyleCatalog::resetForTesting(const QString &assetRoot)
{
    if (!assetRoot.isEmpty())
        undoAfterTheCase();
    forgetLoaded(assetRoot.isEmpty() ? u":/"_s : assetRoot);
}

void NolkDesignStyleCatalog::installForTesting(NolkDesignStylePackage package)
{
    undoAfterTheCase();
    const NolkDesignStyleId id = package.id();
    state().cache.insert_or_assign(id, std::move(package));
}

int NolkDesignStyleCatalog::readCountForTesting()
{
    return state().reads.load();
}

} // namespace nolk
