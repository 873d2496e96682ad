// The audio engine when the JACK server comes and goes under it: each test
// starts and stops a dummy-backend server of its own. Run one test per
// process (as CTest does): after a server has died under PortAudio's JACK
// host API the engine leaves PortAudio started for the rest of the process.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "RealStreamSupport.h"
#include "core/DetectionConfig.h"
#include "training/TrainingSessionController.h"

#ifdef __SANITIZE_THREAD__
// After its server has died, libjack's threads of PortAudio's client and of
// the engine's own are left unjoined on purpose: joining them means closing
// clients whose server is gone, which waits or aborts.
extern "C" const char* __tsan_default_suppressions() {
    return "thread:libjack.so\n";
}
#endif

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

template <typename Action>
Clock::duration timed(Action action) {
    const auto start = Clock::now();
    action();
    return Clock::now() - start;
}

class JackServerLifetimeTest : public ::testing::Test {
protected:
    void SetUp() override { useJackServer(OwnJackServer::name()); }

    // Input peaks arrive: the callback runs.
    bool callbacksRun() {
        const int before = controller.peakHistory.writeCount.load(std::memory_order_acquire);
        return eventually([&] { return controller.peakHistory.writeCount.load() > before + 4; }, 3s);
    }

    // The test's own server started, and a duplex stream open on it that
    // feeds the controller.
    void openStreamOnOwnServer() {
        ASSERT_TRUE(server.start());
        engine = std::make_unique<AudioEngine>();
        engine->processor = &controller;
        jack = findJackDevice(*engine);
        ASSERT_GE(jack, 0);
        ASSERT_TRUE(engine->openStream({jack, jack, 48000.0, 512})) << engine->lastError;
    }

    OwnJackServer server;
    SoundFontSynth* noSynth = nullptr;
    std::mutex synthMutex;
    TrainingSessionController controller{&noSynth, &synthMutex, 48000.0f, DetectionConfig{}};
    std::unique_ptr<AudioEngine> engine; // goes before the controller it feeds
    int jack = -1;
};

TEST_F(JackServerLifetimeTest, AStreamWhoseServerStopsIsGivenUpWithoutWaitingAndJackAsksForARestart) {
    ASSERT_NO_FATAL_FAILURE(openStreamOnOwnServer());
    controller.start(TrainingSettings{});
    ASSERT_TRUE(callbacksRun());
    EXPECT_FALSE(engine->detectLostStream());
    EXPECT_FALSE(engine->restartNeeded());

    server.stop();
    ASSERT_TRUE(eventually([&] { return engine->detectLostStream(); }, 1s));
    EXPECT_EQ(engine->stream, nullptr);
    EXPECT_EQ(engine->lastError, "The JACK server has stopped.");
    EXPECT_FALSE(engine->detectLostStream()); // told once
    EXPECT_TRUE(engine->restartNeeded());
    // Restarting PortAudio would abort the process in its JACK host API.
    EXPECT_FALSE(engine->rescanDevices());
    EXPECT_LT(timed([&] { engine->closeStream(); }), 1s);

    // A server under the same name again: PortAudio's old JACK client cannot
    // reach it, and the open says why at once instead of "Insufficient memory".
    ASSERT_TRUE(server.start());
    bool opened = true;
    EXPECT_LT(timed([&] { opened = engine->openStream({jack, jack, 48000.0, 512}); }), 1s);
    EXPECT_FALSE(opened);
    EXPECT_EQ(engine->lastError, "The JACK server stopped while Quenfor was running. Restart Quenfor to use JACK again.");
    EXPECT_FALSE(engine->rescanDevices());
    controller.stop();

    // The engine ends at once: neither the dead stream nor the dead client is waited on.
    EXPECT_LT(timed([&] { engine.reset(); }), 1s);
}

