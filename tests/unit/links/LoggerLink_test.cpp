#include "links/LoggerLink.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "core/Calibration.h"
#include "fakes/Rigs.h"

namespace kestrow {
namespace {

using testing::HostRig;

constexpr WindowHandle kMainWindow = 0x1234;
constexpr WindowHandle kLoggerWindow = 0x5678;

struct Posted {
    int tick;
    WindowHandle window;
    std::string name;  // the registered name of the message id, or "?"
    std::int32_t wParam;
    std::int32_t lParam;
    bool operator==(const Posted&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Posted& p) {
    return out << "{tick " << p.tick << ", window " << p.window << ", " << p.name << ", " << p.wParam << ", "
               << p.lParam << "}";
}

// Window messaging in memory: ids are handed out per name as the system does,
// and every post is kept with the tick it was made in.
class FakeMessenger : public LoggerMessenger {
public:
    WindowHandle FindLoggerWindow() override {
        ++finds;
        return loggerWindow;
    }
    // The window found stays while Logger32 runs under that handle.
    bool WindowExists(WindowHandle w) override { return w != 0 && w == loggerWindow; }
    std::uint32_t RegisterMessage(const std::string& name) override {
        auto [it, added] = ids.try_emplace(name, 0xC000u + std::uint32_t(ids.size()));
        return it->second;
    }
    void Post(WindowHandle window, std::uint32_t message, std::int32_t wParam, std::int32_t lParam) override {
        posts.push_back({tick, window, NameOf(message), wParam, lParam});
    }
    std::string NameOf(std::uint32_t id) const {
        for (const auto& [name, value] : ids)
            if (value == id) return name;
        return "?";
    }
    std::uint32_t Id(const std::string& name) const { return ids.at(name); }

    WindowHandle loggerWindow = 0;
    int finds = 0;
    int tick = 0;
    std::map<std::string, std::uint32_t> ids;
    std::vector<Posted> posts;
};

class LoggerLinkFixture : public ::testing::Test, protected HostRig {
protected:
    LoggerLinkFixture() {
        state.RotatorPortNumber = 0;
        state.EmulatorPortNumber = 0;
        link.SetMainWindow(kMainWindow);
    }

    // One refresh tick's host-link step.
    bool Tick() {
        ++messenger.tick;
        return link.AdvanceLoggerLink();
    }
    // Found at tick 1, announced at ticks 2 .. 1 + count.
    void FindAndAnnounce(int count) {
        messenger.loggerWindow = kLoggerWindow;
        for (int i = 0; i <= count; ++i) Tick();
    }
    bool Deliver(const std::string& name, std::int32_t wParam, std::int32_t lParam) {
        return link.LoggerMessageHook(kMainWindow, messenger.Id(name), wParam, lParam);
    }
    void Link() {
        FindAndAnnounce(1);
        ASSERT_TRUE(Deliver("Logger32 1", 0, 1));
        messenger.posts.clear();
    }
    Posted Announcement(int tick, int number) const {
        return {tick, kLoggerWindow, "Logger32 " + std::to_string(number), 1, std::int32_t(kMainWindow)};
    }

