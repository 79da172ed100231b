#include "runtime/modules/module_loader.h"

#include "runtime/log/log.h"
#include "runtime/modules/relocation_pages.h"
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
    QHash<QString, const ModuleAbi *> tables;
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
    if (dladdr(reinterpret_cast<void *>(&moduleTable), &info) == 0 || !info.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalPath();
}

QString moduleLoaderError()
{
    const char *error = dlerror();
    return error ? QString::fromLocal8Bit(error) : u"unknown error"_s;
}

QString describeModuleAbi(const ModuleAbi &abi)
{
    return u"version "_s + QString::number(abi.version) + u" ("_s + QString::number(abi.tableSize) + u"-byte table)"_s;
}

// The library's table when the entry gives one of this build's version and size.
const ModuleAbi *checkedModuleTable(const QString &path, const ModuleIdentity &module, void *entry,
                                    const ModuleAbi *(*open)(void *entry))
{
    const ModuleAbi *table = open(entry);
    if (!table) {
        Log::warning(kModuleTag, u"no table from "_s + path + u": its entry returned none"_s);
        return nullptr;
    }
    if (table->version != module.abi.version || table->tableSize != module.abi.tableSize) {
        Log::warning(kModuleTag,
                     u"cannot use "_s + path + u": its table is "_s + describeModuleAbi(*table)
                         + u", this build needs "_s + describeModuleAbi(module.abi));
        return nullptr;
    }
    return table;
}

} // namespace

const ModuleAbi *moduleTable(const ModuleIdentity &module, const ModuleAbi *(*open)(void *entry))
{
    ModuleRegistry &registry = moduleRegistry();
    const std::lock_guard lock(registry.mutex);
    // Found once: every secret, player and camera question asks, often on the UI thread.
    static const QString ownFolder = runtimeFolder();
    const QString folder = registry.folderOverride.isEmpty() ? ownFolder : registry.folderOverride;
    const QString path = folder + u'/' + QString::fromLatin1(module.fileName);
    const QString key = path + u':' + QString::fromLatin1(module.entryName);
    if (const auto known = registry.tables.constFind(key); known != registry.tables.cend())
        return known.value();

    const ModuleAbi *table = nullptr;
    // Never closed: the factories' objects and their Qt types outlive any caller.
    if (void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
        // Bound now: its relocation tables, and those of any library it brought, are done with.
        (void)releaseLoadedRelocationPages();
        if (void *entry = dlsym(handle, module.entryName))
            table = checkedModuleTable(path, module, entry, open);
        else
            Log::warning(kModuleTag, u"no entry in "_s + path + u": "_s + moduleLoaderError());
    } else {
        Log::warning(kModuleTag, u"cannot load "_s + path + u": "_s + moduleLoaderError());
    }
    registry.tables.insert(key, table);
    return table;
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
