/*
 * Runs a lazily evaluated graph of provider values inside a ProviderContainer. A read goes through
 * obtain(), which creates the element on first use and otherwise has ensureFresh() rebuild it only
 * if an input made it out of date. Changes travel the other way: invalidate() and valueChanged()
 * mark dependants through markCheck(), fill the container's stale and notify lists and post one
 * flush, which settles rebuilds before it calls listeners. Each build gets a Ref tied to the
 * element's generation, so once dispose() bumps that, late watches and listens through the Ref are
 * dropped. m_ending shuts off rebuilds and scheduling during destruction.
 */
#include "runtime/state/provider_container.h"

#include "runtime/log/log.h"

#include <QtCore/QMetaObject>

#include <algorithm>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr auto kStateTag = u"State";
// Rounds of rebuilds and listener calls in one flush before a feedback loop
// (a listener writing what it listens to) is cut off until the next turn.
constexpr int kMaxFlushRounds = 100;

} // namespace

ProviderBase::ProviderBase(QString name)
    : m_name(std::move(name))
{
}

ProviderBase::~ProviderBase() = default;

FamilyBase::FamilyBase(QString name)
    : m_name(std::move(name))
{
}

FamilyBase::~FamilyBase() = default;

// The target is the address of the ProviderBase part, the same pointer createElement() looks up,
// so the provider has to be the very object that is read later, not an equal one.
Override::Override(const ProviderBase &provider, Factory factory)
    : m_target(&provider)
    , m_name(provider.name())
    , m_factory(std::move(factory))
{
}

Override::Override(const FamilyBase &family, Factory factory)
    : m_target(&family)
    , m_name(family.name())
    , m_factory(std::move(factory))
{
}

// --- ProviderSubscription -------------------------------------------------

ProviderSubscription::ProviderSubscription(ProviderContainer *container, state_detail::ElementBase *element, quint64 id)
    : m_container(container)
    , m_element(element)
    , m_id(id)
{
}

ProviderSubscription::~ProviderSubscription()
{
    close();
}

// The source is left empty, so its destructor closes nothing and the listener stays registered
// under the new owner.
ProviderSubscription::ProviderSubscription(ProviderSubscription &&other) noexcept
    : m_container(std::move(other.m_container))
    , m_element(std::exchange(other.m_element, nullptr))
    , m_id(std::exchange(other.m_id, 0))
{
    other.m_container.clear();
}

