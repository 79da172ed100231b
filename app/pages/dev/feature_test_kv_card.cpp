/*
 * Formats and displays labelled diagnostic values. The card constructor passes its rows through
 * devKvShownValue() to settle what a missing or blank value looks like, and names the resulting
 * text widgets after their labels. devKvShownText() later finds a text by that name, so the name
 * prefix and the label are the contract between the two. The JSON and clipboard helpers hold no
 * state, and callers can use them without building a card.
 */
#include "app/pages/dev/feature_test_kv_card.h"

#include "app/generated/l10n/l10n.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_selectable_text.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_toast.h"

#include <QtCore/QJsonDocument>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {

QString devJsonText(const QJsonObject &object, bool indented)
{
    QByteArray text = QJsonDocument(object).toJson(indented ? QJsonDocument::Indented : QJsonDocument::Compact);
    if (indented) {
        // Qt indents by four spaces: halve the leading run of every line.
        QList<QByteArray> lines = text.split('\n');
        // Line breaks inside JSON strings are escaped, so splitting on newlines cannot cut a value
        // in two. Counting the leading blanks alone leaves spaces inside values as they are: a key
        // two levels deep has eight blanks, loses four and keeps four.
        for (QByteArray &line : lines) {
            qsizetype blanks = 0;
            while (blanks < line.size() && line[blanks] == ' ')
                ++blanks;
            line.remove(0, blanks / 2);
        }
        // Trimming drops the newline that Qt puts after the indented form.
        text = lines.join('\n').trimmed();
    }
    return QString::fromUtf8(text);
}

void devCopyValue(QWidget *context, const QString &value, const QString &emptyMessage)
{
    // The same trimmed text decides blankness and goes to the clipboard, so a value of spaces
    // gives the warning and leaves the clipboard as it was.
    const QString text = value.trimmed();
    if (text.isEmpty()) {
        showNolkToast(context, emptyMessage, NolkToastOptions {.tone = NolkTone::warning});
        return;
    }
    QGuiApplication::clipboard()->setText(text);
    showNolkToast(context, S::current().devCopied());
}

std::optional<QString> devKvShownText(const QWidget *page, const QString &label)
{
    // The search goes through nested children and returns one match, so labels need to be unique
    // within a page for the answer to be definite.
    const auto *value = page->findChild<NolkSelectableText *>(u"dev-value-"_s + label);
    return value ? std::optional(value->text()) : std::nullopt;
}

QString devKvShownValue(const DevKvRow &row)
{
    if (!row.value || row.value->trimmed().isEmpty())
        return row.placeholder.isEmpty() ? S::current().devValueEmpty() : row.placeholder;
    return *row.value;
}

DevKvCard::DevKvCard(const QString &title, const QList<DevKvRow> &rows, std::optional<int> labelWidth, QWidget *parent)
    : QWidget(parent)
{
    setAccessibleName(title);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *heading = new NolkText(title, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::semibold);
    heading->setHeading(true);
    column->addWidget(heading);
    for (const DevKvRow &row : rows) {
        auto *divider = new QFrame;
        divider->setFrameShape(QFrame::HLine);
        divider->setFixedHeight(1);
        column->addWidget(divider);
        auto *line = new QHBoxLayout;
        line->setSpacing(8);
        // The cast gives both branches the common type QBoxLayout, since the two layout pointers
        // do not convert to each other.
        auto *texts = labelWidth ? static_cast<QBoxLayout *>(new QHBoxLayout) : new QVBoxLayout;
        texts->setSpacing(labelWidth ? 8 : 2);
        auto *label = labelWidth
            ? new NolkText(row.label, NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::regular)
            : new NolkText(row.label, NolkTextVariant::caption, NolkTextTone::primary, NolkTextWeight::semibold);
        if (labelWidth)
            label->setFixedWidth(*labelWidth);
        texts->addWidget(label, 0, Qt::AlignTop);
        // In wide rows a present value is trimmed and passed on without the placeholder, so a
        // present but blank one shows the general empty text. An absent value still gets the row's
        // placeholder. Narrow rows show the value untrimmed.
        const QString shown = labelWidth && row.value ? devKvShownValue({row.label, row.value->trimmed(), {}, {}})
                                                      : devKvShownValue(row);
        auto *value
            = new NolkSelectableText(shown, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::regular);
        value->setObjectName(u"dev-value-"_s + row.label);
        value->setLineHeight(1.4);
        value->setAccessibleName(row.label);
        texts->addWidget(value, 1);
        line->addLayout(texts, 1);
        // An empty std::function tests false, so a row without an action gets no button.
        if (row.copy) {
            auto *copy = new NolkIconButton(u"assets/icons/nolk/copy.svg"_s, S::current().devCopy() + u' ' + row.label);
            copy->setObjectName(u"dev-copy-"_s + row.label);
            copy->setToolTip(S::current().devCopy());
            copy->setFocusPolicy(Qt::StrongFocus);
            copy->setOnPressed(row.copy);
            line->addWidget(copy, 0, Qt::AlignTop);
        }
        column->addLayout(line);
    }
    auto *card = new NolkSurface(NolkSurfaceVariant::outline, body);
    card->setPadding(QMargins(16, 12, 16, 12));
    card->setBorderRadius(12);
    outer->addWidget(card);
}

} // namespace nolk
