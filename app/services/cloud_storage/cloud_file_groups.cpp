/*
 * Turns the private cloud's JSON answers into list rows and sends the list and delete requests. A
 * list fetch posts an ordered body and hands the content map to the page parser, which runs the
 * item parser over the elements and drops those it refuses. The item parser settles the id first,
 * then the kind from three backend fields, then a subtitle that starts with that kind's label. A
 * request that fails ends as none or false, and nothing is kept between calls.
 */
#include "app/services/cloud_storage/cloud_file_groups.h"

#include "app/common/text/json_text_form.h"
#include "app/common/text/ordered_json.h"
#include "app/generated/l10n/l10n.h"
#include "app/network/http/api_http_json.h"
#include "app/services/settings/cloud_storage_repository.h"
#include "runtime/log/log.h"

#include <QtCore/QJsonArray>
#include <QtCore/QRegularExpression>

#include <cmath>
#include <limits>
#include <utility>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kCloudFileGroupsTag = u"CloudStorage";

// A missing key reads as undefined and an explicit null as null; both are absent here, while "", 0
// and false count as present.
bool cloudGroupPresent(const QJsonValue &value)
{
    return !value.isUndefined() && !value.isNull();
}

// The trimmed text form; none when absent (an empty text stays empty).
std::optional<QString> cloudGroupText(const QJsonValue &value)
{
    const std::optional<QString> text = jsonTextForm(value);
    return text ? std::optional<QString>(text->trimmed()) : std::nullopt;
}

// As cloudGroupText, with an empty text read as none.
std::optional<QString> cloudGroupNonEmpty(const QJsonValue &value)
{
    std::optional<QString> text = cloudGroupText(value);
    return text && !text->isEmpty() ? text : std::nullopt;
}

// The choice goes by presence, not by content: with "groupId" as "" and "id" as "7" the empty text
// is taken, and parseCloudFileGroupItem then drops the group.
QJsonValue cloudGroupFirst(const QJsonObject &json, QStringView key, QStringView otherwise)
{
    const QJsonValue value = json.value(key);
    return cloudGroupPresent(value) ? value : json.value(otherwise);
}

// An integer, a real truncated or an integer text; none for anything else.
std::optional<int> cloudGroupInt(const QJsonValue &value)
{
    double number = 0;
    if (value.isDouble()) {
        // Truncation is toward zero, so 2.9 gives 2 and -2.9 gives -2.
        number = std::trunc(value.toDouble());
    } else if (value.isString()) {
        bool ok = false;
        // The whole trimmed text must be an integer: " 12 " gives 12, but "12.5" gives none
        // instead of being truncated as a JSON number would be.
        const qlonglong parsed = value.toString().trimmed().toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        number = double(parsed);
    } else {
        return std::nullopt;
    }
    // The range test must come before the cast, since converting a double outside int's range is
    // undefined behaviour. Large integers that lose digits as a double are far outside that range
    // and end here too.
    if (!std::isfinite(number) || number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(number);
}

// The first match wins: usage category, then the meeting module, then the business type, then the
// other modules. A category that is unknown or empty falls through to the later tests. For
// example, module "chat" with business type "audio" is a recording, because the business test runs
// before "chat" is looked at.
CloudTypeFilter cloudGroupKind(const std::optional<QString> &usageCategory, const std::optional<QString> &moduleCode,
                               const std::optional<QString> &businessType)
{
    const QString category = usageCategory.value_or(QString()).toLower();
    const QString module = moduleCode.value_or(QString()).toLower();
    const QString business = businessType.value_or(QString()).toLower();
    if (category == u"recording"_s)
        return CloudTypeFilter::recording;
    if (category == u"file"_s)
        return CloudTypeFilter::file;
    if (category == u"other"_s)
        return CloudTypeFilter::other;
    // Tested ahead of the business type, so a "document" of the meeting module still counts as a
    // recording.
    if (module == u"meeting"_s)
        return CloudTypeFilter::recording;
    if (business == u"audio"_s || business == u"meeting_note"_s || business == u"meeting"_s)
        return CloudTypeFilter::recording;
    if (business == u"document"_s)
        return CloudTypeFilter::file;
    if (module == u"local_upload"_s || module == u"notes"_s || module == u"chat"_s || module == u"knowledge"_s)
        return CloudTypeFilter::file;
    return CloudTypeFilter::other;
}

} // namespace

