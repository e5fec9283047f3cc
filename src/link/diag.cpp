// The linker's messages: one funnel, and the ways they name things.
#include <cstdarg>
#include <cstdio>

#include "link/link.h"

namespace {

// Most texts fit here; longer ones (long names) are formatted again at size.
constexpr std::size_t LinkMessageSize = 256;

// Formats into a stack buffer first and goes to the heap only when the text does not fit. The
// first vsnprintf uses up args, so the second pass needs the copy taken before it, and each return
// path must end that copy.
std::string linkVFormat(const char* format, va_list args)
{
    char text[LinkMessageSize];
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(text, sizeof text, format, args);
    if (length < 0) {
        va_end(again);
        // A negative length is a formatting failure: the bare format string still tells the reader
        // something.
        return format;
    }
    // The length leaves out the terminating NUL, so 255 characters fit in the 256 bytes and 256 do
    // not.
    if (static_cast<std::size_t>(length) < sizeof text) {
        va_end(again);
        return std::string(text, static_cast<std::size_t>(length));
    }
    std::string long_(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(long_.data(), long_.size(), format, again);
    va_end(again);
    long_.pop_back();
    return long_;
}

} // namespace

// Only an Error raises the count that makes the link fail; warnings and hints are just stored, in
// the order reported.
void linkReport(LinkDiag& diag, LinkSeverity severity, const std::string& where, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    diag.messages.push_back({severity, where, linkVFormat(format, args)});
    va_end(args);
    if (severity == LinkSeverity::Error)
        ++diag.errors;
}

std::string linkMessageLine(const LinkMessage& message)
{
    const char* label = message.severity == LinkSeverity::Error     ? ": error: "
                        : message.severity == LinkSeverity::Warning ? ": warning: "
                                                                    : ": hint: ";
    return message.where + label + message.text;
}

std::string linkFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = linkVFormat(format, args);
    va_end(args);
    return text;
}

// Pads to four digits but never cuts: 16 gives $0010, 0x12345 gives $12345.
std::string linkHex(uint32_t value)
{
    return linkFormat("$%04X", value);
}

std::string linkSectionName(const LinkResult& result, std::size_t s)
{
    const LinkSection& section = result.sections[s];
    std::string name = linkFormat("%s section %u (%s, %u byte%s)", result.objects[section.object].name.c_str(),
                                  section.index, objKindName(section.kind), section.size, section.size == 1 ? "" : "s");
    if (!section.firstLabel.empty())
        name += ", first label '" + objShowName(section.firstLabel) + "'";
    return name;
}
