/*
 * Plays a cloud storage backend in memory, answering capacity, upload, list, detail, delete and
 * download requests through routes on a FakeGateway. An upload takes two calls: pre-allocate
 * reserves a group, and complete marks it stored, charges its size to the account and makes it
 * show in the list. Ready-made groups in m_listed sit beside these imports in m_groups, and list,
 * detail, summary and delete look at both. Downloads go by a presigned address that leads back to
 * the gateway and is answered from m_objects. The route handlers hold the storage weakly, so
 * whoever called install must keep the returned pointer for as long as the routes should work.
 */
#include "tests/support/fake_gateway/settings/fake_gateway_cloud_storage.h"

#include "tests/support/fake_gateway/fake_gateway_push.h"

#include "tests/support/fake_gateway/fake_gateway.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QUrl>

#include <algorithm>
#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Accounts count in GB as doubles while groups count in bytes. Charging, freeing and the space
// check share this divisor, so deleting an import takes off what completing it added.
constexpr double kFakeCloudBytesPerGb = 1024.0 * 1024.0 * 1024.0;

QString fakeCloudGbText(double gb)
{
    // Rounding comes first because 'g' drops trailing zeros: 12.34 gives "12.3 GB" and 5.0 gives
    // "5 GB", not "5.0 GB".
    return QString::number(std::round(gb * 10) / 10, 'g', 6) + u" GB"_s;
}

QString fakeCloudPlanName(const QString &planCode)
{
    // Case and outer spaces don't matter, so " pro " gives "Pro". An empty or unknown code falls
    // through to "Free".
    const QString code = planCode.trimmed().toUpper();
    if (code == u"PLUS"_s || code == u"PRO"_s || code == u"MAX"_s)
        return code.left(1) + code.mid(1).toLower();
    return u"Free"_s;
}

// The MD5 the backend would take of the file's bytes; empty when it cannot be read.
QString fakeCloudMd5(const QString &path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Md5);
    // A read that fails midway also gives an empty result rather than the hash of a part.
    // preAllocate takes empty as "matches nothing".
    if (!hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

QString fakeCloudSizeText(qint64 bytes)
{
    // The unit is chosen before rounding: 1023 gives "1023 B", 1536 gives "1.5 KB", and 1048575,
    // one byte short of a megabyte, gives "1024.0 KB".
    constexpr double kKb = 1024.0;
    if (bytes < 1024)
        return QString::number(bytes) + u" B"_s;
    if (double(bytes) < kKb * kKb)
        return QString::number(double(bytes) / kKb, 'f', 1) + u" KB"_s;
    if (double(bytes) < kKb * kKb * kKb)
        return QString::number(double(bytes) / kKb / kKb, 'f', 1) + u" MB"_s;
    return QString::number(double(bytes) / kFakeCloudBytesPerGb, 'f', 1) + u" GB"_s;
}

// An address the gateway serves ("/..."), made absolute; any other kept.
QString fakeCloudAddress(const FakeGateway &gateway, const QString &address)
{
    return address.startsWith(u'/') ? gateway.url(address).toString(QUrl::FullyEncoded) : address;
}

// A completed recording import as the list shows it.
FakeCloudListedGroup fakeCloudListed(const FakeCloudGroup &group)
{
    // Every import gets the same fixed createTime, so sorting by time leaves imports in the order
    // they were reserved.
    return FakeCloudListedGroup {
        .groupId = group.groupId,
        .groupName = group.groupName,
        .businessType = u"meeting_note"_s,
        .moduleCode = u"meeting"_s,
        .usageCategory = u"recording"_s,
        .sourceType = u"meeting"_s,
        .createTime = u"2026-12-28 09:00:00"_s,
        .sizeBytes = group.fileSize,
        .files = {FakeCloudFile {.fileId = group.fileId,
                                 .fileName = group.fileName,
                                 .fileType = u"audio"_s,
                                 .fileSize = group.fileSize,
                                 .storageUrl = group.storageUrl}},
    };
}

// A group as the list and a cloud push carry it.
QJsonObject fakeCloudListedJson(const FakeCloudListedGroup &g)
{
    QJsonObject item {
        {u"groupId"_s, g.groupId},
        {u"groupName"_s, g.groupName},
        {u"businessType"_s, g.businessType},
        {u"moduleCode"_s, g.moduleCode},
        {u"usageCategory"_s, g.usageCategory},
        {u"createTime"_s, g.createTime},
        {u"groupSize"_s, fakeCloudSizeText(g.sizeBytes)},
    };
    // Optional fields are left out when empty instead of being sent as empty strings. A
    // downloadUrl goes out as stored here; the list route makes it absolute afterwards.
    for (const auto &[key, value] :
         {std::pair {u"sourceType"_s, g.sourceType}, std::pair {u"resourceId"_s, g.resourceId},
          std::pair {u"downloadUrl"_s, g.downloadUrl}}) {
        if (!value.isEmpty())
            item.insert(key, value);
    }
    return item;
}

} // namespace

