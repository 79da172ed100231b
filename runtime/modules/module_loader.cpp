#include "runtime/modules/module_loader.h"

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

constexpr auto kModuleTag = u"Module";

struct ModuleRegistry {
    std::mutex mutex;
    // Keyed by path and entry; a failure is kept as null so that it is logged once.
    QHash<QString, void *> entries;
    QString folderOverride;
};

ModuleRegistry &moduleRegistry()
{
    static auto *const registry = new ModuleRegistry;
    return *registry;
}

// The folder libruntime.so was loaded from, wherever the program was started.
QString runtimeFolder()
{
    Dl_info info {};
    if (dladdr(reinterpret_cast<void *>(&moduleEntry), &info) == 0 || !info.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalPath();
}

QString moduleLoaderError()
{
    const char *error = dlerror();
    return error ? QString::fromLocal8Bit(error) : u"unknown error"_s;
}

} // namespace

void *moduleEntry(const char *fileName, const char *entryName)
{
    ModuleRegistry &registry = moduleRegistry();
    const std::lock_guard lock(registry.mutex);
    // Found once: every secret, player and camera question asks, often on the UI thread.
    static const QString ownFolder = runtimeFolder();
    const QString folder = registry.folderOverride.isEmpty() ? ownFolder : registry.folderOverride;
    const QString path = folder + u'/' + QString::fromLatin1(fileName);
    const QString key = path + u':' + QString::fromLatin1(entryName);
    if (const auto known = registry.entries.constFind(key); known != registry.entries.cend())
        return known.value();

    void *entry = nullptr;
    // Never closed: the factories' objects and their Qt types outlive any caller.
    if (void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
        entry = dlsym(handle, entryName);
        if (!entry)
            Log::warning(kModuleTag, u"no entry in "_s + path + u": "_s + moduleLoaderError());
    } else {
        Log::warning(kModuleTag, u"cannot load "_s + path + u": "_s + moduleLoaderError());
    }
    registry.entries.insert(key, entry);
    return entry;
}

void setModuleFolderForTesting(QString folder)
{
    {
        ModuleRegistry &registry = moduleRegistry();
        const std::lock_guard lock(registry.mutex);
        registry.folderOverride = std::move(folder);
    }
    static bool pending = false;
    TestHooks::onResetOnce(pending, [] {
        ModuleRegistry &registry = moduleRegistry();
        const std::lock_guard lock(registry.mutex);
        registry.folderOverride.clear();
    });
}

} // namespace nolk
