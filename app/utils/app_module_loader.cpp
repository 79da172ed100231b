/*
 * Opens a library from the folder of the code itself, looks up its entry symbol and remembers the
 * result, found or not, in one registry behind a mutex. Tests can point the lookup at another
 * folder until their reset.
 */
#include "app/utils/app_module_loader.h"

#include "runtime/log/log.h"
#include "runtime/testing/test_hooks.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>

#include <dlfcn.h>
#include <mutex>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

constexpr auto kAppModuleTag = u"AppModule";

struct AppModuleRegistry {
    std::mutex mutex;
    // Keyed by path and entry; a failure is kept as null so that it is logged once.
    QHash<QString, void *> entries;
    QString folderOverride;
};

AppModuleRegistry &appModuleRegistry()
{
    // Never freed, so a call made while other statics are being destroyed still finds a live mutex
    // and map.
    static auto *const registry = new AppModuleRegistry;
    return *registry;
}

// The folder libapp_core.so was loaded from, wherever the program was started.
QString appCoreFolder()
{
    Dl_info info {};
    if (dladdr(reinterpret_cast<void *>(&appModuleEntry), &info) == 0 || !info.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalPath();
}

QString appModuleLoaderError()
{
    // dlerror() clears the message as it returns it, so this runs once, right after the failed
    // call.
    const char *error = dlerror();
    return error ? QString::fromLocal8Bit(error) : u"unknown error"_s;
}

} // namespace

void *appModuleEntry(const char *fileName, const char *entryName)
{
    AppModuleRegistry &registry = appModuleRegistry();
    // Held through dlopen, so two threads cannot both load a module. The mutex is not recursive: a
    // library's static initialisers must not call back into this function.
    const std::lock_guard lock(registry.mutex);
    const QString folder = registry.folderOverride.isEmpty() ? appCoreFolder() : registry.folderOverride;
    const QString path = folder + u'/' + QString::fromLatin1(fileName);
    const QString key = path + u':' + QString::fromLatin1(entryName);
    // A kept null counts as known too, so a failed load is not tried again.
    if (const auto known = registry.entries.constFind(key); known != registry.entries.cend())
        return known.value();

    void *entry = nullptr;
    // Never closed: the factories' objects and their Qt types outlive any caller.
    if (void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
        entry = dlsym(handle, entryName);
        if (!entry)
            Log::warning(kAppModuleTag, u"no entry in "_s + path + u": "_s + appModuleLoaderError());
    } else {
        Log::warning(kAppModuleTag, u"cannot load "_s + path + u": "_s + appModuleLoaderError());
    }
    registry.entries.insert(key, entry);
    return entry;
}

void setAppModuleFolderForTesting(QString folder)
{
    {
        AppModuleRegistry &registry = appModuleRegistry();
        const std::lock_guard lock(registry.mutex);
        registry.folderOverride = std::move(folder);
    }
    static bool pending = false;
    TestHooks::onResetOnce(pending, [] {
        AppModuleRegistry &registry = appModuleRegistry();
        const std::lock_guard lock(registry.mutex);
        // The kept entries can stay: their keys begin with the folder, so results from the test
        // folder do not answer for the real one.
        registry.folderOverride.clear();
    });
}

} // namespace nolk