ProviderSubscription &ProviderSubscription::operator=(ProviderSubscription &&other) noexcept
{
    // Without this test a self-move would close the subscription's own listener.
    if (this != &other) {
        close();
        m_container = std::move(other.m_container);
        other.m_container.clear();
        m_element = std::exchange(other.m_element, nullptr);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

// The raw m_element may be used only after this returns true. A listener keeps its element active,
// discard() refuses active elements, and the container test covers the end of the container.
bool ProviderSubscription::isActive() const
{
    return m_element && m_container && !m_container->isEnding();
}

void ProviderSubscription::close()
{
    // An ending container takes its elements and their listeners with it.
    if (isActive())
        m_element->removeListener(m_id);
    // Clearing the element makes a second close(), such as the one from the destructor, do
    // nothing.
    m_element = nullptr;
    m_container.clear();
}

// --- diagnostics ----------------------------------------------------------

namespace state_detail {

void reportMissingValue(const QString &providerName, MissingValue reason)
{
    switch (reason) {
    case MissingValue::ContainerEnded:
        Log::error(kStateTag, providerName % u" was used after its container ended"_s);
        return;
    case MissingValue::Cycle:
        Log::error(kStateTag, providerName % u" was read while it was being built (a dependency cycle)"_s);
        return;
    case MissingValue::NotBuilt:
        Log::error(kStateTag, providerName % u" has no value: its build produced none"_s);
        return;
    }
}

void reportMissingOverride(const QString &providerName)
{
    Log::error(kStateTag,
               providerName
                   % u" has no default: it must be overridden at the root scope "
                     u"(create the ProviderContainer with an override for it)"_s);
}

void reportStaleUse(const QString &providerName, QStringView use)
{
    Log::warning(kStateTag, use.toString() % u" of "_s % providerName % u" from a superseded build ignored"_s);
}

void abortWithoutValue(const QString &providerName)
{
    Log::error(kStateTag, providerName % u" has no value and its type has no default; stopping"_s);
    // std::abort() runs no destructors or exit handlers, so the message has to be flushed before
    // it.
    Log::flushSinks();
    std::abort();
}

// --- ElementBase ----------------------------------------------------------

ElementBase::ElementBase(ProviderContainer &container, const ProviderBase &provider)
    : m_container(container)
    , m_provider(provider)
{
}

ElementBase::~ElementBase() = default;

// The version is the cheap test, the probe the exact one. With seenVersion 3 and a source at 5, a
// plain watch reports a change at once, while a watchSelect reports one only if its selected part
// differs.
bool ElementBase::Dependency::changed()
{
    if (seenVersion == source->version())
        return false;
    // Moves on even when the probe then finds no difference, so the selector does not run again
    // for the same version.
    seenVersion = source->version();
    return !probe || probe->changed();
}

// Pull half of the graph. Dirty rebuilds at once; Check first refreshes the inputs in watch order
// and rebuilds on the first real change. If no input changed, the element returns to Clean and
// keeps its value, so the change stops here.
void ElementBase::ensureFresh()
{
    // Building or checking already: a read through a cycle gets the current value.
    if (m_building || m_checking || m_freshness == Freshness::Clean)
        return;
    if (m_freshness == Freshness::Check) {
        // Inputs first, so this rebuilds at most once and sees them all current.
        // Indices, not iterators: an input's rebuild may invalidate this element.
        m_checking = true;
        for (std::size_t i = 0; i < m_dependencies.size() && m_freshness == Freshness::Check; ++i) {
            m_dependencies[i].source->ensureFresh();
            // The input's rebuild may have run code that invalidated this element, which empties
            // m_dependencies; the index has to be tested again before it is used.
            if (m_freshness != Freshness::Check || i >= m_dependencies.size())
                break;
            if (m_dependencies[i].changed())
                m_freshness = Freshness::Dirty;
        }
        m_checking = false;
        if (m_freshness == Freshness::Check)
            m_freshness = Freshness::Clean;
        if (m_freshness == Freshness::Clean)
            return;
    }
    rebuild();
}

void ElementBase::rebuild()
{
    if (m_container.isEnding() || m_building)
        return;
    // Building from here on: a disposer that reads this provider gets the old value.
    m_building = true;
    dispose();
    // Set before the build, not after: an invalidation during performBuild() then leaves the
    // element Dirty, and the next read or flush builds it again.
    m_freshness = Freshness::Clean;
    Ref ref(&m_container, this, m_generation);
    performBuild(ref);
    m_building = false;
    // Recorded on the first build only, when that build ends. Inputs first built from within it
    // have already been recorded, which puts them earlier in m_buildOrder.
    if (!m_built) {
        m_built = true;
        m_container.recordBuilt(this);
    }
}

// During a build the old state is already disposed and the new one is still being set up, so only
// the Dirty mark and the queue entry are made. Otherwise the build is disposed at once, while the
// rebuild waits.
void ElementBase::invalidate()
{
    if (m_container.isEnding() || m_freshness == Freshness::Dirty)
        return;
    if (!m_building)
        dispose();
    // Read after dispose(), since a disposer may have invalidated this element itself. If it was
    // no longer Clean, the dependants have been marked already.
    const bool wasClean = m_freshness == Freshness::Clean;
    m_freshness = Freshness::Dirty;
    queueStale();
    if (wasClean) {
        for (ElementBase *dependant : m_dependants)
            dependant->markCheck();
    }
    m_container.scheduleFlush();
}

void ElementBase::markCheck()
{
    if (m_freshness != Freshness::Clean)
        return; // its dependants were marked when it left Clean
    // Changed before the recursion, so a cycle of dependants comes back to an element that is not
    // Clean and stops.
    m_freshness = Freshness::Check;
    queueStale();
    for (ElementBase *dependant : m_dependants)
        dependant->markCheck();
}

void ElementBase::queueStale()
{
    // Once per flush round: a feedback loop must not multiply the queue.
    if (m_staleQueued)
        return;
    m_staleQueued = true;
    m_container.enqueueStale(this);
}

void ElementBase::refreshIfActive()
{
    // Cleared before the refresh, so an invalidation during the rebuild can queue the element for
    // the next round.
    m_staleQueued = false;
    if (isActive())
        ensureFresh();
}

// Ends the current build but leaves m_dependants alone: those that watch this element keep their
// edges and check its version later.
void ElementBase::dispose()
{
    // Work still running for the old build sees its Ref go stale.
    m_generation.bump();
    // Both lists are moved out first, so a disposer that invalidates this element again finds them
    // empty and no disposer runs twice.
    auto disposers = std::exchange(m_disposers, {});
    auto subscriptions = std::exchange(m_subscriptions, {});
    clearDependencies();
    // Listeners go before the disposers run, so a change made by a disposer no longer reaches
    // them.
    subscriptions.clear();
    for (const auto &disposer : disposers)
        disposer();
    disposeBuild();
}

void ElementBase::clearDependencies()
{
    for (const Dependency &dependency : m_dependencies) {
        auto &dependants = dependency.source->m_dependants;
        // A source watched several times holds one entry for this element: the first pass removes
        // it and later passes find nothing.
        dependants.erase(std::remove(dependants.begin(), dependants.end(), this), dependants.end());
    }
    m_dependencies.clear();
}

// Plain watches of one source are merged, while each watchSelect keeps its own probe. One watch()
// and two watchSelect() calls on a source give three dependencies but one entry in its
// m_dependants.
void ElementBase::addDependency(ElementBase &source, std::unique_ptr<SelectProbe> probe)
{
    // An edge to itself would make the element its own dependant and so keep it active with no
    // other user.
    if (&source == this) {
        Log::error(kStateTag, m_provider.name() % u" watches itself; the watch is ignored"_s);
        return;
    }
    if (!probe) {
        const bool watched = std::any_of(m_dependencies.begin(), m_dependencies.end(),
                                         [&](const Dependency &d) { return d.source == &source && !d.probe; });
        if (watched)
            return;
    }
    m_dependencies.push_back(Dependency {&source, source.version(), std::move(probe)});
    if (std::find(source.m_dependants.begin(), source.m_dependants.end(), this) == source.m_dependants.end())
        source.m_dependants.push_back(this);
}

void ElementBase::addDisposer(std::function<void()> disposer)
{
    if (disposer)
        m_disposers.push_back(std::move(disposer));
}

void ElementBase::keepSubscription(ProviderSubscription subscription)
{
    m_subscriptions.push_back(std::move(subscription));
}

void ElementBase::deliverNotifications()
{
    // Reset before the calls, so a listener that writes this provider again queues another
    // delivery.
    m_notifyQueued = false;
    notifyListeners();
}

// Queues the element once per batch. With a listener present, writes of 2 and then 3 over a value
// of 1 raise the version twice but give one call with (1, 3), because ValueElement keeps the first
// previous value.
void ElementBase::valueChanged(bool queueListeners)
{
    ++m_version;
    if (m_container.isEnding())
        return;
    for (ElementBase *dependant : m_dependants)
        dependant->markCheck();
    bool pending = !m_dependants.empty();
    if (queueListeners && !m_notifyQueued) {
        m_notifyQueued = true;
        m_container.enqueueNotify(this);
        pending = true;
    }
    if (pending)
        m_container.scheduleFlush();
}

// Counted per container and incremented first, so ids start at 1 and 0 stays free for an empty
// subscription.
quint64 ElementBase::nextListenerId()
{
    return ++m_container.m_nextListenerId;
}

} // namespace state_detail

// --- Ref ------------------------------------------------------------------

Ref::Ref(ProviderContainer *container, state_detail::ElementBase *element, const Generation &generation)
    : m_container(container)
    , m_element(element)
    , m_generation(generation)
    , m_taken(generation.value())
{
}

bool Ref::isAlive() const
{
    return m_element && m_container && !m_container->isEnding() && m_generation.value() == m_taken;
}

Guard Ref::guard() const
{
    return isAlive() ? Guard(m_container.data(), m_generation) : Guard(nullptr);
}

// Asks less than isAlive(): a Ref from a superseded build can still read and invalidate through
// the running container, but can no longer add a dependency or a listener to its element.
ProviderContainer *Ref::liveContainer() const
{
    return m_container && !m_container->isEnding() ? m_container.data() : nullptr;
}

state_detail::ElementBase *Ref::liveElement(QStringView use, const QString &target) const
{
    if (isAlive())
        return m_element;
    state_detail::reportStaleUse(target, use);
    return nullptr;
}

void Ref::onDispose(std::function<void()> disposer) const
{
    if (!disposer)
        return;
    if (isAlive()) {
        m_element->addDisposer(std::move(disposer));
        return;
    }
    // What it would dispose belongs to a build that is already gone.
    Log::warning(kStateTag, u"onDispose from a superseded build runs at once"_s);
    disposer();
}

void Ref::invalidate(const ProviderBase &provider) const
{
    if (ProviderContainer *container = liveContainer())
        container->invalidate(provider);
}

void Ref::invalidate(const FamilyBase &family) const
{
    if (ProviderContainer *container = liveContainer())
        container->invalidate(family);
}

void Ref::invalidateSelf() const
{
    if (isAlive())
        m_element->invalidate();
}

// --- ProviderContainer ----------------------------------------------------

ProviderContainer::ProviderContainer(std::vector<Override> overrides, QObject *parent)
    : QObject(parent)
{
    for (Override &entry : overrides) {
        if (!entry.factory()) {
            Log::warning(kStateTag, u"override of "_s % entry.name() % u" has no build; ignored"_s);
            continue;
        }
        if (m_overrides.contains(entry.target()))
            Log::warning(kStateTag, entry.name() % u" is overridden twice; the last override wins"_s);
        m_overrides[entry.target()] = entry.factory();
    }
}

// Every element is disposed before the first is destroyed, so a disposer that reads another
// element through the container still finds its last value.
ProviderContainer::~ProviderContainer()
{
    // Set first: from here on obtain() builds nothing, flushes are not posted and closing
    // subscriptions does not touch elements.
    m_ending = true;
    // Dependants were built after what they watch: dispose and destroy them first.
    for (auto it = m_buildOrder.rbegin(); it != m_buildOrder.rend(); ++it)
        (*it)->dispose();
    for (auto it = m_buildOrder.rbegin(); it != m_buildOrder.rend(); ++it)
        m_elements.erase(&(*it)->provider());
    m_elements.clear();
}

// While the container is ending, an existing element is returned as it stands, without a refresh,
// and a missing one gives null.
state_detail::ElementBase *ProviderContainer::obtain(const ProviderBase &provider)
{
    if (const auto it = m_elements.find(&provider); it != m_elements.end()) {
        state_detail::ElementBase *element = it->second.get();
        if (!m_ending)
            element->ensureFresh();
        return element;
    }
    if (m_ending)
        return nullptr;
    std::unique_ptr<state_detail::ElementBase> created = createElement(provider);
    state_detail::ElementBase *element = created.get();
    // Stored before its build, so a cycle finds this element. If A watches B and B watches A, B's
    // read gets A still building without a value, and valueOf() reports the cycle. The raw pointer
    // outlasts a rehash caused by nested builds, as the map moves only the unique_ptr.
    m_elements.emplace(&provider, std::move(created));
    element->rebuild();
    return element;
}

// The narrowest replacement wins: an override of the provider itself, then one of its family, then
// the provider's own element.
std::unique_ptr<state_detail::ElementBase> ProviderContainer::createElement(const ProviderBase &provider)
{
    if (const auto it = m_overrides.find(&provider); it != m_overrides.end())
        return it->second(*this, provider);
    if (provider.family()) {
        if (const auto it = m_overrides.find(provider.family()); it != m_overrides.end())
            return it->second(*this, provider);
    }
    return provider.createElement(*this);
}

void ProviderContainer::invalidate(const ProviderBase &provider)
{
    if (const auto it = m_elements.find(&provider); it != m_elements.end())
        it->second->invalidate();
}

void ProviderContainer::invalidate(const FamilyBase &family)
{
    // Collected first: disposers run user code that may create elements.
    std::vector<state_detail::ElementBase *> members;
    for (const auto &[provider, element] : m_elements) {
        if (provider->family() == &family)
            members.push_back(element.get());
    }
    for (state_detail::ElementBase *member : members)
        member->invalidate();
}

bool ProviderContainer::discard(const ProviderBase &provider)
{
    const auto it = m_elements.find(&provider);
    // A flush holds element pointers of its round.
    if (m_ending || m_flushing || it == m_elements.end())
        return false;
    state_detail::ElementBase *element = it->second.get();
    if (element->isActive() || element->isBuilding())
        return false;
    element->dispose();
    const auto without = [element](std::vector<state_detail::ElementBase *> &list) {
        list.erase(std::remove(list.begin(), list.end(), element), list.end());
    };
    // These lists hold raw pointers, so the element must leave all three before it is freed;
    // dispose() has already removed it from its sources.
    without(m_buildOrder);
    without(m_stale);
    without(m_notify);
    m_elements.erase(it);
    return true;
}

void ProviderContainer::enqueueStale(state_detail::ElementBase *element)
{
    m_stale.push_back(element);
}

void ProviderContainer::enqueueNotify(state_detail::ElementBase *element)
{
    m_notify.push_back(element);
}

void ProviderContainer::recordBuilt(state_detail::ElementBase *element)
{
    m_buildOrder.push_back(element);
}

// Many changes in one turn share one posted call. While a flush runs nothing is posted, because
// its loop picks up new entries itself.
void ProviderContainer::scheduleFlush()
{
    if (m_flushPosted || m_flushing || m_ending)
        return;
    m_flushPosted = true;
    // With this container as the context object, Qt drops the queued call if the container is
    // destroyed first.
    QMetaObject::invokeMethod(
        this, [this] { flush(); }, Qt::QueuedConnection);
}

void ProviderContainer::flush()
{
    if (m_flushing || m_ending)
        return;
    m_flushing = true;
    m_flushPosted = false;
    int rounds = 0;
    while (!m_stale.empty() || !m_notify.empty()) {
        // Rounds 1 to 100 run in full; the 101st only logs and leaves the loop with the lists
        // intact.
        if (++rounds > kMaxFlushRounds) {
            Log::error(kStateTag, u"providers keep changing each other; the rest waits for the next turn"_s);
            break;
        }
        // Only what someone depends on is rebuilt now; the rest on its next read.
        for (state_detail::ElementBase *element : std::exchange(m_stale, {}))
            element->refreshIfActive();
        if (!m_stale.empty())
            continue; // settle every rebuild before any listener runs
        for (state_detail::ElementBase *element : std::exchange(m_notify, {}))
            element->deliverNotifications();
    }
    // Has to be reset before scheduleFlush(), which returns at once while a flush is running, or
    // the leftover work would not be posted.
    m_flushing = false;
    if (!m_stale.empty() || !m_notify.empty())
        scheduleFlush();
}

} // namespace nolk
