#pragma once

// What the chat session calls of subsystems that are not built yet. Each
// carries the name of what it stands in for and the least behaviour that
// lets the session run; tests subclass it to watch a call.

namespace nolk::seam {

// ChatTtsService: the read-aloud service. The session stops it on a
// conversation switch and a new chat. Reads nothing aloud, so stopping does
// nothing.
class ChatTtsService {
public:
    virtual ~ChatTtsService() = default;

    virtual void stop() { }
};

} // namespace nolk::seam
