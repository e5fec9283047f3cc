// The 8xk output format: the linked pages as a signed Flash application.
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>

#include "link/link.h"
#include "link/ti8xk.h"

namespace {

// The TIFL header's date: SOURCE_DATE_EPOCH's day when it is set (for
// builds that must repeat exactly), else today's.
Link8xkDate link8xkToday()
{
    std::time_t now = std::time(nullptr);
    std::tm day{};
    // An empty variable counts as unset.
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
        // Text that does not start with a number gives 0, which is 1 January 1970.
        now = static_cast<std::time_t>(std::strtoll(epoch, nullptr, 10));
        // UTC, so that the same value gives the same day in every time zone; today's date below is
        // the local one.
        gmtime_r(&now, &day);
    } else {
        localtime_r(&now, &day);
    }
    // tm counts years from 1900 and months from 0, while link8xkTifl writes the numbers as they
    // are.
    return {day.tm_year + 1900, day.tm_mon + 1, day.tm_mday};
}

// A page's bytes from $4000 to the end of its image, gaps filled.
std::vector<uint8_t> link8xkPage(const LinkImage& image, uint8_t fill)
{
    // The image must not start below LinkPageStart, as the difference is the number of fill bytes:
    // a start of $4010 gives 16 of them.
    std::vector<uint8_t> page(image.start - LinkPageStart, fill);
    page.insert(page.end(), image.bytes.begin(), image.bytes.end());
    return page;
}

} // namespace

void link8xkCheckOptions(const LinkOptions& options, LinkDiag& diag)
{
    const LinkFormatRow* format = linkChosenFormat(options);
    // Without a chosen format there is nothing to compare with, so no warning is given.
    if (!format || format->id == LinkFormatId::Ti8xk)
        return;
    const struct {
        bool given;
        const char* name;
    } given[] = {{options.revision.has_value(), "--revision"},
                 {options.build.has_value(), "--build"},
                 {options.splash, "--splash"},
                 {!options.keyFile.empty(), "--key"},
                 {options.addPage, "--add-page"},
                 {!options.settings.branches.empty(), "--branch"}};
    for (const auto& option : given)
        if (option.given)
            linkReport(diag, LinkSeverity::Warning, LinkProgramName,
                       "%s is an option of the 8xk format: ignored for %s", option.name, format->name);
}