std::shared_ptr<FakeCloudStorage> FakeCloudStorage::install(FakeGateway &gateway)
{
    std::shared_ptr<FakeCloudStorage> self(new FakeCloudStorage);
    route(gateway, self);
    return self;
}

void FakeCloudStorage::route(FakeGateway &gateway, const std::shared_ptr<FakeCloudStorage> &self)
{
    // A strong reference in the handlers would keep the storage alive as long as the gateway's
    // routes. With a weak one, each request locks it for its own duration and gets a 503 once the
    // owner has let go.
    const std::weak_ptr<FakeCloudStorage> weak = self;
    gateway.route("GET", kCapacityPath.toString(), [weak](const RecordedRequest &request) {
        const std::shared_ptr<FakeCloudStorage> cloud = weak.lock();
        if (!cloud)
            return FakeResponse::error(503);
        return FakeResponse::envelope(cloud->capacity(request.query.queryItemValue(u"userId"_s)));
    });
    gateway.route("POST", kPreAllocatePath.toString(), [weak](const RecordedRequest &request) {
        const std::shared_ptr<FakeCloudStorage> cloud = weak.lock();
        if (!cloud)
            return FakeResponse::error(503);
        QString refusal;
        QString code;
        const QJsonObject reserved = cloud->preAllocate(request.json().object(), refusal, code);
        // The code alone tells a refusal from a success, so each refusing return in preAllocate
        // has to set it.
        if (!code.isEmpty())
            return FakeResponse::envelope(QJsonValue::Null, code, refusal);
        return FakeResponse::envelope(reserved);
    });
    gateway.route("POST", kCompletePath.toString(), [weak](const RecordedRequest &request) {
        const std::shared_ptr<FakeCloudStorage> cloud = weak.lock();
        if (!cloud)
            return FakeResponse::error(503);
        // An unknown group, another user, a wrong file id and a status other than "success" all
        // end in this one answer.
        if (!cloud->complete(request.json().object()))
            return FakeResponse::envelope(QJsonValue::Null, u"NOT_FOUND"_s, u"no such group or file"_s);
        // The cloud tells an open storage panel of the new group.
        const FakeCloudGroup *done = cloud->group(request.json().object().value(u"groupId"_s).toString());
        // Without a demo push stream the step is skipped. Completing the same group again pushes
        // again, with the same messageId because it is built from the group id.
        if (const std::shared_ptr<FakePushStream> &push = demoPushStream(); push && done) {
            push->push(QJsonObject {{u"messageId"_s, QString(u"push-cloud-"_s + done->groupId)},
                                    {u"action"_s, u"action.cloud.file_upsert"_s},
                                    {u"params"_s, fakeCloudListedJson(fakeCloudListed(*done))}});
        }
        return FakeResponse::envelope(QJsonValue::Null);
    });
    gateway.route("POST", kDetailPath.toString(), [weak, gateway = &gateway](const RecordedRequest &request) {
        const std::shared_ptr<FakeCloudStorage> cloud = weak.lock();
        if (!cloud)
            return FakeResponse::error(503);
        const QString groupId = request.json().object().value(u"groupId"_s).toString();
        // Ready-made groups are searched first, so one of them hides an import with the same id.
        for (const FakeCloudListedGroup &listed : std::as_const(cloud->m_listed)) {
            if (listed.groupId == groupId)
                return FakeResponse::envelope(cloud->listedDetail(listed, *gateway));
        }
        const FakeCloudGroup *found = cloud->group(groupId);
        if (!found)
            return FakeResponse::envelope(QJsonValue::Null, u"NOT_FOUND"_s, u"no such group"_s);
        QJsonObject file {{u"fileId"_s, found->fileId},
                          {u"fileName"_s, found->fileName},
                          {u"fileSize"_s, found->fileSize},
                          {u"fileType"_s, u"audio"_s}};
        // The address is known only once complete has stored it; a group that is merely reserved
        // still has a detail, but without this field.
        if (!found->storageUrl.isEmpty())
            file.insert(u"storageUrl"_s, found->storageUrl);
        return FakeResponse::envelope(QJsonObject {
            {u"groupId"_s, found->groupId}, {u"groupName"_s, found->groupName}, {u"files"_s, QJsonArray {file}}});
    });
    gateway.route("GET", kSummaryPath.toString(), [weak](const RecordedRequest &request) {
        const std::shared_ptr<FakeCloudStorage> cloud = weak.lock();
        if (!cloud)
            return FakeResponse::error(503);
        return FakeResponse::envelope(cloud->summary(request.query.queryItemValue(u"userId"_s)));
    });
    gateway.route("POST", kListPath.toString(), [weak, gateway = &gateway](const RecordedRequest &request) {
        const std::shared_ptr<FakeCloudStorage> cloud = weak.lock();
        if (!cloud)
            return FakeResponse::error(503);
        // The scripted failure returns before the delay is looked up, so it is answered at once.
        if (cloud->m_listFailing)
            return FakeResponse::envelope(QJsonValue::Null, u"SERVER_ERROR"_s, u"list unavailable"_s);
        // The delay depends on the category asked for, which lets a test make one category's
        // answer arrive after another's. A category without an entry gets no delay.
        const std::chrono::milliseconds delay
            = cloud->m_listDelays.value(request.json().object().value(u"usageCategory"_s).toString());
        QJsonObject page = cloud->list(request.json().object());
        QJsonArray groups = page.value(u"pageContent"_s).toArray();
        // Assigning through the QJsonValueRef changes the groups array, which is a copy of the one
        // in the page. That is why it has to be inserted into the page again below.
        for (QJsonValueRef group : groups) {
            QJsonObject item = group.toObject();
            if (item.contains(u"downloadUrl"_s))
                item.insert(u"downloadUrl"_s, fakeCloudAddress(*gateway, item.value(u"downloadUrl"_s).toString()));
            group = item;
        }
        page.insert(u"pageContent"_s, groups);
        return FakeResponse::envelope(page).withDelay(delay);
    });
    gateway.route("POST", kDeletePath.toString(), [weak](const RecordedRequest &request) {
        const std::shared_ptr<FakeCloudStorage> cloud = weak.lock();
        if (!cloud)
            return FakeResponse::error(503);
        const QJsonObject body = request.json().object();
        // Only a JSON true passes. A missing flag or the string "true" is refused before anything
        // is removed.
        if (body.value(u"cascadeDelete"_s) != QJsonValue(true))
            return FakeResponse::envelope(QJsonValue::Null, u"PARAM_ERROR"_s, u"a group goes with its files"_s);
        // The delete delay holds for the refusal as well as for the success below.
        if (!cloud->removeListed(body.value(u"groupId"_s).toString(), body.value(u"userId"_s).toString()))
            return FakeResponse::envelope(QJsonValue::Null, u"NOT_FOUND"_s, u"no such group"_s)
                .withDelay(cloud->m_deleteDelay);
        return FakeResponse::envelope(QJsonValue::Null).withDelay(cloud->m_deleteDelay);
    });
    gateway.route("GET", kPresignPath.toString(), [weak, gateway = &gateway](const RecordedRequest &request) {
        const std::shared_ptr<FakeCloudStorage> cloud = weak.lock();
        if (!cloud)
            return FakeResponse::error(503);
        // Full decoding turns the query value back into the plain path under which putObject
        // stored the object.
        const QString path = request.query.queryItemValue(u"path"_s, QUrl::FullyDecoded);
        if (!cloud->m_objects.contains(path))
            return FakeResponse::envelope(QJsonValue::Null, u"NOT_FOUND"_s, u"no such object"_s);
        // Slashes stay as they are while the rest is encoded: "a b/c.m4a" becomes "a%20b/c.m4a".
        // The query only makes the address look signed; the object route does not check it.
        const QString address = gateway->url(kObjectPrefix + QString::fromLatin1(QUrl::toPercentEncoding(path, "/")))
                                    .toString(QUrl::FullyEncoded)
            + u"?Expires=900&Signature=fake"_s;
        // The pureUrl is everything before the first question mark. One inside the object's path
        // is already encoded as %3F, so it can't cut the address short.
        return FakeResponse::envelope(
            QJsonObject {{u"getUrl"_s, address}, {u"pureUrl"_s, address.section(u'?', 0, 0)}});
    });
    gateway.routePrefix("GET", kObjectPrefix.toString(), [weak](const RecordedRequest &request) {
        const std::shared_ptr<FakeCloudStorage> cloud = weak.lock();
        if (!cloud)
            return FakeResponse::error(503);
        // What follows the prefix is the key given to putObject.
        const auto found = cloud->m_objects.constFind(request.path.mid(kObjectPrefix.size()));
        if (found == cloud->m_objects.cend())
            return FakeResponse::error(404);
        FakeResponse object = FakeResponse::raw(found->bytes, "application/octet-stream");
        // An object marked breaksOff loses its connection partway through the body, so a client's
        // handling of broken downloads can be tested.
        return found->breaksOff ? object.withDrop(FakeDrop::AfterPartialBody) : object;
    });
}

