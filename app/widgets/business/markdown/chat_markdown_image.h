#pragma once

#include <QtCore/QString>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <optional>

namespace nolk {

class NolkMediaImage;
class Timer;

// The last path segment of a URL, or none (also for one that ends in "/").
std::optional<QString> fileNameFromChatMarkdownImageUrl(const QString &url);

// An image of a reply: http(s) sources from the network, any other from the
// application's assets (one leading "/" dropped); null for a blank source.
QWidget *buildChatMarkdownImageWidget(const QString &source, QWidget *parent = nullptr);

// A picture at most 300 high, fitted inside the width, at the start of the
// line with rounded corners; a band with the failure text when it cannot load.
// While it loads, a ring shows the loaded share once the size is known and
// turns on the runtime clock until then.
class ChatMarkdownImage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxHeight = 300;
    static constexpr int kLoadingHeight = 200;
    enum class Phase { loading, loaded, failed };

    explicit ChatMarkdownImage(QString source, QWidget *parent = nullptr);

    Phase phase() const { return m_phase; }
    const QString &source() const { return m_source; }
    QRect pictureRect() const;
    // The loaded share, 0..1, while loading with a known size.
    std::optional<double> loadingFraction() const;
    // Whether the ring turns, and its turn now, in [0, 1).
    bool loadingSpins() const;
    qreal loadingTurn() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void setPicture(QImage picture);
    void setFailed();
    // total 0 or less: the size is not known.
    void setLoadingProgress(qint64 received, qint64 total);
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QSize fittedSize(int width) const;
    void syncSpin();

    QString m_source;
    Phase m_phase = Phase::loading;
    std::optional<double> m_loadingFraction;
    Timer *m_spin;
    QImage m_picture;
    QWidget *m_error = nullptr;
};

class ChatMarkdownNetworkImage final : public ChatMarkdownImage {
    Q_OBJECT
public:
    explicit ChatMarkdownNetworkImage(QString url, QWidget *parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void openPreview();
    NolkMediaImage *m_loader;
};

class ChatMarkdownAssetImage final : public ChatMarkdownImage {
    Q_OBJECT
public:
    explicit ChatMarkdownAssetImage(QString path, QWidget *parent = nullptr);
};

} // namespace nolk
