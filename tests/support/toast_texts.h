#pragma once

#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_toast.h"

#include <QtCore/QStringList>

namespace nolk::test {

// The messages of the toasts on screen, oldest first.
inline QStringList toastTextsOnScreen()
{
    QStringList texts;
    for (NolkToast *toast : nolkToastsOnScreen())
        texts.append(toast->messageText()->text());
    return texts;
}

} // namespace nolk::test
