#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/System.h"
#include "Shape.h"
#include "common/DbgOutput.h"

namespace {

struct Collector {
    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<int> levels;
    static void Callback(void* context, int level, const char* text, int length) {
        auto* self = static_cast<Collector*>(context);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->lines.emplace_back(text, std::size_t(length));
        self->levels.push_back(level);
    }
};

class Logging : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override {
        DbgOutputDelCallback(&Collector::Callback, &m_collector);
        Reset();
    }
    static void Reset() {
        DbgOutputSetTag(0, 0);
        DbgOutputSetTimeType(0);
        DbgOutputSetIncludePIDTID(0);
        DbgOutputSetMaxLevel(5);
    }
    Collector m_collector;
};

} // namespace

// The main window logs with tag off, time type 1 and no process ids.
TEST_F(Logging, LineCarriesTheConfiguredPrefixes) {
    ASSERT_EQ(DbgOutputAddCallback(&Collector::Callback, &m_collector), 1);
    DbgOutputSetTimeType(1);
    const int length = DbgOutputA(2, "State=%d, M_D=%03d\r\n", 1, 42);
    DbgOutputSetIncludePIDTID(1);
    DbgOutputSetTag(1, 7);
    DbgOutputA(3, "Tailer TAG Invalid!\r\n");
    DbgOutputSetTimeType(0);
    DbgOutputSetIncludePIDTID(0);
    DbgOutputA(1, "%s", "plain");

    ASSERT_EQ(m_collector.lines.size(), 3u);
    const std::string stamp = "[####-##-## ##:##:##.###] ";
    EXPECT_TRUE(MatchesShape(m_collector.lines[0], stamp + "State=1, M_D=042\r\n")) << m_collector.lines[0];
    EXPECT_EQ(length, int(m_collector.lines[0].size()));
    const std::string ids = "[" + std::to_string(getpid()) + ":" + std::to_string(CurrentThreadNumber()) + "] ";
    const std::string second = m_collector.lines[1];
    ASSERT_GT(second.size(), stamp.size());
    EXPECT_TRUE(MatchesShape(second.substr(0, stamp.size()), stamp)) << second;
    EXPECT_EQ(second.substr(stamp.size()), ids + "[7] Tailer TAG Invalid!\r\n");
    EXPECT_EQ(m_collector.lines[2], "[7] plain");
    EXPECT_EQ(m_collector.levels, (std::vector<int>{2, 3, 1}));
}

TEST_F(Logging, RegistrationRules) {
    EXPECT_EQ(DbgOutputAddCallback(nullptr, nullptr), 0);
    ASSERT_EQ(DbgOutputAddCallback(&Collector::Callback, &m_collector), 1);
    ASSERT_EQ(DbgOutputAddCallback(&Collector::Callback, &m_collector), 1); // kept once
    Collector other;
    ASSERT_EQ(DbgOutputAddCallback(&Collector::Callback, &other), 1); // same function, other context
    DbgOutputA(2, "one\r\n");
    EXPECT_EQ(m_collector.lines.size(), 1u);
    EXPECT_EQ(other.lines.size(), 1u);
    EXPECT_EQ(DbgOutputDelCallback(&Collector::Callback, &other), 1);
    EXPECT_EQ(DbgOutputDelCallback(&Collector::Callback, &other), 0);
    DbgOutputSetMaxLevel(2);
    EXPECT_EQ(DbgOutputA(3, "too detailed\r\n"), 0);
    DbgOutputA(2, "two\r\n");
    EXPECT_EQ(m_collector.lines, (std::vector<std::string>{"one\r\n", "two\r\n"}));
    EXPECT_EQ(other.lines.size(), 1u);
}

