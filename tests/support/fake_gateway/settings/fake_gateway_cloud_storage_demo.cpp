/*
 * Fills a fake private cloud with demo content from a fixed table of seeds. The seeds are walked
 * in rounds; each step builds one listed group, stores the object behind its file unless it is a
 * link, and adds the claimed size to a running total. Two special groups follow the loop, and the
 * total then becomes the account's used space, which is why the account is set last. Nothing is
 * random or read from the clock, so each run gives the same ids, dates and sizes.
 */
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/support/fake_gateway/settings/fake_gateway_cloud_storage.h"

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtGui/QImage>

#include <array>
#include <cstdint>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

constexpr std::int64_t kKb = 1024;
constexpr std::int64_t kMb = kKb * 1024;
constexpr std::int64_t kGb = kMb * 1024;

// How a demo group is reached: its files' own addresses, signed object paths,
// or an address of the whole group.
enum class DemoAccess { storageUrl, ossPath, groupUrl };

// One row of the table. Plain UTF-16 pointers let the whole array be constexpr, and demoText turns
// them into strings later. An empty name stands for an unnamed group; an empty fileName occurs on
// the link rows, which get no file.
struct DemoSeed {
    const char16_t *name;
    const char16_t *fileName;
    const char16_t *businessType;
    const char16_t *moduleCode;
    const char16_t *usageCategory;
    const char16_t *fileType;
    std::int64_t bytes;
    DemoAccess access;
};

// Names, kinds and sizes from a few bytes to gigabytes; each appears several
// times with its own date so that the cloud holds more than one page.
constexpr std::array kDemoSeeds {
    DemoSeed {u"季度经营分析报告", u"季度经营分析报告.pdf", u"document", u"local_upload", u"file", u"document",
              2 * kMb + 300 * kKb, DemoAccess::ossPath},
    DemoSeed {u"Product roadmap 2027", u"Product roadmap 2027.pptx", u"document", u"local_upload", u"file", u"document",
              18 * kMb, DemoAccess::storageUrl},
    DemoSeed {u"Budget", u"Budget Q3.xlsx", u"document", u"knowledge", u"file", u"document", 48 * kKb,
              DemoAccess::groupUrl},
    DemoSeed {u"会议纪要模板", u"会议纪要模板.md", u"notes", u"notes", u"file", u"markdown", 512, DemoAccess::ossPath},
    DemoSeed {u"Team offsite photo", u"offsite.HEIC", u"image", u"chat", u"other", u"image", 3 * kMb + 700 * kKb,
              DemoAccess::storageUrl},
    DemoSeed {u"产品截图", u"产品截图.png", u"image", u"chat", u"other", u"image", 640 * kKb, DemoAccess::ossPath},
    DemoSeed {u"https://example.com/articles/remote-work", u"", u"link", u"chat", u"other", u"", 96,
              DemoAccess::storageUrl},
    DemoSeed {u"https://developer.mozilla.org/zh-CN/docs/Web", u"", u"weblink", u"knowledge", u"other", u"", 120,
              DemoAccess::storageUrl},
    DemoSeed {u"周例会录音", u"周例会录音.m4a", u"meeting_note", u"meeting", u"recording", u"audio", 86 * kMb,
              DemoAccess::ossPath},
    DemoSeed {u"Customer interview", u"Customer interview.mp3", u"audio", u"meeting", u"recording", u"audio",
              1 * kGb + 200 * kMb, DemoAccess::storageUrl},
    DemoSeed {u"全员大会完整录像", u"全员大会完整录像.zip", u"document", u"local_upload", u"file", u"",
              2 * kGb + 512 * kMb, DemoAccess::groupUrl},
    DemoSeed {u"Release notes", u"release-notes.txt", u"document", u"local_upload", u"file", u"document", 7,
              DemoAccess::ossPath},
    DemoSeed {u"", u"untitled.docx", u"document", u"local_upload", u"file", u"document", 20 * kKb,
              DemoAccess::storageUrl},
    DemoSeed {u"设计评审 v2", u"设计评审 v2.docx", u"document", u"knowledge", u"file", u"document", 1 * kMb + 100 * kKb,
              DemoAccess::ossPath},
};

// Four full rounds of the 14 seeds, more than the 50 groups a list page can hold.
constexpr int kDemoGroupCount = 56;

QString demoText(const char16_t *text)
{
    return QString::fromUtf16(text);
}

