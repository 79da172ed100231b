/*
 * Connects the compiled tables to text lookup in two stages. initializeMessages matches a name
 * against the registry and puts its catalogue into the composite lookup; lookupMessage later
 * resolves the default locale against what was registered there and falls back to the built-in
 * text. A MessageLookup is built at the first request for its locale and owned by the engine
 * state, while the composite lookup holds bare pointers to it. The default locale is set
 * separately, so texts stay built-in until both steps have run.
 */
#include "app/generated/intl/messages_all.h"

#include "app/generated/intl/compiled_catalogue.h"
#include "app/generated/intl/intl_locale.h"
#include "app/generated/intl/message_lookup.h"
#include "runtime/testing/test_hooks.h"

#include <QtCore/QHash>

#include <array>
#include <memory>

using namespace Qt::StringLiterals;

namespace nolk::intl {
// Named, not anonymous: a coroutine frame over a type of an anonymous
// namespace warns when the file is compiled in a unity batch.
inline namespace messages_all_internal {

struct CatalogueSource {
    const char16_t *name;
    const CompiledCatalogue *(*compiled)();
};

// The order in which _findExact compares the names.
constexpr std::array<CatalogueSource, 11> kSources {{
    {u"ar_AE", &compiledMessages_ar_AE},
    {u"en_US", &compiledMessages_en_US},
    {u"es_MX", &compiledMessages_es_MX},
    {u"fil_PH", &compiledMessages_fil_PH},
    {u"id_ID", &compiledMessages_id_ID},
    {u"ja_JP", &compiledMessages_ja_JP},
    {u"ko_KR", &compiledMessages_ko_KR},
    {u"th_TH", &compiledMessages_th_TH},
    {u"vi_VN", &compiledMessages_vi_VN},
    {u"zh_CN", &compiledMessages_zh_CN},
    {u"zh_HK", &compiledMessages_zh_HK},
}};

// Does not suspend, so the co_await in initializeMessages goes straight on.
QCoro::Task<> loadCompiledLibrary()
{
    co_return;
}

// The registered catalogues and the cache of the last lookup's locale.
class CompositeMessageLookup final {
public:
    bool localeExists(const QString &localeName) const { return m_availableMessages.contains(localeName); }

    void addLocale(const QString &localeName, const MessageLookup *(*findLocale)(const QString &))
    {
        // The first registration of a name stays; repeating it leaves the map and the cache alone.
        if (localeExists(localeName))
            return;
        const QString canonical = canonicalizedLocale(localeName);
        // Null for a locale without data; nothing is inserted then, so a later call tries again.
        const MessageLookup *catalogue = findLocale(canonical);
        if (!catalogue)
            return;
        // For the registry's own names both keys are equal, and the second insert only rewrites
        // the first.
        m_availableMessages.insert(localeName, catalogue);
        m_availableMessages.insert(canonical, catalogue);
        // The cache may hold "no catalogue" for a name that verifies to this
        // one now; registrations are rare, so it is always dropped.
        m_cachedLocale.reset();
        m_cachedCatalogue = nullptr;
    }

    QString lookupMessage(const QString &builtIn, const QString &locale, int key, std::span<const QString> args)
    {
        // The cache is keyed by the name asked for, not by the verified one, and it also keeps a
        // null result, so consecutive texts in one locale verify the name once.
        if (!m_cachedLocale || *m_cachedLocale != locale) {
            const auto exists = [this](const QString &name) { return localeExists(name); };
            const QString verified = verifiedLocale(locale, exists).value_or(locale);
            m_cachedLocale = locale;
            m_cachedCatalogue = m_availableMessages.value(verified);
        }
        if (!m_cachedCatalogue)
            return builtIn;
        // A catalogue that lacks this key falls back for this text alone.
        auto text = m_cachedCatalogue->lookup(key, args);
        return text ? std::move(*text) : builtIn;
    }

private:
    QHash<QString, const MessageLookup *> m_availableMessages;
    std::optional<QString> m_cachedLocale;
    const MessageLookup *m_cachedCatalogue = nullptr;
};

// Everything here belongs to the engine; one engine per process.
struct EngineMessages {
    std::optional<QString> defaultLocale;
    std::unique_ptr<CompositeMessageLookup> lookup; // null until the first registration
    // Owns what the lookup's map points to, so an entry may only go together with the lookup.
    std::array<std::unique_ptr<MessageLookup>, kSources.size()> catalogues;
    // Unset means the built table; a set entry takes its place in _findExact.
    std::array<std::optional<const CompiledCatalogue *>, kSources.size()> standIns;
};

EngineMessages &engine()
{
    static EngineMessages state;
    return state;
}

qsizetype sourceIndex(const QString &localeName)
{
    for (qsizetype i = 0; i < qsizetype(kSources.size()); ++i) {
        if (localeName == QStringView(kSources[i].name))
            return i;
    }
    return -1;
}

} // namespace messages_all_internal

const QMap<QString, DeferredLoader> &_deferredLibraries()
{
    static const QMap<QString, DeferredLoader> libraries = [] {
        QMap<QString, DeferredLoader> map;
        for (const CatalogueSource &source : kSources)
            map.insert(QString::fromUtf16(source.name), &loadCompiledLibrary);
        return map;
    }();
    return libraries;
}

// The name is taken by value so that the coroutine frame owns its copy.
QCoro::Task<bool> initializeMessages(QString localeName)
{
    const auto available
        = verifiedLocale(localeName, [](const QString &name) { return _deferredLibraries().contains(name); });
    if (!available)
        co_return false;
    co_await _deferredLibraries().value (*available)();
    EngineMessages &state = engine();
    if (!state.lookup)
        state.lookup = std::make_unique<CompositeMessageLookup>();
    // The task gives true even when addLocale found no data, since the name itself matched.
    state.lookup->addLocale(*available, &_findGeneratedMessagesFor);
    co_return true;
}

const MessageLookup *_findExact(const QString &localeName)
{
    const qsizetype index = sourceIndex(localeName);
    if (index < 0)
        return nullptr;
    EngineMessages &state = engine();
    // A null table is not remembered, so a locale without data is asked again at each call.
    if (!state.catalogues[index]) {
        const CompiledCatalogue *compiled = state.standIns[index].value_or(kSources[index].compiled());
        if (!compiled)
            return nullptr;
        state.catalogues[index] = std::make_unique<MessageLookup>(*compiled);
    }
    return state.catalogues[index].get();
}

bool _messagesExistFor(const QString &localeName)
{
    return _findExact(localeName) != nullptr;
}

const MessageLookup *_findGeneratedMessagesFor(const QString &localeName)
{
    const auto actual = verifiedLocale(localeName, &_messagesExistFor);
    // The predicate builds the catalogue it tests, so this _findExact returns the one already
    // created.
    return actual ? _findExact(*actual) : nullptr;
}

std::optional<QString> defaultLocale()
{
    return engine().defaultLocale;
}

void setDefaultLocale(const QString &localeName)
{
    engine().defaultLocale = localeName;
}

QString lookupMessage(const QString &builtIn, int key, std::span<const QString> args)
{
    EngineMessages &state = engine();
    // Nothing registered yet, or no locale chosen: the built-in zh_CN text.
    if (!state.lookup || !state.defaultLocale)
        return builtIn;
    return state.lookup->lookupMessage(builtIn, *state.defaultLocale, key, args);
}

void resetMessagesForTesting()
{
    EngineMessages &state = engine();
    state.defaultLocale.reset();
    state.lookup.reset();
    for (auto &catalogue : state.catalogues)
        catalogue.reset();
    state.standIns.fill(std::nullopt);
}

void setCompiledCatalogueForTesting(const QString &localeName, const CompiledCatalogue *catalogue)
{
    // An unknown name changes nothing. For a known one the default locale stays, but texts are
    // built-in until initializeMessages runs again.
    const qsizetype index = sourceIndex(localeName);
    if (index < 0)
        return;
    EngineMessages &state = engine();
    state.standIns[index] = catalogue ? std::optional(catalogue) : std::nullopt;
    // The lookup may point at the catalogue that goes now: register afresh.
    state.lookup.reset();
    state.catalogues[index].reset();
    if (catalogue) {
        static bool undoPending = false;
        // The stand-in's table may be gone by then: only forget it, and what was built from it.
        TestHooks::onResetOnce(undoPending, [] {
            EngineMessages &current = engine();
            bool dropped = false;
            for (std::size_t i = 0; i < kSources.size(); ++i) {
                if (current.standIns[i]) {
                    current.standIns[i].reset();
                    current.catalogues[i].reset();
                    dropped = true;
                }
            }
            if (dropped)
                current.lookup.reset();
        });
    }
}

} // namespace nolk::intl
