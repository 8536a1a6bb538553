/*
 * Implements the file calls on maps held in memory. files_ maps each path to a shared node with
 * the bytes, and open_ maps each descriptor to a node plus its own position. Because both sides
 * share ownership, a node lives as long as a name or a descriptor refers to it, which is what
 * makes links, removal and renaming behave. Failing file calls set errno and return -1, and
 * changes to a file's bytes stamp it with the settable clock.
 */
#include "tests/support/memoryenv.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace testing_support {

namespace {

// With '/' as the separator, "a/b/c" gives "a/b"; a path without a separator gives an empty
// string.
std::string parentOf(const std::string& path) {
  std::size_t slash = path.rfind(platform::kPathSeparator);
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

int failWith(int err) {
  errno = err;
  return -1;
}

}  // namespace

MemoryEnv::Node MemoryEnv::makeNode(std::string content) {
  auto node = std::make_shared<NodeBlock>();
  // Numbers start at 2, since statPath reports inode 1 for directories.
  node->inode = next_inode_++;
  node->data = std::move(content);
  touch(node.get());
  return node;
}

void MemoryEnv::putFile(const std::string& path, std::string content) {
  // Swaps in a new node, so descriptors opened earlier keep reading the old bytes.
  files_[path] = makeNode(std::move(content));
}

void MemoryEnv::appendFile(const std::string& path, const std::string& content) {
  // Indexing adds an empty pointer for a missing path; it must be filled at once, as other methods
  // follow the pointers in files_ unchecked.
  Node& node = files_[path];
  if (!node) node = makeNode("");
  node->data += content;
  touch(node.get());
}

void MemoryEnv::rewriteFile(const std::string& path, std::string content) {
  Node& node = files_[path];
  if (!node) node = makeNode("");
  // The node stays, so other links and open descriptors see the new bytes, with their positions
  // unchanged.
  node->data = std::move(content);
  touch(node.get());
}

const std::string& MemoryEnv::fileContent(const std::string& path) const {
  static const std::string empty;
  auto it = files_.find(path);
  return it != files_.end() ? it->second->data : empty;
}

// The environment, clock, link and terminal settings and the inode counter are kept.
void MemoryEnv::clear() {
  files_.clear();
  directories_.clear();
  open_.clear();
  next_fd_ = 3;
}

void MemoryEnv::closeAll() {
  for (auto& [fd, file] : open_) {
    // The node may live on through its names, and a holder left behind would make later lockFile
    // calls fail.
    if (file.node->lock_holder == fd) file.node->lock_holder = -1;
  }
  open_.clear();
}

void MemoryEnv::setEnvironment(const std::string& name, const char* value) {
  if (value == nullptr) {
    environment_.erase(name);
  } else {
    environment_[name] = value;
  }
}

std::map<std::string, std::uint64_t> MemoryEnv::fileNames() const {
  std::map<std::string, std::uint64_t> names;
  for (const auto& [path, node] : files_) names[path] = node->inode;
  return names;
}

const std::string* MemoryEnv::inodeContent(std::uint64_t inode) const {
  for (const auto& entry : files_) {
    if (entry.second->inode == inode) return &entry.second->data;
  }
  // A file that has lost its names, or never had one, is found only through its descriptors.
  for (const auto& entry : open_) {
    if (entry.second.node->inode == inode) return &entry.second.node->data;
  }
  return nullptr;
}

void MemoryEnv::replaceFiles(const std::map<std::string, std::uint64_t>& names,
                             const std::map<std::uint64_t, std::string>& contents) {
  open_.clear();
  files_.clear();
  // Gathers names by inode so that links stay links: if "a" and "b" both name inode 5, they get
  // one node.
  std::map<std::uint64_t, Node> nodes;
  for (const auto& [path, inode] : names) {
    Node& node = nodes[inode];
    if (!node) {
      node = std::make_shared<NodeBlock>();
      node->inode = inode;
      auto it = contents.find(inode);
      if (it != contents.end()) node->data = it->second;
      touch(node.get());
    }
    files_[path] = node;
    // Keeps new files from reusing a restored number: after inode 5 the next is at least 6.
    if (inode >= next_inode_) next_inode_ = inode + 1;
  }
}

// The pointer stays good until this descriptor is erased; opening others does not move map
// entries.
MemoryEnv::OpenFileBlock* MemoryEnv::lookup(int fd) {
  auto it = open_.find(fd);
  if (it == open_.end()) {
    errno = EBADF;
    return nullptr;
  }
  return &it->second;
}

MemoryEnv::OpenFileBlock* MemoryEnv::lookupWritable(int fd) {
  OpenFileBlock* f = lookup(fd);
  if (f != nullptr && !f->writable) {
    errno = EBADF;
    return nullptr;
  }
  return f;
}

// A directory exists if it was made, or if some file lies below it. Paths are sorted, so the first
// one not less than "d/" begins with "d/" if any does; "d.txt" sorts earlier and is not mistaken
// for a child.
bool MemoryEnv::isDirectory(const std::string& path) const {
  if (directories_.count(path) != 0) return true;
  const std::string head = path + platform::kPathSeparator;
  auto it = files_.lower_bound(head);
  return it != files_.end() && it->first.compare(0, head.size(), head) == 0;
}

void MemoryEnv::describe(const NodeBlock& node, platform::FileInfo* info) const {
  info->size = static_cast<std::int64_t>(node.data.size());
  info->device = 1;
  info->inode = node.inode;
  info->is_regular = true;
  info->mode = S_IFREG | 0644;
  info->mtime_ns = node.mtime_ns;
}

int MemoryEnv::openDescriptor(Node node, const std::string& path, bool writable) {
  // Numbers are not reused until clear, so a closed descriptor keeps failing with EBADF instead of
  // reaching another file.
  int fd = next_fd_++;
  open_[fd] = OpenFileBlock{std::move(node), path, 0, writable};
  return fd;
}

int MemoryEnv::openFile(const char* path, platform::OpenMode mode) {
  auto it = files_.find(path);
  if (platform::createsFile(mode)) {
    // Creating never opens an existing file, and only a created file is opened for writing by this
    // call.
    if (it != files_.end() || isDirectory(path)) return failWith(EEXIST);
    Node node = makeNode("");
    files_[path] = node;
    return openDescriptor(node, path, true);
  }
  if (it == files_.end()) return failWith(isDirectory(path) ? EISDIR : ENOENT);
  return openDescriptor(it->second, path, false);
}

long MemoryEnv::readFile(int fd, void* buf, std::size_t count) {
  OpenFileBlock* f = lookup(fd);
  if (f == nullptr) return -1;
  const std::string& data = f->node->data;
  // A seek or a truncation can leave the position past the end; returning here keeps the
  // subtraction below from wrapping. With 10 bytes, position 7 and count 8, left is 3 and 3 bytes
  // are read.
  if (f->position >= static_cast<std::int64_t>(data.size())) return 0;
  std::size_t left = data.size() - static_cast<std::size_t>(f->position);
  std::size_t n = count < left ? count : left;
  std::memcpy(buf, data.data() + f->position, n);
  f->position += static_cast<std::int64_t>(n);
  return static_cast<long>(n);
}

// Leaves the descriptor's own position alone, unlike readFile.
long MemoryEnv::readFileAt(int fd, void* buf, std::size_t count, std::int64_t offset) {
  OpenFileBlock* f = lookup(fd);
  if (f == nullptr) return -1;
  const std::string& data = f->node->data;
  if (offset < 0) return failWith(EINVAL);
  if (offset >= static_cast<std::int64_t>(data.size())) return 0;
  std::size_t left = data.size() - static_cast<std::size_t>(offset);
  std::size_t n = count < left ? count : left;
  std::memcpy(buf, data.data() + offset, n);
  return static_cast<long>(n);
}

long MemoryEnv::writeFile(int fd, const void* buf, std::size_t count) {
  OpenFileBlock* f = lookupWritable(fd);
  if (f == nullptr) return -1;
  std::string& data = f->node->data;
  std::size_t at = static_cast<std::size_t>(f->position);
  // Only grows the file, filling a gap with zero bytes: with 4 bytes, position 10 and count 3, the
  // size becomes 13 and bytes 4 to 9 are zero.
  if (data.size() < at + count) data.resize(at + count);
  std::memcpy(data.data() + at, buf, count);
  f->position += static_cast<std::int64_t>(count);
  touch(f->node.get());
  return static_cast<long>(count);
}

int MemoryEnv::seekFile(int fd, std::int64_t position) {
  OpenFileBlock* f = lookup(fd);
  if (f == nullptr) return -1;
  if (position < 0) return failWith(EINVAL);
  f->position = position;
  return 0;
}

int MemoryEnv::syncFile(int fd) { return lookup(fd) != nullptr ? 0 : -1; }

int MemoryEnv::startWriteback(int fd, std::int64_t, std::int64_t) {
  return lookup(fd) != nullptr ? 0 : -1;
}

int MemoryEnv::reserveFileSpace(int fd, std::int64_t, std::int64_t) {
  if (lookup(fd) == nullptr) return -1;
  return failWith(EOPNOTSUPP);
}

int MemoryEnv::truncateFile(int fd, std::int64_t size) {
  OpenFileBlock* f = lookupWritable(fd);
  if (f == nullptr) return -1;
  if (size < 0) return failWith(EINVAL);
  // Also lengthens a shorter file with zero bytes; positions stay where they were.
  f->node->data.resize(static_cast<std::size_t>(size));
  touch(f->node.get());
  return 0;
}

int MemoryEnv::closeFile(int fd) {
  OpenFileBlock* f = lookup(fd);
  if (f == nullptr) return -1;
  // Only the holder's close releases the lock. This comes before the erase, which destroys what f
  // points to.
  if (f->node->lock_holder == fd) f->node->lock_holder = -1;
  open_.erase(fd);
  return 0;
}

int MemoryEnv::statOpenFile(int fd, platform::FileInfo* info) {
  OpenFileBlock* f = lookup(fd);
  if (f == nullptr) return -1;
  describe(*f->node, info);
  return 0;
}

int MemoryEnv::statPath(const char* path, platform::FileInfo* info) {
  auto it = files_.find(path);
  if (it != files_.end()) {
    describe(*it->second, info);
    return 0;
  }
  if (!isDirectory(path)) return failWith(ENOENT);
  *info = platform::FileInfo{};
  info->device = 1;
  info->inode = 1;
  info->mode = S_IFDIR | 0755;
  return 0;
}

int MemoryEnv::removeFile(const char* path) {
  // Removes just the name; the bytes stay while another name or a descriptor refers to them.
  if (files_.erase(path) == 1) return 0;
  return failWith(isDirectory(path) ? EISDIR : ENOENT);
}

int MemoryEnv::renameFile(const char* from, const char* to) {
  auto it = files_.find(from);
  if (it == files_.end()) return failWith(ENOENT);
  if (isDirectory(to)) return failWith(EISDIR);
  // This copy keeps the node alive once the old name is erased. The same-node test must come
  // before that erase, or renaming a file to itself would go on to use an erased entry.
  Node node = it->second;
  auto target = files_.find(to);
  if (target != files_.end() && target->second == node) return 0;  // two names of one file
  files_.erase(it);
  files_[to] = std::move(node);
  return 0;
}

int MemoryEnv::linkFile(const char* existing, const char* new_name) {
  auto it = files_.find(existing);
  if (it == files_.end()) return failWith(ENOENT);
  if (!links_) return failWith(EPERM);
  if (hasFile(new_name) || isDirectory(new_name)) return failWith(EEXIST);
  files_[new_name] = it->second;
  return 0;
}

int MemoryEnv::syncDirectory(const char* path) { return isDirectory(path) ? 0 : failWith(ENOENT); }

int MemoryEnv::listDirectory(const char* path, std::vector<std::string>* names) {
  if (!isDirectory(path)) return failWith(hasFile(path) ? ENOTDIR : ENOENT);
  // The set sorts the names and merges one found both as a file and as a directory.
  std::set<std::string> found;
  const std::string dir = path;
  for (const auto& entry : files_) {
    // Takes direct children only: for "d", the file "d/a" gives "a", while "d/s/b" has the parent
    // "d/s" and is passed over.
    if (parentOf(entry.first) == dir) found.insert(entry.first.substr(dir.size() + 1));
  }
  for (const std::string& sub : directories_) {
    if (parentOf(sub) == dir) found.insert(sub.substr(dir.size() + 1));
  }
  names->assign(found.begin(), found.end());
  return 0;
}

int MemoryEnv::openForLock(const char* path) {
  return openFile(path, platform::OPEN_READ_NONBLOCK);
}

int MemoryEnv::openUnnamedFile(const char* dir) {
  if (!links_) return failWith(EOPNOTSUPP);
  if (!isDirectory(dir)) return failWith(ENOENT);
  // No entry in files_ is made, so closing the descriptor drops the bytes unless linkOpenFile has
  // named them first.
  return openDescriptor(makeNode(""), dir, true);
}

int MemoryEnv::linkOpenFile(int fd, const char* new_name) {
  OpenFileBlock* f = lookup(fd);
  if (f == nullptr) return -1;
  if (!links_) return failWith(EPERM);
  if (hasFile(new_name) || isDirectory(new_name)) return failWith(EEXIST);
  // Shares the node, so writes made through the descriptor after this appear under the name too.
  files_[new_name] = f->node;
  return 0;
}

int MemoryEnv::lockFile(int fd) {
  OpenFileBlock* f = lookup(fd);
  if (f == nullptr) return -1;
  int& holder = f->node->lock_holder;
  // The lock belongs to the descriptor: taking it again succeeds, but a second descriptor of the
  // same file is refused at once, without waiting.
  if (holder >= 0 && holder != fd) return failWith(EWOULDBLOCK);
  holder = fd;
  return 0;
}

int MemoryEnv::localTime(std::int64_t ticks, std::tm* out) {
  auto t = static_cast<std::time_t>(ticks);
  return ::gmtime_r(&t, out) != nullptr ? 0 : -1;
}

int MemoryEnv::userName(std::uint32_t, std::string* name) {
  name->clear();
  return -1;
}

int MemoryEnv::groupName(std::uint32_t, std::string* name) {
  name->clear();
  return -1;
}

const char* MemoryEnv::getEnvironment(const char* name) {
  auto it = environment_.find(name);
  // The pointer lasts until the variable is set again or unset.
  return it != environment_.end() ? it->second.c_str() : nullptr;
}

}  // namespace testing_support
