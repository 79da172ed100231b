#include "app/models/rich_text/rich_text_runs.h"

#include <algorithm>

namespace nolk {

void RichTextRuns::append(QStringView part, int form)
{
    if (part.isEmpty())
        return;
    text += part;
    if (!runs.isEmpty() && runs.last().form == form)
        runs.last().length += int(part.size());
    else
        runs.append({int(part.size()), form});
}

RichTextDelta RichTextRuns::slice(qsizetype offset, qsizetype length) const
{
    RichTextDelta slice;
    const qsizetype end = std::min(text.size(), offset + length);
    qsizetype at = 0;
    for (const Run &run : runs) {
        const qsizetype from = std::max(offset, at);
        const qsizetype to = std::min(end, at + run.length);
        if (from < to) {
            const QVariantMap &attributes = forms.value(run.form);
            // Equal forms at two indexes still make one run.
            if (!slice.isEmpty() && slice.last().attributes == attributes)
                slice.last().text += QStringView(text).mid(from, to - from);
            else
                slice.append({text.mid(from, to - from), attributes});
        }
        at += run.length;
        if (at >= end)
            break;
    }
    return slice;
}

} // namespace nolk
