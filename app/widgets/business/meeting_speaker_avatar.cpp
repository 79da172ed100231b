/*
 * Builds a speaker's avatar once, at construction: the lettered fallback is made first, then
 * either shown by itself or handed to the cached picture that takes its place in the layout.
 */
#include "app/widgets/business/meeting_speaker_avatar.h"

#include "app/services/meeting/detail/meeting_detail_transcript.h"
#include "app/services/meeting/recording/meeting_speaker_rename_manager.h"
#include "app/widgets/business/nolk_cached_avatar.h"
#include "app/widgets/composite/nolk_identity.h"

#include <QtWidgets/QVBoxLayout>

namespace nolk {

// A name of spaces alone counts as unnamed, even with a regular speaker id.
MeetingSpeakerAvatar::MeetingSpeakerAvatar(const QString &avatarUrl, const QString &speakerId, const QString &name,
                                           QWidget *parent)
    : QWidget(parent)
    , m_initial(meetingSpeakerAvatarInitial(speakerId, name))
    , m_placeholder(isMeetingPlaceholderSpeakerId(speakerId) || name.trimmed().isEmpty())
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *fallback
        = new NolkAvatar(m_initial, NolkAvatarSize::sm, m_placeholder ? NolkAvatarTone::soft : NolkAvatarTone::neutral);
    if (avatarUrl.trimmed().isEmpty()) {
        layout->addWidget(fallback);
        return;
    }
    // Reached only with a non-blank URL, so hasPicture() says that an address was given, not that
    // its picture has loaded.
    m_picture = new NolkCachedAvatar(avatarUrl.trimmed(), nolkAvatarEdge(NolkAvatarSize::sm), fallback);
    layout->addWidget(m_picture);
}

QSize MeetingSpeakerAvatar::sizeHint() const
{
    const int edge = int(nolkAvatarEdge(NolkAvatarSize::sm));
    return {edge, edge};
}

} // namespace nolk
