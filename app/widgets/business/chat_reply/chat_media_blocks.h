#pragma once

#include "app/models/chat/chat_content.h"
#include "app/widgets/base/nolk_pressable.h"
#include "app/widgets/media/nolk_image_preview.h"

#include <QtWidgets/QScrollArea>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace nolk {

class ChatMarkdown;
class ChatReplyText;
class NolkMediaImage;
class NolkSpinner;
struct DiagramStyle;

// A reply's address that may be fetched or played: trimmed http(s) only.
std::optional<QString> chatReplyWebAddress(const QJsonValue &value);
// extra's text at the first key that holds a non-empty one.
QString chatReplyExtraText(const std::optional<QJsonObject> &extra, std::initializer_list<QStringView> keys);

// One image of a reply, at most 300 high, fitted and centred; a click opens
// the full-screen preview. Without a usable address, or when the picture
// fails, the block's text shows as markdown instead (nothing when empty).
class ChatImageBlock final : public NolkPressable {
    Q_OBJECT
public:
    static constexpr int kMaxHeight = 300;
    static constexpr int kLoadingHeight = 200;
    explicit ChatImageBlock(const ChatContentBlock &block, QWidget *parent = nullptr);

    NolkMediaImage *image() const { return m_image; }
    ChatMarkdown *fallback() const { return m_fallback; }
    const ImagePreviewItem &previewItem() const { return m_item; }
    // The height at a width: the fitted picture, the loading box or the text.
    int heightAt(int width) const;
    QSize sizeHint() const override;

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showFallback();
    void fitHeight();
    QRectF pictureBox() const;
    QString m_text;
    ImagePreviewItem m_item;
    NolkMediaImage *m_image = nullptr;
    NolkSpinner *m_spinner = nullptr;
    ChatMarkdown *m_fallback = nullptr;
};

// Two or more images side by side, 150 x 200 each, scrolling sideways; a click
// on one opens the preview of all of them at that one.
class ChatImageStrip final : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kTileWidth = 150;
    static constexpr int kTileHeight = 200;
    explicit ChatImageStrip(const QList<ChatContentBlock> &images, QWidget *parent = nullptr);
    const QList<ImagePreviewItem> &previewItems() const { return m_items; }
    QList<NolkPressable *> tiles() const { return m_tiles; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QList<ImagePreviewItem> m_items;
    QList<NolkPressable *> m_tiles;
};

// A file of a reply: its name and size; a click downloads it through the
// file preview service and opens it. Only a web address is used: the path a
// reply names on this computer is never opened.
class ChatFileBlock final : public NolkPressable {
    Q_OBJECT
public:
    explicit ChatFileBlock(const ChatContentBlock &block, QWidget *parent = nullptr);
    const QString &address() const { return m_address; }
    const QString &name() const { return m_name; }
    const QString &sizeText() const { return m_sizeText; }

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;

private:
    QString m_address;
    QString m_name;
    QString m_sizeText;
    QString m_mimeType;
    std::optional<qint64> m_sizeBytes;
};

// An audio clip of a reply: its name and "mm:ss"; a play mark when it has a
// web address. It does not play from here.
class ChatAudioBlock final : public QWidget, public NolkSemanticsSource {
    Q_OBJECT
public:
    explicit ChatAudioBlock(const ChatContentBlock &block, QWidget *parent = nullptr);
    const QString &name() const { return m_name; }
    const QString &durationLabel() const { return m_duration; }
    bool showsPlay() const { return !m_address.isEmpty(); }
    NolkSemantics semantics() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_address;
    QString m_name;
    QString m_duration;
};

// The Mermaid source of a diagram block: the text trimmed, without a leading
// "```mermaid" or "```" and a trailing "```".
QString chatGraphBlockSource(const QString &text);
// Whether a diagram text may be drawn: not while its reply streams and its
// opening fence has no closing one yet.
bool chatGraphBlockComplete(const QString &text, bool streaming);

// A diagram of a reply in a box under the "flowchart" header: the picture the
// diagram renderer draws, scrolling sideways when wide. While it is drawn a
// spinner; while its text streams, or when it cannot be drawn, its source,
// with a line saying why (the renderer's parse error, a source too long, no
// renderer installed).
class ChatGraphBlock final : public QWidget {
    Q_OBJECT
public:
    enum class State : quint8 { source, drawing, picture, failed };
    ChatGraphBlock(const QString &text, bool streaming, QWidget *parent = nullptr);

    void setInputs(const QString &text, bool streaming);
    State state() const { return m_state; }
    const QString &source() const { return m_source; }
    // The line under a source that was not drawn; empty otherwise.
    QString note() const;
    // The picture shown, in device pixels.
    const QImage &picture() const { return m_image; }
    // The sideways scroller of the picture; none before one is shown.
    QScrollArea *scroller() const { return m_scroller; }
    ChatMarkdown *sourceView() const { return m_markdown; }

    // The theme's look for the renderer: its surface, text, border and accent colours.
    static DiagramStyle diagramStyle(const QWidget *widget);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void request();
    void present(State state);
    void fitScroller();

    QString m_text;
    QString m_source;
    bool m_streaming = false;
    bool m_started = false;
    State m_state = State::source;
    QImage m_image;
    QVBoxLayout *m_column = nullptr;
    ChatMarkdown *m_markdown = nullptr;
    QWidget *m_drawing = nullptr;
    QScrollArea *m_scroller = nullptr;
    QLabel *m_picture = nullptr;
    ChatReplyText *m_note = nullptr;
    quint64 m_generation = 0;
};

} // namespace nolk
