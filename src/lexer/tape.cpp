// The read-ahead tape: a reader (a second thread, or the caller at once)
// scans the main file's text with its own copy of the pattern tables and
// the digit options, and the scanner takes its tokens by offset.
//
// Sharing: the reader only reads the text, and only from the offset it
// last published in readerAt on; the parser's side writes the text only in
// front of its cursor (push-backs). Before a write the watcher makes sure
// the reader is past the cursor, or stops it (and starts it again at the
// line TapeLead ahead, up to MaxTapeRestarts times); before the storage
// moves or is released it stops it. The ring is single-producer,
// single-consumer: the reader publishes entries with `written`, the
// scanner frees them with `taken`.
#include "lexer/tape.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "base/layers.h"
#include "base/options.h"
#include "lexer/scanner.h"

#ifdef QUORVEX_TAPE_INLINE
TapeMode tapeMode = TapeMode::Inline;
#else
TapeMode tapeMode = std::thread::hardware_concurrency() >= 2 ? TapeMode::Thread : TapeMode::Off;
#endif
const LexBuffer* tapeBuffer = nullptr;
uint32_t tapeGeneration = 0;

namespace {

// Apart on separate cache lines, what the reader and the scanner write.
constexpr std::size_t CacheLine = 64;
// Tokens the reader reads between two looks at the stop request and at
// where the scanner is, and two publications of readerAt.
constexpr uint32_t TapeReaderCheck = 64;
// A reader found behind the scanner goes on this far ahead of it (at the
// next line), and a scanner that found the ring empty reads this far
// without it: at the reader's heels each would wait on the other's cache
// lines on every token.
constexpr uint32_t TapeLead = 16 * 1024;
// Entries the reader copies into the ring at once.
constexpr std::size_t TapeBatch = 64;
// How long a reader with a full ring sleeps before it looks again.
constexpr auto TapeFullWait = std::chrono::microseconds(200);

struct Tape {
    LexBuffer* buffer = nullptr;
    const char* text = nullptr; // the text as the reader sees it
    uint32_t length = 0;
    // The reader's copies of what the tables and options were at the start.
    uint32_t first[tokenTables::CharCodes];
    uint32_t second[tokenTables::CharCodes];
    uint32_t later[tokenTables::CharCodes];
    char binaryDigits[2];
    char graphicsDigits[4];

    std::unique_ptr<TapeEntry[]> ring;
    std::size_t mask = 0; // ring size - 1
    std::thread thread;
    int restarts = 0;

