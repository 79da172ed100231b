#pragma once

#include <QtCore/QMap>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <span>

namespace nolk::intl {

class MessageLookup;
struct CompiledCatalogue;

// The catalogue registry and the message lookup of this engine (one engine per
// process). UI thread only, like the views that read the texts.

// Fetches a locale's catalogue library; every catalogue is compiled in, so
// the loader completes at once and does nothing.
using DeferredLoader = QCoro::Task<> (*)();

// The eleven locale names with their loaders, in ASCII order.
const QMap<QString, DeferredLoader> &_deferredLibraries();

// Registers the catalogue of `localeName` (verified against the registry) with
// the engine's lookup. True when a name matched, registered now or before;
// false when no name matches, and then nothing changes. Completes at once.
[[nodiscard]] QCoro::Task<bool> initializeMessages(QString localeName);

// The catalogue of exactly one of the eleven names, created at its first use;
// null for any other name and for a locale that has no data yet.
const MessageLookup *_findExact(const QString &localeName);
bool _messagesExistFor(const QString &localeName);
// The catalogue after verifying the name against those that _findExact knows.
const MessageLookup *_findGeneratedMessagesFor(const QString &localeName);

// The locale that lookups use: none at engine start, set by every load.
std::optional<QString> defaultLocale();
void setDefaultLocale(const QString &localeName);

// The text of `key` in the default locale with `args` placed in it, or
// `builtIn` (the zh_CN text) when no registered catalogue answers.
QString lookupMessage(const QString &builtIn, int key, std::span<const QString> args);

// Tests only: a fresh engine (no catalogue registered, no default locale) and
// a stand-in for a locale's compiled table (null restores the built one).
void resetMessagesForTesting();
void setCompiledCatalogueForTesting(const QString &localeName, const CompiledCatalogue *catalogue);

} // namespace nolk::intl
