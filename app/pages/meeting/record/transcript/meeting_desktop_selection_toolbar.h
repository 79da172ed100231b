#pragma once

#include "app/widgets/base/nolk_pressable.h"

#include <functional>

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
};

} // namespace nolk