TEST_F(Logging, LongLinesAreCutAtACharacterBoundary) {
    ASSERT_EQ(DbgOutputAddCallback(&Collector::Callback, &m_collector), 1);
    const std::string ascii(100000, 'x');
    EXPECT_EQ(DbgOutputA(2, "%s", ascii.c_str()), 65536);
    // 3-byte characters do not divide 65536: the cut falls before the split one.
    std::string chinese;
    for (int i = 0; i < 30000; ++i) {
        chinese += "\xE4\xBF\xA1";
    }
    EXPECT_EQ(DbgOutputA(2, "%s", chinese.c_str()), 65535);
    ASSERT_EQ(m_collector.lines.size(), 2u);
    EXPECT_EQ(m_collector.lines[1], chinese.substr(0, 65535));
}

namespace {

void RemoveItself(void* context, int, const char*, int) {
    auto* calls = static_cast<int*>(context);
    ++*calls;
    DbgOutputDelCallback(&RemoveItself, context);
}

void LogsFromInside(void* context, int, const char*, int) {
    ++*static_cast<int*>(context);
    DbgOutputA(2, "nested\r\n"); // must neither deadlock nor recurse
}

} // namespace

TEST_F(Logging, CallbacksMayUnregisterAndLog) {
    int removed = 0;
    int nested = 0;
    ASSERT_EQ(DbgOutputAddCallback(&RemoveItself, &removed), 1);
    ASSERT_EQ(DbgOutputAddCallback(&LogsFromInside, &nested), 1);
    DbgOutputA(2, "first\r\n");
    DbgOutputA(2, "second\r\n");
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(nested, 2);
    EXPECT_EQ(DbgOutputDelCallback(&LogsFromInside, &nested), 1);
}

namespace {

// Counts calls and whether one is under way, to catch a callback running after its removal.
struct Watched {
    std::atomic<int> calls{0};
    std::atomic<int> inside{0};
    static void Callback(void* context, int, const char*, int) {
        auto* self = static_cast<Watched*>(context);
        self->inside.fetch_add(1);
        self->calls.fetch_add(1);
        self->inside.fetch_sub(1);
    }
};

} // namespace

// The reader thread logs every frame while the UI thread opens and closes log files.
TEST_F(Logging, TwoThreadsLogWhileCallbacksComeAndGo) {
    constexpr int kLinesPerThread = 3000;
    Watched steady;
    ASSERT_EQ(DbgOutputAddCallback(&Watched::Callback, &steady), 1);
    DbgOutputSetTimeType(1);
    std::atomic<int> writersDone{0};
    auto writer = [&](int id) {
        for (int i = 0; i < kLinesPerThread; ++i) {
            DbgOutputA(2, "State=%d, M_D=%03d %f\r\n", id, i % 1000, i * 0.5);
        }
        writersDone.fetch_add(1);
    };
    std::thread first(writer, 1);
    std::thread second(writer, 2);
    int rounds = 0;
    while (writersDone.load() < 2 || rounds < 50) {
        Watched transient;
        ASSERT_EQ(DbgOutputAddCallback(&Watched::Callback, &transient), 1);
        std::this_thread::yield();
        ASSERT_EQ(DbgOutputDelCallback(&Watched::Callback, &transient), 1);
        // Once removed it is neither running nor called again: safe to destroy right here.
        EXPECT_EQ(transient.inside.load(), 0);
        const int calls = transient.calls.load();
        std::this_thread::yield();
        EXPECT_EQ(transient.calls.load(), calls);
        ++rounds;
    }
    first.join();
    second.join();
    EXPECT_EQ(steady.calls.load(), 2 * kLinesPerThread);
    EXPECT_EQ(DbgOutputDelCallback(&Watched::Callback, &steady), 1);
}

