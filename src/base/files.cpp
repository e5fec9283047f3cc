#include "base/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* FileTemporarySuffix = ".XXXXXX"; // mkostemp's pattern
constexpr std::size_t FileReadChunk = std::size_t{1} << 16;
constexpr const char* NotWritableText = "not a regular file, a character device or a FIFO";

// The directory part of a name ("" for a name without one) and its last
// component; trailing slashes belong to the directory part.
std::string directoryOf(const std::string& name)
{
    const std::size_t slash = name.find_last_of('/');
    if (slash == std::string::npos)
        return "";
    return slash == 0 ? "/" : name.substr(0, slash);
}

std::string entryOf(const std::string& name)
{
    const std::size_t slash = name.find_last_of('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The name with every symbolic link of its last component followed, so
// that the file written is the link's target; false (errno set) on a loop.
bool followLinks(const std::string& name, std::string& resolved)
{
    resolved = name;
    for (int followed = 0;; ++followed) {
        struct stat info {};
        if (lstat(resolved.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return true;
        if (followed == FileLinkMax) {
            errno = ELOOP;
            return false;
        }
        std::string text(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 0) + 256, '\0');
        const ssize_t length = readlink(resolved.c_str(), text.data(), text.size());
        if (length < 0)
            return true; // gone meanwhile: the name itself is what is opened
        text.resize(static_cast<std::size_t>(length));
        const std::string directory = directoryOf(resolved);
        if (text.starts_with('/') || directory.empty())
            resolved = text;
        else
            resolved = (directory == "/" ? directory : directory + "/") + text;
    }
}

ssize_t readSome(int fd, char* to, std::size_t size)
{
    ssize_t n;
    do
        n = read(fd, to, size);
    while (n < 0 && errno == EINTR);
    return n;
}

std::string tooLarge(std::size_t limit)
{
    char text[64];
    std::snprintf(text, sizeof text, "larger than %zu bytes", limit);
    return text;
}

// The process's umask as it is now: the "Umask:" line of /proc/self/status
// where there is one, else read by setting it and back, once for the whole
// run (for that moment, a file another thread made would get no mask).
mode_t processUmask()
{
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found)
            return static_cast<mode_t>(mask & 0777);
    }
    static const mode_t mask = [] {
        const mode_t value = umask(0);
        umask(value);
        return value;
    }();
    return mask;
}

} // namespace

FileIdentity fileIdentity(const std::string& name)
{
    FileIdentity id;
    struct stat info {};
    // The system follows every link, also those of /proc/self/fd (what
    // /dev/stdout is) whose text names no file, such as "pipe:[1234]".
    if (stat(name.c_str(), &info) == 0) {
        id.exists = true;
        id.device = static_cast<uint64_t>(info.st_dev);
        id.inode = static_cast<uint64_t>(info.st_ino);
        return id;
    }
    // A dangling link stands for the file it would make.
    std::string resolved;
    if (!followLinks(name, resolved))
        resolved = name;
    const std::string directory = directoryOf(resolved);
    id.entry = entryOf(resolved);
    if (stat(directory.empty() ? "." : directory.c_str(), &info) == 0) {
        id.device = static_cast<uint64_t>(info.st_dev);
        id.inode = static_cast<uint64_t>(info.st_ino);
    } else {
        // Not even the directory is there: the name, made absolute.
        std::error_code error;
        id.entry = std::filesystem::absolute(resolved, error).lexically_normal().string();
    }
    return id;
}

bool sameFile(const std::string& a, const std::string& b)
{
    return fileIdentity(a) == fileIdentity(b);
}

void RunFiles::addInput(const std::string& name)
{
    inputNames_.push_back(name);
    inputIds_.push_back(fileIdentity(name));
}

void RunFiles::addOutput(const std::string& name)
{
    outputNames_.push_back(name);
    outputIds_.push_back(fileIdentity(name));
}

std::optional<RunFiles::Clash> RunFiles::check() const
{
    for (std::size_t o = 0; o < outputIds_.size(); ++o) {
        for (std::size_t i = 0; i < inputIds_.size(); ++i)
            if (outputIds_[o] == inputIds_[i])
                return Clash{o, true, i};
        for (std::size_t p = 0; p < o; ++p)
            if (outputIds_[o] == outputIds_[p])
                return Clash{o, false, p};
    }
    return std::nullopt;
}

const std::string& RunFiles::otherName(const Clash& clash) const
{
    return clash.withInput ? inputNames_[clash.other] : outputNames_[clash.other];
}

OutputFile::~OutputFile()
{
    abort();
}

bool OutputFile::fail(int error)
{
    return fail(std::string(std::strerror(error ? error : EIO)));
}

bool OutputFile::fail(const std::string& reason)
{
    if (error_.empty())
        error_ = reason;
    return false;
}

