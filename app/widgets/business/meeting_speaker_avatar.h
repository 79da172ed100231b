#pragma once

#include <QtWidgets/QWidget>

namespace nolk {

class NolkAvatar;
class NolkCachedAvatar;

// A speaker's round avatar at the small size: the picture when there is one
// (the fallback when it does not load), else the name's first character,
// or "?" for the server's placeholder speakers and unnamed ones.
class MeetingSpeakerAvatar final : public QWidget {
    Q_OBJECT
public:
    MeetingSpeakerAvatar(const QString &avatarUrl, const QString &speakerId, const QString &name,
                         QWidget *parent = nullptr);

    const QString &initial() const { return m_initial; }
    // The soft tone of "?", else the neutral one.
    bool isPlaceholder() const { return m_placeholder; }
    bool hasPicture() const { return m_picture != nullptr; }
    QSize sizeHint() const override;

private:
    QString m_initial;
    bool m_placeholder = false;
    NolkCachedAvatar *m_picture = nullptr;
};

} // namespace nolk
