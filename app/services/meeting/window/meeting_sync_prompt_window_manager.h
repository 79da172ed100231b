#pragma once

#include "app/common/channels/channel_names.h"
#include "runtime/channels/cbor_codec.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace nolk {

// The user's answer to the sync prompt; sent on the wire by these names.
enum class MeetingSyncPromptChoice { confirmed, continueRecording, dismissed };

QString meetingSyncPromptChoiceName(MeetingSyncPromptChoice choice);
// Anything but "confirmed" and "continueRecording" is a dismissal.
MeetingSyncPromptChoice meetingSyncPromptChoiceFromName(const QString &name);

// The main window's side of the sync prompt: opens the small prompt window
// (at most one), replaces or dismisses it, and turns its answer into a
// choice. Engine-wide state on the main window's event loop.
class MeetingSyncPromptWindowManager final {
public:
    static constexpr QStringView kChannelName = kMeetingSyncPromptActionChannel;
    static constexpr QStringView kChooseMethod = u"choose";

    MeetingSyncPromptWindowManager() = delete;

    // Dismisses any pending prompt, then opens one unless `shouldShow` says
    // no (asked before the window is made and again after). Completes with
    // the user's answer, or dismissed when the prompt went another way.
    [[nodiscard]] static QCoro::Task<MeetingSyncPromptChoice> show(std::function<bool()> shouldShow, bool ended);
    // Ends a pending prompt with dismissed and removes its window.
    [[nodiscard]] static QCoro::Task<> dismiss();
    // Only a pending start prompt.
    [[nodiscard]] static QCoro::Task<> dismissStartPrompt();

    static bool isPending();
    static bool isEndPromptPending();
    // The prompt window on screen; none while idle or while it is being made.
    static std::optional<QString> promptWindowId();

    // In the prompt window: tells the main window what the user chose.
    [[nodiscard]] static QCoro::Task<MethodResult> sendChoice(MeetingSyncPromptChoice choice, QString windowId);
    // The main window's handler of the channel.
    [[nodiscard]] static QCoro::Task<MethodResult> answerChannelCall(MethodCall call);
};

} // namespace nolk