    // Each side writes its own cache lines, and seldom those the other reads.
    // The reader publishes entries a batch at a time; the scanner reads
    // this when it has taken all it knew of.
    alignas(CacheLine) std::atomic<uint64_t> written{0};
    // The reader reads the text from here on (it may lag behind).
    alignas(CacheLine) std::atomic<uint32_t> readerAt{0};
    uint64_t takenSeen = 0; // the reader's own: its last look at taken
    uint32_t readerTokens = 0;
    // The scanner's, read by the reader once per half ring and once per
    // TapeReaderCheck tokens: entries done with, and where the scanner
    // found the reader had nothing for it yet.
    alignas(CacheLine) std::atomic<uint64_t> taken{0};
    std::atomic<uint32_t> scannerAt{0};
    // The scanner's own.
    alignas(CacheLine) uint64_t next = 0; // the entry it looks at
    uint64_t available = 0;               // entries known to be published
    const char* chainEnd = nullptr;       // where the last entry taken ended
    std::ptrdiff_t retryAt = 0;           // no look at the ring before this offset
    // Written when the reader is to stop.
    alignas(CacheLine) std::atomic<bool> stop{false};
};

Tape tape;

struct TapeJoiner {
    ~TapeJoiner() { tapeDetach(); }
} tapeJoiner;

// The offset just after the next line feed from offset on; the length when
// there is none.
uint32_t nextLine(const char* text, uint32_t offset, uint32_t length)
{
    const void* nl = std::memchr(text + offset, '\n', length - offset);
    return nl ? static_cast<uint32_t>(static_cast<const char*>(nl) - text) + 1 : length;
}

// Waits until the ring has room for n entries from w on; false when the
// reader is to stop.
bool reserve(uint64_t w, std::size_t n)
{
    const std::size_t size = tape.mask + 1;
    if (w + n - tape.takenSeen <= size)
        return true;
    // Full: wait until half of it is free, so that the two sides touch each
    // other's cache lines once per half ring, not per entry.
    for (;;) {
        tape.takenSeen = tape.taken.load(std::memory_order_acquire);
        if (w + n - tape.takenSeen <= std::max(size / 2, n))
            return true;
        if (tape.stop.load(std::memory_order_acquire))
            return false;
        std::this_thread::sleep_for(TapeFullWait);
    }
}

// The tables a scan ahead matches with.
struct ScanTables {
    const uint32_t* first;
    const uint32_t* second;
    const uint32_t* later;
    const char* binaryDigits;
    const char* graphicsDigits;
};

// Scans text from offset to its end (or its first NUL) and hands sink the
// tokens that need nothing but the text. A token that needs more is left
// to the scanner: a macro argument, the suffix or a name holding them,
// whose text the scanner reads back from the characters they cover, with
// nothing else; an interpolation, a string with escapes or a fixed-point
// literal with the rest of its line. sink.at(offset) comes before every
// token: it gives where to go on (offset, or further on), or ScanStop;
// sink.put(entry) takes one, false to stop.
constexpr uint32_t ScanStop = UINT32_MAX;

template <typename Sink>
void scanAhead(const ScanTables& tables, const char* text, uint32_t offset, uint32_t length, Sink& sink)
{
    using namespace tokenTables;
    // Where the entry put last ended, while nothing but blanks followed.
    uint32_t chained = UINT32_MAX;
    while (offset < length) {
        const uint32_t resume = sink.at(offset);
        if (resume == ScanStop)
            return;
        if (resume != offset) {
            offset = resume;
            chained = UINT32_MAX;
            continue;
        }
        const char* p = text + offset;
        while (*p == ' ' || *p == '\t')
            p++;
        offset = static_cast<uint32_t>(p - text);
        if (*p == '\0')
            return;

        const bool follows = chained != UINT32_MAX && offset - chained < TapeNoChain;
        TapeEntry entry{offset, 0, TapeKind::Char, follows ? static_cast<uint8_t>(offset - chained) : TapeNoChain,
                        0,      0};
        const TokenDecision decision = decideTokenIn(tables.first, tables.second, tables.later, p);
        // Characters passed over without an entry; 0: the rest of the line.
        uint32_t untaped = 0;
        bool taped = true;
        // Most tokens are keywords and names, then characters: tested in that
        // order.
        if (decision.start == TokenStart::Keyword) {
            entry.kind = TapeKind::Keyword;
            entry.code = decision.keyword->token;
            entry.length = static_cast<uint16_t>(decision.length);
        } else if (decision.start == TokenStart::Pattern) {
            const uint32_t patternLength = decision.length;
            const PatternDescriptor* pattern = decision.pattern;
            entry.length = static_cast<uint16_t>(patternLength);
            entry.code = pattern->token;
            if (pattern->kind == PatternKind::Name) {
                entry.kind = TapeKind::Name;
                if (patternLength > MaxSymbolNameLength) {
                    taped = false;
                } else if (std::memchr(p, '\\', patternLength)) {
                    taped = false;
                    untaped = patternLength;
                }
            } else if (pattern->kind == PatternKind::Number) {
                taped = patternLength <= MaxTapeTokenLength;
                entry.kind = TapeKind::Number;
                entry.number = numberFromDigits(p, patternLength, tables.binaryDigits, tables.graphicsDigits);
            } else if (pattern->kind == PatternKind::MacroArg || pattern->kind == PatternKind::UniqueSuffix) {
                taped = false;
                untaped = patternLength;
            } else {
                taped = false; // a fixed-point literal
            }
        } else if (decision.start == TokenStart::Char) {
            entry.kind = TapeKind::Char;
            entry.code = static_cast<unsigned char>(*p);
            entry.length = 1;
        } else if (decision.start == TokenStart::Quote) {
            const char* q = plainStringEnd(p + 1);
            const auto stringLength = static_cast<uint32_t>(q + 1 - p);
            taped = *q == '"' && stringLength <= MaxTapeTokenLength;
            entry.kind = TapeKind::String;
            entry.code = tok::String;
            entry.length = static_cast<uint16_t>(stringLength);
        } else {
            taped = false; // an interpolation
        }
        if (!taped) {
            offset = untaped ? offset + untaped : nextLine(text, offset, length);
            chained = UINT32_MAX;
            continue;
        }
        if (!sink.put(entry))
            return;
        offset += entry.length;
        chained = offset;
    }
}

// The reading thread's sink: the ring, with readerAt and the stop request.
// Entries are gathered and copied into the ring a batch at a time: the
// ring's cache lines were the scanner's a lap ago, and a run of them is
// taken back at once rather than one between the scans of its tokens.
struct RingSink {
    explicit RingSink(uint64_t start) : w(start) {}

