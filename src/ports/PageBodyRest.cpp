#include "ports/PageBodyRest.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringDecoder>
#include <cstring>
#include <string_view>

#include "core/Utf8Check.h"

namespace hx {

namespace {

void AppendAsUtf8(std::string& utf8, QStringView text) {
    const QByteArray bytes = text.toUtf8();
    utf8.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

std::size_t PageBodyRest::SizeHint() const {
    const std::size_t raw = bytes_.size() - from_;
    return 3 * static_cast<std::size_t>(decoded_.size()) + (utf8AsIs_ ? raw : 2 * raw);
}

void PageBodyRest::AppendUtf8To(std::string& utf8) {
    const std::string_view raw = std::string_view(bytes_).substr(from_);
    if (utf8AsIs_ && IsValidUtf8(raw)) {
        // Valid UTF-8 decodes to itself: the bytes are the text.
        AppendAsUtf8(utf8, decoded_);
        utf8.append(raw);
    } else {
        // Joined before the conversion, so that a surrogate pair split
        // between the two parts still makes one character.
        QString text = std::exchange(decoded_, {});
        if (decoder_ && !raw.empty())
            text += decoder_->decode(QByteArrayView(raw.data(), qsizetype(raw.size())));
        AppendAsUtf8(utf8, text);
    }
    *this = PageBodyRest();
}

bool PageBodyRest::BytesAreText(std::string_view head) const {
    if (!utf8AsIs_) return false;
    const QByteArray decoded = decoded_.toUtf8();
    const auto size = static_cast<std::size_t>(decoded.size());
    // The bytes before from_ are what was decoded: the head handed out, then
    // the decoded text not yet handed out. A byte-order mark the decoder
    // dropped makes them differ.
    if (from_ != head.size() + size) return false;
    if (std::memcmp(bytes_.data(), head.data(), head.size()) != 0) return false;
    if (std::memcmp(bytes_.data() + head.size(), decoded.constData(), size) != 0) return false;
    return IsValidUtf8(std::string_view(bytes_).substr(from_));
}

std::optional<std::string> PageBodyRest::TakeBytesIfTextAfter(std::string_view head) {
    if (!BytesAreText(head)) return std::nullopt;
    std::string whole = std::move(bytes_);
    *this = PageBodyRest();
    return whole;
}

}  // namespace hx