TEST_F(JackServerLifetimeTest, ReopeningBeforeTheLossWasNoticedDoesNotWaitAndTheLossIsStillReported) {
    ASSERT_NO_FATAL_FAILURE(openStreamOnOwnServer());
    ASSERT_TRUE(callbacksRun());

    server.stop();
    PaStream* dead = engine->stream;
    ASSERT_TRUE(eventually([&] { return Pa_IsStreamActive(dead) != 1; }, 1s));
    // An Apply that comes before the timer's look.
    EXPECT_LT(timed([&] { EXPECT_FALSE(engine->openStream({jack, jack, 48000.0, 512})); }), 1s);
    EXPECT_TRUE(engine->detectLostStream());
    EXPECT_EQ(engine->lastError, "The JACK server has stopped.");
    EXPECT_FALSE(engine->detectLostStream());
    EXPECT_LT(timed([&] { engine.reset(); }), 1s);
}

// A server that stops answering without a word (frozen here): the
// callbacks stop coming, and after a second the stream is taken as lost.
TEST_F(JackServerLifetimeTest, AStreamWhoseCallbacksStopComingIsGivenUpAfterASecond) {
    ASSERT_NO_FATAL_FAILURE(openStreamOnOwnServer());
    ASSERT_TRUE(callbacksRun());
    EXPECT_FALSE(engine->detectLostStream());

    ASSERT_TRUE(server.signal(SIGSTOP));
    const auto frozen = Clock::now();
    ASSERT_TRUE(eventually([&] { return engine->detectLostStream(); }, 3s));
    EXPECT_GE(Clock::now() - frozen, 900ms) << "a stream was given up while its callbacks still came";
    EXPECT_EQ(engine->lastError, "The JACK server has stopped.");
    EXPECT_EQ(engine->stream, nullptr);

    // Woken again, the server's cycles no longer reach the session.
    ASSERT_TRUE(server.signal(SIGCONT));
    const int peaks = controller.peakHistory.writeCount.load();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(controller.peakHistory.writeCount.load(), peaks);
    EXPECT_LT(timed([&] { engine.reset(); }), 1s);
}

TEST_F(JackServerLifetimeTest, AServerThatStopsWithNoStreamOnItStillRulesOutARestartOfPortAudio) {
    ASSERT_TRUE(server.start());
    AudioEngine engine;
    ASSERT_GE(findJackDevice(engine), 0);
    EXPECT_FALSE(engine.restartNeeded());
    server.stop();
    EXPECT_TRUE(eventually([&] { return engine.restartNeeded(); }, 1s));
    EXPECT_FALSE(engine.detectLostStream()); // no stream was lost
    EXPECT_FALSE(engine.rescanDevices());
}

TEST_F(JackServerLifetimeTest, AServerStartedAfterTheEngineIsFoundByARescanAndStreams) {
    AudioEngine engine;
    engine.processor = &controller;
    EXPECT_LT(findJackDevice(engine), 0);
    EXPECT_FALSE(engine.restartNeeded());

    ASSERT_TRUE(server.start());
    EXPECT_LT(findJackDevice(engine), 0) << "PortAudio lists what it found when it started";
    ASSERT_TRUE(engine.rescanDevices());
    const int jack = findJackDevice(engine);
    ASSERT_GE(jack, 0);
    ASSERT_TRUE(engine.openStream({jack, jack, 0.0, 512})) << engine.lastError;
    EXPECT_EQ(engine.sampleRate, 48000.0);
    EXPECT_TRUE(callbacksRun());
    EXPECT_FALSE(engine.rescanDevices()) << "never under an open stream";

    // After another rescan the last stream is still described by its devices.
    engine.closeStream();
    ASSERT_TRUE(engine.rescanDevices());
    EXPECT_EQ(engine.streamConfig.outputDevice, findJackDevice(engine));
    EXPECT_EQ(engine.currentSettings().hostApi, kJackHostApiName);
    EXPECT_EQ(engine.currentSettings().outputDevice, kJackDeviceName);
    ASSERT_TRUE(engine.openStream(engine.streamConfig)) << engine.lastError;
    EXPECT_TRUE(callbacksRun());
}

} // namespace
