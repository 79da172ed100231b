#include "app/providers/app_providers.h"

#include "app/network/chain/accept_language.h"

namespace nolk {

QString initialLocaleTag()
{
    return AcceptLanguage::current();
}

} // namespace nolk
