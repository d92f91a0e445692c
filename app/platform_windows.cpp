#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <climits>
#include <filesystem>

#include "app/key_event.hpp"
#include "app/platform.hpp"

namespace corvadel::platform {

namespace {

static_assert(cancel_key == VK_CANCEL);
static_assert(virtual_key::shift == VK_SHIFT && virtual_key::control == VK_CONTROL &&
              virtual_key::menu == VK_MENU && virtual_key::caps_lock == VK_CAPITAL &&
              virtual_key::left_windows == VK_LWIN && virtual_key::right_windows == VK_RWIN &&
              virtual_key::num_lock == VK_NUMLOCK && virtual_key::scroll_lock == VK_SCROLL &&
              virtual_key::left_shift == VK_LSHIFT && virtual_key::right_shift == VK_RSHIFT &&
              virtual_key::left_control == VK_LCONTROL &&
              virtual_key::right_control == VK_RCONTROL && virtual_key::left_menu == VK_LMENU &&
              virtual_key::right_menu == VK_RMENU);

// The exit status of a run ended by Ctrl-C or Ctrl-Break, as a POSIX shell reports a
// process ended by SIGINT.
constexpr UINT interrupted_status = 130;

// The temporary output file's name while that file exists, for the console control
// handler: the program's one process-wide variable. Windows runs the handler on a thread
// of its own and hands it nothing but the event, so the name is copied into a fixed
// buffer once the file exists and unregistered once it is renamed or removed; the lock
// keeps the handler from seeing the file made but not yet registered.
struct interrupted_cleanup {
    SRWLOCK lock = SRWLOCK_INIT;
    wchar_t temp_name[32768] = {};
    bool registered = false;
};
interrupted_cleanup cleanup_on_interruption;

// Removes the temporary output file, if there is one, and ends the process as a failure.
// The file was opened with FILE_SHARE_DELETE: it goes once the process's handles close.
[[noreturn]] void end_interrupted() {
    AcquireSRWLockExclusive(&cleanup_on_interruption.lock);
    if (cleanup_on_interruption.registered) {
        DeleteFileW(cleanup_on_interruption.temp_name);
    }
    TerminateProcess(GetCurrentProcess(), interrupted_status);
    ExitProcess(interrupted_status);
}

// Ctrl-C, Ctrl-Break, the console window closed, a log-off or a shutdown.
BOOL WINAPI on_console_event(DWORD) {
    end_interrupted();
}

// Names are bytes in the system's ANSI code page, as fopen and every other "A" call of
// Windows takes them; empty when they do not convert (or are empty).
std::wstring wide_name(const std::string& name) {
    if (name.empty() || name.size() > INT_MAX) {
        return {};
    }
    const int bytes = static_cast<int>(name.size());
    const int units = MultiByteToWideChar(CP_ACP, 0, name.data(), bytes, nullptr, 0);
    if (units <= 0) {
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_ACP, 0, name.data(), bytes, wide.data(), units);
    return wide;
}

// The way back, for names this layer made from a converted one.
std::string narrow_name(const std::wstring& wide) {
    if (wide.empty() || wide.size() > INT_MAX) {
        return {};
    }
    const int units = static_cast<int>(wide.size());
    const int bytes =
        WideCharToMultiByte(CP_ACP, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) {
        return {};
    }
    std::string name(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), units, name.data(), bytes, nullptr, nullptr);
    return name;
}

file_identity identity_from(const BY_HANDLE_FILE_INFORMATION& info) {
    return {info.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// ReadFile until it gives bytes or the end (0), or fails (-1). A pipe whose writer has
// closed it reports that as an error; for a reader it is the end of the data.
std::int64_t read_handle(HANDLE h, char* data, std::size_t size) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD got = 0;
    if (ReadFile(h, data, want, &got, nullptr)) {
        return got;
    }
    const DWORD error = GetLastError();
    return error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF ? 0 : -1;
}

class windows_file final : public input_file {
  public:
    windows_file(HANDLE h, file_identity id) : h_(h), id_(id) {}
    windows_file(const windows_file&) = delete;
    windows_file& operator=(const windows_file&) = delete;
    ~windows_file() override { CloseHandle(h_); }
    std::int64_t read_some(char* data, std::size_t size) override {
        return read_handle(h_, data, size);
    }
    file_identity identity() const override { return id_; }

  private:
    HANDLE h_;
    file_identity id_;
};

// Standard input as bytes. Typed at a console, the text is read as the characters the
// user typed and handed on in the ANSI code page, the one file names are taken in (the
// console's own code page is another one, so bytes read from it would name other files).
class windows_stdin final : public byte_source {
  public:
    std::int64_t read_some(char* data, std::size_t size) override {
        const HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
        DWORD mode = 0;
        if (ended_ || h == nullptr || h == INVALID_HANDLE_VALUE) {
            return 0;
        }
        if (!GetConsoleMode(h, &mode)) {
            return read_handle(h, data, size);
        }
        if (pos_ == typed_.size()) {
            const int status = read_console_line(h);
            if (status <= 0) {
                return status;
            }
        }
        const std::size_t n = std::min(size, typed_.size() - pos_);
        std::copy_n(typed_.data() + pos_, n, data);
        pos_ += n;
        return static_cast<std::int64_t>(n);
    }

  private:
    // Reads what the console gives (a line, in line input mode) into typed_. Returns 1,
    // 0 at the end (Ctrl+Z at the start of a line, as at every Windows prompt) or -1.
    int read_console_line(HANDLE h) {
        wchar_t buffer[4096];
        DWORD got = 0;
        if (!ReadConsoleW(h, buffer, 4096, &got, nullptr)) {
            return -1;
        }
        if (got == 0 || buffer[0] == L'\x1a') {
            ended_ = true;
            return 0;
        }
        std::wstring text = carry_ + std::wstring(buffer, got);
        carry_.clear();
        // The first half of a surrogate pair waits for its second half.
        if (text.size() > 1 && text.back() >= 0xD800 && text.back() <= 0xDBFF) {
            carry_ = text.back();
            text.pop_back();
        }
        typed_ = narrow_name(text);
        pos_ = 0;
        return typed_.empty() ? read_console_line(h) : 1;
    }

    bool ended_ = false;
    std::string typed_;  // converted text not yet handed out, from pos_ on
    std::size_t pos_ = 0;
    std::wstring carry_;
};

// Opens name for reading, shared as fopen(name, "rb") shares it; INVALID_HANDLE_VALUE where
// it does not open. Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open at all.
HANDLE open_for_reading(const std::wstring& name) {
    return CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Opens name asking for no access rights, for what it is and its identity alone: that must
// come even from a file another program holds open, or from a folder.
HANDLE open_to_inspect(const std::wstring& name) {
    return CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool is_folder(const BY_HANDLE_FILE_INFORMATION& info) {
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The identity of what h (one of the standard handles) has open when that is a file on a
// disk; none for a console, a pipe, a device, or no handle.
std::optional<file_identity> disk_file_identity(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (h == INVALID_HANDLE_VALUE || h == nullptr || GetFileType(h) != FILE_TYPE_DISK ||
        GetFileInformationByHandle(h, &info) == 0) {
        return std::nullopt;
    }
    return identity_from(info);
}

// Whether name opens as something other than a file on a disk: a device such as NUL,
// which the file system does not show as existing, or a pipe.
bool names_a_device(const std::wstring& name) {
    const HANDLE h = open_to_inspect(name);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    const DWORD type = GetFileType(h);
    CloseHandle(h);
    return type != FILE_TYPE_DISK && type != FILE_TYPE_UNKNOWN;
}

// Whether a file named name could be created, as fopen(name, "w") would create it: made
// and removed at once.
bool can_create(const std::wstring& name) {
    const HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return GetLastError() == ERROR_FILE_EXISTS;
    }
    CloseHandle(h);
    return true;
}

}  // namespace

std::unique_ptr<input_file> open_input_file(const std::string& name) {
    const std::wstring wide = wide_name(name);
    if (wide.empty()) {
        return nullptr;
    }
    // The attribute check below is for whatever opens as a folder all the same.
    const HANDLE h = open_for_reading(wide);
    if (h == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(h, &info)) {
        if (is_folder(info)) {
            CloseHandle(h);
            return nullptr;
        }
        return std::make_unique<windows_file>(h, identity_from(info));
    }
    // A device (NUL, a serial port) or a pipe has bytes but no file identity; no name
    // the output could take is the same file, which the empty identity says.
    const DWORD type = GetFileType(h);
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
        return std::make_unique<windows_file>(h, file_identity{});
    }
    CloseHandle(h);
    return nullptr;
}

std::unique_ptr<input_file> open_regular_input_file(const std::string& name) {
    const auto separator = [](char c) { return c == '\\' || c == '/'; };
    if (name.size() >= 2 && separator(name[0]) && separator(name[1])) {
        return nullptr;
    }
    const std::wstring wide = wide_name(name);
    const DWORD attributes =
        wide.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        return nullptr;
    }
    const HANDLE h = open_for_reading(wide);
    if (h == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const std::optional<file_identity> input = disk_file_identity(GetStdHandle(STD_INPUT_HANDLE));
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        is_folder(info) || (input && *input == identity_from(info))) {
        CloseHandle(h);
        return nullptr;
    }
    return std::make_unique<windows_file>(h, identity_from(info));
}

std::optional<file_identity> identity_of(const std::string& name) {
    const std::wstring wide = wide_name(name);
    if (wide.empty()) {
        return std::nullopt;
    }
    const HANDLE h = open_to_inspect(wide);
    if (h == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!known) {
        return std::nullopt;
    }
    return identity_from(info);
}

std::optional<file_identity> standard_output_identity() {
    return disk_file_identity(GetStdHandle(STD_OUTPUT_HANDLE));
}

output_place resolve_output(const std::string& name) {
    const std::wstring wide = wide_name(name);
    if (wide.empty()) {
        return {};
    }
    if (names_a_device(wide)) {
        return {output_kind::in_place, {}};
    }
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (GetLastError() != ERROR_FILE_NOT_FOUND || !can_create(wide)) {
            return {};
        }
        return {output_kind::replace, name};
    }
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
        return {};
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // A link: the file it leads to is replaced, the link kept.
        std::error_code ec;
        const std::string target =
            narrow_name(std::filesystem::canonical(std::filesystem::path(wide), ec).wstring());
        return ec || target.empty() ? output_place{} : output_place{output_kind::replace, target};
    }
    return {output_kind::replace, name};
}

