#pragma once

#include <QtWidgets/QWidget>

#include <memory>

namespace nolk {

class Timer;

// Three small dots, one lit at a time, stepping every 400 ms on the runtime
// clock: the sign that an answer is being produced.
class MeetingLoadingDots final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDotCount = 3;
    static constexpr qreal kDotSize = 4;

    explicit MeetingLoadingDots(QWidget *parent = nullptr);
    ~MeetingLoadingDots() override;

    int currentIndex() const { return m_index; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_index = 0;
    std::unique_ptr<Timer> m_timer;
};

} // namespace nolk
