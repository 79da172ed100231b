/*
 * Checks how server JSON for cloud storage turns into the values the client shows and opens. One
 * group of cases merges a usage summary with a capacity answer into an overview, with its labels,
 * legend and bar shares. A second parses file groups, their pages and their detail files, where
 * several keys can stand in for one another. The last derives extensions, MIME types and file
 * names, and limits which links may open and what a preview request carries. Most cases are table
 * rows run through a shared loop, with the row's name or input printed on failure.
 */
#include "app/generated/l10n/l10n.h"
#include "app/services/cloud_storage/cloud_file_access.h"
#include "app/services/cloud_storage/cloud_file_groups.h"
#include "app/services/cloud_storage/cloud_storage_overview.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Text that does not parse, or that holds an array, silently becomes an empty object, so a typo in
// a case's JSON shows up as missing keys and not as a parse error.
QJsonObject cloudJson(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

TEST(CloudStorageOverviewTest, NumbersPrintAsTheUsageCardShowsThem)
{
    // The quota is rounded to one decimal, while a use below 1 GB keeps up to four: 0.12345 prints
    // as 0.1 for the quota and 0.1235 for the use. Trailing zeros are dropped, and negative
    // amounts print as 0.
    const struct {
        double gb;
        const char *quota;
        const char *used;
    } cases[] = {
        {20, "20", "20"},     {20.04, "20", "20"},   {19.96, "20", "20"}, {20.5, "20.5", "20.5"},
        {2.34, "2.3", "2.3"}, {0.26, "0.3", "0.26"}, {0.5, "0.5", "0.5"}, {0.00004, "0", "0"},
        {1.5, "1.5", "1.5"},  {0, "0", "0"},         {-3, "0", "0"},      {0.12345, "0.1", "0.1235"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(formatCloudQuotaGb(c.gb), QLatin1StringView(c.quota)) << c.gb;
        EXPECT_EQ(formatCloudUsedHeaderGb(c.gb), QLatin1StringView(c.used)) << c.gb;
    }
    // An absent plan and an empty one both leave out the separator. With a plan the amount is
    // still rounded first, so 19.96 reads as 20.
    EXPECT_EQ(formatCloudCapacityLabelLtr(std::nullopt, 20), u"/ 20 GB"_s);
    EXPECT_EQ(formatCloudCapacityLabelLtr(QString(), 20), u"/ 20 GB"_s);
    EXPECT_EQ(formatCloudCapacityLabelLtr(u"Pro plan"_s, 19.96), u"/ 20 GB · Pro plan"_s);
}

TEST(CloudStorageOverviewTest, ThePercentageAndFullRulesFollowTheUseAndTheQuota)
{
    // A reported share of 0 counts as none, so 5 of 20 gives 25. Use beyond the quota overrides
    // the report: 25 of 20 gives 125 although 90 was sent. Refused uploads mean full when
    // something is used, but not for an empty storage. Text that holds a number is trimmed and
    // read, and text such as "x" is ignored.
    const struct {
        const char *name;
        const char *summary; // null: the read failed
        const char *capacity;
        double percent;
        bool full;
        int shown;
    } cases[] = {
        {"computed when none was reported", R"({"usedBytes": 5, "totalQuotaBytes": 20, "usedPercent": 0})", nullptr, 25,
         false, 25},
        {"use without a quota", R"({"usedBytes": 5, "totalQuotaBytes": 0, "usedPercent": 30})", nullptr, 100, true,
         100},
        {"nothing at all, uploads refused", R"({"allowUpload": false})", nullptr, 0, false, 0},
        {"over the quota, never capped", R"({"usedBytes": 25, "totalQuotaBytes": 20, "usedPercent": 90})", nullptr, 125,
         true, 125},
        {"the capacity's full flag", nullptr, R"({"usedBytes": 1, "totalQuotaBytes": 20, "full": true})", 5, true, 5},
        {"the summary's full flag is not read", R"({"usedBytes": 1, "totalQuotaBytes": 20, "full": true})", nullptr, 5,
         false, 5},
        {"uploads refused with use", R"({"usedBytes": 1, "totalQuotaBytes": 20, "allowUpload": false})", nullptr, 5,
         true, 5},
        {"a negative report", R"({"usedBytes": 0, "totalQuotaBytes": 20, "usedPercent": -4})", nullptr, 0, false, 0},
        {"numbers as text", R"({"usedBytes": " 2 ", "totalQuotaBytes": "8", "usedPercent": "x"})", nullptr, 25, false,
         25},
    };
    for (const auto &c : cases) {
        // A null pointer becomes an absent object, which differs from an empty one: absent means
        // the read failed, empty means the server sent no fields.
        const std::optional<QJsonObject> summary = c.summary ? std::optional(cloudJson(c.summary)) : std::nullopt;
        const std::optional<QJsonObject> capacity = c.capacity ? std::optional(cloudJson(c.capacity)) : std::nullopt;
        const std::optional<CloudStorageOverview> overview = buildCloudStorageOverview(summary, capacity);
        ASSERT_TRUE(overview) << c.name;
        EXPECT_DOUBLE_EQ(overview->usedPercent, c.percent) << c.name;
        EXPECT_EQ(overview->isFull, c.full) << c.name;
        EXPECT_EQ(overview->displayPercentRounded(), c.shown) << c.name;
    }
    // A reported share comes back unrounded; the rounding belongs to the displayed number.
    EXPECT_DOUBLE_EQ(cloudStorageUsedPercent(99.6, 0, 20), 99.6);
    // The ratio comes from the rounded number: 99.6 shows as 100 and fills the bar completely,
    // although 19.9 / 20 is 0.995.
    CloudStorageOverview nearly;
    nearly.usedPercent = 99.6;
    nearly.totalGb = 20;
    nearly.usedGb = 19.9;
    EXPECT_EQ(nearly.displayPercentRounded(), 100);
    EXPECT_DOUBLE_EQ(nearly.usageRatio(), 1.0);
}

TEST(CloudStorageOverviewTest, TheMergePrefersTheSummaryAndTakesThePlanFromTheCapacity)
{
    // Both answers carry a use, a quota and a subscribe code with different values, so each
    // expectation below shows which side won.
    const QJsonObject summary = cloudJson(R"({"usedBytes": 3, "totalQuotaBytes": 20, "subscribeCode": "S"})");
    const QJsonObject capacity
        = cloudJson(R"({"usedBytes": 9, "totalQuotaBytes": 40, "planCode": " pro ", "subscribeCode": " C-1 "})");
    const std::optional<CloudStorageOverview> merged = buildCloudStorageOverview(summary, capacity);
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->usedGb, 3);
    EXPECT_EQ(merged->totalGb, 20);
    // The subscribe code follows the capacity even though the summary has one too, and its blanks
    // are trimmed.
    EXPECT_EQ(merged->subscribeCode, u"C-1"_s);
    EXPECT_EQ(merged->planCode, BillingPlanCode::pro);
    EXPECT_EQ(merged->planLabel, S::current().settingsCloudPlanPro());
    EXPECT_EQ(merged->capacityLabel, u"/ 20 GB · "_s + S::current().settingsCloudPlanPro());
    EXPECT_EQ(merged->usedLabel, u"3"_s);
    // Neither answer mentions uploads, and that counts as allowed.
    EXPECT_TRUE(merged->allowUpload);
    EXPECT_FALSE(merged->isMaxPlan);

    // The fallback works field by field: the quota is in the summary, but the missing use is
    // filled in from the capacity's 9.
    const std::optional<CloudStorageOverview> capacityOnly
        = buildCloudStorageOverview(cloudJson(R"({"totalQuotaBytes": 20})"), capacity);
    ASSERT_TRUE(capacityOnly);
    EXPECT_EQ(capacityOnly->usedGb, 9);

    // The plan comes from the capacity only; a plan the client does not know is free.
    const std::optional<CloudStorageOverview> summaryPlan = buildCloudStorageOverview(
        cloudJson(R"({"totalQuotaBytes": 20, "planCode": "MAX"})"), cloudJson(R"({"planCode": "ultra"})"));
    ASSERT_TRUE(summaryPlan);
    EXPECT_EQ(summaryPlan->planCode, BillingPlanCode::free);
    EXPECT_EQ(summaryPlan->planLabel, std::nullopt);
    // The free plan has no label, so the capacity text ends after the amount.
    EXPECT_EQ(summaryPlan->capacityLabel, u"/ 20 GB"_s);
    // One answer is enough to build an overview, and the plan code is matched without regard to
    // case.
    const std::optional<CloudStorageOverview> max
        = buildCloudStorageOverview(std::nullopt, cloudJson(R"({"planCode": "Max"})"));
    ASSERT_TRUE(max);
    EXPECT_TRUE(max->isMaxPlan);

    EXPECT_FALSE(buildCloudStorageOverview(std::nullopt, std::nullopt));
    // "allowUpload" is a boolean or nothing: any other form fails the load.
    EXPECT_FALSE(buildCloudStorageOverview(cloudJson(R"({"allowUpload": "true"})"), capacity));
    EXPECT_FALSE(buildCloudStorageOverview(std::nullopt, cloudJson(R"({"allowUpload": 1})")));
    // A null flag counts as not sent, so the capacity's refusal decides instead of the load
    // failing.
    const std::optional<CloudStorageOverview> fromCapacity
        = buildCloudStorageOverview(cloudJson(R"({"allowUpload": null})"), cloudJson(R"({"allowUpload": false})"));
    ASSERT_TRUE(fromCapacity);
    EXPECT_FALSE(fromCapacity->allowUpload);

    // An empty object is a successful read without figures: it gives a zero overview, whereas two
    // absent answers give none.
    const std::optional<CloudStorageOverview> empty = buildCloudStorageOverview(QJsonObject(), std::nullopt);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->usedLabel, u"0"_s);
    EXPECT_EQ(empty->capacityLabel, u"/ 0 GB"_s);
    EXPECT_EQ(empty->displayPercentRounded(), 0);
    EXPECT_FALSE(empty->isFull);
}