void FakeCloudStorage::putObject(const QString &path, QByteArray bytes, bool breaksOff)
{
    // A second object at the same path replaces the first, including its breaksOff mark.
    m_objects.insert(path, Object {std::move(bytes), breaksOff});
}

QJsonObject FakeCloudStorage::summary(const QString &userId) const
{
    const FakeCloudAccount a = account(userId);
    QHash<QString, double> usedGb;
    // Ready-made groups have no owner check here and count for whichever user asks, whereas
    // imports count only when complete and only for their own user.
    for (const FakeCloudListedGroup &group : m_listed)
        usedGb[group.usageCategory] += double(group.sizeBytes) / kFakeCloudBytesPerGb;
    for (const FakeCloudGroup &group : m_groups) {
        if (group.complete && group.userId == userId)
            usedGb[u"recording"_s] += double(group.fileSize) / kFakeCloudBytesPerGb;
    }
    QJsonArray categories;
    for (const QString &category : {u"recording"_s, u"file"_s, u"other"_s}) {
        // The percentage is taken from the already rounded figure: 1.234 GB of 10 gives 1.23 and
        // then 12.3 percent. A quota of zero gives 0 instead of a division by zero.
        const double used = std::round(usedGb.value(category) * 100) / 100;
        categories.append(QJsonObject {
            {u"category"_s, category},
            {u"usedGb"_s, used},
            {u"percentOfQuota"_s, a.totalGb > 0 ? std::round(used / a.totalGb * 10000) / 100 : 0},
        });
    }
    // The totals come from the account, not from the categories above, so the two need not add up.
    // As in capacity, the fields named in bytes carry GB.
    return QJsonObject {
        {u"usedBytes"_s, a.usedGb},
        {u"totalQuotaBytes"_s, a.totalGb},
        {u"usedPercent"_s, a.totalGb > 0 ? a.usedGb / a.totalGb * 100 : 0},
        {u"allowUpload"_s, !a.isFull()},
        {u"usageCategories"_s, categories},
    };
}

