/*
 * Runs the cloud storage repositories against a fake gateway and checks both the requests they
 * send and what they make of the answers. The fixture's helpers fetch or parse a group and resolve
 * it to a target, which then goes on to the preview, link or download step. Within a test the demo
 * cloud remembers deletions and the gateway records requests, and a route set midway replaces the
 * earlier answer, so the order of steps matters. gtest builds a new fixture for each test, so none
 * of this carries over.
 */
#include "app/generated/l10n/l10n.h"
#include "app/services/cloud_storage/cloud_file_access.h"
#include "app/services/cloud_storage/cloud_file_groups.h"
#include "app/services/cloud_storage/cloud_storage_overview.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/settings/fake_gateway_cloud_storage.h"
#include "tests/support/network/network_test_fixture.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Broken text gives an empty object without a failure, so a typo in a case shows only in the
// expectations that follow.
QJsonObject gatewayCloudJson(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// The demo cloud on the fake gateway, signed in as u-1.
class CloudStorageGatewayTest : public NetworkTestFixture {
protected:
    void SetUp() override
    {
        NetworkTestFixture::SetUp();
        cloud = addCloudStorageDemoRoutes(gateway, false);
        signInHeaders();
    }

    // The wait wraps the repository's optional in one of its own, and value_or folds the two
    // together. An empty result can therefore mean a wait without a value as well as a refused
    // answer.
    std::optional<CloudFileListPage> list(CloudTypeFilter filter, CloudFileSort sort)
    {
        return test::waitFor(groups.fetchFileGroups(filter, sort)).value_or(std::nullopt);
    }
    // JSON that the parser refuses becomes a default item, so a test goes on with empty ids and
    // does not stop here.
    CloudFileGroupItem item(const char *json)
    {
        return parseCloudFileGroupItem(gatewayCloudJson(json)).value_or(CloudFileGroupItem {});
    }
    std::optional<CloudFileOpenTarget> downloadTarget(const CloudFileGroupItem &group)
    {
        return test::waitFor(access.resolveDownloadTarget(group)).value_or(std::nullopt);
    }
    std::optional<CloudFileOpenTarget> previewTarget(const CloudFileGroupItem &group)
    {
        return test::waitFor(access.resolvePreviewTarget(group)).value_or(std::nullopt);
    }
    // The demo group as the list shows it.
    CloudFileGroupItem listed(const QString &groupId)
    {
        // Only the first page, newest first, is searched, so a group beyond the fifty newest is
        // not found. Each call sends a list request of its own, which counts in the gateway's
        // record.
        const std::optional<CloudFileListPage> page = list(CloudTypeFilter::all, CloudFileSort::dateDesc);
        for (const CloudFileGroupItem &group : page ? page->items : QList<CloudFileGroupItem>()) {
            if (group.groupId == groupId)
                return group;
        }
        // ADD_FAILURE marks the test as failed but does not leave the function, so an empty item
        // is still returned and the caller carries on with it.
        ADD_FAILURE() << "no listed group " << groupId.toStdString();
        return {};
    }
    // A file that cannot be opened reads the same as an empty one, so comparing with non-empty
    // bytes also proves that the file exists.
    static QByteArray bytesOf(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::shared_ptr<FakeCloudStorage> cloud;
    CloudFileGroupRepository groups;
    CloudFileAccessRepository access;
};

TEST_F(CloudStorageGatewayTest, TheListAsksForTheFirstPageOfFiftyWithItsFilterAndOrder)
{
    const std::optional<CloudFileListPage> all = list(CloudTypeFilter::all, CloudFileSort::dateDesc);
    ASSERT_TRUE(all);
    // The page is full at 50 while the total counts all 58 groups of the demo cloud.
    EXPECT_EQ(all->items.size(), 50);
    EXPECT_EQ(all->total, 58);
    EXPECT_EQ(all->page, 1);
    EXPECT_EQ(all->items.first().groupId, u"cg-demo-meeting"_s); // the newest
    EXPECT_EQ(all->items.at(1).groupId, u"cg-demo-01"_s);
    ASSERT_EQ(gateway.requestsTo(CloudFileGroupRepository::kListPath.toString()).size(), 1);
    // The body is compared as text, so the order of the keys matters too. The filter "all" sends
    // no usageCategory, while the recording filter below does.
    EXPECT_EQ(gateway.requestsTo(CloudFileGroupRepository::kListPath.toString()).first().body,
              R"({"sortBy":"timeDesc","page":1,"pageSize":50})");

    const std::optional<CloudFileListPage> recordings = list(CloudTypeFilter::recording, CloudFileSort::sizeDesc);
    ASSERT_TRUE(recordings);
    ASSERT_FALSE(recordings->items.isEmpty());
    // The total counts only the groups that pass the filter, and they all fit on one page.
    EXPECT_EQ(recordings->total, recordings->items.size());
    for (const CloudFileGroupItem &group : recordings->items)
        EXPECT_EQ(group.kind, CloudTypeFilter::recording) << group.groupId.toStdString();
    // With the order sizeDesc the largest recording comes first.
    EXPECT_TRUE(recordings->items.first().title.startsWith(u"Customer interview"_s));
    EXPECT_EQ(gateway.requestsTo(CloudFileGroupRepository::kListPath.toString()).last().body,
              R"({"sortBy":"sizeDesc","page":1,"pageSize":50,"usageCategory":"recording"})");

    // This lists again, so it has to come after the checks of the first and last recorded request.
    const CloudFileGroupItem meeting = listed(u"cg-demo-meeting"_s);
    EXPECT_TRUE(meeting.isMeetingNavigation());
    EXPECT_EQ(meeting.resourceId, u"demo-meeting-001"_s);

    // An error code in the envelope and a body that is no JSON both give no page, which a caller
    // can tell from an empty page.
    gateway.routeEnvelope("POST", CloudFileGroupRepository::kListPath.toString(), QJsonValue::Null, u"500"_s);
    EXPECT_FALSE(list(CloudTypeFilter::all, CloudFileSort::dateAsc));
    gateway.route("POST", CloudFileGroupRepository::kListPath.toString(), FakeResponse::malformedJson());
    EXPECT_FALSE(list(CloudTypeFilter::all, CloudFileSort::dateAsc));
}

TEST_F(CloudStorageGatewayTest, ADeletionTakesTheGroupWithItsFilesAndOnlyOkCounts)
{
    // The blanks around the id are removed before it is sent; otherwise the demo cloud would not
    // find the group.
    const std::optional<CloudFileGroupDetail> detail
        = test::waitFor(groups.fetchGroupDetail(u" cg-demo-02 "_s)).value_or(std::nullopt);
    ASSERT_TRUE(detail);
    ASSERT_EQ(detail->files.size(), 1);
    EXPECT_EQ(detail->files.first().fileName, u"Product roadmap 2027.pptx"_s);

    EXPECT_TRUE(test::waitFor(groups.deleteFileGroup(u" cg-demo-02 "_s, u" u-1 "_s)).value_or(false));
    const QList<RecordedRequest> sent = gateway.requestsTo(CloudFileGroupRepository::kDeletePath.toString());
    ASSERT_EQ(sent.size(), 1);
    // Both ids arrive trimmed, and cascadeDelete asks for the files to go with the group.
    EXPECT_EQ(sent.first().body, R"({"groupId":"cg-demo-02","cascadeDelete":true,"userId":"u-1"})");
    const std::optional<CloudFileListPage> after = list(CloudTypeFilter::all, CloudFileSort::dateDesc);
    ASSERT_TRUE(after);
    // One group fewer than the 58 at the start, which shows that the deletion reached the demo
    // cloud and was not just answered.
    EXPECT_EQ(after->total, 57);
    EXPECT_FALSE(test::waitFor(groups.fetchGroupDetail(u"cg-demo-02"_s)).value_or(std::nullopt));

    // Gone already, a blank id (no request), no user (no "userId"), and a "0" answer.
    EXPECT_FALSE(test::waitFor(groups.deleteFileGroup(u"cg-demo-02"_s, std::nullopt)).value_or(true));
    EXPECT_EQ(gateway.requestsTo(CloudFileGroupRepository::kDeletePath.toString()).last().body,
              R"({"groupId":"cg-demo-02","cascadeDelete":true})");
    // The fallback is true where false is expected, so a wait without a value fails the check
    // instead of passing for a refusal. The calls expected to succeed use false for the same
    // reason.
    EXPECT_FALSE(test::waitFor(groups.deleteFileGroup(u"  "_s, u"u-1"_s)).value_or(true));
    // The two requests are the deletion that worked and the repeated one; the blank id added none.
    EXPECT_EQ(gateway.requestsTo(CloudFileGroupRepository::kDeletePath.toString()).size(), 2);
    // The request itself succeeds here, but an envelope code of "0" must not be taken for a
    // completed deletion.
    gateway.routeEnvelope("POST", CloudFileGroupRepository::kDeletePath.toString(), QJsonValue::Null, u"0"_s);
    EXPECT_FALSE(test::waitFor(groups.deleteFileGroup(u"cg-demo-03"_s, u"u-1"_s)).value_or(true));
}

TEST_F(CloudStorageGatewayTest, TheOverviewMergesTheSummaryAndTheCapacityReadTogether)
{
    const CloudStorageOverviewRepository overviews;
    const std::optional<CloudStorageOverview> overview
        = test::waitFor(overviews.loadOverview(u"u-1"_s)).value_or(std::nullopt);
    ASSERT_TRUE(overview);
    EXPECT_EQ(overview->totalGb, 50);
    EXPECT_GT(overview->usedGb, 10);
    EXPECT_FALSE(overview->isFull);
    // The label comes from the current language's texts, so the test does not depend on one
    // translation.
    EXPECT_EQ(overview->planLabel, S::current().settingsCloudPlanPro());
    ASSERT_EQ(overview->usageCategories.size(), 3);
    EXPECT_GT(overview->usageCategories.at(0).usedGb, 0);
    EXPECT_GT(overview->usageCategories.at(1).usedGb, 0);
    const QList<RecordedRequest> capacity = gateway.requestsTo(FakeCloudStorage::kCapacityPath.toString());
    // Loading the overview once asks each of the two addresses exactly once.
    ASSERT_EQ(capacity.size(), 1);
    EXPECT_EQ(capacity.first().query.queryItemValue(u"userId"_s), u"u-1"_s);
    EXPECT_EQ(gateway.requestsTo(FakeCloudStorage::kSummaryPath.toString()).size(), 1);

    // Without the summary the capacity alone answers; without both there is no overview.
    gateway.route("GET", FakeCloudStorage::kSummaryPath.toString(), FakeResponse::error(500));
    const std::optional<CloudStorageOverview> capacityOnly
        = test::waitFor(overviews.loadOverview(std::nullopt)).value_or(std::nullopt);
    ASSERT_TRUE(capacityOnly);
    EXPECT_EQ(capacityOnly->totalGb, 50);
    // The sizes per category come from the summary. Without it the category is still listed, but
    // with zero used.
    EXPECT_EQ(capacityOnly->usageCategories.at(0).usedGb, 0);
    // No user means that the parameter is left out altogether, not sent empty.
    EXPECT_FALSE(gateway.requestsTo(FakeCloudStorage::kCapacityPath.toString()).last().query.hasQueryItem(u"userId"_s));
    // Now both reads fail, since the summary route still answers with an error.
    gateway.route("GET", FakeCloudStorage::kCapacityPath.toString(), FakeResponse::malformedJson());
    EXPECT_FALSE(test::waitFor(overviews.loadOverview(u"u-1"_s)).value_or(std::nullopt));
}

TEST_F(CloudStorageGatewayTest, ObjectPathsAreSignedAndTheFirstKeyPresentDecides)
{
    const std::optional<QString> signedUrl
        = test::waitFor(access.presignGetUrl(u"cloud/demo/cg-demo-01/季度经营分析报告.pdf"_s)).value_or(std::nullopt);
    ASSERT_TRUE(signedUrl);
    EXPECT_TRUE(signedUrl->contains(u"Signature=fake"_s));

    const QString path = CloudFileAccessRepository::kPresignPath.toString();
    // A null getUrl counts as absent, so pureUrl is used and trimmed. An empty getUrl counts as
    // present and ends the search, so the url beside it is not tried. The number 42 is read as
    // text, and an unknown key gives nothing.
    const struct {
        const char *content;
        std::optional<QString> url;
    } cases[] = {
        {R"({"getUrl": null, "pureUrl": " https://p/a "})", u"https://p/a"_s},
        {R"({"getUrl": "", "url": "https://u/a"})", std::nullopt},
        {R"({"url": 42})", u"42"_s},
        {R"({"other": "https://o/a"})", std::nullopt},
    };
    for (const auto &c : cases) {
        gateway.routeEnvelope("GET", path, gatewayCloudJson(c.content));
        EXPECT_EQ(test::waitFor(access.presignGetUrl(u"p"_s)).value_or(std::nullopt), c.url) << c.content;
    }
    // The envelope's code is decisive: with FAIL even a well-formed getUrl is ignored.
    gateway.routeEnvelope("GET", path, gatewayCloudJson(R"({"getUrl": "https://g/a"})"), u"FAIL"_s);
    EXPECT_EQ(test::waitFor(access.presignGetUrl(u"p"_s)).value_or(std::nullopt), std::nullopt);
    EXPECT_EQ(gateway.requestsTo(path).last().query.queryItemValue(u"path"_s), u"p"_s);
}

TEST_F(CloudStorageGatewayTest, DownloadsPreferTheGroupAndPreviewsTheFirstFile)
{
    // A signed object path: the preview carries it only as the server's path.
    const std::optional<CloudFileOpenTarget> signedPreview = previewTarget(listed(u"cg-demo-01"_s));
    ASSERT_TRUE(signedPreview);
    EXPECT_TRUE(signedPreview->url.contains(u"Signature=fake"_s));
    EXPECT_EQ(signedPreview->fileName, u"季度经营分析报告.pdf"_s);
    EXPECT_EQ(signedPreview->mimeType, u"application/pdf"_s);
    EXPECT_EQ(signedPreview->filePath, u"cloud/demo/cg-demo-01/季度经营分析报告.pdf"_s);
    // The object path names something on the server, so it must not be offered to the preview as a
    // file on this computer.
    EXPECT_EQ(cloudFilePreviewRequest(*signedPreview).localPath, QString());

    // The group's address names the file: the title gets its extension.
    const std::optional<CloudFileOpenTarget> budget = downloadTarget(listed(u"cg-demo-03"_s));
    ASSERT_TRUE(budget);
    EXPECT_EQ(budget->fileName, u"Budget.xlsx"_s);
    EXPECT_EQ(budget->mimeType, u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"_s);
    EXPECT_EQ(budget->fileSize, 48 * 1024);

    const QString detailPath = FakeCloudStorage::kDetailPath.toString();
    gateway.routeEnvelope("POST", detailPath,
                          gatewayCloudJson(R"({"groupName": " Minutes ", "downloadUrl": "https://g/all.zip",
        "files": [{"fileId": "1", "fileName": "a.pdf", "storageUrl": "https://f/a.pdf", "fileSize": 10},
                  {"fileId": "2"}, {"fileId": "3", "fileSize": 20}]})"));
    const CloudFileGroupItem group = item(R"({"groupId": "g", "groupName": "Old title"})");
    const std::optional<CloudFileOpenTarget> download = downloadTarget(group);
    ASSERT_TRUE(download);
    // The group's own address wins over the files. The name is the trimmed title from the detail,
    // not the item's "Old title", with .zip taken from the address. The size is the sum of the
    // known sizes, 10 + 20 = 30; the file without one adds nothing.
    EXPECT_EQ(*download,
              (CloudFileOpenTarget {.url = u"https://g/all.zip"_s,
                                    .fileName = u"Minutes.zip"_s,
                                    .mimeType = u"application/zip"_s,
                                    .fileSize = 30}));
    const std::optional<CloudFileOpenTarget> preview = previewTarget(group);
    ASSERT_TRUE(preview);
    // The preview ignores the group's address and takes address, name, type and size from the
    // first file, so the size is 10 and not 30.
    EXPECT_EQ(
        *preview,
        (CloudFileOpenTarget {
            .url = u"https://f/a.pdf"_s, .fileName = u"a.pdf"_s, .mimeType = u"application/pdf"_s, .fileSize = 10}));

    // Hostile names from the server become bare names.
    gateway.routeEnvelope(
        "POST", detailPath,
        gatewayCloudJson(R"({"files": [{"fileId": "1", "fileName": "../../.config/autostart/x.desktop",
                                        "linkUrl": "https://f/x"}]})"));
    // Without a group address the download uses the file's link. The title a/b is cut to b and
    // takes .desktop from the file name, while the preview keeps the last part of the file's own
    // name, x.desktop.
    const std::optional<CloudFileOpenTarget> hostile = downloadTarget(item(R"({"groupId": "g", "groupName": "a/b"})"));
    ASSERT_TRUE(hostile);
    EXPECT_EQ(hostile->fileName, u"b.desktop"_s);
    EXPECT_EQ(previewTarget(item(R"({"groupId": "g"})")).value_or(CloudFileOpenTarget {}).fileName, u"x.desktop"_s);

    // A failed detail read: the item's own address; a file without any address and a failed signing: nothing.
    gateway.route("POST", detailPath, FakeResponse::error(500));
    // The extension comes from the path of the item's address, and the query after it does not get
    // in the way. The size is known only from the detail, so it stays unset.
    const std::optional<CloudFileOpenTarget> fallback = downloadTarget(
        item(R"({"groupId": "g", "groupName": "Budget", "downloadUrl": "https://s/%E9%A2%84.xlsx?x=1"})"));
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->fileName, u"Budget.xlsx"_s);
    EXPECT_EQ(fallback->fileSize, std::nullopt);
    // With the detail failing and no address in the item, there is nothing left to open.
    EXPECT_FALSE(previewTarget(item(R"({"groupId": "g"})")));
    // The detail answers again, but its file has only an object path, which needs signing before
    // it can be opened, and the signing is made to fail next.
    gateway.routeEnvelope("POST", detailPath,
                          gatewayCloudJson(R"({"files": [{"fileId": "1", "filePath": "cloud/x"}]})"));
    gateway.routeEnvelope("GET", CloudFileAccessRepository::kPresignPath.toString(), QJsonValue::Null, u"FAIL"_s);
    EXPECT_FALSE(downloadTarget(item(R"({"groupId": "g"})")));
    EXPECT_FALSE(previewTarget(item(R"({"groupId": "g"})")));
}

TEST_F(CloudStorageGatewayTest, AWebLinkIsItsTitleWithoutARequest)
{
    // For a link group the trimmed title is the address itself, so no detail is read and no type
    // is known.
    const std::optional<CloudFileOpenTarget> link
        = previewTarget(item(R"({"groupId": "g", "businessType": "link", "groupName": " https://example.com/a "})"));
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->isExternalLink);
    EXPECT_EQ(link->url, u"https://example.com/a"_s);
    EXPECT_EQ(link->mimeType, std::nullopt);
    EXPECT_TRUE(cloudExternalLinkUrl(*link));
    // The item is built by hand because the parser would replace a blank title, as the next case
    // shows. A title that is really blank gives no target.
    EXPECT_FALSE(previewTarget(CloudFileGroupItem {.groupId = u"g"_s, .title = u" "_s, .businessType = u"weblink"_s}));
    // A link group without a title reads as "Untitled file", which is no link to open.
    const std::optional<CloudFileOpenTarget> untitled
        = previewTarget(item(R"({"groupId": "g", "businessType": "weblink", "groupName": "  "})"));
    ASSERT_TRUE(untitled);
    EXPECT_FALSE(cloudExternalLinkUrl(*untitled));
    // A link of another scheme resolves, but is never opened.
    const std::optional<CloudFileOpenTarget> local
        = previewTarget(item(R"({"groupId": "g", "businessType": "link", "groupName": "file:///etc/passwd"})"));
    // Resolving does not judge the address; cloudExternalLinkUrl does. Code that opens a link has
    // to go through it and accept an empty result.
    ASSERT_TRUE(local);
    EXPECT_FALSE(cloudExternalLinkUrl(*local));
    // None of the link cases above asked the server for a detail.
    EXPECT_TRUE(gateway.requestsTo(FakeCloudStorage::kDetailPath.toString()).isEmpty());
}

TEST_F(CloudStorageGatewayTest, ADownloadThatBreaksOffLeavesTheFileThatWasThere)
{
    // QTemporaryDir deletes the folder with its contents when the test ends, also after a failed
    // assertion.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString saved = folder.filePath(u"roadmap.pptx"_s);
    const std::optional<CloudFileOpenTarget> target = downloadTarget(listed(u"cg-demo-02"_s));
    ASSERT_TRUE(target);
    // The blanks in front of the address are put there on purpose and must be trimmed before the
    // request.
    EXPECT_TRUE(test::waitFor(access.downloadToPath(saved, u"  "_s + target->url)).value_or(false));
    EXPECT_TRUE(bytesOf(saved).startsWith("Demo cloud file 02"));

    const QByteArray before = "the user's own file\n";
    const QString kept = folder.filePath(u"kept.pdf"_s);
    {
        // The file closes at the end of this block, which writes its buffered bytes to disk before
        // the download aims at the same path.
        QFile file(kept);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    const std::optional<CloudFileOpenTarget> broken = downloadTarget(listed(u"cg-demo-broken"_s));
    ASSERT_TRUE(broken);
    // The transfer breaks off, so the call must report failure, and the earlier content must still
    // be there in full.
    EXPECT_FALSE(test::waitFor(access.downloadToPath(kept, broken->url)).value_or(true));
    EXPECT_EQ(bytesOf(kept), before);
    // Hidden files are listed as well, so a partial download left behind under another name would
    // show up here. entryList sorts by name, which gives this order.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList {u"kept.pdf"_s, u"roadmap.pptx"_s}));

    // A blank address or a blank path is refused, and the file that is already there stays as it
    // was.
    EXPECT_FALSE(test::waitFor(access.downloadToPath(kept, u" "_s)).value_or(true));
    EXPECT_FALSE(test::waitFor(access.downloadToPath(u" "_s, target->url)).value_or(true));
    EXPECT_EQ(bytesOf(kept), before);
}

} // namespace
} // namespace nolk::test
