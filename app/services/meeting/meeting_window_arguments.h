#pragma once

// The argument string of a window: which window an engine runs, as the main
// window writes it when it creates a secondary window and as every engine
// reads it back.

#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <optional>

namespace nolk {

struct MeetingRecordWindowArguments {
    static constexpr QStringView businessId = u"meeting_record";

    // Only the meeting process fills it, from its launch.
    std::optional<QString> conversationId;
    std::optional<QString> scheduleId;
    std::optional<QString> scheduleTitle;
    bool showEntryReminder = false;

    // The keys that are set, in order; the reminder only when on.
    QVariantMap toJson() const;
    QString toArguments() const;

    friend bool operator==(const MeetingRecordWindowArguments &, const MeetingRecordWindowArguments &) = default;
};

struct MeetingSyncPromptWindowArguments {
    static constexpr QStringView businessId = u"meeting_sync_prompt";

    // False: a meeting started (record it?); true: it ended.
    bool ended = false;

    QVariantMap toJson() const;
    QString toArguments() const;

    friend bool operator==(const MeetingSyncPromptWindowArguments &, const MeetingSyncPromptWindowArguments &)
        = default;
};

// A window's argument string, decoded; never fails. The main window's own
// arguments are never encoded.
struct MeetingWindowArguments {
    enum class Kind { main, record, syncPrompt };

    Kind kind = Kind::main;
    MeetingRecordWindowArguments record;
    MeetingSyncPromptWindowArguments syncPrompt;

    bool isRecord() const { return kind == Kind::record; }

    // Empty, not JSON, not an object, an unknown "businessId" or a value of
    // the wrong type: the main window's.
    static MeetingWindowArguments fromArguments(const QString &raw);
};

} // namespace nolk
