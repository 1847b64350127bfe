// Writes the manual page dla(1) to the file named by its argument; the build runs it.
#include <cstdio>

#include "man_page.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: dla_man OUT.1\n", stderr);
        return 2;
    }
    const std::string page = dla::manPage();
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(page.data(), 1, page.size(), out) == page.size();
    return std::fclose(out) == 0 && written ? 0 : 1;
}