QString cloudFileSortValue(CloudFileSort sort)
{
    switch (sort) {
    case CloudFileSort::dateDesc: return u"timeDesc"_s;
    case CloudFileSort::dateAsc: return u"timeAsc"_s;
    case CloudFileSort::sizeDesc: return u"sizeDesc"_s;
    case CloudFileSort::sizeAsc: return u"sizeAsc"_s;
    }
    // Reached only for a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new one is not handled.
    return u"timeDesc"_s;
}

std::optional<QString> cloudTypeFilterCategory(CloudTypeFilter filter)
{
    switch (filter) {
    // None makes fetchFileGroups leave "usageCategory" out of the body instead of sending a value
    // for it.
    case CloudTypeFilter::all: return std::nullopt;
    case CloudTypeFilter::recording: return u"recording"_s;
    case CloudTypeFilter::file: return u"file"_s;
    case CloudTypeFilter::other: return u"other"_s;
    }
    return std::nullopt;
}

QString cloudTypeFilterLabel(CloudTypeFilter kind)
{
    switch (kind) {
    case CloudTypeFilter::recording: return S::current().settingsCloudFilterRecording();
    case CloudTypeFilter::file: return S::current().settingsCloudFilterFile();
    // `all` shares the label of `other`, as no group has that kind.
    case CloudTypeFilter::all:
    case CloudTypeFilter::other: break;
    }
    return S::current().commonOther();
}

bool CloudFileGroupItem::isWebLink() const
{
    // Case is ignored but blanks are not trimmed here; parseCloudFileGroupItem has already trimmed
    // the field.
    const QString type = businessType.value_or(QString()).toLower();
    return type == u"link"_s || type == u"weblink"_s || type == u"external_link"_s;
}

bool CloudFileGroupItem::isMeetingNavigation() const
{
    // Both parts are needed: a meeting source without an id gives nothing to navigate to. The
    // trimming makes the test hold for items not built by the parser as well.
    return !resourceId.value_or(QString()).trimmed().isEmpty()
        && sourceType.value_or(QString()).trimmed().toLower() == u"meeting"_s;
}

QString cloudShortDate(const QString &createTime)
{
    if (createTime.isEmpty())
        return {};
    // Built once and shared by later calls. The search is not anchored, so a time after the date
    // does no harm: "2024-03-07 10:15" gives "03/07". Only the digit pattern is checked, not
    // whether month and day exist.
    static const QRegularExpression date(u"[0-9]{4}-([0-9]{2})-([0-9]{2})"_s);
    const QRegularExpressionMatch match = date.match(createTime);
    if (!match.hasMatch())
        return createTime;
    return match.captured(1) + u'/' + match.captured(2);
}

std::optional<CloudFileGroupItem> parseCloudFileGroupItem(const QJsonObject &json)
{
    CloudFileGroupItem item;
    // The id is settled first because a group without one is refused whole, before any other field
    // is read.
    item.groupId = jsonTextOrEmpty(cloudGroupFirst(json, u"groupId", u"id")).trimmed();
    if (item.groupId.isEmpty())
        return std::nullopt;
    item.title = jsonTextOrEmpty(cloudGroupFirst(json, u"groupName", u"title")).trimmed();
    // An empty business type stays an empty text, whereas the download URL, source type and
    // resource id below turn into none when empty.
    item.businessType = cloudGroupText(json.value(u"businessType"));
    // The module code and usage category serve only to pick the kind; the item does not store
    // them.
    const std::optional<QString> moduleCode = cloudGroupText(json.value(u"moduleCode"));
    const std::optional<QString> usageCategory = cloudGroupText(json.value(u"usageCategory"));
    const QString groupSize = jsonTextOrEmpty(json.value(u"groupSize")).trimmed();
    const QString createTime = jsonTextOrEmpty(json.value(u"createTime")).trimmed();
    item.downloadUrl = cloudGroupNonEmpty(json.value(u"downloadUrl"));
    item.sourceType = cloudGroupNonEmpty(json.value(u"sourceType"));
    item.resourceId = cloudGroupNonEmpty(json.value(u"resourceId"));
    item.kind = cloudGroupKind(usageCategory, moduleCode, item.businessType);
    // The kind's label is always there, and size and date join only when not empty, so no
    // separator is left dangling: label, "12 MB" and "03/07" give "label · 12 MB · 03/07".
    QStringList parts {cloudTypeFilterLabel(item.kind)};
    if (!groupSize.isEmpty())
        parts.append(groupSize);
    if (const QString date = cloudShortDate(createTime); !date.isEmpty())
        parts.append(date);
    item.subtitle = parts.join(u" · "_s);
    if (item.title.isEmpty())
        item.title = S::current().settingsCloudUntitledFile();
    return item;
}