    uint64_t w;
    std::size_t batched = 0;
    TapeEntry batch[TapeBatch];

    // The gathered entries into the ring, published; false when the
    // reader is to stop.
    bool flush()
    {
        if (!batched)
            return true;
        if (!reserve(w, batched))
            return false;
        const std::size_t at = w & tape.mask;
        const std::size_t first = std::min(batched, tape.mask + 1 - at);
        std::memcpy(&tape.ring[at], batch, first * sizeof(TapeEntry));
        std::memcpy(&tape.ring[0], batch + first, (batched - first) * sizeof(TapeEntry));
        w += batched;
        batched = 0;
        tape.written.store(w, std::memory_order_release);
        return true;
    }
    uint32_t at(uint32_t offset)
    {
        if (++tape.readerTokens % TapeReaderCheck != 0)
            return offset;
        tape.readerAt.store(offset, std::memory_order_release);
        if (tape.stop.load(std::memory_order_relaxed))
            return ScanStop;
        // Behind the scanner: what is read here would not be used.
        const uint32_t scanner = tape.scannerAt.load(std::memory_order_relaxed);
        if (scanner > offset && tape.length - scanner > TapeLead) {
            if (!flush())
                return ScanStop;
            return nextLine(tape.text, scanner + TapeLead, tape.length);
        }
        return offset;
    }
    bool put(const TapeEntry& entry)
    {
        batch[batched++] = entry;
        // A full batch, or at a line end half of one: the scanner may be
        // close behind.
        if (batched == TapeBatch || (batched >= TapeBatch / 2 && entry.kind == TapeKind::Char && entry.code == '\n'))
            return flush();
        return true;
    }
};

void readTape(uint32_t offset)
{
    const ScanTables tables{tape.first, tape.second, tape.later, tape.binaryDigits, tape.graphicsDigits};
    RingSink sink(tape.written.load(std::memory_order_relaxed));
    scanAhead(tables, tape.text, offset, tape.length, sink);
    sink.flush(); // publishes the last entries
    // Nothing more will be read.
    tape.readerAt.store(tape.length, std::memory_order_release);
}

// A body tape's sink.
struct VectorSink {
    std::vector<TapeEntry>& entries;
    uint32_t at(uint32_t offset) { return offset; }
    bool put(const TapeEntry& entry)
    {
        entries.push_back(entry);
        return true;
    }
};

// Kept body tapes by the hash of their text, and the bytes they hold.
std::unordered_map<uint64_t, std::shared_ptr<BodyTape>> bodyTapes;
std::size_t bodyTapeBytes = 0;

// The tapes attached last, looked at before the hash: the runs of a
// repeat and a macro called again and again find theirs by one compare.
constexpr std::size_t RecentBodyTapes = 4;
std::shared_ptr<BodyTape> recentTapes[RecentBodyTapes];
std::size_t recentNext = 0;

uint64_t textHash(std::string_view text)
{
    // Eight characters at a time; the tail is padded with zeros.
    uint64_t h = text.size();
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        h = (h ^ word) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    }
    uint64_t tail = 0;
    std::memcpy(&tail, text.data() + i, text.size() - i);
    h = (h ^ tail) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 32);
}