TEST(CloudStorageOverviewTest, TheLegendKeepsThreeCategoriesWithTheUseAsSent)
{
    const S &texts = S::current();
    // The label keeps the use as it was sent, so the text "1.50" stays "1.50" while the number
    // becomes 1.5, and the number 2 prints as "2.0". Two entries of one category are not added up:
    // the later 0.25 replaces the 1. Entries that are not objects or name an unknown category are
    // skipped, so "misc" does not count towards the third item.
    const struct {
        const char *name;
        const char *categories;
        QString recording;
        QString file;
        double recordingGb;
        double recordingPercent;
    } cases[] = {
        {"a text use, a category with blanks", R"([{"category": " Audio ", "usedGb": "1.50", "percentOfQuota": 7.5}])",
         u"1.50"_s, u"0"_s, 1.5, 7.5},
        {"a whole number", R"([{"category": "meeting", "usedGb": 2}])", u"2.0"_s, u"0"_s, 2, 0},
        {"the later of two file entries",
         R"([{"category": "files", "usedGb": 1}, {"category": "DOCUMENT", "usedGb": 0.25}, "x", {"category": "misc", "usedGb": 9}])",
         u"0"_s, u"0.25"_s, 0, 0},
        {"a negative share", R"([{"category": "recording", "usedGb": 0, "percentOfQuota": -3}])", u"0"_s, u"0"_s, 0, 0},
    };
    for (const auto &c : cases) {
        QJsonObject summary;
        // The categories are an array, which cloudJson would turn into an empty object, so they
        // are parsed here.
        summary.insert(u"usageCategories"_s, QJsonDocument::fromJson(c.categories).array());
        const std::optional<CloudStorageOverview> overview = buildCloudStorageOverview(summary, std::nullopt);
        ASSERT_TRUE(overview) << c.name;
        const QList<CloudUsageLegendItem> &items = overview->usageCategories;
        // The list has a fixed length and order that the checks below index into, so a wrong size
        // has to stop the test here.
        ASSERT_EQ(items.size(), 3) << c.name;
        EXPECT_EQ(items.at(0).label, texts.settingsCloudFilterRecording() + u' ' + c.recording + u" GB"_s) << c.name;
        EXPECT_EQ(items.at(1).label, texts.settingsCloudFilterFile() + u' ' + c.file + u" GB"_s) << c.name;
        EXPECT_EQ(items.at(2).label, texts.commonOther() + u" 0 GB"_s) << c.name;
        EXPECT_DOUBLE_EQ(items.at(0).usedGb, c.recordingGb) << c.name;
        EXPECT_DOUBLE_EQ(items.at(0).percentOfQuota, c.recordingPercent) << c.name;
        EXPECT_EQ(items.at(0).colorKey, CloudUsageColorKey::recording);
        EXPECT_EQ(items.at(1).colorKey, CloudUsageColorKey::document);
        EXPECT_EQ(items.at(2).colorKey, CloudUsageColorKey::other);
    }
}

