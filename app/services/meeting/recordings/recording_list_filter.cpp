/*
 * Defines what each recording list filter means: its place in the list, its name, its translated
 * label, its group and the request value it stands for. recordingDeviceTypeParam and
 * recordingSceneParam are the base of the rest: a filter counts as a device or scene filter
 * exactly when the matching function gives a value. Grouping and includesProcessingAndCompleted
 * are built on those two tests. The only shared state is the constant filter list.
 */
#include "app/services/meeting/recordings/recording_list_filter.h"

#include "app/generated/l10n/l10n.h"

using namespace Qt::StringLiterals;

namespace nolk {

const QList<RecordingListFilter> &recordingListFilters()
{
    // Built once on the first call and never deleted, so the returned reference stays valid even
    // while other static objects are destroyed at exit. A new filter has to be added here by hand.
    static const QList<RecordingListFilter> *const all = new QList<RecordingListFilter> {
        RecordingListFilter::allRecordings,       RecordingListFilter::statusComplete,
        RecordingListFilter::processing,          RecordingListFilter::deviceMobile,
        RecordingListFilter::deviceComputer,      RecordingListFilter::deviceHeadphones,
        RecordingListFilter::deviceVoiceRecorder, RecordingListFilter::deviceRecordingCard,
        RecordingListFilter::typeRegular,         RecordingListFilter::typeCall,
    };
    return *all;
}

// The names match the enumerators and are not translated; recordingListFilterLabel gives the text
// for display.
QString recordingListFilterName(RecordingListFilter filter)
{
    switch (filter) {
    case RecordingListFilter::allRecordings: return u"allRecordings"_s;
    case RecordingListFilter::statusComplete: return u"statusComplete"_s;
    case RecordingListFilter::processing: return u"processing"_s;
    case RecordingListFilter::deviceMobile: return u"deviceMobile"_s;
    case RecordingListFilter::deviceComputer: return u"deviceComputer"_s;
    case RecordingListFilter::deviceHeadphones: return u"deviceHeadphones"_s;
    case RecordingListFilter::deviceVoiceRecorder: return u"deviceVoiceRecorder"_s;
    case RecordingListFilter::deviceRecordingCard: return u"deviceRecordingCard"_s;
    case RecordingListFilter::typeRegular: return u"typeRegular"_s;
    case RecordingListFilter::typeCall: return u"typeCall"_s;
    }
    // Reached only for a value outside the cases above. With no default label, compilers can warn
    // when a new enumerator has no case.
    return {};
}

QString recordingListFilterLabel(const S &s, RecordingListFilter filter)
{
    switch (filter) {
    case RecordingListFilter::allRecordings: return s.meetingFilterAllRecordings();
    case RecordingListFilter::statusComplete: return s.meetingFilterStatusComplete();
    case RecordingListFilter::processing: return s.meetingFilterStatusProcessing();
    case RecordingListFilter::deviceMobile: return s.meetingFilterDeviceMobile();
    case RecordingListFilter::deviceComputer: return s.meetingFilterDeviceComputer();
    case RecordingListFilter::deviceHeadphones: return s.meetingFilterDeviceHeadphones();
    case RecordingListFilter::deviceVoiceRecorder: return s.meetingFilterDeviceVoiceRecorder();
    case RecordingListFilter::deviceRecordingCard: return s.meetingFilterDeviceRecordingCard();
    case RecordingListFilter::typeRegular: return s.meetingFilterTypeRegular();
    case RecordingListFilter::typeCall: return s.meetingFilterTypeCall();
    }
    return {};
}

// Status is what remains after the other two tests: deviceMobile gives device, typeCall gives
// type, and processing and allRecordings give status. A new device filter without a value in
// recordingDeviceTypeParam would land in status too.
RecordingListFilterGroup recordingListFilterGroup(RecordingListFilter filter)
{
    if (isDeviceCategoryFilter(filter))
        return RecordingListFilterGroup::device;
    if (isRecordingSceneFilter(filter))
        return RecordingListFilterGroup::type;
    return RecordingListFilterGroup::status;
}

QString recordingListFilterGroupLabel(const S &s, RecordingListFilterGroup group)
{
    switch (group) {
    case RecordingListFilterGroup::status: return s.meetingFilterGroupStatus();
    case RecordingListFilterGroup::device: return s.meetingFilterGroupDevice();
    case RecordingListFilterGroup::type: return s.meetingFilterGroupType();
    }
    return {};
}

// nullopt means the filter does not narrow by device. isDeviceCategoryFilter relies on this, so
// adding a value here also changes the filter's group.
std::optional<QString> recordingDeviceTypeParam(RecordingListFilter filter)
{
    switch (filter) {
    case RecordingListFilter::deviceMobile: return u"MOBILE"_s;
    case RecordingListFilter::deviceComputer: return u"COMPUTER"_s;
    case RecordingListFilter::deviceHeadphones: return u"HEADPHONES"_s;
    case RecordingListFilter::deviceVoiceRecorder: return u"VOICE_RECORDER"_s;
    case RecordingListFilter::deviceRecordingCard: return u"RECORDING_CARD"_s;
    default: return std::nullopt;
    }
}

// The regular type is sent as MEETING, so the name and the request value differ. A value here also
// makes the filter a scene filter.
std::optional<QString> recordingSceneParam(RecordingListFilter filter)
{
    if (filter == RecordingListFilter::typeRegular)
        return u"MEETING"_s;
    if (filter == RecordingListFilter::typeCall)
        return u"CALL"_s;
    return std::nullopt;
}

bool isDeviceCategoryFilter(RecordingListFilter filter)
{
    return recordingDeviceTypeParam(filter).has_value();
}

bool isRecordingSceneFilter(RecordingListFilter filter)
{
    return recordingSceneParam(filter).has_value();
}

// True for the device and type filters, which say nothing about status. The status group gives
// false, allRecordings included, as it has neither a device nor a scene value.
bool includesProcessingAndCompleted(RecordingListFilter filter)
{
    return isDeviceCategoryFilter(filter) || isRecordingSceneFilter(filter);
}

} // namespace nolk
