#include "adapters/PageBodyText.h"

#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "core/BigBuffers.h"
#include "core/MediaType.h"

namespace hx {

namespace {

// How far into the body a <meta> charset declaration is looked for.
constexpr qsizetype kSniffBytes = 4096;

// The charset a Content-Type value declares; empty when it declares none
// that can be read.
QByteArray DeclaredCharset(const QByteArray& contentType) {
    const std::optional<std::string> charset = CharsetParameter(
        std::string_view(contentType.constData(), std::size_t(contentType.size())));
    return charset ? QByteArray::fromStdString(*charset) : QByteArray();
}

bool IsLabelChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == ':';
}

// A charset declared in a <meta> tag near the top: <meta charset="x"> or
// <meta http-equiv="Content-Type" content="text/html; charset=x">.
QByteArray MetaCharset(QByteArrayView head) {
    const QByteArray lower = head.toByteArray().toLower();
    qsizetype from = 0;
    while (true) {
        const qsizetype tag = lower.indexOf("<meta", from);
        if (tag < 0) return {};
        qsizetype end = lower.indexOf('>', tag);
        if (end < 0) end = lower.size();
        qsizetype at = lower.indexOf("charset", tag);
        while (at >= 0 && at < end) {
            qsizetype i = at + 7;
            while (i < end &&
                   (lower[i] == ' ' || lower[i] == '\t' || lower[i] == '\n' || lower[i] == '\r'))
                ++i;
            if (i < end && lower[i] == '=') {
                ++i;
                while (i < end && (lower[i] == ' ' || lower[i] == '"' || lower[i] == '\'')) ++i;
                const qsizetype start = i;
                while (i < end && IsLabelChar(lower[i])) ++i;
                if (i > start) return lower.mid(start, i - start);
            }
            at = lower.indexOf("charset", at + 7);
        }
        from = end;
    }
}

// A decoder for a charset label, or none for an unknown label. Labels are
// read the way browsers read them: Shift_JIS means Microsoft's superset,
// Latin-1 and ASCII mean Windows-1252.
std::unique_ptr<QStringDecoder> DecoderForLabel(QByteArray label, bool fromMeta) {
    label = label.trimmed().toLower();
    if (label.isEmpty()) return nullptr;
    static const std::array<const char*, 4> kUtf8 = {"utf-8", "utf8", "unicode-1-1-utf-8",
                                                     "x-unicode20utf8"};
    static const std::array<const char*, 9> kShiftJis = {"shift_jis",   "shift-jis", "sjis",
                                                         "x-sjis",      "ms_kanji",  "csshiftjis",
                                                         "windows-31j", "cp932",     "ms932"};
    static const std::array<const char*, 10> kWindows1252 = {
        "iso-8859-1", "iso8859-1", "latin1",       "l1",       "us-ascii",
        "ascii",      "cp1252",    "windows-1252", "x-cp1252", "cp819"};
    auto in = [&label](const auto& names) {
        return std::any_of(names.begin(), names.end(),
                           [&label](const char* name) { return label == name; });
    };
    // A <meta> that could be read as ASCII cannot really mean UTF-16.
    if (in(kUtf8) || (fromMeta && label.startsWith("utf-16"))) {
        return std::make_unique<QStringDecoder>(QStringConverter::Utf8);
    }
    const char* name = label.constData();
    if (in(kShiftJis))
        name = "windows-31j";
    else if (in(kWindows1252))
        name = "windows-1252";
    else if (label == "x-euc-jp")
        name = "euc-jp";
    auto decoder = std::make_unique<QStringDecoder>(name);
    if (!decoder->isValid() && std::strcmp(name, "windows-31j") == 0)
        decoder = std::make_unique<QStringDecoder>("Shift_JIS");
    if (!decoder->isValid()) return nullptr;
    return decoder;
}

std::unique_ptr<QStringDecoder> DecoderForBom(QByteArrayView head) {
    if (head.startsWith("\xEF\xBB\xBF"))
        return std::make_unique<QStringDecoder>(QStringConverter::Utf8);
    if (head.startsWith("\xFF\xFE"))
        return std::make_unique<QStringDecoder>(QStringConverter::Utf16LE);
    if (head.startsWith("\xFE\xFF"))
        return std::make_unique<QStringDecoder>(QStringConverter::Utf16BE);
    return nullptr;
}

// Bytes decoded at a time while text is asked for: enough for a chunk with
// room to spare, little enough to leave the rest for the worker.
constexpr std::size_t kDecodeSlice = 16384;

bool IsUtf8Decoder(const QStringDecoder& decoder) {
    return QByteArrayView(decoder.name()) == QByteArrayView("UTF-8");
}

bool IsContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

PageBodyText::PageBodyText() = default;
PageBodyText::~PageBodyText() = default;

void PageBodyText::Begin(const QByteArray& contentType, qint64 expectedBytes) {
    Clear();
    contentType_ = contentType;
    // Made once rather than grown by copying; a compressed body grows on.
    if (expectedBytes > 0)
        bytes_ = SharedBigBuffers().Take(static_cast<std::size_t>(expectedBytes));
}

void PageBodyText::Append(QByteArrayView bytes) {
    bytes_.append(bytes.data(), static_cast<std::size_t>(bytes.size()));
}

void PageBodyText::Finish() { ChooseDecoderIfReady(true); }

void PageBodyText::DecodeAtLeast(qsizetype units) {
    ChooseDecoderIfReady(false);
    if (!decoder_) return;
    while (text_.size() - readOffset_ < units && decodedUpTo_ < bytes_.size()) {
        if (readOffset_ > 0) {
            text_.remove(0, readOffset_);
            readOffset_ = 0;
        }
        std::size_t end = std::min(bytes_.size(), decodedUpTo_ + kDecodeSlice);
        if (utf8AsIs_) {
            // Cut before the first byte of a character, so that the decoder
            // holds nothing back and the rest can be taken as it is.
            std::size_t cut = end;
            while (cut > decodedUpTo_ && cut < bytes_.size() && IsContinuationByte(bytes_[cut]))
                --cut;
            if (cut > decodedUpTo_) end = cut;
            const QByteArrayView slice(bytes_.data() + decodedUpTo_, qsizetype(end - decodedUpTo_));
            if (!slice.isValidUtf8() || (end < bytes_.size() && IsContinuationByte(bytes_[end])))
                utf8AsIs_ = false;
        }
        text_ += decoder_->decode(
            QByteArrayView(bytes_.data() + decodedUpTo_, qsizetype(end - decodedUpTo_)));
        decodedUpTo_ = end;
    }
}

QString PageBodyText::TakeChunk(int size) {
    DecodeAtLeast(qsizetype(std::max(size, 0)) + 1);
    const qsizetype left = text_.size() - readOffset_;
    if (left <= 0) {
        Clear();
        return {};
    }
    if (size <= 0) return {};
    qsizetype count = std::min<qsizetype>(size, left);
    // Never end a piece between the two halves of a surrogate pair.
    if (count < left && text_.at(readOffset_ + count - 1).isHighSurrogate())
        count = count > 1 ? count - 1 : 2;
    QString chunk = text_.mid(readOffset_, count);
    readOffset_ += count;
    return chunk;
}

QString PageBodyText::TakeRest() {
    DecodeAtLeast(std::numeric_limits<qsizetype>::max());
    QString rest = std::exchange(text_, {});
    // In place: no fresh memory to fill, as a copy of megabytes would need.
    rest.remove(0, std::min(readOffset_, rest.size()));
    Clear();
    return rest;
}

PageBodyRest PageBodyText::TakeRestUndecoded() {
    ChooseDecoderIfReady(false);
    PageBodyRest rest;
    if (decoder_) {
        rest.decoded_ = std::exchange(text_, {});
        rest.decoded_.remove(0, std::min(readOffset_, rest.decoded_.size()));
        rest.decoder_ = decoder_;
        rest.bytes_ = std::move(bytes_);
        rest.from_ = decodedUpTo_;
        rest.utf8AsIs_ = utf8AsIs_;
    }
    Clear();
    return rest;
}

void PageBodyText::Clear() {
    contentType_.clear();
    decoder_.reset();
    utf8AsIs_ = false;
    SharedBigBuffers().Keep(std::move(bytes_));
    bytes_.clear();
    decodedUpTo_ = 0;
    text_.clear();
    readOffset_ = 0;
}

void PageBodyText::ChooseDecoderIfReady(bool bodyEnded) {
    if (decoder_) return;
    decoder_ = DecoderForLabel(DeclaredCharset(contentType_), false);
    if (!decoder_) {
        if (!bodyEnded && bytes_.size() < std::size_t(kSniffBytes)) return;
        const QByteArrayView head(bytes_.data(), std::min(qsizetype(bytes_.size()), kSniffBytes));
        decoder_ = DecoderForBom(head);
        if (!decoder_) decoder_ = DecoderForLabel(MetaCharset(head), true);
        if (!decoder_) decoder_ = std::make_unique<QStringDecoder>(QStringConverter::Utf8);
    }
    utf8AsIs_ = IsUtf8Decoder(*decoder_);
}

}  // namespace hx
