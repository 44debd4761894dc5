// Converts standard input from Beta Code to Unicode, a block at a time.
#include <tessarix/tessarix.hpp>

#include <iostream>
#include <string>

int main() {
    tessarix::converter conv;
    std::string out;
    char buf[8192];
    while (std::cin.read(buf, sizeof buf) || std::cin.gcount() > 0) {
        conv.write({buf, static_cast<size_t>(std::cin.gcount())}, out);
        std::cout << out;
        out.clear();
    }
    conv.finish(out);
    std::cout << out;
}
