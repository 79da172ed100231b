#pragma once

// What the chat session calls of subsystems that are not built yet. Each
// carries the name of what it stands in for and the least behaviour that
// lets the session run; tests subclass it to watch a call.

#include <QtCore/QString>

#include <optional>

namespace nolk::seam {

// ChatTtsService: the read-aloud service. The session stops it on a
// conversation switch, a new chat, and before it deletes or regenerates the
// reply being read. Reads nothing aloud, so stopping does nothing.
class ChatTtsService {
public:
    virtual ~ChatTtsService() = default;

    virtual void stop() { }
    // The local id of the message being read aloud; none while silent.
    virtual std::optional<QString> readingMessageId() const { return std::nullopt; }
};

} // namespace nolk::seam
