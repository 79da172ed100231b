#include "app/services/core/desktop_toast_presenter.h"

#include "runtime/log/log.h"

#include <QtCore/QString>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

class LoggingToastPresenter final : public DesktopToastPresenter {
public:
    void showToast(QObject *, const QString &message, std::optional<DesktopToastTone>) override
    {
        Log::info(u"Toast", message);
    }
};

} // namespace

std::shared_ptr<DesktopToastPresenter> DesktopToastPresenter::createDefault()
{
    return std::make_shared<LoggingToastPresenter>();
}

} // namespace nolk
