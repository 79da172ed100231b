#pragma once

// The meeting windows' arguments, until the meeting windows exist: what the
// entry and the locale bridge need to tell a record window from the others.

#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <optional>

namespace nolk::seam {

struct MeetingRecordWindowArguments {
    std::optional<QString> conversationId;
    std::optional<QString> scheduleId;
    std::optional<QString> scheduleTitle;
    bool showEntryReminder = false;

    friend bool operator==(const MeetingRecordWindowArguments &, const MeetingRecordWindowArguments &) = default;
};

struct MeetingSyncPromptWindowArguments {
    QVariantMap fields;
};

// A window's argument string, decoded; never fails.
struct MeetingWindowArguments {
    enum class Kind { main, record, syncPrompt };

    Kind kind = Kind::main;
    MeetingRecordWindowArguments record;
    MeetingSyncPromptWindowArguments syncPrompt;

    // Empty, invalid JSON, not an object, another or no "businessId": main.
    static MeetingWindowArguments fromArguments(const QString &raw);
};

} // namespace nolk::seam
