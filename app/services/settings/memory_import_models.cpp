/*
 * Turns the server's JSON for a memory import job into typed values, tolerating missing or oddly
 * typed fields instead of failing. The two text-to-enum functions and the loose integer reader
 * serve the three fromJson functions, which fall back to defaults field by field. A job result is
 * built in order: its items first, then the counts, because a count the server omits is tallied
 * from the items already kept.
 */
#include "app/services/settings/memory_import_models.h"

#include "app/common/text/json_text_form.h"

#include <QtCore/QJsonArray>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace nolk {
MemoryImportJobStatus memoryImportJobStatusFrom(const std::optional<QString> &text)
{
    const QString upper = text.value_or(QString()).toUpper();
    if (upper == u"SUCCESS"_s)
        return MemoryImportJobStatus::success;
    if (upper == u"FAILED"_s)
        return MemoryImportJobStatus::failed;
    return MemoryImportJobStatus::processing;
}

MemoryImportFilter memoryImportFilterFrom(const std::optional<QString> &text)
{
    const QString lower = text.value_or(QString()).toLower();
    if (lower == u"duplicate"_s)
        return MemoryImportFilter::duplicate;
    if (lower == u"sensitive"_s)
        return MemoryImportFilter::sensitive;
    return MemoryImportFilter::added;
}

std::optional<qint64> memoryImportDataInt(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        // double(max) rounds up to 2^63, so >= keeps out the first value that would overflow
        // qint64, where the cast is undefined. The test on abs turns away -2^63 as well.
        if (!std::isfinite(number) || std::abs(number) >= double(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        // Cuts toward zero: 2.7 gives 2 and -2.7 gives -2.
        return qint64(std::trunc(number));
    }
    const std::optional<QString> text = jsonTextForm(value);
    if (!text)
        return std::nullopt;
    bool ok = false;
    // Accepts whole decimal numbers only, so the text "12" gives 12 while "12.5" gives none,
    // unlike the number 12.5, which is cut to 12.
    const qint64 parsed = text->toLongLong(&ok);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

MemoryImportPreviewItem MemoryImportPreviewItem::fromJson(const QJsonObject &json)
{
    MemoryImportPreviewItem item;
    item.id = jsonTextOrEmpty(json.value(u"id"_s));
    item.filter = memoryImportFilterFrom(jsonTextForm(json.value(u"filter"_s)));
    item.title = jsonTextOrEmpty(json.value(u"title"_s));
    item.description = jsonTextOrEmpty(json.value(u"description"_s));
    item.memoryFieldName = jsonTextForm(json.value(u"memoryFieldName"_s));
    // Only a JSON true counts; 1 or the text "true" leaves it false. It is read apart from the
    // filter, so the two may disagree.
    item.sensitive = json.value(u"sensitive"_s) == QJsonValue(true);
    const QJsonValue selected = json.value(u"selected"_s);
    // Relies on the filter set above. A non-boolean choice, such as the text "false", is treated
    // as absent.
    item.selected = selected.isBool() ? selected.toBool() : item.filter == MemoryImportFilter::added;
    return item;
}

qint64 MemoryImportProcessResult::countOf(MemoryImportFilter filter) const
{
    switch (filter) {
    case MemoryImportFilter::added: return newCount;
    case MemoryImportFilter::duplicate: return duplicateCount;
    case MemoryImportFilter::sensitive: return sensitiveCount;
    }
    return 0;
}

MemoryImportProcessResult MemoryImportProcessResult::fromJson(const QJsonObject &json)
{
    MemoryImportProcessResult result;
    result.sessionId = jsonTextOrEmpty(json.value(u"sessionId"_s));
    result.source = jsonTextOrEmpty(json.value(u"source"_s));
    result.status = memoryImportJobStatusFrom(jsonTextForm(json.value(u"status"_s)));
    const QJsonValue items = json.value(u"items"_s);
    if (items.isArray()) {
        for (const QJsonValue &element : items.toArray()) {
            if (!element.isObject())
                continue;
            MemoryImportPreviewItem item = MemoryImportPreviewItem::fromJson(element.toObject());
            if (!item.id.isEmpty())
                result.items.append(std::move(item));
        }
    }
    // A given count wins even when it disagrees with the items. Otherwise the kept ones are
    // tallied: added, added and duplicate give 2, 1 and 0. Runs only after the items are filled.
    const auto count = [&](const QString &key, MemoryImportFilter filter) {
        if (const std::optional<qint64> given = memoryImportDataInt(json.value(key)))
            return *given;
        qint64 counted = 0;
        for (const MemoryImportPreviewItem &item : std::as_const(result.items))
            counted += item.filter == filter ? 1 : 0;
        return counted;
    };
    result.newCount = count(u"newCount"_s, MemoryImportFilter::added);
    result.duplicateCount = count(u"duplicateCount"_s, MemoryImportFilter::duplicate);
    result.sensitiveCount = count(u"sensitiveCount"_s, MemoryImportFilter::sensitive);
    return result;
}

MemoryImportConfirmResult MemoryImportConfirmResult::fromJson(const QJsonObject &json)
{
    return {jsonTextOrEmpty(json.value(u"sessionId"_s)),
            memoryImportDataInt(json.value(u"importedCount"_s)).value_or(0)};
}

} // namespace nolk