TEST(CloudStorageOverviewTest, BarSegmentsTakeTheSharesOfTheQuotaElseOfTheUse)
{
    // Takes pairs of quota share and use in GB; labels and colours keep their defaults because the
    // fractions depend on the numbers.
    const auto items = [](QList<std::pair<double, double>> percentAndUse) {
        QList<CloudUsageLegendItem> list;
        for (const auto &[percent, used] : percentAndUse)
            list.append(CloudUsageLegendItem {.usedGb = used, .percentOfQuota = percent});
        return list;
    };
    EXPECT_EQ(cloudUsageBarSegmentFractions({}), QList<double>());
    // The shares add up to 120, so the last one gets what is left: 30 and 50 leave 20 of its 40.
    // The lists are compared exactly, without a tolerance, so reordering the arithmetic can break
    // this line.
    EXPECT_EQ(cloudUsageBarSegmentFractions(items({{30, 9}, {50, 0}, {40, 0}})), (QList<double> {0.3, 0.5, 0.2}));
    // Without any share of the quota the use decides: 1 and 3 of 4 GB give a quarter and three
    // quarters.
    EXPECT_EQ(cloudUsageBarSegmentFractions(items({{0, 1}, {0, 3}, {0, 0}})), (QList<double> {0.25, 0.75, 0}));
    // A share above 100 is cut to the whole bar and leaves nothing for the next one.
    EXPECT_EQ(cloudUsageBarSegmentFractions(items({{120, 0}, {5, 0}, {0, 0}})), (QList<double> {1, 0, 0}));
    // With neither shares nor use the total is 0, and the result must be zeros and not a division
    // by it.
    EXPECT_EQ(cloudUsageBarSegmentFractions(items({{0, 0}, {-2, 0}, {0, 0}})), (QList<double> {0, 0, 0}));
}