QJsonObject FakeCloudStorage::list(const QJsonObject &body) const
{
    // Filtering and sorting work on this copy, so the stored order of m_listed stays untouched.
    QList<FakeCloudListedGroup> groups = m_listed;
    for (const FakeCloudGroup &group : m_groups) {
        if (group.complete)
            groups.append(fakeCloudListed(group));
    }
    const QString category = body.value(u"usageCategory"_s).toString();
    if (!category.isEmpty())
        groups.removeIf([&](const FakeCloudListedGroup &g) { return g.usageCategory != category; });
    // A missing sortBy means newest first, and an unknown one ends in the same comparison at the
    // bottom of the lambda.
    const QString sort = body.value(u"sortBy"_s).toString(u"timeDesc"_s);
    // Stability keeps groups with equal keys in the same order from one request to the next, so
    // none is repeated or skipped between pages. Times are compared as text, which works because
    // the form runs from year down to second.
    std::stable_sort(groups.begin(), groups.end(), [&](const FakeCloudListedGroup &a, const FakeCloudListedGroup &b) {
        if (sort == u"timeAsc"_s)
            return a.createTime < b.createTime;
        if (sort == u"sizeDesc"_s)
            return a.sizeBytes > b.sizeBytes;
        if (sort == u"sizeAsc"_s)
            return a.sizeBytes < b.sizeBytes;
        return a.createTime > b.createTime;
    });
    // Out-of-range values are pulled into range instead of refused: page 0 becomes 1 and a
    // pageSize of 200 becomes 50.
    const int page = std::max(1, body.value(u"page"_s).toInt(1));
    const int pageSize = std::clamp(body.value(u"pageSize"_s).toInt(50), 1, 50);
    QJsonArray content;
    // Page 2 of size 50 starts at index 50. A page past the end gives empty content, while total
    // still reports the whole filtered count. The cast comes before the multiplication so that a
    // huge page number doesn't overflow an int.
    for (qsizetype i = qsizetype(page - 1) * pageSize; i < groups.size() && content.size() < pageSize; ++i) {
        content.append(fakeCloudListedJson(groups.at(i)));
    }
    return QJsonObject {
        {u"pageContent"_s, content}, {u"page"_s, page}, {u"pageSize"_s, pageSize}, {u"total"_s, groups.size()}};
}

