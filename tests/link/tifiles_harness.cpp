// Reads a .8xp file back with libtifiles2 and sums its data section.
#include "link/tifiles_harness.h"

#include <fstream>
#include <iterator>

#ifdef QUORVEX_HAVE_TIFILES
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// Allocations made between these two calls are not reported as leaks. Without the sanitizer both
// macros expand to nothing, so the reader below can use them unconditionally.
#define QUORVEX_LSAN_DISABLE() __lsan_disable()
#define QUORVEX_LSAN_ENABLE() __lsan_enable()
#else
#define QUORVEX_LSAN_DISABLE()
#define QUORVEX_LSAN_ENABLE()
#endif
// The library's C headers use the C keyword restrict.
#define restrict __restrict
#include <tifiles.h>
#undef restrict

namespace {

// 8 bytes of signature, 3 of tail and 42 of comment make 53, or 0x35.
constexpr std::size_t TiSectionLengthAt = 0x35; // after signature, tail and comment
constexpr std::size_t TiSectionAt = 0x37;

// A file that cannot be opened yields an empty vector, which tiReadBack reports as a file of 0
// bytes shorter than a header.
std::vector<uint8_t> tiFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace
#endif

// The length and checksum are worked out from the raw bytes before the library is involved, so its
// result can be compared with an independent one. Both early returns come before the library is
// initialised and have nothing to release.
TiReadBack tiReadBack(const std::string& path)
{
    TiReadBack result;
#ifndef QUORVEX_HAVE_TIFILES
    (void)path;
    result.error = "built without libtifiles2: apt-get install -y libtifiles-dev pkg-config, then configure again";
    return result;
#else
    const std::vector<uint8_t> bytes = tiFileBytes(path);
    // The smallest size accepted is 57 bytes: the 55 up to the section and the 2 of the checksum.
    if (bytes.size() < TiSectionAt + 2) {
        result.error = "file of " + std::to_string(bytes.size()) + " bytes is shorter than a header";
        return result;
    }
    const std::size_t sectionLength = bytes[TiSectionLengthAt] | bytes[TiSectionLengthAt + 1] << 8;
    // The size must match exactly. With a 22-byte section, that is 55 + 22 + 2 = 79 bytes. This
    // also keeps the summing loop inside the vector.
    if (TiSectionAt + sectionLength + 2 != bytes.size()) {
        result.error =
            "data section of " + std::to_string(sectionLength) + " bytes does not end 2 bytes before the file's end";
        return result;
    }
    // The sum is cut to 16 bits after each byte, so it wraps at 65536 like the stored checksum.
    uint16_t sum = 0;
    for (std::size_t i = TiSectionAt; i < TiSectionAt + sectionLength; i++)
        sum = static_cast<uint16_t>(sum + bytes[i]);
    const uint16_t stored = static_cast<uint16_t>(bytes[bytes.size() - 2] | bytes[bytes.size() - 1] << 8);

    tifiles_library_init();
    FileContent* content = tifiles_content_create_regular(CALC_TI83P);
    const int status = tifiles_file_read_regular(path.c_str(), content);
    // The order of the checks matters: entries[0] is touched only after the read succeeded and
    // exactly one entry was counted.
    if (status != 0) {
        result.error = "tifiles_file_read_regular failed with " + std::to_string(status);
    } else if (content->model != CALC_TI83P) {
        result.error = "read as model " + std::to_string(content->model) + ", not the TI-83 Plus";
    } else if (content->num_entries != 1) {
        result.error = "file holds " + std::to_string(content->num_entries) + " variables, not 1";
    } else if (content->stored_checksum != sum || stored != sum) {
        result.error = "stored checksum " + std::to_string(stored) +
                       " (library: " + std::to_string(content->stored_checksum) + "), sum of the data section " +
                       std::to_string(sum);
    } else {
        // The entry belongs to content, so every field is copied into the result before content is
        // deleted below.
        const VarEntry* entry = content->entries[0];
        result.ok = true;
        result.comment = content->comment;
        result.name = entry->name;
        result.type = entry->type;
        result.attr = entry->attr;
        result.version = entry->version;
        result.data.assign(entry->data, entry->data + entry->size);
    }
    tifiles_content_delete_regular(content);
    tifiles_library_exit();
    return result;
#endif
}

// Unlike tiReadBack, this makes no checks on the raw bytes; acceptance rests on the library's
// status and on there being a single block.
TiFlashReadBack tiReadFlash(const std::string& path)
{
    TiFlashReadBack result;
#ifndef QUORVEX_HAVE_TIFILES
    (void)path;
    result.error = "built without libtifiles2: apt-get install -y libtifiles-dev pkg-config, then configure again";
    return result;
#else
    tifiles_library_init();
    FlashContent* content = tifiles_content_create_flash(CALC_TI83P);
    // The library's Flash reader leaks a table of the pages for every file
    // it reads (rabbitsign's files too): not a fault of the file.
    QUORVEX_LSAN_DISABLE();
    // Only this call is exempt from leak checking, so leaks in the rest of the function are still
    // reported.
    const int status = tifiles_file_read_flash(path.c_str(), content);
    QUORVEX_LSAN_ENABLE();
    if (status != 0) {
        result.error = "tifiles_file_read_flash failed with " + std::to_string(status);
    } else if (content->next) {
        result.error = "the file holds more than one Flash block";
    } else {
        result.ok = true;
        result.name = content->name;
        result.deviceType = content->device_type;
        result.dataType = content->data_type;
        result.revisionMajor = content->revision_major;
        result.revisionMinor = content->revision_minor;
        // Pages keep the order in which the library lists them. Their bytes are copied, since the
        // delete below releases the originals.
        for (unsigned i = 0; i < content->num_pages; i++) {
            const FlashPage* page = content->pages[i];
            result.pages.push_back({page->page, page->addr, std::vector<uint8_t>(page->data, page->data + page->size)});
        }
    }
    tifiles_content_delete_flash(content);
    tifiles_library_exit();
    return result;
#endif
}
