// The files of one run: which names are the same file, writing an output
// so that nothing else is destroyed, and reading an input with a bound.
// Shared by the assembler, the linker and the dump.
//
//   RunFiles files;                       // what the run reads and writes
//   files.addInput("a.asm");
//   files.addOutput("a.o");
//   if (auto clash = files.check()) ...   // refuse before writing anything
//   OutputFile out;
//   if (!out.open("a.o") || !out.write(bytes) || !out.commit())
//       report(out.error());              // "No space left on device"
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The longest file name component assumed where the file system does not
// say (a temporary name is kept within it).
constexpr std::size_t FileNameMax = 255;
// Symbolic links followed in a row before a name is given up as a loop.
constexpr int FileLinkMax = 40;
// Bytes an OutputFile gathers before it hands them to the system.
constexpr std::size_t OutputBufferBytes = std::size_t{1} << 16;

// What a name stands for, whatever its spelling: the device and inode of an
// existing file (through symbolic links), or for a name that does not exist
// the device and inode of the directory it would be made in and its last
// component. Two names are the same file when their identities are equal.
struct FileIdentity {
    bool exists = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    std::string entry; // the last component, for a file that does not exist
    bool operator==(const FileIdentity&) const = default;
};
FileIdentity fileIdentity(const std::string& name);
bool sameFile(const std::string& a, const std::string& b);

// The inputs and outputs of one run, each with its identity taken when it
// is added. An output may be neither an input nor another output.
class RunFiles {
public:
    void addInput(const std::string& name);
    void addOutput(const std::string& name);

    struct Clash {
        std::size_t output; // index into outputs()
        bool withInput;     // the other file is an input, else an earlier output
        std::size_t other;  // index into inputs() or outputs()
    };
    // The first output that is an input (inputs are tried first) or an
    // earlier output; none when every output is a file of its own.
    std::optional<Clash> check() const;
    const std::vector<std::string>& inputs() const { return inputNames_; }
    const std::vector<std::string>& outputs() const { return outputNames_; }
    // The name of the other file of a clash.
    const std::string& otherName(const Clash& clash) const;

private:
    std::vector<std::string> inputNames_, outputNames_;
    std::vector<FileIdentity> inputIds_, outputIds_;
};

// One output, written so that no reader sees half of it and nothing but
// the target changes:
// - a regular file, or a name that does not exist yet, is written to a
//   temporary file in the same directory (its name within the directory's
//   limit) that is synced and renamed over the target by commit(); a new
//   file gets the usual permissions, an existing one keeps its own;
// - a character device or a FIFO is written in place and never replaced;
// - a symbolic link is followed: its target is written, the link stays;
// - a directory, a block device or anything else is refused.
// Every failure of open, write, flush, sync, close or rename is kept as the
// reason (strerror's text); from the first one on, nothing more is written.
// abort(), or destruction before commit(), removes the temporary file and
// leaves the target as it was. Nothing is removed that this did not create.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool open(const std::string& name);
    bool write(std::string_view bytes);
    // Everything written out, synced and closed; not yet in place.
    bool finish();
    // finish(), then the file takes its name. False when anything failed;
    // then nothing is left behind.
    bool commit();
    void abort();

    bool isOpen() const { return state_ == State::Open || state_ == State::Finished; }
    bool failed() const { return !error_.empty(); }
    // The reason of the first failure, "" while there is none.
    const std::string& error() const { return error_; }
    // The name as given to open().
    const std::string& name() const { return name_; }

private:
    enum class State : uint8_t { Closed, Open, Finished };
    bool fail(int error);
    bool fail(const std::string& reason);
    bool writeOut(std::string_view bytes);
    bool flushBuffer();

    std::string name_;
    std::string target_;    // the file written: name_ with its links followed
    std::string temporary_; // "" when written in place
    std::string buffer_;
    std::string error_;
    int fd_ = -1;
    State state_ = State::Closed;
};

// The whole of bytes to name through an OutputFile; false with the reason.
bool writeWholeFile(const std::string& name, std::string_view bytes, std::string& error);

// Reads a whole file of at most limit bytes: a regular file is measured
// before anything is allocated for it, anything else is read a chunk at a
// time up to the limit. False with the reason: strerror's text, or
// "larger than N bytes".
bool readWholeFile(const std::string& name, std::size_t limit, std::string& bytes, std::string& error);
