/*
 * Checks that stripPlainTextSourceIcons cuts source-icon tags out of a text, in any letter case
 * and across line breaks. Each input also runs through a regular expression with the same rule, so
 * the function must agree with both the written result and the pattern.
 */
#include "app/utils/source_icon_tags.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QString>

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

TEST(SourceIconTagsTest, ACopiedOrSpokenTextLosesEachTagUpToItsFirstSelfClose)
{
    struct Case {
        QString input;
        QString expected;
    };
    // A "/>" inside quotes ends the tag too, which leaves the rest of the attribute behind. A
    // hyphen after the name ends the word, so source-icon-x is cut, while a letter or an
    // underscore makes it a longer name that stays.
    const std::vector<Case> cases {
        {u"a<source-icon id=\"1\"/>b"_s, u"ab"_s},
        {u"你好<source-icon id=\"1\"\n/>世界"_s, u"你好世界"_s},
        {u" <source-icon a=\"b\"/> <SOURCE-ICON/> "_s, u"   "_s},
        {u"a<source-icon x=\">\" />b<Source-Icon/>c"_s, u"abc"_s},
        // To the first "/>", quotes or not.
        {u"a<source-icon t=\"/>\"/>b"_s, u"a\"/>b"_s},
        {u"a<source-icon id=1>b/>c"_s, u"ac"_s},
        // Not a tag: a longer name, or no "/>" after it.
        {u"a<source-iconx/>b"_s, u"a<source-iconx/>b"_s},
        {u"a<source-icon_1/>b"_s, u"a<source-icon_1/>b"_s},
        {u"a<source-icon id=1>b"_s, u"a<source-icon id=1>b"_s},
        {u"a<source-icon/>b<source-icon"_s, u"ab<source-icon"_s},
        {u"<source-icon-x/>"_s, QString()},
        {u"plain"_s, u"plain"_s},
        {QString(), QString()},
    };
    // What the copy and read-aloud texts always took out.
    static const QRegularExpression tag(u"<source-icon\\b[\\s\\S]*?\\/>"_s, QRegularExpression::CaseInsensitiveOption);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        EXPECT_EQ(stripPlainTextSourceIcons(c.input), c.expected);
        // QString::remove changes the string in place, so it works on a copy of the const input.
        EXPECT_EQ(stripPlainTextSourceIcons(c.input), QString(c.input).remove(tag));
    }
}

} // namespace
} // namespace nolk::test
