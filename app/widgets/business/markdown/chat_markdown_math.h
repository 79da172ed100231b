#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtGui/QTextObjectInterface>

class QTextCursor;
class QTextCharFormat;
class QTextDocument;

namespace nolk {

// Inserts a formula at the cursor in the format of the text around it: an
// object of the document that KaTeX's layout paints once it is ready (the
// source until then), centred on the line, in the format's colour and at its
// size; a formula that does not parse shows its source dimmed to alpha 0.72.
// A formula with nothing but spaces between its delimiters is its source.
// The object copies as its source. pixelSize is the text's size.
void insertChatMarkdownFormula(QTextCursor &cursor, const QString &raw, const QString &content,
                               const QTextCharFormat &format, qreal pixelSize);

// Paints the formulas of one document, which owns it (see insertChatMarkdownFormula).
class ChatMarkdownFormulaObject final : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    explicit ChatMarkdownFormulaObject(QObject *parent);
    QSizeF intrinsicSize(QTextDocument *document, int position, const QTextFormat &format) override;
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *document, int position,
                    const QTextFormat &format) override;

private:
    static qreal emOf(const QTextFormat &format);
};

// Whether the formula at this position of the document shows KaTeX's
// layout (false while it is laid out, and for its source as the fallback).
bool chatMarkdownFormulaShowsLayout(const QTextDocument &document, int position);

} // namespace nolk
