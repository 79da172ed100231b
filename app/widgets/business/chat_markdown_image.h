#pragma once

#include <QtCore/QString>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <optional>

namespace nolk {

class NolkMediaImage;

// The last path segment of a URL, or none (also for one that ends in "/").
std::optional<QString> fileNameFromChatMarkdownImageUrl(const QString &url);

// An image of a reply: http(s) sources from the network, any other from the
// application's assets (one leading "/" dropped); null for a blank source.
QWidget *buildChatMarkdownImageWidget(const QString &source, QWidget *parent = nullptr);

// A picture at most 300 high, fitted inside the width, at the start of the
// line with rounded corners; a band with the failure text when it cannot load.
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

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void setPicture(QImage picture);
    void setFailed();
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QSize fittedSize(int width) const;

    QString m_source;
    Phase m_phase = Phase::loading;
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
