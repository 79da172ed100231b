#pragma once

#include "app/services/meeting/meeting_mind_map_renderer.h"

#include <QtCore/QPointer>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include <optional>

class QStackedLayout;

namespace nolk {

class NolkButton;
class NolkSpinner;
class NolkTheme;

// A meeting's mind map in the minutes tab: a spinner while the outline is
// drawn in the theme's colours, then the picture fitted into a framed
// preview 180 to 360 high, or a retry when nothing could be drawn. A new
// text or theme draws anew; only the newest drawing is shown.
class MeetingMindMapImage final : public QWidget {
    Q_OBJECT
public:
    enum class Phase { empty, loading, ready, failure };

    explicit MeetingMindMapImage(QString markdown, QWidget *parent = nullptr);
    ~MeetingMindMapImage() override;

    void setMarkdown(const QString &markdown);
    const QString &markdown() const { return m_markdown; }
    Phase phase() const { return m_phase; }
    const std::optional<MeetingMindMapRenderResult> &result() const { return m_result; }
    int renderGeneration() const { return m_renderGeneration; }
    // The full-screen viewer on the picture; nothing before there is one.
    // True when it opened.
    bool openFullscreen();
    // The preview's height at a width: the picture's aspect, clamped.
    static int previewHeight(const QSizeF &pictureSize, int width);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    // A drawing ended (for tests and the screenshot tool).
    void phaseChanged(Phase phase);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void startRender();
    [[nodiscard]] QCoro::Task<> renderTask(QString markdown, NolkColors colors, int token);
    void setPhase(Phase phase);
    void rebuildChildren();

    QString m_markdown;
    Phase m_phase = Phase::loading;
    std::optional<MeetingMindMapRenderResult> m_result;
    QPixmap m_picture;
    const NolkTheme *m_colorsFor = nullptr;
    std::optional<NolkColors> m_colors;
    int m_renderGeneration = 0;
    NolkSpinner *m_spinner = nullptr;
    QWidget *m_failure = nullptr;
};

// The zoomable, pannable picture of the full-screen viewer: the wheel and
// Ctrl with plus or minus zoom (0.5 to 5 times the fitted size), dragging
// and the arrow keys pan, 0 fits again.
class MeetingMindMapViewer final : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kMinScale = 0.5;
    static constexpr qreal kMaxScale = 5.0;

    explicit MeetingMindMapViewer(QPixmap picture, QWidget *parent = nullptr);

    qreal zoom() const { return m_zoom; }
    QPointF pan() const { return m_pan; }
    void zoomBy(qreal factor, std::optional<QPointF> anchor = std::nullopt);
    void resetView();
    // Where the picture is drawn now.
    QRectF pictureRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QRectF fittedRect() const;

    QPixmap m_picture;
    qreal m_zoom = 1;
    QPointF m_pan;
    std::optional<QPointF> m_dragFrom;
};

// The full-screen page: a top bar with back and the title over the viewer.
// Pushed on the nearest navigator, else laid over the window; back or
// Escape closes it.
class MeetingMindMapFullscreen final : public QWidget {
    Q_OBJECT
public:
    MeetingMindMapFullscreen(QPixmap picture, QWidget *parent = nullptr);

    MeetingMindMapViewer *viewer() const { return m_viewer; }
    void close();

Q_SIGNALS:
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    MeetingMindMapViewer *m_viewer;
    bool m_pushed = false;
    friend bool openMeetingMindMapFullscreen(QWidget *context, const MeetingMindMapRenderResult &result);
};

// Opens the viewer on a picture from a view's place; false without one.
bool openMeetingMindMapFullscreen(QWidget *context, const MeetingMindMapRenderResult &result);

} // namespace nolk
