/*
 * Checks a signed TI-83 Plus application file with outside tools. appCheck has rabbitsign verify
 * the file, reads it back through libtifiles2, joins the pages into one image, then has rabbitsign
 * sign that image afresh and compares the two files byte for byte. The first step that fails puts
 * its reason in the result's error and ends the check. Scratch files with fixed names go into the
 * current directory, so two checks must not run in one directory at once.
 */
#include "link/appcheck.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "link/tifiles_harness.h"
#include "parser/z80_harness.h"

namespace {

// Bytes 12 to 15 of the file hold the date, which may differ between two signings.
constexpr std::size_t TiflDateAt = 0x0C, TiflDateSize = 4;

// A file that cannot be opened gives an empty string.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces output with what the command wrote to both streams. Returns its exit status, or -1 if
// the shell did not exit normally.
int run(const std::string& command, std::string& output)
{
    const int raw = std::system((command + " > appcheck.out 2>&1").c_str());
    output = readAll("appcheck.out");
    std::filesystem::remove("appcheck.out");
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

} // namespace

std::optional<std::filesystem::path> appKeyPath()
{
    const std::filesystem::path key =
        std::filesystem::path(QUORVEX_TEST_DATA) / ".." / ".." / "shared" / "keys" / "0104.key";
    if (std::filesystem::exists(key))
        return std::filesystem::canonical(key);
    return std::nullopt;
}

// An empty keyFile selects the shared key. Pages read before a failure stay in the result.
AppCheck appCheck(const std::string& path, const std::string& keyFile)
{
    AppCheck check;
    const std::optional<std::filesystem::path> key =
        keyFile.empty() ? appKeyPath() : std::optional<std::filesystem::path>(std::filesystem::absolute(keyFile));
    const std::optional<std::filesystem::path> rabbitsign = z80FindOnPath("rabbitsign");
    if (!key || !rabbitsign) {
        check.error = !key ? "no key file 0104.key in the shared folder"
                           : "rabbitsign is not on PATH: apt-get install -y rabbitsign";
        return check;
    }
    const std::string tool = "'" + rabbitsign->string() + "' -k '" + key->string() + "'";
    std::string output;
    // Any output counts as a failure, even with status 0.
    if (int status = run(tool + " -c '" + path + "'", output); status != 0 || !output.empty()) {
        check.error = "rabbitsign -c: status " + std::to_string(status) + ": " + output;
        return check;
    }

    const TiFlashReadBack back = tiReadFlash(path);
    if (!back.ok) {
        check.error = "libtifiles2: " + back.error;
        return check;
    }
    if (back.deviceType != 0x73 || back.dataType != 0x24) {
        check.error = "libtifiles2: device " + std::to_string(back.deviceType) + ", type " +
                      std::to_string(back.dataType) + ": not a TI-83 Plus application";
        return check;
    }
    std::vector<uint8_t> image;
    for (std::size_t k = 0; k < back.pages.size(); ++k) {
        const TiFlashPage& page = back.pages[k];
        // Pages must count up from 0 without gaps, and each but the last must be full, or joining
        // them would shift the bytes that follow.
        if (page.page != static_cast<int>(k) || page.address != 0x4000 ||
            (k + 1 < back.pages.size() && page.bytes.size() != 0x4000)) {
            check.error = "libtifiles2: page " + std::to_string(k) + " read as page " + std::to_string(page.page) +
                          " at " + std::to_string(page.address) + " with " + std::to_string(page.bytes.size()) +
                          " bytes";
            return check;
        }
        image.insert(image.end(), page.bytes.begin(), page.bytes.end());
        check.pages.push_back(page.bytes);
    }
    check.name = back.name;

    // The signed bytes end where the master field's length says.
    if (image.size() < 6) {
        // Bytes 2 to 5 are read next and must exist.
        check.error = "the app is shorter than its master field";
        return check;
    }
    // The length is big-endian and leaves out the field's own 6 bytes: 00 00 40 00 gives 16384 + 6
    // = 16390. Widening first keeps the shift by 24 out of int.
    const std::size_t length =
        6 + (std::size_t{image[2]} << 24 | std::size_t{image[3]} << 16 | std::size_t{image[4]} << 8 | image[5]);
    if (length > image.size()) {
        check.error = "the master field's length runs past the app's bytes";
        return check;
    }
    {
        // The block closes the stream, so the bytes are on file before rabbitsign reads them.
        std::ofstream unsignedImage("appcheck.bin", std::ios::binary);
        unsignedImage.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(length));
    }
    const int status = run(tool + " -b -t 8xk -g -o appcheck.8xk appcheck.bin", output);
    // Read and removed before the status is looked at, so a failed run leaves no files behind.
    std::string reference = readAll("appcheck.8xk"), mine = readAll(path);
    std::filesystem::remove("appcheck.bin");
    std::filesystem::remove("appcheck.8xk");
    if (status != 0) {
        check.error = "rabbitsign -g: status " + std::to_string(status) + ": " + output;
        return check;
    }
    // Files of different sizes are left alone, as they fail the comparison anyway.
    if (mine.size() > TiflDateAt + TiflDateSize && reference.size() == mine.size())
        for (std::size_t i = TiflDateAt; i < TiflDateAt + TiflDateSize; ++i)
            reference[i] = mine[i];
    if (reference != mine) {
        // If one file is the start of the other, this ends at the shorter one's size.
        std::size_t at = 0;
        while (at < mine.size() && at < reference.size() && mine[at] == reference[at])
            ++at;
        check.error = "rabbitsign -g wrote another file: " + std::to_string(reference.size()) + " bytes against " +
                      std::to_string(mine.size()) + ", first difference at byte " + std::to_string(at);
    }
    return check;
}
