#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <chrono>
#include <memory>

class QWidget;

namespace nolk {

class NolkTheme;
class Timer;

// Moves the theme of a root widget's window to a new one in a short animation
// on the runtime clock: every frame installs a theme between the two, and the
// end installs the new theme itself, for the stock controls of the application too.
class NolkThemeTransition final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDuration {200};
    static constexpr std::chrono::milliseconds kFrameInterval {16};

    explicit NolkThemeTransition(QWidget *root);
    ~NolkThemeTransition() override;

    // The first theme is installed at once; a later one is animated to from
    // whatever is on screen, also in the middle of another change.
    void animateTo(std::shared_ptr<const NolkTheme> theme);

    std::shared_ptr<const NolkTheme> target() const { return m_to; }
    std::shared_ptr<const NolkTheme> shown() const { return m_shown; }
    bool isRunning() const;

private:
    void step();
    void show(std::shared_ptr<const NolkTheme> theme);

    QPointer<QWidget> m_root;
    std::unique_ptr<Timer> m_timer;
    std::shared_ptr<const NolkTheme> m_from;
    std::shared_ptr<const NolkTheme> m_to;
    std::shared_ptr<const NolkTheme> m_shown;
    std::chrono::milliseconds m_startedAt {0};
};

} // namespace nolk
