/*
 * Implements the Reg* calls on one text file in a per-user folder. Each write goes through Update,
 * which takes an exclusive flock on a separate lock file, reads and parses the whole file, applies
 * one change and, if anything changed, writes the reformatted text back by atomic replacement.
 * RegOpenKeyEx reads the file once without the lock and keeps the found key in the handle;
 * RegQueryValueEx looks values up only there. Handles from RegCreateKeyEx accept only writes and
 * those from RegOpenKeyEx only queries.
 */
#include "dialogs/settings/RegistryStore.h"

#include "model/Exception.h"
#include "model/FileIo.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane {

namespace {

constexpr const char* kFileName = "registry.reg";
constexpr const char* kLockName = "registry.lock";
constexpr const char* kDamagedName = "registry.reg.damaged";
// Settings are a few hundred bytes; anything far bigger is not ours.
constexpr off_t kMaxFileSize = 16 * 1024 * 1024;

// Guards gFolder, which SetRegistryFolder writes and StoreFolder reads.
std::mutex gFolderMutex;
std::string gFolder;

std::string DefaultFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    // A relative XDG_CONFIG_HOME is ignored; an unset or empty HOME falls back to the password
    // database entry of the current user.
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !home[0]) {
            const passwd* pw = getpwuid(getuid());
            home = pw ? pw->pw_dir : nullptr;
        }
        base = std::string(home ? home : "") + "/.config";
    }
    return base + "/Orrindale";
}

std::string StoreFolder() {
    std::lock_guard lock(gFolderMutex);
    return gFolder.empty() ? DefaultFolder() : gFolder;
}

enum class FileState { Missing, Read, Damaged, Unreadable };

struct Loaded {
    FileState state = FileState::Missing;
    regfile::Hive hive;
};

Loaded LoadFile(const std::string& path) {
    Loaded result;
    TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) {
        // Only a missing file counts as Missing; other open or fstat failures and non-regular
        // files are Unreadable, while oversize or unparsable text, an empty file included, is
        // Damaged.
        result.state = errno == ENOENT ? FileState::Missing : FileState::Unreadable;
        return result;
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        result.state = FileState::Unreadable;
        return result;
    }
    if (st.st_size > kMaxFileSize) {
        result.state = FileState::Damaged;
        return result;
    }
    std::string text;
    char buf[65536];
    while (true) {
        const ssize_t n = ::read(fd.Get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            result.state = FileState::Unreadable;
            return result;
        }
        if (n == 0) {
            break;
        }
        text.append(buf, static_cast<size_t>(n));
        // Checked again while reading because the file can grow after fstat.
        if (text.size() > static_cast<size_t>(kMaxFileSize)) {
            result.state = FileState::Damaged;
            return result;
        }
    }
    if (auto hive = regfile::ParseHive(text)) {
        result.state = FileState::Read;
        result.hive = std::move(*hive);
    } else {
        result.state = FileState::Damaged;
    }
    return result;
}

// Replaces the file with `text` so that a reader or a crash sees either the old file or the
// new one. A symbolic link stays (settings kept elsewhere) and what it points at is replaced.
bool ReplaceFile(const std::string& path, const std::string& text) {
    TReplaceOptions options;
    options.KeepMode = false;
    options.FollowLink = true;
    options.CreateMode = 0600;
    try {
        ReplaceFileAtomic(path, text, options);
        return true;
    } catch (const Exception&) {
        // Any Exception from the replacement becomes false, which Update turns into
        // ERROR_WRITE_FAULT.
        return false;
    }
}

// Read, change and write back the store under an exclusive lock, so that two programs
// writing at once each see the other's change. `change` sets `changed` when there is
// something to write.
template <typename Change> LSTATUS Update(Change change) {
    const std::string folder = StoreFolder();
    std::error_code ec;
    // A failure here surfaces when the lock file cannot be opened.
    std::filesystem::create_directories(folder, ec);
    const std::string lockPath = folder + "/" + kLockName;
    // The lock sits on its own file because the data file is swapped for a new one on each write,
    // so a lock on it would not be seen by the next opener.
    TFd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock.Get() < 0) {
        return ERROR_ACCESS_DENIED;
    }
    while (::flock(lock.Get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            return ERROR_ACCESS_DENIED;
        }
    }
    const std::string path = folder + "/" + kFileName;
    Loaded loaded = LoadFile(path);
    if (loaded.state == FileState::Unreadable) {
        return ERROR_ACCESS_DENIED; // never replace what could not be read
    }
    // A damaged file counts as changed, so even a change that alters nothing writes a fresh file
    // over it.
    bool changed = loaded.state == FileState::Damaged;
    const LSTATUS status = change(loaded.hive, changed);
    if (status != ERROR_SUCCESS || !changed) {
        return status;
    }
    if (loaded.state == FileState::Damaged) {
        // Keep the damaged file for the user to look at; the store starts afresh.
        const std::string damaged = folder + "/" + kDamagedName;
        ::rename(path.c_str(), damaged.c_str());
    }
    return ReplaceFile(path, regfile::FormatHive(loaded.hive)) ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

