// Stand-alone driver for LLVMFuzzerTestOneInput: runs each file (or each file of each folder)
// given on the command line, every prefix of it and every single-bit flip of its first 256
// bytes. Deterministic and bounded, so it can run as a test.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void run(const std::vector<uint8_t>& input) {
    // A copy of exactly the input's size, so reads past the end are caught by the sanitizers.
    std::vector<uint8_t> copy(input);
    LLVMFuzzerTestOneInput(copy.empty() ? nullptr : copy.data(), copy.size());
}

size_t runAllVariants(const std::vector<uint8_t>& seed) {
    size_t runs = 0;
    for (size_t n = 0; n <= seed.size(); ++n, ++runs) run(std::vector<uint8_t>(seed.begin(), seed.begin() + n));
    std::vector<uint8_t> flipped(seed);
    for (size_t i = 0; i < flipped.size() && i < 256; ++i) {
        for (int bit = 0; bit < 8; ++bit, ++runs) {
            flipped[i] ^= static_cast<uint8_t>(1u << bit);
            run(flipped);
            flipped[i] ^= static_cast<uint8_t>(1u << bit);
        }
    }
    return runs;
}

}  // namespace

int main(int argc, char** argv) {
    size_t files = 0, runs = 0;
    for (int i = 1; i < argc; ++i) {
        std::vector<std::filesystem::path> paths;
        if (std::filesystem::is_directory(argv[i])) {
            for (const auto& entry : std::filesystem::directory_iterator(argv[i]))
                if (entry.is_regular_file()) paths.push_back(entry.path());
        } else {
            paths.emplace_back(argv[i]);
        }
        for (const auto& path : paths) {
            std::ifstream in(path, std::ios::binary);
            std::vector<uint8_t> seed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            runs += runAllVariants(seed);
            ++files;
        }
    }
    std::printf("fuzz driver: %zu inputs from %zu seeds\n", runs, files);
    return files > 0 ? 0 : 1;
}
