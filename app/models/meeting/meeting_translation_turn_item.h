#pragma once

#include <QtCore/QString>

namespace nolk {

// One translated turn of a meeting; never changed once made.
struct MeetingTranslationTurnItem {
    QString segmentId;
    QString speakerName;
    QString sourceText;
    QString translation;
    QString targetLanguage; // the API code it was translated into
    bool failed = false;

    bool operator==(const MeetingTranslationTurnItem &) const = default;
};

} // namespace nolk
