// Program entry: one instance only, then the main window and its message loop.
#include <windows.h>
#include <commctrl.h>

#include <exception>
#include <memory>
#include <string>

#include "app/MainForm.h"
#include "win32/FormGeometryWin32.h"
#include "win32/HelpWin32.h"
#include "win32/LoggerMessengerWin32.h"
#include "win32/MainWindow.h"
#include "win32/NetworkLinkWin32.h"
#include "win32/ProfileWin32.h"
#include "win32/SamplerTimerWin32.h"
#include "win32/SerialPortWin32.h"
#include "win32/SleepPause.h"
#include "win32/controls/ErrorBoundary.h"

using namespace kestrow;
using namespace kestrow::win32;

namespace {

std::string ProgramPath() {
    char path[MAX_PATH * 4] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    return std::string(path, length);
}

MouseButtonKind ToKind(MouseButton button) {
    switch (button) {
        case MouseButton::Left: return MouseButtonKind::Left;
        case MouseButton::Right: return MouseButtonKind::Right;
        default: return MouseButtonKind::Middle;
    }
}

MainWindowEvents BindEvents(MainForm& form) {
    MainWindowEvents e;
    e.label2Click = [&form] { form.Label2Click(); };
    e.label1Click = [&form] { form.Label1Click(); };
    e.button1Click = [&form] { form.Button1Click(); };
    e.bc0Click = [&form] { form.BC0Click(); };
    e.bc180Click = [&form] { form.BC180Click(); };
    e.bc360Click = [&form] { form.BC360Click(); };
    e.bApplyClick = [&form] { form.BApplyClick(); };
    e.button2Click = [&form] { form.Button2Click(); };
    e.timer1Timer = [&form] { form.Timer1Timer(); };
    e.label5MouseDown = [&form](MouseButton b) { form.Label5MouseDown(ToKind(b)); };
    e.formKeyDown = [&form](int key) { return form.FormKeyUp(key); };
    e.sysCommand = [&form](unsigned code) { return form.HandleSysCommand(code); };
    e.formClose = [&form] { form.FormClose(); };
    return e;
}

int RunMessageLoop(MainForm& form, MainWindow& window) {
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        // The Logger32 link's hook sees queued messages before dispatch; the
        // parameters are 32-bit values, also in the 64-bit build.
        if (form.ApplicationMessage(reinterpret_cast<WindowHandle>(msg.hwnd), msg.message,
                                    static_cast<std::int32_t>(msg.wParam), static_cast<std::int32_t>(msg.lParam)))
            continue;
        if (window.PreTranslate(msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    if (HWND running = FindWindowA(nullptr, "Kestrow")) {
        SetForegroundWindow(running);
        return 0;
    }

    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);

    MainWindow* windowPtr = nullptr;
    Win32FormGeometry geometry(windowPtr);
    Win32PortOpener ports;
    SleepPause pause;
    Win32Profile profile;
    Win32SamplerTimer samplerTimer;
    Win32Help help(nullptr);
    Win32LoggerMessenger messenger;
    Win32NetworkLink network(instance);

    std::unique_ptr<MainWindow> window;
    std::unique_ptr<MainForm> form;

    try {
        window = MainWindow::Create(instance, MainWindowEvents{});
    } catch (const std::exception& e) {
        MessageBoxA(nullptr, e.what(), "Kestrow", MB_OK | MB_ICONERROR);
        return 0;
    }
    windowPtr = window.get();
    help.SetOwner(window->Handle());
    form = std::make_unique<MainForm>(FormPlatform{*window, geometry, ports, pause, profile, samplerTimer, help,
                                                   messenger, &network});
    window->SetEvents(BindEvents(*form));
    window->applyPanelLayout = [&form] { form->ApplyPanelLayout(); };

    // The taskbar shows the arrows around the azimuth text from the start.
    std::string title = "<";
    title += window->Caption(Control::Label5);
    title += '>';
    window->SetApplicationTitle(title);
    Guarded(window->Handle(),
            [&] { form->FormCreate(ProgramPath(), reinterpret_cast<WindowHandle>(window->Handle())); });
    window->Show();
    const int code = RunMessageLoop(*form, *window);
    // A WM_QUIT posted by another party ends the loop without a close: the
    // orderly shutdown (lines released, position saved) runs here then. After
    // a close it has run already, and a second call does nothing.
    Guarded(window->Handle(), [&] { form->FormClose(); });
    form->FormDestroy();
    // The 1 ms timer calls into the form from its own thread: it ends before
    // the form does, whichever way the shutdown went. The window's handlers
    // refer to the form too, and the window outlives it.
    samplerTimer.Stop();
    window->SetEvents(MainWindowEvents{});
    window->applyPanelLayout = nullptr;
    return code;
}