QJsonObject FakeCloudStorage::listedDetail(const FakeCloudListedGroup &group, const FakeGateway &gateway) const
{
    QJsonArray files;
    for (const FakeCloudFile &file : group.files) {
        QJsonObject entry {{u"fileId"_s, file.fileId},
                           {u"fileName"_s, file.fileName},
                           {u"fileType"_s, file.fileType},
                           {u"fileSize"_s, file.fileSize}};
        // The ossPath goes out unchanged, whereas a storageUrl served by the gateway is made
        // absolute.
        if (!file.ossPath.isEmpty())
            entry.insert(u"ossPath"_s, file.ossPath);
        if (!file.storageUrl.isEmpty())
            entry.insert(u"storageUrl"_s, fakeCloudAddress(gateway, file.storageUrl));
        files.append(entry);
    }
    QJsonObject detail {{u"groupId"_s, group.groupId}, {u"groupName"_s, group.groupName}, {u"files"_s, files}};
    if (!group.downloadUrl.isEmpty())
        detail.insert(u"downloadUrl"_s, fakeCloudAddress(gateway, group.downloadUrl));
    return detail;
}

bool FakeCloudStorage::removeListed(const QString &groupId, const QString &userId)
{
    // Minus one means nothing was found. Zero is a valid result, for a reservation that never took
    // up space.
    qint64 freed = -1;
    const auto listed = std::find_if(m_listed.begin(), m_listed.end(),
                                     [&](const FakeCloudListedGroup &g) { return g.groupId == groupId; });
    if (listed != m_listed.end()) {
        // The size has to be read before the erase, which invalidates the iterator.
        freed = listed->sizeBytes;
        m_listed.erase(listed);
    } else if (FakeCloudGroup *imported = group(groupId); imported && imported->userId == userId) {
        // Only complete charges the account, so removing an unfinished import frees nothing. The
        // imported pointer must not be used after the removal below.
        freed = imported->complete ? imported->fileSize : 0;
        m_groups.removeIf([&](const FakeCloudGroup &g) { return g.groupId == groupId; });
    }
    if (freed < 0)
        return false;
    FakeCloudAccount cloud = account(userId);
    // The floor is needed because ready-made groups are not charged to the account here, so their
    // size can exceed what it counts as used.
    cloud.usedGb = std::max(0.0, cloud.usedGb - double(freed) / kFakeCloudBytesPerGb);
    // Writes back to the entry that account read: the user's own, or else the shared default,
    // where users without an entry of their own see the freed space too.
    m_accounts.insert(m_accounts.contains(userId) ? userId : QString(), cloud);
    return true;
}

