#include "tools/l10n_gen/l10n_conventions.h"

using namespace Qt::StringLiterals;

namespace nolk::l10n_gen {
namespace {

QString where(const Message &message)
{
    return u"%1:%2: %3"_s.arg(message.file).arg(message.line).arg(message.key);
}

bool isThaiDigit(QChar c)
{
    return c.unicode() >= 0x0E50 && c.unicode() <= 0x0E59;
}

// A printable ASCII character other than the blank: part of a Latin token.
bool isLatinTokenChar(QChar c)
{
    return c.unicode() > 0x20 && c.unicode() < 0x7F;
}

// Thai sentences end without a full stop; a dot stands only in "ชม.", in an
// ellipsis of three or more dots, and inside a token such as "a.txt" or "1.5".
bool fullStopAllowed(QStringView text, qsizetype at)
{
    if (text.first(at).endsWith(u"ชม"))
        return true;
    qsizetype start = at;
    while (start > 0 && text[start - 1] == u'.')
        --start;
    qsizetype end = at + 1;
    while (end < text.size() && text[end] == u'.')
        ++end;
    if (end - start >= 3)
        return true;
    return end - start == 1 && at > 0 && end < text.size() && isLatinTokenChar(text[at - 1])
        && isLatinTokenChar(text[end]);
}

} // namespace

void checkThaiConventions(const LocaleTable &table, Diagnostics &diagnostics)
{
    for (const Message &message : table.messages) {
        const QStringView text = message.text;
        for (qsizetype at = 0; at < text.size(); ++at) {
            if (isThaiDigit(text[at])) {
                diagnostics.errors.append(
                    u"%1 has the Thai digit %2; Thai texts write Western digits"_s.arg(where(message)).arg(text[at]));
                break;
            }
            if (text[at] == u'.' && !fullStopAllowed(text, at)) {
                diagnostics.errors.append(
                    u"%1 has a full stop; Thai texts end sentences without one (only \"ชม.\" and \"...\" keep the dot)"_s
                        .arg(where(message)));
                break;
            }
        }
    }
}

} // namespace nolk::l10n_gen
