// Runs the assembler harness on the files given, without libFuzzer, with
// the tape read by its thread: for ThreadSanitizer, which libFuzzer's
// builds do not combine with. Exits 0 when every input ran; a difference
// between the taped and the plain run aborts, as in fuzzing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv)
{
    // Read first: the harness works in a folder of its own.
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; i++) {
        std::ifstream file(argv[i], std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 2;
        }
        inputs.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    setenv("QUORVEX_FUZZ_TAPE_THREAD", "1", 1);
    LLVMFuzzerInitialize(&argc, &argv);
    for (const std::string& input : inputs)
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    std::fprintf(stderr, "%zu inputs replayed\n", inputs.size());
    return 0;
}
