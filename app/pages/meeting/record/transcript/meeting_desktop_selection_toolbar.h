#pragma once

#include "app/widgets/base/nolk_pressable.h"

#include <QtGui/QImage>

#include <functional>
#include <optional>

namespace nolk {

// The floating pill at the end of a transcript selection: one action,
// "Selection analysis". Reached with Tab from the transcript; Enter or Space
// runs it.
class MeetingDesktopSelectionToolbar final : public NolkPressable {
    Q_OBJECT
public:
    explicit MeetingDesktopSelectionToolbar(std::function<void()> onAction, QWidget *parent = nullptr);

    QString text() const;
    QSize sizeHint() const override;

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void paintPill(QPainter &painter, bool hovered, bool pressed);
    void forgetLook();

    // Measured and drawn once: the toolbar moves at every frame of a scroll.
    mutable std::optional<QSize> m_sizeHint;
    QImage m_look;
    int m_lookState = -1;
};

} // namespace nolk