    FakeMessenger messenger;
    LoggerLink link{state, window, planner, messenger};
};

// ---- searching and announcing -----------------------------------------------

TEST_F(LoggerLinkFixture, SearchesEveryTickWithoutLimit) {
    for (int i = 0; i < 50; ++i) EXPECT_FALSE(Tick());
    EXPECT_EQ(messenger.finds, 50);
    EXPECT_TRUE(messenger.posts.empty());
}

TEST_F(LoggerLinkFixture, FirstAnnouncementFollowsOneTickAfterTheWindowIsFound) {
    Tick();
    messenger.loggerWindow = kLoggerWindow;
    EXPECT_FALSE(Tick());  // found
    EXPECT_TRUE(messenger.posts.empty());
    EXPECT_FALSE(Tick());
    EXPECT_EQ(messenger.posts, std::vector<Posted>{Announcement(3, 1)});
    EXPECT_EQ(messenger.finds, 2);  // never sought again once found
}

TEST_F(LoggerLinkFixture, SilentLoggerGetsFiveAnnouncementsThenNone) {
    messenger.loggerWindow = kLoggerWindow;
    std::vector<bool> results;
    for (int i = 0; i < 20; ++i) results.push_back(Tick());
    EXPECT_EQ(messenger.posts, (std::vector<Posted>{Announcement(2, 1), Announcement(3, 2), Announcement(4, 3),
                                                  Announcement(5, 4), Announcement(6, 5)}));
    // Given up from the tick after the fifth announcement on.
    std::vector<bool> expected(20, true);
    for (int i = 0; i < 6; ++i) expected[i] = false;
    EXPECT_EQ(results, expected);
}

TEST_F(LoggerLinkFixture, LateAnswerToTheFifthStillLinks) {
    FindAndAnnounce(5);
    for (int i = 0; i < 600; ++i) ASSERT_TRUE(Tick());
    EXPECT_TRUE(Deliver("Logger32 5", 0, 1));
    EXPECT_EQ(messenger.posts.back(), (Posted{messenger.tick, kLoggerWindow, "Logger32 5", 2, 0}));
    EXPECT_FALSE(Tick());
    EXPECT_EQ(messenger.posts.size(), 6u);
}

TEST_F(LoggerLinkFixture, AnswerToAnEarlierAnnouncementIsNotRecognised) {
    FindAndAnnounce(2);
    EXPECT_FALSE(Deliver("Logger32 1", 0, 1));
    EXPECT_EQ(window.Caption(Control::Label3), "Label3");  // not even recorded
    EXPECT_FALSE(Tick());
    EXPECT_EQ(messenger.posts.back(), Announcement(4, 3));
    EXPECT_TRUE(Deliver("Logger32 3", 0, 1));
    EXPECT_FALSE(Tick());
    EXPECT_EQ(messenger.posts.back().wParam, 2);  // the confirmation, no fourth announcement
}

TEST_F(LoggerLinkFixture, LinkAnswerIsConfirmedAndShown) {
    FindAndAnnounce(1);
    EXPECT_TRUE(Deliver("Logger32 1", 0, 1));
    EXPECT_EQ(messenger.posts.back(), (Posted{2, kLoggerWindow, "Logger32 1", 2, 0}));
    EXPECT_EQ(window.BackColor(Control::Label3), clLime);
    EXPECT_EQ(window.Caption(Control::Label3), "0");
    EXPECT_EQ(window.Caption(Control::Label6), "1");
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(Tick());
    EXPECT_EQ(messenger.posts.size(), 2u);
    // A repeated answer is confirmed again.
    EXPECT_TRUE(Deliver("Logger32 1", 0, 1));
    EXPECT_EQ(messenger.posts.size(), 3u);
    EXPECT_EQ(messenger.posts.back().wParam, 2);
}

TEST_F(LoggerLinkFixture, OnlyMessagesForTheMainWindowWithTheLatestIdCount) {
    FindAndAnnounce(1);
    const std::uint32_t id = messenger.Id("Logger32 1");
    EXPECT_FALSE(link.LoggerMessageHook(kLoggerWindow, id, 0, 1));
    EXPECT_FALSE(link.LoggerMessageHook(kMainWindow, id + 1, 0, 1));
    EXPECT_FALSE(link.LoggerMessageHook(kMainWindow, 0, 0, 1));
    EXPECT_EQ(messenger.posts.size(), 1u);
    EXPECT_EQ(window.Caption(Control::Label3), "Label3");
}

TEST_F(LoggerLinkFixture, IdZeroBeforeTheFirstAnnouncementIsNoLinkMessage) {
    EXPECT_FALSE(link.LoggerMessageHook(kMainWindow, 0, 0, 1));
    EXPECT_FALSE(link.LoggerMessageHook(kMainWindow, 0, 101, 200));
    messenger.loggerWindow = kLoggerWindow;
    Tick();
    EXPECT_FALSE(link.LoggerMessageHook(kMainWindow, 0, 0, 1));  // found, not yet announced
    EXPECT_TRUE(messenger.posts.empty());
    EXPECT_EQ(state.TargetAzimuth, -1);
    EXPECT_EQ(window.Caption(Control::Label3), "Label3");
    EXPECT_FALSE(Tick());
    EXPECT_EQ(messenger.posts, std::vector<Posted>{Announcement(2, 1)});  // still announcing
}

TEST_F(LoggerLinkFixture, ResetSearchesAgain) {
    Link();
    link.Reset();
    EXPECT_FALSE(Deliver("Logger32 1", 0, 1));
    link.NotifyLoggerClosing();
    EXPECT_TRUE(messenger.posts.empty());
    EXPECT_FALSE(Tick());
    EXPECT_EQ(messenger.finds, 2);
}

// Logger32 closed and started again (a new window) is found, announced and
// served without a restart of Kestrow; its closing turns the link state back.
TEST_F(LoggerLinkFixture, ALoggerStartedAgainIsFoundAndServed) {
    Link();
    window.SetBackColor(Control::Label3, clLime);
    messenger.loggerWindow = 0;  // closed
    EXPECT_FALSE(Tick());
    EXPECT_EQ(window.BackColor(Control::Label3), clBtnFace);
    EXPECT_FALSE(Deliver("Logger32 1", 108, 0)) << "the old link is gone";
    EXPECT_EQ(messenger.finds, 2);
    messenger.loggerWindow = kLoggerWindow + 1;  // started again
    EXPECT_FALSE(Tick());                         // found
    EXPECT_FALSE(Tick());                         // announced
    ASSERT_EQ(messenger.posts.size(), 1u);
    EXPECT_EQ(messenger.posts[0].window, kLoggerWindow + 1);
    ASSERT_TRUE(Deliver("Logger32 1", 0, 1));
    messenger.posts.clear();
    EXPECT_TRUE(Deliver("Logger32 1", 108, 0));
    ASSERT_EQ(messenger.posts.size(), 1u);
    EXPECT_EQ(messenger.posts[0].lParam, 180);
}

TEST_F(LoggerLinkFixture, ALoggerThatGaveNoAnswerIsLookedForAgainWhenItGoes) {
    FindAndAnnounce(6);
    EXPECT_TRUE(Tick()) << "given up";
    messenger.loggerWindow = 0;
    EXPECT_FALSE(Tick());
    messenger.loggerWindow = kLoggerWindow;
    Tick();
    Tick();
    EXPECT_EQ(messenger.posts.back(), Announcement(messenger.tick, 1));
}

// ---- requests ----------------------------------------------------------------

struct MoveRequestCase {
    std::int32_t target;
    std::int32_t runState;
};

void PrintTo(const MoveRequestCase& c, std::ostream* out) { *out << "target " << c.target; }

class MoveRequests : public LoggerLinkFixture, public ::testing::WithParamInterface<MoveRequestCase> {};

TEST_P(MoveRequests, PassTheTargetOnUnchanged) {
    FindAndAnnounce(1);  // served by id alone: the link need not be made
    EXPECT_TRUE(Deliver("Logger32 1", 101, GetParam().target));
    EXPECT_EQ(state.TargetAzimuth, GetParam().target);
    EXPECT_EQ(state.RunState.load(), GetParam().runState);
    EXPECT_EQ(window.BackColor(Control::Label5), clSkyBlue);
    EXPECT_EQ(window.BackColor(Control::Label3), clYellow);
    EXPECT_EQ(window.Caption(Control::Label3), "101");
    EXPECT_EQ(window.Caption(Control::Label6), std::to_string(GetParam().target));
    EXPECT_EQ(messenger.posts.size(), 1u);  // a move is not answered
}

INSTANTIATE_TEST_SUITE_P(Targets, MoveRequests,
                         ::testing::Values(MoveRequestCase{200, Cw}, MoveRequestCase{90, Ccw},
                                           MoveRequestCase{500, Cw}, MoveRequestCase{-20, Cw},
                                           MoveRequestCase{180, Idle}));

TEST_F(LoggerLinkFixture, MoveRequestDuringAMoveStopsFirstOnlyTheOtherWay) {
    Link();
    ASSERT_TRUE(Deliver("Logger32 1", 101, 200));
    const std::int32_t firstCountdown = state.StopCountdown.load();
    EXPECT_EQ(firstCountdown, 3056);  // 20 degrees at 55 s per turn, simulation
    EXPECT_TRUE(Deliver("Logger32 1", 101, 210));
    EXPECT_EQ(state.RunState.load(), Cw) << "the same way: re-planned in flight";
    EXPECT_EQ(state.StopCountdown.load(), 4583);
    EXPECT_TRUE(Deliver("Logger32 1", 101, 100));
    EXPECT_EQ(state.RunState.load(), Idle) << "the other way: stopped, waiting for the motor to rest";
    EXPECT_TRUE(planner.MotionPending());
    clock.AdvanceMs(kSettleMs);
    planner.StartPendingMotion();
    EXPECT_EQ(state.RunState.load(), Ccw);
}

struct AzimuthCase {
    std::int32_t current;
    std::int32_t reported;
};

void PrintTo(const AzimuthCase& c, std::ostream* out) { *out << c.current << " -> " << c.reported; }

class AzimuthRequests : public LoggerLinkFixture, public ::testing::WithParamInterface<AzimuthCase> {};

// reported -1: no azimuth is shown, so none is reported (no 108 message).
TEST_P(AzimuthRequests, AreAnsweredWithTheOnceCorrectedAzimuthOrNotAtAll) {
    Link();
    state.CurrentAzimuth = GetParam().current;
    EXPECT_TRUE(Deliver("Logger32 1", 108, 77));
    const std::vector<Posted> answer{(Posted{2, kLoggerWindow, "Logger32 1", 108, GetParam().reported})};
    EXPECT_EQ(messenger.posts, GetParam().reported < 0 ? std::vector<Posted>{} : answer);
    EXPECT_EQ(window.BackColor(Control::Label5), clMoneyGreen);
    EXPECT_EQ(window.Caption(Control::Label3), "108");
    EXPECT_EQ(window.Caption(Control::Label6), "77");
}

INSTANTIATE_TEST_SUITE_P(Table, AzimuthRequests,
                         ::testing::Values(AzimuthCase{450, 90}, AzimuthCase{360, 360}, AzimuthCase{0, 0},
                                           AzimuthCase{-3, 357}, AzimuthCase{180, 180}, AzimuthCase{-10, 350},
                                           AzimuthCase{460, 100}, AzimuthCase{-11, -1}, AzimuthCase{461, -1},
                                           AzimuthCase{-360, -1}, AzimuthCase{720, -1},
                                           AzimuthCase{kUnknownAzimuth, -1}));

TEST_F(LoggerLinkFixture, RequestsWhileTheEmulatorPortIsOpenAreOnlyRecorded) {
    Link();
    opener.AddPort(2);
    state.EmulatorPort = opener.Open(2);
    EXPECT_TRUE(Deliver("Logger32 1", 101, 200));
    EXPECT_EQ(window.Caption(Control::Label3), "101");
    EXPECT_EQ(window.Caption(Control::Label6), "200");
    EXPECT_TRUE(Deliver("Logger32 1", 108, 0));
    EXPECT_EQ(window.Caption(Control::Label3), "108");
    EXPECT_EQ(window.Caption(Control::Label6), "0");
    EXPECT_TRUE(messenger.posts.empty());
    EXPECT_EQ(state.TargetAzimuth, -1);
    EXPECT_EQ(state.RunState.load(), Idle);
    EXPECT_EQ(window.BackColor(Control::Label5), clInfoBk);
    EXPECT_EQ(window.BackColor(Control::Label3), clLime);  // from the link, not yellow
}

TEST_F(LoggerLinkFixture, OtherMessagesAreRecordedAsSignedNumbers) {
    Link();
    EXPECT_TRUE(Deliver("Logger32 1", -7, INT32_MIN));
    EXPECT_TRUE(Deliver("Logger32 1", 1, 99));  // an announcement coming back is no request
    EXPECT_EQ(window.Caption(Control::Label3), "1");
    EXPECT_EQ(window.Caption(Control::Label6), "99");
    EXPECT_TRUE(Deliver("Logger32 1", 0, -1));  // not the link answer
    EXPECT_EQ(window.Caption(Control::Label3), "0");
    EXPECT_EQ(window.Caption(Control::Label6), "-1");
    EXPECT_TRUE(messenger.posts.empty());
    EXPECT_EQ(state.TargetAzimuth, -1);
}

// ---- closing -----------------------------------------------------------------

TEST_F(LoggerLinkFixture, ClosingNoticeOnlyWhenLinked) {
    link.NotifyLoggerClosing();  // searching
    FindAndAnnounce(2);
    link.NotifyLoggerClosing();  // announcing
    Tick(), Tick(), Tick();
    link.NotifyLoggerClosing();  // given up
    EXPECT_EQ(messenger.posts.size(), 5u);
    Deliver("Logger32 5", 0, 1);
    link.NotifyLoggerClosing();
    EXPECT_EQ(messenger.posts.back(), (Posted{messenger.tick, kLoggerWindow, "Logger32 5", 4, 0}));
    EXPECT_EQ(messenger.posts.size(), 7u);
}

}  // namespace
}  // namespace kestrow
