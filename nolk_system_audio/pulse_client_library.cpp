#include "nolk_system_audio/pulse_client_library.h"

#include "nolk_system_audio/system_audio_log_tag.h"
#include "runtime/log/log.h"

#include <dlfcn.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr char kPulseClientSoname[] = "libpulse.so.0";

template<typename Function>
bool resolvePulseFunction(void *handle, const char *name, Function &slot)
{
    void *symbol = dlsym(handle, name);
    if (!symbol)
        return false;
    slot = reinterpret_cast<Function>(symbol);
    return true;
}

const PulseClientLibrary *openPulseClientLibrary()
{
    const auto unusable = [](const char *reason) -> const PulseClientLibrary * {
        Log::warning(kSystemAudioLogTag,
                     u"[NolkDesktop] system audio is off: the sound server's client library cannot be used: "_s
                         + QString::fromLocal8Bit(reason ? reason : "unknown reason"));
        return nullptr;
    };
    void *handle = dlopen(kPulseClientSoname, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return unusable(dlerror());
    auto *library = new PulseClientLibrary;
#define NOLK_PULSE_CLIENT_RESOLVE(name) &&resolvePulseFunction(handle, #name, library->name)
    const bool complete = true NOLK_PULSE_CLIENT_FUNCTIONS(NOLK_PULSE_CLIENT_RESOLVE);
#undef NOLK_PULSE_CLIENT_RESOLVE
    if (complete)
        return library;
    // The loader's text names the first function missing; nothing was called in the library yet.
    const QByteArray reason(dlerror());
    delete library;
    dlclose(handle);
    return unusable(reason.constData());
}

} // namespace

const PulseClientLibrary *pulseClientLibrary()
{
    // Never closed or freed: a capture's loop thread may still be in it at exit.
    static const PulseClientLibrary *const library = openPulseClientLibrary();
    return library;
}

} // namespace nolk