CloudFileListPage parseCloudFileListPage(const QJsonObject &content)
{
    CloudFileListPage page;
    const QJsonValue groups = cloudGroupFirst(content, u"pageContent", u"list");
    // toArray gives an empty array for a value of another type, so a malformed list yields a page
    // without items instead of a failure.
    for (const QJsonValue &element : groups.toArray()) {
        if (!element.isObject())
            continue;
        if (std::optional<CloudFileGroupItem> item = parseCloudFileGroupItem(element.toObject()))
            page.items.append(std::move(*item));
    }
    page.page = cloudGroupInt(cloudGroupFirst(content, u"page", u"pageId")).value_or(1);
    page.pageSize = cloudGroupInt(content.value(u"pageSize")).value_or(CloudFileGroupRepository::kPageSize);
    // The fallback counts the items kept, not the elements sent: ten elements of which two have no
    // id give 8. It also applies when the total is present but is not a usable integer.
    page.total = cloudGroupInt(cloudGroupFirst(content, u"total", u"totalCount")).value_or(int(page.items.size()));
    return page;
}

QCoro::Task<std::optional<CloudFileListPage>> CloudFileGroupRepository::fetchFileGroups(CloudTypeFilter filter,
                                                                                        CloudFileSort sort) const
{
    OrderedJsonObject body;
    body.insert(u"sortBy"_s, cloudFileSortValue(sort)).insert(u"page"_s, 1).insert(u"pageSize"_s, kPageSize);
    if (const std::optional<QString> category = cloudTypeFilterCategory(filter))
        body.insert(u"usageCategory"_s, *category);
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<ApiHttpResult> posting
        = ApiHttpJson::post(kListPath.toString(), ApiHttpJsonPostArgs {.data = body.toJson()});
    const ApiHttpResult result = co_await std::move(posting);
    if (!result.isSuccess()) {
        Log::debug(kCloudFileGroupsTag, u"POST group/files/list error: "_s + result.error().describe());
        co_return std::nullopt;
    }
    const std::optional<QJsonObject> content = ApiHttpJson::contentObject(result);
    // A successful answer without a content map is none, which callers can tell from a page with
    // no items.
    if (!content)
        co_return std::nullopt;
    co_return parseCloudFileListPage(*content);
}

QCoro::Task<std::optional<CloudFileGroupDetail>> CloudFileGroupRepository::fetchGroupDetail(QString groupId) const
{
    // A local of this coroutine, so it stays alive until the awaited read has finished.
    const CloudStorageRepository cloud;
    QCoro::Task<std::optional<CloudFileGroupDetail>> reading = cloud.fetchGroupDetail(std::move(groupId));
    co_return co_await std::move(reading);
}

QCoro::Task<bool> CloudFileGroupRepository::deleteFileGroup(QString groupId, std::optional<QString> userId) const
{
    // The trimmed id is both what is tested and what is sent, so a blank one ends before a body is
    // built.
    const QString id = groupId.trimmed();
    if (id.isEmpty())
        co_return false;
    OrderedJsonObject body;
    body.insert(u"groupId"_s, id).insert(u"cascadeDelete"_s, true);
    // A blank user id is left out of the body instead of being sent as an empty text.
    if (const QString user = userId.value_or(QString()).trimmed(); !user.isEmpty())
        body.insert(u"userId"_s, user);
    QCoro::Task<ApiHttpResult> posting
        = ApiHttpJson::post(kDeletePath.toString(), ApiHttpJsonPostArgs {.data = body.toJson()});
    const ApiHttpResult result = co_await std::move(posting);
    if (!result.isSuccess()) {
        Log::debug(kCloudFileGroupsTag, u"POST group/delete error: "_s + result.error().describe());
        co_return false;
    }
    // A post that succeeded is not enough: the answer's own map must also report success, or the
    // group counts as not deleted.
    co_return ApiHttpJson::isOk(ApiHttpJson::asMap(result.value()));
}

} // namespace nolk
