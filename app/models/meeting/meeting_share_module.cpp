/*
 * Gives each shareable part of a meeting its two spellings, one for the backend and one for the
 * dialog's keys, and builds the localized choices of the share dialog.
 */
#include "app/models/meeting/meeting_share_module.h"

#include "app/generated/l10n/l10n.h"

using namespace Qt::StringLiterals;

namespace nolk {

QString meetingShareModuleWireCode(MeetingShareModule module)
{
    // Without a default label the compiler can warn about an enumerator that has no case; a value
    // outside the enum drops through to the null string.
    switch (module) {
    case MeetingShareModule::recording: return u"RECORDING"_s;
    case MeetingShareModule::transcript: return u"TRANSCRIPT"_s;
    case MeetingShareModule::realtimeInterpretation: return u"REALTIME_INTERPRETATION"_s;
    case MeetingShareModule::detailedSummary: return u"DETAILED_SUMMARY"_s;
    case MeetingShareModule::aiInsight: return u"AI_INSIGHT"_s;
    case MeetingShareModule::translate: return u"TRANSLATE"_s;
    }
    return QString();
}

QString meetingShareModuleName(MeetingShareModule module)
{
    switch (module) {
    case MeetingShareModule::recording: return u"recording"_s;
    case MeetingShareModule::transcript: return u"transcript"_s;
    case MeetingShareModule::realtimeInterpretation: return u"realtimeInterpretation"_s;
    case MeetingShareModule::detailedSummary: return u"detailedSummary"_s;
    case MeetingShareModule::aiInsight: return u"aiInsight"_s;
    case MeetingShareModule::translate: return u"translate"_s;
    }
    return QString();
}

QList<MeetingShareOption> meetingShareDialogOptions(const S &s, bool hasRealtimeInterpretation, bool hasTranslation)
{
    // The order of the entries is the order of the choices. With both flags set it is minutes,
    // recording, analysis, interpretation, transcript, translation; with neither, the transcript
    // comes fourth and last. Minutes are the one locked entry, so a share always includes them as
    // far as the dialog keeps locked choices ticked.
    QList<MeetingShareOption> options {
        {MeetingShareModule::detailedSummary, s.meetingShareOptionMinutes(), true},
        {MeetingShareModule::recording, s.meetingShareOptionRecording(), false},
        {MeetingShareModule::aiInsight, s.meetingShareOptionAnalysis(), false},
    };
    if (hasRealtimeInterpretation)
        options.append({MeetingShareModule::realtimeInterpretation, s.meetingTabRealtimeInterpret(), false});
    options.append({MeetingShareModule::transcript, s.meetingShareOptionTranscript(), false});
    if (hasTranslation)
        options.append({MeetingShareModule::translate, s.meetingShareOptionTranslate(), false});
    return options;
}

} // namespace nolk
