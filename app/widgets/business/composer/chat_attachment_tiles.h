#pragma once

#include "app/widgets/base/nolk_pressable.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QScrollArea;

namespace nolk {

class NolkSpinner;
class Timer;

enum class ChatAttachmentTileState { uploading, complete, failed };

// The upload's spinner: an arc of the progress when it is above 0, else a
// spinner without a value.
class ChatAttachmentTileSpinner final : public QWidget {
    Q_OBJECT
public:
    explicit ChatAttachmentTileSpinner(std::optional<double> progress, std::optional<qreal> size = {},
                                       QWidget *parent = nullptr);
    void setProgress(std::optional<double> progress);
    // The arc drawn, 0..1; none while it spins.
    std::optional<double> shownProgress() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    qreal edge() const;

    std::optional<double> m_progress;
    std::optional<qreal> m_size;
    NolkSpinner *m_spinner;
};

// A subtle box with the spinner in its middle: an image that is not uploaded yet.
class ChatAttachmentImagePlaceholder final : public QWidget {
    Q_OBJECT
public:
    explicit ChatAttachmentImagePlaceholder(std::optional<double> progress, QWidget *parent = nullptr);
    ChatAttachmentTileSpinner *spinner() const { return m_spinner; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ChatAttachmentTileSpinner *m_spinner;
};

// The round remove mark hung over a tile's top-right corner.
class ChatAttachmentRemoveButton final : public NolkPressable {
    Q_OBJECT
public:
    explicit ChatAttachmentRemoveButton(std::function<void()> onRemove, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;
    bool event(QEvent *event) override;
};

// One 64-high tile: the face takes taps (inert without a tap action) and the
// remove mark overhangs its top-right corner by 6 both ways, so a tile with
// one has a box 6 wider and 6 taller than its face; without one the box is
// the face.
class ChatAttachmentTile : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kTileHeight = 64;
    static constexpr qreal kRemoveOverhang = 6;

    struct Params {
        ChatAttachmentTileState state = ChatAttachmentTileState::uploading;
        std::optional<double> progress;
        QString label;
        std::function<void()> onTap;
        std::function<void()> onRemove;
    };

    ChatAttachmentTile(qreal faceWidth, Params params, QWidget *parent = nullptr);

    ChatAttachmentTileState state() const { return m_params.state; }
    std::optional<double> progress() const { return m_params.progress; }
    // The pressable face; its label is the tile's label.
    NolkPressable *face() const;
    // None without a remove action.
    ChatAttachmentRemoveButton *removeButton() const { return m_remove; }
    QRect faceRect() const;
    QSize sizeHint() const override;

protected:
    virtual void paintFace(QPainter &painter, const QRectF &box) = 0;
    virtual void layoutFace() { }
    void resizeEvent(QResizeEvent *event) override;
    void setParamsBase(Params params);

    Params m_params;

private:
    class Face;
    int overhang() const;

    qreal m_faceWidth;
    Face *m_face;
    ChatAttachmentRemoveButton *m_remove = nullptr;
};

// A 64 by 64 thumbnail: the placeholder while uploading, the caller's image
// when complete, a refresh mark on the danger colour when failed.
class ChatAttachmentImageTile final : public ChatAttachmentTile {
    Q_OBJECT
public:
    ChatAttachmentImageTile(QWidget *image, Params params, QWidget *parent = nullptr);
    void setParams(Params params);
    QWidget *image() const { return m_image; }
    ChatAttachmentImagePlaceholder *placeholder() const { return m_placeholder; }

protected:
    void paintFace(QPainter &painter, const QRectF &box) override;
    void layoutFace() override;

private:
    void applyState();

    QPointer<QWidget> m_image;
    ChatAttachmentImagePlaceholder *m_placeholder;
};

// A 184 by 64 card: a state icon, the name and a second line (the failure
// text when failed), framed in the danger colour when failed.
class ChatAttachmentFileTile final : public ChatAttachmentTile {
    Q_OBJECT
public:
    static constexpr qreal kFileTileWidth = 184;

    ChatAttachmentFileTile(QString name, QString subtitle, Params params, QWidget *parent = nullptr);
    void setParams(Params params);
    // What the two lines show.
    QString shownName() const;
    QString shownSubtitle() const;
    QColor borderColor() const;
    ChatAttachmentTileSpinner *spinner() const { return m_spinner; }

protected:
    void paintFace(QPainter &painter, const QRectF &box) override;
    void layoutFace() override;
    bool event(QEvent *event) override;

private:
    QRectF iconBox() const;
    void applyState();

    QString m_name;
    QString m_subtitle;
    ChatAttachmentTileSpinner *m_spinner;
};

// A row of tiles that scrolls sideways when it does not fit: the scroll bar
// shows only while it overflows, and then the view grows by room for it. On
// growth it follows the row to its end. Reversed, the tiles stay in their
// order and the view is anchored at the row's end, which shows first.
class ChatAttachmentHorizontalScroll final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kScrollToEndDuration {200};

    struct Params {
        std::optional<qreal> width;
        bool reversed = false;
        bool scrollToEndOnGrowth = false;
        QMargins padding;
        qreal contentHeight = 64;
    };

    ChatAttachmentHorizontalScroll(Params params, QWidget *parent = nullptr);

    // Puts the tiles in the row (the row owns them); a larger count than
    // before follows the end after the next frame.
    void setTiles(const QList<QWidget *> &tiles);
    int itemCount() const { return m_count; }
    bool overflows() const { return m_overflows; }
    QScrollArea *scrollArea() const { return m_area; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void applyBarStyle();
    void scheduleOverflowCheck();
    void checkOverflow();
    void followEnd();
    void stepScroll();
    qreal totalHeight() const;

    Params m_params;
    QScrollArea *m_area;
    QWidget *m_row;
    int m_count = 0;
    bool m_overflows = false;
    Timer *m_scrollTimer;
    int m_scrollFrom = 0;
    int m_scrollTo = 0;
    // Reversed: how far the view is from the row's end.
    int m_fromEnd = 0;
    std::chrono::milliseconds m_scrollStartedAt {0};
};

} // namespace nolk