TEST(CloudFileGroupsTest, AGroupReadsEachFallbackKey)
{
    const S &texts = S::current();
    // Of the four entries, the one with a blank id and the one that is no object are dropped. The
    // sent total of 12 stands although two items remain, since it covers more than this page. The
    // missing page number and size become 1 and 50.
    const CloudFileListPage page = parseCloudFileListPage(cloudJson(R"({
        "list": [
            {"id": 42, "businessType": "document", "groupSize": "1.2 MB", "createTime": "2024-03-07 10:00:00", "title": " Plan "},
            {"groupId": "  ", "groupName": "dropped"},
            "not a map",
            {"groupId": "g-2", "groupName": null, "createTime": "20240307", "downloadUrl": " ", "businessType": ""}
        ],
        "totalCount": "12"
    })"));
    ASSERT_EQ(page.items.size(), 2);
    EXPECT_EQ(page.total, 12);
    EXPECT_EQ(page.page, 1);
    EXPECT_EQ(page.pageSize, 50);
    const CloudFileGroupItem &first = page.items.at(0);
    EXPECT_EQ(first.groupId, u"42"_s);
    EXPECT_EQ(first.title, u"Plan"_s);
    EXPECT_EQ(first.kind, CloudTypeFilter::file);
    // The subtitle joins kind, size and short date, and leaves out parts that are missing.
    EXPECT_EQ(first.subtitle, texts.settingsCloudFilterFile() + u" · 1.2 MB · 03/07"_s);
    const CloudFileGroupItem &second = page.items.at(1);
    EXPECT_EQ(second.title, texts.settingsCloudUntitledFile());
    // A date without separators is not recognised and is shown as it was sent.
    EXPECT_EQ(second.subtitle, texts.commonOther() + u" · 20240307"_s);
    EXPECT_EQ(second.downloadUrl, std::nullopt);
    // The field is an optional, and an absent one would not equal an empty string, so this tells
    // the two apart.
    EXPECT_EQ(second.businessType, QString()); // present but empty stays empty

    // "pageContent" wins over "list" when both are present. Numbers may arrive as text, and a
    // fraction is cut off, so 20.7 becomes 20 and not 21.
    const CloudFileListPage counted = parseCloudFileListPage(
        cloudJson(R"({"pageContent": [{"groupId": " "}, {"groupId": "a"}], "list": [{"groupId": "b"}, {"groupId": "c"}],
                      "pageId": "2", "pageSize": 20.7})"));
    ASSERT_EQ(counted.items.size(), 1);
    EXPECT_EQ(counted.items.first().groupId, u"a"_s);
    EXPECT_EQ(counted.total, 1); // only the kept groups count
    EXPECT_EQ(counted.page, 2);
    EXPECT_EQ(counted.pageSize, 20);
}

