// A stand-in for the logging program Logger32 in the end-to-end tests: a
// top-level window titled "Logger32" that speaks the link's message table,
// answers the announcement it is told to, posts requests on command, and
// writes every link message it receives to standard output.
//
// Commands, one per line on standard input:
//   auto-answer K [delay=MS | after=J]  answer announcement K MS ms after it
//                                       arrives (default at once), or only once
//                                       announcement J has arrived as well
//   answer K                            post the link answer (0, 1) with the id of announcement K now
//   move DEGREES                        post a move request (101, DEGREES)
//   azimuth                             post an azimuth request (108, 0)
//   post K WPARAM LPARAM                post any parameters with the id of announcement K
//   ping                                write "pong": every message queued before it has been logged
//   quit                                (or the end of the input) close the window and end
// Requests go with the id of the latest announcement, to the window it named.
//
// Output, one line per event, tab-separated, times in ms since the start:
//   ready T HWND | recv T NAME WPARAM LPARAM | sent T NAME WPARAM LPARAM HWND | pong T | error T TEXT
// NAME is "Logger32 K" for the link's ids, else the registered id in hex;
// WPARAM and LPARAM are read as signed 32-bit values, as the link defines them.
#include <windows.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kAnnouncements = 5;
constexpr UINT kMsgCommand = WM_APP + 1;  // lParam: a std::string* line from the input thread
constexpr INT32 kAnnounce = 1;
constexpr INT32 kMoveRequest = 101;
constexpr INT32 kAzimuthRequest = 108;
constexpr UINT kFirstRegisteredId = 0xC000;  // RegisterWindowMessage ids lie in 0xC000..0xFFFF

struct AutoAnswer {
    int announcement = 0;  // 0: never answer on its own
    UINT delayMs = 0;
    int after = 0;  // answer only once this announcement has arrived too
};

struct Peer {
    HWND window = nullptr;
    std::array<UINT, kAnnouncements + 1> ids{};  // ids[k] for "Logger32 k"
    std::array<bool, kAnnouncements + 1> announced{};
    int latest = 0;             // the latest announcement received
    HWND programWindow = nullptr;  // named by the latest announcement
    AutoAnswer autoAnswer;
    LARGE_INTEGER start{}, frequency{};
};

Peer peer;

std::string Milliseconds() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", double(now.QuadPart - peer.start.QuadPart) * 1000.0 / double(peer.frequency.QuadPart));
    return text;
}

std::string HandleText(HWND window) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)));
    return text;
}

// One line per event; flushed at once, since the test reads as it goes.
void Emit(const std::string& kind, const std::vector<std::string>& fields) {
    std::string line = kind + "\t" + Milliseconds();
    for (const auto& field : fields) line += "\t" + field;
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

int AnnouncementOf(UINT message) {
    for (int k = 1; k <= kAnnouncements; ++k)
        if (peer.ids[k] == message) return k;
    return 0;
}

// Formatted rather than concatenated: GCC 12 warns falsely on "literal" + std::string.
std::string AnnouncementName(int k) {
    char text[24];
    std::snprintf(text, sizeof text, "Logger32 %d", k);
    return text;
}

std::string NameOf(UINT message) {
    if (int k = AnnouncementOf(message)) return AnnouncementName(k);
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", message);
    return text;
}

void Post(int announcement, INT32 wParam, INT32 lParam) {
    if (announcement < 1 || announcement > kAnnouncements) {
        Emit("error", {"no announcement " + std::to_string(announcement)});
        return;
    }
    if (!peer.programWindow) {
        Emit("error", {"no program window announced yet"});
        return;
    }
    const UINT id = peer.ids[announcement];
    // The link's parameters are 32-bit values: widen them with their sign.
    PostMessageA(peer.programWindow, id, static_cast<WPARAM>(static_cast<INT_PTR>(wParam)),
                 static_cast<LPARAM>(lParam));
    Emit("sent", {NameOf(id), std::to_string(wParam), std::to_string(lParam), HandleText(peer.programWindow)});
}

void Answer(int announcement) { Post(announcement, 0, 1); }

void PostRequest(INT32 wParam, INT32 lParam) {
    if (peer.latest == 0) {
        Emit("error", {"no announcement received yet"});
        return;
    }
    Post(peer.latest, wParam, lParam);
}

// An announcement arrived: answer now, later, or when a later one arrives, as configured.
void OnAnnouncement(int k, HWND programWindow) {
    peer.announced[k] = true;
    peer.latest = k;
    peer.programWindow = programWindow;
    const AutoAnswer& plan = peer.autoAnswer;
    if (plan.announcement == 0) return;
    if (plan.after != 0) {
        if (k == plan.after && peer.announced[plan.announcement]) Answer(plan.announcement);
    } else if (k == plan.announcement) {
        if (plan.delayMs == 0)
            Answer(k);
        else
            SetTimer(peer.window, static_cast<UINT_PTR>(k), plan.delayMs, nullptr);
    }
}

std::map<std::string, std::string> Options(const std::vector<std::string>& words) {
    std::map<std::string, std::string> options;
    for (const auto& word : words)
        if (auto equals = word.find('='); equals != std::string::npos)
            options[word.substr(0, equals)] = word.substr(equals + 1);
    return options;
}

long Number(const std::string& text) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0') throw std::invalid_argument("not a number: " + text);
    return value;
}