void FakeCloudStorage::setAccount(const QString &userId, FakeCloudAccount account)
{
    m_accounts.insert(userId, account);
}

FakeCloudAccount FakeCloudStorage::account(const QString &userId) const
{
    // A user without an entry gets the default one, stored under a null QString, and failing that
    // a default-constructed account. The result is a copy, so changes must be inserted back.
    return m_accounts.value(userId, m_accounts.value(QString()));
}

QJsonObject FakeCloudStorage::capacity(const QString &userId) const
{
    const FakeCloudAccount a = account(userId);
    // Unlike the category shares in summary, this percentage is not rounded: 2.5 of 10 GB gives
    // 25, and 1 of 3 keeps its full fraction.
    const double percent = a.totalGb > 0 ? a.usedGb / a.totalGb * 100 : 0;
    return QJsonObject {
        {u"usedBytes"_s, a.usedGb},
        {u"totalQuotaBytes"_s, a.totalGb},
        {u"usedPercent"_s, percent},
        {u"allowUpload"_s, !a.isFull()},
        {u"full"_s, a.isFull()},
        {u"planCode"_s, a.planCode},
        {u"subscribeCode"_s, a.planCode},
        // What the account menu shows.
        {u"usedSpace"_s, fakeCloudGbText(a.usedGb)},
        {u"totalSpace"_s, fakeCloudGbText(a.totalGb)},
        {u"planName"_s, fakeCloudPlanName(a.planCode)},
    };
}

int FakeCloudStorage::completedGroupCount() const
{
    return int(std::count_if(m_groups.begin(), m_groups.end(), [](const FakeCloudGroup &g) { return g.complete; }));
}

// The pointer leads into m_groups, so it holds only until a group is appended or removed. Reserved
// groups are found too, which complete relies on.
FakeCloudGroup *FakeCloudStorage::group(const QString &groupId)
{
    for (FakeCloudGroup &candidate : m_groups) {
        if (candidate.groupId == groupId)
            return &candidate;
    }
    return nullptr;
}

