#include "tests/unit/localization/test_catalogue.h"

#include "app/generated/intl/message_keys.h"
#include "app/generated/intl/messages_all.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

#include <span>

using namespace Qt::StringLiterals;

namespace nolk::test {

QString catalogueDataDir()
{
    return QString::fromUtf8(NOLK_L10N_DATA_DIR);
}

QString templateOf(int key)
{
    const QString slots[] = {u"{0}"_s, u"{1}"_s, u"{2}"_s};
    const auto args = std::span<const QString>(slots).first(size_t(intl::messageArgumentCount(key)));
    return intl::lookupMessage(u"<zh_CN>"_s, key, args);
}

void writeDataFiles(const QString &dir, const QList<std::pair<QString, QString>> &files)
{
    for (const auto &[path, content] : files) {
        const QString full = QDir(dir).filePath(path);
        QDir().mkpath(QFileInfo(full).absolutePath());
        QFile file(full);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << full.toStdString();
        file.write(content.toUtf8());
    }
}

QString readText(const QuotedText &row)
{
    if (row.getter)
        return (S::current().*row.getter)();
    const int key = intl::messageKeyIndex(QString::fromLatin1(row.key));
    EXPECT_GE(key, 0) << "no such key";
    return intl::lookupMessage(QString(), key, {});
}

TestCatalogue::TestCatalogue(const QString &localeName, const QList<std::pair<QString, QString>> &texts)
    : m_localeName(localeName.toStdU16String())
{
    for (const auto &[name, text] : texts) {
        const int key = intl::messageKeyIndex(name);
        if (key < 0) {
            ADD_FAILURE() << "no such key: " << name.toStdString();
            continue;
        }
        const auto first = quint32(m_pieces.size());
        qsizetype at = 0;
        auto addLiteral = [&](qsizetype end) {
            if (end <= at)
                return;
            const QString piece = text.mid(at, end - at);
            m_pieces.push_back({quint32(m_pool.size()), quint16(piece.size()), -1});
            m_pool += piece.toStdU16String();
        };
        for (qsizetype i = 0; i + 2 < text.size(); ++i) {
            if (text[i] == u'{' && text[i + 1].isDigit() && text[i + 2] == u'}') {
                addLiteral(i);
                m_pieces.push_back({0, 0, qint16(text[i + 1].digitValue())});
                at = i + 3;
                i += 2;
            }
        }
        addLiteral(text.size());
        m_messages.push_back({quint16(key), quint16(m_pieces.size() - first), first});
    }
    m_compiled = {m_localeName.c_str(),         m_pool.c_str(),  qsizetype(m_pool.size()),  m_messages.data(),
                  qsizetype(m_messages.size()), m_pieces.data(), qsizetype(m_pieces.size())};
}

} // namespace nolk::test