TEST(CloudFileGroupsTest, KindsSubtitlesAndLinksFollowTheirKeys)
{
    const S &texts = S::current();
    // The usage category outranks the module code, so "OTHER" wins over "meeting". Being a web
    // link comes from the business type and is independent of the kind, which is why one link is
    // filed under files. A meeting source can be navigated to when there is a resource id as well,
    // and it does not change the kind. Codes are compared without regard to case, and the short
    // date is found even behind other text.
    const struct {
        const char *json;
        CloudTypeFilter kind;
        QString subtitle;
        bool webLink;
        bool meeting;
    } cases[] = {
        {R"({"groupId": "1", "usageCategory": "OTHER", "moduleCode": "meeting"})", CloudTypeFilter::other,
         texts.commonOther(), false, false},
        {R"({"groupId": "1", "moduleCode": "Meeting", "createTime": "x 2025-11-02T08:00"})", CloudTypeFilter::recording,
         texts.settingsCloudFilterRecording() + u" · 11/02"_s, false, false},
        {R"({"groupId": "1", "businessType": "image"})", CloudTypeFilter::other, texts.commonOther(), false, false},
        {R"({"groupId": "1", "businessType": "MEETING_NOTE"})", CloudTypeFilter::recording,
         texts.settingsCloudFilterRecording(), false, false},
        {R"({"groupId": "1", "moduleCode": "knowledge", "groupSize": "3 KB"})", CloudTypeFilter::file,
         texts.settingsCloudFilterFile() + u" · 3 KB"_s, false, false},
        {R"({"groupId": "1", "businessType": "WebLink"})", CloudTypeFilter::other, texts.commonOther(), true, false},
        {R"({"groupId": "1", "businessType": "external_link", "usageCategory": "file"})", CloudTypeFilter::file,
         texts.settingsCloudFilterFile(), true, false},
        {R"({"groupId": "1", "sourceType": "Meeting", "resourceId": " 77 "})", CloudTypeFilter::other,
         texts.commonOther(), false, true},
        {R"({"groupId": "1", "sourceType": "meeting"})", CloudTypeFilter::other, texts.commonOther(), false, false},
    };
    for (const auto &c : cases) {
        // The table goes through the repository's parser and the check after the loop through the
        // free function, so both entry points are covered.
        const std::optional<CloudFileGroupItem> item = CloudFileGroupRepository::parseFileGroupItem(cloudJson(c.json));
        ASSERT_TRUE(item) << c.json;
        EXPECT_EQ(item->kind, c.kind) << c.json;
        EXPECT_EQ(item->subtitle, c.subtitle) << c.json;
        EXPECT_EQ(item->isWebLink(), c.webLink) << c.json;
        EXPECT_EQ(item->isMeetingNavigation(), c.meeting) << c.json;
    }
    const std::optional<CloudFileGroupItem> meeting
        = parseCloudFileGroupItem(cloudJson(R"({"groupId": "1", "sourceType": "Meeting", "resourceId": " 77 "})"));
    ASSERT_TRUE(meeting);
    EXPECT_EQ(meeting->resourceId, u"77"_s);
    EXPECT_EQ(cloudShortDate(QString()), QString());
}

