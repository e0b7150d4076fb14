// A bucket below a prefix seen as a local folder, so that the table of destination cases can
// look at and damage what a bucket holds as it does a folder: before a publish the folder's
// files become the objects (what the case changed by hand), after it the objects become the
// files (what the publish left). Objects are compared by MD5, so only what differs moves.
#pragma once

#include "S3Server.h"

#include "publish/Digest.h"
#include "publish/S3Client.h"

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace korvane::test {

class TBucketFolder {
public:
    // folder ends with '/'; its keys are prefix + the file's path below it.
    TBucketFolder(const TS3Settings& settings, std::string folder, std::string prefix)
        : FClient(settings, Bucket), FFolder(std::move(folder)), FPrefix(std::move(prefix)) {}

    void Upload() {
        const std::map<std::string, std::string> objects = Objects();
        std::set<std::string> files;
        for (const auto& name : Files()) {
            const std::string key = FPrefix + name;
            files.insert(key);
            const std::string bytes = ReadFile(FFolder + name);
            const auto it = objects.find(key);
            if (it == objects.end() || it->second != DigestBytes(bytes).Md5Hex)
                FClient.PutBytes(key, bytes, {});
        }
        for (const auto& object : objects)
            if (!files.count(object.first))
                FClient.Delete(object.first);
    }

    void Download() {
        const std::map<std::string, std::string> objects = Objects();
        for (const auto& name : Files())
            if (!objects.count(FPrefix + name))
                std::filesystem::remove(FFolder + name);
        for (const auto& [key, etag] : objects) {
            const std::string path = FFolder + key.substr(FPrefix.size());
            if (std::filesystem::exists(path) && DigestBytes(ReadFile(path)).Md5Hex == etag)
                continue;
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            WriteFile(path, FClient.Get(key).value_or(""));
        }
    }

private:
    std::map<std::string, std::string> Objects() {
        std::map<std::string, std::string> objects;
        for (const auto& object : FClient.List(FPrefix))
            objects[object.Key] = object.ETag;
        return objects;
    }
    // Regular files below the folder, '/'-separated; links are not files a bucket can hold.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        std::error_code error;
        for (std::filesystem::recursive_directory_iterator it(FFolder, error), end;
             !error && it != end; it.increment(error))
            if (it->is_regular_file() && !it->is_symlink())
                names.push_back(std::filesystem::relative(it->path(), FFolder).generic_string());
        return names;
    }

    TS3Client FClient;
    std::string FFolder, FPrefix;
};

} // namespace korvane::test
