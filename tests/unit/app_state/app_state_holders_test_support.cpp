/*
 * Extends the base fixture with two more fake services, recorders in place of the toast presenter
 * and the neighbour services, and a user who is signed in before the test body runs. What the
 * holders show or ask of their neighbours ends up as strings in the fixture's lists. Setup
 * finishes by taking the request baseline and clearing the neighbour and event records, so the
 * sign-in's own traces do not count. Teardown puts the earlier desktop views back.
 */
#include "tests/unit/app_state/app_state_holders_test_support.h"

#include "app/providers/app_state_seams.h"
#include "app/services/core/desktop_toast_presenter.h"

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

class RecordingToastPresenter final : public DesktopToastPresenter {
public:
    explicit RecordingToastPresenter(QStringList *shown)
        : m_shown(shown)
    {
    }
    void showToast(QObject *, const QString &message, std::optional<NolkTone>) override { m_shown->append(message); }

private:
    // Not owned: it points into the fixture, so the presenter has to be uninstalled before the
    // fixture goes, as TearDown() does.
    QStringList *m_shown;
};

// The entry is taken by value so that it lives in the coroutine's frame; callers pass temporaries.
QCoro::Task<> holdersTestRecordAsync(QStringList *log, QString entry)
{
    log->append(entry);
    co_return;
}

} // namespace

void AppStateHoldersTest::SetUp()
{
    AppStateTest::SetUp();
    appState = FakeAppStateService::install(gateway, fakeAppStateDemoData());
    connectors = FakeConnectorService::install(gateway, fakeConnectorDemoApps());
    m_viewsBefore = DesktopViews::current();
    DesktopViews views = m_viewsBefore;
    views.toasts = std::make_shared<RecordingToastPresenter>(&toasts);
    DesktopViews::install(views);
    seam::AppStateNeighbourServices &n = seam::AppStateNeighbourServices::replaceForTesting();
    QStringList *log = &neighbours;
    // Takes over from the recorder that the base SetUp() installed, so invalidations go to
    // neighbours and no longer to events.
    n.invalidateHolder = [log](ProviderContainer &, seam::NeighbourHolder holder) {
        log->append(u"invalidate:"_s + seam::neighbourHolderName(holder));
    };
    n.calendarSyncSilentResyncFromPush = [log](ProviderContainer &, QString provider) {
        return holdersTestRecordAsync(log, u"calendar.resync:"_s + provider);
    };
    n.cloudFilesApplySilentUpsert = [log](ProviderContainer &, QJsonObject params) {
        log->append(u"cloud.upsert:"_s + params.value(u"groupId"_s).toString());
    };
    n.cloudFilesApplySilentDeleted
        = [log](ProviderContainer &, std::optional<QString> group, std::optional<QString> resource) {
              // A missing id is written as a dash: group g1 without a resource gives
              // "cloud.deleted:g1/-".
              log->append(u"cloud.deleted:"_s + group.value_or(u"-"_s) + u'/' + resource.value_or(u"-"_s));
          };
    n.cloudOverviewRefreshSilently
        = [log](ProviderContainer &) { return holdersTestRecordAsync(log, u"cloud.overview.refresh"_s); };
    n.cloudOverviewApplySilentCapacity = [log](ProviderContainer &, QJsonObject params) {
        log->append(u"cloud.capacity:"_s + params.value(u"usedBytes"_s).toVariant().toString());
    };
    signIn();
    // Signing in sends requests of its own; requestsTo() starts counting after them, while
    // postBodies() looks at the gateway's whole record.
    requestBaseline = gateway.requestCount();
    neighbours.clear();
    events.clear();
}

int AppStateHoldersTest::requestsTo(QStringView path) const
{
    const QList<RecordedRequest> all = gateway.requests();
    int count = 0;
    for (qsizetype i = requestBaseline; i < all.size(); ++i)
        count += all.at(i).path == path ? 1 : 0;
    return count;
}

QList<QJsonObject> AppStateHoldersTest::postBodies(QStringView path) const
{
    QList<QJsonObject> bodies;
    for (const RecordedRequest &request : gateway.requestsTo(path.toString())) {
        if (request.method == "POST")
            bodies.append(request.json().object());
    }
    return bodies;
}

void AppStateHoldersTest::TearDown()
{
    // The subscriptions end while the container they listen on still exists; the base TearDown()
    // destroys it.
    subscriptions.clear();
    DesktopViews::install(m_viewsBefore);
    AppStateTest::TearDown();
}

QStringList AppStateHoldersTest::pathsSinceMark() const
{
    QStringList paths;
    const QList<RecordedRequest> all = gateway.requests();
    // The mark is 0 until markRequests() is called, in which case the sign-in's requests are
    // listed too.
    for (qsizetype i = requestMark; i < all.size(); ++i)
        paths.append(all.at(i).path);
    return paths;
}

} // namespace nolk::test
