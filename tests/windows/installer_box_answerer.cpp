// Answers the setup program's or the uninstaller's message box under Wine, for
// test_windows_installer.py: presses the main window's forward button (Next, Install,
// Uninstall) the given number of times, then waits for a message box, prints its caption and
// text in UTF-8, one per line, and presses its first button. Exits 1 when no box came within the
// budget.
//
// Usage: installer_box_answerer.exe presses seconds

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
// NSIS's main window marks where its pages go with this child; a message box has none.
constexpr int page_frame_id = 1018;
// The forward button of NSIS's main window, and the first of a message box's.
constexpr int forward_id = IDOK;

std::string utf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), out.data(), size, nullptr,
                        nullptr);
    return out;
}

std::wstring text_of(HWND window) {
    std::wstring text(size_t(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(size_t(GetWindowTextW(window, text.data(), int(text.size()))));
    return text;
}

std::wstring class_of(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// The visible dialogs on the desktop: in the test's own Wine prefix, only the setup's.
std::vector<HWND> dialogs() {
    std::vector<HWND> found;
    EnumWindows(
        [](HWND window, LPARAM list) -> BOOL {
            if (IsWindowVisible(window) && class_of(window) == L"#32770")
                reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// The page that NSIS's main window shows: a dialog of its own, made anew for each page.
HWND page_of(HWND window) {
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (IsWindowVisible(child) && class_of(child) == L"#32770")
            return child;
    }
    return nullptr;
}

// The message box's words: the text of its labels, the icon's being empty.
std::wstring box_text(HWND box) {
    std::wstring text;
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        const std::wstring label = text_of(child);
        if (class_of(child) == L"Static" && !label.empty())
            text += label;
    }
    return text;
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: installer_box_answerer presses seconds\n");
        return 2;
    }
    int presses = std::atoi(argv[1]);
    const ULONGLONG deadline = GetTickCount64() + ULONGLONG(std::atoi(argv[2])) * 1000;
    HWND pressed_page = nullptr;
    while (GetTickCount64() < deadline) {
        for (HWND window : dialogs()) {
            if (!GetDlgItem(window, page_frame_id)) {
                std::printf("%s\n%s\n", utf8(text_of(window)).c_str(),
                            utf8(box_text(window)).c_str());
                std::fflush(stdout);
                PostMessageW(window, WM_COMMAND, MAKEWPARAM(forward_id, BN_CLICKED), 0);
                return 0;
            }
            // Once a page, once it has enabled the button.
            HWND page = page_of(window);
            HWND forward = GetDlgItem(window, forward_id);
            if (presses > 0 && page && page != pressed_page && forward &&
                IsWindowVisible(forward) && IsWindowEnabled(forward)) {
                PostMessageW(window, WM_COMMAND, MAKEWPARAM(forward_id, BN_CLICKED),
                             LPARAM(forward));
                pressed_page = page;
                --presses;
            }
        }
        Sleep(50);
    }
    std::fprintf(stderr, "installer_box_answerer: no message box came\n");
    return 1;
}
