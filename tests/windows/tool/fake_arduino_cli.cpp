// The Windows arduino-cli.exe stand-in that FakeTool copies into its folder: appends its
// arguments, exactly as the program passed them, to runs.log beside itself (tab-separated, UTF-8)
// and answers from answers\<first argument>\ there: status, output, errors, delay, break, and
// child: a child of the tool then opens "held" there unshared and keeps it for a minute, as the
// uploader holds the port; its process id goes to child.pid.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
std::wstring here() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path, n);
    return dir.substr(0, dir.find_last_of(L'\\'));
}

std::string utf8(const std::wstring& text) {
    if (text.empty())
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr,
                        nullptr);
    return out;
}

bool read_file(const std::wstring& path, std::string* out) {
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (!file)
        return false;
    char buffer[4096];
    size_t n;
    out->clear();
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        out->append(buffer, n);
    std::fclose(file);
    return true;
}

void write_all(HANDLE handle, const std::string& bytes) {
    DWORD written = 0;
    if (!bytes.empty())
        WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void start_holder(const std::wstring& path, const std::wstring& pid_file) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --hold \"" + path + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (FILE* file = _wfopen(pid_file.c_str(), L"wb")) {
        std::fprintf(file, "%lu\n", process.dwProcessId);
        std::fclose(file);
    }
    // Go on only once the child holds the file.
    for (int i = 0; i < 100 && GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(50);
}

} // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc == 3 && std::wstring(argv[1]) == L"--hold") {
        HANDLE file = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        Sleep(60000);
        CloseHandle(file);
        return 0;
    }
    const std::wstring dir = here();

    std::string line;
    for (int i = 1; i < argc; ++i)
        line += (i > 1 ? "\t" : "") + utf8(argv[i]);
    line += '\n';
    if (FILE* log = _wfopen((dir + L"\\runs.log").c_str(), L"ab")) {
        std::fwrite(line.data(), 1, line.size(), log);
        std::fclose(log);
    }

    const std::wstring answer = dir + L"\\answers\\" + (argc > 1 ? argv[1] : L"");
    std::string text;
    if (read_file(answer + L"\\child", &text))
        start_holder(answer + L"\\held", answer + L"\\child.pid");
    if (read_file(answer + L"\\delay", &text))
        Sleep(static_cast<DWORD>(std::atof(text.c_str()) * 1000));
    if (read_file(answer + L"\\output", &text))
        write_all(GetStdHandle(STD_OUTPUT_HANDLE), text);
    if (read_file(answer + L"\\errors", &text))
        write_all(GetStdHandle(STD_ERROR_HANDLE), text);
    if (read_file(answer + L"\\break", &text)) {
        // A running program may be renamed, not removed.
        MoveFileW((dir + L"\\arduino-cli.exe").c_str(), (dir + L"\\arduino-cli.old").c_str());
        MoveFileW((dir + L"\\broken").c_str(), (dir + L"\\arduino-cli.exe").c_str());
    }
    int status = 0;
    if (read_file(answer + L"\\status", &text))
        status = std::atoi(text.c_str());
    return status;
}
