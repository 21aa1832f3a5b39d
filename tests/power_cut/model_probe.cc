// Small, known file protocols for the tests of the file-system model itself:
// one that flushes what it relies on and ones that do not, over the file "f"
// in the folder given.
//
// usage: model_probe PROTOCOL FOLDER
//   save-flushed    writes "new content" to f.tmp in two writes, fdatasync,
//                   renames it over f, flushes the folder
//   save-unflushed  the same without the flushes
//   save-dsync      the same, f.tmp opened with O_DSYNC instead of its
//                   fdatasync
//   overwrite       writes "NEW" then "new" over f in place, no flush
//   remove          unlinks f, no flush
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool WriteText(int fd, const char* text) {
  const std::size_t size = std::strlen(text);
  return write(fd, text, size) == static_cast<ssize_t>(size);
}

int Save(const std::string& folder, bool flush, bool dsync = false) {
  const std::string temporary = folder + "/f.tmp";
  const int fd = open(temporary.c_str(),
                      O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (dsync ? O_DSYNC : 0), 0600);
  if (fd < 0 || !WriteText(fd, "new ") || !WriteText(fd, "content")) return 1;
  if (flush && !dsync && fdatasync(fd) != 0) return 1;
  close(fd);
  if (rename(temporary.c_str(), (folder + "/f").c_str()) != 0) return 1;
  if (!flush) return 0;
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || fsync(dir) != 0) return 1;
  close(dir);
  return 0;
}

int Overwrite(const std::string& folder) {
  const int fd = open((folder + "/f").c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0 || pwrite(fd, "NEW", 3, 0) != 3 || pwrite(fd, "new", 3, 0) != 3) return 1;
  close(fd);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: model_probe PROTOCOL FOLDER\n");
    return 2;
  }
  const std::string protocol = argv[1];
  const std::string folder = argv[2];
  if (protocol == "save-flushed") return Save(folder, true);
  if (protocol == "save-unflushed") return Save(folder, false);
  if (protocol == "save-dsync") return Save(folder, true, true);
  if (protocol == "overwrite") return Overwrite(folder);
  if (protocol == "remove") return unlink((folder + "/f").c_str()) == 0 ? 0 : 1;
  return 2;
}
