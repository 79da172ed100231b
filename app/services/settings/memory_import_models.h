#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace nolk {

enum class MemoryImportJobStatus { processing, success, failed };
// "SUCCESS" and "FAILED" in any case; anything else, none too, is still running.
MemoryImportJobStatus memoryImportJobStatusFrom(const std::optional<QString> &text);

// In the order the preview shows them.
enum class MemoryImportFilter { added, duplicate, sensitive };
// "duplicate" and "sensitive" in any case; anything else is new.
MemoryImportFilter memoryImportFilterFrom(const std::optional<QString> &text);

// A loosely typed count: an integer unchanged, another number cut, anything
// else parsed from its text; none when that fails.
std::optional<qint64> memoryImportDataInt(const QJsonValue &value);

// One candidate memory of an import job.
struct MemoryImportPreviewItem {
    QString id;
    MemoryImportFilter filter = MemoryImportFilter::added;
    QString title;
    QString description;
    std::optional<QString> memoryFieldName;
    bool sensitive = false;
    // The server's choice; without one, new entries start chosen.
    bool selected = false;

    static MemoryImportPreviewItem fromJson(const QJsonObject &json);
};

// The state of one import job. Items without an id are dropped; a count the
// server leaves out is counted from the items.
struct MemoryImportProcessResult {
    QString sessionId;
    QString source;
    MemoryImportJobStatus status = MemoryImportJobStatus::processing;
    QList<MemoryImportPreviewItem> items;
    qint64 newCount = 0;
    qint64 duplicateCount = 0;
    qint64 sensitiveCount = 0;

    static MemoryImportProcessResult fromJson(const QJsonObject &json);
    qint64 countOf(MemoryImportFilter filter) const;
};

struct MemoryImportConfirmResult {
    QString sessionId;
    qint64 importedCount = 0;

    static MemoryImportConfirmResult fromJson(const QJsonObject &json);
};

} // namespace nolk
