#pragma once

#include "app/models/meeting/meeting_detail.h"

#include <QtWidgets/QWidget>

namespace nolk {

// The knowledge extracted from a meeting: facts, decisions and key
// viewpoints as titled groups of cards, or a flat list of items; the
// feedback prompt (only given with content) last.
class MeetingDetailKnowledgeTab final : public QWidget {
    Q_OBJECT
public:
    MeetingDetailKnowledgeTab(const MeetingKnowledge &knowledge, QWidget *feedback, QWidget *parent = nullptr);
};

} // namespace nolk
