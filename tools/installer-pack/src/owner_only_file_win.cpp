#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>

#include "owner_only_file.hpp"

namespace velmor::pack {

NewFileOutcome write_owner_only_file(const std::filesystem::path& path, std::string_view text) {
  const int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return errno == EEXIST ? NewFileOutcome::Exists : NewFileOutcome::NotCreated;
  const bool written = _write(fd, text.data(), static_cast<unsigned>(text.size())) == static_cast<int>(text.size());
  const bool closed = _close(fd) == 0;
  return written && closed ? NewFileOutcome::Written : NewFileOutcome::NotWritten;
}

}  // namespace velmor::pack