QJsonObject FakeCloudStorage::preAllocate(const QJsonObject &body, QString &refusal, QString &refusalCode)
{
    const QString userId = body.value(u"userId"_s).toString();
    // Only the first file counts. A missing or empty array yields an empty object, which the check
    // below refuses for lack of a name and size.
    const QJsonObject file = body.value(u"files"_s).toArray().first().toObject();
    const QString fileName = file.value(u"fileName"_s).toString();
    const qint64 fileSize = file.value(u"fileSize"_s).toInteger();
    if (userId.isEmpty() || fileName.isEmpty() || fileSize <= 0
        || body.value(u"groupType"_s) != u"meeting_recording"_s) {
        refusalCode = u"PARAM_ERROR"_s;
        refusal = u"userId, groupType and one file with a name and a size required"_s;
        return {};
    }
    const FakeCloudAccount cloud = account(userId);
    // A file that fills the quota exactly still fits. This runs before the duplicate check, so a
    // full account is refused even for a file it already has.
    if (cloud.isFull() || cloud.usedGb + double(fileSize) / kFakeCloudBytesPerGb > cloud.totalGb) {
        refusalCode = kNoSpaceCode.toString();
        refusal = u"cloud storage is full"_s;
        return {};
    }
    // The hash comes from reading the request's filePath on the local disk. If that fails, the
    // upload goes on but can't be recognised as a duplicate.
    const QString md5 = fakeCloudMd5(file.value(u"filePath"_s).toString());
    // Only completed imports of the same user match, so repeating a reservation that was never
    // completed makes a new group.
    const auto stored = std::find_if(m_groups.begin(), m_groups.end(), [&](const FakeCloudGroup &g) {
        return !md5.isEmpty() && g.complete && g.userId == userId && g.md5 == md5;
    });
    if (stored != m_groups.end() && stored->fileName == fileName) {
        // The same file again: the cloud has it, at the address it was completed with.
        return QJsonObject {
            {u"groupId"_s, stored->groupId},
            {u"exist"_s, true},
            {u"files"_s,
             QJsonArray {QJsonObject {
                 {u"fileId"_s, stored->fileId}, {u"fileName"_s, fileName}, {u"storageUrl"_s, stored->storageUrl}}}},
        };
    }
    // The same bytes under another name are refused, while the same name was answered above with
    // the existing group.
    if (stored != m_groups.end()) {
        refusalCode = u"ILLEGAL_ARGUMENT"_s;
        refusal = u"the same file is stored already"_s;
        return {};
    }
    // Group and file share a number, such as cg-7 and cf-7. It only counts up, so the id of a
    // deleted group is not given out again.
    const QString number = QString::number(m_nextGroup++);
    FakeCloudGroup reserved {
        .groupId = u"cg-"_s + number,
        .userId = userId,
        .groupName = body.value(u"groupName"_s).toString(),
        .fileId = u"cf-"_s + number,
        .fileName = fileName,
        .fileSize = fileSize,
        .mimeType = file.value(u"mimeType"_s).toString(),
        .md5 = md5,
    };
    // Reserving leaves the account's usage alone; the size is added when the upload completes.
    m_groups.append(reserved);
    return QJsonObject {
        {u"groupId"_s, reserved.groupId},
        {u"exist"_s, false},
        {u"files"_s, QJsonArray {QJsonObject {{u"fileId"_s, reserved.fileId}, {u"fileName"_s, fileName}}}},
    };
}

bool FakeCloudStorage::complete(const QJsonObject &body)
{
    FakeCloudGroup *found = group(body.value(u"groupId"_s).toString());
    const QJsonObject file = body.value(u"files"_s).toArray().first().toObject();
    if (!found || found->userId != body.value(u"userId"_s).toString()
        || found->fileId != file.value(u"fileId"_s).toString() || body.value(u"status"_s) != u"success"_s)
        return false;
    // Only the first completion charges the account, so a client may repeat the call without the
    // file being counted twice.
    if (!found->complete) {
        found->complete = true;
        FakeCloudAccount cloud = account(found->userId);
        cloud.usedGb += double(found->fileSize) / kFakeCloudBytesPerGb;
        // This always writes the user's own entry. Someone who was on the default account gets a
        // copy of it with the new usage and no longer follows changes to the default.
        m_accounts.insert(found->userId, cloud);
    }
    // A repeated completion replaces the address, and one without a storageUrl clears it.
    found->storageUrl = file.value(u"storageUrl"_s).toString();
    return true;
}

} // namespace nolk::test