std::FILE* create_file_beside(const std::string& path, std::string& temp_path) {
    const std::wstring wide = wide_name(path);
    if (wide.empty()) {
        return nullptr;
    }
    // Split on the wide name: in a double-byte code page a backslash byte can be the
    // second half of a character.
    const std::wstring::size_type cut = wide.find_last_of(L"/\\:");
    const std::wstring folder = cut == std::wstring::npos ? L"" : wide.substr(0, cut + 1);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::wstring name = folder + L".corvadel-" + std::to_wstring(GetCurrentProcessId()) +
                                  L"-" + std::to_wstring(attempt);
        if (name.size() >= std::size(cleanup_on_interruption.temp_name)) {
            return nullptr;
        }
        // A new file gets the folder's inherited permissions; replace_file keeps those of
        // a file it replaces.
        AcquireSRWLockExclusive(&cleanup_on_interruption.lock);
        const HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD error = GetLastError();
        if (h != INVALID_HANDLE_VALUE) {
            std::copy(name.begin(), name.end(), cleanup_on_interruption.temp_name);
            cleanup_on_interruption.temp_name[name.size()] = L'\0';
            cleanup_on_interruption.registered = true;
        }
        ReleaseSRWLockExclusive(&cleanup_on_interruption.lock);
        if (h == INVALID_HANDLE_VALUE) {
            if (error == ERROR_FILE_EXISTS) {
                continue;
            }
            return nullptr;
        }
        const std::string narrow = narrow_name(name);
        const int fd = narrow.empty() ? -1
                                      : _open_osfhandle(reinterpret_cast<std::intptr_t>(h),
                                                        _O_WRONLY | _O_TEXT);
        std::FILE* f = fd < 0 ? nullptr : _fdopen(fd, "w");
        if (f == nullptr) {
            if (fd >= 0) {
                _close(fd);
            } else {
                CloseHandle(h);
            }
            AcquireSRWLockExclusive(&cleanup_on_interruption.lock);
            DeleteFileW(name.c_str());
            cleanup_on_interruption.registered = false;
            ReleaseSRWLockExclusive(&cleanup_on_interruption.lock);
            return nullptr;
        }
        temp_path = narrow;
        return f;
    }
    return nullptr;
}