void startReader(uint32_t offset)
{
    tape.stop.store(false, std::memory_order_relaxed);
    tape.readerAt.store(offset, std::memory_order_relaxed);
    if (tapeMode == TapeMode::Inline) {
        readTape(offset);
        return;
    }
    try {
        tape.thread = std::thread(readTape, offset);
    } catch (const std::system_error&) {
        // No thread to be had: the scanner does all the work.
        tape.readerAt.store(tape.length, std::memory_order_relaxed);
    }
}

void stopReader()
{
    tape.stop.store(true, std::memory_order_release);
    if (tape.thread.joinable())
        tape.thread.join();
}

void watchBuffer(LexBuffer* buffer, BufferChange change)
{
    if (buffer != tape.buffer)
        return;
    if (change == BufferChange::Release) {
        tapeDetach();
        return;
    }
    if (change == BufferChange::Move) {
        // The reader's view of the text goes; the tape so far stays good.
        tape.chainEnd = nullptr;
        stopReader();
        tape.readerAt.store(tape.length, std::memory_order_relaxed);
        return;
    }
    // Pushed-back text may pass where the last taped token ended: the next
    // entry is found by its offset again.
    tape.chainEnd = nullptr;
    const std::ptrdiff_t cursor = buffer->cursor - buffer->text;
    if (cursor < 0 || tape.readerAt.load(std::memory_order_acquire) >= cursor)
        return; // the reader is past what is written
    stopReader();
    // Started again ahead of the scanner, not at its heels.
    const uint64_t ahead = static_cast<uint64_t>(cursor) + TapeLead;
    if (++tape.restarts <= MaxTapeRestarts && ahead < tape.length)
        startReader(nextLine(tape.text, static_cast<uint32_t>(ahead), tape.length));
}

} // namespace

void tapeAttach(LexBuffer* buffer)
{
    tapeDetach();
    if (buffer)
        buffer->tape.looked = true; // the main file gets no tape of its own
    if (tapeMode == TapeMode::Off || !layerOn(Layer::ReadAhead) || !buffer || buffer->length == 0)
        return;
    tape.buffer = buffer;
    tape.text = buffer->text;
    tape.length = buffer->length;
    std::memcpy(tape.first, firstChars, sizeof tape.first);
    std::memcpy(tape.second, secondChars, sizeof tape.second);
    std::memcpy(tape.later, laterChars, sizeof tape.later);
    std::memcpy(tape.binaryDigits, currentOptions.binaryDigits, sizeof tape.binaryDigits);
    std::memcpy(tape.graphicsDigits, currentOptions.graphicsDigits, sizeof tape.graphicsDigits);
    // Every token holds at least one character, so a ring as large as the
    // text never fills; a reading thread gets at most TapeRingEntries.
    std::size_t size = 1;
    while (size <= buffer->length)
        size *= 2;
    if (tapeMode == TapeMode::Thread && size > TapeRingEntries)
        size = TapeRingEntries;
    tape.ring = std::make_unique_for_overwrite<TapeEntry[]>(size);
    tape.mask = size - 1;
    tape.written.store(0, std::memory_order_relaxed);
    tape.taken.store(0, std::memory_order_relaxed);
    tape.takenSeen = tape.next = tape.available = 0;
    tape.readerTokens = 0;
    tape.scannerAt.store(0, std::memory_order_relaxed);
    tape.retryAt = 0;
    tape.chainEnd = nullptr;
    tape.restarts = 0;
    buffer->watcher = watchBuffer;
    tapeBuffer = buffer;
    startReader(0);
}

void tapeDetach()
{
    if (!tape.buffer)
        return;
    stopReader();
    tape.buffer->watcher = nullptr;
    tape.buffer = nullptr;
    tape.text = nullptr;
    tape.ring.reset();
    tapeBuffer = nullptr;
}

void tapeTablesChanged()
{
    tapeDetach();
    tapeGeneration++;
}

