// File systems mounted for one test: a tmpfs, or a file bound onto a name. Mounting needs root;
// where it is refused, `mounted()` says so and the test can skip.
#pragma once

#include <sys/mount.h>

#include <filesystem>
#include <string>

namespace testing_support {

class Mount {
 public:
  static Mount tmpfs(const std::string& where, const std::string& options) {
    std::filesystem::create_directories(where);
    return Mount(where, ::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) == 0);
  }
  static Mount bind(const std::string& file, const std::string& where) {
    return Mount(where, ::mount(file.c_str(), where.c_str(), nullptr, MS_BIND, nullptr) == 0);
  }
  Mount(Mount&& other) noexcept : where_(other.where_), mounted_(other.mounted_) { other.mounted_ = false; }
  Mount& operator=(Mount&&) = delete;
  ~Mount() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  bool make_read_only() {
    return ::mount(nullptr, where_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  Mount(std::string where, bool mounted) : where_(std::move(where)), mounted_(mounted) {}
  std::string where_;
  bool mounted_;
};

}  // namespace testing_support
