#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace nolk {

class S;

// The one filter of the recordings list, in menu order.
enum class RecordingListFilter {
    allRecordings,
    statusComplete,
    processing,
    deviceMobile,
    deviceComputer,
    deviceHeadphones,
    deviceVoiceRecorder,
    deviceRecordingCard,
    typeRegular,
    typeCall,
};

enum class RecordingListFilterGroup { status, device, type };

const QList<RecordingListFilter> &recordingListFilters();
// The value's own name ("deviceMobile"), which the menu's keys carry.
QString recordingListFilterName(RecordingListFilter filter);
QString recordingListFilterLabel(const S &s, RecordingListFilter filter);
RecordingListFilterGroup recordingListFilterGroup(RecordingListFilter filter);
QString recordingListFilterGroupLabel(const S &s, RecordingListFilterGroup group);

// The request parameters the filter stands for.
std::optional<QString> recordingDeviceTypeParam(RecordingListFilter filter);
std::optional<QString> recordingSceneParam(RecordingListFilter filter);
bool isDeviceCategoryFilter(RecordingListFilter filter);
bool isRecordingSceneFilter(RecordingListFilter filter);
bool includesProcessingAndCompleted(RecordingListFilter filter);

} // namespace nolk