// The stored form of a sub-key of the only root there is.
LSTATUS KeyPath(HKEY root, const std::string& subKey, std::string& path) {
    if (root != HKEY_CURRENT_USER) {
        return ERROR_INVALID_HANDLE;
    }
    auto canonical = regfile::CanonicalKeyPath(subKey);
    if (!canonical) {
        return ERROR_BAD_PATHNAME;
    }
    path = std::move(*canonical);
    return ERROR_SUCCESS;
}

} // namespace

void SetRegistryFolder(const std::string& folder) {
    std::lock_guard lock(gFolderMutex);
    gFolder = folder;
    // Trailing slashes are dropped but "/" itself is kept; an empty folder restores the default,
    // since StoreFolder then uses DefaultFolder.
    while (gFolder.size() > 1 && gFolder.back() == '/') {
        gFolder.pop_back();
    }
}

std::string RegistryFilePath() {
    return StoreFolder() + "/" + kFileName;
}

LSTATUS RegCreateKeyEx(HKEY root, const std::string& subKey, HREGKEY& key) {
    key.reset();
    std::string path;
    if (const LSTATUS status = KeyPath(root, subKey, path); status != ERROR_SUCCESS) {
        return status;
    }
    // The root and keys already present need no write; a new key is added with all its parents.
    const LSTATUS status = Update([&](regfile::Hive& hive, bool& changed) {
        if (!path.empty() && !hive.Find(path)) {
            hive.Ensure(path);
            changed = true;
        }
        return ERROR_SUCCESS;
    });
    if (status == ERROR_SUCCESS) {
        key = std::make_unique<TRegKey>(TRegKey{root, path, true, {}});
    }
    return status;
}

LSTATUS RegOpenKeyEx(HKEY root, const std::string& subKey, HREGKEY& key) {
    key.reset();
    std::string path;
    if (const LSTATUS status = KeyPath(root, subKey, path); status != ERROR_SUCCESS) {
        return status;
    }
    // A missing, damaged or unreadable file gives an empty hive, so only the root then opens, with
    // no values.
    const Loaded loaded = LoadFile(RegistryFilePath());
    const regfile::Key* found = loaded.hive.Find(path);
    if (!found) {
        return ERROR_FILE_NOT_FOUND;
    }
    key = std::make_unique<TRegKey>(TRegKey{root, path, false, *found});
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueEx(const HREGKEY& key, const std::string& name, uint32_t type,
                      const uint8_t* data, uint32_t count) {
    if (!key) {
        return ERROR_INVALID_HANDLE;
    }
    if (!key->writable) {
        return ERROR_ACCESS_DENIED;
    }
    if (!regfile::ValidValueName(name) || (!data && count > 0)) {
        return ERROR_INVALID_PARAMETER;
    }
    return Update([&](regfile::Hive& hive, bool& changed) {
        regfile::Key& target = hive.Ensure(key->path);
        regfile::Value& value = target.values[regfile::FoldCase(name)];
        // A value already present keeps its spelling: setting "inputdir" over "InputDir" leaves
        // "InputDir".
        if (value.name.empty()) {
            value.name = name; // a new value keeps its spelling; an old one keeps its own
        }
        value.type = type;
        value.data.assign(data, data + count);
        changed = true;
        return ERROR_SUCCESS;
    });
}

LSTATUS RegQueryValueEx(const HREGKEY& key, const std::string& name, uint32_t* type, uint8_t* data,
                        uint32_t* count) {
    if (!key) {
        return ERROR_INVALID_HANDLE;
    }
    if (key->writable) {
        return ERROR_ACCESS_DENIED;
    }
    if (data && !count) {
        return ERROR_INVALID_PARAMETER;
    }
    const auto it = key->snapshot.values.find(regfile::FoldCase(name));
    if (it == key->snapshot.values.end()) {
        return ERROR_FILE_NOT_FOUND;
    }
    const regfile::Value& value = it->second;
    const auto size = static_cast<uint32_t>(value.data.size());
    if (type) {
        *type = value.type;
    }
    // With data null only the size is reported; with a buffer of 3 bytes for a 5-byte value,
    // *count becomes 5 and ERROR_MORE_DATA returns, *type already set. RegReadValue relies on this
    // two-call sizing.
    if (data) {
        if (*count < size) {
            *count = size;
            return ERROR_MORE_DATA;
        }
        if (size > 0) {
            std::memcpy(data, value.data.data(), size);
        }
    }
    if (count) {
        *count = size;
    }
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HREGKEY& key) {
    // A handle already closed or never opened gives ERROR_INVALID_HANDLE.
    if (!key) {
        return ERROR_INVALID_HANDLE;
    }
    key.reset();
    return ERROR_SUCCESS;
}

} // namespace korvane