void resetTape()
{
    tapeDetach();
    bodyTapes.clear();
    bodyTapeBytes = 0;
    for (std::shared_ptr<BodyTape>& recent : recentTapes)
        recent.reset();
}

void tapeAttachBody(LexBuffer* buffer)
{
    buffer->tape.looked = true;
    // Only a text that nothing has been pushed into yet: every push-back so
    // far went in front of it. The scanner may have read its first tokens
    // already (a repeat's next run starts inside a token's scan).
    if (tapeMode == TapeMode::Off || !layerOn(Layer::BodyTapes) || buffer->length > MaxBodyTapeText ||
        buffer->ownFrom != 0)
        return;
    const std::string_view text(buffer->text, buffer->length);
    for (const std::shared_ptr<BodyTape>& recent : recentTapes) {
        if (recent && recent->text.size() == text.size() && recent->generation == tapeGeneration &&
            recent->text == text) {
            buffer->tape.body = recent;
            return;
        }
    }
    const uint64_t hash = textHash(text);
    std::shared_ptr<BodyTape> kept;
    if (const auto found = bodyTapes.find(hash); found != bodyTapes.end())
        kept = found->second;
    if (!kept || kept->generation != tapeGeneration || kept->text != text) {
        auto made = std::make_shared<BodyTape>();
        made->text = text;
        made->generation = tapeGeneration;
        const ScanTables tables{firstChars, secondChars, laterChars, currentOptions.binaryDigits,
                                currentOptions.graphicsDigits};
        VectorSink sink{made->entries};
        scanAhead(tables, buffer->text, 0, buffer->length, sink);
        const std::size_t bytes = made->text.size() + made->entries.size() * sizeof(TapeEntry);
        if (bodyTapeBytes + bytes > BodyTapeCacheBytes) {
            bodyTapes.clear();
            bodyTapeBytes = 0;
        }
        bodyTapeBytes += bytes;
        bodyTapes[hash] = made;
        kept = std::move(made);
    }
    buffer->tape.body = kept;
    recentTapes[recentNext++ % RecentBodyTapes] = kept;
}

namespace {

// How far ahead of the entry in use the scanner prefetches.
constexpr uint64_t TapePrefetchDistance = 32;
// Entries the scanner takes between two publications of taken.
constexpr uint64_t TapeTakenBatch = 1024;

inline void advance()
{
    if (++tape.next % TapeTakenBatch == 0)
        tape.taken.store(tape.next, std::memory_order_release);
}

// The next entry on the ring, or null when the reader has published no
// more. The reader wrote the entries on another core: the coming ones are
// asked for early.
inline const TapeEntry* nextEntry()
{
    if (tape.next == tape.available) {
        tape.available = tape.written.load(std::memory_order_acquire);
        if (tape.next == tape.available)
            return nullptr;
    }
    __builtin_prefetch(&tape.ring[(tape.next + TapePrefetchDistance) & tape.mask]);
    return &tape.ring[tape.next & tape.mask];
}

} // namespace

const TapeEntry* tapeFind(const char* p)
{
    const LexBuffer* buffer = tape.buffer;
    const std::ptrdiff_t offset = p - buffer->text;
    if (offset < buffer->ownFrom || offset < tape.retryAt)
        return nullptr; // pushed-back text, or stepped back into it; or backing off
    for (;;) {
        const TapeEntry* entry = nextEntry();
        if (!entry) {
            // The reader is not there yet: scan on alone for a while, and
            // let it know where the scanner is.
            tape.retryAt = offset + TapeLead;
            tape.scannerAt.store(static_cast<uint32_t>(offset), std::memory_order_relaxed);
            return nullptr;
        }
        if (entry->offset >= offset)
            return entry->offset == offset ? entry : nullptr;
        advance();
    }
}

const TapeEntry* tapeFindChained(const char* cursor, const char** start)
{
    if (cursor != tape.chainEnd)
        return nullptr;
    const TapeEntry* entry = nextEntry();
    if (!entry || entry->gap == TapeNoChain)
        return nullptr;
    *start = cursor + entry->gap;
    return entry;
}

void tapeConsume(const char* end)
{
    advance();
    tape.chainEnd = end;
}