TEST(CloudFileGroupsTest, DetailFilesTakeTheirIdSizeAndPathFromTheFallbacks)
{
    // "id" stands in for a missing "fileId", and an entry with neither is dropped, which leaves
    // three of four. Sizes are read from text or cut to whole bytes, and an unreadable size stays
    // absent instead of becoming 0.
    const CloudFileGroupDetail detail = CloudFileGroupDetail::fromJson(cloudJson(R"({"files": [
        {"id": "f-1", "fileSize": "2048", "ossPath": "cloud/u/a.pdf", "storageUrl": " "},
        {"fileId": "f-2", "fileSize": 1024.9, "linkUrl": "https://l/b"},
        {"fileId": "f-3", "fileSize": "big"},
        {"fileName": "no id"}
    ]})"));
    ASSERT_EQ(detail.files.size(), 3);
    EXPECT_EQ(detail.files.at(0).fileId, u"f-1"_s);
    EXPECT_EQ(detail.files.at(0).fileSize, 2048);
    EXPECT_EQ(detail.files.at(0).filePath, u"cloud/u/a.pdf"_s);
    EXPECT_EQ(detail.files.at(0).storageUrl, std::nullopt);
    // The object path is kept as the file path but is not offered as an address, so a file without
    // a usable link has an empty one.
    EXPECT_EQ(detail.files.at(0).resourceUrl(), QString());
    EXPECT_EQ(detail.files.at(1).fileSize, 1024);
    EXPECT_EQ(detail.files.at(1).resourceUrl(), u"https://l/b"_s);
    EXPECT_EQ(detail.files.at(2).fileSize, std::nullopt);
}

TEST(CloudFileAccessTest, TypesAndNamesFollowTheExtensionRules)
{
    EXPECT_EQ(cloudExtensionOf(u" Report.PDF "_s), u"pdf"_s);
    // A leading dot marks a name and not an extension, and a dot at the end has nothing behind it.
    for (const QString &none : {u"Budget"_s, u".bashrc"_s, u"name."_s, QString()})
        EXPECT_EQ(cloudExtensionOf(none), QString()) << none.toStdString();

    // The query has to go before the last segment is taken, or the slash in "x=/y" would make "y"
    // the name.
    EXPECT_EQ(cloudFileNameFromUrl(u"https://s/a/%E9%A2%84%E7%AE%97.xlsx?Expires=1&x=/y"_s), u"预算.xlsx"_s);
    EXPECT_EQ(cloudFileNameFromUrl(u"https://s/a/b.pdf//"_s), u"b.pdf"_s);
    // An escape that is malformed, or that decodes to bytes which are not UTF-8, leaves the name
    // as it was written.
    EXPECT_EQ(cloudFileNameFromUrl(u"https://s/a/100%zz.pdf"_s), u"100%zz.pdf"_s);
    EXPECT_EQ(cloudFileNameFromUrl(u"https://s/a/%FF.pdf"_s), u"%FF.pdf"_s);

    // The candidate's extension is added to the title unless the title already ends in it,
    // ignoring case. A different extension is kept and followed by the new one, as in
    // "Budget.docx.pdf". From "Q3.Tar.GZ" just the last part is taken, in its own spelling, and
    // ".pdf" counts as a name without an extension.
    const struct {
        const char *title;
        const char *candidate;
        const char *name;
    } names[] = {
        {"Budget", "Q3.xlsx", "Budget.xlsx"},
        {"Budget.xlsx", "Q3.XLSX", "Budget.xlsx"},
        {"Budget.docx", "Q3.pdf", "Budget.docx.pdf"},
        {"Budget", ".pdf", "Budget"},
        {"", "Q3.pdf", "Q3.pdf"},
        {"Budget", "", "Budget"},
        {"Budget", "Q3.Tar.GZ", "Budget.GZ"},
    };
    for (const auto &n : names) {
        EXPECT_EQ(cloudDownloadFileName(QLatin1StringView(n.title), QLatin1StringView(n.candidate)),
                  QLatin1StringView(n.name))
            << n.title << " + " << n.candidate;
    }

    // A null argument leaves the field absent, which is not the same as an empty name or type.
    const auto file = [](const char *name, const char *type) {
        return CloudFileGroupFile {.fileId = u"f"_s,
                                   .fileName = name ? std::optional(QString::fromLatin1(name)) : std::nullopt,
                                   .fileType = type ? std::optional(QString::fromLatin1(type)) : std::nullopt};
    };
    EXPECT_EQ(cloudMimeOfDetailFile(file("IMG_1.HEIC", nullptr), {}), u"image/heic"_s);
    // Neither the file name nor the title has an extension here, so the type decides, after
    // trimming and without regard to case.
    EXPECT_EQ(cloudMimeOfDetailFile(file("notes", " Markdown "), u"Notes"_s), u"text/markdown"_s);
    EXPECT_EQ(cloudMimeOfDetailFile(file(nullptr, "audio"), u"Call.m4a"_s), u"audio/mp4"_s);
    // "bin" settles nothing, so the type is asked next: "document" stands for PDF, while "video"
    // has no entry and ends at the generic type.
    EXPECT_EQ(cloudMimeOfDetailFile(file("x.bin", "document"), {}), u"application/pdf"_s);
    EXPECT_EQ(cloudMimeOfDetailFile(file("x.bin", "video"), {}), u"application/octet-stream"_s);
    EXPECT_EQ(cloudMimeOfUrl(u"https://s/slides.PPTX?sig=1"_s),
              u"application/vnd.openxmlformats-officedocument.presentationml.presentation"_s);
    EXPECT_EQ(cloudMimeOfUrl(u"https://s/download"_s), u"application/octet-stream"_s);

    // Either the extension or the MIME type is enough, and both are compared without regard to
    // case.
    EXPECT_TRUE((CloudFileOpenTarget {.url = u"u"_s, .fileName = u"IMG.HEIC"_s}).isImage());
    EXPECT_TRUE((CloudFileOpenTarget {.url = u"u"_s, .fileName = u"x"_s, .mimeType = u"Image/PNG"_s}).isImage());
    EXPECT_FALSE(
        (CloudFileOpenTarget {.url = u"u"_s, .fileName = u"a.pdf"_s, .mimeType = u"application/pdf"_s}).isImage());
}