// A picture the image viewer can show: a soft diagonal gradient of its own hue.
QByteArray demoPicture(int seed)
{
    QImage picture(480, 320, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            // t runs from 0 at the top left to 254 at the bottom right (798 * 255 / 800). Red
            // peaks at 127 + 127 = 254 and blue falls from 255 to 128, so no channel leaves its
            // range. The seed shifts red alone: 5 gives a base of 265 % 128 = 9.
            const int t = (x + y) * 255 / (picture.width() + picture.height());
            picture.setPixel(x, y, qRgb((seed * 53) % 128 + t / 2, 120 + t / 3, 255 - t / 2));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

} // namespace

std::shared_ptr<FakeCloudStorage> addCloudStorageDemoRoutes(FakeGateway &gateway, bool full)
{
    std::shared_ptr<FakeCloudStorage> cloud = FakeCloudStorage::install(gateway);
    double usedGb = 0;
    for (int i = 0; i < kDemoGroupCount; ++i) {
        const DemoSeed &seed = kDemoSeeds.at(std::size_t(i) % kDemoSeeds.size());
        const int round = i / int(kDemoSeeds.size());
        const QString number = u"%1"_s.arg(i + 1, 2, 10, QLatin1Char('0'));
        const QString groupId = u"cg-demo-"_s + number;
        QString name = demoText(seed.name);
        // Repeats are numbered, so index 16 (seed 2, round 1) becomes "Budget (2)". Links keep
        // their name because it is the address itself, and the unnamed seed stays unnamed.
        if (round > 0 && !name.startsWith(u"http"_s) && !name.isEmpty())
            name += u" (%1)"_s.arg(round + 1);
        // Repeats of a seed differ in size: the release notes claim 7, 1007, 2007 and 3007 bytes.
        const qint64 bytes = seed.bytes + round * 1000;
        // The creation time steps back one day per group: index 0 gives 2026-12-28 08:15:00, index
        // 27 gives 2026-12-01 15:15:00, and index 28 moves on to 2026-11-28 16:15:00. Using days 1
        // to 28 keeps the date valid in both months.
        FakeCloudListedGroup group {
            .groupId = groupId,
            .groupName = name,
            .businessType = demoText(seed.businessType),
            .moduleCode = demoText(seed.moduleCode),
            .usageCategory = demoText(seed.usageCategory),
            .createTime = u"2026-%1-%2 %3:15:00"_s.arg(12 - (i / 28), 2, 10, QLatin1Char('0'))
                              .arg(28 - (i % 28), 2, 10, QLatin1Char('0'))
                              .arg(8 + i % 10, 2, 10, QLatin1Char('0')),
            .sizeBytes = bytes,
        };
        const QString fileName = demoText(seed.fileName);
        const bool isLink = group.businessType == u"link"_s || group.businessType == u"weblink"_s;
        if (!isLink) {
            // The object is stored under the plain path, while the address carries the file name
            // percent-encoded, so the space in "Budget Q3.xlsx" becomes %20. Both must go on
            // naming the same object.
            const QString path = u"cloud/demo/"_s + groupId + u'/' + fileName;
            const QString address = FakeCloudStorage::kObjectPrefix + u"cloud/demo/"_s + groupId + u'/'
                + QString::fromLatin1(QUrl::toPercentEncoding(fileName));
            // The real size is claimed; the object holds a short stand-in.
            if (fileName.endsWith(u".png"_s))
                cloud->putObject(path, demoPicture(i));
            else
                cloud->putObject(path, u"Demo cloud file %1: %2\n"_s.arg(number, fileName).toUtf8());
            FakeCloudFile file {.fileId = u"cf-demo-"_s + number,
                                .fileName = fileName,
                                .fileType = demoText(seed.fileType),
                                .fileSize = bytes};
            // Just one of the three ways is filled in for a group. The group address is written to
            // the group itself, so this has to happen before the group is moved into the cloud.
            switch (seed.access) {
            case DemoAccess::storageUrl: file.storageUrl = address; break;
            case DemoAccess::ossPath: file.ossPath = path; break;
            case DemoAccess::groupUrl: group.downloadUrl = address; break;
            }
            group.files.append(file);
        }
        usedGb += double(bytes) / double(kGb);
        cloud->addListedGroup(std::move(group));
    }
    // A recording that opens its meeting, and a download that breaks off half-way.
    cloud->addListedGroup(FakeCloudListedGroup {
        .groupId = u"cg-demo-meeting"_s,
        .groupName = u"产品周会 · Product weekly"_s,
        .businessType = u"meeting_note"_s,
        .moduleCode = u"meeting"_s,
        .usageCategory = u"recording"_s,
        .sourceType = u"meeting"_s,
        .resourceId = u"demo-meeting-001"_s,
        .createTime = u"2026-12-28 10:00:00"_s,
        .sizeBytes = 42 * kMb,
    });
    const QString broken = u"cloud/demo/cg-demo-broken/file-1"_s;
    // Here the object really has the claimed 256 KB, so a download cut off half-way ends at 128
    // KB, short of the size the list gives.
    cloud->putObject(broken, QByteArray(256 * kKb, 'x'), true);
    cloud->addListedGroup(FakeCloudListedGroup {
        .groupId = u"cg-demo-broken"_s,
        .groupName = u"Unstable download.pdf"_s,
        .businessType = u"document"_s,
        .moduleCode = u"local_upload"_s,
        .usageCategory = u"file"_s,
        .createTime = u"2026-12-27 18:40:00"_s,
        .downloadUrl = FakeCloudStorage::kObjectPrefix + broken,
        .sizeBytes = 256 * kKb,
        .files = {FakeCloudFile {.fileId = u"cf-demo-broken"_s,
                                 .fileName = u"Unstable download.pdf"_s,
                                 .fileType = u"document"_s,
                                 .fileSize = 256 * kKb}},
    });
    // The two groups added after the loop are counted by hand, so a change to their sizes must be
    // repeated in this sum.
    usedGb += double(42 * kMb + 256 * kKb) / double(kGb);
    FakeCloudAccount demo;
    demo.totalGb = 50;
    demo.planCode = u"PRO"_s;
    demo.usedGb = usedGb;
    // Without the flag the groups add up to about 15.3 of the 50 GB. Use equal to the total is
    // enough for isFull, which tests usedGb >= totalGb; allowUpload keeps its default of true.
    if (full)
        demo.usedGb = demo.totalGb;
    cloud->setAccount(QString(), demo);
    return cloud;
}

} // namespace nolk::test
