/*
 * Provides path helpers that work on strings, and thin wrappers over stat, mkdir, opendir, unlink
 * and rmdir. The string helpers convert between backslashed project names and '/' paths, split
 * paths and normalise them lexically. IsInsideFolder combines these to test containment without
 * touching the disk. The other functions query or change the file system and report failure as
 * false, with errno set by the system call.
 */
#include "model/FileUtils.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace korvane {

std::string NativeName(std::string_view relative) {
    std::string name(relative);
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

std::string IndexName(std::string_view path) {
    std::string name(path);
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
    std::string result(path);
    if (result.empty() || result.back() != '/')
        result += '/';
    return result;
}

std::string ExtractFileName(std::string_view path) {
    // Splits on either delimiter, so "a\\b/c.txt" gives "c.txt"; a name without any delimiter is
    // returned whole.
    const size_t slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Only '/' counts here, unlike ExtractFileName: "a/b" gives "a" and "b" gives an empty string.
std::string ExtractFileDir(std::string_view path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    // Keep the delimiter when dropping it would change the folder named ("/" or "a//").
    const bool keep = slash == 0 || path[slash - 1] == '/';
    return std::string(path.substr(0, keep ? slash + 1 : slash));
}

namespace {

// Doubles the buffer while getcwd reports ERANGE; any other failure falls back to "/", so
// ExpandFileName still yields an absolute path.
std::string CurrentFolder() {
    std::vector<char> buffer(4096);
    while (!getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            return "/";
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

} // namespace

// Works on the text alone, so links are not resolved and ".." at the root is dropped. With the
// current folder "/home/u", "a/../b/./c/" gives "/home/u/b/c/" with its trailing '/', and "/.."
// gives "/".
std::string ExpandFileName(std::string_view path) {
    if (path.empty())
        return {};
    std::string full = path.front() == '/'
                           ? std::string(path)
                           : IncludeTrailingPathDelimiter(CurrentFolder()) + std::string(path);
    const bool trailing = full.back() == '/';
    std::vector<std::string_view> parts;
    std::string_view rest(full);
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string result;
    for (const auto part : parts) {
        result += '/';
        result += part;
    }
    if (result.empty() || trailing)
        result += '/';
    return result;
}

// stat follows links, so a link to a file counts as a file and a dangling link counts as nothing.
bool FileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Trailing '/' are stripped, but not the root's, so that ExtractFileDir gives the parent; each
// missing parent is made first by recursion. mkdir failing with EEXIST is accepted when a folder
// stands there anyway, as when another process made it in the meantime.
bool ForceDirectories(const std::string& dir) {
    if (dir.empty())
        return false;
    std::string path = dir;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (DirectoryExists(path))
        return true;
    const std::string parent = ExtractFileDir(path);
    if (!parent.empty() && parent != path && !ForceDirectories(parent))
        return false;
    if (mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && DirectoryExists(path)))
        return true;
    if (errno == EEXIST)
        errno = ENOTDIR; // a file stands where the folder must go
    return false;
}

bool HoldsOnlyFiles(const std::string& dir) {
    DIR* folder = opendir(dir.c_str());
    if (!folder)
        return false;
    bool onlyFiles = true;
    // readdir returns null both at the end and on error; clearing errno first is how the two are
    // told apart.
    errno = 0;
    while (const dirent* entry = readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (entry->d_type != DT_REG && name != "." && name != "..") {
            onlyFiles = false;
            break;
        }
    }
    if (errno != 0)
        onlyFiles = false; // not listed to its end
    closedir(folder);
    return onlyFiles;
}

bool DeleteFile(const std::string& path) {
    return unlink(path.c_str()) == 0;
}

bool RemoveDir(const std::string& dir) {
    return rmdir(dir.c_str()) == 0;
}

std::string SysErrorMessage(int error) {
    char buffer[256] = {};
    // The GNU variant may return a static text instead of filling the buffer.
    return strerror_r(error, buffer, sizeof buffer);
}

// base always ends with '/', so the folder "/p" does not take in "/pq/x", and the strict size test
// keeps the folder itself from counting as inside it. "/p/a/../../x" normalises to "/x" and is
// outside.
bool IsInsideFolder(std::string_view folder, std::string_view path) {
    // Both delimiters count: relative names from a project use backslashes and become '/'
    // when they reach the file system.
    const std::string base = IncludeTrailingPathDelimiter(ExpandFileName(NativeName(folder)));
    const std::string full = ExpandFileName(NativeName(path));
    return full.size() > base.size() && full.compare(0, base.size(), base) == 0;
}

} // namespace korvane
