#pragma once

#include <QtCore/QJsonObject>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace nolk {

// One labelled value of a diagnostic card, selectable, with a copy button
// when it has a copy action.
struct DevKvRow {
    QString label;
    std::optional<QString> value;
    QString placeholder;
    std::function<void()> copy;
};

// A rounded, bordered card: the title, then its rows between dividers. The
// copy buttons are named "dev-copy-" + the row's label.
class DevKvCard final : public QWidget {
    Q_OBJECT
public:
    // Wide rows put the label beside the value, in a column of that width.
    DevKvCard(const QString &title, const QList<DevKvRow> &rows, std::optional<int> labelWidth = std::nullopt,
              QWidget *parent = nullptr);
};

// `object` as JSON, compact or indented by two spaces.
QString devJsonText(const QJsonObject &object, bool indented);

// Puts the trimmed value on the clipboard, or toasts `emptyMessage` when it is blank.
void devCopyValue(QWidget *context, const QString &value, const QString &emptyMessage);
// The text of the row labelled `label` among `page`'s cards; none without one.
std::optional<QString> devKvShownText(const QWidget *page, const QString &label);

// A value as its row shows it: the placeholder for none or blank.
QString devKvShownValue(const DevKvRow &row);

} // namespace nolk
