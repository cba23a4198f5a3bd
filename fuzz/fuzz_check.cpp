/*
 * Prints a broken rule as one line on stderr before aborting, with the bytes escaped so that NULs
 * and control bytes stay readable, and manages the replay's scratch folder.
 */
#include "fuzz/fuzz_check.h"

#include <cstdio>
#include <cstdlib>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace pointwright::fuzz {

std::string currentInput;

std::string Escaped(std::string_view bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : bytes) {
        // Unsigned, because a negative char would shift to a negative kHex index; byte 0x81
        // becomes \x81.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\' && byte != '"') {
            text.push_back(c);
        } else {
            text += "\\x";
            text.push_back(kHex[byte >> 4]);
            text.push_back(kHex[byte & 0xF]);
        }
    }
    return text;
}

void Fail(std::string_view what, std::string_view bytes) {
    // A string_view need not end in NUL, so its length is passed along.
    std::fprintf(stderr, "%s%s%.*s: \"%s\"\n", currentInput.c_str(),
                 currentInput.empty() ? "" : ": ", static_cast<int>(what.size()), what.data(),
                 Escaped(bytes).c_str());
    std::fflush(stderr);
    std::abort();
}

#ifndef _WIN32
ScratchFolder::ScratchFolder(const std::string &target)
    : path(std::filesystem::temp_directory_path() /
           ("pointwright-fuzz-" + target + "-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path);
}

ScratchFolder::~ScratchFolder() {
    // With an error_code, a failed removal does not throw out of the destructor.
    std::error_code error;
    std::filesystem::remove_all(path, error);
}
#endif

}  // namespace pointwright::fuzz
