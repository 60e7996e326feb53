#include "store/ProfileFile.h"

#include <vector>

#include "core/FileAccess.h"

namespace hx {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    }
    return true;
}

enum class LineKind { Other, Section, Entry };

// One line of the file, with offsets into the whole content so that a write
// can splice without touching anything else.
struct Line {
    std::size_t begin = 0;
    std::size_t contentEnd = 0;  // before the line end
    std::size_t end = 0;         // after the line end
    LineKind kind = LineKind::Other;
    std::string_view name;       // section name or key
    std::size_t valueBegin = 0;  // entries: after "=" and the blanks that follow
};

Line ClassifyLine(std::string_view content, std::size_t begin, std::size_t contentEnd,
                  std::size_t end) {
    Line line;
    line.begin = begin;
    line.contentEnd = contentEnd;
    line.end = end;
    std::size_t textBegin = begin;
    if (begin == 0 && content.substr(0, kByteOrderMark.size()) == kByteOrderMark &&
        contentEnd >= kByteOrderMark.size()) {
        textBegin = kByteOrderMark.size();
    }
    std::string_view text = content.substr(textBegin, contentEnd - textBegin);
    std::string_view trimmed = TrimBlanks(text);
    if (trimmed.empty() || trimmed.front() == ';') return line;
    if (trimmed.front() == '[') {
        std::string_view inner = trimmed.substr(1);
        inner = inner.substr(0, inner.find(']'));
        line.kind = LineKind::Section;
        line.name = TrimBlanks(inner);
        return line;
    }
    std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) return line;
    line.kind = LineKind::Entry;
    line.name = TrimBlanks(text.substr(0, equals));
    std::size_t valueBegin = textBegin + equals + 1;
    while (valueBegin < contentEnd && IsBlank(content[valueBegin])) ++valueBegin;
    line.valueBegin = valueBegin;
    return line;
}

std::vector<Line> SplitLines(std::string_view content) {
    std::vector<Line> lines;
    std::size_t begin = 0;
    while (begin < content.size()) {
        std::size_t contentEnd = content.find_first_of("\r\n", begin);
        std::size_t end;
        if (contentEnd == std::string_view::npos) {
            contentEnd = end = content.size();
        } else if (content[contentEnd] == '\r' && contentEnd + 1 < content.size() &&
                   content[contentEnd + 1] == '\n') {
            end = contentEnd + 2;
        } else {
            end = contentEnd + 1;
        }
        lines.push_back(ClassifyLine(content, begin, contentEnd, end));
        begin = end;
    }
    return lines;
}

std::string StoredValue(std::string_view content, const Line& line) {
    std::string_view value = content.substr(line.valueBegin, line.contentEnd - line.valueBegin);
    while (!value.empty() && IsBlank(value.back())) value.remove_suffix(1);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
}

// A line break would end the entry and start a line of its own.
std::string OnOneLine(std::string_view value) {
    std::string text(value);
    for (char& c : text) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return text;
}

std::string EntryText(std::string_view key, std::string_view value) {
    std::string text(key);
    text += '=';
    text += OnOneLine(value);
    return text;
}

}  // namespace

std::optional<std::string> FindProfileValue(std::string_view content, std::string_view section,
                                            std::string_view key) {
    bool inSection = false;
    for (const Line& line : SplitLines(content)) {
        if (line.kind == LineKind::Section) {
            inSection = SameName(line.name, section);
        } else if (line.kind == LineKind::Entry && inSection && SameName(line.name, key)) {
            return StoredValue(content, line);
        }
    }
    return std::nullopt;
}

std::string SetProfileValue(std::string_view content, std::string_view section,
                            std::string_view key, std::string_view value) {
    const std::vector<Line> lines = SplitLines(content);
    const Line* anchor = nullptr;  // last entry (or the header) of the first such section
    bool inSection = false;
    bool inFirstSection = false;
    for (const Line& line : lines) {
        if (line.kind == LineKind::Section) {
            inSection = SameName(line.name, section);
            inFirstSection = inSection && anchor == nullptr;
            if (inFirstSection) anchor = &line;
        } else if (line.kind == LineKind::Entry && inSection) {
            if (SameName(line.name, key)) {
                // Replace the value where it stands: the key as written and the
                // blanks after "=" stay.
                std::string result(content.substr(0, line.valueBegin));
                result += OnOneLine(value);
                result += content.substr(line.contentEnd);
                return result;
            }
            if (inFirstSection) anchor = &line;
        }
    }

    std::string result;
    result.reserve(content.size() + section.size() + key.size() + value.size() + 8);
    if (anchor != nullptr) {
        result.append(content.substr(0, anchor->end));
        if (anchor->contentEnd == anchor->end) result += "\r\n";  // last line without an end
        result += EntryText(key, value) + "\r\n";
        result.append(content.substr(anchor->end));
        return result;
    }
    result.append(content);
    if (!result.empty() && result.back() != '\n' && result.back() != '\r') result += "\r\n";
    result += "[";
    result += section;
    result += "]\r\n";
    result += EntryText(key, value) + "\r\n";
    return result;
}

std::optional<std::string> ReadProfileString(const std::filesystem::path& path,
                                             std::string_view section, std::string_view key) {
    FileContent file = ReadWholeFile(path);
    if (file.status != FileContent::Status::Loaded) return std::nullopt;
    return FindProfileValue(file.bytes, section, key);
}

IoResult WriteProfileString(const std::filesystem::path& path, std::string_view section,
                            std::string_view key, std::string_view value) {
    FileContent file = ReadWholeFile(path);
    // What could not be read would be lost by a rewrite.
    if (file.status == FileContent::Status::Failed) return IoResult::Failure(file.error);
    std::string updated = SetProfileValue(file.bytes, section, key, value);
    if (file.status == FileContent::Status::Loaded && updated == file.bytes) {
        return IoResult::Success();
    }
    return ReplaceFile(path, updated);
}

}  // namespace hx
