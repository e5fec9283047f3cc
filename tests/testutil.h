// In-process helpers for the unit tests: run the assembler with captured
// standard output, and work in a throwaway folder.
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

struct RunResult {
    int status; // exit status, or -1 when captureStdout saw no AssemblyExit
    std::string out;
    std::string err; // standard error: the hints
};

// Runs fn with everything written to stdout and stderr (file descriptors 1
// and 2) captured.
// An AssemblyExit thrown by fn is caught and its status returned; status is
// -1 when fn returns normally.
RunResult captureStdout(const std::function<void()>& fn);

// resetAssembler(), then assemblerMain with argv {"quorvex", args...};
// returns its exit status and its whole standard output and error.
RunResult runAssembler(const std::vector<std::string>& args);

// The arguments of a main: {program, args...} and a null pointer after
// them, valid while the object lives.
class Argv {
public:
    Argv(const char* program, const std::vector<std::string>& args);
    Argv(const Argv&) = delete;
    Argv& operator=(const Argv&) = delete;
    int argc() const { return static_cast<int>(text_.size()); }
    char** argv() { return pointers_.data(); }

private:
    std::vector<std::string> text_;
    std::vector<char*> pointers_;
};

// A fresh temporary folder that is the working directory while the object
// lives; the previous working directory is restored and the folder removed
// on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return dir_; }
    // Writes text to the file name (relative to the folder), creating
    // folders on the way; binary, no line-end translation.
    void write(const std::string& name, const std::string& text) const;
    // The file's whole content; throws std::runtime_error when unreadable.
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;
    // Every name in the folder and below it, relative and sorted: what a
    // run left behind.
    std::vector<std::string> entries() const;

private:
    std::filesystem::path dir_;
    std::filesystem::path previous_;
};

// Expects the folder to hold what it held before (TempDir::entries()) and
// the names made, no more; then removes those, so the next run of a table
// of cases starts from the same folder.
void expectLeftBehind(const TempDir& dir, const std::vector<std::string>& before,
                      const std::vector<std::string>& made);

// Reads a FIFO of the folder on a thread of its own while it is written
// by the code under test. finish() lets a reader still waiting in open go
// (a writer opened without waiting, then closed) and returns what came.
class FifoReader {
public:
    explicit FifoReader(std::string name);
    ~FifoReader();
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;
    std::string finish();

private:
    std::string name_;
    std::string received_;
    std::thread thread_;
};

// Makes a character device node (mknod) with the numbers of one of the
// machine's own harmless devices: 1,3 discards what is written, 1,7 is
// always full. False where the process may not make device nodes (not
// root, or a file system that refuses them): the caller skips.
bool makeCharDevice(const std::filesystem::path& path, unsigned major, unsigned minor);
constexpr unsigned DevNullMajor = 1, DevNullMinor = 3, DevFullMinor = 7;

// While it lives, a rename made by the code under test onto a name whose
// last component is entry fails with the error given; every other rename
// goes through. The test program is linked with --wrap=rename for it.
class RenameFailure {
public:
    RenameFailure(std::string entry, int error);
    ~RenameFailure();
    RenameFailure(const RenameFailure&) = delete;
    RenameFailure& operator=(const RenameFailure&) = delete;
};
