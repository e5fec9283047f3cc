// Makes the workload of bench/sign.sh in a folder: a Flash application of
// four pages as the linker's input (app.asm including page0.bin to
// page3.bin) and as the unsigned image rabbitsign signs (app.bin: the
// header the linker writes, then the same pages). Then times the linker's
// signing and writing of that image in this process:
//
//   bench_gensign DIR RUNS
//
// prints "pages BYTES build_ms_median".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "link/ti8xk.h"

namespace {

constexpr std::size_t GenPages = 4;
constexpr std::size_t GenLastPageBytes = 12000;
constexpr const char* GenName = "BENCH";

void genWrite(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_gensign DIR RUNS\n");
        return 2;
    }
    const std::string dir = argv[1];
    const int runs = std::max(1, std::atoi(argv[2]));

    Link8xkApp app;
    app.name = GenName;
    uint32_t state = 12345; // a fixed pseudo-random sequence: the same files every time
    std::string source = "; " + std::to_string(GenPages) + " pages for bench/sign.sh\n";
    std::vector<uint8_t> image = link8xkHeader(GenName, Link8xkDefaultRevision, Link8xkDefaultBuild, false, GenPages);
    for (std::size_t k = 0; k < GenPages; ++k) {
        const std::size_t size = k == 0              ? Link8xkPageSize - Link8xkHeaderSize
                                 : k + 1 == GenPages ? GenLastPageBytes
                                                     : Link8xkPageSize;
        std::vector<uint8_t> bytes(size);
        for (uint8_t& b : bytes) {
            state = state * 1103515245u + 12345u;
            b = static_cast<uint8_t>(state >> 16);
        }
        bytes[0] = 0x00; // no page begins with $FF
        const std::string file = "page" + std::to_string(k) + ".bin";
        genWrite(dir + "/" + file, bytes);
        source += "\tsection \"page" + std::to_string(k) + "\", code" +
                  (k ? ", bank[" + std::to_string(k) + "]" : std::string()) + "\n\tincbin \"" + file + "\"\n";
        image.insert(image.end(), bytes.begin(), bytes.end());
    }
    std::ofstream(dir + "/app.asm") << source;
    genWrite(dir + "/app.bin", image);

    for (std::size_t at = 0; at < image.size(); at += Link8xkPageSize)
        app.pages.emplace_back(image.begin() + static_cast<std::ptrdiff_t>(at),
                               image.begin() +
                                   static_cast<std::ptrdiff_t>(std::min(image.size(), at + Link8xkPageSize)));
    std::vector<double> times;
    std::size_t written = 0;
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        const Link8xkResult result = link8xkBuild(app);
        const auto end = std::chrono::steady_clock::now();
        if (!result.ok()) {
            std::fprintf(stderr, "bench_gensign: %s\n", result.errors[0].text.c_str());
            return 1;
        }
        written = result.file.size();
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    std::printf("%zu %zu %.3f\n", GenPages, written, times[times.size() / 2]);
    return 0;
}
