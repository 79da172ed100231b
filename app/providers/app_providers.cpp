#include "app/providers/app_providers.h"

#include "app/network/accept_language.h"

namespace nolk {

const AsyncNotifierProvider<MeetingListFirstPageNotifier> meetingListFirstPageProvider {
    QStringLiteral("meetingListFirstPageProvider")};

QString initialLocaleTag()
{
    return AcceptLanguage::current();
}

} // namespace nolk
