// The stand-in flashing tool of the Windows tests, dfu-util.exe: what tests/support/fake-dfu-util
// does on Linux, as a Windows program. It needs no DLL (no Qt, the C++ runtime linked in), so
// that a copy of it runs wherever it is put, as the real tool does. Each run appends a block
// to the file named by FAKE_DFU_RECORD:
//   tool=<path it ran as>
//   pid=<process id>
//   cwd=<working directory>
//   arg=<argument>          one line per argument
//   end
// (UTF-8), then prints a banner shaped like dfu-util's and, by run number (1 for the first run
// recorded in the file):
//   FAKE_DFU_LINES=n        prints n numbered lines
//   FAKE_DFU_FAIL_ON=n      run n prints an error and ends with status 74
//   FAKE_DFU_HANG_ON=n      run n never ends (until it is ended)

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string utf8(const std::wstring &text)
{
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(),
                          size, nullptr, nullptr);
    return bytes;
}

std::wstring variable(const wchar_t *name)
{
    wchar_t buffer[32768];
    const DWORD length = ::GetEnvironmentVariableW(name, buffer, 32768);
    return length > 0 && length < 32768 ? std::wstring(buffer, length) : std::wstring();
}

int number(const wchar_t *name)
{
    const std::wstring text = variable(name);
    return text.empty() ? 0 : static_cast<int>(std::wcstol(text.c_str(), nullptr, 10));
}

// How many runs the record holds already.
int recordedRuns(const std::wstring &record)
{
    std::FILE *file = ::_wfopen(record.c_str(), L"rb");
    if (!file)
        return 0;
    int runs = 0;
    char line[4096];
    while (std::fgets(line, sizeof line, file)) {
        if (std::string(line) == "end\n")
            ++runs;
    }
    std::fclose(file);
    return runs;
}

void say(const char *format, int run, std::FILE *stream = stdout)
{
    std::fprintf(stream, format, run);
    std::fputc('\n', stream);
    std::fflush(stream);
}

} // namespace

int wmain()
{
    const std::wstring record = variable(L"FAKE_DFU_RECORD");
    if (record.empty()) {
        std::fputs("FAKE_DFU_RECORD is not set\n", stderr);
        return 2;
    }
    const int run = recordedRuns(record) + 1;

    wchar_t path[MAX_PATH];
    const DWORD pathLength = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    wchar_t directory[MAX_PATH];
    const DWORD directoryLength = ::GetCurrentDirectoryW(MAX_PATH, directory);
    std::string block = "tool=" + utf8(std::wstring(path, pathLength)) + "\n";
    block += "pid=" + std::to_string(::GetCurrentProcessId()) + "\n";
    block += "cwd=" + utf8(std::wstring(directory, directoryLength)) + "\n";
    int count = 0;
    wchar_t **arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    for (int i = 1; arguments && i < count; ++i)
        block += "arg=" + utf8(arguments[i]) + "\n";
    block += "end\n";
    std::FILE *file = ::_wfopen(record.c_str(), L"ab");
    if (!file || std::fwrite(block.data(), 1, block.size(), file) != block.size())
        return 2;
    std::fclose(file);

    say("dfu-util 0.11 (stand-in), run %d", run);
    std::puts("");
    std::puts("Copyright 2005-2021 The stand-in's authors");
    std::puts("This program is Free software and has ABSOLUTELY NO WARRANTY");
    std::puts("Please report bugs to the stand-in's authors");
    std::puts("");
    say("Opening DFU capable USB device... (run %d)", run);
    const int lines = number(L"FAKE_DFU_LINES");
    for (int line = 1; line <= lines; ++line) {
        std::printf("salida %d ", line);
        say("(run %d)", run);
    }
    if (number(L"FAKE_DFU_FAIL_ON") == run) {
        say("No DFU capable USB device available (run %d)", run, stderr);
        return 74;
    }
    ::LocalFree(arguments);
    if (number(L"FAKE_DFU_HANG_ON") == run) {
        for (;;)
            ::Sleep(1000);
    }
    say("Done! (run %d)", run);
    return 0;
}
