#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
        std::fprintf(stderr, "usage: reri-vistrel-cli COMMAND [OPTIONS]\n");
        return 2;
    }
    std::fprintf(stderr, "reri-vistrel-cli: unknown command '%s'\n", argv[1]);
    return 2;
}