// Works in steps: read the key, check the placed sections, choose the header's values, lay out
// full pages and hand them to link8xkBuild. It returns false after reporting an error, and out is
// assigned only on success.
bool linkWrite8xk(const LinkResult& result, const LinkOptions& options, std::string& out, LinkDiag& diag)
{
    // app.key will point into this object, so it has to live until link8xkBuild has returned.
    std::optional<RabinKey> key;
    if (!options.keyFile.empty()) {
        // Parses text that is already in options; the file's name serves only for the message.
        RabinKeyRead read = rabinReadKey(options.keyText);
        if (!read.key) {
            linkReport(diag, LinkSeverity::Error, options.keyFile, "not a Rabin key file (n, p, q): %s",
                       read.error.c_str());
            return false;
        }
        key = std::move(read.key);
    }

    const LinkImage& zero = result.image;
    const bool ownHeader =
        zero.start == LinkPageStart && zero.bytes.size() >= 2 && zero.bytes[0] == 0x80 && zero.bytes[1] == 0x0F;
    // diag may hold errors from earlier steps, so the tests below compare with this count instead
    // of with zero.
    const std::size_t before = diag.errors;
    std::map<int32_t, std::size_t> atPageStart; // bank -> a section at $4000, for messages
    int32_t lastBank = 0;
    for (std::size_t s = 0; s < result.sections.size(); ++s) {
        // Sections that put no bytes in the file, such as reserved RAM, are free to lie anywhere.
        const LinkSection& section = result.sections[s];
        if (!section.placed || !section.carriesData || section.size == 0)
            continue;
        const std::string& where = result.objects[section.object].name;
        // 64 bits wide, so that a section near the top of the address space cannot wrap round to a
        // small end.
        const uint64_t end = uint64_t{section.address} + section.size;
        if (section.bank < 0 && (section.address < LinkPageStart || end > LinkPageStart + LinkPageSize))
            linkReport(diag, LinkSeverity::Error, where,
                       "%s at %s-%s lies outside the Flash page window $4000-$7FFF: an app cannot carry "
                       "initialised data in RAM; reserve RAM with a section of a RAM kind (bss, savescreen, ...) "
                       "and fill it when the app runs",
                       linkSectionName(result, s).c_str(), linkHex(section.address).c_str(),
                       linkHex(static_cast<uint32_t>(end - 1)).c_str());
        else if (section.bank < 0 && !ownHeader && section.address < Link8xkStart)
            linkReport(diag, LinkSeverity::Error, where,
                       "%s at %s overlaps the application header that the linker writes at $4000-$407F: page 0's "
                       "sections start at $4080 (or the source writes its own header, 80 0F at $4000)",
                       linkSectionName(result, s).c_str(), linkHex(section.address).c_str());
        // An unbanked section has a negative bank and leaves the value alone, so lastBank is never
        // below 0.
        lastBank = std::max(lastBank, section.bank);
        if (section.address == LinkPageStart)
            atPageStart.try_emplace(link8xkPageOf(section.address, section.bank), s);
    }
    std::map<int32_t, const LinkImage*> images;
    for (const LinkImage& page : result.pages)
        images[page.bank] = &page;
    // Every bank up to the last needs an image, because the loop that builds the pages
    // dereferences images[bank] and operator[] would supply a null pointer for a gap.
    for (int32_t bank = 1; bank <= lastBank; ++bank)
        if (!images.count(bank))
            linkReport(diag, LinkSeverity::Error, LinkProgramName,
                       "page %d holds no section, but page %d does: an app's pages follow each other from page 0; "
                       "give a section bank[%d] or number the banks without a gap",
                       bank, lastBank, bank);
    // Reported only when nothing else went wrong, as an earlier error may already explain the
    // empty page.
    if (zero.empty() && diag.errors == before) {
        linkReport(diag, LinkSeverity::Error, LinkProgramName,
                   "no section holds bytes on page 0: an app needs code at $%04X, where the calculator starts it",
                   Link8xkStart);
        return false;
    }
    if (diag.errors != before)
        return false;

    Link8xkApp app;
    app.ownHeader = ownHeader;
    if (ownHeader) {
        const struct {
            bool given;
            const char* name;
        } given[] = {{options.programName.has_value(), "--name"},
                     {options.revision.has_value(), "--revision"},
                     {options.build.has_value(), "--build"},
                     {options.splash, "--splash"}};
        for (const auto& option : given)
            if (option.given)
                linkReport(diag, LinkSeverity::Warning, LinkProgramName,
                           "%s is ignored: page 0 begins with the source's own application header", option.name);
    } else {
        app.name = options.programName ? *options.programName : link8xkNameFromPath(options.output);
        if (options.output.empty() && !options.programName)
            app.name = "A"; // nothing is written: any valid name
        // Only a name derived from the output path is rejected here, with a hint to choose one. An
        // invalid name given by the user goes on to link8xkBuild, which reports it.
        if (std::string error = link8xkCheckName(app.name); !error.empty() && !options.programName) {
            linkReport(diag, LinkSeverity::Error, LinkProgramName,
                       "%s; the name comes from the output's name: choose one with -n NAME", error.c_str());
            return false;
        }
        app.revision = options.revision.value_or(Link8xkDefaultRevision);
        app.build = options.build.value_or(Link8xkDefaultBuild);
        app.splash = options.splash;
        // Lower starts were rejected above, so a difference means that the first section lies
        // beyond $4080 and fill bytes come before it.
        if (zero.start != Link8xkStart)
            linkReport(diag, LinkSeverity::Warning, LinkProgramName,
                       "page 0's first section starts at %s: the calculator starts the app at $%04X, which holds "
                       "the fill byte $%02X",
                       linkHex(zero.start).c_str(), Link8xkStart, result.settings.fill);
    }
    app.addPage = options.addPage;
    app.key = key ? &*key : nullptr;
    app.date = link8xkToday();

    const uint8_t fill = result.settings.fill;
    LinkImage first = zero;
    // Both inserts go to the front, so the gap is added first and the header's place ends up
    // before it. A start of $4090 gets 16 fill bytes, then 128 zeros: $90 bytes, which moves the
    // start to $4000.
    if (!ownHeader && first.start > LinkPageStart) {
        first.bytes.insert(first.bytes.begin(), first.start - Link8xkStart, fill);
        first.bytes.insert(first.bytes.begin(), Link8xkHeaderSize, 0); // the header's place
        first.start = LinkPageStart;
    }
    app.pages.push_back(link8xkPage(first, fill));
    for (int32_t bank = 1; bank <= lastBank; ++bank)
        app.pages.push_back(link8xkPage(*images[bank], fill));
    // link8xkBuild wants every page but the last to be full. The last keeps its true length,
    // because the signature goes right after its bytes.
    for (std::size_t k = 0; k + 1 < app.pages.size(); ++k)
        app.pages[k].resize(Link8xkPageSize, fill);

    const Link8xkResult built = link8xkBuild(app);
    // The text is passed as an argument, not as the format, so a percent sign in an application's
    // name is printed as it stands.
    for (const Link8xkNote& note : built.warnings)
        linkReport(diag, LinkSeverity::Warning, LinkProgramName, "%s", note.text.c_str());
    for (const Link8xkNote& note : built.errors) {
        // An error on a later page is laid to the object whose section starts that page, which
        // suits the rule about a page's first byte. Errors on page 0 or on the whole app name the
        // linker instead.
        auto section = atPageStart.find(note.page);
        const std::string& where = note.page > 0 && section != atPageStart.end()
                                       ? result.objects[result.sections[section->second].object].name
                                       : std::string(LinkProgramName);
        linkReport(diag, LinkSeverity::Error, where, "%s", note.text.c_str());
    }
    if (!built.ok())
        return false;
    out = built.file;
    return true;
}