TEST(CloudFileAccessTest, HostileNamesBecomeBareNamesAndLinksOpenOnlyOverTheWeb)
{
    const QString untitled = S::current().settingsCloudUntitledFile();
    // Everything up to the last slash or backslash is cut, then control and direction characters
    // and leading dots are removed. The direction mark U+202E would otherwise reorder the
    // displayed name. When nothing remains, as for ".." or "dir/", the untitled text takes over.
    // Spaces and non-Latin letters are kept.
    const struct {
        QString name;
        QString safe;
    } names[] = {
        {u"../x"_s, u"x"_s},
        {u"a/b"_s, u"b"_s},
        {u"\u0001"_s, untitled},
        {u"..\\..\\evil.exe"_s, u"evil.exe"_s},
        {u"/etc/passwd"_s, u"passwd"_s},
        {u".."_s, untitled},
        {u".bashrc"_s, u"bashrc"_s},
        {u"re\u0007port\u001b\u202e.pdf"_s, u"report.pdf"_s},
        {u"季度 报告.pdf"_s, u"季度 报告.pdf"_s},
        {u"dir/"_s, untitled},
    };
    for (const auto &n : names)
        EXPECT_EQ(cloudSafeFileName(n.name), n.safe) << n.name.toStdString();

    // A link needs the http or https scheme and a host; case and surrounding blanks do not matter.
    // An address without a scheme is refused, not completed.
    const struct {
        QString link;
        bool opens;
    } links[] = {
        {u"https://example.com/a?b=c"_s, true},
        {u" HTTP://example.com "_s, true},
        {u"file:///etc/passwd"_s, false},
        {u"javascript:alert(1)"_s, false},
        {u"smb://host/share"_s, false},
        {u"example.com/page"_s, false},
        {u"https://"_s, false},
    };
    for (const auto &l : links) {
        const CloudFileOpenTarget target {.url = l.link, .fileName = l.link, .isExternalLink = true};
        EXPECT_EQ(cloudExternalLinkUrl(target).has_value(), l.opens) << l.link.toStdString();
    }

    // The server's object path never reaches the preview as a local file.
    const FilePreviewRequest request = cloudFilePreviewRequest(CloudFileOpenTarget {
        .url = u"https://s/a.pdf?sig"_s,
        .fileName = u"../../a.pdf"_s,
        .mimeType = u"application/pdf"_s,
        .fileSize = 10,
        .filePath = u"/home/someone/.ssh/id_rsa"_s,
    });
    EXPECT_EQ(request.localPath, QString());
    // The request's name goes through the same reduction as above, so the parent steps are gone.
    EXPECT_EQ(request.fileName, u"a.pdf"_s);
    EXPECT_EQ(request.url, u"https://s/a.pdf?sig"_s);
    EXPECT_EQ(request.mimeType, u"application/pdf"_s);
    EXPECT_EQ(request.sizeBytes, 10);
}

} // namespace
} // namespace nolk::test
