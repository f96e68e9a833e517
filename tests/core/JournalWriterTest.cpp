#include "core/export/JournalWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A journal that takes nothing until it is opened, then everything.
class GatedJournal {
public:
    bool Send(const JournalWriter::Fields& fields) {
        std::unique_lock<std::mutex> lock(lock_);
        open_.wait(lock, [this] { return opened_; });
        sent_.push_back(fields.front().value);
        return accept_;
    }
    void Open(bool accept) {
        std::lock_guard<std::mutex> lock(lock_);
        opened_ = true;
        accept_ = accept;
        open_.notify_all();
    }
    std::vector<std::string> Sent() {
        std::lock_guard<std::mutex> lock(lock_);
        return sent_;
    }

private:
    std::mutex lock_;
    std::condition_variable open_;
    bool opened_ = false;
    bool accept_ = true;
    std::vector<std::string> sent_;
};

JournalWriter::Fields Entry(int n) {
    return {{"MESSAGE", std::to_string(n)}};
}

// A journal that falls behind: entries wait in order up to the queue's bound; the ones past
// it are counted and said once, and saying it again waits until entries go out again.
TEST(JournalWriter, EntriesPastTheBoundAreCountedAndSaid) {
    GatedJournal journal;
    std::vector<std::pair<bool, std::string>> told;
    std::mutex toldLock;
    JournalWriter writer([&journal](const JournalWriter::Fields& f) { return journal.Send(f); }, 4);
    writer.SetTroubleHandler([&](bool failing, const std::string& why) {
        std::lock_guard<std::mutex> lock(toldLock);
        told.emplace_back(failing, why);
    });
    // One is taken by the writer's thread (waiting at the gate) or still queued: at most
    // five fit, and of ten at least five are refused.
    int refused = 0;
    for (int i = 0; i < 10; ++i) {
        refused += writer.Queue(Entry(i)) ? 0 : 1;
    }
    EXPECT_GE(refused, 5);
    EXPECT_EQ(writer.DroppedCount(), static_cast<uint64_t>(refused));
    journal.Open(true);
    writer.Drain();
    ASSERT_TRUE(writer.Queue(Entry(99)));
    writer.Stop();

    const std::vector<std::string> sent = journal.Sent();
    ASSERT_EQ(sent.size(), static_cast<size_t>(10 - refused + 1));
    EXPECT_EQ(sent.front(), "0");
    for (size_t i = 1; i + 1 < sent.size(); ++i) {
        EXPECT_LT(std::stoi(sent[i - 1]), std::stoi(sent[i])) << "in the order queued";
    }
    EXPECT_EQ(sent.back(), "99");
    EXPECT_EQ(writer.SentCount(), sent.size());
    std::lock_guard<std::mutex> lock(toldLock);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_TRUE(told[0].first);
    EXPECT_FALSE(told[0].second.empty());
    EXPECT_FALSE(told[1].first) << "and once more when entries go out again";
}

TEST(JournalWriter, RefusedEntriesAreCountedAndStopSendsWhatIsQueued) {
    GatedJournal journal;
    JournalWriter writer([&journal](const JournalWriter::Fields& f) { return journal.Send(f); });
    bool failing = false;
    writer.SetTroubleHandler([&failing](bool f, const std::string&) { failing = f; });
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(writer.Queue(Entry(i)));
    }
    journal.Open(false);
    writer.Stop();
    EXPECT_EQ(journal.Sent().size(), 3u);
    EXPECT_EQ(writer.DroppedCount(), 3u);
    EXPECT_EQ(writer.SentCount(), 0u);
    EXPECT_TRUE(failing);
    EXPECT_FALSE(writer.Queue(Entry(9))) << "nothing is taken after Stop";
}

// A journal that stopped reading: every send waits its full time and fails. Stop gives up
// after its budget instead of waiting for each queued entry, and counts what was left.
TEST(JournalWriter, StopDoesNotWaitForAJournalThatStoppedReading) {
    std::atomic<int> tried{0};
    JournalWriter writer([&tried](const JournalWriter::Fields&) {
        ++tried;
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        return false;
    });
    constexpr int kQueued = 200;
    for (int i = 0; i < kQueued; ++i) {
        ASSERT_TRUE(writer.Queue(Entry(i)));
    }
    writer.Stop();
    EXPECT_LT(tried.load(), kQueued);
    EXPECT_EQ(writer.DroppedCount(), static_cast<uint64_t>(kQueued));
    EXPECT_EQ(writer.SentCount(), 0u);
}

}  // namespace
