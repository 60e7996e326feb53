#pragma once

#include <QString>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

class QStringDecoder;

namespace hx {

// The part of a page body that was not handed out as text, to be turned into
// UTF-8 on any thread: what was decoded already, then the bytes not yet
// decoded, with the decoder that goes on where it stopped. A body in valid
// UTF-8 is taken as it is, without decoding.
class PageBodyRest {
  public:
    PageBodyRest() = default;
    // A rest that is decoded already.
    explicit PageBodyRest(QString decoded) : decoded_(std::move(decoded)) {}

    // About how many bytes of UTF-8 the rest gives.
    std::size_t SizeHint() const;
    // Appends the rest in UTF-8 to `utf8`; the rest is used up.
    void AppendUtf8To(std::string& utf8);
    // The body's bytes, taken over whole, when they are exactly `head`
    // (UTF-8, the text handed out before this rest) followed by the rest in
    // UTF-8, as they are for a page in UTF-8; the rest is then used up.
    // Otherwise nothing, and the rest stays as it was.
    std::optional<std::string> TakeBytesIfTextAfter(std::string_view head);

  private:
    friend class PageBodyText;

    // The bytes hold `head` then the rest, in valid UTF-8.
    bool BytesAreText(std::string_view head) const;

    QString decoded_;
    std::shared_ptr<QStringDecoder> decoder_;
    std::string bytes_;
    std::size_t from_ = 0;   // bytes_ before here have been decoded
    bool utf8AsIs_ = false;  // the decoder is UTF-8 and has nothing held back
};

}  // namespace hx
