// The unit tests' helpers: captured standard output and error, throwaway folders.
#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "driver/driver.h"

namespace fs = std::filesystem;

namespace {

// Points the stream's file descriptor at a temporary file until destroyed,
// so output is restored even when the captured code throws.
class StreamRedirect {
public:
    StreamRedirect(std::FILE* stream, int fd) : stream_(stream), fd_(fd)
    {
        file_ = std::tmpfile();
        if (!file_)
            throw std::runtime_error("captureStdout: no temporary file");
        // Text buffered before the capture must leave now, or it would be flushed into the
        // temporary file later.
        std::fflush(stream_);
        saved_ = dup(fd_);
        if (saved_ < 0 || dup2(fileno(file_), fd_) < 0) {
            std::fclose(file_);
            throw std::runtime_error("captureStdout: cannot redirect stdout");
        }
    }
    ~StreamRedirect()
    {
        restore();
        std::fclose(file_);
    }
    StreamRedirect(const StreamRedirect&) = delete;
    StreamRedirect& operator=(const StreamRedirect&) = delete;

    // Restores the stream and returns everything written meanwhile.
    std::string finish()
    {
        restore();
        std::string text;
        // The redirected descriptor shared this file's offset, which the captured writes have
        // moved forward.
        std::rewind(file_);
        char chunk[4096];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, file_)) > 0)
            text.append(chunk, n);
        return text;
    }

private:
    void restore()
    {
        // A negative saved_ means already restored, so the destructor does nothing here after
        // finish().
        if (saved_ < 0)
            return;
        // Must come before dup2, while the descriptor still leads to the temporary file; otherwise
        // the tail of the output would escape the capture.
        std::fflush(stream_);
        dup2(saved_, fd_);
        close(saved_);
        saved_ = -1;
    }

    std::FILE* stream_;
    int fd_;
    std::FILE* file_ = nullptr;
    int saved_ = -1;
};

} // namespace

RunResult captureStdout(const std::function<void()>& fn)
{
    StreamRedirect redirect(stdout, STDOUT_FILENO);
    StreamRedirect redirectErr(stderr, STDERR_FILENO);
    // Stays -1 when fn returns without an AssemblyExit; other exceptions pass through, and the
    // destructors restore both streams.
    int status = -1;
    try {
        fn();
    } catch (const AssemblyExit& exit) {
        status = exit.status;
    }
    std::string out = redirect.finish();
    return RunResult{status, out, redirectErr.finish()};
}

Argv::Argv(const char* program, const std::vector<std::string>& args) : text_{program}
{
    text_.insert(text_.end(), args.begin(), args.end());
    for (std::string& a : text_)
        pointers_.push_back(a.data());
    pointers_.push_back(nullptr);
}

RunResult runAssembler(const std::vector<std::string>& args)
{
    Argv argv("quorvex", args);
    int status = -1;
    RunResult result = captureStdout([&] {
        resetAssembler();
        status = assemblerMain(argv.argc(), argv.argv());
    });
    // assemblerMain turns AssemblyExit into its return value; should one
    // escape anyway, its status stands.
    if (result.status == -1)
        result.status = status;
    return result;
}

TempDir::TempDir()
{
    // mkdtemp overwrites the six X characters in place, so pattern then holds the real directory
    // name.
    std::string pattern = (fs::temp_directory_path() / "quorvex-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("TempDir: mkdtemp failed");
    dir_ = pattern;
    previous_ = fs::current_path();
    fs::current_path(dir_);
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // Leaves the directory before deleting it; the error codes keep the destructor from throwing.
    fs::current_path(previous_, ignored);
    fs::remove_all(dir_, ignored);
}

void TempDir::write(const std::string& name, const std::string& text) const
{
    fs::path file = dir_ / name;
    if (file.has_parent_path())
        fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out)
        throw std::runtime_error("TempDir: cannot write " + file.string());
}

std::string TempDir::read(const std::string& name) const
{
    std::ifstream in(dir_ / name, std::ios::binary);
    if (!in)
        throw std::runtime_error("TempDir: cannot read " + (dir_ / name).string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool TempDir::exists(const std::string& name) const
{
    return fs::exists(dir_ / name);
}

std::vector<std::string> TempDir::entries() const
{
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir_))
        names.push_back(entry.path().lexically_relative(dir_).string());
    std::sort(names.begin(), names.end());
    return names;
}

void expectLeftBehind(const TempDir& dir, const std::vector<std::string>& before,
                      const std::vector<std::string>& made)
{
    std::vector<std::string> expected = before;
    expected.insert(expected.end(), made.begin(), made.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.entries(), expected);
    for (const std::string& name : made)
        fs::remove(dir.path() / name);
}

bool makeCharDevice(const std::filesystem::path& path, unsigned major, unsigned minor)
{
    return geteuid() == 0 && mknod(path.c_str(), S_IFCHR | 0666, makedev(major, minor)) == 0;
}

namespace {
std::string failedRenameEntry;
int failedRenameError = 0;
} // namespace

extern "C" int __real_rename(const char* from, const char* to);

extern "C" int __wrap_rename(const char* from, const char* to)
{
    const std::string_view name(to);
    const std::size_t slash = name.find_last_of('/');
    if (!failedRenameEntry.empty() && name.substr(slash == std::string_view::npos ? 0 : slash + 1) == failedRenameEntry) {
        errno = failedRenameError;
        return -1;
    }
    return __real_rename(from, to);
}

RenameFailure::RenameFailure(std::string entry, int error)
{
    failedRenameEntry = std::move(entry);
    failedRenameError = error;
}

RenameFailure::~RenameFailure()
{
    failedRenameEntry.clear();
}

FifoReader::FifoReader(std::string name) : name_(std::move(name))
{
    thread_ = std::thread([this] {
        const int fd = ::open(name_.c_str(), O_RDONLY);
        char chunk[256];
        for (ssize_t n; fd >= 0 && (n = read(fd, chunk, sizeof chunk)) > 0;)
            received_.append(chunk, static_cast<std::size_t>(n));
        if (fd >= 0)
            close(fd);
    });
}

FifoReader::~FifoReader()
{
    if (thread_.joinable())
        finish();
}

std::string FifoReader::finish()
{
    // Without a reader left in open this fails with ENXIO, which is fine.
    if (const int fd = ::open(name_.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0)
        close(fd);
    thread_.join();
    return received_;
}
