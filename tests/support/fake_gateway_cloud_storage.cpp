/*
 * Imitates the cloud storage service with accounts and file groups held in memory. An upload first
 * reserves a group through preAllocate(), which checks the quota and looks for a stored copy, and
 * is then confirmed through complete(), which charges the account and records the file's address.
 * The capacity and detail routes read that same state. Handlers hold the service weakly, so the
 * caller must keep the pointer that install() returns; after that the routes answer 503.
 */
#include "tests/support/fake_gateway_cloud_storage.h"

#include "tests/support/fake_gateway.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Accounts count in GB and files in bytes, so sizes are divided by this before they are added:
// 536870912 bytes become 0.5 GB.
constexpr double kFakeCloudBytesPerGb = 1024.0 * 1024.0 * 1024.0;

QString fakeCloudGbText(double gb)
{
    return QString::number(std::round(gb * 10) / 10, 'g', 6) + u" GB"_s;
}

// Ignores case and outer spaces, so " pro " gives "Pro"; an empty or unlisted code gives "Free".
QString fakeCloudPlanName(const QString &planCode)
{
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
    // Reads the device to its end and returns false when that fails, so a partial hash is never
    // returned.
    if (!hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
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
        // preAllocate() signals a refusal through the code alone, so each of its refusals must set
        // one.
        if (!code.isEmpty())
            return FakeResponse::envelope(QJsonValue::Null, code, refusal);
        return FakeResponse::envelope(reserved);
    });
    gateway.route("POST", kCompletePath.toString(), [weak](const RecordedRequest &request) {
        const std::shared_ptr<FakeCloudStorage> cloud = weak.lock();
        if (!cloud)
            return FakeResponse::error(503);
        if (!cloud->complete(request.json().object()))
            return FakeResponse::envelope(QJsonValue::Null, u"NOT_FOUND"_s, u"no such group or file"_s);
        return FakeResponse::envelope(QJsonValue::Null);
    });
    gateway.route("POST", kDetailPath.toString(), [weak](const RecordedRequest &request) {
        const std::shared_ptr<FakeCloudStorage> cloud = weak.lock();
        if (!cloud)
            return FakeResponse::error(503);
        const FakeCloudGroup *found = cloud->group(request.json().object().value(u"groupId"_s).toString());
        if (!found)
            return FakeResponse::envelope(QJsonValue::Null, u"NOT_FOUND"_s, u"no such group"_s);
        QJsonObject file {{u"fileId"_s, found->fileId},
                          {u"fileName"_s, found->fileName},
                          {u"fileSize"_s, found->fileSize},
                          {u"fileType"_s, u"audio"_s}};
        // The key is left out, not sent empty, while the group has no address.
        if (!found->storageUrl.isEmpty())
            file.insert(u"storageUrl"_s, found->storageUrl);
        return FakeResponse::envelope(QJsonObject {
            {u"groupId"_s, found->groupId}, {u"groupName"_s, found->groupName}, {u"files"_s, QJsonArray {file}}});
    });
}

void FakeCloudStorage::setAccount(const QString &userId, FakeCloudAccount account)
{
    m_accounts.insert(userId, account);
}

// A user without an entry gets the one stored under the empty id, and failing that a
// default-constructed account.
FakeCloudAccount FakeCloudStorage::account(const QString &userId) const
{
    return m_accounts.value(userId, m_accounts.value(QString()));
}

// The numbers under usedBytes and totalQuotaBytes are in GB, as the account holds them.
QJsonObject FakeCloudStorage::capacity(const QString &userId) const
{
    const FakeCloudAccount a = account(userId);
    // A zero quota would divide by zero, so it reports 0 percent; 2.5 of 10 GB gives 25.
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

// The pointer refers into m_groups, so it must not be kept across a preAllocate() call, whose
// append may move the elements.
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
    // Only the first file is read. A missing or empty list yields an empty object, whose missing
    // name and size fail the check below.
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
    // A file that exactly fills the quota passes the sum test: 9.5 GB used plus 0.5 GB is not
    // above 10. Reservations not yet completed are not counted, because usedGb grows only in
    // complete().
    if (cloud.isFull() || cloud.usedGb + double(fileSize) / kFakeCloudBytesPerGb > cloud.totalGb) {
        refusalCode = kNoSpaceCode.toString();
        refusal = u"cloud storage is full"_s;
        return {};
    }
    const QString md5 = fakeCloudMd5(file.value(u"filePath"_s).toString());
    const auto stored = std::find_if(m_groups.begin(), m_groups.end(), [&](const FakeCloudGroup &g) {
        // An unreadable file has an empty hash, and two of those must not count as the same file.
        // Groups still awaiting completion are skipped too, so asking again before completion
        // reserves a new group.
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
    // Same bytes under another name are refused instead of being answered with the stored group.
    if (stored != m_groups.end()) {
        refusalCode = u"ILLEGAL_ARGUMENT"_s;
        refusal = u"the same file is stored already"_s;
        return {};
    }
    // Group and file share one number, such as "cg-7" and "cf-7".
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
    m_groups.append(reserved);
    return QJsonObject {
        {u"groupId"_s, reserved.groupId},
        {u"exist"_s, false},
        {u"files"_s, QJsonArray {QJsonObject {{u"fileId"_s, reserved.fileId}, {u"fileName"_s, fileName}}}},
    };
}

// The group, its owner, its file id and a "success" status must all match, otherwise nothing
// changes and the route answers NOT_FOUND.
bool FakeCloudStorage::complete(const QJsonObject &body)
{
    FakeCloudGroup *found = group(body.value(u"groupId"_s).toString());
    const QJsonObject file = body.value(u"files"_s).toArray().first().toObject();
    if (!found || found->userId != body.value(u"userId"_s).toString()
        || found->fileId != file.value(u"fileId"_s).toString() || body.value(u"status"_s) != u"success"_s)
        return false;
    // Completing a group twice charges its size once, though the address below is replaced each
    // time.
    if (!found->complete) {
        found->complete = true;
        FakeCloudAccount cloud = account(found->userId);
        cloud.usedGb += double(found->fileSize) / kFakeCloudBytesPerGb;
        // For a user who was on the fallback account this creates an entry of their own, leaving
        // the shared fallback unchanged.
        m_accounts.insert(found->userId, cloud);
    }
    found->storageUrl = file.value(u"storageUrl"_s).toString();
    return true;
}

std::shared_ptr<FakeCloudStorage> addCloudStorageDemoRoutes(FakeGateway &gateway, bool full)
{
    std::shared_ptr<FakeCloudStorage> cloud = FakeCloudStorage::install(gateway);
    FakeCloudAccount demo;
    if (full)
        demo.usedGb = demo.totalGb;
    // Stored under the empty id, this account serves every user who has no entry yet.
    cloud->setAccount(QString(), demo);
    return cloud;
}

} // namespace nolk::test
