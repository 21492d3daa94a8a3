#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "identify.h"
#include "result.h"

namespace {

// The models compared at each step are fitted side by side: the answer,
// every count tried and every figure included, is the one of one thread.
TEST(Identify, ThreadsGiveTheSerialAnswer) {
    std::mt19937 gen(17);
    std::normal_distribution<double> noise(0.0, 1e-4);
    std::vector<double> s, y;
    for (int i = 0; i < 300; ++i) {
        const double v = std::pow(10.0, -2 + 5.0 * i / 299);
        double f = 0.2 + 0.5 / (1 + v / 300);
        for (auto [sk, xi, a, b] : {std::array{0.05, 0.2, 0.6, 0.4}, {1.0, 0.1, -0.3, 0.5}, {20.0, 0.3, 0.4, 0.3}}) {
            const double u = v / sk;
            f += (a * u + b) / (u * u + 2 * xi * u + 1);
        }
        s.push_back(v);
        y.push_back(f + noise(gen));
    }
    ident::Options one, four;
    four.threads = 4;
    const auto serial = ident::to_json(ident::identify(s, y, {}, one)).dump();
    const auto parallel = ident::to_json(ident::identify(s, y, {}, four)).dump();
    EXPECT_EQ(serial, parallel);
    EXPECT_NE(serial.find("\"real pole\""), std::string::npos);  // the comparisons included every kind
}

}  // namespace
