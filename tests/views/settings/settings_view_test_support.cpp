#include "tests/views/settings/settings_view_test_support.h"

#include "app/services/audio/playback/settings_preview_audio.h"
#include "app/theme/nolk_theme_context.h"
#include "tests/support/coro_wait.h"

#include <QtWidgets/QVBoxLayout>

namespace nolk::test {

std::unique_ptr<QWidget> makeSettingsTestWindow(QSize size)
{
    auto window = std::make_unique<QWidget>();
    window->resize(size);
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    NolkThemeScope::install(window.get(), NolkTheme::cached(Brightness::Light, NolkThemeStyle::classic));
    window->show();
    return window;
}

void waitForSoundPreviewsReleased()
{
    // A step of nothing queued behind them ends after the last; a release of
    // its own would settle twice more, after every case.
    waitFor(SettingsPreviewAudioCoordinator::instance().runSerial([]() -> QCoro::Task<> { co_return; }));
}

} // namespace nolk::test
