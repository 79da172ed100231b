#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace nolk {

enum class DesktopFileType { any, custom };

struct DesktopPickFilesRequest {
    DesktopFileType type = DesktopFileType::any;
    // Extensions without the dot; used with the custom type.
    std::optional<QStringList> allowedExtensions;
    bool allowMultiple = false;
    // None lets the platform choose.
    std::optional<QString> initialDirectory;
};

struct DesktopPickedFile {
    QString name;
    QString path;
};

// The picked files, in the picker's order.
struct DesktopFilePickerResult {
    QList<DesktopPickedFile> files;
    QStringList paths() const;
};

// Every file choice of the application opens here, in the folder the user
// last picked from (in any feature, across restarts).
class DesktopFilePicker final {
public:
    struct Options {
        DesktopFileType type = DesktopFileType::any;
        std::optional<QStringList> allowedExtensions;
        bool allowMultiple = false;
    };

    // None when the user cancels.
    [[nodiscard]] static QCoro::Task<std::optional<DesktopFilePickerResult>> pickFiles(Options options);

    // The dialog step: the views' file dialog unless a test replaces it.
    using Dialog = std::function<QCoro::Task<std::optional<DesktopFilePickerResult>>(DesktopPickFilesRequest)>;
    static void setDialogForTesting(Dialog dialog);
};

// The remembered folder, shared by every engine.
class DesktopFilePickerPrefs final {
public:
    // The remembered folder when it still exists; a stale value stays stored.
    [[nodiscard]] static QCoro::Task<std::optional<QString>> readInitialDirectory();
    // Remembers the folder of the first path whose folder exists.
    [[nodiscard]] static QCoro::Task<> rememberPickedPaths(QList<std::optional<QString>> paths);

    static constexpr QStringView kLastOpenDirectoryKey = u"desktop.file_picker.last_open_directory";
};

} // namespace nolk
