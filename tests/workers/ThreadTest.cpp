#include "WorkerTestUtil.h"

#include "model/Exception.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>

// Qt is not built with ThreadSanitizer, so the hand-over inside a blocking-queued call is
// invisible to it; accesses whose stacks pass through Qt's core library are not reported.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libQt6Core.so\n";
}

namespace korvane {
namespace {

// A worker whose job is any function; it records a step before it may fail.
class TTestThread final : public TCommonThread {
public:
    explicit TTestThread(std::function<void(TTestThread&)> job) : FJob(std::move(job)) { Resume(); }
    ~TTestThread() override { Join(); }
    int Step = 0; // result

protected:
    void ExecuteJob() override { FJob(*this); }

private:
    std::function<void(TTestThread&)> FJob;
};

TEST(WorkerFrame, FailureIsDroppedAndKeepsWhatTheJobSet) {
    struct Case {
        const char* Name;
        std::function<void(TTestThread&)> Job;
        int Step;
        std::string Failure;
    };
    const Case cases[] = {
        {"normal end", [](TTestThread& t) { t.Step = 2; }, 2, ""},
        {"engine exception",
         [](TTestThread& t) {
             t.Step = 1;
             throw EFOpenError("Cannot open file \"x\"");
         },
         1, "Cannot open file \"x\""},
        {"foreign exception", [](TTestThread&) { throw 42; }, 0, "Unknown failure"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTestThread t(c.Job);
        t.WaitForCompletion();
        EXPECT_TRUE(t.IsDone());
        EXPECT_EQ(t.Step, c.Step);
        EXPECT_EQ(t.FailureMessage(), c.Failure);
        t.WaitForCompletion(); // a second wait returns at once
    }
}

TEST(WorkerFrame, DestroyingWithoutWaitJoinsTheThread) {
    std::atomic<bool> ran{false};
    {
        TTestThread t([&](TTestThread&) {
            std::this_thread::yield();
            ran = true;
        });
    }
    EXPECT_TRUE(ran);
}

// The worker makes blocking-queued calls to the main thread, as the progress window does
// with its synchronous reports; the wait must serve them or both threads hang.
TEST(WorkerFrame, WaitServesBlockingCallsOnTheApplicationThread) {
    int argc = 1;
    char name[] = "test_workers";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QObject receiver;
    std::atomic<int> servedOnMain{0};

    for (int round = 0; round < 3; ++round) {
        TTestThread t([&](TTestThread& self) {
            for (int i = 0; i < 20; ++i) {
                QMetaObject::invokeMethod(
                    &receiver,
                    [&] {
                        if (QThread::currentThread() == app.thread())
                            ++servedOnMain;
                    },
                    Qt::BlockingQueuedConnection);
                QMetaObject::invokeMethod(
                    &receiver, [] {}, Qt::QueuedConnection);
            }
            self.Step = 1;
        });
        t.WaitForCompletion();
        EXPECT_EQ(t.Step, 1);
    }
    EXPECT_EQ(servedOnMain, 60);

    // A job that is over before the wait begins.
    TTestThread quick([](TTestThread& self) { self.Step = 5; });
    while (!quick.IsDone())
        std::this_thread::yield();
    quick.WaitForCompletion();
    EXPECT_EQ(quick.Step, 5);
}

} // namespace
} // namespace korvane
