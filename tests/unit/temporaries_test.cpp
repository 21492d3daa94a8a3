// The temporaries of result files when SIGTERM, SIGINT or SIGHUP ends the
// process: every one still open is removed, whichever thread created it and
// however many there are, the finished files stay whole and the process ends
// by the signal.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "errors.h"
#include "output.h"
#include "scratch.h"
#include "temporaries.h"

namespace {

using pftest::file_content;

std::vector<std::string> hidden_entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (n.starts_with('.')) names.push_back(n);
    }
    return names;
}

// More open files than one block of slots holds.
constexpr int kOpenFiles = 40;

TEST(Temporaries, ASignalRemovesEveryOpenOneAndEndsTheProcess) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        pftest::ScratchDir dir;
        const std::string kept = dir.path("kept"), done = dir.path("done");
        {
            pf::Output earlier = pf::Output::open(kept, pf::kNineDigitStyle);
            earlier.record("earlier");
            earlier.close();
        }
        EXPECT_EXIT(
            {
                pf::remove_temporaries_on_signals();
                pf::Output half = pf::Output::open(kept, pf::kNineDigitStyle);
                half.record("half written");
                std::vector<pf::Output> open;
                for (int i = 0; i < kOpenFiles; ++i) {
                    open.push_back(pf::Output::open(dir.path("f" + std::to_string(i)), pf::kNineDigitStyle));
                }
                pf::Output finished = pf::Output::open(done, pf::kNineDigitStyle);
                finished.record("complete");
                finished.close();
                std::raise(sig);
            },
            testing::KilledBySignal(sig), "");
        EXPECT_EQ(hidden_entries(dir.path("")), std::vector<std::string>{});
        EXPECT_EQ(file_content(kept), "earlier\n");
        EXPECT_EQ(file_content(done), "complete\n");
        EXPECT_EQ(file_content(dir.path("f0")), "");
    }
}

// Threads open, write and close files while the signal comes: none of their
// temporaries stays, and each file is empty (created by the first open) or
// whole.
TEST(Temporaries, ThreadsWritingWhenTheSignalComes) {
    constexpr int kThreads = 4, kRecords = 200;
    std::string whole;
    for (int i = 0; i < kRecords; ++i) whole += "record " + std::to_string(i) + "\n";
    pftest::ScratchDir dir;
    EXPECT_EXIT(
        {
            pf::remove_temporaries_on_signals();
            std::atomic<int> closed{0};
            std::vector<std::thread> writers;  // never joined: the signal ends the process
            for (int t = 0; t < kThreads; ++t) {
                writers.emplace_back([&dir, &closed, t] {
                    const std::string name = dir.path("t" + std::to_string(t));
                    while (true) {
                        try {
                            pf::Output o = pf::Output::open(name, pf::kNineDigitStyle);
                            for (int i = 0; i < kRecords; ++i) o.record("record " + std::to_string(i));
                            o.close();
                            ++closed;
                        } catch (const pf::OutputError&) {
                            // refused once the temporaries are removed
                        }
                    }
                });
            }
            while (closed.load() < 100) std::this_thread::yield();
            std::raise(SIGTERM);
        },
        testing::KilledBySignal(SIGTERM), "");
    EXPECT_EQ(hidden_entries(dir.path("")), std::vector<std::string>{});
    for (int t = 0; t < kThreads; ++t) {
        const std::string c = file_content(dir.path("t" + std::to_string(t)));
        EXPECT_TRUE(c.empty() || c == whole) << "t" << t << " holds " << c.size() << " bytes";
    }
}

}  // namespace
