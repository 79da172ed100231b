#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

namespace nolk {

// The round picture of a user from a URL, over the engine's in-memory store
// of decoded pictures. While there is no URL, or the picture fails, the
// caller's placeholder shows in the circle instead. A new URL keeps the old
// picture on screen until the new one is there.
class NolkCachedAvatar final : public QWidget {
    Q_OBJECT
public:
    // Takes the placeholder over; it is drawn, never shown as a widget of its own.
    NolkCachedAvatar(const QString &url, qreal size, QWidget *placeholder, QWidget *parent = nullptr);
    ~NolkCachedAvatar() override;

    // Trimmed; a URL that only differs in surrounding blanks changes nothing.
    void setUrl(const QString &url);
    const QString &displayUrl() const { return m_displayUrl; }
    qreal avatarSize() const { return m_size; }
    // The picture on screen; null while the placeholder (or nothing, during a first load) shows.
    const QImage &picture() const { return m_picture; }
    bool showsPlaceholder() const { return m_displayUrl.isEmpty() || m_failed; }
    bool isLoading() const { return m_loading; }
    QWidget *placeholder() const { return m_placeholder; }

    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void startLoad();
    [[nodiscard]] static QCoro::Task<> loadPicture(QPointer<NolkCachedAvatar> self, QString url, int generation);

    QString m_displayUrl;
    qreal m_size;
    QPointer<QWidget> m_placeholder;
    QImage m_picture;
    bool m_failed = false;
    bool m_loading = false;
    int m_generation = 0;
};

} // namespace nolk
