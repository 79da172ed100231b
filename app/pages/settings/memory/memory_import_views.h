#pragma once

#include "app/widgets/base/nolk_pressable.h"

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <functional>

namespace nolk {

class NolkDesktopDialogPanel;
class NolkVoiceRecordingSheet;

// The object names tests and UI automation find the import's controls by.
inline constexpr QStringView kMemoryImportPanelKey = u"memory-import-panel";
inline constexpr QStringView kMemoryImportSourceKey = u"memory-import-source-"; // + file, voice, paste
inline constexpr QStringView kMemoryImportOverlayKey = u"memory-import-overlay-"; // + file, paste, processing, voice
inline constexpr QStringView kMemoryImportPasteFieldKey = u"memory-import-paste-field";
inline constexpr QStringView kMemoryImportChipKey = u"memory-import-chip-"; // + new, duplicate, sensitive
inline constexpr QStringView kMemoryImportListKey = u"memory-import-list";
inline constexpr QStringView kMemoryImportConfirmKey = u"memory-import-confirm";
inline constexpr QStringView kMemoryImportAddMoreKey = u"memory-import-add-more";
inline constexpr QStringView kMemoryImportEmptyPreviewKey = u"memory-import-empty-preview";
inline constexpr QStringView kMemoryImportEmptyFilterKey = u"memory-import-empty-filter";

// One source of the import: icon, title over description, and a chevron, on a
// card. Without an action it is inert and announced as unavailable.
class MemoryImportSourceTile final : public NolkPressable {
    Q_OBJECT
public:
    MemoryImportSourceTile(QString title, QString description, QString iconAsset, std::function<void()> onTap,
                           QWidget *parent = nullptr);

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;
};

// The layer of the file, text and processing overlays over the whole settings
// page: the scrim colour, the panel centred inside the page gutter. Esc runs
// `onEscape`; the keyboard stays inside the layer.
QWidget *buildMemoryImportOverlayShell(NolkDesktopDialogPanel *panel, QWidget *context, std::function<void()> onEscape);

} // namespace nolk

namespace nolk {

// The recording sheet laid over the whole page without a scrim, with the same
// keyboard rules.
QWidget *buildMemoryImportVoiceLayer(NolkVoiceRecordingSheet *sheet, std::function<void()> onEscape);

} // namespace nolk
