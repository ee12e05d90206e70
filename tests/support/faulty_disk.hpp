#pragma once
// A disk that fails on demand: an SQLite file system over the real one whose writes or
// flushes answer what a full or failing disk answers, with the system error number SQLite
// asks for afterwards. Header-only, so only tests that link SQLite build it.

#include <sqlite3.h>

#include <atomic>
#include <cerrno>

namespace cv::test {

struct DiskFault {
  int write_rc = SQLITE_OK;  // what every write answers; SQLITE_OK lets writes through
  int sync_rc = SQLITE_OK;   // what every flush answers
  int error_number = 0;      // the system's error number behind the failure
};

namespace faulty_disk_detail {

struct File {
  sqlite3_file base;
  sqlite3_file* real;
};

inline sqlite3_vfs* real_vfs = nullptr;
inline sqlite3_vfs vfs{};
inline std::atomic<int> write_rc{SQLITE_OK};
inline std::atomic<int> sync_rc{SQLITE_OK};
inline std::atomic<int> error_number{0};

inline sqlite3_file* real(sqlite3_file* f) {
  return reinterpret_cast<File*>(f)->real;
}
inline int failed(int rc) {
  errno = error_number;
  return rc;
}

inline int x_close(sqlite3_file* f) {
  return real(f)->pMethods->xClose(real(f));
}
inline int x_read(sqlite3_file* f, void* buf, int n, sqlite3_int64 at) {
  return real(f)->pMethods->xRead(real(f), buf, n, at);
}
inline int x_write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 at) {
  if (const int rc = write_rc; rc != SQLITE_OK) return failed(rc);
  return real(f)->pMethods->xWrite(real(f), buf, n, at);
}
inline int x_truncate(sqlite3_file* f, sqlite3_int64 size) {
  return real(f)->pMethods->xTruncate(real(f), size);
}
inline int x_sync(sqlite3_file* f, int flags) {
  if (const int rc = sync_rc; rc != SQLITE_OK) return failed(rc);
  return real(f)->pMethods->xSync(real(f), flags);
}
inline int x_file_size(sqlite3_file* f, sqlite3_int64* size) {
  return real(f)->pMethods->xFileSize(real(f), size);
}
inline int x_lock(sqlite3_file* f, int level) {
  return real(f)->pMethods->xLock(real(f), level);
}
inline int x_unlock(sqlite3_file* f, int level) {
  return real(f)->pMethods->xUnlock(real(f), level);
}
inline int x_check_reserved(sqlite3_file* f, int* out) {
  return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
inline int x_file_control(sqlite3_file* f, int op, void* arg) {
  return real(f)->pMethods->xFileControl(real(f), op, arg);
}
inline int x_sector_size(sqlite3_file* f) {
  return real(f)->pMethods->xSectorSize(real(f));
}
inline int x_device(sqlite3_file* f) {
  return real(f)->pMethods->xDeviceCharacteristics(real(f));
}
inline int x_shm_map(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
  return real(f)->pMethods->xShmMap(real(f), page, size, extend, out);
}
inline int x_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
inline void x_shm_barrier(sqlite3_file* f) {
  real(f)->pMethods->xShmBarrier(real(f));
}
inline int x_shm_unmap(sqlite3_file* f, int remove) {
  return real(f)->pMethods->xShmUnmap(real(f), remove);
}
inline int x_fetch(sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
  return real(f)->pMethods->xFetch(real(f), at, n, out);
}
inline int x_unfetch(sqlite3_file* f, sqlite3_int64 at, void* p) {
  return real(f)->pMethods->xUnfetch(real(f), at, p);
}

inline const sqlite3_io_methods methods{
    3,           x_close,   x_read,     x_write,          x_truncate,     x_sync,
    x_file_size, x_lock,    x_unlock,   x_check_reserved, x_file_control, x_sector_size,
    x_device,    x_shm_map, x_shm_lock, x_shm_barrier,    x_shm_unmap,    x_fetch,
    x_unfetch};

inline int x_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out) {
  auto* file = reinterpret_cast<File*>(f);
  file->real = reinterpret_cast<sqlite3_file*>(file + 1);
  file->base.pMethods = nullptr;
  const int rc = real_vfs->xOpen(real_vfs, name, file->real, flags, out);
  // Closed through us whenever the real file wants closing, failure or not.
  if (file->real->pMethods != nullptr) file->base.pMethods = &methods;
  return rc;
}

inline int x_last_error(sqlite3_vfs*, int n, char* out) {
  if (write_rc != SQLITE_OK || sync_rc != SQLITE_OK) return error_number;
  return real_vfs->xGetLastError(real_vfs, n, out);
}

}  // namespace faulty_disk_detail

// The default file system while it lives: connections opened meanwhile go through it.
class FaultyDisk {
 public:
  FaultyDisk() {
    namespace d = faulty_disk_detail;
    d::real_vfs = sqlite3_vfs_find(nullptr);
    d::vfs = *d::real_vfs;
    d::vfs.zName = "cv-faulty-disk";
    d::vfs.szOsFile = static_cast<int>(sizeof(d::File)) + d::real_vfs->szOsFile;
    d::vfs.xOpen = d::x_open;
    d::vfs.xGetLastError = d::x_last_error;
    d::vfs.pNext = nullptr;
    sqlite3_vfs_register(&d::vfs, 1);
  }
  ~FaultyDisk() {
    heal();
    sqlite3_vfs_unregister(&faulty_disk_detail::vfs);
  }
  FaultyDisk(const FaultyDisk&) = delete;
  FaultyDisk& operator=(const FaultyDisk&) = delete;

  void fail(DiskFault fault) {
    faulty_disk_detail::error_number = fault.error_number;
    faulty_disk_detail::sync_rc = fault.sync_rc;
    faulty_disk_detail::write_rc = fault.write_rc;
  }
  void heal() { fail({}); }
};

}  // namespace cv::test