// A batch hands its lines over in order, as few calls as its levels allow, only at its outermost
// end; lines of other threads are not held back by it.
TEST_F(Logging, BatchHandsItsLinesOverTogetherAtTheOutermostEnd) {
    ASSERT_EQ(DbgOutputAddCallback(&Collector::Callback, &m_collector), 1);
    {
        CDbgOutputBatch outer;
        EXPECT_EQ(DbgOutputA(2, "a%d\r\n", 1), 4);
        DbgOutputA(2, "b\r\n");
        {
            CDbgOutputBatch inner;
            DbgOutputA(2, "c\r\n");
        }
        std::thread([] { DbgOutputA(4, "other thread\r\n"); }).join();
        EXPECT_EQ(m_collector.lines, (std::vector<std::string>{"other thread\r\n"}));
        DbgOutputA(3, "d\r\n"); // another level: what was kept goes first, alone
        DbgOutputA(3, "e\r\n");
    }
    DbgOutputA(2, "after\r\n");
    EXPECT_EQ(m_collector.lines,
              (std::vector<std::string>{"other thread\r\n", "a1\r\nb\r\nc\r\n", "d\r\ne\r\n", "after\r\n"}));
    EXPECT_EQ(m_collector.levels, (std::vector<int>{4, 2, 3, 2}));
    DbgOutputEndBatch(); // an end without a batch changes nothing
    DbgOutputA(2, "x");
    EXPECT_EQ(m_collector.lines.back(), "x");
}

// A batch never hands over more than a line's limit at once, and loses no line doing so.
TEST_F(Logging, LongBatchIsHandedOverInPiecesOfWholeLines) {
    ASSERT_EQ(DbgOutputAddCallback(&Collector::Callback, &m_collector), 1);
    const std::string line(1000, 'x');
    {
        CDbgOutputBatch batch;
        for (int i = 0; i < 200; ++i) {
            DbgOutputA(2, "%s\n", line.c_str());
        }
    }
    std::size_t total = 0;
    for (const std::string& piece : m_collector.lines) {
        EXPECT_LE(piece.size(), 64u * 1024u);
        EXPECT_EQ(piece.size() % (line.size() + 1), 0u) << "a piece ends inside a line";
        total += piece.size();
    }
    EXPECT_GT(m_collector.lines.size(), 1u);
    EXPECT_EQ(total, 200 * (line.size() + 1));
}

// A holding thread's lines wait until someone hands them over, and every hand-over keeps the
// order in which the lines were logged, whichever thread logged them.
TEST_F(Logging, HeldLinesWaitAndGoOutInTheOrderTheyWereLogged) {
    ASSERT_EQ(DbgOutputAddCallback(&Collector::Callback, &m_collector), 1);
    DbgOutputBeginHold();
    DbgOutputA(2, "a\n");
    DbgOutputA(2, "b\n");
    EXPECT_TRUE(m_collector.lines.empty()) << "held lines went out at once";
    DbgOutputHandOverHeld();
    EXPECT_EQ(m_collector.lines, (std::vector<std::string>{"a\nb\n"}));

    // A line of a thread that does not hold: the held lines were logged first and go first.
    DbgOutputA(2, "c\n");
    std::thread([] { DbgOutputA(2, "other\n"); }).join();
    EXPECT_EQ(m_collector.lines, (std::vector<std::string>{"a\nb\n", "c\n", "other\n"}));

    // A line of another level hands the held ones over first; the outermost end hands over.
    DbgOutputA(2, "d\n");
    DbgOutputA(3, "e\n");
    DbgOutputBeginHold();
    DbgOutputA(3, "f\n");
    DbgOutputEndHold();
    EXPECT_EQ(m_collector.lines.size(), 4u) << "an inner end handed over";
    DbgOutputEndHold();
    EXPECT_EQ(m_collector.lines, (std::vector<std::string>{"a\nb\n", "c\n", "other\n", "d\n", "e\nf\n"}));
    EXPECT_EQ(m_collector.levels.back(), 3);

    // A callback that goes (a session log closing) gets the lines logged before it went.
    DbgOutputBeginHold();
    DbgOutputA(2, "last\n");
    ASSERT_EQ(DbgOutputDelCallback(&Collector::Callback, &m_collector), 1);
    DbgOutputEndHold();
    EXPECT_EQ(m_collector.lines.back(), "last\n");
}