bool OutputFile::open(const std::string& name)
{
    abort();
    error_.clear();
    name_ = name;
    if (name.empty())
        return fail(ENOENT);
    struct stat info {};
    // Written where it is: a device or a pipe is never replaced. It is
    // opened by the name given, so that the system follows the links, also
    // /dev/stdout's to a pipe, whose text names no file.
    if (stat(name.c_str(), &info) == 0) {
        if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) {
            target_ = name;
            fd_ = ::open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            if (fd_ < 0)
                return fail(errno);
            state_ = State::Open;
            return true;
        }
        if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
            return fail(NotWritableText);
    }
    if (!followLinks(name, target_))
        return fail(errno);
    mode_t mode = 0666 & ~processUmask();
    if (stat(target_.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return fail(EISDIR);
        if (!S_ISREG(info.st_mode))
            return fail(NotWritableText);
        mode = info.st_mode & 0777;
    } else if (errno != ENOENT) {
        return fail(errno);
    }
    const std::string directory = directoryOf(target_);
    long limit = pathconf(directory.empty() ? "." : directory.c_str(), _PC_NAME_MAX);
    if (limit <= 0)
        limit = static_cast<long>(FileNameMax);
    const std::size_t suffix = std::strlen(FileTemporarySuffix);
    const std::size_t room = static_cast<std::size_t>(limit) > suffix ? static_cast<std::size_t>(limit) - suffix : 0;
    std::string temporary = entryOf(target_).substr(0, room) + FileTemporarySuffix;
    if (!directory.empty())
        temporary = (directory == "/" ? directory : directory + "/") + temporary;
    fd_ = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd_ < 0)
        return fail(errno);
    temporary_ = temporary;
    state_ = State::Open;
    if (fchmod(fd_, mode) != 0) {
        fail(errno);
        abort();
        return false;
    }
    return true;
}

bool OutputFile::writeOut(std::string_view bytes)
{
    std::size_t done = 0;
    while (done < bytes.size() && !failed()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail(n < 0 ? errno : EIO);
        else
            done += static_cast<std::size_t>(n);
    }
    return !failed();
}

bool OutputFile::flushBuffer()
{
    writeOut(buffer_);
    buffer_.clear();
    return !failed();
}

bool OutputFile::write(std::string_view bytes)
{
    if (state_ != State::Open)
        return fail("not open for writing");
    if (failed())
        return false;
    if (buffer_.size() + bytes.size() <= OutputBufferBytes) {
        buffer_.append(bytes);
        return true;
    }
    // Large pieces go straight through, after what was gathered.
    return flushBuffer() && writeOut(bytes);
}

bool OutputFile::finish()
{
    if (state_ == State::Finished)
        return !failed();
    if (state_ != State::Open)
        return fail("not open for writing");
    flushBuffer();
    // A temporary regular file reaches the disk before it takes the name;
    // a device or pipe has nothing to sync.
    if (!failed() && !temporary_.empty() && fsync(fd_) != 0 && errno != EINVAL)
        fail(errno);
    if (close(fd_) != 0)
        fail(errno);
    fd_ = -1;
    state_ = State::Finished;
    if (failed()) {
        abort();
        return false;
    }
    return true;
}

bool OutputFile::commit()
{
    if (!finish())
        return false;
    if (!temporary_.empty() && std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        fail(errno);
        abort();
        return false;
    }
    temporary_.clear();
    state_ = State::Closed;
    return true;
}

void OutputFile::abort()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    if (!temporary_.empty())
        unlink(temporary_.c_str());
    temporary_.clear();
    buffer_.clear();
    state_ = State::Closed;
}

bool writeWholeFile(const std::string& name, std::string_view bytes, std::string& error)
{
    OutputFile file;
    const bool ok = file.open(name) && file.write(bytes) && file.commit();
    error = file.error();
    return ok;
}

bool readWholeFile(const std::string& name, std::size_t limit, std::string& bytes, std::string& error)
{
    bytes.clear();
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    auto failWith = [&](const std::string& reason) {
        error = reason;
        close(fd);
        bytes.clear();
        return false;
    };
    ssize_t n = 0;
    struct stat info {};
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (regular && static_cast<uint64_t>(info.st_size) > limit)
        return failWith(tooLarge(limit));
    // A regular file with one read of its size; then, for what it gained
    // meanwhile or for anything else, a chunk at a time.
    if (regular && info.st_size > 0) {
        bytes.resize(static_cast<std::size_t>(info.st_size));
        std::size_t have = 0;
        while (have < bytes.size() && (n = readSome(fd, bytes.data() + have, bytes.size() - have)) > 0)
            have += static_cast<std::size_t>(n);
        bytes.resize(have);
    }
    std::string chunk(FileReadChunk, '\0');
    while (n >= 0 && (n = readSome(fd, chunk.data(), chunk.size())) > 0) {
        if (bytes.size() + static_cast<std::size_t>(n) > limit)
            return failWith(tooLarge(limit));
        bytes.append(chunk.data(), static_cast<std::size_t>(n));
    }
    if (n < 0)
        return failWith(std::strerror(errno));
    close(fd);
    return true;
}