void RunCommand(const std::string& line) {
    std::istringstream stream(line);
    std::vector<std::string> words;
    for (std::string word; stream >> word;) words.push_back(word);
    if (words.empty()) return;
    const std::string& command = words[0];
    auto arg = [&](size_t i) -> const std::string& {
        if (i >= words.size()) throw std::invalid_argument(command + ": missing argument");
        return words[i];
    };
    if (command == "auto-answer") {
        const auto options = Options(words);
        AutoAnswer plan;
        plan.announcement = int(Number(arg(1)));
        if (auto d = options.find("delay"); d != options.end()) plan.delayMs = UINT(Number(d->second));
        if (auto a = options.find("after"); a != options.end()) plan.after = int(Number(a->second));
        peer.autoAnswer = plan;
    } else if (command == "answer") {
        Answer(int(Number(arg(1))));
    } else if (command == "move") {
        PostRequest(kMoveRequest, INT32(Number(arg(1))));
    } else if (command == "azimuth") {
        PostRequest(kAzimuthRequest, 0);
    } else if (command == "post") {
        Post(int(Number(arg(1))), INT32(Number(arg(2))), INT32(Number(arg(3))));
    } else if (command == "ping") {
        Emit("pong", {});
    } else if (command == "quit") {
        DestroyWindow(peer.window);
    } else {
        throw std::invalid_argument("unknown command: " + command);
    }
}

LRESULT CALLBACK PeerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message >= kFirstRegisteredId && message <= 0xFFFF) {
        const auto w = static_cast<INT32>(wParam);
        const auto l = static_cast<INT32>(lParam);
        Emit("recv", {NameOf(message), std::to_string(w), std::to_string(l)});
        const int k = AnnouncementOf(message);
        if (k != 0 && w == kAnnounce) OnAnnouncement(k, reinterpret_cast<HWND>(static_cast<INT_PTR>(l)));
        if (k != 0) return 0;
    }
    switch (message) {
        case kMsgCommand: {
            auto* line = reinterpret_cast<std::string*>(lParam);
            try {
                RunCommand(*line);
            } catch (const std::exception& e) {
                Emit("error", {e.what()});
            }
            delete line;
            return 0;
        }
        case WM_TIMER:
            KillTimer(window, wParam);
            Answer(static_cast<int>(wParam));
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcA(window, message, wParam, lParam);
    }
}

void PostLine(const std::string& line) {
    auto* copy = new std::string(line);
    if (!PostMessageA(peer.window, kMsgCommand, 0, reinterpret_cast<LPARAM>(copy))) delete copy;
}

// Reads standard input on its own thread and hands each line to the window,
// so commands run on the window's thread in order with the link's messages.
DWORD WINAPI ReadCommands(LPVOID) {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    std::string pending;
    char buffer[512];
    DWORD read = 0;
    while (ReadFile(input, buffer, sizeof buffer, &read, nullptr) && read > 0) {
        pending.append(buffer, read);
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, end);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            pending.erase(0, end + 1);
            PostLine(line);
        }
    }
    PostLine("quit");
    return 0;
}

}  // namespace

int main() {
    QueryPerformanceFrequency(&peer.frequency);
    QueryPerformanceCounter(&peer.start);
    for (int k = 1; k <= kAnnouncements; ++k)
        peer.ids[k] = RegisterWindowMessageA(AnnouncementName(k).c_str());

    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = PeerWindowProc;
    windowClass.hInstance = instance;
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = "Logger32Peer";
    if (!RegisterClassA(&windowClass)) return 1;
    peer.window = CreateWindowExA(0, windowClass.lpszClassName, "Logger32", WS_OVERLAPPEDWINDOW, 700, 500, 200, 80,
                                  nullptr, nullptr, instance, nullptr);
    if (!peer.window) return 1;
    ShowWindow(peer.window, SW_SHOWNOACTIVATE);
    Emit("ready", {HandleText(peer.window)});

    HANDLE reader = CreateThread(nullptr, 0, ReadCommands, nullptr, 0, nullptr);
    if (!reader) return 1;
    CloseHandle(reader);

    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}
