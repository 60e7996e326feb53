#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>

class QStringDecoder;

namespace hx {

// The text of a page body, decoded while its bytes arrive, with the charset
// the page declares: the Content-Type header, else a byte-order mark, else a
// <meta> near the top; without any of them, UTF-8. Handed out in pieces that
// never split a character.
class PageBodyText {
  public:
    PageBodyText();
    ~PageBodyText();

    // Starts a new body; `contentType` is its Content-Type header value.
    void Begin(const QByteArray& contentType);
    void Append(QByteArrayView bytes);
    // The body has ended: decodes what was held back for the charset choice.
    void Finish();
    // The next piece, at most `size` characters; the empty text once all is
    // handed out, which also lets the text go.
    QString TakeChunk(int size);
    // Everything not yet handed out, moved out whole (no copy of the text),
    // and the text let go.
    QString TakeRest();
    void Clear();

  private:
    // Picks the decoder once the charset can be told (or the body has ended)
    // and decodes what was held back for the choice.
    void ChooseDecoderIfReady(bool bodyEnded);

    QByteArray contentType_;
    QByteArray heldBack_;  // bytes received before the charset was known
    std::unique_ptr<QStringDecoder> decoder_;
    QString text_;
    qsizetype readOffset_ = 0;  // how much of text_ has been handed out
};

}  // namespace hx
