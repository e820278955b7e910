/*
 * Puts a finished file in place by rename, after the caller's function has written it in a fresh
 * directory beside the target.
 */
#include "files.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace qvp {

bool write_file_whole(const std::string& path,
                      const std::function<bool(const std::string& name)>& write,
                      std::string* error) {
  const size_t slash = path.rfind('/');
  // The slash stays in dir, so "/a.png" splits into "/" and "a.png", not into an empty directory
  // name.
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string tmpl = dir + (dir.back() == '/' ? "" : "/") + ".quillmar-XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  if (!::mkdtemp(name.data())) {
    if (error && error->empty()) *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  const std::string private_dir = name.data();
  const std::string inside = private_dir + "/" + base;
  // Cleared so that a failure which sets no errno is not reported with a stale reason.
  errno = 0;
  bool ok = write(inside);
  const int write_errno = errno;
  if (ok && ::rename(inside.c_str(), path.c_str()) != 0) {
    if (error && error->empty()) *error = "cannot write " + path + ": " + std::strerror(errno);
    ok = false;
  } else if (!ok && error && error->empty()) {
    *error = "cannot write " + path +
             (write_errno ? ": " + std::string(std::strerror(write_errno)) : "");
  }
  // rmdir removes only an empty directory, so an unfinished file has to go first.
  if (!ok) ::unlink(inside.c_str());
  ::rmdir(private_dir.c_str());
  return ok;
}

bool write_png_whole(const std::string& path, const Bitmap& b, std::string* error) {
  std::string why;
  // Both share `why`: a reason from write_png stands, as write_file_whole fills in only an empty
  // one.
  const bool ok = write_file_whole(
      path, [&](const std::string& name) { return write_png(name, b, &why); }, &why);
  if (!ok && error) *error = why;
  return ok;
}

}  // namespace qvp
