// The settings each open line had before the line layer changed them, kept
// from Open to Close so that closing puts them back. One record per
// descriptor; Open and Close may run on any thread, so a lock guards the
// records.
#pragma once

#include <map>
#include <mutex>
#include <optional>

namespace rezuz::line {

template <class Settings>
class SavedSettings {
  public:
    void keep(int fd, const Settings& settings) {
        std::lock_guard guard(lock_);
        records_.insert_or_assign(fd, settings);
    }

    // The record of fd, which is forgotten; nullopt where none was kept.
    std::optional<Settings> take(int fd) {
        std::lock_guard guard(lock_);
        const auto found = records_.find(fd);
        if (found == records_.end()) {
            return std::nullopt;
        }
        Settings settings = found->second;
        records_.erase(found);
        return settings;
    }

  private:
    std::mutex lock_;
    std::map<int, Settings> records_;
};

}  // namespace rezuz::line
