// The counts of a module's forbidden audio-side calls: made only inside its
// process function or event entry, one per call, whatever the host itself
// does meanwhile, and once per call however often the library is loaded.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "semhost/core/AudioCalls.h"
#include "semhost/core/Host.h"
#include "semhost/core/ModuleLibrary.h"

namespace {

using semhost::audio_calls::Entry;

// "malloc process 2" for each non-zero count.
std::vector<std::string> Counts() {
    std::vector<std::string> texts;
    for (const auto& tally : semhost::audio_calls::Tallies())
        texts.push_back(tally.function + (tally.entry == Entry::Process ? " process " : " event ") +
                        std::to_string(tally.count));
    return texts;
}

std::unique_ptr<semhost::ModuleLibrary> Load(const char* path) {
    std::string error;
    auto library = semhost::ModuleLibrary::Load(path, &error);
    EXPECT_NE(library, nullptr) << error;
    return library;
}

using Strings = std::vector<std::string>;

TEST(AudioCalls, CountsOnlyInsideTheProcessFunctionOncePerCall) {
    auto library = Load(SE_RT_ALLOC_SO);
    ASSERT_NE(library, nullptr);
    semhost::audio_calls::Reset();
    semhost::Host host(*library);
    std::string error;
    semhost::Instance* a = host.NewInstance("a", &error);  // the module allocates its objects
    ASSERT_NE(a, nullptr) << error;
    host.Open(*a);
    host.Initialise(*a, 1);
    host.SetPinInt(*a, 0, 1, true);
    host.Advance(100);
    EXPECT_EQ(Counts(), Strings{});
    host.Process(*a, 3);
    EXPECT_EQ(Counts(), (Strings{"malloc process 3", "free process 3"}));
    host.Close(*a);
    EXPECT_EQ(Counts(), (Strings{"malloc process 3", "free process 3"}));
    semhost::audio_calls::Reset();
    EXPECT_EQ(Counts(), Strings{});
}

TEST(AudioCalls, ALibraryLoadedTwiceCountsEachCallOnce) {
    auto first = Load(SE_RT_ALLOC_SO);
    auto second = Load(SE_RT_ALLOC_SO);  // the same image, its imports rebound again
    ASSERT_NE(second, nullptr);
    semhost::audio_calls::Reset();
    semhost::Host host(*second);
    std::string error;
    semhost::Instance* a = host.NewInstance("a", &error);
    ASSERT_NE(a, nullptr) << error;
    host.Open(*a);
    host.Process(*a, 1);
    EXPECT_EQ(Counts(), (Strings{"malloc process 1", "free process 1"}));
}

TEST(AudioCalls, TellsTheEventEntryFromTheProcessFunction) {
    auto library = Load(SE_RT_FILE_SO);
    ASSERT_NE(library, nullptr);
    semhost::audio_calls::Reset();
    semhost::Host host(*library);
    std::string error;
    semhost::Instance* a = host.NewInstance("a", &error);
    ASSERT_NE(a, nullptr) << error;
    host.Open(*a);
    host.Process(*a, 1);  // queues the event for the next block
    EXPECT_EQ(Counts(), Strings{});
    host.Process(*a, 1);
    EXPECT_EQ(Counts(), Strings{"fopen event 1"});
}

// makeModule allocates the module's objects: counted on the thread inside an
// audio entry, not on another thread meanwhile (a GUI thread, say).
TEST(AudioCalls, CountsOnlyOnTheThreadInsideTheEntry) {
    auto library = Load(SE_RT_ALLOC_SO);
    ASSERT_NE(library, nullptr);
    semhost::Host host(*library);
    semhost::audio_calls::Reset();
    semhost::audio_calls::AudioScope audio(Entry::Process);
    std::string error;
    std::thread other([&] { EXPECT_NE(host.NewInstance("other", &error), nullptr) << error; });
    other.join();
    EXPECT_EQ(Counts(), Strings{});
    ASSERT_NE(host.NewInstance("this", &error), nullptr) << error;
    EXPECT_NE(Counts(), Strings{});
}

TEST(AudioCalls, TheFrameworksTestModuleMakesNone) {
    auto library = Load(SE_TESTMODULE_SO);
    ASSERT_NE(library, nullptr);
    semhost::audio_calls::Reset();
    semhost::Host host(*library);
    std::string error;
    semhost::Instance* a = host.NewInstance("a", &error);
    ASSERT_NE(a, nullptr) << error;
    host.Open(*a);
    host.Process(*a, 8);
    host.Close(*a);
    EXPECT_EQ(Counts(), Strings{});
}

}  // namespace