bool replace_file(const std::string& from, const std::string& to) {
    const std::wstring wide_from = wide_name(from);
    const std::wstring wide_to = wide_name(to);
    if (wide_from.empty() || wide_to.empty()) {
        return false;
    }
    AcquireSRWLockExclusive(&cleanup_on_interruption.lock);
    // ReplaceFileW keeps the replaced file's attributes and permissions; it needs the
    // file to exist.
    const bool replaced = (GetFileAttributesW(wide_to.c_str()) != INVALID_FILE_ATTRIBUTES &&
                           ReplaceFileW(wide_to.c_str(), wide_from.c_str(), nullptr,
                                        REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) ||
                          MoveFileExW(wide_from.c_str(), wide_to.c_str(),
                                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (replaced) {
        cleanup_on_interruption.registered = false;
    }
    ReleaseSRWLockExclusive(&cleanup_on_interruption.lock);
    return replaced;
}

void discard_file(const std::string& temp_path) {
    AcquireSRWLockExclusive(&cleanup_on_interruption.lock);
    if (const std::wstring wide = wide_name(temp_path); !wide.empty()) {
        DeleteFileW(wide.c_str());
    }
    cleanup_on_interruption.registered = false;
    ReleaseSRWLockExclusive(&cleanup_on_interruption.lock);
}

// Windows maps a page on the first write at a small cost: nothing to do ahead.
void populate_memory(void* /*start*/, std::size_t /*bytes*/) {}

void prepare_process() {
    // A name on a drive with no disk in it fails like any other name, without a dialog
    // box asking to insert one.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

end_wait end_wait_of_run(bool prompted, bool unattended) {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    DWORD processes[2];
    const console_facts console{
        out != nullptr && out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode) != 0,
        GetConsoleProcessList(processes, 2) == 1};
    return choose_end_wait(prompted, unattended, console);
}

byte_source& standard_input() {
    static windows_stdin in;
    return in;
}

void wait_for_key() {
    // The console's own keyboard, whatever standard input is redirected to. A process
    // without a console (started detached, or by a service) cannot open it.
    const HANDLE in =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD saved = 0;
    if (!GetConsoleMode(in, &saved)) {
        CloseHandle(in);
        return;
    }
    // Only a key pressed from now on ends the wait. The buffer is emptied while input is
    // still processed: a Ctrl+C pressed as the prompt appears is then either the console's
    // interruption already or, once the mode below is set, a key; emptied after the mode
    // change, it could be a key thrown away, and the run would wait on.
    FlushConsoleInputBuffer(in);
    // Key events only, no echo, no line editing; without processed input Ctrl+C comes as
    // a key, and ends the process as an interruption once the console is as it was.
    const DWORD keys_only =
        saved & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT |
                                    ENABLE_MOUSE_INPUT | ENABLE_WINDOW_INPUT);
    SetConsoleMode(in, keys_only);
    bool interrupted = false;
    for (;;) {
        INPUT_RECORD record{};
        DWORD count = 0;
        if (!ReadConsoleInputW(in, &record, 1, &count)) {
            break;
        }
        if (count != 1 || record.EventType != KEY_EVENT) {
            continue;
        }
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        const key_event event{key.bKeyDown != FALSE, key.wVirtualKeyCode,
                              static_cast<char16_t>(key.uChar.UnicodeChar)};
        if (interrupts_key_wait(event)) {
            interrupted = true;
            break;
        }
        if (ends_key_wait(event)) {
            break;
        }
    }
    SetConsoleMode(in, saved);
    CloseHandle(in);
    if (interrupted) {
        end_interrupted();
    }
}

}  // namespace corvadel::platform
