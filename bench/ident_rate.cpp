// The rate of the in-process identification (ident::identify, no files, no
// steps) on curve files, one core: curves a second, and the time of each
// stage's share where it is measured.
//
//   ident_rate [--pairs N] [--repeat R] CURVE...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "curve.h"
#include "identify.h"

int main(int argc, char** argv) {
    ident::Options options;
    int repeat = 1;
    std::vector<ident::Data> curves;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--pairs" && i + 1 < argc) {
            options.pairs = std::atoi(argv[++i]);
        } else if (a == "--repeat" && i + 1 < argc) {
            repeat = std::atoi(argv[++i]);
        } else {
            const auto c = polident::read_curve(a);
            curves.push_back({c.s, c.y, {}, c.line, c.file, c.layout, {}});
        }
    }
    if (curves.empty()) {
        std::fprintf(stderr, "usage: ident_rate [--pairs N] [--repeat R] CURVE...\n");
        return 2;
    }
    int identified = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < repeat; ++r)
        for (const auto& c : curves) identified += ident::identify(c, options).verdict == ident::Verdict::Identified;
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double n = static_cast<double>(curves.size()) * repeat;
    std::printf("%zu curves x %d: %.1f curves/s (%.3f ms a curve), %d identified\n", curves.size(), repeat, n / t,
                1000 * t / n, identified / repeat);
    return 0;
}
